#include "platform/cups_library.h"

#include <dlfcn.h>

namespace {

struct Loaded {
  CupsLibrary functions;
  bool ok = false;
  CupsLibraryFault fault = CupsLibraryFault::kNone;
  std::string reason;
  std::string error;
};

Loaded Load() {
  Loaded loaded;
  // The interface this layer was built against.
  void* library = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = ::dlerror();
    loaded.fault = CupsLibraryFault::kMissing;
    loaded.reason = reason ? reason : "libcups.so.2";
    loaded.error = "The print server library (libcups) is missing or cannot be loaded: " + loaded.reason + ".";
    return loaded;
  }
  bool complete = true;
#define CORVADA_CUPS_RESOLVE(name)                                                      \
  loaded.functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
  complete = complete && loaded.functions.name;
  CORVADA_CUPS_FUNCTIONS(CORVADA_CUPS_RESOLVE)
#undef CORVADA_CUPS_RESOLVE
  // Kept loaded for the process's life: connections of other threads use it.
  loaded.ok = complete;
  if (!complete) {
    loaded.fault = CupsLibraryFault::kIncomplete;
    loaded.error = "The print server library (libcups) is too old or incomplete.";
  }
  return loaded;
}

const Loaded& LoadOnce() {
  static const Loaded loaded = Load();
  return loaded;
}

}  // namespace

ipp_t* NewUserRequest(ipp_op_t operation, const char* targetAttribute, const char* uri) {
  ipp_t* request = Cups().ippNewRequest(operation);
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, targetAttribute, nullptr, uri);
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                      Cups().cupsUser());
  return request;
}

CupsLibraryFault GetCupsLibraryFault(std::string* reason) {
  if (reason) *reason = LoadOnce().reason;
  return LoadOnce().fault;
}

const CupsLibrary* LoadCups(std::string* error) {
  const Loaded& loaded = LoadOnce();
  if (!loaded.ok && error) *error = loaded.error;
  return loaded.ok ? &loaded.functions : nullptr;
}
