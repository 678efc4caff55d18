/*
 * A loopback TCP sink. The constructor binds a port, registers the listening socket and an eventfd
 * with epoll, and starts a thread running Run. Run accepts and drains clients, keeping each open
 * connection's figures in a map local to that thread. When a peer ends a connection, Run moves it
 * into m_done under m_mutex and wakes m_changed, which Clear, WaitForClosed and Connections share
 * from other threads.
 */
#include "bench/bench_sink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <unordered_map>

namespace corvada {

BenchSink::BenchSink() {
  m_listen = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_listen < 0) return;
  int one = 1;
  setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The zeroed address leaves port 0, so bind takes an ephemeral port; getsockname then reads the
  // chosen one back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // A deep backlog: thousands of jobs may connect at once.
  if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(m_listen, 4096) != 0 ||
      getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(m_listen);
    m_listen = -1;
    return;
  }
  m_port = ntohs(address.sin_port);
  m_epoll = epoll_create1(EPOLL_CLOEXEC);
  m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = m_listen;
  epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listen, &event);
  event.data.fd = m_wake;
  epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
  // The thread starts only once every descriptor it waits on exists.
  m_thread = std::thread([this] { Run(); });
}

BenchSink::~BenchSink() {
  if (m_thread.joinable()) {
    const std::uint64_t one = 1;
    // Making the eventfd readable makes Run return; the join comes before the descriptors close,
    // so Run never waits on a closed one.
    [[maybe_unused]] ssize_t n = write(m_wake, &one, sizeof one);
    m_thread.join();
  }
  if (m_wake >= 0) close(m_wake);
  if (m_epoll >= 0) close(m_epoll);
  if (m_listen >= 0) close(m_listen);
}

void BenchSink::Clear() {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_done.clear();
  // Connections still open in Run are kept and counted once they close, so a later
  // WaitForClosed(n) counts only closes after this call.
  m_closed = 0;
}

bool BenchSink::WaitForClosed(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> hold(m_mutex);
  return m_changed.wait_for(hold, limit, [&] { return m_closed >= count; });
}

std::vector<BenchSink::Connection> BenchSink::Connections() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_done;
}

void BenchSink::Run() {
  // Large reads keep the sink from being what limits the sender.
  constexpr std::size_t kBufferSize = 4 << 20;
  auto buffer = std::make_unique<char[]>(kBufferSize);
  std::unordered_map<int, Connection> open;
  epoll_event events[64];
  for (;;) {
    const int ready = epoll_wait(m_epoll, events, 64, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < ready; ++i) {
      const int fd = events[i].data.fd;
      if (fd == m_wake) {
        // Connections still open at shutdown are closed here without reaching m_done.
        for (auto& [client, connection] : open) close(client);
        return;
      }
      if (fd == m_listen) {
        // Every pending client is accepted until accept4 fails (EAGAIN on the nonblocking socket).
        for (;;) {
          const int client = accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (client < 0) break;
          Connection& connection = open[client];
          connection.accepted = Clock::now();
          epoll_event event{};
          event.events = EPOLLIN | EPOLLRDHUP;
          event.data.fd = client;
          epoll_ctl(m_epoll, EPOLL_CTL_ADD, client, &event);
        }
        continue;
      }
      auto found = open.find(fd);
      if (found == open.end()) continue;
      Connection& connection = found->second;
      bool ended = false;
      for (;;) {
        const ssize_t n = recv(fd, buffer.get(), kBufferSize, 0);
        if (n > 0) {
          const auto now = Clock::now();
          if (connection.bytes == 0) connection.firstByte = now;
          connection.lastByte = now;
          if (connection.head.size() < kHeadSize)
            connection.head.append(buffer.get(),
                                   std::min<std::size_t>(kHeadSize - connection.head.size(), std::size_t(n)));
          connection.bytes += static_cast<std::uint64_t>(n);
          // A read shorter than the buffer usually means the socket is drained; if more arrives,
          // epoll reports it again. A full 4 MiB read tries once more.
          if (static_cast<std::size_t>(n) < kBufferSize) break;
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // recv returning 0 is the peer's orderly end; any error other than EINTR or EAGAIN, such
        // as a reset, also ends the connection.
        ended = true;  // end of stream, or a reset
        break;
      }
      if (!ended) continue;
      epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
      close(fd);
      connection.closed = true;
      // A connection that sent nothing gets its close time as both first and last byte.
      if (connection.bytes == 0) connection.firstByte = connection.lastByte = Clock::now();
      {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_done.push_back(std::move(connection));
        ++m_closed;
      }
      open.erase(found);
      // Notifying after the lock is released lets woken waiters take m_mutex at once.
      m_changed.notify_all();
    }
  }
}

}  // namespace corvada
