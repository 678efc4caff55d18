// What the job history window shows and exports, without the window: the
// newest records for the list, and the CSV export written through an output
// that only replaces the chosen file once the export is complete.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_descriptor.h"
#include "engine/job_history.h"

namespace corvada {

inline constexpr std::size_t kJobLogListRows = 10'000;
inline constexpr std::size_t kJobLogExportRecords = 1'000'000;

// The list's cell texts of a record: list time, user, file, printer, hot
// folder and result text.
std::vector<std::string> JobLogListCells(const JobHistoryRecord& record);

// The next valid records of history, newest first, at most maxRecords of
// them; stop, asked between records with the number taken so far, ends the
// walk early. Damaged lines are
// skipped and do not count. Only these records are read and parsed.
std::vector<JobHistoryRecord> NewestJobRecords(JobHistoryReverseReader& history,
                                               std::size_t maxRecords = kJobLogListRows,
                                               const std::function<bool(std::size_t taken)>& stop = {});

// The widths of columns that give way so that together they are at least
// excess pixels narrower: the widest give first, down to a common width,
// none below its floor (nor widened to it). Fewer pixels than excess are
// taken only when every column is at its floor.
std::vector<int> NarrowWidestColumns(const std::vector<int>& widths, const std::vector<int>& floors,
                                     int excess);

// Where an export goes. Nothing written is visible under the chosen name
// until Commit succeeds.
class CsvExportOutput {
 public:
  virtual ~CsvExportOutput() = default;
  // Appends bytes; false on any failure.
  virtual bool Write(std::string_view bytes) = 0;
  // Makes everything written the chosen file; false when that failed, and
  // the chosen name is left as it was then.
  virtual bool Commit() = 0;
  // Drops everything written; the chosen name is left as it was.
  virtual void Discard() = 0;
};

// A file that replaces path when committed: the bytes go to a new temporary
// file in path's folder (created exclusively, mode 0666 less the umask),
// which is renamed over path. A link at path is replaced, never followed.
class ReplacingFileOutput final : public CsvExportOutput {
 public:
  explicit ReplacingFileOutput(std::string path);

  // Creates the temporary file; false when it cannot be created.
  bool Open();
  bool Write(std::string_view bytes) override;
  bool Commit() override;
  void Discard() override;

 private:
  ReplacingFile m_file;
};

struct CsvExportCallbacks {
  // Told the share of the export done (0 to 1) at the start and then about
  // every interval; the window updates its progress and lets the GUI run.
  std::function<void(double done)> progress;
  // Asked after every progress call; true ends the export without a file.
  std::function<bool()> cancelled;
  std::chrono::milliseconds interval{50};
};

enum class CsvExportResult { Written, Cancelled, Failed };

// Writes the CSV of history (opened, not read yet) to output: byte-order
// mark, header line, then the valid records newest first, at most maxRecords,
// every line ended by CR LF. Records stream from the file to the output, a
// few at a time. Commits the output when complete; discards it on a failure
// (of the output, or of the history: history.Failed() tells) or a cancel.
CsvExportResult WriteJobHistoryCsv(JobHistoryReverseReader& history, CsvExportOutput& output,
                                   const CsvExportCallbacks& callbacks = {},
                                   std::size_t maxRecords = kJobLogExportRecords);

}  // namespace corvada
