// An owned POSIX file descriptor, and the one way the foundation library opens
// a file it only reads.
#pragma once

#include <string>
#include <string_view>
#include <utility>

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
