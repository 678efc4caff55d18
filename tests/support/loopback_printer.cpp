/*
 * A fake network printer for tests. One background thread accepts TCP connections on a loopback
 * port and reads each one into its own byte string. Calls from the test thread change how later
 * reading goes (holding, refusing, resetting, half-closing, pausing, slowing) and ask what was
 * received. All shared state is guarded by m_mutex; a setter that must change what is polled right
 * away writes to the eventfd m_wake so the thread rebuilds its poll list. Connections are replaced
 * in place, never erased, because the thread's poll entries refer to them by index. m_changed is
 * signalled whenever a connection is added, read or closed.
 */
#include "tests/support/loopback_printer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "tests/support/loopback_listener.h"

namespace corvada {

LoopbackPrinter::LoopbackPrinter(int receiveBuffer) {
  std::uint16_t port = 0;
  // It stands in for many printers at once (2,000 in one test): connections
  // wait in the kernel's queue while its one thread is busy, as each printer
  // of its own would take them. A short queue drops them on a busy machine.
  const int fd = ListenOnLoopback(SOMAXCONN, port, receiveBuffer);
  // On any failure no thread starts, so the destructor skips the join.
  if (fd < 0) return;
  // Non-blocking, so reading the counter never stalls the thread. Each write adds to the counter
  // and one read clears it, so several wakes collapse into one.
  m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_wake < 0) {
    close(fd);
    return;
  }
  m_port = port;
  m_listen = fd;
  // Started last, once m_listen and m_wake hold their descriptors, since Run uses both from its
  // first round.
  m_thread = std::thread([this] { Run(); });
}

void LoopbackPrinter::WakeThread() {
  std::uint64_t one = 1;
  (void)!write(m_wake, &one, sizeof one);
}

LoopbackPrinter::~LoopbackPrinter() {
  if (m_thread.joinable()) {
    {
      // m_stopping is set under the lock before the wake, so Run sees it when it handles that
      // wake.
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    WakeThread();
    m_thread.join();
  }
  // After the join no other thread touches the connections, so they are closed without the lock.
  for (auto& c : m_connections)
    if (c.fd >= 0) close(c.fd);
  if (m_listen >= 0) close(m_listen);
  if (m_wake >= 0) close(m_wake);
}

std::string LoopbackPrinter::DeviceUri() const { return "socket://127.0.0.1:" + std::to_string(m_port); }

void LoopbackPrinter::Hold(bool held) {
  {
    std::lock_guard lock(m_mutex);
    m_holding = held;
    // Releasing also frees connections held earlier, not only new ones. Run skips held
    // connections, so they stay unread until then.
    if (!held)
      for (auto& c : m_connections) c.held = false;
  }
  WakeThread();
}

void LoopbackPrinter::DropHeld() {
  {
    std::lock_guard lock(m_mutex);
    // Marked, not erased: the reading thread refers to connections by place.
    for (auto& c : m_connections) {
      if (!c.held) continue;
      if (c.fd >= 0) close(c.fd);
      // The entry is replaced in place by one that has no descriptor and no bytes.
      c = Connection{-1, {}, true, false, true};
    }
  }
  WakeThread();
}

std::size_t LoopbackPrinter::HeldConnections() const {
  std::lock_guard lock(m_mutex);
  std::size_t n = 0;
  for (const auto& c : m_connections) n += c.held ? 1 : 0;
  return n;
}

void LoopbackPrinter::RefuseAfter(std::size_t count) {
  {
    std::lock_guard lock(m_mutex);
    // The count includes every connection accepted so far, dropped ones too, because Run compares
    // it with m_connections.size().
    m_refuseAfter = count;
  }
  WakeThread();
}

void LoopbackPrinter::ResetAfter(std::size_t bytes, std::chrono::milliseconds pause) {
  // No wake is needed: the limit is copied into each connection when it is accepted, so it applies
  // only to later connections.
  std::lock_guard lock(m_mutex);
  m_resetAt = bytes;
  m_resetPause = pause;
  m_halfClose = false;
}

void LoopbackPrinter::HalfCloseAfter(std::size_t bytes, std::chrono::milliseconds pause) {
  // Shares its fields with ResetAfter, so whichever was called last decides. The write side is
  // shut at the same byte count, and the connection is reset after the pause.
  std::lock_guard lock(m_mutex);
  m_resetAt = bytes;
  m_resetPause = pause;
  m_halfClose = true;
}

std::size_t LoopbackPrinter::HalfClosedConnections() const { return CountMarked(&Connection::halfClosed); }

std::size_t LoopbackPrinter::CountMarked(bool Connection::*mark) const {
  std::lock_guard lock(m_mutex);
  return static_cast<std::size_t>(std::count_if(m_connections.begin(), m_connections.end(),
                                                [&](const Connection& c) { return c.*mark; }));
}

std::size_t LoopbackPrinter::ResetConnections() const { return CountMarked(&Connection::reset); }

void LoopbackPrinter::PauseAfter(std::size_t bytes, std::chrono::milliseconds pause) {
  {
    std::lock_guard lock(m_mutex);
    // Unlike the reset count, m_pauseAfter is read live. Each connection pauses once, when its own
    // byte count reaches it.
    m_pauseAfter = bytes;
    m_pause = pause;
  }
  WakeThread();
}

std::size_t LoopbackPrinter::PausedConnections() const {
  std::lock_guard lock(m_mutex);
  const auto now = std::chrono::steady_clock::now();
  std::size_t n = 0;
  // Counts only pauses still running; a resumed connection keeps its paused mark.
  for (const auto& c : m_connections) n += c.paused && c.resumeAt > now && !c.closed ? 1 : 0;
  return n;
}

void LoopbackPrinter::ReadAtRate(std::size_t bytesPerSecond) {
  std::lock_guard lock(m_mutex);
  // Applies only to later connections, each of which copies m_rate when it is accepted.
  m_rate = bytesPerSecond;
}

std::size_t LoopbackPrinter::ResetBySender() const { return CountMarked(&Connection::resetBySender); }

std::vector<std::string> LoopbackPrinter::Connections() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> out;
  for (const auto& c : m_connections)
    if (!c.dropped) out.push_back(c.bytes);
  return out;
}

