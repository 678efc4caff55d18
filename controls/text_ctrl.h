// The control library's single-line text field: a window of allowed lengths
// (a red background while the text is too short, a hard maximum on every kind
// of input), a buddy window that follows its state, and input filtered through
// its QvExtendedTextValidator. Lengths count code points.
#pragma once

#include <wx/textctrl.h>
#include <wx/weakref.h>

namespace corvada {

class QvCcTextCtrl : public wxTextCtrl {
 public:
  static constexpr unsigned kUnlimited = 4294967295u;

  // For XRC and the list's editor: the window is created later.
  QvCcTextCtrl();
  // Creates the window at once on parent with name, but always with id -1,
  // an empty value, default position and size, the style
  // wxWANTS_CHARS | wxTE_RIGHT and the default validator; the other arguments
  // are taken for the signature of wxTextCtrl only.
  QvCcTextCtrl(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
               const wxValidator& validator = wxDefaultValidator,
               const wxString& name = wxASCII_STR(wxTextCtrlNameStr));
  ~QvCcTextCtrl() override;

  // The buddy first, then the background for the new state, then the field.
  // Returns what wxTextCtrl::Enable returns.
  bool Enable(bool enable = true) override;
  // The buddy first, then the field, then the background. Returns what
  // wxTextCtrl::Show returns.
  bool Show(bool show = true) override;
  // Takes colour as the base colour and shows the colour of the current state.
  bool SetBackgroundColour(const wxColour& colour) override;

  // Maximum = max(n, minimum). Typing and every insertion stop there;
  // ChangeValue and SetValue are not limited.
  void SetMaxLength(unsigned long n) override;
  // Minimum = min(n, maximum); shown from the next Enable, Show or
  // SetBackgroundColour.
  virtual void SetMinChars(unsigned n);
  // window (may be null) is enabled and shown with the field from now on.
  virtual void SetBuddy(wxWindow* window);
  // The background for a state: the system window colour when disabled, red
  // while the text is shorter than the minimum, else base.
  virtual void GetStateBackgroundColour(wxColour& out, const wxColour& base, bool enabled) const;

  unsigned GetMinChars() const { return m_minChars; }
  unsigned GetMaxChars() const { return m_maxChars; }
  wxWindow* GetBuddy() const { return m_buddy; }
  const wxColour& GetBaseBackgroundColour() const { return m_baseColour; }

  // Sets the value without the control's own update event; with notify, then
  // sends exactly one wxEVT_TEXT to the control's handler.
  void ChangeValueNotify(const wxString& text, bool notify);

  // What of text may be inserted now: filtered through the field's validator
  // (when it is a QvExtendedTextValidator) and cut to the room left under the
  // maximum. Beeps when anything was dropped.
  wxString FilterInsertion(const wxString& text);

  // Code points of text; -1 when it holds something that is not one (a lone
  // surrogate or a value above U+10FFFF).
  static long CountCodePoints(const wxString& text);

 protected:
  // Marks values set by the program, which the insertion filter lets through.
  void DoSetValue(const wxString& value, int flags) override;
  // A single-line field asks for the width that shows the value the program
  // set whole (what the user types later does not move the layout).
  wxSize DoGetBestSize() const override;

 public:
  // The width GTK gives the field's text; -1 while the field is not on the
  // screen (or for a multi-line field).
  int GetTextAreaWidth() const;

 protected:
 private:
  void OnChar(wxKeyEvent& event);
  void OnTextPaste(wxClipboardTextEvent& event);
  void OnWindowCreate(wxWindowCreateEvent& event);
  // Hooks the insertion filter into the GTK entry, once; nothing for a
  // multi-line field or before the window exists.
  void ConnectInsertionFilter();
  // Applies the colour of the given state when it differs from the one shown.
  void ShowStateBackground(bool enabled);

  friend struct QvCcTextCtrlGtk;

  wxColour m_baseColour;
  wxWeakRef<wxWindow> m_buddy;
  unsigned m_minChars = 0;
  unsigned m_maxChars = kUnlimited;
  bool m_settingValue = false;
  unsigned long m_insertHandler = 0;  // GTK signal handler id, 0 while not hooked

  wxDECLARE_DYNAMIC_CLASS(QvCcTextCtrl);
  wxDECLARE_EVENT_TABLE();
};

}  // namespace corvada
