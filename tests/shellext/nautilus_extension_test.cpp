// The GNOME Files extension in a GLib test program, as the file manager loads
// it (through a link in an extension folder) and asks it for menu items for
// fake file-info objects. No display is needed.
#include <dlfcn.h>
#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

// The header declares the module's entry points without C linkage.
extern "C" {
#include <nautilus-extension.h>
}

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shellext/com.h"
#include "tests/shellext/handler_folder.h"

namespace {

// ---- A file-info object that knows only its location ----

struct FakeFileInfo {
  GObject parent;
  GFile* location;
};
struct FakeFileInfoClass {
  GObjectClass parent;
};

GFile* FakeGetLocation(NautilusFileInfo* info) {
  return G_FILE(g_object_ref(reinterpret_cast<FakeFileInfo*>(info)->location));
}

void FakeFinalize(GObject* object) {
  g_clear_object(&reinterpret_cast<FakeFileInfo*>(object)->location);
  G_OBJECT_CLASS(g_type_class_peek(G_TYPE_OBJECT))->finalize(object);
}

GType FakeFileInfoType() {
  static GType type = [] {
    const GTypeInfo info = {sizeof(FakeFileInfoClass),
                            nullptr,
                            nullptr,
                            [](gpointer klass, gpointer) { G_OBJECT_CLASS(klass)->finalize = FakeFinalize; },
                            nullptr,
                            nullptr,
                            sizeof(FakeFileInfo),
                            0,
                            nullptr,
                            nullptr};
    GType registered = g_type_register_static(G_TYPE_OBJECT, "TestFakeFileInfo", &info, GTypeFlags(0));
    const GInterfaceInfo fileInfo = {[](gpointer iface, gpointer) {
                                       static_cast<NautilusFileInfoInterface*>(iface)->get_location =
                                           FakeGetLocation;
                                     },
                                     nullptr, nullptr};
    g_type_add_interface_static(registered, NAUTILUS_TYPE_FILE_INFO, &fileInfo);
    return registered;
  }();
  return type;
}

GObject* FakeFile(GFile* location) {
  auto* file = reinterpret_cast<FakeFileInfo*>(g_object_new(FakeFileInfoType(), nullptr));
  file->location = location;
  return G_OBJECT(file);
}

// ---- The module the extension registers its types in ----

GType TestModuleType() {
  static GType type = [] {
    const GTypeInfo info = {sizeof(GTypeModuleClass),
                            nullptr,
                            nullptr,
                            [](gpointer klass, gpointer) {
                              G_TYPE_MODULE_CLASS(klass)->load = [](GTypeModule*) -> gboolean {
                                return TRUE;
                              };
                              G_TYPE_MODULE_CLASS(klass)->unload = [](GTypeModule*) {};
                            },
                            nullptr,
                            nullptr,
                            sizeof(GTypeModule),
                            0,
                            nullptr,
                            nullptr};
    return g_type_register_static(G_TYPE_TYPE_MODULE, "TestExtensionModule", &info, GTypeFlags(0));
  }();
  return type;
}

// ---- The fixture: installed folder, printers, the loaded extension ----

HandlerFolder* g_folder = nullptr;
NautilusMenuProvider* g_provider = nullptr;
std::string g_press;

struct MenuEntry {
  std::string label;
  bool sensitive;
  NautilusMenuItem* item;
  std::vector<MenuEntry> children;
};

std::vector<MenuEntry> Entries(GList* items) {
  std::vector<MenuEntry> entries;
  for (GList* node = items; node; node = node->next) {
    NautilusMenuItem* item = NAUTILUS_MENU_ITEM(node->data);
    gchar* label = nullptr;
    gboolean sensitive = FALSE;
    NautilusMenu* submenu = nullptr;
    g_object_get(item, "label", &label, "sensitive", &sensitive, "menu", &submenu, nullptr);
    MenuEntry entry{label, sensitive != FALSE, item, {}};
    g_free(label);
    if (submenu) {
      GList* children = nautilus_menu_get_items(submenu);
      entry.children = Entries(children);
      nautilus_menu_item_list_free(children);  // the submenu keeps its items
      g_object_unref(submenu);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The provider's items for files (GFiles, taken over), freed with the list.
struct Items {
  explicit Items(std::vector<GFile*> files) {
    GList* infos = nullptr;
    for (GFile* file : files) infos = g_list_append(infos, FakeFile(file));
    list = nautilus_menu_provider_get_file_items(g_provider, infos);
    g_list_free_full(infos, g_object_unref);
    entries = Entries(list);
  }
  ~Items() { g_list_free_full(list, g_object_unref); }
  GList* list = nullptr;
  std::vector<MenuEntry> entries;
};

std::string Path(const std::string& name) { return g_folder->File(name); }
GFile* Local(const std::string& name) { return g_file_new_for_path(Path(name).c_str()); }

void TestOneFileShowsPrintersAndSettings() {
  Items items({Local("a.pdf")});
  g_assert_cmpuint(items.entries.size(), ==, 1);
  const MenuEntry& top = items.entries[0];
  g_assert_cmpstr(top.label.c_str(), ==, "Corvada Hot Folder");
  g_assert_true(top.sensitive);
  // The separator between the printers is left out.
  g_assert_cmpuint(top.children.size(), ==, 4);
  const char* labels[] = {"Archive / 192.168.10.30\u2026", "Archive / 192.168.10.30",
                          "Press Room / 192.168.10.20\u2026", "Press Room / 192.168.10.20"};
  const bool sensitive[] = {false, false, true, true};
  for (std::size_t i = 0; i < 4; ++i) {
    g_assert_cmpstr(top.children[i].label.c_str(), ==, labels[i]);
    g_assert_cmpint(top.children[i].sensitive, ==, sensitive[i]);
  }
  g_assert_cmpuint(top.children[0].children.size(), ==, 0);
  const MenuEntry& settings = top.children[3];
  g_assert_cmpuint(settings.children.size(), ==, 2);
  g_assert_cmpstr(settings.children[0].label.c_str(), ==, "Default Settings");
  g_assert_cmpstr(settings.children[1].label.c_str(), ==, "Two copies");
  g_assert_true(settings.children[1].sensitive);
  g_assert_false(top.children[1].children[1].sensitive);
}

void TestActivateStartsTheProgram() {
  const std::string a = Path("a.pdf");
  const std::string b = Path("b c.pdf");
  {
    // Two files: only the settings submenus; a file that is not local is skipped.
    Items items({Local("a.pdf"), g_file_new_for_uri("http://printing.invalid/remote.pdf"), Local("b c.pdf")});
    g_assert_cmpuint(items.entries.size(), ==, 1);
    const MenuEntry& top = items.entries[0];
    g_assert_cmpuint(top.children.size(), ==, 2);
    g_assert_cmpstr(top.children[1].label.c_str(), ==, "Press Room / 192.168.10.20");
    nautilus_menu_item_activate(top.children[1].children[1].item);
  }
  {
    // The items outlive the provider's call: activating later still works.
    Items items({Local("a.pdf")});
    nautilus_menu_item_activate(items.entries[0].children[2].item);
  }
  g_assert_true(g_folder->WaitForRecords(2));
  const std::vector<std::vector<std::string>> expected = {
      {g_folder->program(), a, "/P:" + g_press, "/U:"},
      {g_folder->program(), a, b, "/P:" + g_press, "/S:" + std::string(kUserSettingId)},
  };
  g_assert_true(g_folder->Records() == expected);
}

void TestNoLocalFileGivesNoItem() {
  Items remote({g_file_new_for_uri("http://printing.invalid/remote.pdf")});
  g_assert_null(remote.list);
  Items none({});
  g_assert_null(none.list);
}

}  // namespace

int main(int argc, char** argv) {
  g_test_init(&argc, &argv, nullptr);
  HandlerFolder folder;
  g_folder = &folder;
  folder.InstallProgram();
  g_press = folder.StorePrinter(u"Press Room", u"192.168.10.20", 0x3FF);
  folder.StorePrinter(u"Archive", u"192.168.10.30", 0);

  // Loaded through a link elsewhere, as from the file manager's extension folder.
  const std::string link = folder.dir() / "extensions/" + kExtensionLibraryName;
  std::filesystem::create_symlink(folder.lib() + "/" + kExtensionLibraryName, link);
  void* extension = ::dlopen(link.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!extension) g_error("%s", ::dlerror());
  auto initialize =
      reinterpret_cast<void (*)(GTypeModule*)>(::dlsym(extension, "nautilus_module_initialize"));
  auto listTypes =
      reinterpret_cast<void (*)(const GType**, int*)>(::dlsym(extension, "nautilus_module_list_types"));
  g_assert_nonnull(initialize);
  g_assert_nonnull(listTypes);
  auto* module = G_TYPE_MODULE(g_object_new(TestModuleType(), nullptr));
  g_type_module_use(module);
  initialize(module);
  const GType* types = nullptr;
  int count = 0;
  listTypes(&types, &count);
  g_assert_cmpint(count, ==, 1);
  g_assert_true(g_type_is_a(types[0], NAUTILUS_TYPE_MENU_PROVIDER));
  g_provider = NAUTILUS_MENU_PROVIDER(g_object_new(types[0], nullptr));

  g_test_add_func("/extension/one-file-menu", TestOneFileShowsPrintersAndSettings);
  g_test_add_func("/extension/activate", TestActivateStartsTheProgram);
  g_test_add_func("/extension/no-local-file", TestNoLocalFileGivesNoItem);
  const int result = g_test_run();
  g_object_unref(g_provider);
  return result;
}
