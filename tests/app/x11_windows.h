// What the display shows, read with Xlib (kept out of test sources: its
// macros clash with GoogleTest's names).
#pragma once

#include <sys/types.h>

// Whether a window titled title is mapped and viewable on $DISPLAY.
bool IsWindowShown(const char* title);

// Asks the viewable window titled title of process pid to close, as a window
// manager's close button does. False when there is none.
bool CloseWindow(const char* title, pid_t pid);
