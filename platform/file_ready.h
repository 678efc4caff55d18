// Whether a newly arrived file is complete: the one file-readiness module that
// the hot-folder workers and the job queue share.
//
// A file is ready once it has content and no process holds it open for
// writing. Who writes is asked of the kernel with a read lease
// (F_SETLEASE F_RDLCK fails while any descriptor is open for writing); where
// leases are not available (another user's file, file systems without leases)
// the descriptors in /proc/*/fd are searched instead.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace corvada {

enum class FileHold {
  Free,     // nobody has the file open for writing
  Writing,  // some process (this one included) has it open for writing
  Unknown,  // the file cannot be opened or examined
};

// One probe, without waiting: the lease, falling back to the descriptor scan.
[[nodiscard]] FileHold ProbeFileHold(const std::string& path);

// The same for a file the caller opened for reading only (fd), asked of the
// kernel on that descriptor; path is for the descriptor scan.
[[nodiscard]] FileHold ProbeFileHoldOfDescriptor(int fd, const std::string& path);

// The two probes on their own, for callers and tests that need one of them.
// ProbeFileHoldByLease gives Unknown where leases cannot be taken.
[[nodiscard]] FileHold ProbeFileHoldByLease(const std::string& path);
[[nodiscard]] FileHold ProbeFileHoldByScan(const std::string& path);

struct FileReadyTimings {
  // Give up when this much time has passed since the start.
  std::chrono::milliseconds total{5000};
  // Pause after a failed attempt, plus a random part below jitter so that
  // workers waiting on the same folder do not probe in step.
  std::chrono::milliseconds retry{2000};
  std::chrono::milliseconds jitter{100};
  // Does the pausing; tests may replace it to count or steer attempts.
  std::function<void(std::chrono::milliseconds)> sleep;
};

// Waits until the file has a size above zero and then until no process holds
// it open for writing, pausing between attempts. True when both held within
// timings.total; false for an empty path, a file that stays missing or empty,
// or one that is still being written when the time is up.
[[nodiscard]] bool WaitForFileReady(const std::string& path, const FileReadyTimings& timings = {});

}  // namespace corvada
