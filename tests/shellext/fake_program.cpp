// Stands in for the program beside the handler library: records its
// arguments, NUL-separated, in a new file of $CORVADA_FAKE_PROGRAM_DIR.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* dir = std::getenv("CORVADA_FAKE_PROGRAM_DIR");
  if (!dir) return 1;
  const std::string name = std::string(dir) + "/" + std::to_string(::getpid());
  {
    std::ofstream out(name + ".tmp", std::ios::binary);
    for (int i = 0; i < argc; ++i) out << argv[i] << '\0';
  }
  // Appears whole or not at all.
  return std::rename((name + ".tmp").c_str(), (name + ".args").c_str()) == 0 ? 0 : 1;
}