std::size_t LoopbackPrinter::ClosedConnections() const {
  std::lock_guard lock(m_mutex);
  std::size_t n = 0;
  for (const auto& c : m_connections) n += c.closed && !c.dropped ? 1 : 0;
  return n;
}

bool LoopbackPrinter::WaitForClosedConnections(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  // The predicate is checked again on each notify from Run and once at the timeout, so the result
  // says whether the count was reached.
  return m_changed.wait_for(lock, timeout, [&] {
    std::size_t n = 0;
    for (const auto& c : m_connections) n += c.closed && !c.dropped ? 1 : 0;
    return n >= count;
  });
}

// One thread polls the listening socket and every open connection; a printer
// that reads everything at once is what a sender expects of a real one.
void LoopbackPrinter::Run() {
  using Clock = std::chrono::steady_clock;
  for (;;) {
    std::vector<pollfd> fds{{m_wake, POLLIN, 0}, {m_listen, POLLIN, 0}};
    std::vector<std::size_t> index;
    int timeout = -1;  // until the next reset or paused connection is due
    {
      std::lock_guard lock(m_mutex);
      const auto now = std::chrono::steady_clock::now();
      // Refusing closes the listening socket for good: new connects then fail instead of waiting
      // in the queue, and nothing opens it again.
      if (m_listen >= 0 && m_connections.size() >= m_refuseAfter) {
        close(m_listen);
        m_listen = -1;
        fds[1].fd = -1;  // poll skips it
      }
      for (std::size_t i = 0; i < m_connections.size(); ++i) {
        Connection& c = m_connections[i];
        if (c.closed || c.held) continue;
        // A set resetDue means the byte limit was reached. From then on the connection is only
        // waited on, never read, until its reset is due.
        if (c.resetDue != Clock::time_point{}) {
          if (now >= c.resetDue) {
            // A zero linger time makes close send a reset, unread data or not.
            linger hard{1, 0};
            setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            close(c.fd);
            c.fd = -1;
            c.closed = true;
            c.reset = true;
            m_changed.notify_all();
            continue;
          }
          // Rounded up so poll does not wake a moment early and spin; for example, 0.3 ms left
          // becomes 1 ms.
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.resetDue - now).count();
          timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
          continue;  // not read while it pauses
        }
        // A paused or rate-limited connection is left out of poll until resumeAt, and that time
        // also bounds the timeout.
        if (c.resumeAt > now) {
          const auto wait = std::chrono::ceil<std::chrono::milliseconds>(c.resumeAt - now).count();
          timeout = timeout < 0 ? static_cast<int>(wait) : std::min(timeout, static_cast<int>(wait));
          continue;
        }
        fds.push_back({c.fd, POLLIN, 0});
        index.push_back(i);
      }
    }
    // A failed poll, such as one cut short by a signal, just rebuilds the list and tries again.
    if (poll(fds.data(), fds.size(), timeout) < 0) continue;
    // A wake comes first: the connections or limits may have changed, so this round's ready
    // sockets are skipped, and their data stays in the kernel for the next round.
    if (fds[0].revents) {
      std::uint64_t count = 0;
      (void)!read(m_wake, &count, sizeof count);
      std::lock_guard lock(m_mutex);
      if (m_stopping) return;
      continue;  // the connections to read changed
    }
    if (fds[1].revents & POLLIN) {
      int c = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        std::lock_guard lock(m_mutex);
        // The leading fields are filled by position with the hold state and reset count of this
        // moment, so later changes to these leave this connection alone.
        m_connections.push_back({c, {}, false, m_holding, false, m_resetAt, {}, false});
        m_connections.back().rate = m_rate;
        m_connections.back().accepted = Clock::now();
        m_connections.back().halfClose = m_halfClose;
        // A reset count of 0 needs no data, so the reset and any half-close are scheduled at
        // accept.
        if (m_resetAt == 0) {
          m_connections.back().resetDue = Clock::now() + m_resetPause;
          if (m_halfClose) {
            shutdown(c, SHUT_WR);
            m_connections.back().halfClosed = true;
          }
        }
        m_changed.notify_all();
      }
    }
    // Entries from 2 onward line up with index, which maps each one back to its place in
    // m_connections.
    for (std::size_t k = 2; k < fds.size(); ++k) {
      if (!fds[k].revents) continue;
      char buffer[65536];
      std::size_t want = sizeof buffer;
      {
        std::lock_guard lock(m_mutex);
        const Connection& c = m_connections[index[k - 2]];
        // resetAt - bytes cannot go below zero here: once a connection reaches resetAt it has
        // resetDue set and is no longer polled.
        if (c.resetAt != SIZE_MAX) want = std::min(want, c.resetAt - c.bytes.size());
        // Up to the pause exactly.
        if (!c.paused && c.bytes.size() < m_pauseAfter) want = std::min(want, m_pauseAfter - c.bytes.size());
        // A slow printer takes small pieces, each when its rate allows.
        if (c.rate != 0) want = std::min(want, std::max<std::size_t>(c.rate / 50, 1));
      }
      // Read without the lock so the test thread's queries are not blocked. The entry cannot go
      // away meanwhile, because entries are never erased.
      ssize_t n = read(fds[k].fd, buffer, want);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      std::lock_guard lock(m_mutex);
      Connection& c = m_connections[index[k - 2]];
      if (n > 0) {
        c.bytes.append(buffer, static_cast<std::size_t>(n));
        if (c.bytes.size() >= c.resetAt) {
          c.resetDue = Clock::now() + m_resetPause;
          if (c.halfClose) {
            shutdown(c.fd, SHUT_WR);
            c.halfClosed = true;
          }
        }
        if (!c.paused && c.bytes.size() >= m_pauseAfter) {
          c.paused = true;
          c.resumeAt = Clock::now() + m_pause;
        }
        if (c.rate != 0) {
          // The due time is when the bytes read so far would have arrived at the set rate, counted
          // from accept. For example, 1,000 bytes at 500 a second resume 2 s after accept.
          const auto due =
              c.accepted + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                               static_cast<double>(c.bytes.size()) / static_cast<double>(c.rate)));
          // Taking the later time keeps a longer pause from being cut short by the rate.
          c.resumeAt = std::max(c.resumeAt, due);
        }
      } else {
        // A return of 0 is the sender's orderly close. A reset from the sender is also recorded,
        // and either way the connection ends.
        if (n < 0 && errno == ECONNRESET) c.resetBySender = true;
        close(c.fd);
        c.fd = -1;
        c.closed = true;
      }
      m_changed.notify_all();
    }
  }
}

}  // namespace corvada
