#include "engine/print_queue.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/file_descriptor.h"
#include "common/notices.h"
#include "common/paths.h"
#include "common/system_services.h"
#include "common/text.h"
#include "common/text_table.h"
#include "engine/accepted_files.h"
#include "engine/job_history.h"
#include "engine/job_sender.h"
#include "engine/snmp_search.h"
#include "platform/trash.h"

wxDEFINE_EVENT(EVT_WORKER_STATE, wxThreadEvent);

void EventPrintWorkerHost::Detach() {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_target = nullptr;
}

void EventPrintWorkerHost::PostWorkerState() {
  std::lock_guard<std::mutex> hold(m_mutex);
  if (m_target) m_target->QueueEvent(new wxThreadEvent(EVT_WORKER_STATE, 0));
}

namespace {

// folder/name byte for byte: names may hold anything but '/' and NUL, blanks
// at either end included.
std::string JoinName(std::string_view folder, std::string_view name) {
  std::string joined = CanonicalPath(folder);
  if (joined.empty()) return std::string(name);
  if (joined.back() != '/') joined += '/';
  return joined.append(name);
}

// The canonical form of a path without a copy of it.
std::string_view CanonicalView(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The process (or the system) has no descriptor left: nothing about the file.
bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

bool IsSymbolicLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class PrinterWorker;
using PrinterWorkerPtr = std::shared_ptr<PrinterWorker>;

// Constant-initialised, so workers can take it at any time; never destroyed.
OnceLock g_queueLock;

// The map and the count of running threads outlive static destruction, since
// detached workers may still be ending then.
std::map<std::string, PrinterWorkerPtr>& Workers() {
  static auto* workers = new std::map<std::string, PrinterWorkerPtr>();
  return *workers;
}

struct LiveThreads {
  std::mutex mutex;
  std::condition_variable ended;
  int count = 0;
};
LiveThreads& Live() {
  static auto* live = new LiveThreads();
  return *live;
}

// Removes the map entry of key when it is worker (any entry when worker is
// null). A worker that already left must not take out its successor.
bool RemovePrinterWorker(const std::string& key, const PrinterWorker* worker) {
  ScopedLock hold(g_queueLock);
  auto found = Workers().find(key);
  if (found == Workers().end() || (worker && found->second.get() != worker)) return false;
  Workers().erase(found);
  return true;
}

std::atomic<bool> g_exitInProgress{false};

// Files whose jobs the user cancelled: they stay in the folder, unprinted,
// the history says so, and the journal lets them go so the next start does
// not print them after all.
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

// The descriptors of the workers' sends, kept within a budget below the
// process's limit of open files: thousands of printers each sending at once
// would otherwise take every descriptor, and a send, a folder listing or a
// journal write would fail for want of one.
class SendSlots {
 public:
  // Waits until a send may start; false when cancel was set first.
  bool Take(const std::atomic<bool>& cancel) {
    std::unique_lock<std::mutex> hold(m_mutex);
    for (;;) {
      if (cancel) {
        // A slot given back meanwhile may have woken this waiter alone.
        hold.unlock();
        m_freed.notify_one();
        return false;
      }
      if (m_used < Capacity()) break;
      // Thousands of workers may wait here: woken one at a time as slots
      // come back, and seldom by the timer that notices a cancel.
      m_freed.wait_for(hold, std::chrono::milliseconds(500));
    }
    ++m_used;
    return true;
  }
  void Give() {
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      --m_used;
    }
    m_freed.notify_one();
  }

 private:
  // A send holds the file's claim, the printer's connection, an SNMP socket
  // while the printer wakes up, and the journal or history as its turn ends.
  static constexpr rlim_t kPerSend = 4;

  // Asked each time: the limit may be raised after the first send.
  static int Capacity() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
    // The rest of the program keeps a quarter, and at least 384: its windows,
    // the watchers' folder listings, the print server's connections.
    const rlim_t reserve = std::max<rlim_t>(384, limit.rlim_cur / 4);
    const rlim_t slots = limit.rlim_cur > reserve ? (limit.rlim_cur - reserve) / kPerSend : 0;
    return static_cast<int>(std::clamp<rlim_t>(slots, 4, 4096));
  }

  std::mutex m_mutex;
  std::condition_variable m_freed;
  int m_used = 0;
};

SendSlots& Slots() {
  static auto* slots = new SendSlots();  // workers may outlive static destruction
  return *slots;
}

