// Prints what the program learns about its own location: the full name, then
// the folder, one per line.
#include <cstdio>

#include "common/paths.h"

int main() {
  using namespace corvada;
  std::printf("%s\n%s\n", GetModulePath(true).c_str(), GetModulePath(false).c_str());
  return 0;
}
