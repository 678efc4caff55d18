// What a launcher test embeds in place of the program: writes its arguments,
// the launcher's variable and its own file name to $LAUNCHER_PROBE_OUT, one per
// line, then ends as its last argument says ("exit=N" or "kill=N"). With
// $LAUNCHER_PROBE_COPY it first copies the file it runs from there.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* out = std::getenv("LAUNCHER_PROBE_OUT");
  if (!out) return 99;
  if (const char* copy = std::getenv("LAUNCHER_PROBE_COPY")) {
    std::ifstream self("/proc/self/exe", std::ios::binary);
    std::ofstream(copy, std::ios::binary) << self.rdbuf();
  }
  std::ofstream file(out, std::ios::binary);
  for (int i = 0; i < argc; ++i) file << "arg:" << argv[i] << "\n";
  const char* variable = std::getenv("RunAsResourceParentPath_Varnel");
  file << "var:" << (variable ? variable : "(unset)") << "\n";
  char self[4096] = {};
  [[maybe_unused]] const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  file << "exe:" << self << "\n";
  file.close();
  const std::string last = argc > 1 ? argv[argc - 1] : "";
  if (last.rfind("kill=", 0) == 0) ::raise(std::atoi(last.c_str() + 5));
  if (last.rfind("exit=", 0) == 0) return std::atoi(last.c_str() + 5);
  return 0;
}
