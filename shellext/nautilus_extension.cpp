// The GNOME Files extension: a menu provider that offers the handler
// library's menu for the selected local files. The library is loaded from the
// extension's own folder (links resolved: the file manager loads the
// extension through a link in its extension folder).
#include <dlfcn.h>
#include <gio/gio.h>
#include <glib-object.h>
#include <limits.h>
#include <stdlib.h>

// The header declares the module's entry points without C linkage, which the
// file manager looks up by their plain names.
extern "C" {
#include <nautilus-extension.h>
}

#include <string>
#include <vector>

#include "app/popup_menu_model.h"
#include "shellext/com.h"

namespace {

constexpr unsigned kFirstId = 1;
constexpr unsigned kLastId = 0x7FFF;

GType g_providerType = 0;

struct MenuProvider {
  GObject parent;
};
struct MenuProviderClass {
  GObjectClass parent;
};

// Never unloaded: menu items may still hold handler objects.
DllGetClassObjectFunction HandlerEntry() {
  static const DllGetClassObjectFunction entry = []() -> DllGetClassObjectFunction {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&HandlerEntry), &info) || !info.dli_fname) return nullptr;
    char resolved[PATH_MAX];
    if (!::realpath(info.dli_fname, resolved)) return nullptr;
    std::string path = resolved;
    path = path.substr(0, path.rfind('/') + 1) + kHandlerLibraryName;
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      g_warning("Corvada Hot Folder: %s", ::dlerror());
      return nullptr;
    }
    return reinterpret_cast<DllGetClassObjectFunction>(::dlsym(library, "DllGetClassObject"));
  }();
  return entry;
}

// A menu item's command: the handler object that built the menu and the
// command's offset from its first id. The item holds a reference.
struct Command {
  IContextMenu* menu;
  unsigned offset;
};

void OnActivate(NautilusMenuItem*, gpointer data) {
  const auto* command = static_cast<Command*>(data);
  const CommandInvokeInfo info{sizeof(CommandInvokeInfo), 0, CommandOffsetVerb(command->offset)};
  if (!Succeeded(command->menu->InvokeCommand(&info)))
    g_warning("Corvada Hot Folder: the program could not be started");
}

void FreeCommand(gpointer data, GClosure*) {
  auto* command = static_cast<Command*>(data);
  command->menu->Release();
  delete command;
}

std::string ToUtf8(const std::u16string& text) {
  gchar* converted = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text.data()),
                                     static_cast<glong>(text.size()), nullptr, nullptr, nullptr);
  std::string result = converted ? converted : "";
  g_free(converted);
  return result;
}

NautilusMenuItem* MakeMenuItem(const PopupMenuItem& item, IContextMenu* menu) {
  const std::string name = "CorvadaHotFolder::" + std::to_string(item.id);
  NautilusMenuItem* result =
      nautilus_menu_item_new(name.c_str(), ToUtf8(item.label).c_str(), nullptr, nullptr);
  g_object_set(result, "sensitive", item.enabled ? TRUE : FALSE, nullptr);
  if (item.type == PopupMenuItem::Type::Submenu) {
    NautilusMenu* submenu = nautilus_menu_new();
    for (const PopupMenuItem& child : item.children) {
      if (child.type == PopupMenuItem::Type::Separator) continue;
      NautilusMenuItem* childItem = MakeMenuItem(child, menu);
      nautilus_menu_append_item(submenu, childItem);
      g_object_unref(childItem);
    }
    nautilus_menu_item_set_submenu(result, submenu);
    g_object_unref(submenu);
  } else {
    menu->AddRef();
    g_signal_connect_data(result, "activate", G_CALLBACK(OnActivate),
                          new Command{menu, static_cast<unsigned>(item.id) - kFirstId}, FreeCommand,
                          static_cast<GConnectFlags>(0));
  }
  return result;
}

// A new handler object initialised with paths, as its menu interface.
IContextMenu* CreateHandler(const std::vector<const char*>& paths) {
  DllGetClassObjectFunction entry = HandlerEntry();
  if (!entry) return nullptr;
  IClassFactory* factory = nullptr;
  if (!Succeeded(
          entry(CLSID_CorvadaContextMenuHandler, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
    return nullptr;
  IShellExtInit* init = nullptr;
  const HRESULT created =
      factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init));
  factory->Release();
  if (!Succeeded(created)) return nullptr;
  IContextMenu* menu = nullptr;
  const ShellSelection selection{paths.data(), paths.size()};
  if (Succeeded(init->Initialize(nullptr, &selection, nullptr)))
    init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu));
  init->Release();
  return menu;
}

GList* GetFileItems(NautilusMenuProvider*, GList* files) {
  std::vector<std::string> paths;
  for (GList* node = files; node; node = node->next) {
    GFile* location = nautilus_file_info_get_location(NAUTILUS_FILE_INFO(node->data));
    if (!location) continue;
    gchar* path = g_file_get_path(location);  // null for a file that is not local
    g_object_unref(location);
    if (path) paths.emplace_back(path);
    g_free(path);
  }
  if (paths.empty()) return nullptr;
  std::vector<const char*> pointers;
  for (const std::string& path : paths) pointers.push_back(path.c_str());

  IContextMenu* menu = CreateHandler(pointers);
  if (!menu) return nullptr;
  PopupMenuModel model;
  GList* items = nullptr;
  if (Succeeded(menu->QueryContextMenu(&model, 0, kFirstId, kLastId, CMF_NORMAL)) && !model.items.empty())
    items = g_list_append(nullptr, MakeMenuItem(model.items.front(), menu));
  menu->Release();
  return items;
}

GList* GetBackgroundItems(NautilusMenuProvider*, NautilusFileInfo*) { return nullptr; }

void InitMenuProvider(gpointer iface, gpointer) {
  auto* provider = static_cast<NautilusMenuProviderInterface*>(iface);
  provider->get_file_items = GetFileItems;
  provider->get_background_items = GetBackgroundItems;
}

void RegisterProviderType(GTypeModule* module) {
  const GTypeInfo info = {sizeof(MenuProviderClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                          sizeof(MenuProvider),      0,       nullptr, nullptr};
  g_providerType = g_type_module_register_type(module, G_TYPE_OBJECT, "CorvadaHotFolderMenuProvider", &info,
                                               GTypeFlags(0));
  const GInterfaceInfo menuProvider = {InitMenuProvider, nullptr, nullptr};
  g_type_module_add_interface(module, g_providerType, NAUTILUS_TYPE_MENU_PROVIDER, &menuProvider);
}

}  // namespace

#define CORVADA_EXPORT extern "C" __attribute__((visibility("default")))

CORVADA_EXPORT void nautilus_module_initialize(GTypeModule* module) { RegisterProviderType(module); }

CORVADA_EXPORT void nautilus_module_shutdown() {}

CORVADA_EXPORT void nautilus_module_list_types(const GType** types, int* count) {
  static GType list[1];
  list[0] = g_providerType;
  *types = list;
  *count = 1;
}
