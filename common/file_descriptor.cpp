#include "common/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

void FileDescriptor::Reset(int fd) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

FileDescriptor OpenRegularFileForReading(const std::string& path, FinalLink link, struct stat* state) {
  struct stat tested {};
  if (path.empty() || path.find('\0') != std::string::npos) return {};
  const bool refuseLink = link == FinalLink::Refuse;
  if ((refuseLink ? ::lstat(path.c_str(), &tested) : ::stat(path.c_str(), &tested)) != 0 ||
      !S_ISREG(tested.st_mode))
    return {};
  // O_NONBLOCK keeps a FIFO swapped in after the test from blocking the open.
  FileDescriptor fd(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (refuseLink ? O_NOFOLLOW : 0)));
  struct stat own {};
  struct stat& opened = state ? *state : own;
  if (!fd.valid() || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return {};
  if (refuseLink && (opened.st_dev != tested.st_dev || opened.st_ino != tested.st_ino)) return {};
  return fd;
}
