// The journal of accepted files: every file a hot folder handed over and
// whose turn has not ended yet, kept in the user's data folder so that a
// crash, a kill or an exit that had to cancel a job does not abandon it.
//
// A file enters before it is handed to the job queue and leaves once it was
// post-processed, or once its turn ended without printing (the history then
// says so). A file whose job was cancelled stays. The next start resumes what
// the journal holds, once per file: the hot folder that watches its folder
// hands it over again, and a file that is gone since gets a "not printed"
// record. The file is replaced by rename, so a crash never leaves it torn.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The journal file: "accepted-files.journal" in UserDataFolder. Tests point it
// elsewhere; an empty path keeps the journal in memory only. Setting it drops
// what was read from the previous file.
void SetAcceptedFilesJournalPath(std::string path);
std::string GetAcceptedFilesJournalPath();

// Records files of folder (both normalised paths) as accepted, written to
// disk before it returns. A file already recorded is not added twice. False
// when the journal could not be written (the files are still handed over).
bool JournalAcceptFiles(std::string_view folder, const std::vector<std::string>& files);

// The file's turn is over: it leaves the journal.
void JournalFinishFile(std::string_view folder, std::string_view file);

// The files of folder that an earlier run left unfinished and that no hot
// folder of this run has resumed yet. They count as resumed from now on (they
// stay in the journal until finished), so a second call returns none of them.
std::vector<std::string> TakeUnfinishedFiles(std::string_view folder);
