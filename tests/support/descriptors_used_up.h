// While one lives, the process can open no further descriptor: its soft limit
// is lowered and what is left under it is taken. Both go back at its end.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "common/file_descriptor.h"

namespace corvada {

class DescriptorsUsedUp {
 public:
  DescriptorsUsedUp() {
    m_ok = getrlimit(RLIMIT_NOFILE, &m_saved) == 0;
    rlimit low = m_saved;
    low.rlim_cur = 64;  // few to take, whatever the machine allows
    m_ok = m_ok && setrlimit(RLIMIT_NOFILE, &low) == 0;
    for (;;) {
      FileDescriptor fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      if (!fd.valid()) break;
      m_taken.push_back(std::move(fd));
    }
  }
  ~DescriptorsUsedUp() {
    m_taken.clear();
    if (m_ok) setrlimit(RLIMIT_NOFILE, &m_saved);
  }
  DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
  DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;
  bool ok() const { return m_ok; }

 private:
  rlimit m_saved{};
  bool m_ok = false;
  std::vector<FileDescriptor> m_taken;
};

}  // namespace corvada
