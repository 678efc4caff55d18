// The GNOME Files extension: a menu provider that offers the handler
// library's menu for the selected local files. The library is loaded from the
// extension's own folder (links resolved: the file manager loads the
// extension through a link in its extension folder) when the file manager
// loads the extension; it keeps the menu's content up to date in the
// background, so asking for items, which the file manager does on its
// user-interface thread at every change of the selection, takes no time.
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

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/headless/popup_menu_model.h"
#include "shellext/com.h"
#include "shellext/context_menu.h"

namespace corvada {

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

std::string g_folder;                  // the folder the extension really lies in, with a trailing "/"
std::vector<GWeakRef*> g_providers;    // live providers; user-interface thread only
IMenuModelSource* g_source = nullptr;  // kept for the life of the process

// Never unloaded: menu items may still hold handler objects.
DllGetClassObjectFunction HandlerEntry() {
  static const DllGetClassObjectFunction entry = []() -> DllGetClassObjectFunction {
    if (g_folder.empty()) return nullptr;
    const std::string path = g_folder + kHandlerLibraryName;
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      g_warning("Corvada Hot Folder: %s", ::dlerror());
      return nullptr;
    }
    return reinterpret_cast<DllGetClassObjectFunction>(::dlsym(library, "DllGetClassObject"));
  }();
  return entry;
}

gboolean EmitItemsUpdated(gpointer) {
  for (auto it = g_providers.begin(); it != g_providers.end();) {
    if (GObject* provider = static_cast<GObject*>(g_weak_ref_get(*it))) {
      nautilus_menu_provider_emit_items_updated_signal(NAUTILUS_MENU_PROVIDER(provider));
      g_object_unref(provider);
      ++it;
    } else {
      g_weak_ref_clear(*it);
      delete *it;
      it = g_providers.erase(it);
    }
  }
  return G_SOURCE_REMOVE;
}

// On a refresh thread of the library: the file manager hears of it on its
// own main context.
void OnModelChanged(void*) { g_idle_add(EmitItemsUpdated, nullptr); }

// Loads the library, which starts its background refresh, and asks to hear of
// every change.
void StartHandler() {
  DllGetClassObjectFunction entry = HandlerEntry();
  if (!entry) return;
  IMenuModelSource* source = nullptr;
  if (!Succeeded(
          entry(CLSID_CorvadaContextMenuHandler, IID_IMenuModelSource, reinterpret_cast<void**>(&source))))
    return;
  source->Advise(OnModelChanged, nullptr);
  g_source = source;
}

// ---- Telling the user that the program did not start ----

void OnNotified(GObject* bus, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply) g_variant_unref(reply);
  if (error) {
    g_message("Corvada Hot Folder: no desktop notification: %s", error->message);
    g_error_free(error);
  }
}

void OnSessionBus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::string> body(static_cast<std::string*>(data));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    g_message("Corvada Hot Folder: no desktop notification: %s", error ? error->message : "no session bus");
    if (error) g_error_free(error);
    return;
  }
  const gchar* const noActions[] = {nullptr};
  GVariant* parameters =
      g_variant_new("(susss^as@a{sv}i)", "Corvada Hot Folder", 0u, "dialog-error", "Printing did not start",
                    body->c_str(), noActions, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), -1);
  constexpr int kNotifyLimitMs = 5000;
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify", parameters, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, kNotifyLimitMs, nullptr, OnNotified, nullptr);
  g_object_unref(bus);
}

// A desktop notification (and the journal) with why the program could not be
// started; the calls are asynchronous, the file manager never waits for them.
void ReportStartFailure(HRESULT result) {
  const std::string program = g_folder + kMainProgramName;
  std::string reason;
  if ((static_cast<std::uint32_t>(result) & 0xFFFF0000u) == 0x80070000u)
    reason = g_strerror(static_cast<int>(static_cast<std::uint32_t>(result) & 0xFFFFu));
  else
    reason = "the chosen entry is no longer offered";
  auto* body = new std::string("\"" + program + "\" could not be started: " + reason + ".");
  g_message("Corvada Hot Folder: %s", body->c_str());
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, OnSessionBus, body);
}

// The selection as the handler takes it.
struct Selection {
  std::vector<std::string> paths;
  std::vector<char> isFile;  // the file manager's own knowledge, links followed

  HRESULT InitializeHandler(IContextMenu* menu) const {
    std::vector<const char*> pointers;
    for (const std::string& path : paths) pointers.push_back(path.c_str());
    static_assert(sizeof(char) == sizeof(bool));
    const ShellSelection selection{pointers.data(), pointers.size(),
                                   reinterpret_cast<const bool*>(isFile.data())};
    IShellExtInit* init = nullptr;
    HRESULT result = menu->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init));
    if (!Succeeded(result)) return result;
    result = init->Initialize(nullptr, &selection, nullptr);
    init->Release();
    return result;
  }

  // What decides the menu besides the library's content: one file or more,
  // and per distinct file its kind and the name's end from the last dot on
  // (the library judges a file's type by that end).
  std::string Shape() const {
    if (paths.size() == 1) return "1/" + Kind(0);
    std::vector<std::string> kinds;
    for (std::size_t i = 0; i < paths.size(); ++i) kinds.push_back(Kind(i));
    std::sort(kinds.begin(), kinds.end());
    kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
    std::string shape = "n";
    for (const std::string& kind : kinds) shape += "/" + kind;
    return shape;
  }

  std::string Kind(std::size_t i) const {
    if (!isFile[i]) return "-";
    const std::string& path = paths[i];
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot < name) return "f";
    return (dot == name ? "f^" : "f") + path.substr(dot);
  }
};

