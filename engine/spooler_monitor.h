// The spooler job monitor: follows every spooler job the job sender started
// until the spooler reports its end, then writes the job's history record
// (completed = printed; canceled, aborted or vanished = not printed). A job
// the monitor stops following before it ends (the process ends while the job
// waits on a paused queue) is recorded as submitted: handed to the spooler,
// outcome not followed.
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

namespace corvada {

class SpoolerJobMonitor {
 public:
  // Asks the spooler for a job's state; called on the monitor thread only.
  using StateQuery = std::function<SpoolerJobState(std::uint32_t jobId)>;
  // Records a job with its history result (kJobPrinted, kJobNotPrinted or
  // kJobSubmitted); called on the monitor thread, and for jobs handed over as
  // submitted on the thread that stops the monitor.
  using Recorder = std::function<void(const std::string& documentPath, const std::string& printerName,
                                      const std::string& hotFolderPath, std::uint8_t result)>;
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

  // Follows job jobId, started for documentPath from hotFolderPath (empty
  // when none); its record names the printer printerName, the name the user
  // sees. Starts the thread when none runs.
  // Returns false, and the job is not followed, after StopNow or when no
  // thread can be started.
  [[nodiscard]] bool Register(std::string_view printerName, std::uint32_t jobId,
                              std::string_view documentPath, std::string_view hotFolderPath);

  // What a stop does with the jobs still watched.
  enum class Unfinished { Dropped, Submitted };

  // Ends the thread at once and waits for it at most the stop limit; jobs
  // still watched are dropped unrecorded, or recorded as submitted. No job is
  // followed afterwards. Returns whether the thread has ended; one that did
  // not yet ends by itself later.
  [[nodiscard]] bool StopNow(Unfinished unfinished = Unfinished::Dropped);

  // Lets the thread end once no job is watched and waits for it, without limit
  // or at most limit. Returns at once (true) when a stop was already asked for
  // or no thread runs; false when the limit passed first.
  [[nodiscard]] bool StopWhenIdle(std::optional<std::chrono::milliseconds> limit = std::nullopt);

  // For a process that is about to end: waits until every watched job has
  // ended or waits for someone to act (a paused queue, a held or stopped
  // job), which is recorded as submitted at once, and then ends the thread.
  // Jobs still watched after limit are recorded as submitted, and nothing is
  // followed afterwards. Returns whether every job was settled before limit
  // (true at once after StopNow).
  [[nodiscard]] bool StopWhenSettled(std::chrono::milliseconds limit);

  // Jobs watched now.
  [[nodiscard]] std::size_t WatchedJobCount() const;

 private:
  struct State;
  static void Run(std::shared_ptr<State> state);
  [[nodiscard]] bool WaitForThread(std::optional<std::chrono::milliseconds> limit);

  std::shared_ptr<State> m_state;
};

// The process-wide monitor of the job sender and the application. A job it
// cannot follow (after the exit's stop, or without a thread) is recorded as
// submitted at once.
void RegisterSpoolerJob(std::string_view printerName, std::uint32_t jobId, std::string_view documentPath,
                        std::string_view hotFolderPath);
// Application exit: stop now, waiting at most 5000 ms; jobs still watched are
// recorded as submitted.
[[nodiscard]] bool StopSpoolerMonitor();
// Waits until every registered job is recorded.
[[nodiscard]] bool StopSpoolerMonitorWhenIdle(std::optional<std::chrono::milliseconds> limit = std::nullopt);
// Command-line printing: waits for the jobs that can end by themselves,
// records the others as submitted (StopWhenSettled) and ends the monitor.
[[nodiscard]] bool StopSpoolerMonitorWhenSettled(std::chrono::milliseconds limit);

}  // namespace corvada
