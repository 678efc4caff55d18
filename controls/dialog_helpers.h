// Helpers that dialogs and controls use to find windows, to change a window's
// state only when it really changes, and to lay a window out again after its
// size needs changed. They keep no state.
#pragma once

#include <wx/gdicmn.h>
#include <wx/sizer.h>
#include <wx/string.h>
#include <wx/window.h>

#include <vector>

namespace corvada {

// The window named name (case-sensitive): root itself when it matches, else a
// descendant. With cls the window must also be of that class (or derived) and
// the descendants are searched depth-first in child order, so an earlier window
// of the same name but another class is passed over. Null when none or no root.
wxWindow* FindWindowByNameRecursive(const wxString& name, wxWindow* root, wxClassInfo* cls = nullptr);

// Appends every descendant of window (depth-first, child order) that is a
// wxButton or derived; window itself is not tested.
void CollectButtons(wxWindow* window, std::vector<wxWindow*>& buttons);

// The first descendant button with the id wxID_CANCEL; null when none.
wxWindow* FindCancelButton(wxWindow* window);

// The window's position in screen coordinates, or in the client coordinates of
// reference when one is given; (0, 0) without window or parent.
wxPoint PositionRelativeTo(wxWindow* window, wxWindow* reference);

// Whether nothing inside window is shown: no shown child and, when it has a
// sizer, no shown sizer item. With deep the children's sizers count too.
// False without window.
bool AllChildrenHidden(wxWindow* window, bool deep);

// Whether no item of sizer is shown; with deep also no shown window inside a
// window item or a nested sizer. False without sizer.
bool AllSizerItemsHidden(wxSizer* sizer, bool deep);

// Lays out window, the sizer it sits in and that sizer's window. False without
// window, else true.
bool RelayoutWindow(wxWindow* window);

// Sets the label only when it differs (case-sensitive); true when it was set.
// A button draws the text set, never the toolkit's own word for its id.
bool SetLabelIfChanged(wxWindow* window, const wxString& text);

// A button whose id has a stock item and whose label equals the toolkit's
// translation of it is drawn by GTK with the stock item's own word, in the
// process's locale rather than the program's language: this makes such a
// button draw its label again. Anything else is left alone.
void KeepOwnButtonLabel(wxWindow* window);

// Disables the window when it is enabled itself; true when it did.
bool DisableIfEnabled(wxWindow* window);

// Shows or hides the window when its own shown state differs; true when it changed.
bool ShowIfChanged(wxWindow* window, bool show);

}  // namespace corvada
