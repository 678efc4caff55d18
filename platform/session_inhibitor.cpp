/*
 * Holds logind's shutdown-blocking inhibitor, shared by every SessionEndHold.
 * ShutdownInhibitor::Acquire calls Inhibit on the system bus with mode "block" and keeps the file
 * descriptor it returns in m_lock; logind keeps the inhibitor while that descriptor is open.
 * SessionEndHold objects count themselves in one shared record under its mutex: the first
 * acquires, the last releases, and LetSessionEnd releases early.
 */
#include "platform/session_inhibitor.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <memory>
#include <mutex>

namespace corvada {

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
  // Already holding: no second call to logind.
  if (m_lock.valid()) return true;
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error));
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GUnixFDList* rawFds = nullptr;
  // The reply carries only an index into the descriptor list that comes back beside it; if either
  // is missing, there is no lock.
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

namespace {

struct SharedHold {
  std::mutex mutex;
  int holders = 0;
  ShutdownInhibitor inhibitor;
};

SharedHold& Shared() {
  static auto* shared = new SharedHold();  // holders may end during static destruction
  return *shared;
}

}  // namespace

SessionEndHold::SessionEndHold(const std::string& who, const std::string& why) {
  SharedHold& shared = Shared();
  std::lock_guard<std::mutex> hold(shared.mutex);
  // Once per period of holding: a session without logind costs one attempt.
  // Without one the session may end meanwhile, as it could before.
  if (shared.holders++ == 0) (void)shared.inhibitor.Acquire(who, why);
}

SessionEndHold::~SessionEndHold() {
  SharedHold& shared = Shared();
  std::lock_guard<std::mutex> hold(shared.mutex);
  if (--shared.holders == 0) shared.inhibitor.Release();
}

bool SessionEndHold::IsLockHeld() {
  SharedHold& shared = Shared();
  // Under the shared mutex, so it never sees an acquire or release half done.
  std::lock_guard<std::mutex> hold(shared.mutex);
  return shared.inhibitor.IsHeld();
}

void SessionEndHold::LetSessionEnd() {
  SharedHold& shared = Shared();
  std::lock_guard<std::mutex> hold(shared.mutex);
  // The holder count stays as it is. With two holders alive, the lock stays released until both
  // end and a later hold acquires it again.
  shared.inhibitor.Release();
}

}  // namespace corvada
