// A print server that takes every connection and never answers: a TCP
// listener on an ephemeral 127.0.0.1 port that accepts, reads and drops what
// clients send and never writes a byte. Point CUPS_SERVER at Address() to see
// what the program does while its print server hangs.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvada {

class SilentPrintServer {
 public:
  // Listens and starts accepting at once; ok() says whether that worked.
  SilentPrintServer();
  ~SilentPrintServer();
  SilentPrintServer(const SilentPrintServer&) = delete;
  SilentPrintServer& operator=(const SilentPrintServer&) = delete;

  bool ok() const { return m_port != 0; }
  int port() const { return m_port; }
  // "127.0.0.1:<port>", a value for CUPS_SERVER.
  std::string Address() const;
  // How many connections it has accepted so far.
  std::size_t AcceptedConnections() const { return m_accepted; }
  // Closes every connection and stops listening: the server went away, so
  // its clients fail at once from then on.
  void HangUp();
  // The server comes to: the connections it held are closed, and those it
  // takes from now on are relayed to the print server at 127.0.0.1:port.
  void Answer(int port);

 private:
  void Run();
  void Relay(int client);

  int m_listen = -1;
  int m_wake = -1;
  int m_port = 0;
  std::atomic<std::size_t> m_accepted{0};
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_answerPort{0};
  std::thread m_thread;
  std::mutex m_relayMutex;
  std::vector<int> m_relayFds;        // guarded by m_relayMutex
  std::vector<std::thread> m_relays;  // the accepting thread's, until it ended
};

}  // namespace corvada
