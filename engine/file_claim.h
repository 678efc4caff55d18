// A worker's hold on the file it sends and moves, shared with every instance
// of the program: two sessions watching one folder print each file once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "common/file_descriptor.h"
#include "engine/open_probe.h"

namespace corvada {

// A file the worker owns while it sends and post-processes it: the file
// opened and locked exclusively (flock, which every instance of the program
// takes the same way), still the one its path names when it was locked.
class FileClaim {
 public:
  enum class Result {
    Claimed,
    Gone,
    ClaimedElsewhere,
    NoDescriptor,  // the process had no descriptor left to open it: try again later
  };
  // Claims the regular file at path (links are not followed); ready, when
  // valid, is that file opened already.
  [[nodiscard]] static Result Take(const std::string& path, FileClaim& claim, ReadyFile ready = {});

  [[nodiscard]] int fd() const { return m_file.get(); }
  // Its length when it was opened.
  [[nodiscard]] std::int64_t size() const { return m_size; }
  // The claimed file's current path: where a rename during the send took it
  // when that is still in its folder, else the path it was claimed under.
  [[nodiscard]] std::string CurrentPath() const;

 private:
  std::string m_path;
  FileDescriptor m_file;  // closing it releases the lock
  dev_t m_device = 0;
  ino_t m_inode = 0;
  std::int64_t m_size = 0;
};

}  // namespace corvada
