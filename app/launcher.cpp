// The launcher: a small program that carries the program as data, writes it
// to a private temporary file, starts it with its own arguments, waits for it
// and removes the file. The program learns the launcher's path from
// RunAsResourceParentPath_Varnel, so what it looks for beside itself is found
// beside the launcher. Built for the host and for i386 from this one source.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "app/exit_codes.h"

extern "C" const unsigned char corvada_embedded_program[];
extern "C" const unsigned char corvada_embedded_program_end[];

namespace {

constexpr const char* kModulePathVariable = "RunAsResourceParentPath_Varnel";
constexpr int kForwardedSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t g_child = 0;

// The program decides how to end; the launcher only passes the request on.
void ForwardSignal(int signal) {
  if (g_child > 0) ::kill(static_cast<pid_t>(g_child), signal);
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::string OwnPath(const char* argv0) {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length > 0) return std::string(buffer, static_cast<std::size_t>(length));
  char resolved[PATH_MAX];
  return argv0 && ::realpath(argv0, resolved) ? std::string(resolved) : std::string();
}

// A new file that only this user can read, write and run.
int CreateProgramFile(std::string& path) {
  const char* folder = ::getenv("TMPDIR");
  if (!folder || folder[0] != '/') folder = "/tmp";
  path = std::string(folder) + "/Corvada Hot Folder-XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fchmod(fd, 0700) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return -1;
  }
  return fd;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return ToInt(ExitCode::LauncherWaitFailed);
}

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  const std::size_t size = static_cast<std::size_t>(corvada_embedded_program_end - corvada_embedded_program);
  if (size == 0) return ToInt(ExitCode::LauncherNoProgram);

  // Stop requests wait until the program runs and are then passed on to it:
  // killed half-way, the launcher would leave its temporary copy behind.
  sigset_t forwarded, previous;
  sigemptyset(&forwarded);
  for (int signal : kForwardedSignals) sigaddset(&forwarded, signal);
  ::sigprocmask(SIG_BLOCK, &forwarded, &previous);

  std::string programPath;
  const int fd = CreateProgramFile(programPath);
  if (fd < 0) return ToInt(ExitCode::LauncherTempFile);
  const bool written = WriteAll(fd, corvada_embedded_program, size);
  if (::close(fd) != 0 || !written) {
    ::unlink(programPath.c_str());
    return ToInt(ExitCode::LauncherTempFile);
  }

  const std::string ownPath = OwnPath(argv[0]);
  if (!ownPath.empty()) ::setenv(kModulePathVariable, ownPath.c_str(), 1);

  struct sigaction forward {};
  forward.sa_handler = ForwardSignal;
  sigemptyset(&forward.sa_mask);
  forward.sa_flags = SA_RESTART;
  for (int signal : kForwardedSignals) ::sigaction(signal, &forward, nullptr);

  // The child reports a failed exec through this pipe; a successful exec
  // closes it unwritten.
  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) {
    ::unlink(programPath.c_str());
    return ToInt(ExitCode::LauncherStartFailed);
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(status[0]);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    ::execv(programPath.c_str(), argv);
    const int error = errno;
    [[maybe_unused]] const ssize_t ignored = ::write(status[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(status[1]);
  if (child < 0) {
    ::close(status[0]);
    ::unlink(programPath.c_str());
    return ToInt(ExitCode::LauncherStartFailed);
  }
  g_child = child;
  // A request that came in meanwhile is delivered now, and forwarded.
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);

  int execError = 0;
  ssize_t got;
  do {
    got = ::read(status[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  ::close(status[0]);
  // The running program keeps its file open; the name can go at once, so
  // nothing is left behind even if the launcher itself is killed.
  ::unlink(programPath.c_str());

  int childStatus = 0;
  pid_t waited;
  do {
    waited = ::waitpid(child, &childStatus, 0);
  } while (waited < 0 && errno == EINTR);
  if (got > 0) return ToInt(ExitCode::LauncherStartFailed);
  if (waited != child) return ToInt(ExitCode::LauncherWaitFailed);
  return ExitCodeOf(childStatus);
}
