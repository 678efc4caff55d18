// What the display shows, read with Xlib (kept out of test sources: its
// macros clash with GoogleTest's names).
#pragma once

#include <sys/types.h>

namespace corvada {

// Whether a window titled title is mapped and viewable on $DISPLAY.
bool IsWindowShown(const char* title);

// Asks the viewable window titled title of process pid to close, as a window
// manager's close button does. False when there is none.
bool CloseWindow(const char* title, pid_t pid);

// The top-level windows of a program with one title, as the X server and
// their hints describe them.
struct X11WindowLook {
  bool found = false;
  // Any of them.
  bool viewable = false;
  // How many of them are.
  int viewableCount = 0;
  // WM_HINTS ask for the iconic state (set by the program when it minimises a
  // window before it is mapped, which is all a display without window manager
  // shows of it).
  bool iconicHint = false;
};

// The top-level windows titled title of process pid (_NET_WM_PID) on display
// (a name such as ":5"; null for $DISPLAY), which has no window manager.
X11WindowLook LookUpWindow(const char* display, const char* title, int pid);

// Whether a tray host owns the system-tray selection of display's default screen.
bool HasTrayHost(const char* display);

}  // namespace corvada
