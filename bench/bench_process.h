// Running the programs a benchmark compares: one child process, timed from
// start to exit, with the peak memory of the program itself.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace corvada {

struct ProcessRun {
  int exitCode = -1;                              // -1: not started, or ended by a signal
  double seconds = 0;                             // wall time from spawn to exit
  std::chrono::steady_clock::time_point started;  // just before the spawn
  // The child's own peak resident memory (VmHWM of its address space, read as
  // it exits); 0 when it could not be read.
  long peakResidentKib = 0;
  bool ok() const { return exitCode == 0; }
};

// Runs argv (looked up in PATH when it has no '/'), with stdin from
// /dev/null and stdout and stderr appended to logPath (discarded when empty).
ProcessRun RunProcess(const std::vector<std::string>& argv, const std::string& logPath = {});

}  // namespace corvada
