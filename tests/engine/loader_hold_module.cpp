// A library whose loading holds the dynamic loader's lock for as long as a
// test wants: its constructor, which runs under that lock, writes a byte to
// the first descriptor CORVADA_LOADER_HOLD names ("ready release") and waits
// for a byte on the second.
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace corvada {

__attribute__((constructor)) static void HoldLoaderLock() {
  const char* descriptors = std::getenv("CORVADA_LOADER_HOLD");
  int ready = -1;
  int release = -1;
  if (!descriptors || std::sscanf(descriptors, "%d %d", &ready, &release) != 2) return;
  const char byte = 1;
  if (write(ready, &byte, 1) != 1) return;
  char answer = 0;
  while (read(release, &answer, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace corvada
