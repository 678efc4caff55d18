// Running the programs a benchmark compares: one child process, timed from
// start to exit, with the kernel's own account of its peak memory.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct ProcessRun {
  int exitCode = -1;         // -1: not started, or ended by a signal
  double seconds = 0;        // wall time from spawn to exit
  std::chrono::steady_clock::time_point started;  // just before the spawn
  long peakResidentKib = 0;  // ru_maxrss of the child
  bool ok() const { return exitCode == 0; }
};

// Runs argv (looked up in PATH when it has no '/'), with stdin from
// /dev/null and stdout and stderr appended to logPath (discarded when empty).
ProcessRun RunProcess(const std::vector<std::string>& argv, const std::string& logPath = {});
