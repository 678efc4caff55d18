#include "engine/job_history.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>

#include "common/file_descriptor.h"
#include "common/locks.h"
#include "common/notices.h"
#include "common/paths.h"
#include "common/system_services.h"
#include "common/text.h"
#include "common/text_table.h"

namespace corvada {

namespace {

constexpr char kHistoryFileName[] = "Job History.log";
constexpr char kDefaultSharedDir[] = "/var/lib/corvada-hot-folder";
constexpr char kAppFolderName[] = "corvada-hot-folder";
constexpr unsigned char kHead[4] = {0x00, 0xAD, 0x00, 0x01};
constexpr std::size_t kHeadAndTime = 12;
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Serialises appends and reads inside the process; the file lock does the
// same between processes.
OnceLock g_historyLock;
JobHistoryLimits g_limits;  // guarded by g_historyLock
std::atomic<bool> g_enabled{true};

enum class HistoryText {
  DateTime,
  UserName,
  FileName,
  PrinterName,
  HotFolder,
  Result,
  ResultOk,
  ResultDeleted,
  ResultSubmitted
};

std::string GetHistoryText(HistoryText id) {
  static constexpr TextId kRows[] = {TextId::JOBLOG_LBL_DATETIMER,
                                     TextId::JOBLOG_LBL_USER,
                                     TextId::JOBLOG_LBL_FILENAME,
                                     TextId::JOBLOG_LBL_PRINTER,
                                     TextId::JOBLOG_LBL_HOTFOLDERPATH,
                                     TextId::JOBLOG_LBL_TRANSMISSIONRESULT,
                                     TextId::JOBLOG_LBL_TRANSMISSIONRESULT_OK,
                                     TextId::JOBLOG_LBL_TRANSMISSIONRESULT_CANCELED,
                                     TextId::JOBLOG_LBL_TRANSMISSIONRESULT_SUBMITTED};
  return WideToUtf8(GetText(kRows[static_cast<int>(id)]));
}

// ---- Files ----

class FileLock {
 public:
  FileLock(int fd, int operation) : m_fd(fd) {
    int rc;
    do rc = flock(fd, operation);
    while (rc != 0 && errno == EINTR);
    m_locked = rc == 0;
  }
  ~FileLock() {
    if (m_locked) flock(m_fd, LOCK_UN);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool locked() const { return m_locked; }

 private:
  int m_fd;
  bool m_locked = false;
};

std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool IsWritableFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         access(path.c_str(), W_OK | X_OK) == 0;
}

// Opens the history file without following a link and never blocking on a
// FIFO someone left in its place: only a regular file is accepted. Creating
// goes through O_EXCL so that an existing file of another user in a sticky
// shared folder is opened, not refused.
int OpenHistoryFile(const std::string& path, int access, bool create) {
  const int flags = access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  for (int attempt = 0; attempt < 3; ++attempt) {
    FileDescriptor fd(open(path.c_str(), flags));
    if (!fd.valid()) {
      if (errno != ENOENT || !create) return -1;
      fd.Reset(open(path.c_str(), flags | O_CREAT | O_EXCL, 0666));
      if (!fd.valid()) {
        if (errno == EEXIST) continue;
        return -1;
      }
      // The umask narrowed the mode; every user must be able to append.
      fchmod(fd.get(), 0666);
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
      errno = EINVAL;
      return -1;
    }
    return fd.Release();
  }
  return -1;
}

// Locks fd and checks that it is still the file at path: someone may have
// removed or replaced the file while this process waited for the lock, and a
// record written to the old one would be lost.
// byFd: the locked file's state.
bool LockCurrentFile(int fd, const std::string& path, int operation, std::unique_ptr<FileLock>& lock,
                     struct stat* byFd = nullptr) {
  lock = std::make_unique<FileLock>(fd, operation);
  if (!lock->locked()) return false;
  struct stat own {
  }, byPath{};
  if (!byFd) byFd = &own;
  if (fstat(fd, byFd) != 0 || lstat(path.c_str(), &byPath) != 0) return false;
  return byFd->st_dev == byPath.st_dev && byFd->st_ino == byPath.st_ino;
}

bool ReadAt(int fd, std::uint64_t offset, std::size_t size, std::string& out) {
  out.assign(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAt(int fd, std::uint64_t offset, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool IsHeadAt(std::string_view buffer, std::size_t pos) {
  return buffer.substr(pos, sizeof kHead) ==
         std::string_view(reinterpret_cast<const char*>(kHead), sizeof kHead);
}

// End of the line that starts at pos: its "\n", or the end of the buffer. The
// head and time may hold 0x0A, so inside them (and inside a line that is no
// record at all) only a "\n" followed by a record's head, or by nothing, ends
// the line: a record torn there ends at the "\n" the next append put after it.
std::size_t LineEnd(std::string_view buffer, std::size_t pos) {
  const std::size_t anyFrom = IsHeadAt(buffer, pos) ? pos + kHeadAndTime : buffer.size();
  for (std::size_t end = buffer.find('\n', pos); end != std::string_view::npos;
       end = buffer.find('\n', end + 1)) {
    if (end >= anyFrom || end + 1 == buffer.size() || IsHeadAt(buffer, end + 1)) return end;
  }
  return buffer.size();
}

std::uint64_t CountLines(std::string_view buffer, std::size_t from) {
  std::uint64_t count = 0;
  for (std::size_t pos = from; pos < buffer.size(); pos = LineEnd(buffer, pos) + 1) ++count;
  return count;
}

std::size_t SkipLines(std::string_view buffer, std::size_t from, std::uint64_t lines) {
  std::size_t pos = from;
  for (std::uint64_t i = 0; i < lines && pos < buffer.size(); ++i) pos = LineEnd(buffer, pos) + 1;
  return pos;
}

// First line start in a buffer that begins in the middle of the file: just
// after a line end and at a record head.
std::size_t FirstWholeLine(std::string_view buffer) {
  for (std::size_t pos = buffer.find('\n'); pos != std::string_view::npos; pos = buffer.find('\n', pos + 1)) {
    if (IsHeadAt(buffer, pos + 1)) return pos + 1;
  }
  return buffer.size();
}

// Replaces the file's content by text (starting at a line) plus a final line
// end. The file keeps its inode, so other processes' handles stay valid.
bool RewriteFile(int fd, std::string_view kept) {
  std::string content(kept);
  if (!content.empty() && content.back() != '\n') content += '\n';
  if (!WriteAt(fd, 0, content)) return false;
  return ftruncate(fd, static_cast<off_t>(content.size())) == 0;
}

// Bounds the file at fd, which the caller holds locked exclusively. Returns
// false only when the file could not be read or rewritten.
bool TrimLocked(int fd, std::uint64_t size, const JobHistoryLimits& limits) {
  std::string buffer;
  if (size > limits.readLimit) {
    // Too large to load: keep the newest whole lines below the append limit.
    std::uint64_t tail = std::min<std::uint64_t>(size, limits.trimAtSize > 0 ? limits.trimAtSize - 1 : 0);
    if (!ReadAt(fd, size - tail, static_cast<std::size_t>(tail), buffer)) return false;
    std::string_view view(buffer);
    std::size_t start = tail == size ? 0 : FirstWholeLine(view);
    std::uint64_t lines = CountLines(view, start);
    if (lines > limits.keepLines) start = SkipLines(view, start, lines - limits.keepLines);
    return RewriteFile(fd, view.substr(start));
  }
  if (!ReadAt(fd, 0, static_cast<std::size_t>(size), buffer)) return false;
  std::string_view view(buffer);
  std::uint64_t lines = CountLines(view, 0);
  if (lines < limits.trimAtLines || lines <= limits.keepLines) return true;
  return RewriteFile(fd, view.substr(SkipLines(view, 0, lines - limits.keepLines)));
}

std::string ValidUtf8(std::string_view text) {
  if (IsValidUtf8(text) && text.find('\0') == std::string_view::npos) return std::string(text);
  return WideToUtf8(Utf8ToWide(text));
}

void AppendSanitised(std::string& out, std::string_view text) {
  for (char ch : text) {
    auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F)
      out += kReplacement;
    else
      out += ch;
  }
  out += '\0';
}

std::string FormatUtc(std::int64_t time, const char* format) {
  if (time < std::numeric_limits<time_t>::min() || time > std::numeric_limits<time_t>::max()) return {};
  time_t value = static_cast<time_t>(time);
  std::tm parts{};
  if (!gmtime_r(&value, &parts)) return {};
  char text[256];
  std::size_t length = std::strftime(text, sizeof text, format, &parts);
  return std::string(text, length);
}

// A cell a spreadsheet would take for a formula (a file name in a shared hot
// folder can begin so) gets a leading apostrophe, so opening the CSV runs nothing.
std::string InertCsvCell(const std::string& text) {
  if (text.empty() || std::string_view("=+-@\t\r").find(text.front()) == std::string_view::npos) return text;
  return "'" + text;
}

// The shared history folder as configured, whether or not it can be written.
std::string SharedHistoryFolder() {
  std::string folder = EnvText("CORVADA_SHARED_DIR");
  return folder.empty() ? std::string(kDefaultSharedDir) : folder;
}

}  // namespace

std::string UserDataFolder() {
  std::string base = EnvText("XDG_DATA_HOME");
  if (base.empty() || base[0] != '/') {
    std::string home = EnvText("HOME");
    if (home.empty()) {
      passwd* entry = getpwuid(getuid());
      if (entry && entry->pw_dir) home = entry->pw_dir;
    }
    if (home.empty()) return {};
    base = home + "/.local/share";
  }
  return base + "/" + kAppFolderName;
}

void SetJobHistoryLimits(const JobHistoryLimits& limits) {
  ScopedLock lock(g_historyLock);
  g_limits = limits;
}

JobHistoryLimits GetJobHistoryLimits() {
  ScopedLock lock(g_historyLock);
  return g_limits;
}

std::string JobHistoryFilePath(int mode) {
  std::string folder = SharedHistoryFolder();
  if (!IsWritableFolder(folder)) folder = UserDataFolder();
  if (mode == 1 || folder.empty()) return folder;
  return folder + "/" + kHistoryFileName;
}

std::vector<std::string> JobHistoryFilePaths() {
  std::vector<std::string> paths{JobHistoryFilePath(0)};
  const std::string own = UserDataFolder();
  if (!own.empty() && own + "/" + kHistoryFileName != paths.front())
    paths.push_back(own + "/" + kHistoryFileName);
  return paths;
}

void SetJobHistoryEnabled(bool enabled) { g_enabled.store(enabled); }
bool IsJobHistoryEnabled() { return g_enabled.load(); }

// ---- JobHistoryRecord ----

void JobHistoryRecord::Set(std::int64_t time_, std::string_view user_, std::string_view file_,
                           std::string_view printer_, std::string_view hotFolder_, std::uint8_t result_) {
  time = time_;
  user = user_;
  file = file_;
  printer = printer_;
  hotFolder = hotFolder_;
  result = result_;
  valid = true;
}

std::string JobHistoryRecord::Serialise() const {
  if (!valid) return {};
  std::string out(reinterpret_cast<const char*>(kHead), sizeof kHead);
  auto bits = static_cast<std::uint64_t>(time);
  for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
  AppendSanitised(out, user);
  AppendSanitised(out, file);
  AppendSanitised(out, printer);
  AppendSanitised(out, hotFolder);
  // Any other value would be read as "not printed" anyway, and 0x0A would end the line.
  out += static_cast<char>(result == kJobPrinted || result == kJobSubmitted ? result : kJobNotPrinted);
  return out;
}

bool JobHistoryRecord::Parse(std::string_view line) {
  *this = JobHistoryRecord();
  if (line.size() <= kHeadAndTime) return false;
  std::string_view texts[4];
  std::size_t pos = kHeadAndTime;
  for (auto& text : texts) {
    std::size_t nul = line.find('\0', pos);
    if (nul == std::string_view::npos) return false;
    text = line.substr(pos, nul - pos);
    pos = nul + 1;
  }
  if (pos >= line.size()) return false;
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(line[4 + i]);
  time = static_cast<std::int64_t>(bits);
  user = ValidUtf8(texts[0]);
  file = NormalizePath(ValidUtf8(texts[1]));
  printer = ValidUtf8(texts[2]);
  hotFolder = NormalizePath(ValidUtf8(texts[3]));
  result = static_cast<std::uint8_t>(line[pos]);
  valid = true;
  return true;
}

std::string JobHistoryRecord::FormatListTime() const { return FormatUtc(time, "%x %X"); }
std::string JobHistoryRecord::FormatCsvTime() const { return FormatUtc(time, "%Y-%m-%d %H:%M:%S"); }

// ---- JobHistoryFile ----

namespace {

// Pieces of this size are read between two progress reports.
constexpr std::size_t kReadPiece = 4 << 20;

// The time of a record line, or of the record before it for a damaged line.
std::int64_t LineTime(std::string_view line, std::int64_t before) {
  if (line.size() < kHeadAndTime || !IsHeadAt(line, 0)) return before;
  std::int64_t time = 0;
  for (int i = 7; i >= 0; --i) time = (time << 8) | static_cast<unsigned char>(line[4 + i]);
  return time;
}

}  // namespace

JobHistoryFile::ReadResult JobHistoryFile::LoadFile(const std::string& path, const JobHistoryLimits& limits,
                                                    std::uint64_t& done, std::uint64_t total,
                                                    const JobHistoryReadProgress& progress) {
  FileDescriptor fd(OpenHistoryFile(path, O_RDONLY, false));
  if (!fd.valid()) return errno == ENOENT ? ReadResult::Read : ReadResult::Failed;

  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return ReadResult::Failed;
  if (static_cast<std::uint64_t>(st.st_size) > limits.readLimit) {
    // Cut the file down instead of deleting it; the newest records survive.
    FileDescriptor writable(OpenHistoryFile(path, O_RDWR, false));
    std::unique_ptr<FileLock> fileLock;
    if (!writable.valid() || !LockCurrentFile(writable.get(), path, LOCK_EX, fileLock))
      return ReadResult::Failed;
    if (fstat(writable.get(), &st) != 0) return ReadResult::Failed;
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > limits.readLimit && !TrimLocked(writable.get(), size, limits)) return ReadResult::Failed;
  }

  std::unique_ptr<FileLock> fileLock;
  if (!LockCurrentFile(fd.get(), path, LOCK_SH, fileLock)) return ReadResult::Failed;
  if (fstat(fd.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) > limits.readLimit)
    return ReadResult::Failed;
  const auto size = static_cast<std::size_t>(st.st_size);
  const std::size_t base = m_buffer.size();
  m_buffer.resize(base + size);
  for (std::size_t offset = 0; offset < size;) {
    const std::size_t piece = std::min(kReadPiece, size - offset);
    std::string part;
    if (!ReadAt(fd.get(), offset, piece, part)) return ReadResult::Failed;
    std::copy(part.begin(), part.end(), m_buffer.begin() + static_cast<std::ptrdiff_t>(base + offset));
    offset += piece;
    done += piece;
    if (progress && !progress(total ? static_cast<double>(done) / static_cast<double>(total) : 1.0))
      return ReadResult::Stopped;
  }
  fileLock.reset();

  std::string_view view(m_buffer);
  const std::size_t stop = base + size;
  for (std::size_t pos = base; pos < stop;) {
    // A file's last line ends with it, even when the next file follows in the buffer.
    std::size_t end = std::min(LineEnd(view.substr(0, stop), pos), stop);
    m_lines.push_back({pos, end - pos});
    pos = end + 1;
  }
  return ReadResult::Read;
}

bool JobHistoryFile::Read(const JobHistoryReadProgress& progress) {
  m_buffer.clear();
  m_lines.clear();
  m_failedPath.clear();
  m_stopped = false;
  ScopedLock lock(g_historyLock);
  const JobHistoryLimits limits = g_limits;
  std::vector<std::string> paths;
  for (std::string path : JobHistoryFilePaths())
    if (!path.empty()) paths.push_back(std::move(path));

  // The share done counts bytes over both files.
  std::uint64_t total = 0;
  for (const std::string& path : paths) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      total += std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), limits.readLimit);
  }
  if (progress && !progress(0.0)) {
    m_stopped = true;
    return false;
  }
  std::uint64_t done = 0;
  std::size_t firstOfSecond = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i == 1) firstOfSecond = m_lines.size();
    const ReadResult result = LoadFile(paths[i], limits, done, total, progress);
    if (result == ReadResult::Read) continue;
    m_buffer.clear();
    m_lines.clear();
    if (result == ReadResult::Stopped)
      m_stopped = true;
    else
      m_failedPath = paths[i];
    return false;
  }
  if (paths.size() > 1 && firstOfSecond > 0 && firstOfSecond < m_lines.size()) {
    // Each file is in the order of its appends; the two are merged by time,
    // the shared file's line first among equal times.
    std::vector<std::int64_t> times(m_lines.size());
    std::int64_t before = 0;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
      if (i == firstOfSecond) before = 0;
      before = times[i] = LineTime(GetLine(i), before);
    }
    std::vector<Line> merged;
    merged.reserve(m_lines.size());
    std::size_t a = 0, b = firstOfSecond;
    while (a < firstOfSecond || b < m_lines.size()) {
      if (b == m_lines.size() || (a < firstOfSecond && times[a] <= times[b]))
        merged.push_back(m_lines[a++]);
      else
        merged.push_back(m_lines[b++]);
    }
    m_lines.swap(merged);
  }
  return true;
}

