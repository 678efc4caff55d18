// The job history shared by every user of the computer: one binary line per
// print job in "Job History.log", appended under a cross-process file lock,
// bounded in size, and read back: whole, or newest first from the end of the
// file for the history window and its CSV export.
//
// Line format: head 00 AD 00 01, time (int64 little-endian, seconds since
// 1970 UTC), then user, file, printer and hot folder as NUL-terminated UTF-8,
// then one result byte (1 printed, 2 submitted: handed to the spooler and not
// followed to its end, anything else not printed) and "\n". The
// head and time may hold 0x0A, so a reader looks for the line end only from
// the 13th byte of a line on, unless the "\n" is followed by a record's head:
// a record torn by a crash ends at the "\n" the next append puts after it, and
// is read as one damaged line, never merged with the record after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvada {

inline constexpr std::uint8_t kJobPrinted = 1;
inline constexpr std::uint8_t kJobNotPrinted = 0;
// Handed to the spooler, whose outcome nobody followed (the process ended
// while the job waited on a paused queue).
inline constexpr std::uint8_t kJobSubmitted = 2;

// Size bounds of the history file. The defaults are the product's; tests
// shrink them through SetJobHistoryLimits.
struct JobHistoryLimits {
  // From this size on an append counts the file's lines...
  std::uint64_t trimAtSize = 150'000'000;
  // ...and from this many lines on keeps only the newest keepLines of them.
  std::uint64_t trimAtLines = 666'668;
  std::uint64_t keepLines = 1'000'000;
  // Largest file the reader loads. A larger one is cut down (under the file
  // lock) to its newest lines that fit below trimAtSize.
  std::uint64_t readLimit = 1'073'741'824;
  // The newest-first reader reads this many bytes at a time from the end,
  // and keeps at most segmentLimit bytes of one stretch between two records
  // (of a damaged file: the rest of such a stretch is skipped).
  std::size_t readPiece = 256 * 1024;
  std::size_t segmentLimit = 4 << 20;
};

void SetJobHistoryLimits(const JobHistoryLimits& limits);
[[nodiscard]] JobHistoryLimits GetJobHistoryLimits();

// The history folder (mode 1) or the history file inside it (mode 0).
// The folder is CORVADA_SHARED_DIR (default /var/lib/corvada-hot-folder) when
// it is a folder this process can write to, else the user's own
// $XDG_DATA_HOME/corvada-hot-folder (default ~/.local/share).
[[nodiscard]] std::string JobHistoryFilePath(int mode);

// The files the history is read from: the history file (JobHistoryFilePath),
// then the one in the user's own data folder, where records go that the
// shared folder did not take, unless that is the same file.
[[nodiscard]] std::vector<std::string> JobHistoryFilePaths();

// The user's own data folder of the program: $XDG_DATA_HOME/corvada-hot-folder
// (default ~/.local/share/corvada-hot-folder); empty when there is no home.
[[nodiscard]] std::string UserDataFolder();

// The history switch: on at start; while it is off every append is dropped.
void SetJobHistoryEnabled(bool enabled);
[[nodiscard]] bool IsJobHistoryEnabled();

struct JobHistoryRecord {
  std::int64_t time = 0;
  std::string user;
  std::string file;
  std::string printer;
  std::string hotFolder;
  std::uint8_t result = kJobNotPrinted;
  bool valid = false;

  // Fills every field and marks the record valid.
  void Set(std::int64_t time, std::string_view user, std::string_view file, std::string_view printer,
           std::string_view hotFolder, std::uint8_t result);
  // The line without its line end; empty for an invalid record. Control
  // characters in the texts become U+FFFD, so no text can end or split a line,
  // and the result byte is written as 1, 2 (submitted) or 0.
  [[nodiscard]] std::string Serialise() const;
  // Fills the record from one line (without its line end). Returns valid,
  // which stays false unless the line holds head, time, four NUL-terminated
  // texts and a result byte. Texts that are not UTF-8 get U+FFFD in place of
  // the bad bytes; file and hot folder are normalised paths.
  bool Parse(std::string_view line);

  // The time broken down as UTC: the locale's "%x %X", or "%Y-%m-%d %H:%M:%S".
  // Empty when the time cannot be broken down.
  [[nodiscard]] std::string FormatListTime() const;
  [[nodiscard]] std::string FormatCsvTime() const;
};

// Told the share of a read done (0 to 1) at its start and after every few
// MiB; returning false stops the read.
using JobHistoryReadProgress = std::function<bool(double done)>;

