// An X server of a test's own for the programs it starts.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/app/program_sandbox.h"

// An X server of the test's own (1280 x 1024 like a small desktop), made the
// display of this process and its children while the object lives. It does
// not reset when its last client leaves: a program started next would find
// it gone for a moment.
class OwnDisplay {
 public:
  explicit OwnDisplay(const std::string& log, const std::string& screen = "1280x1024x24") {
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    m_pid = SpawnWithLog(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
        log);
    ::close(fds[1]);
    std::string number;
    char c = 0;
    pollfd wait{fds[0], POLLIN, 0};
    while (::poll(&wait, 1, 30000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return;
    m_name = ":" + number;
    if (const char* previous = getenv("DISPLAY")) m_previous = previous;
    setenv("DISPLAY", m_name.c_str(), 1);
  }
  ~OwnDisplay() {
    if (m_previous) {
      setenv("DISPLAY", m_previous->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;
  bool ok() const { return !m_name.empty(); }
  const char* name() const { return m_name.c_str(); }

 private:
  pid_t m_pid = -1;
  std::string m_name;
  std::optional<std::string> m_previous;
};
