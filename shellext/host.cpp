// The handler library's host: the installer's registration step, and the
// context menu driven without a file manager.
//
//   corvada-hot-folder-shellext-host register | unregister
//   corvada-hot-folder-shellext-host query [--first N] [--last N] [--flags N] FILE...
//   corvada-hot-folder-shellext-host invoke OFFSET [--first N] [--last N] [--flags N] FILE...
//
// The library is loaded from the host's own folder. "query" prints the result
// code, then the inserted items, one per line, indented by level: id, label
// and "(disabled)"; a separator is "-". Both wait for the library's first
// refresh of what the menu shows. Exit code 0 on success, 1 on a failure
// code, 2 when the library or the command is not usable.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/headless/popup_menu_model.h"
#include "common/text.h"
#include "shellext/com.h"

namespace corvada {

namespace {

struct Handler {
  void* library = nullptr;
  DllGetClassObjectFunction getClassObject = nullptr;
  DllRegisterServerFunction registerServer = nullptr;
  DllUnregisterServerFunction unregisterServer = nullptr;
};

bool LoadHandler(Handler& handler) {
  char self[PATH_MAX];
  if (!::realpath("/proc/self/exe", self)) return false;
  std::string path = self;
  path = path.substr(0, path.rfind('/') + 1) + kHandlerLibraryName;
  handler.library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handler.library) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return false;
  }
  handler.getClassObject =
      reinterpret_cast<DllGetClassObjectFunction>(::dlsym(handler.library, "DllGetClassObject"));
  handler.registerServer =
      reinterpret_cast<DllRegisterServerFunction>(::dlsym(handler.library, "DllRegisterServer"));
  handler.unregisterServer =
      reinterpret_cast<DllUnregisterServerFunction>(::dlsym(handler.library, "DllUnregisterServer"));
  return handler.getClassObject && handler.registerServer && handler.unregisterServer;
}

void PrintItems(const std::vector<PopupMenuItem>& items, int level) {
  for (const PopupMenuItem& item : items) {
    const std::string indent(2 * level, ' ');
    if (item.type == PopupMenuItem::Type::Separator) {
      std::printf("%s-\n", indent.c_str());
      continue;
    }
    std::printf("%s%d %s%s\n", indent.c_str(), item.id, WideToUtf8(item.label).c_str(),
                item.enabled ? "" : " (disabled)");
    PrintItems(item.children, level + 1);
  }
}

int Report(HRESULT result) {
  std::printf("result 0x%08X\n", static_cast<unsigned>(result));
  return Succeeded(result) ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: corvada-hot-folder-shellext-host register | unregister\n"
               "       corvada-hot-folder-shellext-host query [--first N] [--last N] [--flags N] FILE...\n"
               "       corvada-hot-folder-shellext-host invoke OFFSET [--first N] [--last N] [--flags N] "
               "FILE...\n");
  return 2;
}

}  // namespace

}  // namespace corvada

int main(int argc, char** argv) {
  using namespace corvada;
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  Handler handler;
  if (!LoadHandler(handler)) return 2;
  if (command == "register") return Report(handler.registerServer());
  if (command == "unregister") return Report(handler.unregisterServer());
  if (command != "query" && command != "invoke") return Usage();

  int next = 2;
  unsigned offset = 0;
  if (command == "invoke") {
    if (argc < 3) return Usage();
    offset = static_cast<unsigned>(std::strtoul(argv[next++], nullptr, 10));
  }
  unsigned first = 1, last = 0x7FFF, flags = CMF_NORMAL;
  std::vector<const char*> files;
  for (; next < argc; ++next) {
    const std::string argument = argv[next];
    unsigned* value = argument == "--first"   ? &first
                      : argument == "--last"  ? &last
                      : argument == "--flags" ? &flags
                                              : nullptr;
    if (value && next + 1 < argc)
      *value = static_cast<unsigned>(std::strtoul(argv[++next], nullptr, 0));
    else
      files.push_back(argv[next]);
  }

  IClassFactory* factory = nullptr;
  HRESULT result = handler.getClassObject(CLSID_CorvadaContextMenuHandler, IID_IClassFactory,
                                          reinterpret_cast<void**>(&factory));
  if (!Succeeded(result)) return Report(result);
  // A file manager takes what the library knows at once; the host, asked
  // once, waits for the first refresh (settings read, print server asked).
  IMenuModelSource* source = nullptr;
  if (Succeeded(factory->QueryInterface(IID_IMenuModelSource, reinterpret_cast<void**>(&source)))) {
    constexpr unsigned kFirstRefreshLimitMs = 60000;
    source->WaitForFirstRefresh(kFirstRefreshLimitMs);
    source->Release();
  }
  IShellExtInit* init = nullptr;
  result = factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init));
  factory->Release();
  if (!Succeeded(result)) return Report(result);
  IContextMenu* menu = nullptr;
  const ShellSelection selection{files.data(), files.size()};
  result = init->Initialize(nullptr, &selection, nullptr);
  if (Succeeded(result)) result = init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu));
  init->Release();
  if (!Succeeded(result)) return Report(result);

  PopupMenuModel model;
  result = menu->QueryContextMenu(&model, 0, first, last, flags);
  if (command == "query") {
    const int code = Report(result);
    PrintItems(model.items, 0);
    menu->Release();
    return code;
  }
  if (Succeeded(result)) {
    const CommandInvokeInfo info{sizeof(CommandInvokeInfo), 0, CommandOffsetVerb(offset)};
    result = menu->InvokeCommand(&info);
  }
  menu->Release();
  return Report(result);
}
