#include "platform/dir_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "common/file_descriptor.h"

namespace corvada {

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// As many names as the kernel would have queued for a watcher that reads
// nothing: a large drop costs a look at the folder, not memory without end.
std::size_t QueueLimit() {
  static const std::size_t limit = [] {
    long value = -1;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> value;
    return value > 0 ? static_cast<std::size_t>(value) : std::size_t{16384};
  }();
  return limit;
}

}  // namespace

struct DirWatch::Queue {
  // Under the reader's lock.
  std::vector<std::string> names;
  bool overflow = false;
  bool dropped = false;  // the kernel dropped the watch: its folder went away
  int watch = -1;        // the watch it is subscribed to; -1: none
  bool told = false;     // already to be signalled for the reader's current batch

  // Under its own lock, so that a waiter never holds the reader's.
  std::mutex signalMutex;
  std::condition_variable signalled;
  bool queued = false;  // something was queued since the waiter last looked
  bool woken = false;   // Wake was called: stays set

  void Signal() {
    std::lock_guard<std::mutex> hold(signalMutex);
    queued = true;
    signalled.notify_all();
  }
};

namespace {

// The process's one inotify instance and the thread that reads it, handing
// each event to the queues of the watches on its folder (two paths of one
// folder share the kernel's watch).
class WatchHub {
 public:
  // Never destroyed: its thread reads until the process ends.
  static WatchHub& Get() {
    static auto* hub = new WatchHub;
    return *hub;
  }

  // Opens the instance on first use, and again after it failed (instances
  // may have been freed since).
  bool Open() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return OpenLocked();
  }

  // The watch, or -errno. The kernel's look-up of a folder on a network share
  // can hang: it runs without the lock, so the other folders' changes are
  // still handed out meanwhile. What changes before the watch is registered
  // is not reported: the caller looks at the folder after arming anyway.
  int Subscribe(const std::string& folder, DirWatch::Queue& queue) {
    int fd = -1;
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      if (!OpenLocked()) return -(errno ? errno : EMFILE);
      fd = m_fd.get();
      ++m_adding;
    }
    const int watch = inotify_add_watch(fd, folder.c_str(), kWatchMask);
    const int error = errno;
    std::lock_guard<std::mutex> hold(m_mutex);
    // Dropped by the kernel before it could be registered (its folder went
    // again): armed on it, the watch would never hear of anything.
    const bool gone = std::find(m_droppedWhileAdding.begin(), m_droppedWhileAdding.end(), watch) !=
                      m_droppedWhileAdding.end();
    if (--m_adding == 0) m_droppedWhileAdding.clear();
    if (watch < 0) return -error;
    if (gone || !m_fd.valid()) return -ENOENT;
    m_queues[watch].push_back(&queue);
    queue.watch = watch;
    return watch;
  }

  void Unsubscribe(DirWatch::Queue& queue) {
    std::lock_guard<std::mutex> hold(m_mutex);
    Leave(queue, true);
  }

  // Hands over what was queued for queue and clears it.
  void Take(DirWatch::Queue& queue, std::vector<std::string>& names, bool& overflow, bool& dropped) {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (names.empty()) {
      names.swap(queue.names);
    } else {
      std::move(queue.names.begin(), queue.names.end(), std::back_inserter(names));
      queue.names.clear();
    }
    // A large drop's names go back once it is handed over.
    if (queue.names.capacity() > 4096) std::vector<std::string>().swap(queue.names);
    overflow = std::exchange(queue.overflow, false);
    dropped = std::exchange(queue.dropped, false);
  }

 private:
  // With m_mutex held.
  bool OpenLocked() {
    if (m_fd.valid()) return true;
    FileDescriptor fd(inotify_init1(IN_CLOEXEC));
    if (!fd.valid()) return false;
    try {
      std::thread([this, raw = fd.get()] { Read(raw); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    m_fd = std::move(fd);
    return true;
  }

  // With m_mutex held. The kernel's watch goes once no queue is left on it.
  void Leave(DirWatch::Queue& queue, bool removeWatch) {
    if (queue.watch < 0) return;
    const auto it = m_queues.find(queue.watch);
    if (it != m_queues.end()) {
      std::erase(it->second, &queue);
      if (it->second.empty()) {
        // Fails harmlessly when the kernel already dropped the watch.
        if (removeWatch) inotify_rm_watch(m_fd.get(), queue.watch);
        m_queues.erase(it);
      }
    }
    queue.watch = -1;
  }

  void Read(int fd) {
    alignas(inotify_event) char buffer[64 * 1024];
    std::vector<DirWatch::Queue*> told;
    for (;;) {
      const ssize_t length = read(fd, buffer, sizeof buffer);
      if (length < 0 && errno == EINTR) continue;
      if (length <= 0) {
        // The instance is unusable: every watch hears of it as lost
        // notifications, and the next watch armed opens a new one.
        Fail();
        return;
      }
      std::lock_guard<std::mutex> hold(m_mutex);
      told.clear();
      for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
        inotify_event event;
        std::memcpy(&event, buffer + offset, sizeof event);
        const char* name = buffer + offset + sizeof(inotify_event);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        if (offset > length) break;
        Dispatch(event, name, told);
      }
      for (DirWatch::Queue* queue : told) {
        queue->told = false;
        queue->Signal();
      }
    }
  }

  // With m_mutex held.
  void Dispatch(const inotify_event& event, const char* name, std::vector<DirWatch::Queue*>& told) {
    const auto tell = [&](DirWatch::Queue* queue) {
      if (!std::exchange(queue->told, true)) told.push_back(queue);
    };
    if (event.mask & IN_Q_OVERFLOW) {
      for (auto& [watch, queues] : m_queues)
        for (DirWatch::Queue* queue : queues) {
          queue->overflow = true;
          tell(queue);
        }
      return;
    }
    if ((event.mask & IN_IGNORED) && m_adding > 0) m_droppedWhileAdding.push_back(event.wd);
    // Events of a watch nobody holds any more may still be queued.
    const auto it = m_queues.find(event.wd);
    if (it == m_queues.end()) return;
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
      // A folder moved away keeps the kernel's watch; it must not report
      // from its new place.
      const std::vector<DirWatch::Queue*> queues = it->second;
      for (DirWatch::Queue* queue : queues) {
        Leave(*queue, !(event.mask & IN_IGNORED));
        queue->dropped = true;
        tell(queue);
      }
      return;
    }
    if (event.len == 0 || (event.mask & IN_ISDIR)) return;
    const std::size_t nameLength = strnlen(name, event.len);
    if (nameLength == 0) return;
    for (DirWatch::Queue* queue : it->second) {
      if (queue->names.size() >= QueueLimit()) {
        queue->overflow = true;
      } else {
        queue->names.emplace_back(name, nameLength);
      }
      tell(queue);
    }
  }

  void Fail() {
    std::lock_guard<std::mutex> hold(m_mutex);
    for (auto& [watch, queues] : m_queues)
      for (DirWatch::Queue* queue : queues) {
        queue->overflow = queue->dropped = true;
        queue->watch = -1;
        queue->Signal();
      }
    m_queues.clear();
    m_fd.Reset();
  }

  std::mutex m_mutex;
  FileDescriptor m_fd;
  std::unordered_map<int, std::vector<DirWatch::Queue*>> m_queues;
  int m_adding = 0;  // watches being added without the lock
  std::vector<int> m_droppedWhileAdding;
};

}  // namespace

