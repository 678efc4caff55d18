/*
 * Writes each job's saved copy under a size budget and hands out the whole-second time stamps that
 * name the copies. A job calls SavedCopy::Open first: it makes sure the folder exists, trims older
 * copies through TrimSavedPdlFolder so the new file fits, and creates the file exclusively. Write
 * and WriteFrom then append bytes while counting down m_remaining, and a failed write closes the
 * copy instead of reporting an error. UniqueTimeStamps serializes its callers on one mutex and
 * waits until the clock shows a second it has not handed out before.
 */
#include "engine/saved_copies.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/paths.h"

namespace corvada {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1'048'576;

std::int64_t SystemSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Reads the clock again every 500 ms rather than sleeping to the exact next second, so a caller
// gets its stamp at most about half a second after the new second begins.
UniqueTimeStamps::UniqueTimeStamps()
    : UniqueTimeStamps(
          SystemSeconds, [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); },
          std::chrono::milliseconds(500)) {}

UniqueTimeStamps::UniqueTimeStamps(Clock clock, Sleeper sleeper, std::chrono::milliseconds wait)
    : m_clock(std::move(clock)), m_sleeper(std::move(sleeper)), m_wait(wait) {}

std::int64_t UniqueTimeStamps::NextSecond() {
  // The mutex stays held while sleeping, so concurrent callers queue behind it and each one gets a
  // later second than the caller before it.
  std::lock_guard lock(m_mutex);
  std::int64_t now = m_clock();
  while (now == m_last) {
    m_sleeper(m_wait);
    now = m_clock();
  }
  // A clock set back takes the next unused second at once: waiting it out
  // would hold every sender for as long as the clock went back.
  if (now < m_last) now = m_last + 1;
  // m_last only grows: with m_last at 100 and the clock set back to 95, the call returns 101, and
  // the next call returns 102 even while the clock still reads 96.
  m_last = now;
  return now;
}

std::string UniqueTimeStamps::Next() { return FormatTimeStamp(NextSecond()); }

std::string MakeUniqueTimeStamp() {
  // A function-local static is built once, with initialization safe across threads, so every
  // caller in the process shares one m_last and one mutex.
  static UniqueTimeStamps stamps;
  return stamps.Next();
}

std::string FormatTimeStamp(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  // localtime_r fills a tm of our own, so concurrent senders share no static buffer.
  if (!localtime_r(&time, &local)) return {};
  char text[32];
  // The pattern yields 19 characters and fits the buffer; strftime returns 0 when a result does
  // not fit, which gives an empty string.
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
  return std::string(text, n);
}

bool IsSavedCopyName(std::string_view name) {
  static constexpr std::string_view kPattern = "####-##-##_##-##-##.pdl";
  if (name.size() != kPattern.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Each '#' place needs a digit and every other place needs the same character as the pattern.
    // Any 23-character name shaped like this passes, even one that is no real time, such as all
    // zeros.
    if (kPattern[i] == '#' ? !IsDigit(name[i]) : name[i] != kPattern[i]) return false;
  }
  return true;
}

bool SavedPdlOlder(const SavedPdlFile& a, const SavedPdlFile& b) {
  // Equal times fall back to the name, so the order is fixed, and so is the copy that is deleted
  // first.
  if (a.modified != b.modified) return a.modified < b.modified;
  return a.name < b.name;
}

std::uint64_t TrimSavedPdlFolder(const std::string& folder, const std::string& currentName,
                                 std::uint64_t limit) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return 0;
  std::uint64_t total = 0;
  std::vector<SavedPdlFile> candidates;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (!IsSavedCopyName(name)) continue;
    struct stat info {};
    // Only our own regular files: a link named like a copy is left alone.
    if (lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    total += size;
    // The current job's own file counts toward the total but is never a deletion candidate.
    if (name != currentName) candidates.push_back({name, static_cast<std::int64_t>(info.st_mtime), size});
  }
  // Below the limit nothing is deleted. At exactly the limit the sort runs, but the loop stops
  // before its first deletion.
  if (total < limit) return total;
  std::sort(candidates.begin(), candidates.end(), SavedPdlOlder);
  // Oldest first until the total fits. With a limit of 10 MiB and three 4 MiB copies, only the
  // oldest is deleted, which leaves 8 MiB.
  for (const SavedPdlFile& file : candidates) {
    if (total <= limit) break;
    // A file that is already gone takes no space, so its size comes off as well. Any other unlink
    // failure keeps the file counted, and the loop tries the next-oldest.
    if (unlink(CombinePath(folder, file.name).c_str()) == 0 || errno == ENOENT) total -= file.size;
  }
  return total;
}

