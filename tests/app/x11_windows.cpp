#include "tests/app/x11_windows.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <string>

namespace {

// The process that owns window, from _NET_WM_PID; 0 when not told.
pid_t WindowPid(Display* display, Window window) {
  const Atom property = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  pid_t pid = 0;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (format == 32 && count == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

// The first viewable window titled title (of process pid, unless 0) at or below window; 0 for none.
Window FindViewable(Display* display, Window window, const char* title, pid_t pid) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    const bool match = std::string(name) == title;
    XFree(name);
    XWindowAttributes attributes;
    if (match && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
        (pid == 0 || WindowPid(display, window) == pid))
      return window;
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) found = FindViewable(display, children[i], title, pid);
    if (children) XFree(children);
  }
  return found;
}

}  // namespace

bool IsWindowShown(const char* title) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const bool shown = FindViewable(display, DefaultRootWindow(display), title, 0) != 0;
  XCloseDisplay(display);
  return shown;
}

bool CloseWindow(const char* title, pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Window window = FindViewable(display, DefaultRootWindow(display), title, pid);
  if (window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }
  XCloseDisplay(display);
  return window != 0;
}
