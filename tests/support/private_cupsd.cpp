/*
 * Runs the shared private cupsd and each test's own cupsd from the outside. The shared server's
 * address is read from a file that the fixture writes under CORVADA_CUPSD_STATE, and an empty
 * address means the fixture is not up. Every administration step goes through RunProgram, which
 * spawns the program without a shell, collects stdout and stderr through one pipe, and returns the
 * exit code. OwnCupsd drives the fixture script with start, stop, pause and resume on its own
 * state folder, and reads its address from that folder after a successful start.
 */
#include "tests/support/private_cupsd.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>

extern char** environ;

namespace corvada {

std::string PrivateCupsdServer() {
  // A missing or empty file leaves server empty, which every caller takes as the fixture not being
  // up.
  std::ifstream in(CORVADA_CUPSD_STATE "/cups_server");
  std::string server;
  std::getline(in, server);
  return server;
}

bool UsePrivateCupsd() {
  std::string server = PrivateCupsdServer();
  if (server.empty()) return false;
  // The overwrite flag 1 replaces any CUPS_SERVER the environment already had.
  return setenv("CUPS_SERVER", server.c_str(), 1) == 0;
}

std::string UniqueQueueName(const std::string& prefix) {
  static std::atomic<int> counter{0};
  // The process id keeps parallel test processes apart, and the atomic counter keeps calls apart
  // within one process, even across threads: prefix "q" gives "q_4242_1", then "q_4242_2".
  return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return -1;
  int pipeFds[2];
  // The O_CLOEXEC flag keeps both ends out of the child, but dup2 in the child gives the copies on
  // fds 1 and 2 no close-on-exec flag, so only they survive exec.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end before reading, or read would never see end of file while
  // the parent itself still holds a writer.
  close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  // Reads until every writer is gone, which includes grandchildren that kept stdout. A failed
  // spawn leaves no writer, so the loop ends at once with empty text.
  for (;;) {
    ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(pipeFds[0]);
  if (output) *output = text;
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A child killed by a signal reports -1, the same as a program that could not be started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool AddRawQueue(const std::string& name, const std::string& deviceUri, std::string* error) {
  std::string server = PrivateCupsdServer();
  if (server.empty()) {
    if (error) *error = "the private cupsd is not running";
    return false;
  }
  std::string output;
  int rc = RunProgram({"lpadmin", "-h", server, "-p", name, "-E", "-v", deviceUri}, &output);
  if (error) *error = output;
  return rc == 0;
}

bool RemoveQueue(const std::string& name) {
  std::string server = PrivateCupsdServer();
  return !server.empty() && RunProgram({"lpadmin", "-h", server, "-x", name}) == 0;
}

OwnCupsd::OwnCupsd(std::string stateDir) : m_state(std::move(stateDir)) {
  std::string output;
  // If start fails, m_server stays empty so ok() is false. The destructor still runs stop on the
  // folder.
  if (RunProgram({CORVADA_CUPSD_SCRIPT, "start", m_state}, &output) != 0) return;
  std::ifstream in(m_state + "/cups_server");
  std::getline(in, m_server);
}

OwnCupsd::~OwnCupsd() { RunProgram({CORVADA_CUPSD_SCRIPT, "stop", m_state}); }

bool OwnCupsd::Pause() { return RunProgram({CORVADA_CUPSD_SCRIPT, "pause", m_state}) == 0; }

bool OwnCupsd::Resume() { return RunProgram({CORVADA_CUPSD_SCRIPT, "resume", m_state}) == 0; }

}  // namespace corvada
