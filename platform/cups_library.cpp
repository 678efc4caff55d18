#include "platform/cups_library.h"

#include <dlfcn.h>

#include "common/text.h"
#include "common/text_table.h"

namespace corvada {

namespace {

struct Loaded {
  CupsLibrary functions;
  bool ok = false;
  bool missing = false;
  std::string reason;  // the loader's own words when missing
};

Loaded Load() {
  Loaded loaded;
  // The interface this layer was built against.
  void* library = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = ::dlerror();
    loaded.missing = true;
    loaded.reason = reason ? reason : "libcups.so.2";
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

const CupsLibrary* LoadCups(std::string* error) {
  const Loaded& loaded = LoadOnce();
  // Worded when asked, in the language of that moment.
  if (!loaded.ok && error) {
    *error =
        loaded.missing
            ? WideToUtf8(FormatText(TextId::MSG_LBL_PRINTSERVER_LIBRARYMISSING, Utf8ToWide(loaded.reason)))
            : WideToUtf8(GetText(TextId::MSG_LBL_PRINTSERVER_LIBRARYINCOMPLETE));
  }
  return loaded.ok ? &loaded.functions : nullptr;
}

}  // namespace corvada
