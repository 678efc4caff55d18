// A printer's worker: the thread that sends its queued jobs one file at a
// time, and what the workers of one queue share.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/paths.h"
#include "engine/print_queue.h"
#include "engine/send_slots.h"
#include "engine/watched_folders.h"

namespace corvada {

class PrinterWorker;
using PrinterWorkerPtr = std::shared_ptr<PrinterWorker>;
struct SentFile;
class SentFileFinisher;

// What a PrintQueue and its workers share. Each worker holds it too, so a
// worker still ending after its queue's owner gave up waiting for it never
// finds it gone.
struct PrintQueueState {
  // Re-entrant: the worker map, and every worker's jobs, parked files and
  // handled-file marks.
  std::recursive_mutex lock;
  std::map<std::string, PrinterWorkerPtr> workers;
  // The worker threads that have not returned yet.
  std::mutex liveMutex;
  std::condition_variable liveEnded;
  int liveCount = 0;
  std::atomic<bool> exitInProgress{false};
  SendSlots slots;
  WatchedFolders watched;

  // True while any worker exists.
  [[nodiscard]] bool HasWorkers();
};
using PrintQueueStatePtr = std::shared_ptr<PrintQueueState>;
using QueueLock = std::lock_guard<std::recursive_mutex>;

class PrinterWorker {
 public:
  PrinterWorker(PrintQueueStatePtr queue, std::string key, PrintWorkerHostPtr host)
      : m_queue(std::move(queue)), m_key(std::move(key)), m_host(std::move(host)) {}

  void Enqueue(PrintJobPtr job) {
    QueueLock hold(m_queue->lock);
    IndexFiles(*job, 1);
    m_jobs.push_back({std::move(job), ++m_sequence});
  }

  // Returns the jobs removed; parked files of the folder go into released.
  std::vector<PrintJobPtr> RemoveJobsOfFolder(std::string_view folder, std::vector<std::string>& released) {
    QueueLock hold(m_queue->lock);
    const std::string wanted = NormalizePath(folder);
    std::vector<PrintJobPtr> removed;
    std::erase_if(m_jobs, [&](const Queued& queued) {
      if (!PathsEqual(queued.job->hotFolderPath, wanted)) return false;
      IndexFiles(*queued.job, -1);
      removed.push_back(queued.job);
      return true;
    });
    std::erase_if(m_parked, [&](const Parked& parked) {
      if (!PathsEqual(parked.job->hotFolderPath, wanted)) return false;
      released.push_back(parked.path);
      return true;
    });
    // A file waiting to be tried again is not being sent yet: it goes too.
    if (!m_waitingFolder.empty() && PathsEqual(m_waitingFolder, wanted)) m_waitDropped = true;
    return removed;
  }

  // The first cancel tells whose it is: the user's, unless the exit is under way.
  void Cancel() {
    if (!m_cancel) m_userCancel = !m_queue->exitInProgress;
    m_cancel = true;
  }
  bool IsCancelled() const { return m_cancel; }

  void Run();

 private:
  struct Queued {
    PrintJobPtr job;
    std::uint64_t sequence;  // counts up per worker
  };
  // A file another process has claimed (another session watching the same
  // folder), tried again from time to time: when that process prints it, the
  // file is gone from the folder by then; when it dies, the kernel drops its
  // claim and the file is ours to print.
  struct Parked {
    PrintJobPtr job;
    std::string path;
    std::chrono::steady_clock::time_point due;
  };
  enum class SendOutcome {
    Handled,
    ClaimedElsewhere,
    // No job was made, and not for the printer's reasons: its print server
    // is away, or no descriptor was free. The file waits and is tried again.
    RetryLater,
  };
  enum class RetryWait { Retry, Cancelled, Dropped };

