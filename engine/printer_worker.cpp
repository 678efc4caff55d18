#include "engine/printer_worker.h"

#include <algorithm>
#include <functional>
#include <system_error>
#include <thread>

#include "common/system_services.h"
#include "common/text.h"
#include "common/text_table.h"
#include "engine/accepted_files.h"
#include "engine/file_claim.h"
#include "engine/job_history.h"
#include "engine/job_sender.h"
#include "engine/processed_files.h"
#include "engine/sent_file_finisher.h"

namespace corvada {

namespace {

// The canonical form of a path without a copy of it.
std::string_view CanonicalView(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

bool PrintQueueState::HasWorkers() {
  QueueLock hold(lock);
  return !workers.empty();
}

bool RemovePrinterWorker(PrintQueueState& queue, const std::string& key, const PrinterWorker* worker) {
  QueueLock hold(queue.lock);
  auto found = queue.workers.find(key);
  if (found == queue.workers.end() || (worker && found->second.get() != worker)) return false;
  queue.workers.erase(found);
  return true;
}

void RecordCancelledFiles(const std::vector<PrintJobPtr>& jobs) {
  for (const PrintJobPtr& job : jobs) {
    if (!job || job->files.empty()) continue;
    const std::string printerName =
        job->printer ? WideToUtf8(job->printer->GetIdentity().GetDisplayName()) : std::string();
    std::vector<std::string> files(job->files.begin(), job->files.end());
    for (const std::string& file : files) WriteJobHistory(file, printerName, job->hotFolderPath, false);
    JournalFinishFiles(job->hotFolderPath, files);
  }
}

const GeneralSettings& PrinterWorker::Settings() {
  const auto now = std::chrono::steady_clock::now();
  if (!m_settings || m_currentSequence > m_settingsBatchEnd ||
      now - m_settingsRead >= std::chrono::seconds(1)) {
    m_settings = m_host->GetGeneralSettings();
    m_settingsRead = now;
    QueueLock hold(m_queue->lock);
    m_settingsBatchEnd = m_sequence;
  }
  return *m_settings;
}

void PrinterWorker::IndexFiles(const PrintJob& job, int change) {
  for (const std::string& file : job.files) {
    const std::size_t key = std::hash<std::string_view>{}(CanonicalView(file));
    if (change > 0) {
      ++m_queuedPaths[key];
      continue;
    }
    auto found = m_queuedPaths.find(key);
    if (found != m_queuedPaths.end() && --found->second == 0) m_queuedPaths.erase(found);
  }
  // A drained queue gives its table back.
  if (m_queuedPaths.empty() && m_queuedPaths.bucket_count() > 1024) m_queuedPaths = {};
}

void PrinterWorker::Park(const PrintJobPtr& job, const std::string& path, std::chrono::milliseconds retry) {
  const std::string key = CanonicalPath(path);
  for (const Parked& parked : m_parked)
    if (CanonicalPath(parked.path) == key) return;  // queued again meanwhile: one wait is enough
  m_parked.push_back({job, path, std::chrono::steady_clock::now() + retry});
}

void PrinterWorker::RetryParked(RawPortAnswers::Clock::time_point runStart, bool waitForOne) {
  using Clock = std::chrono::steady_clock;
  const std::chrono::milliseconds retry = m_host->GetTimings().claimRetry;
  if (waitForOne) {
    for (;;) {
      Clock::time_point due = Clock::time_point::max();
      {
        QueueLock hold(m_queue->lock);
        if (!m_jobs.empty() || m_parked.empty()) return;
        for (const Parked& parked : m_parked) due = std::min(due, parked.due);
      }
      const auto now = Clock::now();
      if (m_cancel || now >= due) break;
      // Short steps: a job queued meanwhile goes first.
      std::this_thread::sleep_for(std::min<Clock::duration>(due - now, std::chrono::milliseconds(50)));
    }
  }
  std::vector<Parked> ready;
  {
    QueueLock hold(m_queue->lock);
    const auto now = Clock::now();
    std::erase_if(m_parked, [&](Parked& parked) {
      if (parked.due > now) return false;
      ready.push_back(std::move(parked));
      return true;
    });
  }
  for (Parked& parked : ready) {
    if (m_cancel) {
      QueueLock hold(m_queue->lock);
      m_parked.push_back(std::move(parked));
      continue;
    }
    // A print server that is away, or no descriptor free: tried at the next retry.
    SendSlot slot = SendSlot::Take(m_queue->slots, m_cancel);
    if (!slot || SendOne(*parked.job, parked.path, runStart, std::move(slot)) != SendOutcome::Handled) {
      QueueLock hold(m_queue->lock);
      Park(parked.job, parked.path, retry);
    }
  }
}

PrinterWorker::RetryWait PrinterWorker::WaitToRetry(const PrintJob& job, const WorkerTimings& timings) {
  using Clock = std::chrono::steady_clock;
  m_retryPause = m_retryPause.count() == 0
                     ? std::max(timings.serverRetryFirst, std::chrono::milliseconds(1))
                     : std::min(m_retryPause * 2, std::max(timings.serverRetryMax, timings.serverRetryFirst));
  {
    // From the first wait until the file is handled: a stop of its folder
    // during an attempt counts as well.
    QueueLock hold(m_queue->lock);
    if (m_waitingFolder.empty()) {
      m_waitingFolder = job.hotFolderPath;
      m_waitDropped = false;
    }
  }
  const auto due = Clock::now() + m_retryPause;
  RetryWait result = RetryWait::Retry;
  for (;;) {
    if (m_cancel) {
      result = RetryWait::Cancelled;
      break;
    }
    if (m_waitDropped) {
      result = RetryWait::Dropped;
      break;
    }
    const auto now = Clock::now();
    if (now >= due) break;
    // Short steps: a cancel or a stopped folder ends the wait soon.
    std::this_thread::sleep_for(std::min<Clock::duration>(due - now, std::chrono::milliseconds(50)));
  }
  if (result != RetryWait::Retry) EndRetryWait();
  return result;
}

void PrinterWorker::EndRetryWait() {
  m_retryPause = std::chrono::milliseconds(0);
  QueueLock hold(m_queue->lock);
  m_waitingFolder.clear();
  m_waitDropped = false;
}

void PrinterWorker::MarkHandled(const std::string& path) {
  // Only jobs queued now could hold it again.
  if (!m_queuedPaths.count(std::hash<std::string_view>{}(CanonicalView(path)))) return;
  std::string key = CanonicalPath(path);
  m_handled[key] = m_sequence;
  m_handledOrder.emplace_back(m_sequence, std::move(key));
}

void PrinterWorker::DropHandledFiles(PrintJob& job, std::uint64_t sequence) {
  if (!m_handled.empty())
    std::erase_if(job.files, [&](const std::string& file) {
      auto found = m_handled.find(CanonicalPath(file));
      return found != m_handled.end() && found->second >= sequence;
    });
  // Marks older than every queued job can match none of them any more.
  while (!m_handledOrder.empty() &&
         (m_jobs.empty() || m_handledOrder.front().first < m_jobs.front().sequence)) {
    auto found = m_handled.find(m_handledOrder.front().second);
    if (found != m_handled.end() && found->second == m_handledOrder.front().first) m_handled.erase(found);
    m_handledOrder.pop_front();
  }
}

void PrinterWorker::Run() {
  // Taken once while workers run, not per job: a session without logind
  // costs one attempt per run of jobs.
  const SendingSessionHold sessionHold;
  struct Leave {
    PrinterWorker& worker;
    ~Leave() {
      RemovePrinterWorker(*worker.m_queue, worker.m_key, &worker);
      // The last worker of a drop: what its files cost goes back.
      if (!worker.m_queue->HasWorkers()) ReturnFreedMemory();
      if (worker.m_host) worker.m_host->PostWorkerState();
    }
  } leave{*this};
  // Ends before the worker leaves: every file it sent has been moved by then.
  SentFileFinisher finisher([this](SentFile& sent) { MoveSentFile(sent); },
                            [this](SentFile& sent) { EndSentFileTurn(sent); });
  m_finisher = &finisher;

  // A printer's answer taken during this run of queued jobs stays good for
  // the rest of it.
  const auto runStart = RawPortAnswers::Clock::now();
  PrintJobPtr job;
  // The application hears of the run at its first job and as it ends: the
  // state it shows does not change in between, and an event per file of a
  // drop would wake its thread once per file.
  bool announced = false;
  while (!m_cancel) {
    {
      QueueLock hold(m_queue->lock);
      if (m_jobs.empty()) {
        // Under the same lock as Enqueue: no job can arrive for a worker that
        // is about to end. Its jobs are active until the last file moved.
        if (m_parked.empty() && !finisher.Busy()) {
          RemovePrinterWorker(*m_queue, m_key, this);
          return;
        }
      } else {
        Queued next = std::move(m_jobs.front());
        m_jobs.pop_front();
        job = std::move(next.job);
        m_currentSequence = next.sequence;
        IndexFiles(*job, -1);
        DropHandledFiles(*job, next.sequence);
      }
    }
    if (!m_host) return;
    if (!job) {
      if (finisher.Busy())
        finisher.WaitUntilIdle();
      else
        RetryParked(runStart, true);
      continue;
    }
    if (!announced) m_host->PostWorkerState();
    announced = true;
    const WorkerTimings timings = m_host->GetTimings();
    std::string path;
    ReadyFile ready;
    while (!m_cancel) {
      // Taken before the file is opened: what a send holds stays within budget.
      SendSlot slot = SendSlot::Take(m_queue->slots, m_cancel);
      if (!slot || !job->NextReadyFile(path, timings, &m_cancel, &ready)) break;
      const SendOutcome outcome = SendOne(*job, path, runStart, std::move(slot), std::move(ready));
      ready = {};
      if (outcome == SendOutcome::RetryLater) {
        // The file stays first in its job, and in the journal, until it can
        // be sent; the jobs queued behind it wait for the same printer.
        const RetryWait waited = WaitToRetry(*job, timings);
        if (waited == RetryWait::Dropped) {
          if (!m_queue->exitInProgress) RecordCancelledFiles({job});
          job->files.clear();
        }
        continue;
      }
      if (m_retryPause.count() != 0) EndRetryWait();
      // A file queued twice is handled once.
      QueueLock hold(m_queue->lock);
      if (outcome == SendOutcome::ClaimedElsewhere) Park(job, path, timings.claimRetry);
      MarkHandled(path);
      job->RemoveFile(path);
    }
    if (m_cancel) break;
    job.reset();
    RetryParked(runStart, false);
  }
  std::deque<Parked> parked;
  {
    QueueLock hold(m_queue->lock);
    parked.swap(m_parked);
  }
  if (!m_userCancel) return;  // the exit cut them short: the next start resumes them
  // Files another process holds are its to print: they leave without a record.
  for (const Parked& file : parked) JournalFinishFile(file.job->hotFolderPath, file.path);
  std::vector<PrintJobPtr> dropped;
  if (job) dropped.push_back(job);
  {
    QueueLock hold(m_queue->lock);
    for (Queued& queued : m_jobs) dropped.push_back(std::move(queued.job));
    m_jobs.clear();
    m_queuedPaths = {};
  }
  RecordCancelledFiles(dropped);
}

PrinterWorker::SendOutcome PrinterWorker::SendOne(PrintJob& job, const std::string& path,
                                                  RawPortAnswers::Clock::time_point runStart, SendSlot slot,
                                                  ReadyFile ready) {
  // Whatever happens below, the file's turn ends here, unless a cancel
  // interrupted it (then the next start resumes it) or another process
  // holds it.
  struct Finish {
    PrinterWorker& worker;
    const PrintJob& job;
    const std::string& path;
    bool waiting = false;  // or handed to the finisher
    ~Finish() {
      if (!waiting && worker.TurnEnds()) JournalFinishFile(job.hotFolderPath, path);
    }
  } finish{*this, job, path};

  // The hot folder's setting was deleted: the file stays, unsent.
  if (!job.setting || !job.printer) return SendOutcome::Handled;
  // Gone: nothing to do here. Claimed by another process: it is tried again.
  FileClaim claim;
  switch (FileClaim::Take(path, claim, std::move(ready))) {
    case FileClaim::Result::Claimed:
      break;
    case FileClaim::Result::Gone:
      return SendOutcome::Handled;
    case FileClaim::Result::ClaimedElsewhere:
      finish.waiting = true;
      return SendOutcome::ClaimedElsewhere;
    case FileClaim::Result::NoDescriptor:
      finish.waiting = true;
      return SendOutcome::RetryLater;
  }
  const PluginHandlePtr& plugin = job.printer->GetPlugin();
  std::deque<SendFileItem> items;
  items.push_back({path, plugin ? job.setting->GetDriverData() : ByteBuffer(), claim.fd(), claim.size()});

  const GeneralSettings before = Settings();
  SendFilesRequest request;
  request.printer = job.printer->GetIdentity();
  request.plugin = plugin;
  request.entry = job.printer;
  request.hotFolderPath = job.hotFolderPath;
  request.mode = SendMode::Worker;
  request.externalCancel = &m_cancel;
  request.savedCopies.enabled = before.SaveSentPdl;
  request.savedCopies.folder = before.SaveSentPdlPath;
  request.savedCopies.limitMb = before.SaveSentPdlLimitInMb;
  request.probe = m_host->GetRawPortProbe();
  request.keptRawPorts = {&m_host->GetRawPortAnswers(), runStart};
  request.timings = m_host->GetTimings().send;
  // Recorded once it has been moved, off this thread.
  request.callerRecordsPrinted = true;
  request.beforeFirstByte = [this] { m_finisher->WaitUntilMoved(); };
  request.retriesLater = true;
  const SendFilesResult result = SendFiles(request, items);
  if (!result.ok) {
    // A print server that is away did not refuse the job, nor did the
    // printer when no descriptor was free: the file waits, in its folder and
    // in the journal, and is tried again.
    if (!result.failures.empty() && result.failures.front().retryLater) {
      finish.waiting = true;
      return SendOutcome::RetryLater;
    }
    return SendOutcome::Handled;  // it stays where it is
  }

  // The options may have changed while the file was sent.
  const GeneralSettings& after = Settings();
  SentFile sent{job.hotFolderPath,
                path,
                std::move(claim),
                std::move(slot),
                after.DeleteProcessedFiles,
                after.MoveProcessedFilesPath,
                result.printedToRecord.empty() ? std::string()
                                               : WideToUtf8(job.printer->GetIdentity().GetDisplayName())};
  finish.waiting = true;
  m_finisher->Hand(std::move(sent));
  return SendOutcome::Handled;
}

void PrinterWorker::MoveSentFile(SentFile& sent) {
  const PostProcessResult moved =
      PostProcessFile(sent.deleteProcessed, sent.moveTarget, WideToUtf8(GetText(TextId::FILENAME_LBL_COPY)),
                      sent.claim.CurrentPath(), sent.hotFolderPath, &m_madeTarget, &m_queue->watched);
  if (moved == PostProcessResult::TargetRefused) m_host->ReportRefusedMoveTarget(sent.moveTarget);
  sent.claim = FileClaim();
  sent.slot.Release();
}

void PrinterWorker::EndSentFileTurn(SentFile& sent) {
  if (!sent.printerName.empty()) WriteJobHistory(sent.path, sent.printerName, sent.hotFolderPath, true);
  if (TurnEnds()) JournalFinishFile(sent.hotFolderPath, sent.path);
}

std::pair<PrinterWorkerPtr, bool> GetOrCreatePrinterWorker(const PrintQueueStatePtr& queue,
                                                           const std::string& key,
                                                           const PrintWorkerHostPtr& host) {
  QueueLock hold(queue->lock);
  auto [position, inserted] = queue->workers.try_emplace(key);
  // A cancelled worker still winding down leaves with whatever is queued, so
  // a job for its printer goes to a new one (the old one no longer removes
  // the map entry, which is not its own any more).
  if (!inserted && position->second->IsCancelled()) inserted = true;
  if (inserted) position->second = std::make_shared<PrinterWorker>(queue, key, host);
  return {position->second, !inserted};
}

bool StartWorkerThread(const PrintQueueStatePtr& queue, const PrinterWorkerPtr& worker) {
  {
    std::lock_guard<std::mutex> hold(queue->liveMutex);
    ++queue->liveCount;
  }
  try {
    std::thread([queue, worker = PrinterWorkerPtr(worker)]() mutable {
      worker->Run();
      // Gone before the thread counts as returned: whoever waited for it
      // finds nothing of the worker left.
      worker.reset();
      std::lock_guard<std::mutex> hold(queue->liveMutex);
      --queue->liveCount;
      queue->liveEnded.notify_all();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> hold(queue->liveMutex);
    --queue->liveCount;
    return false;
  }
}

}  // namespace corvada
