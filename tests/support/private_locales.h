// Locales built for a test into a private folder (LOCPATH), so that the test
// does not depend on the locales the machine has.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace corvada {

// Builds the named locales ("de_DE.UTF-8"); ok() tells whether all were built.
class PrivateLocales {
 public:
  explicit PrivateLocales(const std::vector<std::string>& names) {
    char folder[] = "/tmp/locales-XXXXXX";
    if (!mkdtemp(folder)) return;
    m_folder = folder;
    for (const std::string& name : names) {
      const std::string source = name.substr(0, name.find('.'));
      const std::string command =
          "localedef -i " + source + " -f UTF-8 " + m_folder + "/" + name + " 2>/dev/null";
      if (std::system(command.c_str()) != 0) return;
    }
    setenv("LOCPATH", m_folder.c_str(), 1);
    m_ok = true;
  }
  ~PrivateLocales() {
    unsetenv("LOCPATH");
    if (!m_folder.empty()) std::system(("rm -rf " + m_folder).c_str());
  }
  bool ok() const { return m_ok; }

 private:
  std::string m_folder;
  bool m_ok = false;
};

}  // namespace corvada
