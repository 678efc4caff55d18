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

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shellext/com.h"
#include "tests/shellext/handler_folder.h"

namespace corvada {

namespace {

// ---- A file-info object that knows only its location ----

struct FakeFileInfo {
  // Must stay the first member: the GObject pointers handed around are cast straight to
  // FakeFileInfo, which only works when the instance begins with its GObject header.
  GObject parent;
  // Owned reference, taken over from the caller of FakeFile and dropped in FakeFinalize.
  GFile* location;
};
// Adds no class members; it exists so that the class size given to GTypeInfo matches a
// GObjectClass.
struct FakeFileInfoClass {
  GObjectClass parent;
};

// Adds a reference before returning, so the caller can release what it gets without freeing the
// location stored in the object.
GFile* FakeGetLocation(NautilusFileInfo* info) {
  return G_FILE(g_object_ref(reinterpret_cast<FakeFileInfo*>(info)->location));
}

// What the file manager knows of a file: its type, links followed.
GFileType FakeGetFileType(NautilusFileInfo* info) {
  // G_FILE_QUERY_INFO_NONE follows symbolic links, so a link to a folder reports
  // G_FILE_TYPE_DIRECTORY. No cancellable or error is passed, so a failed query just yields its
  // fallback type.
  return g_file_query_file_type(reinterpret_cast<FakeFileInfo*>(info)->location, G_FILE_QUERY_INFO_NONE,
                                nullptr);
}

// Drops the location, then chains to GObject's own finalize, which frees the instance; skipping
// the chain would leak it.
void FakeFinalize(GObject* object) {
  // g_clear_object also nulls the field, so a second finalize path could not unref it twice.
  g_clear_object(&reinterpret_cast<FakeFileInfo*>(object)->location);
  // Peeking is enough here: the GObject class is surely loaded while one of its instances exists.
  G_OBJECT_CLASS(g_type_class_peek(G_TYPE_OBJECT))->finalize(object);
}

// Registers the fake type on first use and returns the same GType on later calls; a second
// registration under the same name would fail.
GType FakeFileInfoType() {
  // A function-local static runs the lambda once, so the type and its interface are added exactly
  // once per process.
  static GType type = [] {
    // Only class_init, class size and instance size are set; the captureless lambda converts to
    // the plain function pointer GTypeInfo expects.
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
    // Derives directly from GObject; the Nautilus file-info interface is attached afterwards.
    GType registered = g_type_register_static(G_TYPE_OBJECT, "TestFakeFileInfo", &info, GTypeFlags(0));
    // The interface init fills in only the location and file-type methods; every other slot stays
    // null.
    const GInterfaceInfo fileInfo = {[](gpointer iface, gpointer) {
                                       auto* fileInfo = static_cast<NautilusFileInfoInterface*>(iface);
                                       // get_location answers from the stored GFile.
                                       fileInfo->get_location = FakeGetLocation;
                                       // get_file_type asks the file system live, so a path turned
                                       // into a folder is seen at once.
                                       fileInfo->get_file_type = FakeGetFileType;
                                     },
                                     nullptr, nullptr};
    // Must follow registration and precede the first g_object_new, or instances would not
    // implement NAUTILUS_TYPE_FILE_INFO.
    g_type_add_interface_static(registered, NAUTILUS_TYPE_FILE_INFO, &fileInfo);
    return registered;
  }();
  return type;
}

GObject* FakeFile(GFile* location) {
  // g_object_new zero-fills the instance, so location is null until set on the next line.
  auto* file = reinterpret_cast<FakeFileInfo*>(g_object_new(FakeFileInfoType(), nullptr));
  // Takes over the caller's reference; FakeFinalize releases it with the object.
  file->location = location;
  return G_OBJECT(file);
}

// ---- The module the extension registers its types in ----

GType TestModuleType() {
  // Same once-only registration as FakeFileInfoType.
  static GType type = [] {
    // Instance size is a bare GTypeModule: the subclass only overrides load and unload.
    const GTypeInfo info = {sizeof(GTypeModuleClass),
                            nullptr,
                            nullptr,
                            [](gpointer klass, gpointer) {
                              // The extension's code is already mapped by dlopen, so load has
                              // nothing to do; it must return TRUE, or g_type_module_use in main
                              // fails.
                              G_TYPE_MODULE_CLASS(klass)->load = [](GTypeModule*) -> gboolean {
                                return TRUE;
                              };
                              // Nothing to unmap: the library stays open for the life of the
                              // process.
                              G_TYPE_MODULE_CLASS(klass)->unload = [](GTypeModule*) {};
                            },
                            nullptr,
                            nullptr,
                            sizeof(GTypeModule),
                            0,
                            nullptr,
                            nullptr};
    // Subclasses G_TYPE_TYPE_MODULE because its load and unload are abstract and must be supplied.
    return g_type_register_static(G_TYPE_TYPE_MODULE, "TestExtensionModule", &info, GTypeFlags(0));
  }();
  return type;
}

// ---- The fixture: installed folder, printers, the loaded extension ----

HandlerFolder* g_folder = nullptr;
// The one provider instance that every test queries; created in main once the extension is
// initialised.
NautilusMenuProvider* g_provider = nullptr;
// Identity string of the "Press Room" printer, as StorePrinter returned it; expected after "/P:"
// in the recorded arguments.
std::string g_press;

// A snapshot of one menu item and its submenu, read out of the GObject properties so tests can
// compare plain values.
struct MenuEntry {
  std::string label;
  // Nautilus's sensitive property; false means shown but disabled.
  bool sensitive;
  // Borrowed: valid only while the list that produced it, or the menu still holding it, keeps a
  // reference.
  NautilusMenuItem* item;
  // Empty when the item has no submenu.
  std::vector<MenuEntry> children;
};

// Walks a GList of menu items depth first and returns their labels, sensitivity and submenus in
// the same order.
std::vector<MenuEntry> Entries(GList* items) {
  std::vector<MenuEntry> entries;
  for (GList* node = items; node; node = node->next) {
    NautilusMenuItem* item = NAUTILUS_MENU_ITEM(node->data);
    gchar* label = nullptr;
    gboolean sensitive = FALSE;
    NautilusMenu* submenu = nullptr;
    // g_object_get hands out copies: a new string for the label and a new reference for the
    // submenu, both released below.
    g_object_get(item, "label", &label, "sensitive", &sensitive, "menu", &submenu, nullptr);
    // Copies the label into a std::string before freeing it.
    MenuEntry entry{label, sensitive != FALSE, item, {}};
    g_free(label);
    if (submenu) {
      // Returns a new list with a reference on each child, which the call after the recursion
      // drops again.
      GList* children = nautilus_menu_get_items(submenu);
      // The recursion builds the nested children, e.g. the printer submenus below the top item and
      // the setting items below each printer.
      entry.children = Entries(children);
      nautilus_menu_item_list_free(children);  // the submenu keeps its items
      g_object_unref(submenu);
    }
    // Moved so the nested vectors are not copied.
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The provider's items for files (GFiles, taken over), freed with the list.
struct Items {
  // Wraps each GFile in a fake file info, asks the provider once, and keeps the returned list
  // alive for the lifetime of the Items.
  explicit Items(std::vector<GFile*> files) {
    GList* infos = nullptr;
    // FakeFile takes each GFile's reference, so the caller's g_file_new_* results are not freed
    // here.
    for (GFile* file : files) infos = g_list_append(infos, FakeFile(file));
    // The provider returns a new list owning its items, or null when it offers nothing.
    list = nautilus_menu_provider_get_file_items(g_provider, infos);
    // The file infos are released as soon as the call returns; items activated later must not need
    // them.
    g_list_free_full(infos, g_object_unref);
    // Built after the call, so item pointers in entries stay valid until the destructor.
    entries = Entries(list);
  }
  // Tolerates a null list, including one taken away with std::exchange.
  ~Items() { g_list_free_full(list, g_object_unref); }
  GList* list = nullptr;
  std::vector<MenuEntry> entries;
};

// Writes the file anew on each call and returns its path, so a name can be used before it exists.
std::string Path(const std::string& name) { return g_folder->File(name); }
// Returns a new GFile reference, meant to be handed straight to Items.
GFile* Local(const std::string& name) { return g_file_new_for_path(Path(name).c_str()); }

// Runs the main context until done() holds; false after a minute.
template <typename Done>
bool RunUntil(Done done) {
  // One minute, measured on the monotonic clock so clock changes do not shorten or lengthen it.
  const gint64 giveUp = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  // done() is checked before the first iteration, so a condition already true returns without
  // waiting.
  while (!done()) {
    if (g_get_monotonic_time() > giveUp) return false;
    // Non-blocking: dispatches whatever is pending, such as D-Bus calls or items-updated signals,
    // then sleeps 5 ms rather than spinning.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(5000);
  }
  return true;
}

// ---- A desktop notification server on a private session bus ----

struct Notification {
  // The app name, summary and body of one Notify call, copied out of the D-Bus message.
  std::string app, summary, body;
};
// Every notification received, in arrival order; filled only by OnNotify.
std::vector<Notification> g_notifications;

// Only Notify is described, with its eight input arguments and the id it returns.
constexpr char kNotificationsXml[] =
    "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
    "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
    "</method></interface></node>";

// Records the app name, summary and body of each Notify call and answers with id 1.
void OnNotify(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
              GDBusMethodInvocation* invocation, gpointer) {
  // The "&s" format borrows strings from parameters; they are copied into std::string before the
  // message is freed.
  const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  guint32 replaces = 0;
  g_variant_get_child(parameters, 0, "&s", &app);
  // Read but not used; reading it keeps the child indices aligned with the signature.
  g_variant_get_child(parameters, 1, "u", &replaces);
  g_variant_get_child(parameters, 2, "&s", &icon);
  g_variant_get_child(parameters, 3, "&s", &summary);
  g_variant_get_child(parameters, 4, "&s", &body);
  g_notifications.push_back({app, summary, body});
  // Answering is required; without a reply the caller waits until its D-Bus timeout.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
}

// The session-bus connection, held so main can release it after the tests.
GDBusConnection* g_bus = nullptr;
// Ownership id, given back with g_bus_unown_name at the end.
guint g_busName = 0;

// Serves the notifications interface on the test's own session bus.
void ServeNotifications() {
  // G_BUS_TYPE_SESSION resolves to the GTestDBus instance started in main, since g_test_dbus_up
  // points the session address at it.
  GDBusConnection* bus = g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // A null connection would mean no test bus; nothing below could work without it.
  g_assert_nonnull(bus);
  // Parsed only to get the interface description for registration.
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kNotificationsXml, nullptr);
  // Static because the registration keeps pointing at the table after this function returns.
  static const GDBusInterfaceVTable table = {OnNotify, nullptr, nullptr, {}};
  // A zero id means registration failed.
  g_assert_cmpuint(g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                                                     node->interfaces[0], &table, nullptr, nullptr, nullptr),
                   >, 0);
  // The registration holds its own reference to the interface info, so the parsed node can go.
  g_dbus_node_info_unref(node);
  // Static so the captureless callback below can set it; a capturing lambda would not convert to a
  // C callback.
  static bool owned = false;
  // Taking the name is asynchronous, so the acquired callback sets the flag.
  g_busName = g_bus_own_name_on_connection(
      bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer) { owned = true; }, nullptr, nullptr, nullptr);
  // Runs the main context until the name is ours, so any notification sent later reaches OnNotify.
  g_assert_true(RunUntil([] { return owned; }));
}

// Checks the layout for one local file and that a folder gets the same items, all disabled.
void TestOneFileShowsPrintersAndSettings() {
  // Main stored "Office_2" and "Press Room"; the children below follow that set, Office first.
  Items items({Local("a.pdf")});
  g_assert_cmpuint(items.entries.size(), ==, 1);
  const MenuEntry& top = items.entries[0];
  g_assert_cmpstr(top.label.c_str(), ==, "Corvada Hot Folder");
  g_assert_true(top.sensitive);
  // The separator between the printers is left out; "_" in names is shown
  // as typed, not taken for a mnemonic.
  g_assert_cmpuint(top.children.size(), ==, 4);
  // Each printer appears twice: a "…" item and a plain one whose children are the settings.
  // "Office_2" comes out as "Office__2".
  const char* labels[] = {"Office__2 / 192.168.10.30\u2026", "Office__2 / 192.168.10.30",
                          "Press Room / 192.168.10.20\u2026", "Press Room / 192.168.10.20"};
  // Office_2 was stored with mask 0 and Press Room with 0x3FF; only the latter's items are
  // expected enabled.
  const bool sensitive[] = {false, false, true, true};
  for (std::size_t i = 0; i < 4; ++i) {
    g_assert_cmpstr(top.children[i].label.c_str(), ==, labels[i]);
    g_assert_cmpint(top.children[i].sensitive, ==, sensitive[i]);
  }
  // The "…" item has no submenu.
  g_assert_cmpuint(top.children[0].children.size(), ==, 0);
  // The stored "Duplex_A4" setting shows as "Duplex__A4", like the printer name.
  g_assert_cmpstr(top.children[1].children[1].label.c_str(), ==, "Duplex__A4");
  // Index 3 is Press Room's plain item.
  const MenuEntry& settings = top.children[3];
  // The default setting plus the one user setting StorePrinter adds.
  g_assert_cmpuint(settings.children.size(), ==, 2);
  g_assert_cmpstr(settings.children[0].label.c_str(), ==, "Default Settings");
  g_assert_cmpstr(settings.children[1].label.c_str(), ==, "Two copies");
  g_assert_true(settings.children[1].sensitive);
  // The Office_2 setting stays disabled even though a setting exists.
  g_assert_false(top.children[1].children[1].sensitive);

  // A folder is no file to print: everything is there, but disabled.
  g_file_make_directory(g_file_new_for_path((g_folder->dir() / "files/folder.pdf").c_str()), nullptr,
                        nullptr);
  // The folder is named like a PDF, so only its type, from FakeGetFileType, tells it apart from a
  // file.
  Items folder({g_file_new_for_path((g_folder->dir() / "files/folder.pdf").c_str())});
  g_assert_cmpuint(folder.entries.size(), ==, 1);
  // Index 2 is Press Room's "…" item, which is enabled for a file.
  g_assert_false(folder.entries[0].children[2].sensitive);
}

// Activates one item for two files and one for a single file, then compares the arguments the fake
// program recorded.
void TestActivateStartsTheProgram() {
  const std::string a = Path("a.pdf");
  const std::string b = Path("b c.pdf");
  {
    // Two files: only the settings submenus; a file that is not local is skipped.
    Items items({Local("a.pdf"), g_file_new_for_uri("http://printing.invalid/remote.pdf"), Local("b c.pdf")});
    // The remote file is dropped, leaving a.pdf and "b c.pdf"; the space checks that paths reach
    // the program as single arguments.
    g_assert_cmpuint(items.entries.size(), ==, 1);
    const MenuEntry& top = items.entries[0];
    g_assert_cmpuint(top.children.size(), ==, 2);
    // Only plain items remain: index 0 Office__2, index 1 Press Room.
    g_assert_cmpstr(top.children[1].label.c_str(), ==, "Press Room / 192.168.10.20");
    // Index 1 below Press Room is "Two copies", so the program gets "/S:" with the user setting's
    // id.
    nautilus_menu_item_activate(top.children[1].children[1].item);
  }
  {
    // The items outlive the provider's call: activating later still works.
    Items items({Local("a.pdf")});
    // Press Room's "…" item; it starts the program with an empty "/U:" argument instead of a
    // setting.
    nautilus_menu_item_activate(items.entries[0].children[2].item);
  }
  // Both programs run in their own processes; waits for both files.
  g_assert_true(g_folder->WaitForRecords(2));
  const std::vector<std::vector<std::string>> expected = {
      {g_folder->program(), a, "/P:" + g_press, "/U:"},
      {g_folder->program(), a, b, "/P:" + g_press, "/S:" + std::string(kUserSettingId)},
  };
  // Records returns the vectors sorted, so the two starts may finish in either order.
  g_assert_true(g_folder->Records() == expected);
}

// The menu follows the settings and the program by itself and tells the file
// manager so; a program that cannot be run is not offered.
void TestItemsFollowChanges() {
  // Counts items-updated emissions from the provider.
  int updates = 0;
  // The swapped connection passes &updates as the callback's only argument; the unary plus turns
  // the lambda into a function pointer.
  const gulong handler = g_signal_connect_swapped(g_provider, "items-updated",
                                                  G_CALLBACK(+[](int* count) { ++*count; }), &updates);
  // Registered last in main, so the printer added here cannot shift the indices the earlier tests
  // use.
  g_folder->StorePrinter(u"Annex", u"192.168.10.40", 0x3FF);
  g_assert_true(RunUntil([&] { return updates > 0; }));
  // The signal may come before the new list is ready; querying until Annex heads the children
  // covers that.
  g_assert_true(RunUntil([] {
    Items items({Local("a.pdf")});
    // "Annex" sorts before "Office__2", so its "…" item comes first.
    return !items.entries.empty() && items.entries[0].children[0].label == "Annex / 192.168.10.40\u2026";
  }));

  // Read-only without execute permission: the program can no longer run, so the provider must
  // offer nothing.
  std::filesystem::permissions(g_folder->program(), std::filesystem::perms::owner_read);
  g_assert_true(RunUntil([] { return Items({Local("a.pdf")}).list == nullptr; }));
  // Restores the rights, and the items must come back.
  std::filesystem::permissions(g_folder->program(), std::filesystem::perms::owner_all);
  g_assert_true(RunUntil([] { return Items({Local("a.pdf")}).list != nullptr; }));
  // &updates lives on this stack frame; disconnecting keeps later emissions from writing to it.
  g_signal_handler_disconnect(g_provider, handler);
}

// A program that is gone when its item is chosen: the user is told why.
void TestStartFailureIsNotified() {
  // Queried while the program is still in place, so the item exists.
  Items items({Local("a.pdf")});
  g_assert_cmpuint(items.entries.size(), ==, 1);
  const std::string moved = g_folder->dir() / "moved program";
  // Moves the program away after the menu was built.
  std::filesystem::rename(g_folder->program(), moved);
  // The last child is Press Room's plain item; index 1 below it is "Two copies".
  nautilus_menu_item_activate(items.entries[0].children.back().children[1].item);
  g_assert_true(RunUntil([] { return !g_notifications.empty(); }));
  // Put back before the checks, so the tests after this one find the program again.
  std::filesystem::rename(moved, g_folder->program());
  g_assert_cmpuint(g_notifications.size(), ==, 1);
  const Notification& shown = g_notifications[0];
  g_assert_cmpstr(shown.app.c_str(), ==, "Corvada Hot Folder");
  g_assert_cmpstr(shown.summary.c_str(), ==, "Printing did not start");
  // The body names the program path in quotes and the system message for ENOENT.
  g_assert_true(shown.body.find("\"" + g_folder->program() + "\"") != std::string::npos);
  g_assert_true(shown.body.find(g_strerror(ENOENT)) != std::string::npos);
}

// A menu is handed out again only when the file manager holds none of it, and
// then prints the selection it was handed out for.
void TestMenusHeldStayWithTheirSelection() {
  // Earlier tests already left records; counting from here keeps the wait below exact.
  const std::size_t before = g_folder->Records().size();
  Items held({Local("held.pdf")});
  Items other({Local("other.pdf")});
  // Two lists held at once get separate top items.
  g_assert_true(held.entries[0].item != other.entries[0].item);
  // The "Two copies" item of other.pdf's menu.
  NautilusMenuItem* otherItem = other.entries[0].children.back().children[1].item;
  NautilusMenuItem* again = nullptr;
  {
    // The menu of "other" is free again once its list is freed...
    g_list_free_full(std::exchange(other.list, nullptr), g_object_unref);
    // With no list holding the other menu, it is handed out again for later.pdf.
    Items later({Local("later.pdf")});
    again = later.entries[0].children.back().children[1].item;
    // The same object, now bound to the new selection.
    g_assert_true(again == otherItem);
    // Must print later.pdf, not other.pdf, the file the item was first made for.
    nautilus_menu_item_activate(again);
  }
  // ...while the one still held prints its own file.
  nautilus_menu_item_activate(held.entries[0].children.back().children[1].item);
  // One start from the reused item and one from the held item.
  g_assert_true(g_folder->WaitForRecords(before + 2));
  std::vector<std::string> printed;
  for (const auto& record : g_folder->Records())
    if (record.size() == 4 && record[3] == "/S:" + std::string(kUserSettingId)) printed.push_back(record[1]);
  g_assert_true(std::find(printed.begin(), printed.end(), Path("later.pdf")) != printed.end());
  g_assert_true(std::find(printed.begin(), printed.end(), Path("held.pdf")) != printed.end());
  // other.pdf was never activated while its menu was its own.
  g_assert_true(std::find(printed.begin(), printed.end(), Path("other.pdf")) == printed.end());
}

// No local file, whether the only file is remote or none is passed at all, means no top item, not
// an empty one.
void TestNoLocalFileGivesNoItem() {
  Items remote({g_file_new_for_uri("http://printing.invalid/remote.pdf")});
  g_assert_null(remote.list);
  Items none({});
  g_assert_null(none.list);
}

}  // namespace

}  // namespace corvada

