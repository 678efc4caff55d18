// Real X input and the top-level windows of a process, with Xlib (kept out of
// test sources: its macros clash with GoogleTest's names). Every function
// opens its own connection to display (a name such as ":5").
#pragma once

#include <string>
#include <vector>

namespace corvada {

struct X11TopWindow {
  unsigned long id = 0;
  std::string title;
  // The program's window on the screen.
  int x = 0, y = 0, width = 0, height = 0;
  // With the window manager's frame around it (the window itself without one).
  int frameX = 0, frameY = 0, frameWidth = 0, frameHeight = 0;
};

// The viewable top-level windows of process pid that a window manager
// manages (no pop-ups such as tool tips or menus), framed by one or not;
// positions are on the screen.
std::vector<X11TopWindow> ViewableTopWindows(const char* display, int pid);

// The viewable pop-ups of process pid that no window manager places: open
// menus, drop-down lists, tool tips (none that lies outside the screen).
std::vector<X11TopWindow> ViewablePopupWindows(const char* display, int pid);

// Presses the left button at (fromX, fromY), moves the pointer to (toX, toY)
// in steps and releases it there.
bool DragPointer(const char* display, int fromX, int fromY, int toX, int toY);

// Replaces the screen's resource database (what xrdb sets, "Xft.dpi: 144").
bool SetScreenResources(const char* display, const std::string& resources);

// Moves the pointer to (x, y) of the screen.
bool MovePointer(const char* display, int x, int y);

// Presses the keys of keysym names together, in order ("Control_L", "Next"),
// and releases them in the reverse order.
bool PressKeys(const char* display, const std::vector<std::string>& keysymNames);

// Moves the pointer to (x, y) of the screen and clicks the left button.
bool ClickAt(const char* display, int x, int y);

// Presses and releases the key of keysym name ("Escape", "Tab").
bool PressKey(const char* display, const char* keysymName);

// Sets a top-level window's size, as a window manager does for a user's drag.
bool ResizeTopWindow(const char* display, unsigned long window, int width, int height);

// Moves a top-level window's top-left corner to (x, y), as a user's drag does.
bool MoveTopWindow(const char* display, unsigned long window, int x, int y);

// Whether a client holds the keyboard grab, as a popup menu does once it
// takes the keys: the grab is tried, and given back at once when it is had.
bool KeyboardGrabbed(const char* name);

// Whether keys typed now reach window (a top-level window of the program):
// it has the X input focus, or, with the focus following the pointer (no
// window manager), the pointer is over it.
bool TakesKeys(const char* display, unsigned long window);

// Asks a top-level window to close, as a window manager's close button does.
bool CloseTopWindow(const char* display, unsigned long window);

// Presses the keys that type text (ASCII; "\n" presses Return), with Shift
// where the character needs it.
bool TypeText(const char* display, const std::string& text);

// Writes the whole screen, or one window as it is drawn, as a binary PPM picture.
bool SaveScreenPicture(const char* display, const std::string& path);
bool SaveWindowPicture(const char* display, unsigned long window, const std::string& path);

}  // namespace corvada
