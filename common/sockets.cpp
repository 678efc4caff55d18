/*
 * Implements the socket layer declared in common/sockets.h: socket addresses kept as raw sockaddr
 * bytes, owned descriptors with blocking send and receive loops, a TCP connect that races several
 * addresses, and the discovery of this machine's IPv4 broadcast targets. Sends, receives, waits
 * and connects record their outcome in a thread-local code that LastSocketError reads, so a caller
 * must read it before its next socket call on the same thread. Addresses flow from getaddrinfo or
 * getifaddrs into SocketAddress, then into Socket objects held by SharedSocket, whose last owner
 * shuts down and closes the descriptor. The first socket or resolution sets up the process-wide
 * SIGPIPE handling exactly once.
 */
#include "common/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/text.h"

namespace corvada {

namespace {

// One code per thread, so sockets used on different threads never overwrite each other's result;
// it starts as kSocketOk.
thread_local int t_lastError = kSocketOk;

void SetLastSocketError(int code) { t_lastError = code; }

// A peer that vanishes mid-send must not end the process: MSG_NOSIGNAL covers
// our own sends, and ignoring SIGPIPE covers any other write to a socket. A
// handler somebody installed on purpose is left alone.
void EnsureSigpipeIgnored() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    // Only the default action is replaced; if the query itself fails, the disposition is left as
    // it is.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(SIGPIPE, &ignore, nullptr);
    }
  });
}

bool IsNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// Maps errno of a call on fd to the layer's codes. SO_RCVTIMEO and SO_SNDTIMEO
// expire with EAGAIN on Linux, which on a blocking socket is a time-out.
int ErrorFromErrno(int error, int fd) {
  switch (error) {
    case 0:
      return kSocketOk;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      // A negative fd, as passed by the constructor and the connect loop, cannot be checked and so
      // maps EAGAIN to a time-out.
      return (fd >= 0 && IsNonBlocking(fd)) ? kSocketWouldBlock : kSocketTimedOut;
    case EINPROGRESS:
      return kSocketInProgress;
    case EMSGSIZE:
      return kSocketMessageSize;
    case EMFILE:
    case ENFILE:
      return kSocketNoDescriptors;
    case ETIMEDOUT:
      return kSocketTimedOut;
    default:
      // Refused, reset, unreachable and every other errno collapse into this one code.
      return kSocketOtherError;
  }
}

// Clamps the time left to 0..INT_MAX so it can be passed to poll; a deadline already past gives 0,
// which makes poll return at once.
int RemainingMs(SocketDeadline deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
}

// poll that resumes after a signal with the time that is left.
int PollFor(pollfd* fds, nfds_t count, int timeoutMs) {
  // A negative time-out waits without limit, and each retry after a signal again waits without
  // limit.
  if (timeoutMs < 0) {
    int rc;
    do rc = poll(fds, count, -1);
    while (rc < 0 && errno == EINTR);
    return rc;
  }
  // The deadline is fixed once, so repeated signals do not stretch the total wait: with 1000 ms
  // and a signal at 300 ms, the next poll gets about 700 ms.
  SocketDeadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int rc = poll(fds, count, RemainingMs(deadline));
    if (rc >= 0 || errno != EINTR) return rc;
  }
}

