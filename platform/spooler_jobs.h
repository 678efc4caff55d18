// Spooler jobs: what the job monitor asks CUPS about a job it follows.
#pragma once

#include <cstdint>

namespace corvada {

// The state of one job as the spooler reports it.
enum class SpoolerJobState {
  Pending,      // waiting to print
  Paused,       // waiting to print on a queue that is paused (stopped)
  Held,         // held by a user or the server
  Processing,   // printing
  Stopped,      // printing paused, for example because the queue stopped
  Canceled,     // ended by a user or an administrator, not printed
  Aborted,      // ended by the server after an error, not printed
  Completed,    // printed
  Gone,         // the server does not know the job (any more) or will not say
  Unreachable,  // no answer from the server this time; asking again may work
};

// True for the states in which the job will not change any more.
[[nodiscard]] constexpr bool IsFinalJobState(SpoolerJobState state) {
  return state == SpoolerJobState::Canceled || state == SpoolerJobState::Aborted ||
         state == SpoolerJobState::Completed || state == SpoolerJobState::Gone;
}

// True for the states in which the job waits until someone acts: its queue
// is paused, or the job is held or stopped.
[[nodiscard]] constexpr bool IsWaitingForSomeone(SpoolerJobState state) {
  return state == SpoolerJobState::Paused || state == SpoolerJobState::Held ||
         state == SpoolerJobState::Stopped;
}

// Asks the current CUPS server for the state of job jobId over this thread's
// connection; a pending job on a paused queue is Paused. A broken connection
// gives Unreachable and is made anew on the next call.
[[nodiscard]] SpoolerJobState GetSpoolerJobState(std::uint32_t jobId);

}  // namespace corvada
