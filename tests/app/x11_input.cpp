/*
 * Drives a live X server through Xlib and the XTest extension for tests. It fakes pointer motion,
 * clicks, drags and key presses; moves, resizes and closes windows; reads the input focus and
 * keyboard grabs; writes window pixels to PPM files; and sets the root's resource database. Every
 * public function opens its own XConnection from a display name and gives false when no display
 * opens, and most end with XSync so the server has handled the requests before the caller checks
 * their effect. The window listings walk the root's children, find the process's own window inside
 * each one by its pid, and record both that window's screen position and the outer frame's
 * geometry.
 */
#include "tests/app/x11_input.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <memory>

#include "tests/app/x11_connection.h"

namespace corvada {

namespace {

using x11_test::WindowPid;
using x11_test::XConnection;

// GTK sets the title as UTF-8 in _NET_WM_NAME.
std::string WindowTitle(Display* display, Window window) {
  // Both atoms are interned with only_if_exists False, so they are created when the server lacks
  // them and the lookup does not yield None.
  const Atom property = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length 1024 is counted in 32-bit units, so at most 4096 bytes of title are read and a
  // longer title is cut; the title stays empty when the call fails or returns no data.
  if (XGetWindowProperty(display, window, property, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    // For 8-bit data count is the number of bytes, so the title is copied by length without
    // relying on a terminating zero.
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

// The window of process pid at or below window (a window manager's frame
// holds the program's window a level or two down); 0 when there is none.
Window OwnWindowIn(Display* display, Window window, int pid, int depth) {
  // The window itself is checked before depth is looked at, so an unframed window matches even at
  // depth 0; depth counts the levels still searched below, e.g. 3 reaches great-grandchildren.
  if (WindowPid(display, window) == pid) return window;
  if (depth == 0) return 0;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  // Depth-first in XQueryTree's bottom-to-top stacking order, stopping at the first match, so of
  // two windows of the pid under one frame the lower one wins.
  for (unsigned i = 0; i < count && !found; ++i) found = OwnWindowIn(display, children[i], pid, depth - 1);
  // The children list is freed after every successful query, whether or not a window was found.
  if (children) XFree(children);
  return found;
}

// The viewable windows of process pid among the root's children (framed or
// not), managed ones or override-redirect ones, in stacking order.
std::vector<X11TopWindow> ViewableWindows(const char* name, int pid, bool overrideRedirect) {
  std::vector<X11TopWindow> windows;
  XConnection x(name);
  if (!x.display) return windows;
  const Window rootWindow = DefaultRootWindow(x.display);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // The root's children come bottom to top, so the result lists the lowest window first; a failed
  // query gives an empty list.
  if (!XQueryTree(x.display, rootWindow, &root, &parent, &children, &count)) return windows;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    // A child is kept only when it is viewable and its override-redirect flag equals the one asked
    // for, which splits managed windows and frames from pop-ups.
    if (!XGetWindowAttributes(x.display, children[i], &attributes) || attributes.map_state != IsViewable ||
        (attributes.override_redirect != 0) != overrideRedirect)
      continue;
    // Pop-ups carry no frame, so only the child itself is checked (depth 0); a managed window may
    // sit up to three levels inside its frame.
    const Window own = OwnWindowIn(x.display, children[i], pid, overrideRedirect ? 0 : 3);
    XWindowAttributes ownAttributes;
    // The inner window must be viewable too, since a mapped frame can hold a window that is not.
    if (!own || !XGetWindowAttributes(x.display, own, &ownAttributes) ||
        ownAttributes.map_state != IsViewable)
      continue;
    int screenX = 0, screenY = 0;
    Window child = 0;
    // Translating the window's origin to root coordinates gives its screen position through any
    // nesting inside the frame.
    XTranslateCoordinates(x.display, own, rootWindow, 0, 0, &screenX, &screenY, &child);
    // GTK keeps helper windows of its own mapped outside the screen.
    if (screenX + ownAttributes.width <= 0 || screenY + ownAttributes.height <= 0) continue;
    X11TopWindow window{own,     WindowTitle(x.display, own), screenX,
                        screenY, ownAttributes.width,         ownAttributes.height};
    // The frame is a child of the root, so its x and y are already screen coordinates; its size
    // counts the border on both sides, e.g. width 400 with border 1 gives 402. Without a frame
    // these are the window's own values.
    window.frameX = attributes.x;
    window.frameY = attributes.y;
    window.frameWidth = attributes.width + 2 * attributes.border_width;
    window.frameHeight = attributes.height + 2 * attributes.border_width;
    windows.push_back(window);
  }
  if (children) XFree(children);
  return windows;
}

}  // namespace

// Managed windows only: override-redirect children of the root are skipped.
std::vector<X11TopWindow> ViewableTopWindows(const char* name, int pid) {
  return ViewableWindows(name, pid, false);
}

// Override-redirect children only, each matched by its own pid without any search below it.
std::vector<X11TopWindow> ViewablePopupWindows(const char* name, int pid) {
  return ViewableWindows(name, pid, true);
}

bool MovePointer(const char* name, int x, int y) {
  XConnection c(name);
  if (!c.display) return false;
  // The motion goes to absolute coordinates on the default screen; XSync waits until the server
  // has processed it.
  XTestFakeMotionEvent(c.display, DefaultScreen(c.display), x, y, CurrentTime);
  XSync(c.display, False);
  return true;
}

bool PressKeys(const char* name, const std::vector<std::string>& keysymNames) {
  XConnection c(name);
  if (!c.display) return false;
  std::vector<KeyCode> codes;
  for (const std::string& keysym : keysymNames) {
    // An unknown name gives NoSymbol and a keysym with no key gives keycode 0; either ends the
    // call before any key goes down, so no key is left pressed.
    codes.push_back(XKeysymToKeycode(c.display, XStringToKeysym(keysym.c_str())));
    if (codes.back() == 0) return false;
  }
  // All keys go down in list order before any comes up, and release runs in reverse: Control_L,
  // Next presses Control, presses Next, releases Next, releases Control.
  for (KeyCode code : codes) XTestFakeKeyEvent(c.display, code, True, CurrentTime);
  for (auto code = codes.rbegin(); code != codes.rend(); ++code)
    XTestFakeKeyEvent(c.display, *code, False, CurrentTime);
  XSync(c.display, False);
  return true;
}

bool ClickAt(const char* name, int x, int y) {
  XConnection c(name);
  if (!c.display) return false;
  XTestFakeMotionEvent(c.display, DefaultScreen(c.display), x, y, CurrentTime);
  // Syncing after the motion makes the server handle it before the button goes down.
  XSync(c.display, False);
  // Button 1 is the left button; press and release go out back to back.
  XTestFakeButtonEvent(c.display, 1, True, CurrentTime);
  XTestFakeButtonEvent(c.display, 1, False, CurrentTime);
  XSync(c.display, False);
  return true;
}

bool PressKey(const char* name, const char* keysymName) {
  XConnection c(name);
  if (!c.display) return false;
  const KeyCode code = XKeysymToKeycode(c.display, XStringToKeysym(keysymName));
  // A keysym name that is unknown or has no key on the keyboard gives false and sends nothing.
  if (code == 0) return false;
  XTestFakeKeyEvent(c.display, code, True, CurrentTime);
  XTestFakeKeyEvent(c.display, code, False, CurrentTime);
  XSync(c.display, False);
  return true;
}

bool ResizeTopWindow(const char* name, unsigned long window, int width, int height) {
  XConnection c(name);
  // Non-positive sizes are refused before the cast to unsigned, where a negative width would wrap
  // to a huge value.
  if (!c.display || width <= 0 || height <= 0) return false;
  XResizeWindow(c.display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(c.display, False);
  return true;
}

bool MoveTopWindow(const char* name, unsigned long window, int x, int y) {
  XConnection c(name);
  if (!c.display) return false;
  XMoveWindow(c.display, window, x, y);
  XSync(c.display, False);
  return true;
}

bool CloseTopWindow(const char* name, unsigned long window) {
  XConnection c(name);
  if (!c.display) return false;
  XEvent event{};
  // A WM_PROTOCOLS client message with WM_DELETE_WINDOW in data.l[0] and a timestamp in data.l[1]
  // is the ICCCM close request; format 32 makes data hold longs.
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(c.display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(c.display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With no event mask and propagate False, the event goes to the client that created the window.
  XSendEvent(c.display, window, False, NoEventMask, &event);
  XSync(c.display, False);
  return true;
}

bool KeyboardGrabbed(const char* name) {
  XConnection c(name);
  if (!c.display) return false;
  // Trying the grab on the root shows whether another client holds it; GrabSuccess means none
  // does, so the grab is released at once to leave input as it was.
  const int result = XGrabKeyboard(c.display, DefaultRootWindow(c.display), False, GrabModeAsync,
                                   GrabModeAsync, CurrentTime);
  if (result == GrabSuccess) XUngrabKeyboard(c.display, CurrentTime);
  XSync(c.display, False);
  // Only AlreadyGrabbed counts as grabbed; other failures such as GrabFrozen or GrabNotViewable
  // give false.
  return result == AlreadyGrabbed;
}

bool TakesKeys(const char* name, unsigned long window) {
  XConnection c(name);
  if (!c.display) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(c.display, &focus, &revert);
  const Window rootWindow = DefaultRootWindow(c.display);
  // Focus on PointerRoot or on the root means keys follow the pointer, so the root's child under
  // the pointer takes the focus's place; child is 0 over bare root, which makes the walk below
  // give false.
  if (focus == PointerRoot || focus == rootWindow) {
    // Keys go to the window under the pointer (so too once the window that
    // had them closed without a window manager, and the focus went back to
    // the root).
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (!XQueryPointer(c.display, rootWindow, &root, &child, &rootX, &rootY, &x, &y, &mask)) return false;
    focus = child;
  }
  // The window itself, or one below it.
  for (Window at = focus; at && at != rootWindow;) {
    if (at == window) return true;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // XQueryTree is called only for the parent; its list of children is freed unused.
    if (!XQueryTree(c.display, at, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    at = parent;
  }
  return false;
}

bool SaveWindowPicture(const char* name, unsigned long window, const std::string& path) {
  XConnection c(name);
  if (!c.display) return false;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(c.display, window, &attributes)) return false;
  // Reads the window's whole area at its current size, all planes in ZPixmap form, so XGetPixel
  // gives one pixel value at a time.
  XImage* image = XGetImage(c.display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return false;
  struct ImageEnd {
    void operator()(XImage* i) const { XDestroyImage(i); }
  };
  std::unique_ptr<XImage, ImageEnd> owned(image);
  // fclose runs when the pointer goes out of scope, on every return path, as XDestroyImage does
  // for the image.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) return false;
  // Binary PPM header: P6, width and height, and 255 as the largest channel value, followed by
  // three bytes per pixel, row by row.
  std::fprintf(file.get(), "P6\n%d %d\n255\n", attributes.width, attributes.height);
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // Each channel is the pixel masked by the image's channel mask and shifted down by 16, 8 or
      // 0 bits: with masks 0xff0000, 0xff00 and 0xff the pixel 0x336699 writes 0x33, 0x66, 0x99.
      const unsigned char rgb[3] = {static_cast<unsigned char>((pixel & image->red_mask) >> 16),
                                    static_cast<unsigned char>((pixel & image->green_mask) >> 8),
                                    static_cast<unsigned char>(pixel & image->blue_mask)};
      std::fwrite(rgb, 1, 3, file.get());
    }
  }
  return true;
}

bool SaveScreenPicture(const char* name, const std::string& path) {
  XConnection c(name);
  // This connection only finds the root window; SaveWindowPicture then opens a second connection
  // of its own.
  return c.display && SaveWindowPicture(name, DefaultRootWindow(c.display), path);
}

bool TypeText(const char* name, const std::string& text) {
  XConnection c(name);
  if (!c.display) return false;
  // The left Shift key is looked up once and pressed around each character that needs it.
  const KeyCode shift = XKeysymToKeycode(c.display, XK_Shift_L);
  for (const char character : text) {
    // Latin-1 keysyms equal their characters; Return for a line end.
    const KeySym symbol =
        character == '\n' ? XK_Return : static_cast<KeySym>(static_cast<unsigned char>(character));
    // Bytes above 127 go through unsigned char so they become keysyms 128 to 255, not negative
    // values; a character with no key gives false, leaving the characters before it typed.
    const KeyCode code = XKeysymToKeycode(c.display, symbol);
    if (code == 0) return false;
    // A key needs Shift when its unshifted keysym (group 0, level 0) differs from the one wanted:
    // 'A' maps to the key of 'a', whose first keysym is 'a', so Shift goes down.
    const bool shifted = XkbKeycodeToKeysym(c.display, code, 0, 0) != symbol;
    if (shifted) XTestFakeKeyEvent(c.display, shift, True, CurrentTime);
    XTestFakeKeyEvent(c.display, code, True, CurrentTime);
    XTestFakeKeyEvent(c.display, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(c.display, shift, False, CurrentTime);
    // Syncing after each character has its key events handled before the next character's are
    // sent.
    XSync(c.display, False);
  }
  return true;
}

bool DragPointer(const char* name, int fromX, int fromY, int toX, int toY) {
  XConnection c(name);
  if (!c.display) return false;
  const int screen = DefaultScreen(c.display);
  XTestFakeMotionEvent(c.display, screen, fromX, fromY, CurrentTime);
  // The button goes down at the start point, after the pointer has moved there.
  XTestFakeButtonEvent(c.display, 1, True, CurrentTime);
  XSync(c.display, False);
  // In steps, as a hand moves: a window manager follows motion, not jumps.
  constexpr int kSteps = 10;
  for (int step = 1; step <= kSteps; ++step) {
    // Step k of 10 moves k tenths of the way with integer division: from x 0 to 95 gives 9, 19, 28
    // and so on, and step 10 lands exactly on the end point. Each move and the release carry
    // XTest's delay of 20 ms.
    XTestFakeMotionEvent(c.display, screen, fromX + (toX - fromX) * step / kSteps,
                         fromY + (toY - fromY) * step / kSteps, 20);
    XSync(c.display, False);
  }
  XTestFakeButtonEvent(c.display, 1, False, 20);
  XSync(c.display, False);
  return true;
}

bool SetScreenResources(const char* name, const std::string& resources) {
  XConnection c(name);
  if (!c.display) return false;
  // What xrdb does: the resource database of the screen's root window.
  XChangeProperty(c.display, DefaultRootWindow(c.display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()),
                  static_cast<int>(resources.size()));
  // PropModeReplace with 8-bit XA_STRING data replaces the whole RESOURCE_MANAGER property with
  // the bytes given; syncing makes it visible before the caller goes on.
  XSync(c.display, False);
  return true;
}

}  // namespace corvada
