// The folders a benchmarked program uses, below one root, so that it never
// reads or writes the user's own.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>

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
