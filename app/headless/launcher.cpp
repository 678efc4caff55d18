// The launcher: a small program that carries the program as data, writes it
// to a private temporary file, starts it with its own arguments, waits for it
// and removes the file. The program learns the launcher's path from
// RunAsResourceParentPath_Varnel, so what it looks for beside itself (its
// user interface, the language file, help) is found beside the launcher. Where the temporary folder does not
// let programs run (mounted noexec), the program runs from an in-memory copy instead. Each of the launcher's
// own exit codes comes with a line on stderr that says why. Built for the host and for i386 from this one
// source.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/headless/exit_codes.h"

extern char** environ;

namespace corvada {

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

const char* TemporaryFolder() {
  const char* folder = ::getenv("TMPDIR");
  return folder && folder[0] == '/' ? folder : "/tmp";
}

// Ends the launcher with one of its own codes and one line on stderr.
int Fail(ExitCode code, const std::string& reason, int error = 0) {
  std::string line = "Corvada Hot Folder launcher: " + reason;
  if (error != 0) line += std::string(": ") + std::strerror(error);
  std::fprintf(stderr, "%s\n", line.c_str());
  return ToInt(code);
}

// Runs the program from an anonymous in-memory file; returns only on
// failure, with its errno.
int ExecInMemory(char** argv, const unsigned char* program, std::size_t size) {
  const int fd = ::memfd_create("Corvada Hot Folder", MFD_CLOEXEC);
  if (fd < 0) return errno;
  if (!WriteAll(fd, program, size)) return errno != 0 ? errno : EIO;
  ::fexecve(fd, argv, environ);
  return errno;
}

// A new file that only this user can read, write and run.
int CreateProgramFile(std::string& path) {
  path = std::string(TemporaryFolder()) + "/Corvada Hot Folder-XXXXXX";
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
  return Fail(ExitCode::LauncherWaitFailed, "the program's end could not be learnt");
}

}  // namespace

}  // namespace corvada

int main(int argc, char** argv) {
  using namespace corvada;
  (void)argc;
  const std::size_t size = static_cast<std::size_t>(corvada_embedded_program_end - corvada_embedded_program);
  if (size == 0) return Fail(ExitCode::LauncherNoProgram, "the launcher carries no program");

  // Stop requests wait until the program runs and are then passed on to it:
  // killed half-way, the launcher would leave its temporary copy behind.
  sigset_t forwarded, previous;
  sigemptyset(&forwarded);
  for (int signal : kForwardedSignals) sigaddset(&forwarded, signal);
  ::sigprocmask(SIG_BLOCK, &forwarded, &previous);

  const std::string noTemporaryFile =
      std::string("the program's temporary copy could not be written in ") + TemporaryFolder() + " (TMPDIR)";
  std::string programPath;
  const int fd = CreateProgramFile(programPath);
  if (fd < 0) return Fail(ExitCode::LauncherTempFile, noTemporaryFile, errno);
  const bool written = WriteAll(fd, corvada_embedded_program, size);
  int writeError = errno;
  if (::close(fd) != 0 || !written) {
    if (written) writeError = errno;
    ::unlink(programPath.c_str());
    return Fail(ExitCode::LauncherTempFile, noTemporaryFile, writeError);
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
    const int error = errno;
    ::unlink(programPath.c_str());
    return Fail(ExitCode::LauncherStartFailed, "the program could not be started", error);
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(status[0]);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    ::execv(programPath.c_str(), argv);
    int error = errno;
    // A temporary folder mounted noexec refuses to run the copy.
    if (error == EACCES || error == EPERM) error = ExecInMemory(argv, corvada_embedded_program, size);
    [[maybe_unused]] const ssize_t ignored = ::write(status[1], &error, sizeof error);
    ::_exit(127);
  }
  const int forkError = errno;
  ::close(status[1]);
  if (child < 0) {
    ::close(status[0]);
    ::unlink(programPath.c_str());
    return Fail(ExitCode::LauncherStartFailed, "the program could not be started", forkError);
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
  if (got > 0) return Fail(ExitCode::LauncherStartFailed, "the program could not be started", execError);
  if (waited != child)
    return Fail(ExitCode::LauncherWaitFailed, "the program's end could not be learnt", errno);
  return ExitCodeOf(childStatus);
}
