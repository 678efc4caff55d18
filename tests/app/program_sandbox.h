// Running the real program in tests: a child process with its output in a
// log file, and a sandbox of folders and variables so that it touches nothing
// of the machine's.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace corvada {

// Waits until condition holds; the limit only keeps a broken run from hanging.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Starts argv[0] (looked up in PATH when it has no "/") with no input and its
// output appended to log; the process id, or -1 when it did not start.
inline pid_t SpawnWithLog(std::vector<std::string> argv, const std::string& log) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The program as a child process with its output in a log file.
class ProgramProcess {
 public:
  // program: the file to start, the program itself unless a test starts it
  // another way (through the launcher).
  ProgramProcess(const std::vector<std::string>& arguments, const std::string& log,
                 const std::string& program = CORVADA_PROGRAM) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    m_pid = SpawnWithLog(std::move(argv), log);
  }
  ~ProgramProcess() {
    if (m_pid > 0 && !m_code) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  bool started() const { return m_pid > 0; }
  pid_t pid() const { return m_pid; }
  void Signal(int signal) { ::kill(m_pid, signal); }
  // The exit code (128 + signal when killed), or none while it runs after limit.
  std::optional<int> WaitForExit(std::chrono::seconds limit = std::chrono::seconds(60)) {
    WaitUntil(
        [&] {
          int status = 0;
          if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
          m_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return true;
        },
        limit);
    return m_code;
  }

 private:
  pid_t m_pid = -1;
  std::optional<int> m_code;
};

// Makes home, configuration, data, runtime, shared and driver folders below
// dir and points the program's variables at them.
inline void PrepareProgramSandbox(const std::string& dir) {
  namespace fs = std::filesystem;
  const fs::path root(dir);
  for (const char* folder : {"home", "config", "config-dirs", "data", "shared", "drivers"})
    fs::create_directories(root / folder);
  fs::create_directories(root / "runtime");
  fs::permissions(root / "runtime", fs::perms::owner_all);
  const std::pair<const char*, fs::path> variables[] = {
      {"HOME", root / "home"},
      {"XDG_CONFIG_HOME", root / "config"},
      {"XDG_CONFIG_DIRS", root / "config-dirs"},
      {"XDG_DATA_HOME", root / "data"},
      {"XDG_RUNTIME_DIR", root / "runtime"},
      {"CORVADA_SHARED_DIR", root / "shared"},
      {"CORVADA_DRIVER_DIR", root / "drivers"},
      {"LSAN_OPTIONS", fs::path(std::string("suppressions=") + CORVADA_TEST_FIXTURES + "/lsan_gui.supp")},
  };
  for (const auto& [name, value] : variables) setenv(name, value.c_str(), 1);
}

}  // namespace corvada
