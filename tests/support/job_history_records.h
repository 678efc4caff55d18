// Reading the whole job history back in tests.
#pragma once

#include <vector>

#include "engine/job_history.h"

namespace corvada {

// Every record of the history file, oldest first; ok (if given) says whether
// the file could be read (a missing file gives no records and false).
inline std::vector<JobHistoryRecord> ReadJobHistoryRecords(bool* ok = nullptr) {
  JobHistoryFile file;
  std::vector<JobHistoryRecord> records;
  const bool read = file.Read();
  if (ok) *ok = read;
  if (!read) return records;
  for (std::size_t i = 0; i < file.GetLineCount(); ++i) records.push_back(file.GetRecord(i));
  return records;
}

}  // namespace corvada
