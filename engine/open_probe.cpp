#include "engine/open_probe.h"

#include <cerrno>

#include "platform/file_ready.h"

namespace corvada {

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

bool TryOpenExclusive(const std::string& path, ReadyFile* ready) {
  if (path.empty()) return false;
  // One open that refuses a link, and the writers asked of it.
  struct stat state {};
  FileDescriptor file = OpenRegularFileForReading(path, FinalLink::Refuse, &state);
  if (!file.valid() || ProbeFileHoldOfDescriptor(file.get(), path) != FileHold::Free) return false;
  if (ready) *ready = {std::move(file), state};
  return true;
}

}  // namespace corvada
