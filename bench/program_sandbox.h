// The folders a benchmarked program uses, below one root, so that it never
// reads or writes the user's own.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

namespace corvada {

// The sandbox's folders below root, set in this process's environment (the
// program inherits them). Its runtime folder starts empty, as after a login.
inline void UseSandbox(const std::string& root) {
  namespace fs = std::filesystem;
  fs::remove_all(root + "/runtime");
  for (const char* sub :
       {"home", "config", "config-dirs", "data", "shared", "runtime", "drivers", "companions"})
    fs::create_directories(root + "/" + sub);
  fs::permissions(root + "/runtime", fs::perms::owner_all);
  const std::pair<const char*, std::string> variables[] = {
      {"HOME", root + "/home"},
      {"XDG_CONFIG_HOME", root + "/config"},
      {"XDG_CONFIG_DIRS", root + "/config-dirs"},
      {"XDG_DATA_HOME", root + "/data"},
      {"XDG_RUNTIME_DIR", root + "/runtime"},
      {"CORVADA_SHARED_DIR", root + "/shared"},
      {"CORVADA_DRIVER_DIR", root + "/drivers"},
      {"CORVADA_COMPANION_DIR", root + "/companions"},
  };
  for (const auto& [name, value] : variables) setenv(name, value.c_str(), 1);
}

// Starts program without arguments in the sandbox set in this process's
// environment, its input from /dev/null and its output appended to log.
// The process id, or -1 when it could not be started.
inline pid_t SpawnProgram(const std::string& program, const std::string& log) {
  std::string name = program;
  char* argv[] = {name.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace corvada
