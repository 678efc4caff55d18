// A library that leaves a mark when anything loads it: the file named by
// CORVADA_LOAD_MARKER is created by its constructor.
#include <cstdio>
#include <cstdlib>

namespace corvada {

__attribute__((constructor)) static void LeaveLoadMarker() {
  if (const char* path = std::getenv("CORVADA_LOAD_MARKER")) {
    if (std::FILE* file = std::fopen(path, "w")) std::fclose(file);
  }
}

}  // namespace corvada
