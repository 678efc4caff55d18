#include "tests/app/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace {

bool HasTitle(Display* display, Window window, const char* title) {
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || !name) return false;
  const bool match = std::string(name) == title;
  XFree(name);
  return match;
}

long WindowPid(Display* display, Window window) {
  const Atom property = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (format == 32 && count == 1) pid = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  return pid;
}

// The first window titled title below window (itself included), depth-first;
// only a viewable one with viewableOnly, only one of process pid unless 0.
Window FindTitled(Display* display, Window window, const char* title, bool viewableOnly, long pid = 0) {
  if (HasTitle(display, window, title) && (pid == 0 || WindowPid(display, window) == pid)) {
    XWindowAttributes attributes;
    if (!viewableOnly ||
        (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable))
      return window;
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i)
      found = FindTitled(display, children[i], title, viewableOnly, pid);
    if (children) XFree(children);
  }
  return found;
}

}  // namespace

bool IsWindowShown(const char* title) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const bool shown = FindTitled(display, DefaultRootWindow(display), title, true) != 0;
  XCloseDisplay(display);
  return shown;
}

X11WindowLook LookUpWindow(const char* displayName, const char* title, int pid) {
  X11WindowLook look;
  Display* display = XOpenDisplay(displayName);
  if (!display) return look;
  // Without a window manager the program's top-level windows (its window, the
  // toolkit's group leader, a tray icon not embedded) are the root's children.
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      const Window window = children[i];
      if (!HasTitle(display, window, title) || WindowPid(display, window) != pid) continue;
      look.found = true;
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
        look.viewable = true;
      if (XWMHints* hints = XGetWMHints(display, window)) {
        if ((hints->flags & StateHint) && hints->initial_state == IconicState) look.iconicHint = true;
        XFree(hints);
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(display);
  return look;
}

bool HasTrayHost(const char* displayName) {
  Display* display = XOpenDisplay(displayName);
  if (!display) return false;
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
  const Atom selection = XInternAtom(display, name.c_str(), False);
  const bool owned = XGetSelectionOwner(display, selection) != None;
  XCloseDisplay(display);
  return owned;
}

bool CloseWindow(const char* title, pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Window window = FindTitled(display, DefaultRootWindow(display), title, true, pid);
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
