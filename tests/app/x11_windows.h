// What the display shows, read with Xlib (kept out of test sources: its
// macros clash with GoogleTest's names).
#pragma once

// Whether a window titled title is mapped and viewable on $DISPLAY.
bool IsWindowShown(const char* title);
