#include "common/system_services.h"

#include <malloc.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

std::string StripUserDomain(std::string_view name) {
  std::size_t slash = name.rfind('\\');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

std::string GetCurrentUserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (!found || !found->pw_name) return {};
  return StripUserDomain(found->pw_name);
}

void ReturnFreedMemory() { malloc_trim(0); }

void KeepFreedMemoryReturnable() {
  // A fixed threshold: large blocks are mapped on their own and unmapped when
  // freed, and every arena's top shrinks as it is freed.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}
