#include "platform/dynlib.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/file_descriptor.h"

DllHandle::DllHandle(DllHandle&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_error(std::move(other.m_error)) {}

DllHandle& DllHandle::operator=(DllHandle&& other) noexcept {
  if (this != &other) {
    Free();
    m_handle = std::exchange(other.m_handle, nullptr);
    m_error = std::move(other.m_error);
  }
  return *this;
}

bool DllHandle::Load(const std::string& path, int flags) {
  Free();
  m_error.clear();
  if (path.empty() || path[0] != '/') {
    m_error = "Not an absolute path: \"" + path + "\".";
    return false;
  }
  m_handle = dlopen(path.c_str(), flags);
  if (!m_handle) {
    const char* reason = dlerror();
    m_error = reason ? reason : "The library could not be loaded.";
  }
  return m_handle != nullptr;
}

namespace {

std::string PathOfDescriptor(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

bool DllHandle::LoadCopy(const char* name, std::span<const unsigned char> image, int flags) {
  Free();
  m_error.clear();
  FileDescriptor file(::memfd_create(name, MFD_CLOEXEC));
  if (!file.valid()) {
    m_error = std::string("No in-memory file: ") + std::strerror(errno);
    return false;
  }
  errno = 0;
  if (!WriteAll(file.get(), std::string_view(reinterpret_cast<const char*>(image.data()), image.size()))) {
    m_error = std::string("The in-memory file could not be written: ") + std::strerror(errno ? errno : EIO);
    return false;
  }
  // The bytes were only read to be copied: their pages need not stay resident.
  const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto first = (reinterpret_cast<std::uintptr_t>(image.data()) + pageSize - 1) & ~(pageSize - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(image.data()) + image.size()) & ~(pageSize - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
  // The loader knows a library by the path it was loaded through: a number
  // that an earlier copy's descriptor had would name that copy.
  FileDescriptor named = std::move(file);
  for (;;) {
    void* earlier = dlopen(PathOfDescriptor(named.get()).c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!earlier) break;
    dlclose(earlier);
    FileDescriptor next(::fcntl(named.get(), F_DUPFD_CLOEXEC, named.get() + 1));
    if (!next.valid()) {
      m_error = std::string("The in-memory file could not be named: ") + std::strerror(errno);
      return false;
    }
    named = std::move(next);
  }
  // The mapping keeps the file: the descriptor can go once it is loaded.
  return Load(PathOfDescriptor(named.get()), flags);
}

void DllHandle::Free() {
  if (m_handle) {
    dlclose(m_handle);
    m_handle = nullptr;
  }
}

void* DllHandle::Symbol(const char* name) const {
  if (!m_handle || !name) return nullptr;
  return dlsym(m_handle, name);
}
