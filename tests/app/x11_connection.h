// What the X11 helpers of the tests share: a connection that ignores errors,
// and the process a window belongs to. Include only from sources that keep
// Xlib away from GoogleTest.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace corvada {

namespace x11_test {

// Windows come and go while the tree is walked: an error about one that just
// went is no reason to end the test, as Xlib's default handler would.
inline int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Opens display with errors ignored while the connection lives.
struct XConnection {
  explicit XConnection(const char* name)
      : display(XOpenDisplay(name)), previous(XSetErrorHandler(IgnoreXError)) {}
  ~XConnection() {
    if (display) XCloseDisplay(display);
    XSetErrorHandler(previous);
  }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  Display* display;
  int (*previous)(Display*, XErrorEvent*);
};

// The _NET_WM_PID of window; 0 when it has none.
inline long WindowPid(Display* display, Window window) {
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

}  // namespace x11_test

}  // namespace corvada
