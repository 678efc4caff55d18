// Whether a window of a process is shown, for the benchmarks that time the
// program users start until its main window is viewable.
#pragma once

#include <sys/types.h>

#include <string>

// Last: Xlib's macros (Bool, Status) would change the project's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace corvada {

// Whether a viewable window titled title of process pid is on the display.
// One connection for the whole run: a connection per look, many a second,
// can leave the server without room for the program's own.
class WindowWatch {
 public:
  WindowWatch() : m_display(XOpenDisplay(nullptr)) {
    if (m_display) {
      XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows come and go during a walk
      m_pid = XInternAtom(m_display, "_NET_WM_PID", False);
    }
  }
  ~WindowWatch() {
    if (m_display) XCloseDisplay(m_display);
  }
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  bool ok() const { return m_display != nullptr; }
  bool Shown(const char* title, pid_t pid) { return Find(DefaultRootWindow(m_display), title, pid); }

 private:
  bool Find(Window window, const char* title, pid_t pid) {
    char* name = nullptr;
    if (XFetchName(m_display, window, &name) && name) {
      const bool match = std::string(name) == title;
      XFree(name);
      if (match && PidOf(window) == pid) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable)
          return true;
      }
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(m_display, window, &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) found = Find(children[i], title, pid);
      if (children) XFree(children);
    }
    return found;
  }

  long PidOf(Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(m_display, window, m_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      if (format == 32 && count == 1) pid = *reinterpret_cast<long*>(data);
      XFree(data);
    }
    return pid;
  }

  Display* m_display;
  Atom m_pid = None;
};

}  // namespace corvada
