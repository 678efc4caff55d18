// The per-thread CUPS connection of the spooler layer; only platform/ code
// includes this header.
#pragma once

#include <cups/cups.h>

#include <string>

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
