#include "bench/bench_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace corvada {

namespace {

// The program file argv[0] names, looked up in PATH as a shell would.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= folders.size();) {
    const std::size_t colon = std::min(folders.find(':', at), folders.size());
    const std::string candidate = folders.substr(at, colon - at) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = colon + 1;
  }
  return name;
}

// VmHWM of a live process, in KiB; 0 when it cannot be read.
long PeakResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

}  // namespace

// The kernel's ru_maxrss of a child also counts the address space it was
// spawned from (a vfork shares the parent's, a fork copies it), so a large
// benchmark would make a small program look large. The child is traced
// instead, only to stop it as it exits, while its own address space still
// exists: its VmHWM then is the program's own peak.
ProcessRun RunProcess(const std::vector<std::string>& argv, const std::string& logPath) {
  ProcessRun run;
  if (argv.empty()) return run;
  const std::string program = FindProgram(argv[0]);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int output =
      open(logPath.empty() ? "/dev/null" : logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (input < 0 || output < 0) {
    if (input >= 0) close(input);
    if (output >= 0) close(output);
    return run;
  }
  const auto start = std::chrono::steady_clock::now();
  run.started = start;
  const pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe in the child of a threaded process.
    if (dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0) _exit(127);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    execv(program.c_str(), args.data());
    _exit(127);
  }
  close(input);
  close(output);
  if (pid < 0) return run;
  bool traced = false;
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, 0) < 0) {
      if (errno == EINTR) continue;
      return run;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    const int event = status >> 16;
    int deliver = 0;
    if (!traced && WSTOPSIG(status) == SIGSTOP) {
      // The stop before exec: from here on only its exit stops it (and the
      // program dies with the benchmark).
      traced = ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                      PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL) == 0;
    } else if (event == PTRACE_EVENT_EXIT) {
      run.peakResidentKib = PeakResidentKib(pid);
    } else if (event == 0) {
      deliver = WSTOPSIG(status);  // a signal for the program: handed on
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace corvada