// What a menu's commands act on: the handler object that built the menu and
// the selection the menu was last handed out for, which the handler takes
// when a command is chosen.
struct Binding {
  Binding(IContextMenu* h, Selection s) : handler(h), selection(std::move(s)) {}
  ~Binding() { handler->Release(); }
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

  IContextMenu* handler;  // one reference
  Selection selection;
};

// A menu item's command: its menu's binding and the command's offset from
// the first id.
struct Command {
  std::shared_ptr<Binding> binding;
  unsigned offset;
};

void OnActivate(NautilusMenuItem*, gpointer data) {
  const auto* command = static_cast<Command*>(data);
  const CommandInvokeInfo info{sizeof(CommandInvokeInfo), 0, CommandOffsetVerb(command->offset)};
  HRESULT result = command->binding->selection.InitializeHandler(command->binding->handler);
  if (Succeeded(result)) result = command->binding->handler->InvokeCommand(&info);
  if (!Succeeded(result)) ReportStartFailure(result);
}

void FreeCommand(gpointer data, GClosure*) { delete static_cast<Command*>(data); }

std::string ToUtf8(const std::u16string& text) {
  gchar* converted = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text.data()),
                                     static_cast<glong>(text.size()), nullptr, nullptr, nullptr);
  std::string result = converted ? converted : "";
  g_free(converted);
  return result;
}

// The file manager takes "_" in a label for a mnemonic mark; names are shown
// as typed.
std::string EscapeMnemonics(const std::string& label) {
  std::string escaped;
  for (char c : label) {
    if (c == '_') escaped += '_';
    escaped += c;
  }
  return escaped;
}

// objects receives every item and submenu made.
NautilusMenuItem* MakeMenuItem(const PopupMenuItem& item, const std::shared_ptr<Binding>& binding,
                               std::vector<GObject*>& objects) {
  const std::string name = "CorvadaHotFolder::" + std::to_string(item.id);
  NautilusMenuItem* result =
      nautilus_menu_item_new(name.c_str(), EscapeMnemonics(ToUtf8(item.label)).c_str(), nullptr, nullptr);
  g_object_set(result, "sensitive", item.enabled ? TRUE : FALSE, nullptr);
  objects.push_back(G_OBJECT(result));
  if (item.type == PopupMenuItem::Type::Submenu) {
    NautilusMenu* submenu = nautilus_menu_new();
    objects.push_back(G_OBJECT(submenu));
    for (const PopupMenuItem& child : item.children) {
      if (child.type == PopupMenuItem::Type::Separator) continue;
      NautilusMenuItem* childItem = MakeMenuItem(child, binding, objects);
      nautilus_menu_append_item(submenu, childItem);
      g_object_unref(childItem);
    }
    nautilus_menu_item_set_submenu(result, submenu);
    g_object_unref(submenu);
  } else {
    g_signal_connect_data(result, "activate", G_CALLBACK(OnActivate),
                          new Command{binding, static_cast<unsigned>(item.id) - kFirstId}, FreeCommand,
                          static_cast<GConnectFlags>(0));
  }
  return result;
}

