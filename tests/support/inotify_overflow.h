// Overflows the kernel's queue of a folder's change notifications, as a large
// drop into a hot folder does while its watcher is busy.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace corvada {

// The most events the kernel queues per watch instance; -1 when unknown.
inline long InotifyQueueLimit() {
  long limit = -1;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  return limit;
}

// Makes empty files "<prefix>-N.txt" in folder, two events each (made and
// closed), until more events are queued than the kernel keeps for a watcher
// that reads nothing meanwhile. False when the limit is unknown or so large
// that the files would take too long.
inline bool OverflowInotifyQueue(const std::string& folder, const std::string& prefix) {
  const long limit = InotifyQueueLimit();
  if (limit <= 0 || limit > 1'000'000) return false;
  for (long i = 0; i < limit / 2 + 64; ++i) {
    const std::string path = folder + "/" + prefix + "-" + std::to_string(i) + ".txt";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    close(fd);
  }
  return true;
}

}  // namespace corvada
