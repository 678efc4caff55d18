#include "common/system_services.h"

#include <malloc.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <vector>

namespace corvada {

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

void ReturnFreedMemory() {
  // One trim at a time: the allocator's first trim sets up its arena, and a
  // second one meanwhile walks it half made. That is the case wherever
  // nothing used the allocator before (a sanitizer's process). Never
  // destroyed: a worker may end during the process's exit.
  static auto* lock = new std::mutex();
  std::lock_guard<std::mutex> hold(*lock);
  malloc_trim(0);
}

void KeepFreedMemoryReturnable() {
  // A fixed threshold: large blocks are mapped on their own and unmapped when
  // freed, and every arena's top shrinks as it is freed.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

bool RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur == limit.rlim_max) return true;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) == 0) return true;
  // An unlimited hard limit still stops at the kernel's own.
  long kernel = 0;
  std::ifstream("/proc/sys/fs/nr_open") >> kernel;
  if (kernel <= 0 || static_cast<rlim_t>(kernel) >= limit.rlim_max) return false;
  limit.rlim_cur = static_cast<rlim_t>(kernel);
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace corvada