bool SetTimeoutOption(int fd, int option, std::uint32_t ms) {
  // Goes through MsToTimeval, so 0 means no time-out for SO_RCVTIMEO and SO_SNDTIMEO.
  timeval tv = MsToTimeval(ms);
  return setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// Reads the four bytes in network order as a host integer, so 127,0,0,1 becomes 0x7F000001;
// anything but IPv4 gives 0.
std::uint32_t Ipv4Value(const SocketAddress& address) {
  auto bytes = address.IpBytes();
  if (bytes.size() != 4) return 0;
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

}  // namespace

int LastSocketError() { return t_lastError; }

timeval MsToTimeval(std::uint32_t ms) {
  // Clamping first keeps ms in range; e.g. 1500 ms gives tv_sec 1 and tv_usec 500000.
  if (ms > static_cast<std::uint32_t>(INT_MAX)) ms = INT_MAX;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return tv;
}

// ---- SocketAddress ----

SocketAddress SocketAddress::FromSockaddr(const sockaddr* address, std::size_t length) {
  SocketAddress result;
  if (!address) return result;
  // The length must equal the exact struct size of the stated family; a mismatch leaves the result
  // at size 0, which means invalid.
  if ((length == sizeof(sockaddr_in) && address->sa_family == AF_INET) ||
      (length == sizeof(sockaddr_in6) && address->sa_family == AF_INET6)) {
    std::memcpy(result.m_bytes.data(), address, length);
    result.m_size = length;
  }
  return result;
}

SocketAddress SocketAddress::FromAddrInfo(const addrinfo* entry) {
  if (!entry) return {};
  return FromSockaddr(entry->ai_addr, entry->ai_addrlen);
}

bool SocketAddress::SetIp(std::span<const std::uint8_t> bytes, int family) {
  if (family == AF_INET && bytes.size() == 4) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    std::memcpy(&in.sin_addr, bytes.data(), 4);
    m_bytes.fill(0);
    std::memcpy(m_bytes.data(), &in, sizeof in);
    m_size = sizeof in;
    return true;
  }
  if (family == AF_INET6 && bytes.size() == 16) {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    std::memcpy(&in6.sin6_addr, bytes.data(), 16);
    m_bytes.fill(0);
    std::memcpy(m_bytes.data(), &in6, sizeof in6);
    m_size = sizeof in6;
    return true;
  }
  return false;
}

SocketAddress SocketAddress::FromText(std::string_view text, std::uint16_t port) {
  SocketAddress result;
  // inet_pton needs a NUL-terminated string, which a string_view does not guarantee, hence the
  // copy.
  std::string copy(text);
  std::uint8_t bytes[16];
  if (inet_pton(AF_INET, copy.c_str(), bytes) == 1) {
    (void)result.SetIp({bytes, 4}, AF_INET);  // a size that fits its family: cannot fail
  } else if (inet_pton(AF_INET6, copy.c_str(), bytes) == 1) {
    (void)result.SetIp({bytes, 16}, AF_INET6);
  }
  // The port is only written into a parsed address; text that is neither family stays invalid with
  // port 0.
  if (result.IsValid()) result.SetPort(port);
  return result;
}

int SocketAddress::Family() const {
  // The family is derived from the stored size alone, which FromSockaddr and SetIp keep matched to
  // sa_family.
  if (m_size == sizeof(sockaddr_in)) return AF_INET;
  if (m_size == sizeof(sockaddr_in6)) return AF_INET6;
  return AF_UNSPEC;
}

std::uint16_t SocketAddress::Port() const {
  std::uint16_t port = 0;
  // sin_port and sin6_port share their offset.
  if (IsValid()) std::memcpy(&port, m_bytes.data() + offsetof(sockaddr_in, sin_port), sizeof port);
  // An invalid address yields 0.
  return ntohs(port);
}

void SocketAddress::SetPort(std::uint16_t port) {
  // Without a valid sockaddr there is no port field to write, so the call is ignored.
  if (!IsValid()) return;
  std::uint16_t net = htons(port);
  std::memcpy(m_bytes.data() + offsetof(sockaddr_in, sin_port), &net, sizeof net);
}

std::span<const std::uint8_t> SocketAddress::IpBytes() const {
  if (m_size == sizeof(sockaddr_in)) return {m_bytes.data() + offsetof(sockaddr_in, sin_addr), 4};
  if (m_size == sizeof(sockaddr_in6)) return {m_bytes.data() + offsetof(sockaddr_in6, sin6_addr), 16};
  return {};
}

// An invalid address has no bytes, so the loop never runs and the result is true; TcpConnectAny
// relies on IsValid being checked too.
bool SocketAddress::IsAnyAddress() const {
  for (std::uint8_t byte : IpBytes())
    if (byte != 0) return false;
  return true;
}

