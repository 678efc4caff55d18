// The spooler job monitor: follows every spooler job the job sender started
// until the spooler reports its end, then writes the job's history record
// (completed = printed; canceled, aborted or vanished = not printed).
//
// One thread with one spooler connection of its own polls the state of each
// watched job. A job whose state cannot be learnt because the spooler does not
// answer stays watched and is asked again at the next poll.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/spooler_jobs.h"

class SpoolerJobMonitor {
 public:
  // Asks the spooler for a job's state; called on the monitor thread only.
  using StateQuery = std::function<SpoolerJobState(std::uint32_t jobId)>;
  // Records a finished job; called on the monitor thread only.
  using Recorder = std::function<void(const std::string& documentPath, const std::string& printerName,
                                      const std::string& hotFolderPath, bool printed)>;
  struct Timings {
    std::chrono::milliseconds pollInterval{1000};
    // How long StopNow waits for the thread.
    std::chrono::milliseconds stopLimit{5000};
  };

  // Defaults: CUPS (GetSpoolerJobState) and the job history (WriteJobHistory).
  SpoolerJobMonitor();
  SpoolerJobMonitor(StateQuery query, Recorder recorder, Timings timings);
  // Stops as StopNow does.
  ~SpoolerJobMonitor();
  SpoolerJobMonitor(const SpoolerJobMonitor&) = delete;
  SpoolerJobMonitor& operator=(const SpoolerJobMonitor&) = delete;

  // Follows job jobId of printerName, started for documentPath from
  // hotFolderPath (empty when none). Starts the thread when none runs.
  // Returns false, and the job is not followed, after StopNow or when no
  // thread can be started.
  bool Register(std::string_view printerName, std::uint32_t jobId, std::string_view documentPath,
                std::string_view hotFolderPath);

  // Ends the thread at once (jobs still watched are left unrecorded) and waits
  // for it at most the stop limit. No job is followed afterwards. Returns
  // whether the thread has ended; one that did not yet ends by itself later.
  bool StopNow();

  // Lets the thread end once no job is watched and waits for it, without limit
  // or at most limit. Returns at once (true) when a stop was already asked for
  // or no thread runs; false when the limit passed first.
  bool StopWhenIdle(std::optional<std::chrono::milliseconds> limit = std::nullopt);

  // Jobs watched now.
  std::size_t WatchedJobCount() const;

 private:
  struct State;
  static void Run(std::shared_ptr<State> state);
  bool WaitForThread(std::optional<std::chrono::milliseconds> limit);

  std::shared_ptr<State> m_state;
};

// The process-wide monitor of the job sender and the application.
void RegisterSpoolerJob(std::string_view printerName, std::uint32_t jobId, std::string_view documentPath,
                        std::string_view hotFolderPath);
// Application exit: stop now, waiting at most 5000 ms.
bool StopSpoolerMonitor();
// Command-line printing: wait until every registered job is recorded.
bool StopSpoolerMonitorWhenIdle(std::optional<std::chrono::milliseconds> limit = std::nullopt);