bool SavedCopy::Open(const SavedCopySettings& settings, const std::string& name, std::uint64_t fileSize) {
  // Drops whatever the previous job left open, so a failed Open leaves the object closed with no
  // budget.
  m_file.Reset();
  m_remaining = 0;
  if (!settings.enabled || name.empty()) return false;
  if (EnsureFolderExists(settings.folder, EnsureFolderMode::Silent) != EnsureFolderResult::Exists)
    return false;
  std::uint64_t remaining = kUnlimited;
  if (settings.limitMb != 0) {
    // With limitMb 100 and fileSize 30 MiB, the trim target is 70 MiB. If 65 MiB is kept,
    // remaining is 35 MiB. A file larger than the quota gives a target of 0, so every other copy
    // is deleted and the new copy is cut at the quota.
    const std::uint64_t quota = std::uint64_t{settings.limitMb} * kMiB;
    const std::uint64_t limit = fileSize < quota ? quota - fileSize : 0;
    const std::uint64_t kept = TrimSavedPdlFolder(settings.folder, name, limit);
    remaining = kept < quota ? quota - kept : 0;
  }
  // When the quota is already used up, for example because old copies could not be deleted, no
  // copy is made at all.
  if (remaining == 0) return false;
  const std::string path = CombinePath(settings.folder, name);
  // The call fails when anything already has that name, including a symbolic link, so an existing
  // file is never replaced.
  m_file.Reset(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!m_file.valid()) return false;
  m_remaining = remaining;
  return true;
}

void SavedCopy::Write(const std::uint8_t* data, std::size_t length) {
  if (!m_file.valid() || !data) return;
  std::uint64_t count = length;
  // The data is silently cut to the budget: with 10 bytes left and 25 offered, 10 are written and
  // m_remaining drops to 0. Every later call then writes nothing.
  if (m_remaining != kUnlimited) count = std::min(count, m_remaining);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = write(m_file.get(), data + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    // A zero return counts as a failure, so the loop cannot spin without progress.
    if (n <= 0) {
      m_file.Reset();  // a full disk ends the copy, not the job
      return;
    }
    done += static_cast<std::size_t>(n);
  }
  // This is reached only when all count bytes went out. kUnlimited is never decremented, so it
  // stays the no-limit marker.
  if (m_remaining != kUnlimited) m_remaining -= count;
}

void SavedCopy::WriteFrom(int fd, std::uint64_t offset, std::size_t length) {
  if (!m_file.valid()) return;
  std::uint64_t count = length;
  if (m_remaining != kUnlimited) count = std::min(count, m_remaining);
  // Both copy calls advance only this local position and leave fd's own file offset where it was.
  off_t position = static_cast<off_t>(offset);
  std::uint64_t done = 0;
  bool plainCopy = false;  // copy_file_range refused these two files
  while (done < count) {
    const auto rest = static_cast<std::size_t>(count - done);
    ssize_t n = -1;
    if (!plainCopy) {
      n = copy_file_range(fd, &position, m_file.get(), nullptr, rest, 0);
      // These errors mean the kernel cannot copy between these two files. The same range is
      // retried with sendfile, which is then used for the rest of this call.
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        plainCopy = true;
        continue;
      }
    } else {
      n = sendfile(m_file.get(), fd, &position, rest);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m_file.Reset();  // a full disk or a file that shrank ends the copy, not the job
      return;
    }
    done += static_cast<std::uint64_t>(n);
  }
  if (m_remaining != kUnlimited) m_remaining -= count;
}

}  // namespace corvada
