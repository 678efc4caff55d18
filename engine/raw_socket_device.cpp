// The raw TCP road to a network printer: connecting while it wakes up,
// non-blocking sends, and an orderly end that lets the printer take it all.
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

#include "common/sockets.h"
#include "engine/job_sender.h"
#include "engine/print_device.h"

namespace corvada {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes sent on the connection that the peer has not acknowledged yet; 0
// when it cannot be told.
std::uint64_t UnacknowledgedBytes(int fd) {
  int queued = 0;
  return ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<std::uint64_t>(queued) : 0;
}

// Whether the printer has closed its side (or broken the connection).
bool PeerClosed(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

class SocketDevice : public PrintDevice {
 public:
  explicit SocketDevice(const SendTimings& timings) : m_timings(timings) {}
  ~SocketDevice() override {
    if (m_socket.IsOpen() && !m_finished) Abort();
  }

  // The connection stays non-blocking for the device's life: switching it for
  // every piece costs more than the piece's own system calls. It closes with
  // a reset unless the job ended in order (Finish), however the process
  // ends: the kernel would otherwise deliver what is still buffered after a
  // kill, with an orderly end, and the printer would print the part of a job
  // that the next start sends again whole.
  void Attach(SharedSocket socket) {
    m_socket = std::move(socket);
    if (!m_socket.IsOpen()) return;
    linger hard{1, 0};
    setsockopt(m_socket->Handle(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    // The plug-in's pieces, the file and our end leave in full segments as
    // long as the sender writes without waiting; Push sends what is held back
    // before it waits, and Finish's shutdown sends the rest with our end. So
    // a small job reaches the printer in a piece or two, not one per write,
    // and no byte waits corked for the kernel's limit of 200 ms.
    SetCork(true);
  }

  void Push() override {
    if (!m_unpushed || !m_socket.IsOpen()) return;
    m_unpushed = false;
    // Lifting the cork sends the segment it held.
    SetCork(false);
    SetCork(true);
  }

  bool IsConnected() const override { return m_socket.IsOpen(); }
  bool IsFollowedBySpooler() const override { return false; }
  bool BeginJob(const DeviceJob&) override { return m_socket.IsOpen(); }

  // Sends until length bytes are out, waiting briefly for room when the
  // connection takes nothing, so that progress and cancel stay responsive; a
  // printer that accepts nothing for the I/O time-out fails.
  WriteResult Write(const std::uint8_t* data, std::size_t length, const Progress& progress,
                    std::size_t& done) override {
    done = 0;
    if (!m_socket.IsOpen()) return WriteResult::Failed;
    auto lastProgress = Clock::now();
    while (done < length) {
      std::size_t sent = 0;
      const bool ok = m_socket->SendAll(data + done, length - done, &sent);
      done += sent;
      if (sent > 0) m_unpushed = true;
      if (!ok && LastSocketError() != kSocketWouldBlock) return WriteResult::Failed;
      if (sent > 0) {
        lastProgress = Clock::now();
      } else {
        if (Clock::now() - lastProgress >= m_timings.ioTimeout) {
          m_timedOut = true;
          return WriteResult::Failed;
        }
        // A printer that closed its side while we still send has not taken
        // the job, whatever its network stack goes on accepting.
        pollfd p{m_socket->Handle(), POLLOUT | POLLRDHUP, 0};
        poll(&p, 1, static_cast<int>(m_timings.pollInterval.count()));
        if (p.revents & POLLRDHUP) return WriteResult::Failed;
      }
      if (progress && progress(done)) return WriteResult::Cancelled;
    }
    return WriteResult::Done;
  }

  // The file's pieces are read into memory and sent (the default WriteFile,
  // which pushes before it reads): on loopback and fast networks that
  // outruns splice through a pipe and sendfile, whose page-sized fragments
  // cost the receiving side more than the copy saves here.

  // Bytes the printer's network stack acknowledged are not bytes the printer
  // took: a printer that aborts the job resets the connection, even after
  // its stack buffered all of it, and one that hangs up early may close its
  // side in order and reset only later. So the sending side is shut down and
  // the job counts as delivered only once the printer closes its side in
  // order after it had our whole job and its end (what it sends back is read
  // and dropped). A printer that closed before that, a reset or an error
  // fails the job; so does a printer that neither reads, answers nor closes
  // for the I/O time-out, and stop ends the wait.
  bool Finish(const StopCheck& stop) override {
    if (!m_socket.IsOpen()) return false;
    m_finished = true;
    const int fd = m_socket->Handle();
    // Closed before our end of data: it cannot have read the job to its end.
    if (PeerClosed(fd) || shutdown(fd, SHUT_WR) != 0) {
      Abort();
      return false;
    }
    bool ok = false;
    // Measured once the printer keeps us waiting: most close at once.
    std::optional<std::uint64_t> queued;
    auto lastProgress = Clock::now();
    // The wait ends at once when the printer closes or answers; it is only
    // bounded to look at acknowledgements (which wake no wait) and at stop.
    int waitMs = 1;
    char sink[4096];
    for (;;) {
      pollfd p{fd, POLLIN | POLLRDHUP, 0};
      if (poll(&p, 1, waitMs) > 0) {
        const ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) {
          lastProgress = Clock::now();
          continue;
        }
        if (n == 0) {
          // The printer's close acknowledges all it had. With bytes of ours
          // (or our end) still unacknowledged, it closed before it had the
          // job whole: acknowledgements that come later do not make it read
          // them.
          ok = UnacknowledgedBytes(fd) == 0;
          break;
        }
        // A reset or another error of the connection (recv reports it).
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) break;
      }
      const std::uint64_t now = UnacknowledgedBytes(fd);
      if (!queued || now < *queued) {
        queued = now;
        lastProgress = Clock::now();
      } else if (Clock::now() - lastProgress >= m_timings.ioTimeout) {
        m_timedOut = true;
        break;
      }
      if (stop && stop()) {
        // A job that breaks off is reset, not closed as if it were whole.
        Abort();
        return false;
      }
      waitMs = std::min(waitMs * 2, std::max(1, static_cast<int>(m_timings.pollInterval.count())));
    }
    if (ok) {
      // Both sides ended: the close has nothing left to shut down.
      m_socket->MarkEnded();
      m_socket.Release();
    } else {
      Abort();
    }
    return ok;
  }

  // A reset instead of an orderly close tells the printer that the job broke
  // off, rather than that it ended. The connection is dissolved here, before
  // the socket's own close could send an orderly end first.
  void Abort() override {
    m_finished = true;
    if (!m_socket.IsOpen()) return;
    sockaddr dissolve{};
    dissolve.sa_family = AF_UNSPEC;
    connect(m_socket->Handle(), &dissolve, sizeof dissolve);
    m_socket.Release();
  }

  bool TimedOut() const override { return m_timedOut; }

 private:
  void SetCork(bool on) {
    const int cork = on ? 1 : 0;
    setsockopt(m_socket->Handle(), IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
  }

  SendTimings m_timings;
  SharedSocket m_socket;
  bool m_timedOut = false;
  bool m_finished = false;
  bool m_unpushed = false;  // bytes were written since the cork was last lifted
};

// Waits up to pause, looking at stop every poll interval. True when stopped.
bool PauseUnlessStopped(const RawSocketTarget& target, std::chrono::milliseconds pause) {
  const auto end = Clock::now() + pause;
  for (;;) {
    if (target.shouldStop && target.shouldStop()) return true;
    const auto now = Clock::now();
    if (now >= end) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(
        end - now, std::max(target.timings.pollInterval, std::chrono::milliseconds(1))));
  }
}

// The printer's raw ports after an attempt: a connected attempt takes what
// the printer said a short while ago (so a printer silent over SNMP costs its
// wait once, not once per job); a failed one asks again, since the printer may
// have changed.
RawPortAnswer AskRawPorts(const RawSocketTarget& target, bool connected) {
  RawPortAnswer answer;
  if (!target.probe) return answer;
  RawPortAnswers* store = target.kept.store;
  if (connected && store) {
    if (std::optional<RawPortAnswer> kept = store->Find(target.host, target.kept.runStart)) return *kept;
  }
  answer.identified = target.probe(target.host, answer.ports);
  if (!answer.identified) answer.ports.clear();
  if (store) store->Keep(target.host, answer);
  return answer;
}

}  // namespace

DeviceOpenResult ConnectRawSocketDevice(const RawSocketTarget& target) {
  const SendTimings& timings = target.timings;
  auto device = std::make_unique<SocketDevice>(timings);
  DeviceOpenResult result;
  const std::uint32_t rawPort = target.port;
  const std::string& host = target.host;
  // Give up: nothing that waiting could change.
  if (rawPort == 0 || rawPort > 65535 || host.empty()) {
    if (target.afterAttempt) target.afterAttempt();
    result.device = std::move(device);
    return result;
  }
  const auto resolve = [&target](const std::string& name) {
    if (target.resolve) return target.resolve(name);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    return ResolveHost(name, &hints);
  };
  const auto deadline = Clock::now() + std::chrono::seconds(target.wakeTimeoutSeconds);
  ConnectOptions options;
  options.port = static_cast<std::uint16_t>(rawPort);
  options.connectTimeoutMs = static_cast<std::uint32_t>(timings.connectTimeout.count());
  // Non-blocking for the device's life, without socket time-outs: its sends
  // and Finish wait with the I/O time-out themselves.
  options.nonBlocking = true;
  std::chrono::milliseconds pause = timings.firstRetryPause;
  for (;;) {
    // Try again: refused, unreachable and timed out all look alike here, and a
    // printer that wakes up answers after a while. Its name is looked up on
    // every attempt too: a printer that announces its name itself (a .local
    // name) has none while it sleeps.
    std::vector<SocketAddress> addresses;
    SharedAddrInfo list = resolve(host);
    for (const addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
      SocketAddress address = SocketAddress::FromAddrInfo(entry);
      if (!address.IsValid()) continue;
      address.SetPort(static_cast<std::uint16_t>(rawPort));
      addresses.push_back(address);
    }
    SharedSocket socket = addresses.empty() ? SharedSocket() : TcpConnectAny(addresses, options);
    result.timedOut = !socket.IsOpen() && !addresses.empty() && LastSocketError() == kSocketTimedOut;
    if (target.afterAttempt) target.afterAttempt();
    // Out of descriptors: nothing the printer did, and nothing its waking
    // up changes; the caller tries again once some are free.
    if (!socket.IsOpen() && !addresses.empty() && LastSocketError() == kSocketNoDescriptors) {
      result.retryLater = true;
      break;
    }
    const RawPortAnswer answer = AskRawPorts(target, socket.IsOpen());
    if (answer.identified) {
      const bool available =
          std::any_of(answer.ports.begin(), answer.ports.end(),
                      [&](const RawPortState& p) { return p.port == rawPort && p.enabled; });
      if (!available) {
        device->Attach(std::move(socket));
        result.code = kConnectPortUnavailable;
        break;
      }
    }
    if (socket.IsOpen()) {
      device->Attach(std::move(socket));
      result.code = kConnectOk;
      break;
    }
    const auto now = Clock::now();
    if (now >= deadline) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (PauseUnlessStopped(target, std::min(pause, left))) break;
    pause = std::min(pause * 2, timings.maxRetryPause);
  }
  result.device = std::move(device);
  return result;
}

}  // namespace corvada
