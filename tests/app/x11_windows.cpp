#include "tests/app/x11_windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace {

bool IsViewableWithin(Display* display, Window window, const char* title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    const bool match = std::string(name) == title;
    XFree(name);
    XWindowAttributes attributes;
    if (match && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
      return true;
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  bool found = false;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) found = IsViewableWithin(display, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

}  // namespace

bool IsWindowShown(const char* title) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const bool shown = IsViewableWithin(display, DefaultRootWindow(display), title);
  XCloseDisplay(display);
  return shown;
}
