// What the display shows, read with Xlib (kept out of test sources: its
// macros clash with GoogleTest's names).
#pragma once

// Whether a window titled title is mapped and viewable on $DISPLAY.
bool IsWindowShown(const char* title);

// A top-level window as the X server and its hints describe it.
struct X11WindowLook {
  bool found = false;
  bool viewable = false;
  // WM_HINTS ask for the iconic state (set by the program when it minimises a
  // window before it is mapped, which is all a display without window manager
  // shows of it).
  bool iconicHint = false;
};

// The window titled title of process pid (its _NET_WM_PID) on display (a
// name such as ":5"; null for $DISPLAY).
X11WindowLook LookUpWindow(const char* display, const char* title, int pid);

// Whether a tray host owns the system-tray selection of display's default screen.
bool HasTrayHost(const char* display);
