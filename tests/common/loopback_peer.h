// Loopback peers for the socket and HTTP tests: listeners, a refused port, a
// listener that never completes a connection, and a peer thread that plays a
// script on one accepted connection. Everything stays on 127.0.0.1 or ::1.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvada {

class TestFd {
 public:
  TestFd() = default;
  explicit TestFd(int fd) : m_fd(fd) {}
  TestFd(TestFd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  TestFd& operator=(TestFd&& other) noexcept {
    std::swap(m_fd, other.m_fd);
    return *this;
  }
  ~TestFd() {
    if (m_fd >= 0) close(m_fd);
  }
  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// A loopback socket bound to a free port; listening when backlog >= 0.
inline TestFd BindLoopback(int family, int backlog, std::uint16_t& port) {
  TestFd fd(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    length = sizeof *in6;
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *in;
  }
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) return {};
  if (backlog >= 0 && listen(fd.get(), backlog) != 0) return {};
  getsockname(fd.get(), reinterpret_cast<sockaddr*>(&storage), &length);
  port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                  : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return fd;
}

inline TestFd AcceptWithin(int listenFd, int timeoutMs) {
  pollfd p{listenFd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) != 1) return {};
  return TestFd(accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
}

// A port where nothing listens: the socket stays bound so no one else takes
// it, and connections to it are refused.
struct RefusedPort {
  std::uint16_t port = 0;
  TestFd fd = BindLoopback(AF_INET, -1, port);
};

// A listener whose queue is full: further connection attempts get no answer
// and stay pending, as with a host that drops SYN packets.
struct StalledListener {
  std::uint16_t port = 0;
  TestFd fd = BindLoopback(AF_INET, 0, port);
  std::vector<TestFd> fillers;

  StalledListener() {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    for (int i = 0; i < 16; ++i) {
      TestFd c(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
      connect(c.get(), reinterpret_cast<sockaddr*>(&to), sizeof to);
      pollfd p{c.get(), POLLOUT, 0};
      bool completed = poll(&p, 1, 100) == 1;
      fillers.push_back(std::move(c));
      if (!completed) return;
    }
  }
};

// Accepts one connection on its own listener and hands it to a script on a
// thread. The script should watch stopping() when it waits; the destructor
// sets it and joins.
class LoopbackPeer {
 public:
  using Script = std::function<void(int fd, LoopbackPeer& self)>;

  explicit LoopbackPeer(Script script, int family = AF_INET) {
    m_listener = BindLoopback(family, 4, m_port);
    m_thread = std::thread([this, script = std::move(script)] {
      TestFd conn;
      while (!m_stop && !conn.valid()) conn = AcceptWithin(m_listener.get(), 50);
      if (conn.valid()) script(conn.get(), *this);
    });
  }
  ~LoopbackPeer() {
    m_stop = true;
    m_thread.join();
  }
  std::uint16_t port() const { return m_port; }
  bool stopping() const { return m_stop; }

  // Reads the request head and any body its Content-Length names. Returns
  // what came; stops at 1 s of silence or when the peer closes.
  std::string ReadRequest(int fd) {
    std::string data;
    std::size_t want = std::string::npos;
    char buffer[4096];
    while (!m_stop && data.size() < want) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 1000) != 1) break;
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
      std::size_t end = data.find("\r\n\r\n");
      if (end != std::string::npos && want == std::string::npos) {
        std::size_t body = 0;
        std::size_t at = data.find("Content-Length: ");
        if (at != std::string::npos && at < end) body = std::stoul(data.substr(at + 16));
        want = end + 4 + body;
      }
    }
    std::lock_guard<std::mutex> hold(m_mutex);
    m_request = data;
    return data;
  }
  std::string request() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_request;
  }

  // Sends everything; false once the other side is gone.
  static bool SendText(int fd, std::string_view text) {
    while (!text.empty()) {
      ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Waits until the test ends.
  void Hold() {
    while (!m_stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

 private:
  std::uint16_t m_port = 0;
  TestFd m_listener;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_mutex;
  std::string m_request;
  std::thread m_thread;
};

}  // namespace corvada
