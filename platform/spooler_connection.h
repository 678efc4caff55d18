// The per-thread CUPS connection of the spooler layer; only platform/ code
// includes this header.
#pragma once

#include <string>

#include "platform/cups_library.h"

// This thread's connection to the current CUPS server, made on first use and
// again when the server setting changed. Null, with a message for the user in
// error, when the server cannot be reached.
http_t* SpoolerConnection(std::string* error);

// Drops this thread's connection, so the next call connects anew.
void DropSpoolerConnection();

// "host:port" (or the socket path) of the current CUPS server.
std::string SpoolerServerName();

// The ipp:// address of a queue on the current server.
std::string SpoolerPrinterUri(const std::string& queue);

// Owns the destination list of cupsGetDests2 on a connection.
class DestList {
 public:
  explicit DestList(http_t* http) { m_count = Cups().cupsGetDests2(http, &m_dests); }
  ~DestList() { Cups().cupsFreeDests(m_count, m_dests); }
  DestList(const DestList&) = delete;
  DestList& operator=(const DestList&) = delete;
  int count() const { return m_count; }
  const cups_dest_t& operator[](int i) const { return m_dests[i]; }

 private:
  int m_count = 0;
  cups_dest_t* m_dests = nullptr;
};