// One send's share of the descriptor budget, from before the file is opened
// until it was moved away.
class SendSlot {
 public:
  SendSlot() = default;
  [[nodiscard]] static SendSlot Take(const std::atomic<bool>& cancel) {
    SendSlot slot;
    slot.m_taken = Slots().Take(cancel);
    return slot;
  }
  ~SendSlot() { Release(); }
  SendSlot(SendSlot&& other) noexcept : m_taken(std::exchange(other.m_taken, false)) {}
  SendSlot& operator=(SendSlot&& other) noexcept {
    if (this != &other) {
      Release();
      m_taken = std::exchange(other.m_taken, false);
    }
    return *this;
  }
  explicit operator bool() const { return m_taken; }
  void Release() {
    if (std::exchange(m_taken, false)) Slots().Give();
  }

 private:
  bool m_taken = false;
};

// A file the printer took whole, still to be moved out of its hot folder
// and out of the journal.
struct SentFile {
  std::string hotFolderPath;
  std::string path;
  FileClaim claim;  // held until it was moved
  SendSlot slot;    // the same
  bool deleteProcessed = false;
  std::string moveTarget;
  std::string printerName;  // whose history record is still to be written; empty: none is
};

// Moves sent files on a thread of its own while the worker sends the next
// one, then records them and ends their turns. One file at a time, and the
// next file's first byte waits only for the move of the file before: a crash
// finds at most one file that reached the printer still in its folder, as it
// would without this thread.
class SentFileFinisher {
 public:
  SentFileFinisher(std::function<void(SentFile&)> move, std::function<void(SentFile&)> end)
      : m_move(std::move(move)), m_end(std::move(end)) {}
  // Finishes what it was handed, then ends its thread.
  ~SentFileFinisher() {
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }
  SentFileFinisher(const SentFileFinisher&) = delete;
  SentFileFinisher& operator=(const SentFileFinisher&) = delete;

  void Hand(SentFile sent) {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_done.wait(hold, [this] { return Idle(); });
    if (!m_thread.joinable()) {
      try {
        m_thread = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        // Without a thread the worker finishes its files itself.
        hold.unlock();
        m_move(sent);
        m_end(sent);
        return;
      }
    }
    m_next = std::move(sent);
    // Told after the unlock: woken under the lock, the thread would only
    // block on it again.
    hold.unlock();
    m_wake.notify_one();
  }

  // Whether a file is still being finished.
  bool Busy() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return !Idle();
  }

  void WaitUntilIdle() {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_done.wait(hold, [this] { return Idle(); });
  }

  // Until every file handed over has left its folder; its turn may still be
  // ending.
  void WaitUntilMoved() {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_done.wait(hold, [this] { return !m_next && !m_moving; });
  }

 private:
  // With m_mutex held.
  bool Idle() const { return !m_next && !m_working; }

  void Run() {
    std::unique_lock<std::mutex> hold(m_mutex);
    for (;;) {
      m_wake.wait(hold, [this] { return m_next || m_stop; });
      if (!m_next) return;
      SentFile sent = std::move(*m_next);
      m_next.reset();
      m_working = m_moving = true;
      hold.unlock();
      m_move(sent);
      hold.lock();
      m_moving = false;
      hold.unlock();
      m_done.notify_all();
      m_end(sent);
      hold.lock();
      m_working = false;
      hold.unlock();
      m_done.notify_all();
      hold.lock();
    }
  }

  std::function<void(SentFile&)> m_move;
  std::function<void(SentFile&)> m_end;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done;
  std::optional<SentFile> m_next;
  bool m_working = false;
  bool m_moving = false;  // the file taken is not out of its folder yet
  bool m_stop = false;
  std::thread m_thread;
};

class PrinterWorker {
 public:
  PrinterWorker(std::string key, PrintWorkerHostPtr host) : m_key(std::move(key)), m_host(std::move(host)) {}

  void Enqueue(PrintJobPtr job) {
    ScopedLock hold(g_queueLock);
    IndexFiles(*job, 1);
    m_jobs.push_back({std::move(job), ++m_sequence});
  }

