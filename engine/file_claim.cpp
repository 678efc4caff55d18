#include "engine/file_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/paths.h"
#include "common/text.h"

namespace corvada {

FileClaim::Result FileClaim::Take(const std::string& path, FileClaim& claim, ReadyFile ready) {
  const std::string canonical = CanonicalPath(path);
  FileDescriptor file = std::move(ready.fd);
  struct stat opened = ready.state;
  if (!file.valid()) {
    file.Reset(::open(canonical.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid() && OutOfDescriptors(errno)) return Result::NoDescriptor;
    if (!file.valid() || ::fstat(file.get(), &opened) != 0) return Result::Gone;
  }
  if (!S_ISREG(opened.st_mode)) return Result::Gone;
  int locked;
  do {
    locked = ::flock(file.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return errno == EWOULDBLOCK ? Result::ClaimedElsewhere : Result::Gone;
  // The holder before us may have moved the file away and let go: the lock
  // counts only while the path still names what was locked.
  struct stat now {};
  if (::lstat(canonical.c_str(), &now) != 0 || now.st_dev != opened.st_dev || now.st_ino != opened.st_ino)
    return Result::Gone;
  claim.m_path = path;
  claim.m_file = std::move(file);
  claim.m_device = opened.st_dev;
  claim.m_inode = opened.st_ino;
  claim.m_size = opened.st_size;
  return Result::Claimed;
}

std::string FileClaim::CurrentPath() const {
  if (!m_file.valid()) return m_path;
  // Mostly it is still where it was claimed: one look says so.
  struct stat there {};
  if (::lstat(CanonicalPath(m_path).c_str(), &there) == 0 && there.st_dev == m_device &&
      there.st_ino == m_inode)
    return m_path;
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(m_file.get());
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return m_path;
  const std::string current(target, static_cast<std::size_t>(n));
  std::string folder, currentFolder;
  SplitPath(m_path, &folder, nullptr, nullptr);
  SplitPath(current, &currentFolder, nullptr, nullptr);
  // Renamed within its folder: that is the file to move. Anything else (gone,
  // moved elsewhere) is not ours to move any more.
  struct stat st {};
  if (PathsEqual(NormalizePath(folder), NormalizePath(currentFolder)) && ::lstat(current.c_str(), &st) == 0)
    return current;
  return m_path;
}

}  // namespace corvada