// A new handler object initialised with the selection, as its menu interface.
IContextMenu* CreateHandler(const Selection& selection) {
  DllGetClassObjectFunction entry = HandlerEntry();
  if (!entry) return nullptr;
  IClassFactory* factory = nullptr;
  if (!Succeeded(
          entry(CLSID_CorvadaContextMenuHandler, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
    return nullptr;
  IContextMenu* menu = nullptr;
  const HRESULT created = factory->CreateInstance(nullptr, IID_IContextMenu, reinterpret_cast<void**>(&menu));
  factory->Release();
  if (!Succeeded(created)) return nullptr;
  if (!Succeeded(selection.InitializeHandler(menu))) {
    menu->Release();
    return nullptr;
  }
  return menu;
}

// ---- Menus built before ----
//
// The file manager asks at every change of the selection, and most
// selections show a menu built before: the same content of the library, one
// file or several of the same kinds. Such a menu is handed out again, once
// the file manager holds none of its items any more (so no menu on screen
// changes), bound to the new selection, which its commands print.
// User-interface thread only.

struct BuiltMenu {
  std::uint64_t version = 0;  // of the library's content, read before the menu was built
  std::string shape;
  std::shared_ptr<Binding> binding;
  NautilusMenuItem* top = nullptr;  // one reference
  std::vector<GObject*> objects;    // the top item and everything below it

  // Whether only this record holds the menu: each object is held once, by
  // the record or by the menu above it.
  bool IsFree() const {
    for (GObject* object : objects)
      if (g_atomic_int_get(reinterpret_cast<const gint*>(&object->ref_count)) != 1) return false;
    return true;
  }
  void Drop() {
    g_object_unref(top);
    binding.reset();
  }
};

constexpr std::size_t kMaxBuiltMenus = 8;
std::vector<BuiltMenu> g_built;

GList* ReuseBuiltMenu(std::uint64_t version, const std::string& shape, Selection& selection) {
  for (auto it = g_built.begin(); it != g_built.end();) {
    if (it->version != version) {
      it->Drop();
      it = g_built.erase(it);
      continue;
    }
    if (it->shape == shape && it->IsFree()) {
      it->binding->selection = std::move(selection);
      return g_list_append(nullptr, g_object_ref(it->top));
    }
    ++it;
  }
  return nullptr;
}

// Called on the user-interface thread at every change of the selection: only
// what the file manager and the library hold in memory is used.
GList* GetFileItems(NautilusMenuProvider*, GList* files) {
  Selection selection;
  std::vector<std::string>& paths = selection.paths;
  std::vector<char>& isFile = selection.isFile;
  for (GList* node = files; node; node = node->next) {
    NautilusFileInfo* info = NAUTILUS_FILE_INFO(node->data);
    GFile* location = nautilus_file_info_get_location(info);
    if (!location) continue;
    gchar* path = g_file_get_path(location);  // null for a file that is not local
    g_object_unref(location);
    if (path) {
      paths.emplace_back(path);
      // The file manager's own knowledge, links followed.
      isFile.push_back(nautilus_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR);
    }
    g_free(path);
  }
  if (paths.empty()) return nullptr;

  // Read before the query: a menu is never taken for newer than it is.
  const std::uint64_t version = g_source ? g_source->ContentVersion() : 0;
  const std::string shape = selection.Shape();
  if (g_source)
    if (GList* items = ReuseBuiltMenu(version, shape, selection)) return items;

  IContextMenu* menu = CreateHandler(selection);
  if (!menu) return nullptr;
  PopupMenuModel model;
  if (!Succeeded(menu->QueryContextMenu(&model, 0, kFirstId, kLastId, CMF_NORMAL)) || model.items.empty()) {
    menu->Release();
    return nullptr;
  }
  BuiltMenu built{version, shape, std::make_shared<Binding>(menu, std::move(selection)), nullptr, {}};
  built.top = MakeMenuItem(model.items.front(), built.binding, built.objects);
  GList* items = g_list_append(nullptr, g_object_ref(built.top));
  if (g_source) {
    if (g_built.size() >= kMaxBuiltMenus) {
      g_built.front().Drop();
      g_built.erase(g_built.begin());
    }
    g_built.push_back(std::move(built));
  } else {
    built.Drop();
  }
  return items;
}

GList* GetBackgroundItems(NautilusMenuProvider*, NautilusFileInfo*) { return nullptr; }

void InitMenuProvider(gpointer iface, gpointer) {
  auto* provider = static_cast<NautilusMenuProviderInterface*>(iface);
  provider->get_file_items = GetFileItems;
  provider->get_background_items = GetBackgroundItems;
}

void InitProvider(GTypeInstance* instance, gpointer) {
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, instance);
  g_providers.push_back(ref);
}

void RegisterProviderType(GTypeModule* module) {
  const GTypeInfo info = {sizeof(MenuProviderClass), nullptr, nullptr,      nullptr, nullptr, nullptr,
                          sizeof(MenuProvider),      0,       InitProvider, nullptr};
  g_providerType = g_type_module_register_type(module, G_TYPE_OBJECT, "CorvadaHotFolderMenuProvider", &info,
                                               GTypeFlags(0));
  const GInterfaceInfo menuProvider = {InitMenuProvider, nullptr, nullptr};
  g_type_module_add_interface(module, g_providerType, NAUTILUS_TYPE_MENU_PROVIDER, &menuProvider);
}

}  // namespace

#define CORVADA_EXPORT extern "C" __attribute__((visibility("default")))

CORVADA_EXPORT void nautilus_module_initialize(GTypeModule* module) {
  Dl_info info{};
  char resolved[PATH_MAX];
  if (::dladdr(reinterpret_cast<void*>(&nautilus_module_initialize), &info) && info.dli_fname &&
      ::realpath(info.dli_fname, resolved)) {
    const std::string path = resolved;
    g_folder = path.substr(0, path.rfind('/') + 1);
  }
  RegisterProviderType(module);
  StartHandler();
}

CORVADA_EXPORT void nautilus_module_shutdown() {}

CORVADA_EXPORT void nautilus_module_list_types(const GType** types, int* count) {
  static GType list[1];
  list[0] = g_providerType;
  *types = list;
  *count = 1;
}

}  // namespace corvada
