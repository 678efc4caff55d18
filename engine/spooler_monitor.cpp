#include "engine/spooler_monitor.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/job_history.h"

namespace corvada {

namespace {

struct MonitoredJob {
  std::uint32_t jobId = 0;
  std::string printerName;
  std::string documentPath;
  std::string hotFolderPath;
};

// 0 running, 1 stop now, 2 stop once no job is watched, 3 as 2, with jobs
// that wait for someone recorded as submitted.
enum StopState { kRunning = 0, kStopNow = 1, kStopWhenIdle = 2, kStopWhenSettled = 3 };

}  // namespace

// Shared by the owner and the thread, so a thread that outlives its stop
// limit still has everything it touches.
struct SpoolerJobMonitor::State {
  StateQuery query;
  Recorder recorder;
  Timings timings;

  std::mutex mutex;
  std::condition_variable wake;   // jobs arrived or a stop was asked for
  std::condition_variable ended;  // the thread ended
  int stopState = kRunning;
  std::atomic<bool> stopNow{false};  // read between queries without the lock
  bool running = false;
  std::thread thread;
  std::vector<MonitoredJob> jobs;
};

SpoolerJobMonitor::SpoolerJobMonitor()
    : SpoolerJobMonitor(
          GetSpoolerJobState,
          [](const std::string& document, const std::string& printer, const std::string& hotFolder,
             std::uint8_t result) { RecordJobHistory(document, printer, hotFolder, result); },
          Timings{}) {}

SpoolerJobMonitor::SpoolerJobMonitor(StateQuery query, Recorder recorder, Timings timings)
    : m_state(std::make_shared<State>()) {
  m_state->query = std::move(query);
  m_state->recorder = std::move(recorder);
  m_state->timings = timings;
}

// A thread that outlasts the stop limit ends by itself later.
SpoolerJobMonitor::~SpoolerJobMonitor() { (void)StopNow(); }

void SpoolerJobMonitor::Run(std::shared_ptr<State> s) {
  std::unique_lock lock(s->mutex);
  while (s->stopState != kStopNow) {
    if (s->jobs.empty()) {
      if (s->stopState == kStopWhenIdle || s->stopState == kStopWhenSettled) break;
      s->wake.wait(lock, [&] { return s->stopState != kRunning || !s->jobs.empty(); });
      continue;
    }

    // Ask without the lock, so registrations and stops never wait for the spooler.
    std::vector<std::uint32_t> ids;
    for (const auto& job : s->jobs) ids.push_back(job.jobId);
    lock.unlock();
    std::vector<std::pair<std::uint32_t, SpoolerJobState>> states;
    for (std::uint32_t id : ids) {
      if (s->stopNow.load()) break;
      states.emplace_back(id, s->query(id));
    }
    lock.lock();

    std::vector<std::pair<MonitoredJob, std::uint8_t>> finished;
    for (const auto& [id, state] : states) {
      std::uint8_t result = kJobNotPrinted;
      if (IsFinalJobState(state)) {
        result = state == SpoolerJobState::Completed ? kJobPrinted : kJobNotPrinted;
      } else if (s->stopState == kStopWhenSettled && IsWaitingForSomeone(state)) {
        // The process ends now, not when someone resumes the queue.
        result = kJobSubmitted;
      } else {
        // Unreachable is not an outcome: the job is asked about again next time.
        continue;
      }
      for (auto it = s->jobs.begin(); it != s->jobs.end(); ++it) {
        if (it->jobId != id) continue;
        finished.emplace_back(std::move(*it), result);
        s->jobs.erase(it);
        break;
      }
    }
    // Jobs taken out of the list are recorded, also when a stop came meanwhile.
    if (!finished.empty()) {
      lock.unlock();
      for (const auto& [job, result] : finished)
        s->recorder(job.documentPath, job.printerName, job.hotFolderPath, result);
      lock.lock();
    }
    if (s->stopState == kStopNow) break;
    const int seen = s->stopState;
    if (!s->jobs.empty())
      s->wake.wait_for(lock, s->timings.pollInterval, [&] { return s->stopState != seen; });
  }
  s->running = false;
  lock.unlock();
  s->ended.notify_all();
}

bool SpoolerJobMonitor::Register(std::string_view printerName, std::uint32_t jobId,
                                 std::string_view documentPath, std::string_view hotFolderPath) {
  std::lock_guard lock(m_state->mutex);
  if (m_state->stopState == kStopNow) return false;
  if (!m_state->running) {
    // A thread that ended (idle stop) is replaced.
    if (m_state->thread.joinable()) m_state->thread.join();
    try {
      m_state->thread = std::thread(Run, m_state);
    } catch (const std::system_error&) {
      return false;
    }
    m_state->running = true;
  }
  m_state->jobs.push_back(
      {jobId, std::string(printerName), std::string(documentPath), std::string(hotFolderPath)});
  m_state->wake.notify_all();
  return true;
}

bool SpoolerJobMonitor::WaitForThread(std::optional<std::chrono::milliseconds> limit) {
  std::unique_lock lock(m_state->mutex);
  auto done = [&] { return !m_state->running; };
  if (limit) {
    if (!m_state->ended.wait_for(lock, *limit, done)) return false;
  } else {
    m_state->ended.wait(lock, done);
  }
  std::thread thread = std::move(m_state->thread);
  lock.unlock();
  if (thread.joinable()) thread.join();
  return true;
}

bool SpoolerJobMonitor::StopNow(Unfinished unfinished) {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->stopState = kStopNow;
    m_state->stopNow.store(true);
  }
  m_state->wake.notify_all();
  const bool ended = WaitForThread(m_state->timings.stopLimit);
  std::vector<MonitoredJob> rest;
  {
    std::lock_guard lock(m_state->mutex);
    rest.swap(m_state->jobs);
    // A thread stuck in a spooler call ends on its own; it owns a share of the state.
    if (!ended && m_state->thread.joinable()) m_state->thread.detach();
  }
  if (unfinished == Unfinished::Submitted) {
    for (const MonitoredJob& job : rest)
      m_state->recorder(job.documentPath, job.printerName, job.hotFolderPath, kJobSubmitted);
  }
  return ended;
}

