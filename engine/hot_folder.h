// Running hot folders: a watcher thread per folder that hands every new or
// changed file its printer's plug-in supports to the job queue, one print job
// per file, once the file has been left unchanged for the settle time.
//
// Change notifications are the main source; a scan of the folder whenever the
// watcher has been idle catches what notifications missed, and a scan at start
// can hand over what is already there. Symbolic links are never handed over.
// Sending and moving the files away is the printer workers' task.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/buffers.h"
#include "common/stack_thread.h"
#include "engine/print_queue.h"
#include "engine/printer_model.h"

namespace corvada {

class DirWatch;

// Every wait of a watcher, so tests can shorten them.
struct HotFolderTimings {
  // A file is handed over once it has been unchanged for longer than this.
  std::chrono::milliseconds settle{2500};
  // How long the watcher waits while files are pending, and while it is idle
  // (each idle time-out scans the folder).
  std::chrono::milliseconds pendingWait{2500};
  std::chrono::milliseconds idleWait{10000};
  // How often a watcher whose folder is missing looks for it again.
  std::chrono::milliseconds rearmInterval{1000};
};

// The image the file manager shows for a watched folder. The default is
// "corvada-hot-folder.png" in the program's folder; an empty path shows none.
void SetHotFolderIconFile(std::string path);
[[nodiscard]] std::string GetHotFolderIconFile();

// The folder's icon while it is watched: set when the folder had another (or
// none), and on release, when it is still ours, put back to what it was (or
// removed, when it was ours already, as a run that crashed leaves it).
class FolderIconState {
 public:
  FolderIconState(std::string folder, std::string iconFile);
  ~FolderIconState();
  FolderIconState(const FolderIconState&) = delete;
  FolderIconState& operator=(const FolderIconState&) = delete;

  // Sets the icon unless this record already did; tried again on every call
  // after a refusal.
  void Apply();
  [[nodiscard]] bool IsIconSet() const { return m_iconSet; }

 private:
  std::string m_folder;
  std::string m_iconUri;
  bool m_iconSet = false;
  bool m_foundOurs = false;  // ours before this record looked
  std::optional<std::string> m_previous;
};

class ActiveHotFolder;

// A file noticed by the watcher that has not settled yet. A file settles once
// its size and modification time stayed as they are for the settle time:
// notifications alone miss writers the watcher cannot see (another user's
// process, a network share), and files found by a scan have none.
struct PendingFile {
  std::string path;
  std::uint64_t sequence = 0;  // 1 for the first file noticed, counting up
  std::chrono::steady_clock::time_point lastChange;
  std::int64_t size = -1;  // as last seen
  std::int64_t modifiedNs = 0;
};

class HotFolderWatcher {
 public:
  // Applies the folder icon, resumes the files of this folder that an earlier
  // run noticed or accepted but did not finish, scans the folder (its files
  // settle and are handed over when sendExisting is set) and starts the
  // thread.
  HotFolderWatcher(ActiveHotFolder& hotFolder, bool sendExisting, const HotFolderTimings& timings);
  // Stops and joins the thread, then gives the folder its icon back. Files
  // still settling stay in the journal for the next watcher of the folder.
  ~HotFolderWatcher();
  HotFolderWatcher(const HotFolderWatcher&) = delete;
  HotFolderWatcher& operator=(const HotFolderWatcher&) = delete;

  // Asks the thread to end; it wakes at once.
  void RequestStop();
  // Waits until the thread has ended.
  void Join();

  // The watched folder, normalised.
  [[nodiscard]] const std::string& GetFolderPath() const { return m_folderPath; }

 private:
  using PendingList = std::list<PendingFile>;  // by last change, oldest first

