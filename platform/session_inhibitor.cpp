#include "platform/session_inhibitor.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <memory>

namespace {

constexpr int kCallTimeoutMs = 3000;

template <typename T>
struct GObjectDeleter {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct VariantDeleter {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};

}  // namespace

bool ShutdownInhibitor::Acquire(const std::string& who, const std::string& why) {
  if (m_lock.valid()) return true;
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error));
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GUnixFDList* rawFds = nullptr;
  std::unique_ptr<GVariant, VariantDeleter> reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
      "Inhibit", g_variant_new("(ssss)", "shutdown", who.c_str(), why.c_str(), "block"),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &rawFds, nullptr, &error));
  GObjectPtr<GUnixFDList> fds(rawFds);
  if (!reply || !fds) {
    g_clear_error(&error);
    return false;
  }
  gint32 index = -1;
  g_variant_get(reply.get(), "(h)", &index);
  const int fd = g_unix_fd_list_get(fds.get(), index, &error);  // a duplicate that we own
  if (fd < 0) {
    g_clear_error(&error);
    return false;
  }
  m_lock.Reset(fd);
  return true;
}
