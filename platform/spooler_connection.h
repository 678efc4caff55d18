// The per-thread CUPS connection of the spooler layer; only platform/ code
// includes this header.
#pragma once

#include <chrono>
#include <string>

#include "platform/cups_library.h"
#include "platform/spooler.h"

namespace corvada {

// The clock of one connection's requests. libcups waits for an answer in
// short slices and asks the clock after each whether to go on; once the
// request's time is up it gives up, and expired() says that this was why.
class SpoolerRequestClock {
 public:
  // Gives the requests on http this clock; they wait without end until Start.
  void Attach(http_t* http);
  // The requests from now on must be answered within limit.
  void Start(std::chrono::milliseconds limit);
  [[nodiscard]] bool expired() const { return m_expired; }

 private:
  [[nodiscard]] static int KeepWaiting(http_t* http, void* clock);
  std::chrono::steady_clock::time_point m_due = std::chrono::steady_clock::time_point::max();
  bool m_expired = false;
};

// Connects to the current server within the layer's time limit. Null when it
// cannot; then problem (when given) says why, naming the server.
[[nodiscard]] http_t* ConnectSpoolerServer(SpoolerProblem* problem);

// This thread's connection to the current CUPS server, made on first use and
// again when the server setting changed, with the layer's time limit started
// for what the caller asks next. Null, with a message for the user in error,
// when the server cannot be reached.
[[nodiscard]] http_t* SpoolerConnection(std::string* error);

// Records why a request on this thread's connection failed, for
// LastSpoolerProblem, and drops the connection unless the server answered
// (with an error), so the next call connects anew. Returns the status.
SpoolerStatus NoteSpoolerFailure();
// Records that the last operation reached the server.
void NoteSpoolerSuccess();

// Drops this thread's connection, so the next call connects anew.
void DropSpoolerConnection();

// "host:port" (or the socket path) of the current CUPS server.
[[nodiscard]] std::string SpoolerServerName();
// That the current server does not answer, for the user.
[[nodiscard]] std::string SpoolerNotAnsweringText();

// The ipp:// address of a queue on the current server.
[[nodiscard]] std::string SpoolerPrinterUri(const std::string& queue);

// Owns the destination list of cupsGetDests2 on a connection.
class DestList {
 public:
  explicit DestList(http_t* http) { m_count = Cups().cupsGetDests2(http, &m_dests); }
  ~DestList() { Cups().cupsFreeDests(m_count, m_dests); }
  DestList(const DestList&) = delete;
  DestList& operator=(const DestList&) = delete;
  [[nodiscard]] int count() const { return m_count; }
  const cups_dest_t& operator[](int i) const { return m_dests[i]; }

 private:
  int m_count = 0;
  cups_dest_t* m_dests = nullptr;
};

}  // namespace corvada