DirWatch::DirWatch(std::string folder)
    : m_folder(std::move(folder)),
      m_queue(std::make_unique<Queue>()),
      m_notifications(WatchHub::Get().Open()) {
  m_refused = !m_notifications;
  TryArm();
}

DirWatch::~DirWatch() { Disarm(); }

bool DirWatch::TryArm() {
  if (m_watch >= 0) return true;
  if (!m_notifications || m_folder.empty()) return false;
  const int watch = WatchHub::Get().Subscribe(m_folder, *m_queue);
  if (watch < 0) {
    // A missing folder is not refused: it is simply not there yet.
    m_refused = watch != -ENOENT && watch != -ENOTDIR;
    return false;
  }
  m_watch = watch;
  m_refused = false;
  if (m_dropped) m_rearmed = true;
  m_dropped = false;
  return true;
}

void DirWatch::Disarm() {
  if (m_watch < 0) return;
  WatchHub::Get().Unsubscribe(*m_queue);
  m_watch = -1;
}

void DirWatch::Wake() {
  std::lock_guard<std::mutex> hold(m_queue->signalMutex);
  m_queue->woken = true;
  m_queue->signalled.notify_all();
}

bool DirWatch::Take(std::vector<std::string>& names) {
  bool overflow = false, dropped = false;
  WatchHub::Get().Take(*m_queue, names, overflow, dropped);
  if (dropped) {
    Disarm();
    m_dropped = true;
  }
  return !overflow;
}

DirWatch::WaitResult DirWatch::Wait(std::chrono::milliseconds timeout, std::vector<std::string>& names) {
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
    bool queued = false;
    {
      std::unique_lock<std::mutex> hold(m_queue->signalMutex);
      m_queue->signalled.wait_until(hold,
                                    Clock::now() + std::min(slice, std::chrono::milliseconds(1LL << 40)),
                                    [&] { return m_queue->woken || m_queue->queued; });
      if (m_queue->woken) return WaitResult::Woken;
      queued = std::exchange(m_queue->queued, false);
    }
    if (queued) {
      const std::size_t before = names.size();
      if (!Take(names)) return WaitResult::Overflowed;
      if (names.size() > before) return WaitResult::Changes;
    }
    if (Clock::now() >= deadline) return WaitResult::Timeout;
  }
}

}  // namespace corvada