std::string SocketAddress::ToString() const { return AddressToText(Family(), IpBytes()); }

bool operator==(const SocketAddress& a, const SocketAddress& b) {
  // Two invalid addresses of equal size compare equal without looking at their bytes.
  if (&a == &b) return true;
  if (a.m_size != b.m_size) return false;
  if (!a.IsValid()) return true;
  auto ab = a.IpBytes();
  auto bb = b.IpBytes();
  // Equal sizes imply equal families, so the two spans have the same length.
  return std::memcmp(ab.data(), bb.data(), ab.size()) == 0 && a.Port() == b.Port();
}

std::string AddressToText(int family, std::span<const std::uint8_t> bytes) {
  if (!((family == AF_INET && bytes.size() == 4) || (family == AF_INET6 && bytes.size() == 16))) return {};
  // INET6_ADDRSTRLEN also fits the longest IPv4 text.
  char buffer[INET6_ADDRSTRLEN] = {};
  if (!inet_ntop(family, bytes.data(), buffer, sizeof buffer)) return {};
  return buffer;
}

std::string FormatIpv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  if (a == 0 && b == 0 && c == 0 && d == 0) return {};
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", unsigned{a}, unsigned{b}, unsigned{c}, unsigned{d});
  return buffer;
}

// ---- Name resolution ----

SharedAddrInfo::SharedAddrInfo(addrinfo* list)
    : m_list(list, [](addrinfo* p) {
        // The deleter runs once, when the last SharedAddrInfo copy goes away.
        if (p) freeaddrinfo(p);
      }) {}

SharedAddrInfo ResolveHost(const std::string& host, const addrinfo* hints) {
  EnsureSigpipeIgnored();
  addrinfo* list = nullptr;
  // No service is passed, so every entry carries port 0; callers set the port afterwards.
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, hints, &list) != 0 || !list) return {};
  return SharedAddrInfo(list);
}

// ---- Socket ----

bool SharedSocket::IsOpen() const { return m_socket && m_socket->IsValid(); }

Socket::Socket(int family, int type, const SocketAddress& peer) : m_peer(peer) {
  EnsureSigpipeIgnored();
  // SOCK_NONBLOCK is masked off so a non-blocking stream is still recorded as a stream.
  switch (type & ~SOCK_NONBLOCK) {
    case SOCK_STREAM:
      m_kind = 2;
      break;
    case SOCK_DGRAM:
      m_kind = 1;
      break;
    case SOCK_RAW:
      m_kind = 3;
      break;
    default:
      // An unknown type leaves the handle at -1 without touching the last error.
      return;
  }
  // A peer of the wrong family or an invalid peer also leaves the handle at -1; IsOpen on the
  // owner then reports false.
  if (!peer.IsValid() || peer.Family() != family) return;
  // SOCK_CLOEXEC keeps the descriptor out of child processes started by exec.
  m_handle = socket(family, type | SOCK_CLOEXEC, 0);
  if (m_handle < 0) SetLastSocketError(ErrorFromErrno(errno, -1));
}

Socket::~Socket() {
  if (m_handle >= 0) {
    // The shutdown is skipped after MarkEnded; otherwise both directions are shut before the
    // close.
    if (!m_ended) shutdown(m_handle, SHUT_RDWR);
    close(m_handle);
  }
}

int Socket::SetNonBlocking(bool on) {
  if (m_handle < 0) return -1;
  int flags = fcntl(m_handle, F_GETFL);
  // Returns 1 for a failed query as well as a failed change; -1 is reserved for an invalid socket.
  if (flags < 0) return 1;
  int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  // The flags are only written when the mode actually changes.
  if (wanted != flags && fcntl(m_handle, F_SETFL, wanted) != 0) return 1;
  return 0;
}

