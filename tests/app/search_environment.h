// The surroundings of the printer search tests: configuration stores in a
// scratch folder, an empty driver directory, and the reference plug-in offered
// through a companion drop-in (or no plug-in at all); or, as a fresh install
// has it, the reference plug-in in the driver directory and no companion.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/common/scratch_dir.h"

namespace corvada {

class SearchEnvironment {
 public:
  explicit SearchEnvironment(bool withPlugin = true, bool inDriverDirectory = false) {
    namespace fs = std::filesystem;
    for (const char* folder : {"config", "config-dirs", "drivers", "conf", "companion", "shared"}) {
      fs::create_directories(m_root / folder);
      ::chmod((m_root / folder).c_str(), 0755);
    }
    setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (m_root / "config-dirs").c_str(), 1);
    setenv("CORVADA_SHARED_DIR", (m_root / "shared").c_str(), 1);
    setenv("CORVADA_DRIVER_DIR", (m_root / "drivers").c_str(), 1);
    setenv("CORVADA_COMPANION_DIR", (m_root / "conf").c_str(), 1);
    if (withPlugin && inDriverDirectory) {
      const std::string copy = m_root / "drivers/libcorvada-generic-pjl.so";
      fs::copy_file(GENERIC_PJL_PLUGIN, copy);
      ::chmod(copy.c_str(), 0755);
    } else if (withPlugin) {
      const std::string copy = m_root / "companion/libcorvada-generic-pjl.so";
      fs::copy_file(GENERIC_PJL_PLUGIN, copy);
      ::chmod(copy.c_str(), 0755);
      m_root.Write("conf/companion.conf", "DravoProInstallLocation=" + (m_root / "companion") + "\n");
    }
  }

  const ScratchDir& root() const { return m_root; }

  // The bytes of both stores' files (user, then machine) below the given
  // folders of the root, to tell whether anything wrote to them.
  std::string StoreBytes(std::string_view home = "config", std::string_view dirs = "config-dirs") const {
    const std::string name = "/Tessaly Ombrel/Corvada Hot Folder.conf";
    return m_root.Read(std::string(home) + name) + "|" + m_root.Read(std::string(dirs) + name);
  }

 private:
  ScratchDir m_root;
};

}  // namespace corvada
