// A print server that accepts connections on a loopback port and never
// answers: what a hung cupsd looks like to its clients. Point CUPS_SERVER at
// Address() to make every request of the program wait on it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SilentPrintServer {
 public:
  SilentPrintServer() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    m_port = ntohs(addr.sin_port);
    m_wake = ::eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread([this] { Run(); });
  }
  ~SilentPrintServer() {
    HangUp();
    if (m_wake >= 0) ::close(m_wake);
  }
  SilentPrintServer(const SilentPrintServer&) = delete;
  SilentPrintServer& operator=(const SilentPrintServer&) = delete;

  bool ok() const { return m_port != 0; }
  // "127.0.0.1:<port>", for CUPS_SERVER.
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
  // How many connections it accepted so far.
  std::size_t Accepted() const { return m_accepted.load(); }
  // Closes every connection and stops listening: the server went away, so
  // its clients fail at once from now on.
  void HangUp() {
    if (m_thread.joinable()) {
      const std::uint64_t one = 1;
      (void)!::write(m_wake, &one, sizeof one);
      m_thread.join();
    }
    std::lock_guard lock(m_mutex);
    for (int fd : m_connections) ::close(fd);
    m_connections.clear();
    if (m_listen >= 0) ::close(m_listen);
    m_listen = -1;
  }

 private:
  void Run() {
    for (;;) {
      pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_listen, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[0].revents) return;
      const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(m_mutex);
      m_connections.push_back(fd);  // held, never read, never answered
      ++m_accepted;
    }
  }

  int m_listen = -1;
  int m_wake = -1;
  int m_port = 0;
  std::atomic<std::size_t> m_accepted{0};
  std::mutex m_mutex;
  std::vector<int> m_connections;
  std::thread m_thread;
};
