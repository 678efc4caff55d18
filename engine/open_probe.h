// Whether a file found in a hot folder is free to send: nobody has it open
// for writing, and it is a regular file, not a link.
#pragma once

#include <sys/stat.h>

#include <string>

#include "common/file_descriptor.h"

namespace corvada {

// A file found free to send, still open.
struct ReadyFile {
  FileDescriptor fd;
  struct stat state {};
};

// Whether the file can be sent now: a regular file (not a link) that can be
// opened and that no process has open for writing. ready, when given and the
// file is free, keeps it open.
[[nodiscard]] bool TryOpenExclusive(const std::string& path, ReadyFile* ready = nullptr);

// The process (or the system) has no descriptor left: nothing about the file.
[[nodiscard]] bool OutOfDescriptors(int error);

}  // namespace corvada