std::string_view JobHistoryFile::GetLine(std::size_t index) const {
  if (index >= m_lines.size()) return {};
  return std::string_view(m_buffer).substr(m_lines[index].start, m_lines[index].length);
}

JobHistoryRecord JobHistoryFile::GetRecord(std::size_t index) const {
  JobHistoryRecord record;
  if (index < m_lines.size()) record.Parse(GetLine(index));
  return record;
}

std::string JobHistoryFile::ToCsvRow(std::size_t index) const { return JobHistoryCsvRow(GetRecord(index)); }

// ---- JobHistoryReverseReader ----

// One file read backwards. Every "\n" followed by a record's head ends a line
// in a forward read too, so the stretch from such a place (or the file's
// start) up to the next one holds whole lines: it is split forward exactly as
// JobHistoryFile splits the file, and its lines are handed out last first.
class JobHistoryReverseReader::Cursor {
 public:
  Cursor(std::string path, FileDescriptor fd, std::uint64_t size, const JobHistoryLimits& limits)
      : m_path(std::move(path)),
        m_fd(std::move(fd)),
        m_size(size),
        m_end(size),
        m_bufferStart(size),
        m_searchFrom(size == 0 ? 0 : size - 1),
        m_piece(std::max<std::size_t>(1, limits.readPiece)),
        m_limit(std::max<std::size_t>(m_piece + kHeadAndTime, limits.segmentLimit)) {}

