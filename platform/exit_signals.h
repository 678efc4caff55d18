// The signals that ask a desktop program to end (SIGTERM, SIGHUP when the
// session goes away, SIGINT from a terminal), turned into an ordinary call on a
// thread of the watcher's own, so the program can run its normal exit
// sequence instead of dying in the middle of a job.
#pragma once

#include <functional>
#include <thread>

#include "common/file_descriptor.h"

namespace corvada {

class ExitSignalWatcher {
 public:
  ExitSignalWatcher() = default;
  // Stops watching and puts the previous signal actions back.
  ~ExitSignalWatcher();
  ExitSignalWatcher(const ExitSignalWatcher&) = delete;
  ExitSignalWatcher& operator=(const ExitSignalWatcher&) = delete;

  // Installs the handlers; onSignal receives the signal number on the
  // watcher's thread, once per signal delivered. Only one watcher can be
  // started in a process at a time; false then, or when it cannot start.
  [[nodiscard]] bool Start(std::function<void(int signal)> onSignal);
  void Stop();
  // Ends the calls but leaves the handlers in place for the rest of the
  // process: an exit under way takes a further request as made already,
  // rather than dying half way through by the default action.
  void StopCalls();

 private:
  void Run();
  void EndThread();

  FileDescriptor m_read;
  std::function<void(int)> m_onSignal;
  std::thread m_thread;
  bool m_started = false;
};

}  // namespace corvada