bool Socket::SendAll(const void* data, std::size_t length, std::size_t* sent) {
  std::size_t done = 0;
  if (sent) *sent = 0;
  // Unlike ReceiveFill, length 0 is an error here.
  if (m_handle < 0 || !data || length == 0 || length >= static_cast<std::size_t>(INT_MAX)) {
    SetLastSocketError(kSocketOtherError);
    return false;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (done < length) {
    // send may take fewer bytes than offered, so the loop resends the rest from done onwards.
    ssize_t n = send(m_handle, bytes + done, length - done, MSG_NOSIGNAL);
    if (n < 0) {
      // A signal before any byte went out is retried rather than reported.
      if (errno == EINTR) continue;
      // On a blocking socket an expired SO_SNDTIMEO maps to kSocketTimedOut, on a non-blocking one
      // a full buffer maps to kSocketWouldBlock; sent then tells how far it got.
      SetLastSocketError(ErrorFromErrno(errno, m_handle));
      if (sent) *sent = done;
      return false;
    }
    done += static_cast<std::size_t>(n);
    if (sent) *sent = done;
  }
  SetLastSocketError(kSocketOk);
  return true;
}

bool Socket::ReceiveFill(void* buffer, std::size_t length, std::size_t* received,
                         const SocketDeadline* deadline) {
  std::size_t done = 0;
  if (received) *received = 0;
  // Length 0 is allowed: the loop does not run and the call returns true with nothing received.
  if (m_handle < 0 || !buffer || length >= static_cast<std::size_t>(INT_MAX)) {
    SetLastSocketError(kSocketOtherError);
    return false;
  }
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  // Raw sockets count as datagram sockets here, like SOCK_DGRAM.
  const bool datagram = m_kind != 2;
  // Waiting for the deadline must not outlast the per-call time-out.
  int ioTimeoutMs = -1;
  if (deadline) {
    timeval tv{};
    socklen_t size = sizeof tv;
    if (getsockopt(m_handle, SOL_SOCKET, SO_RCVTIMEO, &tv, &size) == 0 && (tv.tv_sec || tv.tv_usec)) {
      // Microseconds round up, so a time-out of 1 s and 1 us becomes 1001 ms rather than 1000.
      long long ms = static_cast<long long>(tv.tv_sec) * 1000 + (tv.tv_usec + 999) / 1000;
      ioTimeoutMs = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }
  }
  while (done < length) {
    if (deadline) {
      int left = RemainingMs(*deadline);
      // For example, with 5000 ms to the deadline and SO_RCVTIMEO at 2000 ms, each wait lasts at
      // most 2000 ms.
      if (ioTimeoutMs >= 0 && ioTimeoutMs < left) left = ioTimeoutMs;
      // Once the deadline has passed no poll is made; the call fails as timed out and received
      // keeps the count from earlier rounds.
      int ready = left > 0 ? Wait(kWaitRead, left) : kWaitTimedOut;
      if (ready != kWaitReady) {
        SetLastSocketError(ready == kWaitTimedOut ? kSocketTimedOut : kSocketOtherError);
        return false;
      }
    }
    std::size_t room = length - done;
    // MSG_TRUNC makes a datagram report its real size, so one that does not
    // fit is noticed instead of silently cut.
    ssize_t n = recv(m_handle, bytes + done, room, datagram ? MSG_TRUNC : 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastSocketError(ErrorFromErrno(errno, m_handle));
      return false;
    }
    // An early close still counts as success; the caller learns the shortfall from received.
    if (n == 0) break;  // the peer closed the connection
    // For example, 100 bytes of room and a 150-byte datagram: recv reports 150, the 100 that fit
    // are counted and the call fails with kSocketMessageSize.
    if (datagram && static_cast<std::size_t>(n) > room) {
      done += room;
      if (received) *received = done;
      SetLastSocketError(kSocketMessageSize);
      return false;
    }
    // Each datagram recv consumes one whole datagram, so filling the buffer may take several
    // datagrams.
    done += static_cast<std::size_t>(n);
    if (received) *received = done;
  }
  SetLastSocketError(kSocketOk);
  return true;
}

int Socket::Wait(int flags, int timeoutMs) {
  if (m_handle < 0) {
    SetLastSocketError(kSocketOtherError);
    return kWaitFailed;
  }
  pollfd fd{};
  fd.fd = m_handle;
  if (flags & kWaitRead) fd.events |= POLLIN;
  if (flags & kWaitWrite) fd.events |= POLLOUT;
  // POLLERR and POLLHUP are always reported, which covers kWaitError.
  int rc = PollFor(&fd, 1, timeoutMs < 0 ? 0 : timeoutMs);
  if (rc < 0) {
    SetLastSocketError(kSocketOtherError);
    return kWaitFailed;
  }
  if (rc == 0) {
    SetLastSocketError(kSocketTimedOut);
    return kWaitTimedOut;
  }
  SetLastSocketError(kSocketOk);
  return kWaitReady;
}

SharedSocket Ipv4Socket::Create(int type, const sockaddr* address, std::size_t length, std::uint16_t port) {
  SocketAddress peer;
  // A sockaddr of the other length leaves peer invalid, and the constructor then opens no
  // descriptor.
  if (length == sizeof(sockaddr_in)) peer = SocketAddress::FromSockaddr(address, length);
  // Port 0 keeps whatever port the sockaddr already carried.
  if (peer.IsValid() && port != 0) peer.SetPort(port);
  return SharedSocket(std::shared_ptr<Socket>(new Ipv4Socket(type, peer)));
}

SharedSocket Ipv6Socket::Create(int type, const sockaddr* address, std::size_t length, std::uint16_t port) {
  SocketAddress peer;
  if (length == sizeof(sockaddr_in6)) peer = SocketAddress::FromSockaddr(address, length);
  if (peer.IsValid() && port != 0) peer.SetPort(port);
  return SharedSocket(std::shared_ptr<Socket>(new Ipv6Socket(type, peer)));
}

SharedSocket CreateSocketFor(const SocketAddress& address, int type) {
  // Every address that is not IPv6, an invalid one included, takes the IPv4 path, where an invalid
  // peer yields a socket without a handle.
  if (address.Family() == AF_INET6) return Ipv6Socket::Create(type, address.Get(), address.Size(), 0);
  return Ipv4Socket::Create(type, address.Get(), address.Size(), 0);
}

// ---- Connecting ----

SharedSocket TcpConnectAny(const std::vector<SocketAddress>& addresses, const ConnectOptions& options) {
  // One pending non-blocking connect; done marks that poll has reported it and connected whether
  // it succeeded.
  struct Attempt {
    SharedSocket socket;
    bool done = false;
    bool connected = false;
  };
  std::vector<Attempt> attempts;
  std::vector<SocketAddress> tried;
  int lastError = kSocketOtherError;

  for (const SocketAddress& address : addresses) {
    // Resolution often lists one address several times.
    bool seen = false;
    // Comparison includes the port, so the same address with two ports is tried twice.
    for (const SocketAddress& t : tried) seen = seen || t == address;
    if (seen || !address.IsValid() || address.IsAnyAddress()) continue;
    SharedSocket socket = CreateSocketFor(address, SOCK_STREAM | (options.nonBlocking ? SOCK_NONBLOCK : 0));
    if (!socket.IsOpen()) {
      lastError = LastSocketError();  // no descriptor left, for one
      continue;
    }
    int fd = socket->Handle();
    if (!options.nonBlocking) {
      // The time-outs are set before the switch to non-blocking so the handed-over blocking socket
      // already carries them.
      SetTimeoutOption(fd, SO_RCVTIMEO, options.ioTimeoutMs);
      SetTimeoutOption(fd, SO_SNDTIMEO, options.ioTimeoutMs);
      // Connecting non-blocking lets all addresses proceed at once; a socket that refuses the
      // switch is dropped unrecorded and closed with its owner.
      if (socket->SetNonBlocking(true) != 0) continue;
    }
    tried.push_back(address);
    // An immediate success returns at once, before any later address in the list has been tried.
    if (connect(fd, address.Get(), socket->PeerLength()) == 0) {
      // Left non-blocking, the caller's writes would fail with EAGAIN.
      if (!options.nonBlocking && socket->SetNonBlocking(false) != 0) {
        lastError = kSocketOtherError;
        continue;
      }
      SetLastSocketError(kSocketOk);
      return socket;
    }
    // These errno values mean the connect is still under way and goes to the poll loop.
    if (errno == EINPROGRESS || errno == EAGAIN || errno == EINTR) {
      // Attempts keep list order, which decides the winner when several finish in the same poll
      // round.
      attempts.push_back({socket});
    } else {
      lastError = kSocketOtherError;
    }
  }

  // Writability alone says the attempt worked; with an error or a hang-up it
  // failed, and SO_ERROR tells why.
  // Attempts that fail early do not shorten the wait for the others.
  SocketDeadline deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options.connectTimeoutMs);
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < attempts.size(); ++i) {
      if (attempts[i].done) continue;
      fds.push_back({attempts[i].socket->Handle(), POLLOUT, 0});
      index.push_back(i);
    }
    if (fds.empty()) break;
    // connectTimeoutMs 0 gives a zero remaining time, so only attempts already finished are seen.
    int rc = PollFor(fds.data(), fds.size(), RemainingMs(deadline));
    if (rc < 0) {
      lastError = kSocketOtherError;
      break;
    }
    if (rc == 0) {
      lastError = kSocketTimedOut;
      break;
    }
    bool any = false;
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      Attempt& attempt = attempts[index[k]];
      int error = 0;
      socklen_t size = sizeof error;
      // A failed attempt also reports an error or a hang-up; only then is
      // SO_ERROR asked what went wrong.
      if ((fds[k].revents & (POLLERR | POLLHUP | POLLNVAL)) &&
          getsockopt(fds[k].fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
      // Any reported event ends an attempt; a later round polls only the attempts still open.
      attempt.done = true;
      attempt.connected = error == 0;
      any = any || attempt.connected;
      // A getsockopt failure leaves its own errno in error, so that code is reported instead.
      if (!attempt.connected) lastError = ErrorFromErrno(error, -1);
    }
    // The first round with a success ends the wait, leaving other attempts unfinished; they close
    // when attempts goes out of scope.
    if (any) break;
    if (RemainingMs(deadline) == 0) {
      lastError = kSocketTimedOut;
      break;
    }
  }

  // The first connected attempt in list order wins; the rest are closed when the vector is
  // destroyed on return.
  for (Attempt& attempt : attempts) {
    if (!attempt.connected) continue;
    if (!options.nonBlocking && attempt.socket->SetNonBlocking(false) != 0) {
      lastError = kSocketOtherError;
      continue;
    }
    SetLastSocketError(kSocketOk);
    return attempt.socket;
  }
  // An unchanged kSocketOk can only mean nothing was attempted, which is reported as
  // kSocketOtherError.
  SetLastSocketError(lastError == kSocketOk ? kSocketOtherError : lastError);
  return {};
}

