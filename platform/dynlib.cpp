/*
 * Implements the move and load rules of DllHandle: a held handle is closed with dlclose before
 * another replaces it, and a moved-from object is left with a null handle, so its destructor frees
 * nothing.
 */
#include "platform/dynlib.h"

#include <utility>

namespace corvada {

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
  // An empty or relative path is refused before dlopen sees it, and error() quotes the path.
  if (path.empty() || path[0] != '/') {
    m_error = "Not an absolute path: \"" + path + "\".";
    return false;
  }
  m_handle = dlopen(path.c_str(), flags);
  if (!m_handle) {
    // dlerror may return null; a fixed message is used then.
    const char* reason = dlerror();
    m_error = reason ? reason : "The library could not be loaded.";
  }
  return m_handle != nullptr;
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

}  // namespace corvada
