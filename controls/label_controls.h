// Label controls that keep a long label readable in a resizable layout: each
// remembers its label unwrapped and, whenever its size changes, wraps it to its
// width, adjusts its minimum height to the wrapped text and lays its sizer out
// again. XRC documents create them through the "subclass" attribute.
#pragma once

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

namespace corvada {

// A check box whose label wraps to its width.
class QvCcCheckBox : public wxCheckBox {
 public:
  QvCcCheckBox() = default;
  QvCcCheckBox(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = 0,
               const wxValidator& validator = wxDefaultValidator,
               const wxString& name = wxASCII_STR(wxCheckBoxNameStr));

  // Stores label unwrapped and shows it.
  void SetLabel(const wxString& label) override;
  // The unwrapped label; while the label is being wrapped, the text shown.
  wxString GetLabel() const override;

  using wxCheckBox::SetValue;
  // Sets the value; with notify the control's handler then gets a
  // wxEVT_CHECKBOX event, also when the value did not change.
  void SetValue(bool value, bool notify);

 private:
  void OnSize(wxSizeEvent& event);

  wxString m_label;
  bool m_wrapping = false;

  wxDECLARE_DYNAMIC_CLASS(QvCcCheckBox);
  wxDECLARE_EVENT_TABLE();
};

// A radio button whose label wraps to its width.
class QvCcRadioButton : public wxRadioButton {
 public:
  QvCcRadioButton() = default;
  QvCcRadioButton(wxWindow* parent, wxWindowID id, const wxString& label,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
                  const wxValidator& validator = wxDefaultValidator,
                  const wxString& name = wxASCII_STR(wxRadioButtonNameStr));

  void SetLabel(const wxString& label) override;
  wxString GetLabel() const override;

  using wxRadioButton::SetValue;
  // Sets the value; with notify the control's handler then gets a
  // wxEVT_RADIOBUTTON event, also when the value did not change.
  void SetValue(bool value, bool notify);

  // Keeps the label on one line at any width (for a button that shares its
  // row with other controls, which a wrapped label would push out of line).
  void KeepOneLine();

 protected:
  // Wide enough for the unwrapped label, so that a wider parent unwraps it again.
  wxSize DoGetBestSize() const override;

 private:
  void OnSize(wxSizeEvent& event);

  wxString m_label;
  bool m_wrapping = false;
  bool m_oneLine = false;

  wxDECLARE_DYNAMIC_CLASS(QvCcRadioButton);
  wxDECLARE_EVENT_TABLE();
};

// A static text whose label wraps to its width and shows every "&" as it is.
// Centred, right-aligned and non-resizing texts are never wrapped. A tied
// window follows its visibility and enabled state.
class QvCcStaticText : public wxStaticText {
 public:
  QvCcStaticText() = default;
  QvCcStaticText(wxWindow* parent, wxWindowID id, const wxString& label,
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
                 const wxString& name = wxASCII_STR(wxStaticTextNameStr));

  // Restores the minimum size that wrapping raised, stores label unwrapped and shows it.
  void SetLabel(const wxString& label) override;
  wxString GetLabel() const override;
  bool Show(bool show = true) override;
  bool Enable(bool enable = true) override;

  // Ties window (may be null) to this text: it is shown and enabled like the
  // text now and whenever the text is shown, hidden, enabled or disabled.
  void SetTiedWindow(wxWindow* window);

 private:
  void OnSize(wxSizeEvent& event);
  // Sets the text shown without the automatic resize of wxStaticText.
  void SetShownText(const wxString& text);

  wxWeakRef<wxWindow> m_tied;
  bool m_minSizeSaved = false;
  wxSize m_savedMinSize = wxDefaultSize;
  wxString m_label;
  bool m_wrapping = false;

  wxDECLARE_DYNAMIC_CLASS(QvCcStaticText);
  wxDECLARE_EVENT_TABLE();
};

}  // namespace corvada
