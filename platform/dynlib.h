// Shared objects loaded at run time (printer-model plug-ins, the user interface).
#pragma once

#include <dlfcn.h>

#include <string>

namespace corvada {

// Owns one dlopen handle. Only an absolute path is ever loaded: a bare name
// would let the library search path (LD_LIBRARY_PATH, the cache) decide what
// code runs.
class DllHandle {
 public:
  DllHandle() = default;
  ~DllHandle() { Free(); }
  DllHandle(DllHandle&& other) noexcept;
  DllHandle& operator=(DllHandle&& other) noexcept;
  DllHandle(const DllHandle&) = delete;
  DllHandle& operator=(const DllHandle&) = delete;

  // Frees what is held, then loads the shared object at path with flags
  // (RTLD_NOW or RTLD_LAZY, with RTLD_LOCAL or RTLD_GLOBAL). False for a path
  // that is not absolute or that the loader refuses; error() says why.
  [[nodiscard]] bool Load(const std::string& path, int flags = RTLD_NOW | RTLD_LOCAL);
  void Free();

  [[nodiscard]] bool IsLoaded() const { return m_handle != nullptr; }
  // The address of an exported symbol, or null.
  [[nodiscard]] void* Symbol(const char* name) const;
  [[nodiscard]] const std::string& error() const { return m_error; }

 private:
  void* m_handle = nullptr;
  std::string m_error;
};

}  // namespace corvada
