/*
 * Builds print jobs, picks the next file of a job that can be sent, and hands jobs to one worker
 * per printer under the shared state's recursive lock. A job is appended to its printer's worker,
 * and only a newly made worker gets a thread; one whose thread fails to start is removed again.
 * Stopping a folder either cancels the worker or drops that folder's jobs, and the dropped files
 * are recorded outside the lock unless the exit is in progress. The destructor sets exit mode,
 * cancels every worker and waits a bounded time for the live count to reach zero.
 */
#include "engine/print_queue.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "common/notices.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/text_table.h"
#include "engine/accepted_files.h"
#include "engine/job_history.h"
#include "engine/printer_worker.h"
#include "engine/snmp_search.h"

namespace corvada {

wxDEFINE_EVENT(EVT_WORKER_STATE, wxThreadEvent);

// Takes the same mutex as PostWorkerState, so once Detach returns no event reaches the old
// handler.
void EventPrintWorkerHost::Detach() {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_target = nullptr;
}

void EventPrintWorkerHost::PostWorkerState() {
  std::lock_guard<std::mutex> hold(m_mutex);
  // wxWidgets' QueueEvent takes ownership of the event, which carries no data beyond its type and
  // id 0.
  if (m_target) m_target->QueueEvent(new wxThreadEvent(EVT_WORKER_STATE, 0));
}

RawPortProbe EventPrintWorkerHost::GetRawPortProbe() { return SnmpRawPortProbe(); }

void PrintWorkerHost::ReportRefusedMoveTarget(const std::string& target) {
  // Once per target and run: every file of the folder meets it again.
  ReportNotice(NoticeKind::MoveTargetRefused, TextId::MSG_LBL_NOTICE_MOVETARGETREFUSED, {target});
}

namespace {

bool IsSymbolicLink(const std::string& path) {
  struct stat st;
  // lstat does not follow the link; a path that cannot be examined counts as no link.
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

// ---- Jobs ----

PrintJobPtr MakePrintJob(std::string_view hotFolderPath, const PrinterEntry& printer,
                         std::string_view settingsId, std::vector<std::string> files) {
  PrinterEntryPtr copy = ClonePrinterEntry(printer);
  // Without a copy the setting is null too, and the job has no printer, which QueueLocked refuses.
  NamedSettingPtr setting = copy ? copy->FindSetting(settingsId) : nullptr;
  return std::make_shared<PrintJob>(
      PrintJob{NormalizePath(hotFolderPath), std::move(copy), std::move(setting), std::move(files)});
}

PrintJobPtr MakeSharedPrintJob(std::string_view hotFolderPath, PrinterEntryPtr printer,
                               NamedSettingPtr setting, std::string file) {
  std::vector<std::string> files;
  files.push_back(std::move(file));
  return std::make_shared<PrintJob>(
      PrintJob{NormalizePath(hotFolderPath), std::move(printer), std::move(setting), std::move(files)});
}

bool PrintJob::RemoveFile(std::string_view path) {
  // Removes every duplicate matching by PathsEqual, not only the first.
  return std::erase_if(files, [&](const std::string& file) { return PathsEqual(file, path); }) > 0;
}

bool PrintJob::NextReadyFile(std::string& path, const WorkerTimings& timings, const std::atomic<bool>* cancel,
                             ReadyFile* ready) {
  if (files.empty()) return false;
  std::string candidate = files.front();
  // Cleared so a stale errno from earlier calls is not read as running out of descriptors.
  errno = 0;
  if (TryOpenExclusive(candidate, ready) || OutOfDescriptors(errno)) {
    // Without a descriptor to look, the claim tells: the worker tries again.
    path = candidate;
    return true;
  }
  // Links are never followed out of a hot folder, whatever replaced a file.
  std::erase_if(files, [](const std::string& file) { return IsSymbolicLink(file); });
  if (files.empty()) return false;
  candidate = files.front();
  // At least one wait per file. Example: 50 attempts and 3 files allow up to 150 waits, each on
  // the next file in rotation.
  const auto limit = static_cast<std::size_t>(std::max(timings.attemptsPerFile, 1));
  for (std::size_t attempt = 1;; ++attempt) {
    // A vanished file is handed back at once, so its send fails quietly instead of waiting.
    if (!IsExistingFile(candidate)) {
      path = candidate;
      return true;
    }
    if (cancel && *cancel) return false;
    // Something else changed the list: false leaves the files for the caller.
    if (!PathsEqual(files.front(), candidate)) return false;
    // Moves the file just tried to the back so the next file gets its wait.
    std::rotate(files.begin(), files.begin() + 1, files.end());
    candidate = files.front();
    (void)WaitForFileReady(candidate, timings.ready);  // the exclusive open decides
    errno = 0;
    if (TryOpenExclusive(candidate, ready) || OutOfDescriptors(errno)) {
      path = candidate;
      return true;
    }
    if (attempt >= limit * files.size()) break;
  }
  // Still in use: the files stay in the hot folder, and the history says so.
  const std::string printerName =
      printer ? WideToUtf8(printer->GetIdentity().GetDisplayName()) : std::string();
  // Every remaining file gets a "not printed" record and leaves the journal; the cleared list
  // tells the caller nothing is left.
  for (const std::string& file : files) {
    WriteJobHistory(file, printerName, hotFolderPath, false);
    JournalFinishFile(hotFolderPath, file);
  }
  files.clear();
  return false;
}

// ---- Queue ----

PrintQueue::PrintQueue(std::chrono::milliseconds joinLimit)
    : m_state(std::make_shared<PrintQueueState>()), m_joinLimit(joinLimit) {}

PrintQueue::~PrintQueue() {
  // Exit mode first, so the cancels that follow keep the files in the journal instead of recording
  // them cancelled.
  SetExitInProgress(true);
  CancelAllPrinterWorkers();
  (void)WaitForPrintWorkersToEnd(m_joinLimit);
}

// The mutex is recursive, so a thread holding this lock can still call queue methods that take it
// again.
std::unique_lock<std::recursive_mutex> PrintQueue::Lock() { return std::unique_lock(m_state->lock); }

namespace {

// Called with the queue locked.
bool QueueLocked(const PrintQueueStatePtr& queue, const PrintJobPtr& job, const PrintWorkerHostPtr& host) {
  if (!job || !job->printer) return false;
  const std::string key = job->printer->GetIdentity().ToIdString();
  // An existing worker's thread is already running and just picks up the appended job.
  auto [worker, existed] = GetOrCreatePrinterWorker(queue, key, host);
  worker->Enqueue(job);
  if (existed) return true;
  if (StartWorkerThread(queue, worker)) return true;
  // The job enqueued on this worker goes with it, and the map no longer counts a worker without a
  // thread as active.
  RemovePrinterWorker(*queue, key, worker.get());
  return false;
}

}  // namespace

bool PrintQueue::QueuePrintJob(const PrintJobPtr& job, const PrintWorkerHostPtr& host) {
  QueueLock hold(m_state->lock);
  return QueueLocked(m_state, job, host);
}

bool PrintQueue::QueuePrintJobs(const std::vector<PrintJobPtr>& jobs, const PrintWorkerHostPtr& host,
                                std::vector<PrintJobPtr>* notQueued) {
  // Every job is tried even after a failure; a null job makes the result false but is not put in
  // notQueued.
  bool all = true;
  QueueLock hold(m_state->lock);
  for (const PrintJobPtr& job : jobs) {
    if (QueueLocked(m_state, job, host)) continue;
    all = false;
    if (notQueued && job) notQueued->push_back(job);
  }
  return all;
}

void PrintQueue::ApplyToPrinterWorkers(WorkerStopMode mode, std::string_view printerKey,
                                       std::string_view folderPath) {
  // Returns before taking the lock, touching nothing.
  if (mode == WorkerStopMode::KeepJobs) return;
  std::vector<PrintJobPtr> dropped;
  std::vector<std::string> released;
  {
    QueueLock hold(m_state->lock);
    auto found = m_state->workers.find(std::string(printerKey));
    // An unknown printer key does nothing and records nothing.
    if (found == m_state->workers.end()) return;
    if (mode == WorkerStopMode::CancelWorker) {
      found->second->Cancel();
    } else {
      dropped = found->second->RemoveJobsOfFolder(folderPath, released);
    }
  }
  // Recording happens after the lock is released; during exit it is skipped so the files stay in
  // the journal for the next start.
  if (m_state->exitInProgress) return;
  RecordCancelledFiles(dropped);
  // Another process holds these: they are its to print.
  if (!released.empty()) JournalFinishFiles(NormalizePath(folderPath), released);
}

void PrintQueue::SetExitInProgress(bool exiting) { m_state->exitInProgress = exiting; }

void PrintQueue::CancelAllPrinterWorkers() {
  QueueLock hold(m_state->lock);
  for (auto& [key, worker] : m_state->workers) worker->Cancel();
}

// A worker leaves the map when its queue empties, so this turns false before its thread has
// returned.
bool PrintQueue::AreJobsActive() const { return m_state->HasWorkers(); }

bool PrintQueue::WaitForPrintWorkersToEnd(std::chrono::milliseconds timeout) const {
  PrintQueueState& state = *m_state;
  std::unique_lock<std::mutex> hold(state.liveMutex);
  // Waits on the live thread count rather than the worker map; false when the timeout passes
  // first.
  return state.liveEnded.wait_for(hold, timeout, [&state] { return state.liveCount == 0; });
}

WatchedFolders& PrintQueue::GetWatchedFolders() { return m_state->watched; }

}  // namespace corvada
