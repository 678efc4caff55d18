/*
 * Descriptor helpers built on POSIX calls: an owning FileDescriptor, write and read loops that
 * carry on through EINTR and short transfers, checked opening and reading of regular files, and
 * ReplacingFile. ReplacingFile writes to a randomly named temporary file next to the target and
 * renames it over the target on Commit. Its calls go in the order Open, any number of Write, then
 * Commit or Discard. A failed Write or Commit discards the temporary file and restores errno from
 * the call that failed. ReplaceFileContents runs that whole sequence for one buffer.
 */
#include "common/file_descriptor.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace corvada {

void FileDescriptor::Reset(int fd) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 counts as a failure, so the loop can never spin without making
    // progress.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

FileDescriptor OpenRegularFileForReading(const std::string& path, FinalLink link, struct stat* state) {
  struct stat tested {};
  // A path with an embedded NUL would name a shorter path once passed as a C string, so it is
  // refused.
  if (path.empty() || path.find('\0') != std::string::npos) return {};
  const bool refuseLink = link == FinalLink::Refuse;
  // With FinalLink::Refuse, lstat sees a symbolic link as a link rather than a regular file, so a
  // link in the last component fails here.
  if ((refuseLink ? ::lstat(path.c_str(), &tested) : ::stat(path.c_str(), &tested)) != 0 ||
      !S_ISREG(tested.st_mode))
    return {};
  // O_NONBLOCK keeps a FIFO swapped in after the test from blocking the open.
  FileDescriptor fd(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (refuseLink ? O_NOFOLLOW : 0)));
  struct stat own {};
  struct stat& opened = state ? *state : own;
  // The opened descriptor is checked again, because the path may point to a different file by now.
  // When the caller passes state, it receives this stat.
  if (!fd.valid() || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return {};
  // Matching device and inode prove that the file opened is the one lstat tested.
  if (refuseLink && (opened.st_dev != tested.st_dev || opened.st_ino != tested.st_ino)) return {};
  return fd;
}

ReadWholeResult ReadWholeDescriptor(int fd, std::string& out, std::size_t maxBytes) {
  out.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadWholeResult::Failed;
    if (n == 0) return ReadWholeResult::Ok;
    out.append(buffer, static_cast<std::size_t>(n));
    // Also a file that grows while it is read.
    if (out.size() > maxBytes) return ReadWholeResult::TooLarge;
  }
}

ReadWholeResult ReadWholeFile(const std::string& path, std::string& out, std::size_t maxBytes,
                              struct stat* opened) {
  out.clear();
  if (path.empty() || path.find('\0') != std::string::npos) return ReadWholeResult::Failed;
  // Not blocking on a FIFO put in the file's place; only regular files count.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  // ENOENT is reported as Missing so callers can tell an absent file from one that could not be
  // read.
  if (!fd.valid()) return errno == ENOENT ? ReadWholeResult::Missing : ReadWholeResult::Failed;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return ReadWholeResult::Failed;
  if (!S_ISREG(st.st_mode)) return ReadWholeResult::NotRegular;
  if (opened) *opened = st;
  // A file already larger than maxBytes is refused without reading; ReadWholeDescriptor checks
  // again as the bytes arrive.
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return ReadWholeResult::TooLarge;
  return ReadWholeDescriptor(fd.get(), out, maxBytes);
}

// ---- ReplacingFile ----

namespace {

std::string FolderOfFile(const std::string& path) {
  // Examples: "a/b" gives "a", "/x" gives "/", and "x" gives ".".
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A rename is durable only once its folder is. Best effort: some file
// systems cannot sync a folder, and the file itself is in place already.
void SyncFolder(const std::string& folder) {
  const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

ReplacingFile::ReplacingFile(std::string path, Options options)
    : m_path(std::move(path)), m_options(options) {}

bool ReplacingFile::Open() {
  Discard();
  if (m_path.empty() || m_path.back() == '/' || m_path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // With its own mode the file stays private until Commit sets it.
  const mode_t creation = m_options.mode ? 0600 : 0666;
  // O_EXCL with O_NOFOLLOW never opens an existing file or follows a link at the temporary name. A
  // clash retries with new random bytes, up to 100 times, before reporting EEXIST.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | (m_options.append ? O_APPEND : 0);
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      if (errno == EINTR) continue;
      return false;
    }
    std::string temporary = m_path + ".";
    // Six random characters from the 62 in kChars give a name such as "conf.ini.k3Pq9Z.tmp".
    for (const unsigned char byte : random) temporary += kChars[byte % (sizeof kChars - 1)];
    temporary += ".tmp";
    const int fd = ::open(temporary.c_str(), flags, creation);
    if (fd >= 0) {
      m_fd.Reset(fd);
      m_temporary = std::move(temporary);
      return true;
    }
    if (errno != EEXIST && errno != EINTR) return false;
  }
  errno = EEXIST;
  return false;
}

bool ReplacingFile::Write(std::string_view bytes) {
  if (!m_fd.valid()) {
    errno = EBADF;
    return false;
  }
  if (WriteAll(m_fd.get(), bytes)) return true;
  const int error = errno;
  Discard();
  errno = error;
  return false;
}

bool ReplacingFile::Commit(FileDescriptor* keep) {
  if (!m_fd.valid()) {
    errno = EBADF;
    return false;
  }
  // fsync reports write errors that the file system finds only on flushing
  // (a full disk on network file systems), before the file takes the name.
  bool ok = (!m_options.mode || ::fchmod(m_fd.get(), *m_options.mode) == 0) && ::fsync(m_fd.get()) == 0;
  // With no keep, the descriptor is closed before the rename and the result of close is checked as
  // well. With keep, it stays open so the caller receives it afterwards.
  if (ok && !keep) ok = ::close(m_fd.Release()) == 0;
  if (ok) ok = ::rename(m_temporary.c_str(), m_path.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    Discard();
    errno = error;
    return false;
  }
  // The temporary name no longer exists after the rename, so it is cleared to keep a later Discard
  // from unlinking that path.
  m_temporary.clear();
  SyncFolder(FolderOfFile(m_path));
  // After this move the object owns no descriptor, and a later Write fails with EBADF.
  if (keep) *keep = std::move(m_fd);
  return true;
}

void ReplacingFile::Discard() {
  m_fd.Reset();
  if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
  m_temporary.clear();
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes, ReplacingFile::Options options) {
  ReplacingFile file(path, options);
  // Each step runs only if the one before succeeded; a failing Write or Commit has already removed
  // the temporary file.
  return file.Open() && file.Write(bytes) && file.Commit();
}

}  // namespace corvada
