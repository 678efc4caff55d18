/*
 * Turns the job history into what its window shows and exports: cell texts for the list, the
 * newest records, column widths that fit, and the CSV file. NewestJobRecords and
 * WriteJobHistoryCsv both pull records from a JobHistoryReverseReader with Next until a cap, the
 * end or a stop. The export collects lines in a buffer and hands it to a CsvExportOutput in
 * chunks. It commits only after the whole walk ends without a history failure. Every failure or
 * cancel discards the output instead. ReplacingFileOutput passes each call on to its
 * ReplacingFile.
 */
#include "app/headless/job_log_model.h"

#include <algorithm>
#include <utility>

#include "common/file_descriptor.h"
#include "common/text.h"
#include "common/text_table.h"

namespace corvada {

std::vector<std::string> JobLogListCells(const JobHistoryRecord& record) {
  return {record.FormatListTime(), record.user,      record.file,
          record.printer,          record.hotFolder, JobResultText(record.result)};
}

std::vector<JobHistoryRecord> NewestJobRecords(JobHistoryReverseReader& history, std::size_t maxRecords,
                                               const std::function<bool(std::size_t taken)>& stop) {
  std::vector<JobHistoryRecord> records;
  JobHistoryRecord record;
  // stop is asked before each read with the count taken so far, so a stop that is true at 0
  // returns an empty vector without reading.
  while (records.size() < maxRecords && !(stop && stop(records.size())) && history.Next(record))
    records.push_back(std::move(record));
  return records;
}

std::vector<int> NarrowWidestColumns(const std::vector<int>& widths, const std::vector<int>& floors,
                                     int excess) {
  // A column with no floor entry has floor 0, and a floor wider than the column is capped at its
  // width, so no column is ever widened.
  const auto floorOf = [&](std::size_t i) { return i < floors.size() ? std::min(floors[i], widths[i]) : 0; };
  // Example: width 120, floor 40: level 80 gives 80, level 20 gives 40, level 150 gives 120.
  const auto at = [&](std::size_t i, int level) { return std::min(widths[i], std::max(level, floorOf(i))); };
  const auto taken = [&](int level) {
    long long sum = 0;
    // Summed in long long so many wide columns cannot overflow int.
    for (std::size_t i = 0; i < widths.size(); ++i) sum += widths[i] - at(i, level);
    return sum;
  };
  if (excess <= 0 || widths.empty()) return widths;
  // The highest common width that takes enough; what is taken grows as the
  // width goes down.
  int low = 0;
  int high = *std::max_element(widths.begin(), widths.end());
  // When even level 0 cannot take enough, every column is at its floor and the search is skipped.
  if (taken(low) < excess) high = low;
  while (low < high) {
    // Rounding up keeps low = middle moving. Example: widths {100, 60}, no floors, excess 50:
    // taken(55) = 45 + 5 = 50 but taken(56) = 48, so the result is {55, 55}.
    const int middle = low + (high - low + 1) / 2;
    if (taken(middle) >= excess)
      low = middle;
    else
      high = middle - 1;
  }
  std::vector<int> narrowed(widths.size());
  for (std::size_t i = 0; i < widths.size(); ++i) narrowed[i] = at(i, low);
  return narrowed;
}

// ---- ReplacingFileOutput ----

ReplacingFileOutput::ReplacingFileOutput(std::string path) : m_file(std::move(path)) {}

bool ReplacingFileOutput::Open() { return m_file.Open(); }

bool ReplacingFileOutput::Write(std::string_view bytes) { return m_file.Write(bytes); }

bool ReplacingFileOutput::Commit() { return m_file.Commit(); }

void ReplacingFileOutput::Discard() { m_file.Discard(); }

// ---- The export ----

CsvExportResult WriteJobHistoryCsv(JobHistoryReverseReader& history, CsvExportOutput& output,
                                   const CsvExportCallbacks& callbacks, std::size_t maxRecords) {
  using Clock = std::chrono::steady_clock;
  // What is left to walk is unknown: the share is the larger of the bytes
  // walked and the records written against the cap.
  std::size_t written = 0;
  auto fail = [&](CsvExportResult result) {
    output.Discard();
    return result;
  };
  // Reports progress; true when the user cancelled.
  auto report = [&] {
    // With no cap the record share counts as done. Example: 250000 of 1000000 written gives 0.25,
    // and the larger of that and history.Done() is reported, clamped to 1.
    const double records = maxRecords ? static_cast<double>(written) / static_cast<double>(maxRecords) : 1.0;
    if (callbacks.progress) callbacks.progress(std::min(1.0, std::max(history.Done(), records)));
    return callbacks.cancelled && callbacks.cancelled();
  };

  std::string buffer = "\xEF\xBB\xBF" + JobHistoryCsvHeader() + "\r\n";
  // Progress is reported once before any record; a cancel here writes nothing.
  if (report()) return fail(CsvExportResult::Cancelled);
  auto last = Clock::now();
  JobHistoryRecord record;
  while (written < maxRecords && history.Next(record)) {
    buffer += JobHistoryCsvRow(record);
    buffer += "\r\n";
    ++written;
    // The buffer is handed on often enough that it stays small.
    if ((written & 255) == 0 && (buffer.size() >= (1u << 20) || Clock::now() - last >= callbacks.interval)) {
      // Reached only on every 256th record, once the buffer holds 1 MiB or interval has passed
      // since the last report; a failed write ends the export.
      if (!output.Write(buffer)) return fail(CsvExportResult::Failed);
      buffer.clear();
      // A flush made for size alone reports nothing, and last moves only after a report.
      if (Clock::now() - last >= callbacks.interval) {
        if (report()) return fail(CsvExportResult::Cancelled);
        last = Clock::now();
      }
    }
  }
  // Next also ends on a read error; Failed tells it from the end, so a partial walk is never
  // committed.
  if (history.Failed()) return fail(CsvExportResult::Failed);
  // With no records this is still the byte-order mark and the header.
  if (!output.Write(buffer)) return fail(CsvExportResult::Failed);
  if (!output.Commit()) return fail(CsvExportResult::Failed);
  return CsvExportResult::Written;
}

}  // namespace corvada
