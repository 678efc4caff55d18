// An X server of a test's own for the programs it starts.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "tests/app/program_sandbox.h"

namespace corvada {

// Whether an X server of a test runs a window manager, as every desktop does:
// it frames a window after it is shown, places it and owns the title bar.
enum class WindowManager { None, Openbox };

// An X server of the test's own (1280 x 1024 like a small desktop), made the
// display of this process and its children while the object lives. It does
// not reset when its last client leaves: a program started next would find
// it gone for a moment. With WindowManager::Openbox, openbox manages it
// before the constructor returns.
class OwnDisplay {
 public:
  explicit OwnDisplay(const std::string& log, const std::string& screen = "1280x1024x24",
                      WindowManager manager = WindowManager::None) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    m_pid = SpawnWithLog({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                          "tcp", "-noreset"},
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
    if (manager == WindowManager::Openbox) StartOpenbox(log);
  }
  ~OwnDisplay() {
    if (m_manager > 0) {
      ::kill(m_manager, SIGTERM);
      ::waitpid(m_manager, nullptr, 0);
    }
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
  // ok() is false too when a window manager was asked for and did not start.
  bool ok() const { return !m_name.empty() && !m_managerFailed; }
  const char* name() const { return m_name.c_str(); }

 private:
  // openbox runs its startup command once it manages the screen; the test
  // waits for the file that command makes, so no window of the test is shown
  // before the manager would frame it.
  void StartOpenbox(const std::string& log) {
    namespace fs = std::filesystem;
    const fs::path ready = fs::temp_directory_path() / ("corvada-openbox-" + m_name.substr(1) + "-" +
                                                        std::to_string(::getpid()) + ".ready");
    fs::remove(ready);
    m_manager = SpawnWithLog({"openbox", "--sm-disable", "--startup", "touch " + ready.string()}, log);
    m_managerFailed = true;
    if (m_manager <= 0) return;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
      if (fs::exists(ready)) {
        m_managerFailed = false;
        fs::remove(ready);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  pid_t m_pid = -1;
  pid_t m_manager = -1;
  bool m_managerFailed = false;
  std::string m_name;
  std::optional<std::string> m_previous;
};

}  // namespace corvada