  // Returns the jobs removed; parked files of the folder go into released.
  std::vector<PrintJobPtr> RemoveJobsOfFolder(std::string_view folder, std::vector<std::string>& released) {
    ScopedLock hold(g_queueLock);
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
    if (!m_cancel) m_userCancel = !g_exitInProgress;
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

  const std::string m_key;
  const PrintWorkerHostPtr m_host;
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_userCancel{false};
  // Guarded by g_queueLock:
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

const GeneralSettings& PrinterWorker::Settings() {
  const auto now = std::chrono::steady_clock::now();
  if (!m_settings || m_currentSequence > m_settingsBatchEnd ||
      now - m_settingsRead >= std::chrono::seconds(1)) {
    m_settings = m_host->GetGeneralSettings();
    m_settingsRead = now;
    ScopedLock hold(g_queueLock);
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
        ScopedLock hold(g_queueLock);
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
    ScopedLock hold(g_queueLock);
    const auto now = Clock::now();
    std::erase_if(m_parked, [&](Parked& parked) {
      if (parked.due > now) return false;
      ready.push_back(std::move(parked));
      return true;
    });
  }
  for (Parked& parked : ready) {
    if (m_cancel) {
      ScopedLock hold(g_queueLock);
      m_parked.push_back(std::move(parked));
      continue;
    }
    // A print server that is away, or no descriptor free: tried at the next retry.
    SendSlot slot = SendSlot::Take(m_cancel);
    if (!slot || SendOne(*parked.job, parked.path, runStart, std::move(slot)) != SendOutcome::Handled) {
      ScopedLock hold(g_queueLock);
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
    ScopedLock hold(g_queueLock);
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
  ScopedLock hold(g_queueLock);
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
      RemovePrinterWorker(worker.m_key, &worker);
      // The last worker of a drop: what its files cost goes back.
      if (!AreJobsActive()) ReturnFreedMemory();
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
      ScopedLock hold(g_queueLock);
      if (m_jobs.empty()) {
        // Under the same lock as Enqueue: no job can arrive for a worker that
        // is about to end. Its jobs are active until the last file moved.
        if (m_parked.empty() && !finisher.Busy()) {
          RemovePrinterWorker(m_key, this);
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
      SendSlot slot = SendSlot::Take(m_cancel);
      if (!slot || !job->NextReadyFile(path, timings, &m_cancel, &ready)) break;
      const SendOutcome outcome = SendOne(*job, path, runStart, std::move(slot), std::move(ready));
      ready = {};
      if (outcome == SendOutcome::RetryLater) {
        // The file stays first in its job, and in the journal, until it can
        // be sent; the jobs queued behind it wait for the same printer.
        const RetryWait waited = WaitToRetry(*job, timings);
        if (waited == RetryWait::Dropped) {
          if (!g_exitInProgress) RecordCancelledFiles({job});
          job->files.clear();
        }
        continue;
      }
      if (m_retryPause.count() != 0) EndRetryWait();
      // A file queued twice is handled once.
      ScopedLock hold(g_queueLock);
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
    ScopedLock hold(g_queueLock);
    parked.swap(m_parked);
  }
  if (!m_userCancel) return;  // the exit cut them short: the next start resumes them
  // Files another process holds are its to print: they leave without a record.
  for (const Parked& file : parked) JournalFinishFile(file.job->hotFolderPath, file.path);
  std::vector<PrintJobPtr> dropped;
  if (job) dropped.push_back(job);
  {
    ScopedLock hold(g_queueLock);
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
                      sent.claim.CurrentPath(), sent.hotFolderPath, &m_madeTarget);
  if (moved == PostProcessResult::TargetRefused) m_host->ReportRefusedMoveTarget(sent.moveTarget);
  sent.claim = FileClaim();
  sent.slot.Release();
}

void PrinterWorker::EndSentFileTurn(SentFile& sent) {
  if (!sent.printerName.empty()) WriteJobHistory(sent.path, sent.printerName, sent.hotFolderPath, true);
  if (TurnEnds()) JournalFinishFile(sent.hotFolderPath, sent.path);
}

std::pair<PrinterWorkerPtr, bool> GetOrCreatePrinterWorker(const std::string& key,
                                                           const PrintWorkerHostPtr& host) {
  ScopedLock hold(g_queueLock);
  auto [position, inserted] = Workers().try_emplace(key);
  // A cancelled worker still winding down leaves with whatever is queued, so
  // a job for its printer goes to a new one (the old one no longer removes
  // the map entry, which is not its own any more).
  if (!inserted && position->second->IsCancelled()) inserted = true;
  if (inserted) position->second = std::make_shared<PrinterWorker>(key, host);
  return {position->second, !inserted};
}

bool StartWorkerThread(const PrinterWorkerPtr& worker) {
  {
    std::lock_guard<std::mutex> hold(Live().mutex);
    ++Live().count;
  }
  try {
    std::thread([worker] {
      worker->Run();
      std::lock_guard<std::mutex> hold(Live().mutex);
      --Live().count;
      Live().ended.notify_all();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> hold(Live().mutex);
    --Live().count;
    return false;
  }
}

enum class MoveOutcome { Moved, Exists, Failed };

// Copies a file to a new name that must not exist yet, then removes the
// original: the move between file systems.
MoveOutcome CopyThenRemove(const std::string& from, const std::string& to) {
  // The file itself, never the target of a link put in its place.
  FileDescriptor source = OpenRegularFileForReading(from, FinalLink::Refuse);
  struct stat st;
  if (!source.valid() || fstat(source.get(), &st) != 0) return MoveOutcome::Failed;
  FileDescriptor target(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!target.valid()) return errno == EEXIST ? MoveOutcome::Exists : MoveOutcome::Failed;
  bool ok = true;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = read(source.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = write(target.get(), buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        ok = false;
      else
        done += w;
    }
    if (!ok) break;
  }
  if (ok) {
    fchmod(target.get(), st.st_mode & 07777);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(target.get(), times);
    ok = fsync(target.get()) == 0;
  }
  target.Reset();
  // Either both copies stay consistent or the new one goes: never lose the original.
  if (!ok || unlink(from.c_str()) != 0) {
    unlink(to.c_str());
    return MoveOutcome::Failed;
  }
  return MoveOutcome::Moved;
}

// Renames without ever replacing an existing entry.
MoveOutcome MoveNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return MoveOutcome::Moved;
  if (errno == EEXIST) return MoveOutcome::Exists;
  if (errno == EXDEV) return CopyThenRemove(from, to);
  if (errno != EINVAL && errno != ENOSYS) return MoveOutcome::Failed;
  // File systems without the flag: a hard link is just as exclusive.
  if (link(from.c_str(), to.c_str()) == 0) {
    if (unlink(from.c_str()) == 0) return MoveOutcome::Moved;
    unlink(to.c_str());
    return MoveOutcome::Failed;
  }
  if (errno == EEXIST) return MoveOutcome::Exists;
  if (errno == EXDEV) return CopyThenRemove(from, to);
  return MoveOutcome::Failed;
}

// Moves the file to the first free name in folder, taking the next name when
// another worker took this one in the meantime.
bool MoveToUniqueName(const std::string& filePath, const std::string& nameSource, const std::string& folder,
                      std::string_view copyWord) {
  // The plain name first, unlooked-at: the rename refuses it when taken.
  std::string name, extension;
  SplitPath(nameSource, nullptr, &name, &extension);
  std::string target = JoinName(folder, name + extension);
  // Bounded only against a file system that keeps reporting taken names.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    if (attempt > 0) target = MakeUniqueTargetName(nameSource, folder, copyWord);
    if (PathsEqual(target, filePath)) return false;
    switch (MoveNoReplace(CanonicalPath(filePath), CanonicalPath(target))) {
      case MoveOutcome::Moved:
        return true;
      case MoveOutcome::Failed:
        return false;
      case MoveOutcome::Exists:
        break;
    }
  }
  return false;
}

}  // namespace

// ---- Jobs ----

PrintJobPtr MakePrintJob(std::string_view hotFolderPath, const PrinterEntry& printer,
                         std::string_view settingsId, std::vector<std::string> files) {
  PrinterEntryPtr copy = ClonePrinterEntry(printer);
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
  return std::erase_if(files, [&](const std::string& file) { return PathsEqual(file, path); }) > 0;
}

bool PrintJob::NextReadyFile(std::string& path, const WorkerTimings& timings, const std::atomic<bool>* cancel,
                             ReadyFile* ready) {
  if (files.empty()) return false;
  std::string candidate = files.front();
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
  const auto limit = static_cast<std::size_t>(std::max(timings.attemptsPerFile, 1));
  for (std::size_t attempt = 1;; ++attempt) {
    if (!IsExistingFile(candidate)) {
      path = candidate;
      return true;
    }
    if (cancel && *cancel) return false;
    if (!PathsEqual(files.front(), candidate)) return false;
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
  for (const std::string& file : files) {
    WriteJobHistory(file, printerName, hotFolderPath, false);
    JournalFinishFile(hotFolderPath, file);
  }
  files.clear();
  return false;
}

// ---- Queue ----

LockRef LockJobQueue() { return LockRef(g_queueLock); }

namespace {

// Called with the queue locked.
bool QueueLocked(const PrintJobPtr& job, const PrintWorkerHostPtr& host) {
  if (!job || !job->printer) return false;
  const std::string key = job->printer->GetIdentity().ToIdString();
  auto [worker, existed] = GetOrCreatePrinterWorker(key, host);
  worker->Enqueue(job);
  if (existed) return true;
  if (StartWorkerThread(worker)) return true;
  RemovePrinterWorker(key, worker.get());
  return false;
}

}  // namespace

bool QueuePrintJob(const PrintJobPtr& job, const PrintWorkerHostPtr& host) {
  ScopedLock hold(g_queueLock);
  return QueueLocked(job, host);
}

bool QueuePrintJobs(const std::vector<PrintJobPtr>& jobs, const PrintWorkerHostPtr& host,
                    std::vector<PrintJobPtr>* notQueued) {
  bool all = true;
  ScopedLock hold(g_queueLock);
  for (const PrintJobPtr& job : jobs) {
    if (QueueLocked(job, host)) continue;
    all = false;
    if (notQueued && job) notQueued->push_back(job);
  }
  return all;
}

void ApplyToPrinterWorkers(WorkerStopMode mode, std::string_view printerKey, std::string_view folderPath) {
  if (mode == WorkerStopMode::KeepJobs) return;
  std::vector<PrintJobPtr> dropped;
  std::vector<std::string> released;
  {
    ScopedLock hold(g_queueLock);
    auto found = Workers().find(std::string(printerKey));
    if (found == Workers().end()) return;
    if (mode == WorkerStopMode::CancelWorker) {
      found->second->Cancel();
    } else {
      dropped = found->second->RemoveJobsOfFolder(folderPath, released);
    }
  }
  if (g_exitInProgress) return;
  RecordCancelledFiles(dropped);
  // Another process holds these: they are its to print.
  if (!released.empty()) JournalFinishFiles(NormalizePath(folderPath), released);
}

void SetExitInProgress(bool exiting) { g_exitInProgress = exiting; }

void CancelAllPrinterWorkers() {
  ScopedLock hold(g_queueLock);
  for (auto& [key, worker] : Workers()) worker->Cancel();
}

bool AreJobsActive() {
  ScopedLock hold(g_queueLock);
  return !Workers().empty();
}

bool WaitForPrintWorkersToEnd(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(Live().mutex);
  return Live().ended.wait_for(hold, timeout, [] { return Live().count == 0; });
}

// ---- Files after sending ----

bool TryOpenExclusive(const std::string& path, ReadyFile* ready) {
  if (path.empty()) return false;
  // One open that refuses a link, and the writers asked of it.
  struct stat state {};
  FileDescriptor file = OpenRegularFileForReading(path, FinalLink::Refuse, &state);
  if (!file.valid() || ProbeFileHoldOfDescriptor(file.get(), path) != FileHold::Free) return false;
  if (ready) *ready = {std::move(file), state};
  return true;
}

std::string MakeUniqueTargetName(std::string_view filePath, std::string_view folder,
                                 std::string_view copyWord) {
  std::string name, extension;
  SplitPath(filePath, nullptr, &name, &extension);
  std::string candidate = JoinName(folder, name + extension);
  const std::string copied = name + " - " + std::string(copyWord);
  // Any entry takes the name (a folder, a FIFO, a dangling link), or the
  // move would try the same name over and over.
  const auto taken = [](const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  };
  for (unsigned number = 1; taken(candidate); ++number) {
    candidate = JoinName(
        folder, number == 1 ? copied + extension : copied + " (" + std::to_string(number) + ")" + extension);
  }
  return candidate;
}

PostProcessResult PostProcessFile(bool deleteProcessed, std::string_view moveTarget,
                                  std::string_view copyWord, const std::string& filePath,
                                  std::string_view hotFolderPath, std::string* madeTarget) {
  if (deleteProcessed) {
    if (MoveToRecycleBin(filePath)) return PostProcessResult::Recycled;
  } else {
    // An empty target would be the working folder of the process; the default
    // sub-folder is what an unset option means.
    std::string target(moveTarget.empty() ? std::string_view(GeneralSettings{}.MoveProcessedFilesPath)
                                          : moveTarget);
    if (!IsAbsolutePath(target))
      target = IsAbsolutePath(hotFolderPath) ? CombinePath(hotFolderPath, target) : "";
    target = NormalizePath(target);
    if (!target.empty() && (PathsEqual(target, NormalizePath(hotFolderPath)) || IsWatchedFolder(target))) {
      std::string folder;
      SplitPath(filePath, &folder, nullptr, nullptr);
      if (!folder.empty()) MoveToUniqueName(filePath, filePath + "~", folder, copyWord);
      return PostProcessResult::TargetRefused;
    }
    if (!target.empty()) {
      // Made once; made again only when a move into it fails (it went away).
      if (madeTarget && *madeTarget == target && MoveToUniqueName(filePath, filePath, target, copyWord))
        return PostProcessResult::Moved;
      if (EnsureFolderExists(target, EnsureFolderMode::Silent) == EnsureFolderResult::Exists) {
        if (madeTarget) *madeTarget = target;
        if (MoveToUniqueName(filePath, filePath, target, copyWord)) return PostProcessResult::Moved;
      }
    }
  }
  std::string folder;
  SplitPath(filePath, &folder, nullptr, nullptr);
  if (!folder.empty() && MoveToUniqueName(filePath, filePath + "~", folder, copyWord))
    return PostProcessResult::RenamedInPlace;
  return PostProcessResult::Failed;
}

RawPortProbe EventPrintWorkerHost::GetRawPortProbe() { return SnmpRawPortProbe(); }

void PrintWorkerHost::ReportRefusedMoveTarget(const std::string& target) {
  // Once per target and run: every file of the folder meets it again.
  ReportNotice(NoticeKind::MoveTargetRefused, TextId::MSG_LBL_NOTICE_MOVETARGETREFUSED, {target});
}

// ---- Watched folders ----

namespace {

struct WatchedFolders {
  std::mutex mutex;
  std::multiset<std::string> folders;  // canonical forms of the normalised paths
};

WatchedFolders& Watched() {
  static auto* watched = new WatchedFolders();
  return *watched;
}

std::string WatchedKey(std::string_view folder) { return CanonicalPath(NormalizePath(folder)); }

}  // namespace

void RegisterWatchedFolder(std::string_view folder) {
  std::lock_guard<std::mutex> hold(Watched().mutex);
  Watched().folders.insert(WatchedKey(folder));
}

void UnregisterWatchedFolder(std::string_view folder) {
  std::lock_guard<std::mutex> hold(Watched().mutex);
  auto found = Watched().folders.find(WatchedKey(folder));
  if (found != Watched().folders.end()) Watched().folders.erase(found);
}

bool IsWatchedFolder(std::string_view folder) {
  std::lock_guard<std::mutex> hold(Watched().mutex);
  return Watched().folders.count(WatchedKey(folder)) > 0;
}

// ---- Claims ----

FileClaim::Result FileClaim::Take(const std::string& path, FileClaim& claim, ReadyFile ready) {
  const std::string canonical = CanonicalPath(path);
  FileDescriptor file = std::move(ready.fd);
  struct stat opened = ready.state;
  if (!file.valid()) {
    file.Reset(::open(canonical.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid() && OutOfDescriptors(errno)) return Result::NoDescriptor;
    if (!file.valid() || ::fstat(file.get(), &opened) != 0) return Result::Gone;
  }
  if (!S_ISREG(opened.st_mode)) return Result::Gone;
  int locked;
  do {
    locked = ::flock(file.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return errno == EWOULDBLOCK ? Result::ClaimedElsewhere : Result::Gone;
  // The holder before us may have moved the file away and let go: the lock
  // counts only while the path still names what was locked.
  struct stat now {};
  if (::lstat(canonical.c_str(), &now) != 0 || now.st_dev != opened.st_dev || now.st_ino != opened.st_ino)
    return Result::Gone;
  claim.m_path = path;
  claim.m_file = std::move(file);
  claim.m_device = opened.st_dev;
  claim.m_inode = opened.st_ino;
  claim.m_size = opened.st_size;
  return Result::Claimed;
}

std::string FileClaim::CurrentPath() const {
  if (!m_file.valid()) return m_path;
  // Mostly it is still where it was claimed: one look says so.
  struct stat there {};
  if (::lstat(CanonicalPath(m_path).c_str(), &there) == 0 && there.st_dev == m_device &&
      there.st_ino == m_inode)
    return m_path;
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(m_file.get());
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return m_path;
  const std::string current(target, static_cast<std::size_t>(n));
  std::string folder, currentFolder;
  SplitPath(m_path, &folder, nullptr, nullptr);
  SplitPath(current, &currentFolder, nullptr, nullptr);
  // Renamed within its folder: that is the file to move. Anything else (gone,
  // moved elsewhere) is not ours to move any more.
  struct stat st {};
  if (PathsEqual(NormalizePath(folder), NormalizePath(currentFolder)) && ::lstat(current.c_str(), &st) == 0)
    return current;
  return m_path;
}