// Builds the installed folder, starts the private bus and notification server, loads the extension
// the way the file manager does, then runs the tests in a fixed order.
int main(int argc, char** argv) {
  using namespace corvada;
  // Must come before the test functions are added and g_test_run is called.
  g_test_init(&argc, &argv, nullptr);
  // Lives until main returns, so g_folder stays valid for every test.
  HandlerFolder folder;
  g_folder = &folder;
  folder.InstallProgram();
  // Stored first with mask 0x3FF; its id is what the recorded "/P:" arguments are checked against.
  g_press = folder.StorePrinter(u"Press Room", u"192.168.10.20", 0x3FF);
  // Mask 0 and an underscore in both printer and setting names, for the disabled items and the
  // label escaping.
  folder.StorePrinter(u"Office_2", u"192.168.10.30", 0, GENERIC_PJL_PLUGIN, 9100, u"Duplex_A4");
  // A private session bus, so notifications go nowhere but to OnNotify.
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  // Sets the session bus address in the environment before anything connects.
  g_test_dbus_up(bus);
  // Serving before the extension loads, so its first notification already finds the server.
  ServeNotifications();

  // Loaded through a link elsewhere, as from the file manager's extension folder.
  const std::string link = folder.dir() / "extensions/" + kExtensionLibraryName;
  // The symbolic link points at the copy beside the handler library and the program.
  std::filesystem::create_symlink(folder.lib() + "/" + kExtensionLibraryName, link);
  // RTLD_NOW reports a missing symbol here rather than at a later call.
  void* extension = ::dlopen(link.c_str(), RTLD_NOW | RTLD_LOCAL);
  // g_error aborts, since nothing can be tested without the extension.
  if (!extension) g_error("%s", ::dlerror());
  auto initialize =
      reinterpret_cast<void (*)(GTypeModule*)>(::dlsym(extension, "nautilus_module_initialize"));
  auto listTypes =
      reinterpret_cast<void (*)(const GType**, int*)>(::dlsym(extension, "nautilus_module_list_types"));
  g_assert_nonnull(initialize);
  g_assert_nonnull(listTypes);
  // Plays the role of the file manager's module object for this library.
  auto* module = G_TYPE_MODULE(g_object_new(TestModuleType(), nullptr));
  // Calls the do-nothing load and marks the module in use, which it must be before types are
  // registered in it.
  g_type_module_use(module);
  // The extension registers its types in module.
  initialize(module);
  const GType* types = nullptr;
  int count = 0;
  // The extension must list exactly one type, the menu provider.
  listTypes(&types, &count);
  g_assert_cmpint(count, ==, 1);
  g_assert_true(g_type_is_a(types[0], NAUTILUS_TYPE_MENU_PROVIDER));
  // The provider every test queries through g_provider.
  g_provider = NAUTILUS_MENU_PROVIDER(g_object_new(types[0], nullptr));
  // The library reads the settings in the background; until then no item.
  g_assert_true(RunUntil([] { return Items({Local("a.pdf")}).list != nullptr; }));

  // Tests run in the order added; follows-changes adds a printer and comes last, so the fixed
  // indices used by the earlier ones hold.
  g_test_add_func("/extension/one-file-menu", TestOneFileShowsPrintersAndSettings);
  g_test_add_func("/extension/activate", TestActivateStartsTheProgram);
  g_test_add_func("/extension/no-local-file", TestNoLocalFileGivesNoItem);
  g_test_add_func("/extension/held-menus", TestMenusHeldStayWithTheirSelection);
  g_test_add_func("/extension/start-failure", TestStartFailureIsNotified);
  g_test_add_func("/extension/follows-changes", TestItemsFollowChanges);
  // Returns nonzero when any test failed; g_assert failures abort the program instead.
  const int result = g_test_run();
  // Released before the bus goes down, so nothing of the extension still uses it.
  g_object_unref(g_provider);
  // Gives up the notifications name before the connection is released.
  g_bus_unown_name(g_busName);
  g_object_unref(g_bus);
  // Stops the private bus only after its name and connection are released.
  g_test_dbus_down(bus);
  // Drops the GTestDBus object itself after the bus is down.
  g_object_unref(bus);
  return result;
}
