// An owned POSIX file descriptor, the one way the foundation library opens a
// file it only reads, and the one way the program reads a small file whole
// and replaces a file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct stat;

namespace corvada {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  [[nodiscard]] int get() const { return m_fd; }
  [[nodiscard]] bool valid() const { return m_fd >= 0; }
  // Closes the descriptor held, if any, and takes fd.
  void Reset(int fd = -1);
  // Gives up ownership without closing.
  [[nodiscard]] int Release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd = -1;
};

// Writes all of bytes, again after an interruption or a short write; false
// on an error (errno says which) or when nothing more could be written.
[[nodiscard]] bool WriteAll(int fd, std::string_view bytes);

// Whether a symbolic link as the last part of a path is followed.
enum class FinalLink { Follow, Refuse };

// Opens a regular file read-only. A FIFO, device or socket is refused before
// it is opened (opening one can block or act on hardware), and the opened
// file is checked again so a swap between the test and the open is caught.
// With FinalLink::Refuse a link is refused too, also one swapped in after the
// test, and the opened file must be the one tested. Returns an invalid
// descriptor on any failure. opened, when given, receives the opened file's state.
[[nodiscard]] FileDescriptor OpenRegularFileForReading(const std::string& path,
                                                       FinalLink link = FinalLink::Follow,
                                                       struct stat* opened = nullptr);

enum class ReadWholeResult { Ok, Missing, Failed, NotRegular, TooLarge };

// Reads what is left of fd, from its offset, into out (cleared first), again
// after an interruption or a short read, until the end of the file; TooLarge
// as soon as more than maxBytes arrive, Failed on a read error.
[[nodiscard]] ReadWholeResult ReadWholeDescriptor(int fd, std::string& out, std::size_t maxBytes);

// Reads a regular file whole into out (cleared first): Missing when there is
// no such file, NotRegular for anything else (not opened when it is a FIFO or
// device), TooLarge when it is or grows above maxBytes, Failed when it cannot
// be opened or read. opened, when given, receives the file's state as it was
// opened.
[[nodiscard]] ReadWholeResult ReadWholeFile(const std::string& path, std::string& out, std::size_t maxBytes,
                                            struct stat* opened = nullptr);

// A file that takes path's place only once it is written whole. The bytes go
// to a temporary file created exclusively in path's folder ("<path>.XXXXXX.tmp",
// never a file or link that was there), which Commit flushes to disk and
// renames over path, and then flushes the folder, so a crash or a full disk
// leaves either the old file or the new one, each whole. Any failure, and
// destruction before Commit, removes the temporary file; path is untouched.
// A link at path is replaced, not followed.
class ReplacingFile {
 public:
  struct Options {
    // The new file's permission bits; without them, 0666 less the umask.
    std::optional<mode_t> mode;
    // The descriptor appends (for one that Commit hands back to write on).
    bool append = false;
  };

  explicit ReplacingFile(std::string path) : ReplacingFile(std::move(path), Options{}) {}
  ReplacingFile(std::string path, Options options);
  ~ReplacingFile() { Discard(); }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the temporary file (a previous one is discarded); false, with
  // errno set, when it cannot be created.
  [[nodiscard]] bool Open();
  // Appends bytes to the temporary file; false on a failure (errno says which).
  [[nodiscard]] bool Write(std::string_view bytes);
  // The temporary file's descriptor while open, for writers of their own.
  [[nodiscard]] int fd() const { return m_fd.get(); }
  // Puts the written file in path's place. With keep, the new file's
  // descriptor is handed over there instead of being closed. False (errno
  // set, the temporary file removed, path as it was) on any failure.
  [[nodiscard]] bool Commit(FileDescriptor* keep = nullptr);
  // Removes the temporary file, if any.
  void Discard();

 private:
  std::string m_path;
  Options m_options;
  std::string m_temporary;
  FileDescriptor m_fd;
};

// Replaces path's contents with bytes through a ReplacingFile; false (errno
// set) when path was left as it was.
[[nodiscard]] bool ReplaceFileContents(const std::string& path, std::string_view bytes,
                                       ReplacingFile::Options options = {});

}  // namespace corvada
