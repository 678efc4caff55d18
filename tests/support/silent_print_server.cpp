#include "tests/support/silent_print_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "tests/support/loopback_listener.h"

namespace corvada {

SilentPrintServer::SilentPrintServer() {
  std::uint16_t port = 0;
  const int fd = ListenOnLoopback(64, port);
  if (fd < 0) return;
  // Non-blocking, so Run's drain never blocks. Several writes made before Run wakes add up into
  // one read.
  m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_wake < 0) {
    close(fd);
    return;
  }
  // m_port is set only once both descriptors exist, so ok() is false exactly when no thread was
  // started.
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
    // Set before the wake so Run, on waking, breaks out instead of taking the wake for Answer.
    m_stopping = true;
    std::uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof one);
    m_thread.join();  // the thread closes the connections as it ends
  }
  {
    std::lock_guard lock(m_relayMutex);
    // shutdown, not close: it ends each relay's poll and read with end of file, while the relay
    // thread still owns the descriptor and closes it itself.
    for (int fd : m_relayFds) shutdown(fd, SHUT_RDWR);
  }
  // m_relays may be touched here only because the accepting thread, which appends to it, has been
  // joined.
  for (std::thread& relay : m_relays) relay.join();
  m_relays.clear();
  // A second HangUp, such as the destructor's, finds the thread not joinable and m_listen at -1,
  // and does nothing.
  if (m_listen >= 0) close(m_listen);
  m_listen = -1;
}

void SilentPrintServer::Answer(int port) {
  // Stored before the wake, so Run sees a nonzero port when it drops the held clients, and every
  // later accept is relayed.
  m_answerPort = port;
  std::uint64_t one = 1;
  (void)!write(m_wake, &one, sizeof one);
}

// Copies both ways between client and the print server until either ends.
void SilentPrintServer::Relay(int client) {
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(m_answerPort.load()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On failure the client is closed at once, so it sees the server go away rather than hang.
  if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (server >= 0) close(server);
    close(client);
    return;
  }
  {
    std::lock_guard lock(m_relayMutex);
    m_relayFds.push_back(client);
    m_relayFds.push_back(server);
  }
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  for (bool open = true; open;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2 && open; ++i) {
      if (!fds[i].revents) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // End of file or an error on either side ends the relay for both directions.
      if (n <= 0) {
        open = false;
        break;
      }
      for (ssize_t sent = 0; sent < n;) {
        // Loops over partial sends. MSG_NOSIGNAL turns a closed peer into an error instead of
        // SIGPIPE.
        const ssize_t w =
            send(fds[1 - i].fd, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          open = false;
          break;
        }
        sent += w;
      }
    }
  }
  std::lock_guard lock(m_relayMutex);
  // Unregistered under the lock before close, so HangUp never shuts down a descriptor number that
  // has since been reused.
  std::erase(m_relayFds, client);
  std::erase(m_relayFds, server);
  close(client);
  close(server);
}

std::string SilentPrintServer::Address() const { return "127.0.0.1:" + std::to_string(m_port); }

// Requests are read so that a client never waits for room to send them: it
// waits for the answer, which never comes.
void SilentPrintServer::Run() {
  // Slots 0 and 1 are fixed; held clients occupy index 2 onward.
  std::vector<pollfd> fds{{m_wake, POLLIN, 0}, {m_listen, POLLIN, 0}};
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) {
      std::uint64_t count = 0;
      (void)!read(m_wake, &count, sizeof count);
      // Any wake without m_stopping comes from Answer.
      if (m_stopping) break;
      // Answering from now on: the held connections give up at once.
      for (std::size_t i = 2; i < fds.size(); ++i) close(fds[i].fd);
      fds.resize(2);
    }
    if (fds[1].revents & POLLIN) {
      const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        ++m_accepted;
        if (m_answerPort != 0) {
          m_relays.emplace_back([this, client] { Relay(client); });
        } else {
          fcntl(client, F_SETFL, O_NONBLOCK);
          fds.push_back({client, POLLIN, 0});
        }
      }
    }
    for (std::size_t i = 2; i < fds.size();) {
      // POLLHUP and POLLERR also set revents. The read then returns 0 or an error, and the client
      // is dropped.
      if (fds[i].revents) {
        char sink[65536];
        const ssize_t n = read(fds[i].fd, sink, sizeof sink);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          close(fds[i].fd);
          fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
          // No ++i, because erase shifts the next entry into slot i.
          continue;
        }
      }
      ++i;
    }
  }
  // Only held clients are closed here; relayed clients never enter fds.
  for (std::size_t i = 2; i < fds.size(); ++i) close(fds[i].fd);
}

}  // namespace corvada
