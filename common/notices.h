// Problems met away from any window (a store that cannot be read, a record
// skipped, a history record that found no disk) go through one handler, which
// the application installs to tell the user; without one they go to stderr.
// Each distinct text is passed on once per run, so a problem that every
// access meets again is still said only once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/text_table.h"

namespace corvada {

enum class NoticeKind {
  StoreUnreadable,          // the settings store is kept as it is for this run
  RecordSkipped,            // a stored record could not be read and was left alone
  HistoryNotWritten,        // a job-history record could not be written anywhere
  JournalNotWritten,        // the journal of accepted files cannot be written: files are printed, not resumed
  MoveTargetRefused,        // printed files stay in their hot folder, as their move target is watched
  NoPrintServer,            // the print server library cannot be loaded: no local printers
  PrintServerNotAnswering,  // the print server took the connection but did not answer: no local printers
  HotFolderUnwatched,       // a hot folder's changes cannot be watched: only its scans find files
};

// Called on whichever thread met the problem.
using NoticeHandler = std::function<void(NoticeKind kind, const std::string& text)>;

// Installs handler (an empty one restores stderr) and returns the previous one.
NoticeHandler SetNoticeHandler(NoticeHandler handler);

// Passes text on unless the same text was passed on before in this run.
void ReportNotice(NoticeKind kind, const std::string& text);
// The same with the text of a row in the current language, its "%s" filled
// with the arguments (UTF-8) in order.
void ReportNotice(NoticeKind kind, TextId id, const std::vector<std::string>& arguments);

// While one lives, notices given by row wait, unworded: the program's start
// reads the language from the settings store, whose own problems are then to
// be told in it. The last one to end words them in the language then chosen
// and passes them on.
class HeldNotices {
 public:
  HeldNotices();
  ~HeldNotices();
  HeldNotices(const HeldNotices&) = delete;
  HeldNotices& operator=(const HeldNotices&) = delete;
};

// Tests start each case with a fresh run.
void ForgetReportedNotices();

}  // namespace corvada