bool SpoolerJobMonitor::StopWhenSettled(std::chrono::milliseconds limit) {
  {
    std::lock_guard lock(m_state->mutex);
    if (m_state->stopState == kStopNow) return true;
    m_state->stopState = kStopWhenSettled;
  }
  m_state->wake.notify_all();
  if (WaitForThread(limit)) return true;
  (void)StopNow(Unfinished::Submitted);  // unsettled either way
  return false;
}

bool SpoolerJobMonitor::StopWhenIdle(std::optional<std::chrono::milliseconds> limit) {
  {
    std::lock_guard lock(m_state->mutex);
    if (m_state->stopState != kRunning) return true;
    m_state->stopState = kStopWhenIdle;
  }
  m_state->wake.notify_all();
  return WaitForThread(limit);
}

std::size_t SpoolerJobMonitor::WatchedJobCount() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->jobs.size();
}

namespace {

// Never destroyed: printer workers may still register while the process exits.
SpoolerJobMonitor& ProcessMonitor() {
  static SpoolerJobMonitor* monitor = new SpoolerJobMonitor();
  return *monitor;
}

}  // namespace

void RegisterSpoolerJob(std::string_view printerName, std::uint32_t jobId, std::string_view documentPath,
                        std::string_view hotFolderPath) {
  // The sender leaves spooler jobs to the monitor: unfollowed, the job would
  // have no record at all.
  if (!ProcessMonitor().Register(printerName, jobId, documentPath, hotFolderPath))
    RecordJobHistory(documentPath, printerName, hotFolderPath, kJobSubmitted);
}

bool StopSpoolerMonitor() { return ProcessMonitor().StopNow(SpoolerJobMonitor::Unfinished::Submitted); }

bool StopSpoolerMonitorWhenSettled(std::chrono::milliseconds limit) {
  return ProcessMonitor().StopWhenSettled(limit);
}

bool StopSpoolerMonitorWhenIdle(std::optional<std::chrono::milliseconds> limit) {
  return ProcessMonitor().StopWhenIdle(limit);
}

}  // namespace corvada