  const std::string& path() const { return m_path; }
  std::uint64_t size() const { return m_size; }
  // Bytes of the file not walked yet.
  std::uint64_t left() const { return m_end; }
  bool failed() const { return m_failed; }

  // The next valid record without taking it; null at the file's start or on a failure.
  const JobHistoryRecord* Peek() {
    while (!m_current) {
      if (m_lines.empty() && !NextStretch()) return nullptr;
      JobHistoryRecord record;
      if (record.Parse(m_lines.back())) m_current = std::move(record);
      m_lines.pop_back();
    }
    return &*m_current;
  }
  void Take(JobHistoryRecord& record) {
    record = std::move(*m_current);
    m_current.reset();
  }

 private:
  // Splits the next stretch below m_end into m_lines; false at the start.
  bool NextStretch() {
    while (m_end > 0) {
      const std::string_view view(m_buffer);
      std::optional<std::uint64_t> start;
      // A line end at m_searchFrom or above was looked at already.
      for (std::uint64_t q = m_searchFrom; q > m_bufferStart;) {
        const std::size_t at = view.rfind('\n', static_cast<std::size_t>(q - 1 - m_bufferStart));
        if (at == std::string_view::npos) break;
        if (IsHeadAt(view, at + 1)) {
          start = m_bufferStart + at + 1;
          break;
        }
        q = m_bufferStart + at;
      }
      if (!start && m_bufferStart == 0) start = 0;
      if (!start) {
        m_searchFrom = m_bufferStart;
        if (!ReadPiece()) return false;
        continue;
      }
      // The buffer may hold only the first m_limit bytes of a long damaged
      // stretch: a line cut there is not handed out.
      const bool whole = m_bufferStart + m_buffer.size() == m_end;
      const std::string_view stretch = view.substr(static_cast<std::size_t>(*start - m_bufferStart));
      for (std::size_t pos = 0; pos < stretch.size();) {
        const std::size_t end = LineEnd(stretch, pos);
        if (end == stretch.size() && !whole) break;
        m_lines.emplace_back(stretch.substr(pos, end - pos));
        pos = end + 1;
      }
      m_end = *start;
      m_searchFrom = m_end == 0 ? 0 : m_end - 1;
      m_buffer.resize(static_cast<std::size_t>(std::max(m_end, m_bufferStart) - m_bufferStart));
      if (!m_lines.empty()) return true;
    }
    return false;
  }