SharedSocket TcpConnect(const std::string& host, const ConnectOptions& options) {
  SharedAddrInfo list = ResolveHost(host, nullptr);
  if (!list) {
    SetLastSocketError(kSocketOtherError);
    return {};
  }
  std::vector<SocketAddress> addresses;
  // Each resolved entry gets options.port, since ResolveHost leaves every port at 0.
  for (const addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
    SocketAddress address = SocketAddress::FromAddrInfo(entry);
    if (!address.IsValid()) continue;
    address.SetPort(options.port);
    addresses.push_back(address);
  }
  return TcpConnectAny(addresses, options);
}

SharedSocket TcpConnect(const std::string& host, std::uint16_t port, std::uint8_t flag,
                        std::uint32_t connectTimeoutMs, std::uint32_t ioTimeoutMs) {
  // The positional form leaves nonBlocking at false.
  return TcpConnect(host, ConnectOptions{port, flag, connectTimeoutMs, ioTimeoutMs});
}

SharedSocket UdpSocketForHost(const std::string& host, const UdpOptions& options) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  SharedAddrInfo list = ResolveHost(host, &hints);
  // Port options.port replaces the resolved port 0; with port 0 the peer's port stays 0.
  if (!list || !list.get()->ai_addr) return {};
  for (const addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
    SharedSocket socket;
    if (entry->ai_family == AF_INET6)
      socket = Ipv6Socket::Create(SOCK_DGRAM, entry->ai_addr, entry->ai_addrlen, options.port);
    else if (entry->ai_family == AF_INET)
      socket = Ipv4Socket::Create(SOCK_DGRAM, entry->ai_addr, entry->ai_addrlen, options.port);
    // Entries of other families or that fail to open are skipped and the next entry is tried.
    if (socket.IsOpen()) return socket;
  }
  return {};
}

