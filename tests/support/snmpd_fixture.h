// What tests need of the printer agent fixture (tests/fixtures/snmpd.sh): the
// port an agent listens on, and running the fixture's scripts.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace corvada {

// The UDP port of the agent started with state as its folder; 0 when none runs.
inline std::uint16_t SnmpdPort(const std::string& state) {
  std::ifstream in(state + "/snmpd_address");
  std::string text;
  std::getline(in, text);
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return 0;
  try {
    return static_cast<std::uint16_t>(std::stoi(text.substr(colon + 1)));
  } catch (...) {
    return 0;
  }
}

// Runs a script (args[0]) with this process's environment and waits for it;
// its exit code, or -1 when it did not start or did not exit normally.
inline int RunScript(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace corvada
