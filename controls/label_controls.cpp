#include "controls/label_controls.h"

#include <gtk/gtk.h>
#include <wx/dcclient.h>
#include <wx/tokenzr.h>

#include <algorithm>

#include "controls/dialog_helpers.h"
#include "controls/word_wrap.h"

namespace corvada {

namespace {

// Styles under which a static text keeps its label as it is.
constexpr long kNoRewrapStyles =
    wxST_NO_AUTORESIZE | wxALIGN_CENTRE_HORIZONTAL | wxALIGN_RIGHT | wxALIGN_CENTRE_VERTICAL;

// Sets a flag for a scope, so that size events caused by wrapping are not wrapped again.
class WrappingScope {
 public:
  explicit WrappingScope(bool& flag) : m_flag(flag) { m_flag = true; }
  ~WrappingScope() { m_flag = false; }
  WrappingScope(const WrappingScope&) = delete;
  WrappingScope& operator=(const WrappingScope&) = delete;

 private:
  bool& m_flag;
};

// Height the control needs for its wrapped text: the text's own height, or
// more when GTK draws chrome around it (a check box's padding), since GTK
// cannot draw a control smaller than it asks for. nativeHeight is the
// control's own best height, which unlike GetBestSize ignores its minimum size.
int WrappedHeight(wxControl* control, const wxString& wrapped, int nativeHeight) {
  wxClientDC dc(control);
  dc.SetFont(control->GetFont());
  return std::max(dc.GetMultiLineTextExtent(wrapped).y, nativeHeight);
}

void ApplyWrappedHeight(wxControl* control, int height) {
  if (height <= 1 || height == control->GetMinSize().y) return;
  control->SetMinSize(wxSize(control->GetMinSize().x, height));
  RelayoutWindow(control);
}

// The size step of the check box and the radio button. (Windows needs a
// multi-line button style here as well; a GTK label breaks at "\n" by itself.)
template <class Base, class NativeHeight>
void RewrapIndicatorLabel(Base* control, const wxString& label, NativeHeight nativeHeight) {
  const int width = control->GetSize().x;
  if (width <= IndicatorWidth(control)) return;
  const wxString wrapped = WrapTextForWindow(control, label, width, 0);
  if (wrapped != control->Base::GetLabel()) {
    control->Base::SetLabel(wrapped);
    control->InvalidateBestSize();
  }
  ApplyWrappedHeight(control, WrappedHeight(control, wrapped, nativeHeight()));
}

template <class Control>
void SendSelf(Control* control, wxEventType type) {
  wxCommandEvent event(type, control->GetId());
  event.SetEventObject(control);
  control->GetEventHandler()->ProcessEvent(event);
}

}  // namespace

// ---- QvCcCheckBox ----

wxIMPLEMENT_DYNAMIC_CLASS(QvCcCheckBox, wxCheckBox);

// Create runs here rather than in the base constructor, so that it reaches the
// SetLabel of this class.
QvCcCheckBox::QvCcCheckBox(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                           const wxSize& size, long style, const wxValidator& validator,
                           const wxString& name) {
  Create(parent, id, label, pos, size, style, validator, name);
}

void QvCcCheckBox::SetLabel(const wxString& label) {
  m_label = label;
  wxCheckBox::SetLabel(label);
}

wxString QvCcCheckBox::GetLabel() const { return m_wrapping ? wxCheckBox::GetLabel() : m_label; }

void QvCcCheckBox::SetValue(bool value, bool notify) {
  wxCheckBox::SetValue(value);
  if (notify) SendSelf(this, wxEVT_CHECKBOX);
}

void QvCcCheckBox::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (m_wrapping) return;
  WrappingScope scope(m_wrapping);
  RewrapIndicatorLabel<wxCheckBox>(this, m_label, [this] { return wxCheckBox::DoGetBestSize().y; });
}

// ---- QvCcRadioButton ----

wxIMPLEMENT_DYNAMIC_CLASS(QvCcRadioButton, wxRadioButton);

QvCcRadioButton::QvCcRadioButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                                 const wxSize& size, long style, const wxValidator& validator,
                                 const wxString& name) {
  Create(parent, id, label, pos, size, style, validator, name);
}

void QvCcRadioButton::SetLabel(const wxString& label) {
  m_label = label;
  wxRadioButton::SetLabel(label);
}

wxString QvCcRadioButton::GetLabel() const { return m_wrapping ? wxRadioButton::GetLabel() : m_label; }

