#include "platform/file_ready.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "common/text.h"

namespace corvada {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

class DirHandle {
 public:
  explicit DirHandle(const char* path) : m_dir(opendir(path)) {}
  ~DirHandle() {
    if (m_dir) closedir(m_dir);
  }
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  DIR* get() const { return m_dir; }

 private:
  DIR* m_dir;
};

// A lease holder gets SIGIO when another process opens the file, and SIGIO
// ends a process by default. The lease is held only for an instant, but that
// instant must not be fatal.
void IgnoreSigio() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGIO, SIG_IGN); });
}

bool IsNumber(const char* text) {
  if (!*text) return false;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

// The open flags of /proc/<pid>/fdinfo/<fd> (octal), or -1.
long FdFlags(const std::string& fdinfo) {
  std::ifstream in(fdinfo);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("flags:", 0) == 0) {
      char* end = nullptr;
      long flags = std::strtol(line.c_str() + 6, &end, 8);
      return end && end != line.c_str() + 6 ? flags : -1;
    }
  }
  return -1;
}

// Size of a regular file, or -1 when it cannot be opened or examined.
long long FileSize(const std::string& path) {
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return -1;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

}  // namespace

namespace {

// A read lease needs a descriptor opened for reading only.
FileHold LeaseProbe(int fd) {
  IgnoreSigio();
  if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return FileHold::Free;
  }
  return errno == EAGAIN ? FileHold::Writing : FileHold::Unknown;
}

}  // namespace

FileHold ProbeFileHoldByLease(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on another process's lease.
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return FileHold::Unknown;
  return LeaseProbe(fd.get());
}

FileHold ProbeFileHoldOfDescriptor(int fd, const std::string& path) {
  const FileHold hold = fd >= 0 ? LeaseProbe(fd) : FileHold::Unknown;
  return hold == FileHold::Unknown ? ProbeFileHoldByScan(path) : hold;
}

FileHold ProbeFileHoldByScan(const std::string& path) {
  struct stat target;
  if (stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return FileHold::Unknown;
  DirHandle proc("/proc");
  if (!proc.get()) return FileHold::Unknown;
  while (dirent* process = readdir(proc.get())) {
    if (!IsNumber(process->d_name)) continue;
    const std::string base = std::string("/proc/") + process->d_name;
    // Another user's process cannot be examined; it is passed over.
    DirHandle fds((base + "/fd").c_str());
    if (!fds.get()) continue;
    while (dirent* entry = readdir(fds.get())) {
      if (!IsNumber(entry->d_name)) continue;
      struct stat st;
      if (stat((base + "/fd/" + entry->d_name).c_str(), &st) != 0) continue;
      if (st.st_dev != target.st_dev || st.st_ino != target.st_ino) continue;
      long flags = FdFlags(base + "/fdinfo/" + entry->d_name);
      if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) return FileHold::Writing;
    }
  }
  return FileHold::Free;
}

FileHold ProbeFileHold(const std::string& path) {
  FileHold hold = ProbeFileHoldByLease(path);
  return hold == FileHold::Unknown ? ProbeFileHoldByScan(path) : hold;
}

bool WaitForFileReady(const std::string& path, const FileReadyTimings& timings) {
  if (path.empty()) return false;
  Stopwatch watch(true);
  thread_local std::minstd_rand random(std::random_device{}());
  auto pause = [&] {
    auto wait = timings.retry;
    if (timings.jitter.count() > 0) wait += std::chrono::milliseconds(random() % timings.jitter.count());
    if (timings.sleep) {
      timings.sleep(wait);
    } else {
      std::this_thread::sleep_for(wait);
    }
  };
  auto timeUp = [&] { return watch.ElapsedMs() >= timings.total.count(); };

  // A writer may create the file before the first byte arrives.
  while (FileSize(path) <= 0) {
    if (timeUp()) return false;
    pause();
    if (timeUp()) return false;
  }
  while (ProbeFileHold(path) != FileHold::Free) {
    if (timeUp()) return false;
    pause();
    if (timeUp()) return false;
  }
  return true;
}

}  // namespace corvada
