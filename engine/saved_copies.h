// Saved copies of sent print data: one ".pdl" file per job, named by the time
// it was started ("%Y-%m-%d_%H-%M-%S.pdl", local time), in a folder whose own
// copies are kept under a size limit by deleting the oldest.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "common/file_descriptor.h"

namespace corvada {

// What the General settings say about saved copies; the application maps its
// settings record onto this.
struct SavedCopySettings {
  bool enabled = false;
  std::string folder;           // absolute folder of the copies
  std::uint32_t limitMb = 100;  // 0: no limit
};

// Hands out time stamps of whole seconds that were never handed out before by
// this source: a caller that asks again within the same second waits until
// the clock shows a new one. Safe to share between threads.
class UniqueTimeStamps {
 public:
  using Clock = std::function<std::int64_t()>;  // seconds since 1970
  using Sleeper = std::function<void(std::chrono::milliseconds)>;

  // Defaults: the system clock and a real sleep of 500 ms between readings.
  UniqueTimeStamps();
  UniqueTimeStamps(Clock clock, Sleeper sleeper, std::chrono::milliseconds wait);

  // The next unique second, as seconds since 1970.
  [[nodiscard]] std::int64_t NextSecond();
  // NextSecond as local time "%Y-%m-%d_%H-%M-%S"; empty when the time cannot
  // be broken down.
  [[nodiscard]] std::string Next();

 private:
  std::mutex m_mutex;
  std::int64_t m_last = -1;
  Clock m_clock;
  Sleeper m_sleeper;
  std::chrono::milliseconds m_wait;
};

// The process-wide source shared by every sender thread.
[[nodiscard]] std::string MakeUniqueTimeStamp();

// Formats seconds since 1970 as local time "%Y-%m-%d_%H-%M-%S".
[[nodiscard]] std::string FormatTimeStamp(std::int64_t seconds);

// Whether name is one of our copies: exactly "dddd-dd-dd_dd-dd-dd.pdl".
[[nodiscard]] bool IsSavedCopyName(std::string_view name);

struct SavedPdlFile {
  std::string name;
  std::int64_t modified = 0;  // seconds since 1970, 0 when unknown
  std::uint64_t size = 0;
};

// Older modification time first; equal times by name (byte order, shorter
// first on a common prefix).
[[nodiscard]] bool SavedPdlOlder(const SavedPdlFile& a, const SavedPdlFile& b);

// Sums the sizes of our copies (IsSavedCopyName, regular files only) in
// folder; when the sum is at least limit, deletes the oldest copies other than
// currentName until it is no more than limit. Other files in the folder are
// neither counted nor touched. Returns the sum kept; 0 when the folder cannot
// be listed.
std::uint64_t TrimSavedPdlFolder(const std::string& folder, const std::string& currentName,
                                 std::uint64_t limit);

// The saved copy of one job: everything that reached the printer, in order,
// up to a byte budget. Writing problems end the copy silently; sending goes on.
class SavedCopy {
 public:
  static constexpr std::uint64_t kUnlimited = ~std::uint64_t{0};

  SavedCopy() = default;
  SavedCopy(const SavedCopy&) = delete;
  SavedCopy& operator=(const SavedCopy&) = delete;

  // Prepares the copy name (a file of that name inside settings.folder) for a
  // job of about fileSize bytes: makes the folder, trims older copies so the
  // new one fits the limit, and creates the file (never replacing one). Stays
  // closed when saving is off, no budget is left, or anything fails.
  [[nodiscard]] bool Open(const SavedCopySettings& settings, const std::string& name, std::uint64_t fileSize);

  // Appends as much of data as the budget allows.
  void Write(const std::uint8_t* data, std::size_t length);
  // Appends as much of length bytes of the file fd from offset as the budget
  // allows, copied between the files by the kernel.
  void WriteFrom(int fd, std::uint64_t offset, std::size_t length);
  void Close() { m_file.Reset(); }

  [[nodiscard]] bool IsOpen() const { return m_file.valid(); }
  [[nodiscard]] std::uint64_t Remaining() const { return m_remaining; }

 private:
  FileDescriptor m_file;
  std::uint64_t m_remaining = 0;
};

}  // namespace corvada
