// The base of the program's modal dialogs (configuration, job history, printer
// search): the owner windows blocked while the dialog runs, the OK and help
// buttons, the help topic, Escape, one way to end the modal loop, and the
// initial size. GUI thread only.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>
#include <wx/weakref.h>

#include <memory>
#include <string>

#include "controls/framed_size.h"

namespace corvada {

class AppServices;
class QvCcRadioButton;

// Caption, system menu, close box, minimise and maximise boxes, resizable
// border, clip children.
inline constexpr long kCommonDialogStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX |
                                           wxMAXIMIZE_BOX | wxRESIZE_BORDER | wxCLIP_CHILDREN;

class CommonDialog : public wxDialog {
 public:
  // Constructs the base without a window; the derived dialog creates it
  // (CreateFromXrc). owner may be null, but the derived dialogs refuse to
  // build without it.
  explicit CommonDialog(AppServices* owner);
  ~CommonDialog() override;

  // Creates the window (parent, any id, empty title, kCommonDialogStyle) and
  // loads the XRC panel panelName into it, filling the dialog. False when the
  // window cannot be created or the panel is not in the XRC resources.
  bool CreateFromXrc(wxWindow* parent, const wxString& panelName);

  // Disables the application's top window and its parent window, then runs the
  // modal loop. Whatever way the loop ends, the windows it disabled are
  // enabled again before it returns.
  int ShowModal() override;
  void EndModal(int retCode) override;

  // Enables again the windows ShowModal disabled (only those that were enabled
  // before). Safe to call more than once.
  void ReenableOwner();

  // The one way the dialogs end their modal loop: for wxID_CLOSE, wxID_OK and
  // wxID_CANCEL, while the dialog is modal, enables the owner windows again
  // and ends the loop with that id. Other ids, or a dialog that is not modal,
  // change nothing. Returns whether the loop was ended.
  bool EndModalOnCloseId(int id);

  // Makes size the minimum size and opens the dialog at least that large and
  // at least as large as its content needs, per dimension. The content's need
  // is its client area's, kept whole once the window manager frames it.
  void SetInitialSizeAtLeast(const wxSize& size);

  // Measures the content again (labels of another language) and grows the
  // dialog where it no longer holds it; never below the size given above.
  void UpdateMinimumSize();

  // Centres the dialog on the display of its parent (of the dialog itself
  // without one), also after the window manager has placed it.
  void CentreOnDisplay();

  // Centres the dialog on its parent (on its display without one), kept on
  // the work area of the parent's display, also after the window manager has
  // placed it.
  void CentreOnParentWindow();

  // With an OK button stored: disables it (true) or enables it (false) when
  // its state differs; otherwise nothing.
  void SetOkButtonDisabled(bool disabled);

  // With a help button stored: keeps topic and lets the button's click open
  // it (OnHelpButton). Without a help button nothing is kept or bound.
  void SetHelpTopic(const std::string& topic);

  // Opens the help topic (ShowHelpTopic) when there is a help button, a topic,
  // an owner and the owner's main window; otherwise nothing.
  void OnHelpButton(wxCommandEvent& event);

  AppServices* GetOwner() const { return m_owner; }
  bool IsCreated() const { return m_created; }
  wxWindow* GetOkButton() const { return m_okButton; }
  wxWindow* GetHelpButton() const { return m_helpButton; }
  const std::string& GetHelpTopic() const { return m_helpTopic; }

 protected:
  void SetOkButton(wxWindow* button) { m_okButton = button; }
  void SetHelpButton(wxWindow* button) { m_helpButton = button; }

  AppServices* m_owner;
  // Set by the derived dialog once every control it needs was found; the
  // opener shows the dialog only then.
  bool m_created = false;

 private:
  // Escape presses the Cancel button when there is one, else closes the
  // dialog, so that the derived dialog's close handling decides; a dialog
  // without Cancel never takes Escape for OK. While the escape id is
  // wxID_NONE (an in-place editor is open) the key goes to the focus; while
  // a drop-down list is open it closes only the list.
  void OnCharHook(wxKeyEvent& event);

  wxWindow* m_okButton = nullptr;
  wxWindow* m_helpButton = nullptr;
  std::string m_helpTopic;
  bool m_helpBound = false;
  // What ShowModal disabled, so that exactly these are enabled again (weak:
  // either may be destroyed while the dialog runs).
  wxWeakRef<wxWindow> m_disabledTop;
  wxWeakRef<wxWindow> m_disabledTopParent;
  wxSize m_atLeast = wxDefaultSize;
  FramedSize m_framed{this};

  wxDECLARE_EVENT_TABLE();
};

// Closes the first open drop-down list among window's descendants (not in
// other top-level windows); true when there was one. The list is a window of
// its own, but keys still come through the dialog that holds it.
bool DismissOpenDropDown(wxWindow* window);

// Moves a radio selection: when both buttons are given and from is selected,
// selects to instead, without change notifications, and returns true;
// otherwise changes nothing and returns false. GTK cannot clear a radio button
// by itself, so from is cleared by selecting to in the same group.
bool MoveRadioSelection(QvCcRadioButton* from, QvCcRadioButton* to);

// Keeps a dialog from being opened twice: the scope that finds openFlag clear
// sets it (Acquired) and clears it when it ends; a scope that finds it set
// does nothing, and the opener returns.
class DialogOpenScope {
 public:
  explicit DialogOpenScope(bool& openFlag);
  ~DialogOpenScope();
  DialogOpenScope(const DialogOpenScope&) = delete;
  DialogOpenScope& operator=(const DialogOpenScope&) = delete;
  bool Acquired() const { return m_acquired; }

 private:
  bool& m_flag;
  bool m_acquired;
};

// Destroys a window the GUI library's way (Destroy) when its holder ends,
// whether or not the dialog was shown.
struct WindowDestroyer {
  void operator()(wxWindow* window) const;
};
template <class T>
using DialogPtr = std::unique_ptr<T, WindowDestroyer>;

}  // namespace corvada