  // ready: the file found free by NextReadyFile, if it is still open.
  // slot: the send's share of the descriptors, kept until the file was moved.
  SendOutcome SendOne(PrintJob& job, const std::string& path, RawPortAnswers::Clock::time_point runStart,
                      SendSlot slot, ReadyFile ready = {});
  // On the finisher's thread: moves a sent file out of its hot folder, then
  // records it and ends its turn in the journal.
  void MoveSentFile(SentFile& sent);
  void EndSentFileTurn(SentFile& sent);
  // Whether a file's turn ends with it leaving the journal: unless the exit
  // cut it short, when the next start resumes it.
  bool TurnEnds() const { return !m_cancel || m_userCancel; }
  // The General options, read once per batch: again once every job queued
  // when they were read had its turn, and at least every second.
  const GeneralSettings& Settings();
  // Under the queue lock: path waits for another process's claim.
  void Park(const PrintJobPtr& job, const std::string& path, std::chrono::milliseconds retry);
  // Tries the parked files whose time came; with waitForOne, first waits
  // until the earliest is due, a job is queued or the worker is cancelled.
  void RetryParked(RawPortAnswers::Clock::time_point runStart, bool waitForOne);
  // Under the queue lock: path was handled, so copies of it in jobs queued
  // until now are dropped when their turn comes.
  void MarkHandled(const std::string& path);
  // Under the queue lock: removes from job the files handled since it was queued.
  void DropHandledFiles(PrintJob& job, std::uint64_t sequence);
  // Under the queue lock: counts the files of a job entering (+1) or leaving
  // (-1) the queue.
  void IndexFiles(const PrintJob& job, int change);
  // Waits before the job's file is tried again after a failure that was not
  // the printer's (SendOutcome::RetryLater), each time longer up to the
  // largest pause. Ends early on a cancel, or when the job's folder was
  // stopped and its jobs dropped.
  RetryWait WaitToRetry(const PrintJob& job, const WorkerTimings& timings);
  // The file that waited to be tried again was handled (or dropped).
  void EndRetryWait();

  const PrintQueueStatePtr m_queue;
  const std::string m_key;
  const PrintWorkerHostPtr m_host;
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_userCancel{false};
  // Guarded by m_queue->lock:
  std::deque<Queued> m_jobs;
  std::uint64_t m_sequence = 0;
  // How many queued jobs hold each path, by the hash of its canonical form
  // (no copy of the text): only a file queued again needs a mark when it is
  // handled, and a hash shared by chance only costs a mark.
  std::unordered_map<std::size_t, std::uint32_t> m_queuedPaths;
  // The handled paths (canonical) that queued jobs still held, with the
  // sequence at which each was handled, kept while an older job is queued.
  std::unordered_map<std::string, std::uint64_t> m_handled;
  std::deque<std::pair<std::uint64_t, std::string>> m_handledOrder;
  std::deque<Parked> m_parked;
  std::string m_waitingFolder;  // of the job waiting to be tried again; empty: none
  std::atomic<bool> m_waitDropped{false};
  // Used by the worker's thread only:
  std::chrono::milliseconds m_retryPause{0};  // the next wait before a retry; 0: none yet
  std::uint64_t m_currentSequence = 0;        // of the job it works on
  std::optional<GeneralSettings> m_settings;
  std::uint64_t m_settingsBatchEnd = 0;  // the last job queued when they were read
  std::chrono::steady_clock::time_point m_settingsRead;
  std::string m_madeTarget;                // the sub-folder the last file went into; the finisher's
  SentFileFinisher* m_finisher = nullptr;  // Run's, for the jobs it sends
};

// Removes the map entry of key when it is worker (any entry when worker is
// null). A worker that already left must not take out its successor.
bool RemovePrinterWorker(PrintQueueState& queue, const std::string& key, const PrinterWorker* worker);
// The worker of key, made when there is none; second: whether it existed.
std::pair<PrinterWorkerPtr, bool> GetOrCreatePrinterWorker(const PrintQueueStatePtr& queue,
                                                           const std::string& key,
                                                           const PrintWorkerHostPtr& host);
// Runs the worker on a detached thread counted by queue; false when no
// thread could be started.
bool StartWorkerThread(const PrintQueueStatePtr& queue, const PrinterWorkerPtr& worker);

// Files whose jobs the user cancelled: they stay in the folder, unprinted,
// the history says so, and the journal lets them go so the next start does
// not print them after all.
void RecordCancelledFiles(const std::vector<PrintJobPtr>& jobs);

}  // namespace corvada
