// logind on a private message bus, for the tests of what holds the end of
// the session off: dbus-daemon on a socket of the test's own, and a fake
// logind on it that answers Inhibit as logind does.
#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/private_bus.h"

namespace corvada {

namespace corvada_test {

inline constexpr const char* kLogindIntrospection =
    "<node><interface name='org.freedesktop.login1.Manager'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='h' direction='out'/></method>"
    "</interface></node>";

// Answers Inhibit as logind does: with the write end of a pipe, whose closing
// the test sees on the read end.
class FakeLogind {
 public:
  explicit FakeLogind(const std::string& address) {
    m_thread = std::thread([this, address] { Run(address); });
    std::unique_lock<std::mutex> hold(m_mutex);
    while (!m_ready) m_cv.wait(hold);
  }
  ~FakeLogind() {
    g_main_loop_quit(m_loop);
    m_thread.join();
    for (int fd : readEnds) ::close(fd);
  }

  std::mutex mutex;
  std::vector<std::vector<std::string>> calls;
  std::vector<int> readEnds;
  // Answers every call with an error, as logind does for a caller it refuses.
  std::atomic<bool> refuse{false};

 private:
  static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* fake = static_cast<FakeLogind*>(self);
    const gchar *what, *who, *why, *mode;
    g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
    if (fake->refuse) {
      std::lock_guard<std::mutex> hold(fake->mutex);
      fake->calls.push_back({what, who, why, mode});
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                 "refused");
      return;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    GUnixFDList* fds = g_unix_fd_list_new();
    const int index = g_unix_fd_list_append(fds, pipeFds[1], nullptr);
    ::close(pipeFds[1]);
    {
      std::lock_guard<std::mutex> hold(fake->mutex);
      fake->calls.push_back({what, who, why, mode});
      fake->readEnds.push_back(pipeFds[0]);
    }
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index), fds);
    g_object_unref(fds);
  }

  void Run(const std::string& address) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    m_loop = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kLogindIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/login1", node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.login1", 4u),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      m_ready = true;
    }
    m_cv.notify_all();
    g_main_loop_run(m_loop);
    g_dbus_node_info_unref(node);
    g_object_unref(bus);
    g_main_loop_unref(m_loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  GMainLoop* m_loop = nullptr;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_ready = false;
};

// Whether the pipe's write end is closed everywhere (the lock is released).
inline bool IsReleased(int readEnd) {
  pollfd p{readEnd, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return false;
  char byte;
  return ::read(readEnd, &byte, 1) == 0;
}

}  // namespace corvada_test

}  // namespace corvada
