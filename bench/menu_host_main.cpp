// corvada-bench-menu: a small host that loads a GNOME Files extension as the
// file manager does and times its item query for one selected file, on the
// thread that runs the main context, the way the file manager asks at every
// change of the selection. The file-info object answers from memory, as the
// file manager's own does.
//
//   corvada-bench-menu EXTENSION FILE [--calls N] [--wait-items N] [--hold-lock STORE]
//
// --wait-items: first query until the top item holds at least N items (the
// extension has learnt what it needs), for at most five minutes.
// --hold-lock: then another process takes the settings store's lock and
// keeps it while the store changes, so a refresh waits on it meanwhile.
// Prints "<median µs> <99th percentile µs> <max µs> <items>"; exit code 1 when the extension never
// showed what was asked for.
#include <dlfcn.h>
#include <gio/gio.h>
#include <glib-object.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <nautilus-extension.h>
}

extern char** environ;

namespace corvada {

namespace {

using Clock = std::chrono::steady_clock;

struct FileInfo {
  GObject parent;
  GFile* location;
  GFileType type;
};
struct FileInfoClass {
  GObjectClass parent;
};

GType FileInfoType() {
  static GType type = [] {
    const GTypeInfo info = {sizeof(FileInfoClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                            sizeof(FileInfo),      0,       nullptr, nullptr};
    GType registered = g_type_register_static(G_TYPE_OBJECT, "BenchFileInfo", &info, GTypeFlags(0));
    const GInterfaceInfo fileInfo = {
        [](gpointer iface, gpointer) {
          auto* table = static_cast<NautilusFileInfoInterface*>(iface);
          table->get_location = [](NautilusFileInfo* info) {
            return G_FILE(g_object_ref(reinterpret_cast<FileInfo*>(info)->location));
          };
          table->get_file_type = [](NautilusFileInfo* info) {
            return reinterpret_cast<FileInfo*>(info)->type;
          };
        },
        nullptr, nullptr};
    g_type_add_interface_static(registered, NAUTILUS_TYPE_FILE_INFO, &fileInfo);
    return registered;
  }();
  return type;
}

GType ModuleType() {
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
    return g_type_register_static(G_TYPE_TYPE_MODULE, "BenchExtensionModule", &info, GTypeFlags(0));
  }();
  return type;
}

int CountItems(GList* items) {
  int count = 0;
  for (GList* node = items; node; node = node->next) {
    NautilusMenu* submenu = nullptr;
    g_object_get(node->data, "menu", &submenu, nullptr);
    if (!submenu) continue;
    GList* children = nautilus_menu_get_items(submenu);
    count += static_cast<int>(g_list_length(children));
    nautilus_menu_item_list_free(children);
    g_object_unref(submenu);
  }
  return count;
}

void Drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace

}  // namespace corvada

int main(int argc, char** argv) {
  using namespace corvada;
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: corvada-bench-menu EXTENSION FILE [--calls N] [--wait-items N] [--hold-lock STORE]\n");
    return 2;
  }
  int calls = 20000, waitItems = 1;
  std::string store;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--calls") calls = std::max(1, std::atoi(argv[i + 1]));
    if (option == "--wait-items") waitItems = std::atoi(argv[i + 1]);
    if (option == "--hold-lock") store = argv[i + 1];
  }

  void* extension = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!extension) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 2;
  }
  auto initialize =
      reinterpret_cast<void (*)(GTypeModule*)>(::dlsym(extension, "nautilus_module_initialize"));
  auto listTypes =
      reinterpret_cast<void (*)(const GType**, int*)>(::dlsym(extension, "nautilus_module_list_types"));
  if (!initialize || !listTypes) return 2;
  auto* module = G_TYPE_MODULE(g_object_new(ModuleType(), nullptr));
  g_type_module_use(module);
  initialize(module);
  const GType* types = nullptr;
  int count = 0;
  listTypes(&types, &count);
  if (count < 1) return 2;
  NautilusMenuProvider* provider = NAUTILUS_MENU_PROVIDER(g_object_new(types[0], nullptr));

  auto* file = reinterpret_cast<FileInfo*>(g_object_new(FileInfoType(), nullptr));
  file->location = g_file_new_for_path(argv[2]);
  file->type = G_FILE_TYPE_REGULAR;
  GList* selection = g_list_append(nullptr, file);

  // The extension learns in the background; the file manager keeps asking.
  int items = 0;
  const Clock::time_point giveUp = Clock::now() + std::chrono::minutes(5);
  while (true) {
    GList* list = nautilus_menu_provider_get_file_items(provider, selection);
    items = list ? std::max(1, CountItems(list)) : 0;
    g_list_free_full(list, g_object_unref);
    if (items >= waitItems) break;
    if (Clock::now() > giveUp) {
      std::fprintf(stderr, "corvada-bench-menu: %d item(s), not %d\n", items, waitItems);
      return 1;
    }
    Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  pid_t holder = -1;
  if (!store.empty()) {
    const std::string marker = store + ".held";
    std::filesystem::remove(marker);
    const char* script = "exec 9>>\"$0\"; flock 9; : > \"$1\"; exec sleep 3600";
    const std::string lock = store + ".lock";
    char* holderArgv[] = {const_cast<char*>("sh"),           const_cast<char*>("-c"),
                          const_cast<char*>(script),         const_cast<char*>(lock.c_str()),
                          const_cast<char*>(marker.c_str()), nullptr};
    if (::posix_spawnp(&holder, "sh", nullptr, nullptr, holderArgv, environ) != 0) return 2;
    while (!std::filesystem::exists(marker)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A change the extension must now read while the lock is held.
    std::ofstream(store, std::ios::app) << "\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(calls));
  for (int i = 0; i < calls + 50; ++i) {
    const Clock::time_point start = Clock::now();
    GList* list = nautilus_menu_provider_get_file_items(provider, selection);
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    g_list_free_full(list, g_object_unref);
    if (i >= 50) times.push_back(micros);  // the first calls warm caches up
    Drain();
  }
  if (holder > 0) {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
  }
  std::sort(times.begin(), times.end());
  std::printf("%.3f %.1f %.1f %d\n", times[times.size() / 2], times[times.size() * 99 / 100], times.back(),
              items);
  std::fflush(stdout);
  // The extension's refresh threads run until the process ends.
  std::_Exit(0);
}