  void Run();
  // Appends to out the supported files in the folder that the previous scan
  // did not see, and remembers the current ones. A missing folder forgets
  // everything; a printer without plug-in appends nothing and remembers
  // nothing new. Hidden files and links are not listed. False when the
  // folder could not be listed for want of a descriptor: the scan is due
  // again.
  bool ScanFolder(std::vector<std::string>& out);
  // The first listing: what the folder holds at the start is known, and goes
  // to the start files when they are sent. False as ScanFolder.
  bool ListStartFiles();
  // Queues one print job per supported path (each path once), after recording
  // them in the journal of accepted files. The caller found each a regular file.
  // Jobs the queue could not take (no worker thread could start) are kept
  // and queued again by QueueJobs.
  void SubmitFiles(std::vector<std::string> paths);
  // Queues the kept jobs; what the queue still cannot take stays kept.
  void QueueJobs();
  // Hands over, oldest noticed first, the pending files whose size and
  // modification time have not changed for longer than the settle time at
  // now. A file that changed starts its settle time again; a file that is
  // gone is forgotten.
  void SubmitSettledFiles(std::chrono::steady_clock::time_point now);
  enum class NoticedBy { Notification, Scan };
  // Puts the paths into the pending files as noticed at now; files new to it
  // enter the journal first. A notification marks a pending file changed and
  // is ignored unless it names a regular file with content (not a link); a
  // scan leaves pending files as they are.
  void NoteChanges(std::vector<std::string> paths, std::chrono::steady_clock::time_point now,
                   NoticedBy source);

  ActiveHotFolder& m_hotFolder;
  const std::string m_folderPath;
  const HotFolderTimings m_timings;
  std::atomic<bool> m_stopFlag{false};
  FolderIconState m_iconState;
  std::unique_ptr<DirWatch> m_watch;
  std::unordered_set<std::string> m_knownFiles;  // names in the folder
  std::uint64_t m_nextSequence = 1;
  // Files found at start that go through the settle queue first.
  std::vector<std::string> m_startFiles;
  const bool m_sendExisting;
  // Resumed from the journal: not start files again. Kept until the first
  // listing succeeded.
  std::unordered_set<std::string> m_resumedAtStart;
  bool m_startListed = false;
  // Accepted files whose jobs the queue could not take yet; their turn
  // comes at the next pending wait. Used by the thread that submits.
  std::vector<PrintJobPtr> m_unqueued;
  bool m_queueRefused = false;  // the last try left jobs kept
  // Used by the watcher thread only, once it runs.
  PendingList m_pending;
  // By canonical path, viewing each entry's own text.
  std::unordered_map<std::string_view, PendingList::iterator> m_pendingIndex;
  StackThread m_thread;
};

// One running hot folder.
class ActiveHotFolder {
 public:
  // Takes its own copy of printer, so the watcher thread never reads the
  // application's list. Without a host the record is passive: nothing is
  // watched. With one, the folder is scanned (its files handed over at once
  // when sendExisting) and watched from now on, its files queued to queue,
  // which must outlive it.
  ActiveHotFolder(PrintQueue& queue, PrintWorkerHostPtr host, const PrinterEntryPtr& printer,
                  std::string settingsId, std::string path, bool sendExisting,
                  const HotFolderTimings& timings = {});
  // Stops with WorkerStopMode::KeepJobs.
  ~ActiveHotFolder();
  ActiveHotFolder(const ActiveHotFolder&) = delete;
  ActiveHotFolder& operator=(const ActiveHotFolder&) = delete;

  // Stops watching (waiting for the thread) and applies mode to the printer's
  // worker. A second call does nothing.
  void Stop(WorkerStopMode mode);
  // Asks the watcher to end without waiting for it: folders stopped together
  // are all asked first, so their threads end side by side, not one by one.
  void RequestStop();
  [[nodiscard]] bool IsWatching() const { return m_watcher != nullptr; }

  struct SettingSnapshot {
    std::string settingsId;
    ByteBuffer driverData;  // empty when the printer has no such setting
  };
  [[nodiscard]] SettingSnapshot GetSettingSnapshot() const;

  [[nodiscard]] const std::string& GetPath() const { return m_path; }
  [[nodiscard]] const std::string& GetSettingsId() const { return m_settingsId; }
  // The copy taken at start; null when none was given.
  [[nodiscard]] const PrinterEntryPtr& GetPrinter() const { return m_printer; }
  [[nodiscard]] const PrintWorkerHostPtr& GetHost() const { return m_host; }
  [[nodiscard]] PrintQueue& GetQueue() const { return m_queue; }

 private:
  PrintQueue& m_queue;
  PrintWorkerHostPtr m_host;
  std::string m_path;
  PrinterEntryPtr m_printer;
  std::string m_settingsId;
  std::unique_ptr<HotFolderWatcher> m_watcher;
};

}  // namespace corvada