// The whole history read into memory: both files of JobHistoryFilePaths,
// their lines merged by time (oldest first, as each file is kept).
class JobHistoryFile {
 public:
  // Loads the files. Returns false (and holds no lines) when one exists but
  // cannot be read whole (FailedPath names it) or progress stopped the read
  // (WasStopped); missing or empty files are an empty history.
  [[nodiscard]] bool Read(const JobHistoryReadProgress& progress = {});
  [[nodiscard]] const std::string& FailedPath() const { return m_failedPath; }
  [[nodiscard]] bool WasStopped() const { return m_stopped; }

  [[nodiscard]] std::size_t GetLineCount() const { return m_lines.size(); }
  // The bytes of a line without its line end; empty for an index out of range.
  [[nodiscard]] std::string_view GetLine(std::size_t index) const;
  // The parsed record of a line; invalid for a damaged line or a bad index.
  [[nodiscard]] JobHistoryRecord GetRecord(std::size_t index) const;
  // The line's record as one CSV row (no line end): time, user, file,
  // printer, hot folder and result text, each quoted. A text beginning with
  // = + - @ tab or CR gets a leading ' so that spreadsheets never take it for
  // a formula. Empty for an invalid record.
  [[nodiscard]] std::string ToCsvRow(std::size_t index) const;

 private:
  struct Line {
    std::size_t start;
    std::size_t length;
  };
  enum class ReadResult { Read, Failed, Stopped };
  // Appends the file's bytes and lines; a missing file adds nothing. done
  // counts the bytes read of total.
  [[nodiscard]] ReadResult LoadFile(const std::string& path, const JobHistoryLimits& limits,
                                    std::uint64_t& done, std::uint64_t total,
                                    const JobHistoryReadProgress& progress);

  std::string m_buffer;
  std::vector<Line> m_lines;
  std::string m_failedPath;
  bool m_stopped = false;
};

// The history newest first, read a piece at a time from the end of its files
// (both of JobHistoryFilePaths, merged by time as JobHistoryFile merges them):
// memory and the time to the newest records do not grow with the history's
// length, and only the lines asked for are parsed. Each piece is read under
// the history lock and a shared file lock; appends made after Open are not
// seen. GUI thread or any one thread at a time.
class JobHistoryReverseReader {
 public:
  JobHistoryReverseReader();
  ~JobHistoryReverseReader();
  JobHistoryReverseReader(JobHistoryReverseReader&&) noexcept;
  JobHistoryReverseReader& operator=(JobHistoryReverseReader&&) noexcept;

  // Opens the files (a file over the read limit is cut down first, as
  // JobHistoryFile does). False when one exists but cannot be read:
  // FailedPath names it. Missing or empty files are an empty history.
  [[nodiscard]] bool Open();
  // The next valid record, newest first; damaged lines are skipped. False
  // at the oldest record, or when a file could no longer be read (Failed:
  // it went away under a rewrite, or a read failed).
  [[nodiscard]] bool Next(JobHistoryRecord& record);
  [[nodiscard]] bool Failed() const { return !m_failedPath.empty(); }
  [[nodiscard]] const std::string& FailedPath() const { return m_failedPath; }
  // The share of the files' bytes walked so far, 0 to 1.
  [[nodiscard]] double Done() const;

 private:
  class Cursor;
  std::vector<std::unique_ptr<Cursor>> m_cursors;
  std::string m_failedPath;
};

// The record as one CSV row (no line end), as JobHistoryFile::ToCsvRow makes it.
[[nodiscard]] std::string JobHistoryCsvRow(const JobHistoryRecord& record);

// The result as the history window and its export show it, in the current
// language: "OK", "Submitted" or "Deleted".
[[nodiscard]] std::string JobResultText(std::uint8_t result);

// Puts text in double quotes with every inner double quote doubled.
[[nodiscard]] std::string CsvQuote(std::string_view text);
// The six column titles joined by ","; a title holding "," '"' CR or LF is
// quoted (CsvQuote), so the line always has six fields.
[[nodiscard]] std::string JobHistoryCsvHeader();

// Appends one record under the history lock and the file lock, trimming the
// file first when it has grown past its limits. A record the history folder
// does not take (a full disk) goes to the user's own data folder. Returns
// false when the history is switched off, the record is incomplete or neither
// file can be written (nothing of the record is left in them then; the user
// is told once per run through ReportNotice).
[[nodiscard]] bool AppendJobHistory(std::string_view user, std::string_view file, std::int64_t time,
                                    std::string_view printer, std::string_view hotFolder,
                                    std::uint8_t result);

// Records a finished job now, for the current user. Nothing is written when
// file or printer is empty. Returns whether the record was written.
bool WriteJobHistory(std::string_view file, std::string_view printer, std::string_view hotFolder,
                     bool printed);
// The same with the record's result (kJobPrinted, kJobNotPrinted, kJobSubmitted).
bool RecordJobHistory(std::string_view file, std::string_view printer, std::string_view hotFolder,
                      std::uint8_t result);

}  // namespace corvada