void QvCcRadioButton::SetValue(bool value, bool notify) {
  wxRadioButton::SetValue(value);
  if (notify) SendSelf(this, wxEVT_RADIOBUTTON);
}

wxSize QvCcRadioButton::DoGetBestSize() const {
  wxSize best = wxRadioButton::DoGetBestSize();
  if (m_wrapping || !m_widget) return best;
  int widest = 0;
  for (const wxString& line : wxStringTokenize(GetLabel(), "\n", wxTOKEN_RET_EMPTY_ALL)) {
    widest = std::max(widest, GetTextExtent(wxStripMenuCodes(line, wxStrip_Mnemonics)).x);
  }
  best.x = std::max(best.x, IndicatorWidth(const_cast<QvCcRadioButton*>(this)) + widest);
  return best;
}

void QvCcRadioButton::KeepOneLine() {
  m_oneLine = true;
  if (wxRadioButton::GetLabel() != m_label) wxRadioButton::SetLabel(m_label);
  // A one-line label asks GTK for its whole width as the minimum; while a
  // dialog is still being laid out the sizer may give less for a moment, and
  // GTK then fails an assertion. An ellipsizing label keeps the whole text as
  // its natural size, which the sizers go by, and may be cut in between.
  if (m_widget && GTK_IS_BIN(m_widget)) {
    if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(m_widget)); label && GTK_IS_LABEL(label))
      gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  }
  InvalidateBestSize();
}

void QvCcRadioButton::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (m_wrapping || m_oneLine) return;
  WrappingScope scope(m_wrapping);
  RewrapIndicatorLabel<wxRadioButton>(this, m_label, [this] { return DoGetBestSize().y; });
}

// ---- QvCcStaticText ----

wxIMPLEMENT_DYNAMIC_CLASS(QvCcStaticText, wxStaticText);

QvCcStaticText::QvCcStaticText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                               const wxSize& size, long style, const wxString& name) {
  Create(parent, id, label, pos, size, style, name);
}

void QvCcStaticText::SetLabel(const wxString& label) {
  if (m_minSizeSaved) {
    if (GetMinSize() != m_savedMinSize) SetMinSize(m_savedMinSize);
    m_minSizeSaved = false;
  }
  m_label = label;
  wxStaticText::SetLabel(EscapeAmpersands(label));
}

wxString QvCcStaticText::GetLabel() const { return m_wrapping ? wxStaticText::GetLabel() : m_label; }

bool QvCcStaticText::Show(bool show) {
  if (m_tied) m_tied->Show(show);
  return wxStaticText::Show(show);
}

bool QvCcStaticText::Enable(bool enable) {
  if (m_tied) m_tied->Enable(enable);
  return wxStaticText::Enable(enable);
}

void QvCcStaticText::SetTiedWindow(wxWindow* window) {
  m_tied = window;
  if (!window) return;
  window->Enable(IsThisEnabled());
  window->Show(IsShown());
}

void QvCcStaticText::SetShownText(const wxString& text) {
  const long style = m_windowStyle;
  m_windowStyle |= wxST_NO_AUTORESIZE;
  wxStaticText::SetLabel(text);
  m_windowStyle = style;
}

void QvCcStaticText::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (m_wrapping) return;
  WrappingScope scope(m_wrapping);
  const int width = GetSize().x;
  if (width <= 0 || (GetWindowStyleFlag() & kNoRewrapStyles)) return;
  const wxString wrapped = WrapTextForWindow(this, m_label, width, 0);
  const wxString shown = EscapeAmpersands(wrapped);
  if (shown == wxStaticText::GetLabel()) return;
  SetShownText(shown);
  InvalidateBestSize();
  const int height = WrappedHeight(this, wrapped, DoGetBestSize().y);
  if (height > 1 && height != GetMinSize().y && !m_minSizeSaved) {
    m_savedMinSize = GetMinSize();
    m_minSizeSaved = true;
  }
  ApplyWrappedHeight(this, height);
}

// clang-format off
wxBEGIN_EVENT_TABLE(QvCcCheckBox, wxCheckBox)
  EVT_SIZE(QvCcCheckBox::OnSize)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(QvCcRadioButton, wxRadioButton)
  EVT_SIZE(QvCcRadioButton::OnSize)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(QvCcStaticText, wxStaticText)
  EVT_SIZE(QvCcStaticText::OnSize)
wxEND_EVENT_TABLE()

}  // namespace corvada