  // Puts the piece before the buffer in front of it, under the history lock
  // and a shared file lock. A file that became shorter than it was at the
  // start was rewritten by a trim: what is left cannot be placed.
  bool ReadPiece() {
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(m_piece, m_bufferStart));
    const std::uint64_t from = m_bufferStart - length;
    std::string piece;
    {
      ScopedLock lock(g_historyLock);
      FileLock fileLock(m_fd.get(), LOCK_SH);
      struct stat st {};
      if (!fileLock.locked() || fstat(m_fd.get(), &st) != 0 ||
          static_cast<std::uint64_t>(st.st_size) < m_size || !ReadAt(m_fd.get(), from, length, piece)) {
        m_failed = true;
        m_buffer.clear();
        m_lines.clear();
        return false;
      }
    }
    m_buffer.insert(0, piece);
    m_bufferStart = from;
    if (m_buffer.size() > m_limit) m_buffer.resize(m_limit);
    return true;
  }

  std::string m_path;
  FileDescriptor m_fd;
  std::uint64_t m_size;         // the file's size when opened
  std::uint64_t m_end;          // bytes from here on were handed out
  std::uint64_t m_bufferStart;  // file offset of m_buffer's first byte
  std::uint64_t m_searchFrom;   // line ends below this are not looked at yet
  std::size_t m_piece;
  std::size_t m_limit;
  std::string m_buffer;
  std::vector<std::string> m_lines;  // of the current stretch, oldest first
  std::optional<JobHistoryRecord> m_current;
  bool m_failed = false;
};

