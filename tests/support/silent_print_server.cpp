#include "tests/support/silent_print_server.h"

#include "tests/support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

SilentPrintServer::SilentPrintServer() {
  std::uint16_t port = 0;
  const int fd = ListenOnLoopback(64, port);
  if (fd < 0) return;
  m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_wake < 0) {
    close(fd);
    return;
  }
  m_listen = fd;
  m_port = port;
  m_thread = std::thread([this] { Run(); });
}

SilentPrintServer::~SilentPrintServer() {
  HangUp();
  if (m_wake >= 0) close(m_wake);
}

void SilentPrintServer::HangUp() {
  if (m_thread.joinable()) {
    std::uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof one);
    m_thread.join();  // the thread closes the connections as it ends
  }
  if (m_listen >= 0) close(m_listen);
  m_listen = -1;
}

std::string SilentPrintServer::Address() const { return "127.0.0.1:" + std::to_string(m_port); }

// Requests are read so that a client never waits for room to send them: it
// waits for the answer, which never comes.
void SilentPrintServer::Run() {
  std::vector<pollfd> fds{{m_wake, POLLIN, 0}, {m_listen, POLLIN, 0}};
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client >= 0) {
        fds.push_back({client, POLLIN, 0});
        ++m_accepted;
      }
    }
    for (std::size_t i = 2; i < fds.size();) {
      if (fds[i].revents) {
        char sink[65536];
        const ssize_t n = read(fds[i].fd, sink, sizeof sink);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          close(fds[i].fd);
          fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
      }
      ++i;
    }
  }
  for (std::size_t i = 2; i < fds.size(); ++i) close(fds[i].fd);
}
