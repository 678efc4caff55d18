#include "controls/text_ctrl.h"

#include <gtk/gtk.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstring>

#include "controls/message_box.h"
#include "controls/text_validator.h"

namespace corvada {

// The GTK side of the insertion filter. Every route that puts text into a GTK
// entry (typing through an input method, Ctrl+V, middle-click paste, drag and
// drop, WriteText) passes "insert-text", and most of them send no wx key or
// paste event, so the limits and classes are enforced here.
struct QvCcTextCtrlGtk {
  static void OnInsertText(GtkEditable* editable, gchar* text, gint length, gint* position, gpointer data) {
    auto* self = static_cast<QvCcTextCtrl*>(data);
    if (self->m_settingValue) return;
    const std::size_t bytes = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    const wxString inserted = wxString::FromUTF8(text, bytes);
    const wxString allowed = self->FilterInsertion(inserted);
    if (allowed == inserted) return;
    // Insert what is allowed in place of the original, which is then dropped;
    // position moves past the new text, so the caret lands after it.
    if (!allowed.empty()) {
      const wxScopedCharBuffer utf8 = allowed.utf8_str();
      g_signal_handler_block(editable, self->m_insertHandler);
      gtk_editable_insert_text(editable, utf8.data(), static_cast<gint>(utf8.length()), position);
      g_signal_handler_unblock(editable, self->m_insertHandler);
    }
    g_signal_stop_emission_by_name(editable, "insert-text");
  }
};

wxIMPLEMENT_DYNAMIC_CLASS(QvCcTextCtrl, wxTextCtrl);

// clang-format off
wxBEGIN_EVENT_TABLE(QvCcTextCtrl, wxTextCtrl)
  EVT_CHAR(QvCcTextCtrl::OnChar)
  EVT_TEXT_PASTE(wxID_ANY, QvCcTextCtrl::OnTextPaste)
  EVT_WINDOW_CREATE(QvCcTextCtrl::OnWindowCreate)
wxEND_EVENT_TABLE()
    // clang-format on

    QvCcTextCtrl::QvCcTextCtrl()
    : m_baseColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)) {
  // The GTK text control cannot take a colour before its window exists; the
  // base stores it, and creation applies it.
  wxWindowBase::SetBackgroundColour(m_baseColour);
}

QvCcTextCtrl::QvCcTextCtrl(wxWindow* parent, wxWindowID /*id*/, const wxString& /*value*/,
                           const wxPoint& /*pos*/, const wxSize& /*size*/, long /*style*/,
                           const wxValidator& /*validator*/, const wxString& name) {
  Create(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxTE_RIGHT,
         wxDefaultValidator, name);
  ConnectInsertionFilter();
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  m_baseColour = GetBackgroundColour();
}

QvCcTextCtrl::~QvCcTextCtrl() {
  if (m_insertHandler != 0) g_signal_handler_disconnect(GetConnectWidget(), m_insertHandler);
}

void QvCcTextCtrl::ConnectInsertionFilter() {
  if (m_insertHandler != 0 || !GetHandle() || IsMultiLine()) return;
  GtkWidget* entry = GetConnectWidget();
  if (!GTK_IS_ENTRY(entry)) return;
  m_insertHandler = g_signal_connect(entry, "insert-text", G_CALLBACK(QvCcTextCtrlGtk::OnInsertText), this);
}

void QvCcTextCtrl::OnWindowCreate(wxWindowCreateEvent& event) {
  event.Skip();
  if (event.GetWindow() == this) ConnectInsertionFilter();
}

long QvCcTextCtrl::CountCodePoints(const wxString& text) {
  long count = 0;
  for (wxUniChar c : text) {
    const auto value = c.GetValue();
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return -1;
    ++count;
  }
  return count;
}

void QvCcTextCtrl::DoSetValue(const wxString& value, int flags) {
  const bool was = m_settingValue;
  m_settingValue = true;
  wxTextCtrl::DoSetValue(value, flags);
  m_settingValue = was;
  InvalidateBestSize();
}

int QvCcTextCtrl::GetTextAreaWidth() const {
  GtkWidget* widget = const_cast<QvCcTextCtrl*>(this)->GetConnectWidget();
  if (IsMultiLine() || !widget || !GTK_IS_ENTRY(widget) || !gtk_widget_get_realized(widget)) return -1;
  GdkRectangle area{};
  gtk_entry_get_text_area(GTK_ENTRY(widget), &area);
  return area.width > 0 ? area.width : -1;
}

wxSize QvCcTextCtrl::DoGetBestSize() const {
  wxSize best = wxTextCtrl::DoGetBestSize();
  const wxString value = GetValue();
  if (IsMultiLine() || value.empty()) return best;
  // The entry's padding and frame around its text, as GTK draws it; before
  // the field is on the screen, what the usual themes take.
  const int area = GetTextAreaWidth();
  const int padding = area > 0 ? std::max(0, GetSize().x - area) : 20;
  best.x = std::max(best.x, GetTextExtent(value).x + padding + 1);
  return best;
}