JobHistoryReverseReader::JobHistoryReverseReader() = default;
JobHistoryReverseReader::~JobHistoryReverseReader() = default;
JobHistoryReverseReader::JobHistoryReverseReader(JobHistoryReverseReader&&) noexcept = default;
JobHistoryReverseReader& JobHistoryReverseReader::operator=(JobHistoryReverseReader&&) noexcept = default;

bool JobHistoryReverseReader::Open() {
  m_cursors.clear();
  m_failedPath.clear();
  ScopedLock lock(g_historyLock);
  const JobHistoryLimits limits = g_limits;
  for (const std::string& path : JobHistoryFilePaths()) {
    if (path.empty()) continue;
    FileDescriptor fd(OpenHistoryFile(path, O_RDONLY, false));
    if (!fd.valid()) {
      if (errno == ENOENT) continue;
      m_failedPath = path;
      break;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
      m_failedPath = path;
      break;
    }
    if (static_cast<std::uint64_t>(st.st_size) > limits.readLimit) {
      // Cut the file down as a whole read would; the newest records survive.
      FileDescriptor writable(OpenHistoryFile(path, O_RDWR, false));
      std::unique_ptr<FileLock> fileLock;
      if (!writable.valid() || !LockCurrentFile(writable.get(), path, LOCK_EX, fileLock) ||
          fstat(writable.get(), &st) != 0 ||
          (static_cast<std::uint64_t>(st.st_size) > limits.readLimit &&
           !TrimLocked(writable.get(), static_cast<std::uint64_t>(st.st_size), limits))) {
        m_failedPath = path;
        break;
      }
    }
    std::unique_ptr<FileLock> fileLock;
    if (!LockCurrentFile(fd.get(), path, LOCK_SH, fileLock) || fstat(fd.get(), &st) != 0) {
      m_failedPath = path;
      break;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    fileLock.reset();
    m_cursors.push_back(std::make_unique<Cursor>(path, std::move(fd), size, limits));
  }
  if (Failed()) m_cursors.clear();
  return !Failed();
}

bool JobHistoryReverseReader::Next(JobHistoryRecord& record) {
  if (Failed()) return false;
  // The forward merge puts the shared file's record first among equal times,
  // so newest first the later file's comes first.
  Cursor* next = nullptr;
  for (const std::unique_ptr<Cursor>& cursor : m_cursors) {
    const JobHistoryRecord* candidate = cursor->Peek();
    if (cursor->failed()) {
      m_failedPath = cursor->path();
      m_cursors.clear();
      return false;
    }
    if (candidate && (!next || candidate->time >= next->Peek()->time)) next = cursor.get();
  }
  if (!next) return false;
  next->Take(record);
  return true;
}

double JobHistoryReverseReader::Done() const {
  std::uint64_t total = 0, left = 0;
  for (const std::unique_ptr<Cursor>& cursor : m_cursors) {
    total += cursor->size();
    left += cursor->left();
  }
  return total == 0 ? 1.0 : static_cast<double>(total - left) / static_cast<double>(total);
}

std::string JobHistoryCsvRow(const JobHistoryRecord& record) {
  if (!record.valid) return {};
  std::string row = CsvQuote(record.FormatCsvTime());
  for (const std::string& field : {record.user, record.file, record.printer, record.hotFolder}) {
    row += ',';
    row += CsvQuote(InertCsvCell(field));
  }
  row += ',';
  row += CsvQuote(JobResultText(record.result));
  return row;
}

std::string JobResultText(std::uint8_t result) {
  return GetHistoryText(result == kJobPrinted     ? HistoryText::ResultOk
                        : result == kJobSubmitted ? HistoryText::ResultSubmitted
                                                  : HistoryText::ResultDeleted);
}

std::string CsvQuote(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
  return out;
}

std::string JobHistoryCsvHeader() {
  std::string header;
  for (HistoryText id : {HistoryText::DateTime, HistoryText::UserName, HistoryText::FileName,
                         HistoryText::PrinterName, HistoryText::HotFolder, HistoryText::Result}) {
    if (!header.empty()) header += ',';
    // A translated title holding a separator would add fields.
    const std::string title = GetHistoryText(id);
    header += title.find_first_of(",\"\r\n") == std::string::npos ? title : CsvQuote(title);
  }
  return header;
}

// ---- Writing ----

namespace {

// The folder a record went to last: made once, not once per record; made
// again when a record cannot be opened there. Guarded by the history lock.
std::string g_madeFolder;

// The file the last record went to, kept open for the next one: it is still
// locked and checked against its path for every record. Guarded by the
// history lock.
struct KeptHistoryFile {
  std::string folder;
  FileDescriptor fd;
};
// Never destroyed: workers may still write while the process ends.
KeptHistoryFile& g_open = *new KeptHistoryFile();

// Appends line to the history file in folder; the caller holds the history lock.
bool AppendToFolder(const std::string& folder, std::string_view line) {
  if (folder.empty()) return false;
  const bool made = folder == g_madeFolder;
  // What this makes is private; the shared folder open to all is the installer's.
  if (!made && !CreateDirectoryTree(folder, 0700)) return false;
  g_madeFolder = folder;
  std::string path = folder + "/" + kHistoryFileName;

  // A file replaced while this process waited for its lock (or since the
  // last record) is opened again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    FileDescriptor fd;
    if (g_open.fd.valid() && g_open.folder == folder) {
      fd = std::move(g_open.fd);
    } else {
      g_open.fd.Reset();
      fd.Reset(OpenHistoryFile(path, O_RDWR, true));
    }
    if (!fd.valid()) {
      g_madeFolder.clear();
      return made && errno == ENOENT && AppendToFolder(folder, line);
    }
    std::unique_ptr<FileLock> fileLock;
    struct stat st {};
    if (!LockCurrentFile(fd.get(), path, LOCK_EX, fileLock, &st)) {
      if (fileLock && fileLock->locked()) continue;
      return false;
    }
    // Every user must be able to append, whoever made the file; only its owner can say so.
    static const uid_t self = geteuid();
    if (st.st_uid == self && (st.st_mode & 0666) != 0666) fchmod(fd.get(), (st.st_mode & 07777) | 0666);
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (size >= g_limits.trimAtSize) {
      // A failed trim must not cost this record; the file just stays large.
      TrimLocked(fd.get(), size, g_limits);
      if (fstat(fd.get(), &st) != 0) return false;
      size = static_cast<std::uint64_t>(st.st_size);
    }
    // A line torn by a crash would swallow this record: end it first. Its
    // last byte tells, even where the file ends where our last record did:
    // another session may have trimmed it and died in the middle of a record.
    std::string data;
    std::string last;
    if (size > 0 && ReadAt(fd.get(), size - 1, 1, last) && last[0] != '\n') data += '\n';
    data += line;
    if (!WriteAt(fd.get(), size, data)) {
      // Leave no torn record behind.
      if (ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return false;
      return false;
    }
    fileLock.reset();
    g_open.folder = folder;
    g_open.fd = std::move(fd);
    return true;
  }
  return false;
}

}  // namespace

bool AppendJobHistory(std::string_view user, std::string_view file, std::int64_t time,
                      std::string_view printer, std::string_view hotFolder, std::uint8_t result) {
  if (!IsJobHistoryEnabled()) return false;
  ScopedLock lock(g_historyLock);
  JobHistoryRecord record;
  record.Set(time, user, file, printer, hotFolder, result);
  std::string line = record.Serialise();
  if (line.empty()) return false;
  line += '\n';

  // A shared folder that takes no record now (a full disk) sends it to the
  // user's own folder, like a shared folder that cannot be written at all.
  // The shared folder was found writable when its file was opened: not
  // asked again per record.
  std::string folder = SharedHistoryFolder();
  if (!g_open.fd.valid() || g_open.folder != folder) folder = JobHistoryFilePath(1);
  if (AppendToFolder(folder, line)) return true;
  const std::string fallback = UserDataFolder();
  if (fallback != folder && AppendToFolder(fallback, line)) return true;
  if (fallback != folder)
    ReportNotice(NoticeKind::HistoryNotWritten, TextId::MSG_LBL_NOTICE_HISTORYNOTWRITTEN_EITHER,
                 {folder, fallback});
  else
    ReportNotice(NoticeKind::HistoryNotWritten, TextId::MSG_LBL_NOTICE_HISTORYNOTWRITTEN, {folder});
  return false;
}

bool WriteJobHistory(std::string_view file, std::string_view printer, std::string_view hotFolder,
                     bool printed) {
  return RecordJobHistory(file, printer, hotFolder, printed ? kJobPrinted : kJobNotPrinted);
}

bool RecordJobHistory(std::string_view file, std::string_view printer, std::string_view hotFolder,
                      std::uint8_t result) {
  if (file.empty() || printer.empty()) return false;
  // The process's user does not change: looked up once, not per record.
  static const std::string user = [] {
    const std::string name = GetCurrentUserName();
    return name.empty() ? std::string("Unknown User") : name;
  }();
  return AppendJobHistory(user, file, static_cast<std::int64_t>(std::time(nullptr)), printer, hotFolder,
                          result);
}

}  // namespace corvada
