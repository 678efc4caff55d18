// Tooltips and labels of native controls. GUI thread only.
#pragma once

class wxToolTip;
class wxString;
class wxWindow;

namespace corvada {

// Gives control the tooltip text, replacing the one it had (a control has at
// most one). Line breaks in text start new lines. Returns the control's
// tooltip, or null without an application object or control.
wxToolTip* SetControlTooltip(wxWindow* control, const wxString& text);

// Lets a button, check box or radio button show a label of several lines.
// GTK labels already break at line feeds, so nothing has to change here; the
// call stays for the windows that ask for it.
void EnableMultilineLabel(wxWindow* window);

}  // namespace corvada
