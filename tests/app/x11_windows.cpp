/*
 * Answers, for tests, what an X display shows: whether a window with a given title is viewable,
 * how a process's top-level windows look, and whether a tray host owns the tray selection; it also
 * asks a titled window to close. Titles are matched by HasTitle against _NET_WM_NAME and then
 * WM_NAME. FindTitled searches the whole window tree with it, while LookUpWindow checks only the
 * root's children, as on a display with no window manager.
 */
#include "tests/app/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

#include "tests/app/x11_connection.h"

namespace corvada {

namespace {

using x11_test::WindowPid;
using x11_test::XConnection;

// The toolkit sets the UTF-8 title in _NET_WM_NAME; WM_NAME holds a title
// beyond Latin-1 in another encoding.
bool HasTitle(Display* display, Window window, const char* title) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* utf8 = nullptr;
  // _NET_WM_NAME is accepted only as 8-bit data equal to title byte for byte; a mismatch falls
  // through to WM_NAME rather than giving false.
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 4096, False,
                         XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                         &utf8) == Success &&
      utf8) {
    const bool match = format == 8 && std::string(reinterpret_cast<char*>(utf8), count) == title;
    XFree(utf8);
    if (match) return true;
  }
  char* name = nullptr;
  // A missing WM_NAME makes XFetchName fail, so such a window does not match.
  if (!XFetchName(display, window, &name) || !name) return false;
  const bool match = std::string(name) == title;
  XFree(name);
  return match;
}

// The first window titled title below window (itself included), depth-first;
// only a viewable one with viewableOnly, only one of process pid unless 0.
Window FindTitled(Display* display, Window window, const char* title, bool viewableOnly, long pid = 0) {
  // pid 0 skips the process check; a titled window that is not viewable does not end the search,
  // which goes on into its children.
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
    // Depth-first in stacking order, giving the first match found in any subtree.
    for (unsigned i = 0; i < count && !found; ++i)
      found = FindTitled(display, children[i], title, viewableOnly, pid);
    if (children) XFree(children);
  }
  return found;
}

}  // namespace

bool IsWindowShown(const char* title) {
  XConnection x(nullptr);
  return x.display && FindTitled(x.display, DefaultRootWindow(x.display), title, true) != 0;
}

X11WindowLook LookUpWindow(const char* displayName, const char* title, int pid) {
  X11WindowLook look;
  XConnection x(displayName);
  Display* display = x.display;
  if (!display) return look;
  // Without a window manager the program's top-level windows (its window, the
  // toolkit's group leader, a tray icon not embedded) are the root's children.
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      const Window window = children[i];
      // Every root child with the title and pid counts, so several such windows raise
      // viewableCount above 1, and found stays true when none is viewable.
      if (!HasTitle(display, window, title) || WindowPid(display, window) != pid) continue;
      look.found = true;
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
        look.viewable = true;
        ++look.viewableCount;
      }
      if (XWMHints* hints = XGetWMHints(display, window)) {
        // iconicHint is set when any matching window asks for IconicState through a StateHint.
        if ((hints->flags & StateHint) && hints->initial_state == IconicState) look.iconicHint = true;
        XFree(hints);
      }
    }
    if (children) XFree(children);
  }
  return look;
}

bool HasTrayHost(const char* displayName) {
  XConnection x(displayName);
  if (!x.display) return false;
  // The selection name carries the screen number, e.g. screen 0 gives _NET_SYSTEM_TRAY_S0; any
  // owner counts as a tray host.
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x.display));
  const Atom selection = XInternAtom(x.display, name.c_str(), False);
  return XGetSelectionOwner(x.display, selection) != None;
}

bool CloseWindow(const char* title, pid_t pid) {
  XConnection x(nullptr);
  Display* display = x.display;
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
    // XFlush sends the message without waiting for the server, unlike XSync; the result only tells
    // whether a window was found.
    XFlush(display);
  }
  return window != 0;
}

}  // namespace corvada
