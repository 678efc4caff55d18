// The plug-in's side of the dialog: the dialog module is loaded from the
// plug-in's own folder when the dialog is asked for, never before.
#include <dlfcn.h>

#include <memory>

#include "common/trusted_location.h"
#include "plugins/generic_pjl_dialog.h"

namespace corvada {

namespace {

struct ModuleClose {
  void operator()(void* module) const { ::dlclose(module); }
};

// The dialog module's path: beside the file this plug-in was loaded from.
std::string DialogModulePath() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<const void*>(&DialogModulePath), &info) || !info.dli_fname) return {};
  std::unique_ptr<char, decltype(&::free)> self(::realpath(info.dli_fname, nullptr), &::free);
  if (!self) return {};
  const std::string path = self.get();
  return path.substr(0, path.rfind('/') + 1) + CORVADA_GENERIC_PJL_DIALOG_FILE;
}

}  // namespace

bool ShowGenericPjlDialog(PluginWindowHandle parent, std::u16string& name, GenericPjlSettings& settings,
                          bool readOnly) {
  // The module is code run in the program: it is held to the plug-ins' own rule.
  const std::string path = DialogModulePath();
  if (path.empty() || !IsTrustedCodeFile(path)) return false;
  // The GUI toolkit it brings does not take unloading well, so it stays.
  std::unique_ptr<void, ModuleClose> module(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
  if (!module) return false;
  const auto entry =
      reinterpret_cast<GenericPjlDialogEntry>(::dlsym(module.get(), kGenericPjlDialogEntryName));
  return entry && entry(parent, &name, &settings, readOnly);
}

}  // namespace corvada