bool EnableBroadcast(const SharedSocket& socket) {
  if (!socket.IsOpen()) return false;
  int on = 1;
  return setsockopt(socket->Handle(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

// ---- Adapters and broadcast targets ----

SocketAddress MaskFromPrefix(int family, unsigned prefixLength) {
  std::uint8_t bytes[16] = {};
  std::size_t size = 0;
  if (family == AF_INET) {
    size = 4;
    if (prefixLength == 0 || prefixLength > 32) prefixLength = 32;
  } else if (family == AF_INET6) {
    size = 16;
    if (prefixLength == 0 || prefixLength > 128) prefixLength = 128;
  } else {
    return {};
  }
  for (std::size_t i = 0; i < size; ++i) {
    // Bits set in byte i: 8 for a full byte, the remainder for the byte where the prefix ends, 0
    // after it. Prefix 20 gives 8, 8, 4 and 0 bits.
    unsigned bits = prefixLength >= 8 * (i + 1) ? 8 : (prefixLength > 8 * i ? prefixLength - 8 * i : 0);
    // Shifting 0xFF00 right by bits and keeping the low byte yields that many leading ones, so
    // prefix 20 gives 255.255.240.0.
    bytes[i] = static_cast<std::uint8_t>(0xFF00u >> bits);
  }
  SocketAddress mask;
  (void)mask.SetIp({bytes, size}, family);  // a size that fits its family: cannot fail
  return mask;
}

AddressPairDeque MakeAddressPairs(const std::vector<AdapterPrefix>& adapters) {
  AddressPairDeque pairs;
  for (const AdapterPrefix& adapter : adapters) {
    AddressPair pair{adapter.address, MaskFromPrefix(adapter.address.Family(), adapter.prefixLength)};
    if (!pair.address.IsValid() || !pair.mask.IsValid()) continue;
    bool seen = false;
    // Entries match on address and mask together, so one address with two masks is kept twice.
    for (const AddressPair& p : pairs) seen = seen || p == pair;
    if (!seen) pairs.push_back(pair);
  }
  return pairs;
}

namespace {

unsigned PrefixOfMask(const sockaddr* mask, int family) {
  // A missing mask or one of another family counts as prefix 0, which MaskFromPrefix turns into a
  // full-length host mask.
  if (!mask || mask->sa_family != family) return 0;
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  if (family == AF_INET) {
    bytes = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
    size = 4;
  } else {
    bytes = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    size = 16;
  }
  unsigned prefix = 0;
  for (std::size_t i = 0; i < size; ++i) prefix += static_cast<unsigned>(__builtin_popcount(bytes[i]));
  return prefix;
}

// Frees the getifaddrs list on every return path of GetAdapterAddressPairs.
struct IfAddrsList {
  ifaddrs* list = nullptr;
  ~IfAddrsList() {
    if (list) freeifaddrs(list);
  }
};

}  // namespace

AddressPairDeque GetAdapterAddressPairs() {
  IfAddrsList addrs;
  if (getifaddrs(&addrs.list) != 0) return {};
  std::vector<AdapterPrefix> adapters;
  for (const ifaddrs* entry = addrs.list; entry; entry = entry->ifa_next) {
    // Entries without an address and interfaces that are down are skipped.
    if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP)) continue;
    int family = entry->ifa_addr->sa_family;
    std::size_t length = family == AF_INET    ? sizeof(sockaddr_in)
                         : family == AF_INET6 ? sizeof(sockaddr_in6)
                                              : 0;
    // Families other than IPv4 and IPv6, such as link-layer entries, are skipped.
    if (length == 0) continue;
    adapters.push_back(
        {SocketAddress::FromSockaddr(entry->ifa_addr, length), PrefixOfMask(entry->ifa_netmask, family)});
  }
  return MakeAddressPairs(adapters);
}

bool SelectIpv4Pairs(const AddressPairDeque& all, AddressPairDeque& out) {
  // A non-empty out is left untouched, so collecting twice into the same deque does not append
  // duplicates.
  if (!out.empty()) return false;
  for (const AddressPair& pair : all) {
    if (pair.address.Family() != AF_INET || pair.address.IsAnyAddress()) continue;
    std::uint32_t ip = Ipv4Value(pair.address);
    if (ip == 0x7F000001u) continue;
    if (ip >= 0xA9FE0100u && ip <= 0xA9FEFEFFu) continue;  // 169.254.1.0 to 169.254.254.255
    out.push_back(pair);
  }
  return !out.empty();
}

bool CollectIpv4AdapterPairs(AddressPairDeque& out) { return SelectIpv4Pairs(GetAdapterAddressPairs(), out); }

std::vector<std::string> BroadcastTargetTexts(const AddressPairDeque& ipv4Pairs) {
  std::vector<std::string> texts{"255.255.255.255"};
  for (const AddressPair& pair : ipv4Pairs) {
    if (pair.address.Family() != AF_INET || pair.mask.Family() != AF_INET) continue;
    std::uint32_t ip = Ipv4Value(pair.address);
    std::uint32_t mask = Ipv4Value(pair.mask);
    // A full mask comes from a host route or from a missing netmask (prefix 0 becomes 32) and has
    // no directed broadcast address.
    if (ip == 0 || mask == 0 || mask == 0xFFFFFFFFu) continue;
    // Setting every host bit gives the subnet's broadcast address; with mask 0xFFFFFF00 the low
    // byte becomes 0xFF.
    std::uint32_t broadcast = ip | ~mask;
    texts.push_back(
        FormatIpv4(static_cast<std::uint8_t>(broadcast >> 24), static_cast<std::uint8_t>(broadcast >> 16),
                   static_cast<std::uint8_t>(broadcast >> 8), static_cast<std::uint8_t>(broadcast)));
  }
  return texts;
}

SnmpBroadcastTargets::SnmpBroadcastTargets() {
  AddressPairDeque pairs;
  // Without adapters only the limited broadcast address is a target.
  (void)CollectIpv4AdapterPairs(pairs);
  Build(pairs);
}

SnmpBroadcastTargets::SnmpBroadcastTargets(const AddressPairDeque& ipv4Pairs) { Build(ipv4Pairs); }

void SnmpBroadcastTargets::Build(const AddressPairDeque& ipv4Pairs) {
  for (const std::string& text : BroadcastTargetTexts(ipv4Pairs)) {
    // Numeric texts resolve to themselves, so each socket is aimed at port 161 of that address.
    SharedSocket socket = UdpSocketForHost(text, UdpOptions{161});
    // Targets whose socket fails to open or rejects SO_BROADCAST are left out, so the list can be
    // shorter than the texts.
    if (socket.IsOpen() && EnableBroadcast(socket)) m_sockets.push_back(socket);
  }
}

std::vector<std::string> SnmpBroadcastTargets::AddressTexts() const {
  std::vector<std::string> texts;
  // Every stored socket was open when added, so Peer holds the address it was aimed at.
  for (const SharedSocket& socket : m_sockets) texts.push_back(socket->Peer().ToString());
  return texts;
}

}  // namespace corvada
