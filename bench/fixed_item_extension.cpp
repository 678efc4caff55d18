// The menu figure's baseline: a GNOME Files extension that answers every item
// query with one fixed item and does nothing else.
#include <glib-object.h>

extern "C" {
#include <nautilus-extension.h>
}

namespace corvada {

namespace {

// Set by nautilus_module_initialize and handed out by nautilus_module_list_types, so listing
// before initializing reports 0.
GType g_type = 0;

struct Provider {
  GObject parent;
};
struct ProviderClass {
  GObjectClass parent;
};

// Ignores the provider and the selection; each call returns a new one-item list that the caller
// frees.
GList* GetFileItems(NautilusMenuProvider*, GList*) {
  return g_list_append(nullptr, nautilus_menu_item_new("FixedItem::print", "Print", nullptr, nullptr));
}

// GType runs this when the interface is added to the type; it fills in only get_file_items.
void InitMenuProvider(gpointer iface, gpointer) {
  static_cast<NautilusMenuProviderInterface*>(iface)->get_file_items = GetFileItems;
}

}  // namespace

#define BENCH_EXPORT extern "C" __attribute__((visibility("default")))

BENCH_EXPORT void nautilus_module_initialize(GTypeModule* module) {
  const GTypeInfo info = {sizeof(ProviderClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                          sizeof(Provider),      0,       nullptr, nullptr};
  // Registering through the module ties the type to the loaded module.
  g_type = g_type_module_register_type(module, G_TYPE_OBJECT, "BenchFixedItemProvider", &info, GTypeFlags(0));
  const GInterfaceInfo menuProvider = {InitMenuProvider, nullptr, nullptr};
  g_type_module_add_interface(module, g_type, NAUTILUS_TYPE_MENU_PROVIDER, &menuProvider);
}

BENCH_EXPORT void nautilus_module_shutdown() {}

BENCH_EXPORT void nautilus_module_list_types(const GType** types, int* count) {
  // Static, so the pointer given back stays valid after the call returns.
  static GType list[1];
  list[0] = g_type;
  *types = list;
  *count = 1;
}

}  // namespace corvada
