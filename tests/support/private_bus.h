// A message bus of the test's own: dbus-daemon with the session bus's
// configuration (so it starts the services installed for session buses, such
// as the GVfs metadata daemon, with the test's environment) on a socket in a
// folder of the test's. Ended with the object.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace corvada {

class PrivateBus {
 public:
  explicit PrivateBus(const std::string& folder) {
    address = "unix:path=" + folder + "/bus";
    std::vector<std::string> argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--address=" + address};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&m_pid, "dbus-daemon", nullptr, nullptr, args.data(), environ) != 0) m_pid = -1;
    for (int i = 0; i < 500 && ::access((folder + "/bus").c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~PrivateBus() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  std::string address;

 private:
  pid_t m_pid = -1;
};

}  // namespace corvada