void QvCcTextCtrl::ChangeValueNotify(const wxString& text, bool notify) {
  ChangeValue(text);
  if (!notify) return;
  wxCommandEvent event(wxEVT_TEXT, GetId());
  event.SetEventObject(this);
  event.SetString(GetValue());
  GetEventHandler()->ProcessEvent(event);
}

void QvCcTextCtrl::SetMaxLength(unsigned long n) {
  // The native limit stays off: it would cut programmatic values as well.
  m_maxChars = static_cast<unsigned>(std::clamp<unsigned long>(n, m_minChars, kUnlimited));
}

void QvCcTextCtrl::SetMinChars(unsigned n) { m_minChars = std::min(n, m_maxChars); }

void QvCcTextCtrl::SetBuddy(wxWindow* window) { m_buddy = window; }

void QvCcTextCtrl::GetStateBackgroundColour(wxColour& out, const wxColour& base, bool enabled) const {
  if (!enabled) {
    out = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    return;
  }
  const long length = GetHandle() ? CountCodePoints(GetValue()) : 0;
  out = length >= 0 && static_cast<unsigned long>(length) < m_minChars ? wxColour(255, 0, 0) : base;
}

void QvCcTextCtrl::ShowStateBackground(bool enabled) {
  wxColour colour;
  GetStateBackgroundColour(colour, m_baseColour, enabled);
  if (colour == GetBackgroundColour()) return;
  if (!GetHandle()) {
    wxWindowBase::SetBackgroundColour(colour);
    return;
  }
  wxTextCtrl::SetBackgroundColour(colour);
  Refresh();
}

bool QvCcTextCtrl::Enable(bool enable) {
  if (m_buddy) m_buddy->Enable(enable);
  ShowStateBackground(enable);
  return wxTextCtrl::Enable(enable);
}

bool QvCcTextCtrl::Show(bool show) {
  if (m_buddy) m_buddy->Show(show);
  const bool result = wxTextCtrl::Show(show);
  // The field's own enabled state, so that a disabled field keeps the colour
  // of a disabled field.
  ShowStateBackground(IsThisEnabled());
  return result;
}

bool QvCcTextCtrl::SetBackgroundColour(const wxColour& colour) {
  m_baseColour = colour;
  wxColour shown;
  GetStateBackgroundColour(shown, m_baseColour, IsThisEnabled());
  if (!GetHandle()) return wxWindowBase::SetBackgroundColour(shown);
  return wxTextCtrl::SetBackgroundColour(shown);
}

wxString QvCcTextCtrl::FilterInsertion(const wxString& text) {
  wxString allowed = text;
  if (auto* validator = dynamic_cast<QvExtendedTextValidator*>(GetValidator())) {
    allowed = validator->FilterText(text);
  }
  const long length = CountCodePoints(GetValue());
  if (length >= 0) {
    // A value set by the program may already be longer than the maximum.
    const unsigned long room = static_cast<unsigned long>(length) < m_maxChars ? m_maxChars - length : 0;
    if (allowed.length() > room) allowed.Truncate(room);
  }
  if (allowed.length() < text.length()) MessageBeep(0xFFFFFFFF);
  return allowed;
}

void QvCcTextCtrl::OnChar(wxKeyEvent& event) {
  if (event.GetEventObject() != this) {
    event.Skip();
    return;
  }
  const wxChar unicode = event.GetUnicodeKey();
  const int key = event.GetKeyCode();
  const long typed = unicode != WXK_NONE ? static_cast<long>(unicode) : key;
  const bool editingKey = typed < 32 || typed == 127 || (unicode == WXK_NONE && key > 300);
  long from = 0;
  long to = 0;
  GetSelection(&from, &to);
  const long length = CountCodePoints(GetValue());
  if (!editingKey && from == to && length >= 0 && static_cast<unsigned long>(length) >= m_maxChars) {
    MessageBeep(0xFFFFFFFF);
    return;
  }
  event.Skip();
}

void QvCcTextCtrl::OnTextPaste(wxClipboardTextEvent& event) {
  wxString pasted;
  if (IsMultiLine() || !ReadClipboardText(pasted)) {
    event.Skip();
    return;
  }
  if (auto* validator = dynamic_cast<QvExtendedTextValidator*>(GetValidator())) {
    pasted = validator->FilterText(pasted);
  }
  const wxString old = GetValue();
  wxString value = old;
  // Positions of a GTK entry count code points, as wxString does here.
  long from = 0;
  long to = 0;
  GetSelection(&from, &to);
  const long size = static_cast<long>(value.length());
  from = std::clamp(from, 0L, size);
  to = std::clamp(to, from, size);
  value.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));

  // Room under the maximum, never below zero: the program may have set a
  // longer value, and that text is kept whole rather than cut.
  const std::size_t length = value.length();
  const std::size_t room = length < m_maxChars ? m_maxChars - length : 0;
  const std::size_t n = std::min(room, pasted.length());
  if (n > 0) value.insert(static_cast<std::size_t>(from), pasted.Left(n));
  if (n < pasted.length() || n == 0) MessageBeep(0xFFFFFFFF);

  if (value != old) ChangeValueNotify(value, true);
  SetInsertionPoint(from + static_cast<long>(n));
}

}  // namespace corvada
