// The journal of accepted files: every file a hot folder noticed and whose
// turn has not ended yet, kept in the user's data folder so that a crash, a
// kill or an exit that had to cancel a job does not abandon it.
//
// A file enters when the watcher first notices it (it is still settling) and
// is marked accepted when it is handed to the job queue. It leaves once it
// was post-processed, once its turn ended without printing (the history then
// says so), or once the user cancelled its job. A file whose job the exit of
// the program cut short stays. The next start resumes what the journal holds,
// once per file: the hot folder that watches its folder hands accepted files
// over again at once and lets noticed ones settle first; a file that is gone
// since leaves without a record, since another session may have printed it.
//
// The file is an append-only log of records, each with its length and
// checksum, written per batch (synced to disk when a batch adds files) and
// rewritten without its dead records once it has grown to several times the
// entries it holds. A record torn by a crash ends the log; what came before it
// counts. A write that fails (a full disk) is cut back to the whole records,
// the user is told once, and the next write rewrites the file from memory
// before anything is appended, so it is whole again once there is room. The
// older form of the file (pairs of NUL-terminated folder and file) is still
// read, and rewritten in the current form.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvada {

// The journal file: "accepted-files.journal" in UserDataFolder. Tests point it
// elsewhere; an empty path keeps the journal in memory only. Setting it drops
// what was read from the previous file.
void SetAcceptedFilesJournalPath(std::string path);
[[nodiscard]] std::string GetAcceptedFilesJournalPath();

// Records files of folder (both normalised paths) as noticed, on disk before
// it returns. A file the journal holds already keeps its state. False when
// the journal could not be written (the user was told; the files are still
// followed).
bool JournalNoticeFiles(std::string_view folder, const std::vector<std::string>& files);

// Records files of folder as accepted (handed over to the job queue). False
// when the journal could not be written (the files are still handed over).
bool JournalAcceptFiles(std::string_view folder, const std::vector<std::string>& files);

// The files' turn is over: they leave the journal.
void JournalFinishFile(std::string_view folder, std::string_view file);
void JournalFinishFiles(std::string_view folder, const std::vector<std::string>& files);

// Files of folder this run no longer follows (a watcher stopped while they
// settled): they stay in the journal and the next watcher of the folder, in
// this run or the next, resumes them.
void JournalReleaseFiles(std::string_view folder, const std::vector<std::string>& files);

struct UnfinishedFile {
  std::string path;
  bool accepted = false;  // handed over before; else noticed and still to settle
};

// The files of folder that an earlier run (or a stopped watcher) left
// unfinished and that no hot folder of this run follows, in the order they
// first entered the journal. They count as
// followed from now on (they stay in the journal until finished), so a second
// call returns none of them.
[[nodiscard]] std::vector<UnfinishedFile> TakeUnfinishedFiles(std::string_view folder);

// Drops the entries of every folder not among folders (normalised paths):
// files of a folder that is no longer a hot folder are not printed later.
void ForgetAcceptedFilesOutside(const std::vector<std::string>& folders);

// How many files the journal holds, and how many records its file holds.
struct AcceptedFilesCounts {
  std::size_t files = 0;
  std::size_t accepted = 0;  // of files
  std::size_t records = 0;
};
[[nodiscard]] AcceptedFilesCounts GetAcceptedFilesCounts();

// Tests: the disk under the journal takes only bytes more bytes, then every
// write fails as on a full disk (a write may end part way); none: no limit.
void SetAcceptedFilesSpaceForTesting(std::optional<std::size_t> bytes);

}  // namespace corvada
