#include "platform/dir_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

}  // namespace

DirWatch::DirWatch(std::string folder)
    : m_folder(std::move(folder)),
      m_inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      m_wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  TryArm();
}

bool DirWatch::TryArm() {
  if (m_watch >= 0) return true;
  if (!m_inotify.valid() || m_folder.empty()) return false;
  m_watch = inotify_add_watch(m_inotify.get(), m_folder.c_str(), kWatchMask);
  if (m_watch < 0) return false;
  if (m_dropped) m_rearmed = true;
  m_dropped = false;
  return true;
}

void DirWatch::Disarm() {
  if (m_watch < 0) return;
  // Fails harmlessly when the kernel already dropped the watch.
  inotify_rm_watch(m_inotify.get(), m_watch);
  m_watch = -1;
}

void DirWatch::Wake() {
  if (!m_wake.valid()) return;
  const std::uint64_t one = 1;
  // The counter only grows; a full counter is still readable, which is all Wait asks.
  [[maybe_unused]] ssize_t written = write(m_wake.get(), &one, sizeof one);
}

bool DirWatch::Drain(std::vector<std::string>& names, bool& overflow) {
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t length = read(m_inotify.get(), buffer, sizeof buffer);
    if (length < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    if (length == 0) return true;
    for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
      inotify_event event;
      std::memcpy(&event, buffer + offset, sizeof event);
      const char* name = buffer + offset + sizeof(inotify_event);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
      if (offset > length) break;
      if (event.mask & IN_Q_OVERFLOW) {
        overflow = true;
        continue;
      }
      // Only the current watch counts: events of a dropped one may still be queued.
      if (event.wd != m_watch) continue;
      if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
        Disarm();
        m_dropped = true;
        continue;
      }
      if (event.len == 0 || (event.mask & IN_ISDIR)) continue;
      const std::size_t nameLength = strnlen(name, event.len);
      if (nameLength > 0) names.emplace_back(name, nameLength);
    }
  }
}

DirWatch::WaitResult DirWatch::Wait(std::chrono::milliseconds timeout, std::vector<std::string>& names) {
  if (!IsValid()) return WaitResult::Failed;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds(0));
  for (;;) {
    TryArm();
    // The caller looks at the folder again now, not at its next time-out.
    if (m_rearmed) {
      m_rearmed = false;
      return WaitResult::Rearmed;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto slice = std::max(left, std::chrono::milliseconds(0));
    if (!IsArmed() && HasNotifications())
      slice = std::min(slice, std::max(m_rearmInterval, std::chrono::milliseconds(1)));
    pollfd fds[2] = {{m_wake.get(), POLLIN, 0}, {m_inotify.get(), POLLIN, 0}};
    const int ready =
        poll(fds, m_inotify.valid() ? 2 : 1, static_cast<int>(std::min<long long>(slice.count(), 1 << 30)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Failed;
    }
    if (fds[0].revents) return WaitResult::Woken;
    if (fds[1].revents) {
      if (fds[1].revents & (POLLERR | POLLNVAL)) return WaitResult::Failed;
      bool overflow = false;
      const std::size_t before = names.size();
      if (!Drain(names, overflow)) return WaitResult::Failed;
      if (overflow) return WaitResult::Overflowed;
      if (names.size() > before) return WaitResult::Changes;
    }
    if (Clock::now() >= deadline) return WaitResult::Timeout;
  }
}
