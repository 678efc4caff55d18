#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvada {

namespace {

constexpr const char* kLockName = "corvada-hot-folder.lock";
constexpr const char* kSocketName = "corvada-hot-folder.socket";
constexpr std::string_view kReply = "OK\n";

using Clock = std::chrono::steady_clock;

// A folder only this user can enter: a real folder (not a link), ours, mode 0700.
bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

bool MakeSocketAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

int RemainingMs(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// How often a wait for the running instance looks whether it was cancelled.
constexpr int kCancelCheckMs = 100;

// Reads until a newline, the peer's end, max bytes or the limit; false on
// time-out, error or when cancel is set.
bool ReadLine(int fd, std::string& line, std::size_t max, std::chrono::milliseconds limit,
              const std::atomic<bool>* cancel = nullptr) {
  const auto end = Clock::now() + limit;
  char buffer[64];
  while (line.find('\n') == std::string::npos && line.size() <= max) {
    if (cancel && cancel->load()) return false;
    pollfd p{fd, POLLIN, 0};
    const int left = RemainingMs(end);
    const int ready = ::poll(&p, 1, cancel ? std::min(left, kCancelCheckMs) : left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && left > 0) continue;
    if (ready <= 0) return false;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return !line.empty();
    line.append(buffer, static_cast<std::size_t>(got));
  }
  return line.size() <= max;
}

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool PeerUid(int fd, uid_t& uid) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
    return false;
  uid = credentials.uid;
  return true;
}

}  // namespace

std::string GetInstanceRuntimeDirectory() {
  // After su the variable may still name the other user's folder: a lock
  // file we left there would keep that user out.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime && runtime[0] == '/' && IsPrivateFolder(runtime))
    return runtime;
  // Otherwise a private folder of our own in /tmp, never one that somebody
  // else made for us.
  const std::string fallback = "/tmp/corvada-hot-folder-" + std::to_string(::getuid());
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return IsPrivateFolder(fallback) ? fallback : std::string();
}

SingleInstance::SingleInstance(std::string directory, SingleInstanceOptions options) : m_options(options) {
  if (!directory.empty() && directory.back() != '/') directory += '/';
  if (!directory.empty()) {
    m_lockPath = directory + kLockName;
    m_socketPath = directory + kSocketName;
  }
}

SingleInstance::~SingleInstance() {
  StopListening();
  if (m_socketInode != 0) {
    // Remove the socket only while it is still the one we made: a later
    // instance may already have replaced it.
    struct stat st {};
    if (::lstat(m_socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == m_socketInode)
      ::unlink(m_socketPath.c_str());
  }
}

SingleInstance::Result SingleInstance::Acquire() {
  if (m_lockPath.empty()) return Result::Failed;
  m_lock.Reset(::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (!m_lock.valid()) return Result::Failed;
  if (::flock(m_lock.get(), LOCK_EX | LOCK_NB) == 0) return BecomeFirst();
  if (errno != EWOULDBLOCK) return Result::Failed;
  return SendShowMessage();
}

SingleInstance::Result SingleInstance::BecomeFirst() {
  sockaddr_un address{};
  if (!MakeSocketAddress(m_socketPath, address)) return Result::Failed;
  m_listen.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!m_listen.valid()) return Result::Failed;
  // Whatever lies at the socket path belongs to an instance that has ended:
  // the lock says no other one runs.
  ::unlink(m_socketPath.c_str());
  const mode_t previous = ::umask(0177);
  const int bound = ::bind(m_listen.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::umask(previous);
  struct stat st {};
  if (bound != 0 || ::listen(m_listen.get(), 8) != 0 || ::lstat(m_socketPath.c_str(), &st) != 0) {
    m_listen.Reset();
    return Result::Failed;
  }
  m_socketInode = st.st_ino;
  return Result::First;
}

SingleInstance::Result SingleInstance::SendShowMessage() {
  sockaddr_un address{};
  if (!MakeSocketAddress(m_socketPath, address)) return Result::Failed;
  // The lock holder may still be starting up (not listening yet) or be on its
  // way out (no longer answering, lock not yet released): keep trying both
  // until one works.
  const auto giveUp = Clock::now() + m_options.connectLimit;
  for (;;) {
    if (::flock(m_lock.get(), LOCK_EX | LOCK_NB) == 0) return BecomeFirst();
    if (errno != EWOULDBLOCK && errno != EINTR) return Result::Failed;
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return Result::Failed;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      // Only an instance of our own user may hear from us.
      uid_t peer = 0;
      if (!PeerUid(fd.get(), peer) || peer != m_options.allowedUid) return Result::NotReached;
      std::string message(kShowMainDialogMessage);
      message += '\n';
      std::string reply;
      if (SendAll(fd.get(), message) &&
          ReadLine(fd.get(), reply, kReply.size(), m_options.replyLimit, &m_cancelled) && reply == kReply)
        return Result::Forwarded;
    }
    if (Clock::now() >= giveUp || m_cancelled) return Result::NotReached;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool SingleInstance::StartListening(std::function<void()> onShow) {
  if (!m_listen.valid() || m_thread.joinable()) return false;
  m_wake.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!m_wake.valid()) return false;
  m_onShow = std::move(onShow);
  try {
    m_thread = std::thread([this] { Listen(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void SingleInstance::StopListening() {
  if (m_thread.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake.get(), &one, sizeof one);
    m_thread.join();
  }
  // Later starts are refused at once instead of waiting for an answer that
  // never comes; they keep trying the lock meanwhile.
  m_listen.Reset();
}

void SingleInstance::Listen() {
  for (;;) {
    pollfd fds[2] = {{m_listen.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    FileDescriptor peer(::accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (peer.valid()) ServePeer(peer.get());
  }
}

void SingleInstance::ServePeer(int fd) {
  uid_t uid = 0;
  if (!PeerUid(fd, uid) || uid != m_options.allowedUid) return;
  std::string line;
  if (!ReadLine(fd, line, kShowMainDialogMessage.size() + 1, m_options.readLimit)) return;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (line != kShowMainDialogMessage) return;
  SendAll(fd, kReply);
  if (m_onShow) m_onShow();
}

}  // namespace corvada
