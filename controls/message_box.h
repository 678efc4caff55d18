// The one way the program shows modal message boxes and sounds beeps, so that
// tests can answer every box and count every beep without blocking.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

#include <functional>

namespace corvada {

// One message box: the GUI library's message dialog with the style flags of
// wxMessageDialog (buttons, icon, default button). Non-empty labels replace the
// stock texts of their buttons.
struct MessageBoxRequest {
  wxWindow* parent = nullptr;
  wxString message;
  // Shown below the message in the dialog's smaller secondary text.
  wxString extendedMessage;
  wxString caption;
  long style = wxOK;
  wxString yesLabel;
  wxString noLabel;
  wxString okLabel;
  wxString cancelLabel;
};

// Decides a message box in place of the user: returns the id of the button
// "pressed" (wxID_OK, wxID_YES, wxID_NO, wxID_CANCEL).
using MessageBoxAnswerer = std::function<int(const MessageBoxRequest&)>;

// Shows the box modally on the GUI thread and returns the id of the button
// pressed. With an answerer set nothing is shown and its answer is returned.
int ShowMessageBox(const MessageBoxRequest& request);

// Sets the answerer; an empty one shows real dialogs again. Returns the previous one.
MessageBoxAnswerer SetMessageBoxAnswerer(MessageBoxAnswerer answerer);

// Message boxes asked for since the process started (answered or shown).
int MessageBoxCount();

// Sounds the system beep unless beeps are muted. type is the beep kind of the
// design (0xFFFFFFFF the simple beep) and is otherwise ignored.
void MessageBeep(unsigned type = 0xFFFFFFFF);

// The process-wide mute flag for MessageBeep.
void SetBeepMuted(bool muted);
bool IsBeepMuted();

// Beeps that sounded (were not muted) since the process started.
int BeepCount();

}  // namespace corvada
