// Pop-up windows that only show something. GUI thread only.
#pragma once

class wxWindow;

namespace corvada {

// Lets the pointer's clicks and motion pass through window to whatever lies
// below it, as a tip drawn under the pointer must. Nothing for null.
void MakePointerTransparent(wxWindow* window);

}  // namespace corvada
