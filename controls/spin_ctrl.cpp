/*
 * Builds the spin control window from a QvCcSpinText field and a QvCcSpinButton arrow pair, while
 * SpinModel does all the arithmetic through the Host callbacks below. Keys in the text call StepBy
 * or ConfirmText. An arrow press first goes through ArrowPressed and then Click, whose wxEVT_SPIN
 * reaches OnButtonSpin and the model's ButtonSpun. Wheel turns over either part end in
 * WheelTurned. The model writes back the text and the button position through WriteText and
 * ButtonStateChanged, and reports values as command events. On its own, the button keeps its own
 * position and sends wxSpinEvents.
 */
#include "controls/spin_ctrl.h"

#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "controls/text_validator.h"

namespace corvada {

wxDEFINE_EVENT(EVT_QVCC_SPINCTRL_CHANGED, wxCommandEvent);
wxDEFINE_EVENT(EVT_QVCC_SPIN_STEPPED, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(QvCcSpinButton, wxControl);
wxIMPLEMENT_DYNAMIC_CLASS(QvCcSpinCtrl, wxPanel);
wxIMPLEMENT_DYNAMIC_CLASS(QvCcSpinCtrlXmlHandler, wxXmlResourceHandler);

namespace {

// Held arrows repeat like the system's spin buttons: a pause, then a steady rate.
constexpr int kRepeatDelayMs = 400;
constexpr int kRepeatIntervalMs = 60;
// The digits class: digits, "-", "." and ",".
constexpr int kNumberCharClass = 14;

}  // namespace

// ---- QvCcSpinButton ----

wxBEGIN_EVENT_TABLE(QvCcSpinButton, wxControl) EVT_PAINT(QvCcSpinButton::OnPaint)
    EVT_LEFT_DOWN(QvCcSpinButton::OnLeftDown) EVT_LEFT_DCLICK(QvCcSpinButton::OnLeftDown)
        EVT_LEFT_UP(QvCcSpinButton::OnLeftUp) EVT_MOUSE_CAPTURE_LOST(QvCcSpinButton::OnCaptureLost)
            EVT_MOUSEWHEEL(QvCcSpinButton::OnWheel) EVT_TIMER(wxID_ANY, QvCcSpinButton::OnRepeat)
                wxEND_EVENT_TABLE()

                    bool QvCcSpinButton::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                                const wxSize& size, long style, const wxString& name) {
  // Any border style is replaced with none, because the button draws its own push-button faces.
  if (!wxControl::Create(parent, id, pos, size, (style & ~wxBORDER_MASK) | wxBORDER_NONE, wxDefaultValidator,
                         name))
    return false;
  // The paint style is required by wxAutoBufferedPaintDC, and OnPaint clears and fills every pixel
  // itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  m_repeat.SetOwner(this);
  SetInitialSize(size);
  return true;
}

void QvCcSpinButton::SetValue(int value) {
  // The value is clamped to the ends taken in either order. For example, with a range of 10..0, a
  // value of 15 gives 10.
  value = std::clamp(value, std::min(m_min, m_max), std::max(m_min, m_max));
  if (value == m_value) return;
  m_value = value;
  Refresh();
}

void QvCcSpinButton::SetRange(int minValue, int maxValue) {
  wxSpinButtonBase::SetRange(minValue, maxValue);
  // Clamps the current position into the new range. For example, a position of 50 with a new range
  // of 0..20 becomes 20 and is repainted.
  SetValue(m_value);
}

wxSize QvCcSpinButton::DoGetBestSize() const { return FromDIP(wxSize(16, 22)); }

void QvCcSpinButton::Click(int direction) {
  if (!IsEnabled() || direction == 0) return;
  int value = m_value;
  if (direction > 0) {
    // Up from the top wraps to m_min under wxSP_WRAP and otherwise stays at m_max. For example,
    // with a range of 0..5 and a position of 5, the result is 0 with wrap and 5 without.
    value = value < m_max ? value + 1 : (HasFlag(wxSP_WRAP) ? m_min : m_max);
  } else {
    value = value > m_min ? value - 1 : (HasFlag(wxSP_WRAP) ? m_max : m_min);
  }
  wxSpinEvent ask(direction > 0 ? wxEVT_SPIN_UP : wxEVT_SPIN_DOWN, GetId());
  ask.SetEventObject(this);
  ask.SetPosition(value);
  // A handler that vetoes the up or down event stops the whole click, with no move and no
  // wxEVT_SPIN. An event that no handler takes counts as allowed.
  if (HandleWindowEvent(ask) && !ask.IsAllowed()) return;
  if (value != m_value) {
    m_value = value;
    Refresh();
  }
  // Sent at the ends too, so the owner can still act on a click there.
  wxSpinEvent spin(wxEVT_SPIN, GetId());
  spin.SetEventObject(this);
  spin.SetPosition(m_value);
  HandleWindowEvent(spin);
}

void QvCcSpinButton::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  wxWindow* parent = GetParent();
  dc.SetBackground(wxBrush(parent ? parent->GetBackgroundColour() : GetBackgroundColour()));
  dc.Clear();
  // The upper half is the up arrow and the lower half the down arrow, matching ArrowAt. An odd
  // height gives the extra pixel to the lower half.
  const int half = size.y / 2;
  const wxRect arrows[2] = {wxRect(0, 0, size.x, half), wxRect(0, half, size.x, size.y - half)};
  const wxColour ink =
      wxSystemSettings::GetColour(IsEnabled() ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_GRAYTEXT);
  for (int i = 0; i < 2; ++i) {
    const int direction = i == 0 ? 1 : -1;
    int flags = IsEnabled() ? 0 : static_cast<int>(wxCONTROL_DISABLED);
    if (m_pressed == direction) flags |= wxCONTROL_PRESSED;
    const wxRect& r = arrows[i];
    wxRendererNative::Get().DrawPushButton(this, dc, r, flags);
    // A small triangle centred in its half.
    const int w = std::max(2, std::min(r.width - 6, r.height * 2 - 4) / 2 * 2);
    const int h = w / 2;
    const int x = r.x + (r.width - w) / 2;
    const int y = r.y + (r.height - h) / 2;
    wxPoint points[3];
    if (direction > 0) {
      points[0] = wxPoint(x, y + h);
      points[1] = wxPoint(x + w, y + h);
      points[2] = wxPoint(x + w / 2, y);
    } else {
      points[0] = wxPoint(x, y);
      points[1] = wxPoint(x + w, y);
      points[2] = wxPoint(x + w / 2, y + h);
    }
    dc.SetPen(wxPen(ink));
    dc.SetBrush(wxBrush(ink));
    dc.DrawPolygon(3, points);
  }
}

void QvCcSpinButton::OnLeftDown(wxMouseEvent& event) {
  if (!IsEnabled()) return;
  // Inside a spin control, a press that commits a newly typed value is used up by that and does
  // not step.
  if (m_owner && m_owner->ArrowPressed()) return;
  m_pressed = ArrowAt(event.GetY());
  // The mouse is captured so the release reaches OnLeftUp even when the pointer has left the
  // button.
  if (!HasCapture()) CaptureMouse();
  Refresh();
  Click(m_pressed);
  // The first click happens at once, and repeats start only after the longer delay.
  m_repeat.StartOnce(kRepeatDelayMs);
}

void QvCcSpinButton::OnLeftUp(wxMouseEvent&) { Release(); }

void QvCcSpinButton::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // Capture is already gone here, so only the timer and the pressed state are reset.
  m_repeat.Stop();
  m_pressed = 0;
  Refresh();
}

void QvCcSpinButton::Release() {
  m_repeat.Stop();
  if (HasCapture()) ReleaseMouse();
  if (m_pressed != 0) {
    m_pressed = 0;
    Refresh();
  }
}

void QvCcSpinButton::OnRepeat(wxTimerEvent&) {
  if (m_pressed == 0) return;
  // Only while the pointer stays on the arrow that was pressed.
  const wxPoint at = ScreenToClient(wxGetMousePosition());
  if (GetClientRect().Contains(at) && ArrowAt(at.y) == m_pressed) Click(m_pressed);
  // The timer keeps running while the arrow is held, even with the pointer off it, so moving back
  // onto the arrow resumes the repeats.
  m_repeat.StartOnce(kRepeatIntervalMs);
}

void QvCcSpinButton::OnWheel(wxMouseEvent& event) {
  if (!IsEnabled() || event.GetWheelRotation() == 0 || event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) {
    event.Skip();
    return;
  }
  // Inside a spin control, the model decides the step. On its own, the button clicks once per
  // wheel event, whatever the rotation size.
  if (m_owner)
    m_owner->WheelTurned(event.GetWheelRotation());
  else
    Click(event.GetWheelRotation() > 0 ? 1 : -1);
}

// ---- QvCcSpinText ----

wxBEGIN_EVENT_TABLE(QvCcSpinText, QvCcTextCtrl) EVT_KEY_DOWN(QvCcSpinText::OnKeyDown)
    EVT_KILL_FOCUS(QvCcSpinText::OnKillFocus) EVT_MOUSEWHEEL(QvCcSpinText::OnWheel)
        EVT_LEFT_DOWN(QvCcSpinText::OnLeftDown) wxEND_EVENT_TABLE()

            QvCcSpinText::QvCcSpinText(QvCcSpinCtrl* owner)
    : QvCcTextCtrl(owner, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                   wxASCII_STR("text")),
      m_owner(owner) {}

void QvCcSpinText::OnKeyDown(wxKeyEvent& event) {
  // The page keys step ten clicks. Ctrl+Home and Ctrl+End pass the extreme counts, which the
  // model's Step clamps to the room left, so they land on the ends.
  int64_t clicks = 0;
  switch (event.GetKeyCode()) {
    case WXK_UP:
    case WXK_NUMPAD_UP:
      clicks = 1;
      break;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
      clicks = -1;
      break;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
      clicks = 10;
      break;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
      clicks = -10;
      break;
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
      if (event.ControlDown()) clicks = std::numeric_limits<int64_t>::max();
      break;
    case WXK_END:
    case WXK_NUMPAD_END:
      if (event.ControlDown()) clicks = std::numeric_limits<int64_t>::min();
      break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      // Enter confirms the text but leaves clicks at zero, so the key is still skipped on for
      // default handling.
      m_owner->ConfirmText();
      break;
    default:
      break;
  }
  if (clicks != 0)
    m_owner->StepBy(clicks);
  else
    event.Skip();
}

void QvCcSpinText::OnKillFocus(wxFocusEvent& event) {
  // Focus loss commits a typed value without Enter. The focus event is skipped on in both cases.
  if (!m_owner->IsBeingDeleted()) m_owner->ConfirmText();
  event.Skip();
}

void QvCcSpinText::OnWheel(wxMouseEvent& event) {
  if (event.GetWheelRotation() == 0 || event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || !m_button) {
    event.Skip();
    return;
  }
  // Wheel turns over the text are handed to the arrows' handler, so both parts reach WheelTurned
  // through the same enabled check.
  m_button->GetEventHandler()->ProcessEvent(event);
}

void QvCcSpinText::OnLeftDown(wxMouseEvent& event) {
  event.Skip(false);
  // The press is offered to the owning panel first. Only when nothing there handles it does the
  // field's default handling, such as placing the caret, get it.
  if (!m_owner->GetEventHandler()->ProcessEvent(event)) event.Skip();
}

// ---- QvCcSpinCtrl ----

bool QvCcSpinCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                          const wxString& name) {
  if (!wxPanel::Create(parent, id, pos, size, wxTAB_TRAVERSAL | wxBORDER_NONE, name)) return false;
  m_text = new QvCcSpinText(this);
  // The validator limits typing to the number characters, but pasted or written text still goes
  // through the model's parser.
  m_text->SetValidator(*GetCharClassValidator(kNumberCharClass));
  // Field and text take their colours as a pair from the system: a fixed
  // white field would hide a theme's light text.
  m_text->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  m_text->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
  m_button = new QvCcSpinButton(this, wxID_ANY);
  m_button->SetOwner(this);
  // The field needs the button in order to forward wheel turns. The button's range and position
  // start from the model's button units.
  m_text->SetButton(m_button);
  m_button->SetRange(m_model.ButtonMin(), m_model.ButtonMax());
  m_button->SetValue(m_model.ButtonPosition());
  m_button->Bind(wxEVT_SPIN, &QvCcSpinCtrl::OnButtonSpin, this);

  // The arrows take the field's best height, so the control is as tall as the text field.
  const int height = m_text->GetBestSize().y;
  m_button->SetInitialSize(wxSize(m_button->GetBestSize().x, height));
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(m_text, 1, wxALIGN_CENTER_VERTICAL);
  row->Add(m_button, 0, wxALIGN_CENTER_VERTICAL);
  auto* outer = new wxBoxSizer(wxHORIZONTAL);
  outer->Add(row, 1, wxEXPAND);
  SetSizer(outer);
  SetInitialSize(wxSize(size.x == wxDefaultCoord ? 80 : size.x, height));
  // The text is written from the model's position before the width is fitted and the children are
  // laid out.
  m_model.UpdateText(m_model.ButtonPosition());
  FitWidestValue();
  Layout();
  return true;
}

void QvCcSpinCtrl::FitWidestValue() {
  if (!m_text || !m_button) return;
  // The magnitudes are taken as long, so a minimum of -2147483648 does not overflow. For example,
  // a range of -5..120 is measured as "-120".
  const long widest = std::max(std::abs(static_cast<long>(GetMin())), std::abs(static_cast<long>(GetMax())));
  const wxString text = (GetMin() < 0 ? wxString("-") : wxString()) + wxString::Format("%ld", widest);
  // Needed width is the field's outer size for that text plus the arrows' minimum width.
  const int needed = m_text->GetSizeFromTextSize(m_text->GetTextExtent(text).x).x + m_button->GetMinSize().x;
  // The minimum only ever widens. A minimum that is already wide enough is kept, and the current
  // size only grows.
  if (needed <= GetMinSize().x) return;
  SetMinSize(wxSize(needed, GetMinSize().y));
  if (GetSize().x < needed) SetSize(wxSize(needed, GetSize().y));
}

void QvCcSpinCtrl::SetValue(int value, bool notify) { m_model.SetValue(value, notify); }
void QvCcSpinCtrl::SetRange(int a, int b) {
  m_model.SetRange(a, b);
  // A new range can change the widest value, so the width is fitted again.
  FitWidestValue();
}
int QvCcSpinCtrl::GetMin() const { return m_model.GetMin(); }
int QvCcSpinCtrl::GetMax() const { return m_model.GetMax(); }
int QvCcSpinCtrl::GetValue() const { return m_model.GetValue(); }

void QvCcSpinCtrl::SetParameters(unsigned displayDenominator, int fallback, unsigned upDivisions,
                                 unsigned downDivisions, int minDecimals, int maxDecimals, void* extra) {
  // The seven values are packed for the model, which converts the fallback into its own units.
  SpinParameters p;
  p.displayDenominator = displayDenominator;
  p.fallback = fallback;
  p.upDivisions = upDivisions;
  p.downDivisions = downDivisions;
  p.minDecimals = minDecimals;
  p.maxDecimals = maxDecimals;
  p.extra = extra;
  m_model.SetParameters(p);
}

void QvCcSpinCtrl::GetParameters(unsigned* displayDenominator, int* fallback, unsigned* upDivisions,
                                 unsigned* downDivisions, int* minDecimals, int* maxDecimals,
                                 void** extra) const {
  const SpinParameters p = m_model.GetParameters();
  // Each output is written only when its pointer is given.
  if (displayDenominator) *displayDenominator = p.displayDenominator;
  if (fallback) *fallback = p.fallback;
  if (upDivisions) *upDivisions = p.upDivisions;
  if (downDivisions) *downDivisions = p.downDivisions;
  if (minDecimals) *minDecimals = p.minDecimals;
  if (maxDecimals) *maxDecimals = p.maxDecimals;
  if (extra) *extra = p.extra;
}

bool QvCcSpinCtrl::Show(bool show) {
  if (m_text) m_text->Show(show);
  if (m_button) m_button->Show(show);
  return wxPanel::Show(show);
}

bool QvCcSpinCtrl::Enable(bool enable) {
  if (m_text) m_text->Enable(enable);
  if (m_button) m_button->Enable(enable);
  return wxPanel::Enable(enable);
}

wxSize QvCcSpinCtrl::DoGetBestSize() const {
  if (!m_text || !m_button) return wxPanel::DoGetBestSize();
  const wxSize text = m_text->GetBestSize();
  const wxSize arrows = m_button->GetBestSize();
  // The width is the two best widths plus 2, and the height is the taller of the two.
  return wxSize(text.x + arrows.x + 2, std::max(text.y, arrows.y));
}

// Returns false when there is no text field. Otherwise it returns what the model reports about the
// value changing.
bool QvCcSpinCtrl::ConfirmText() { return m_text && m_model.UpdateValueFromText(); }

void QvCcSpinCtrl::WheelTurned(int rotation) {
  // Wheel turns are ignored while the arrows are disabled, even when they arrive through the text.
  if (m_button && m_button->IsEnabled()) m_model.Wheel(rotation);
}

bool QvCcSpinCtrl::ArrowPressed() {
  // A value typed before the click counts first; the click only steps when
  // the typed value was already the value.
  if (!m_text || wxWindow::FindFocus() != m_text) return false;
  return m_model.UpdateValueFromText();
}

void QvCcSpinCtrl::OnButtonSpin(wxSpinEvent& event) {
  if (!m_button->IsEnabled()) return;
  wxWindow* focus = wxWindow::FindFocus();
  // The arrows never take the focus, so a click on them moves the focus into the text unless it is
  // already inside the control.
  if (focus != this && focus != m_text && focus != m_button) m_text->SetFocus();
  // The model counts the clicks as the difference between this position and its last reported one.
  m_model.ButtonSpun(event.GetPosition());
}

std::string QvCcSpinCtrl::ReadText() const {
  // Text crosses to and from the model as UTF-8.
  return m_text ? m_text->GetValue().utf8_string() : std::string();
}

void QvCcSpinCtrl::WriteText(const std::string& text) {
  // ChangeValue rewrites the field without sending a text-changed event.
  if (m_text) m_text->ChangeValue(wxString::FromUTF8(text));
}

void QvCcSpinCtrl::Changed(int32_t value) {
  wxCommandEvent event(EVT_QVCC_SPINCTRL_CHANGED, GetId());
  event.SetEventObject(this);
  event.SetInt(value);
  // Sent through the panel's own handler, with its id and the value in the model's value units.
  GetEventHandler()->ProcessEvent(event);
}

void QvCcSpinCtrl::Stepped(int32_t value) {
  if (!m_button) return;
  // Stepped events come from the button, with its id and as its event object, so handlers bound on
  // the button get them.
  wxCommandEvent event(EVT_QVCC_SPIN_STEPPED, m_button->GetId());
  event.SetEventObject(m_button);
  event.SetInt(value);
  m_button->GetEventHandler()->ProcessEvent(event);
}

void QvCcSpinCtrl::ButtonStateChanged(int32_t min, int32_t max, int32_t position) {
  if (!m_button) return;
  // The range is only reset when it differs. SetValue then clamps the position into it.
  if (m_button->GetMin() != min || m_button->GetMax() != max) m_button->SetRange(min, max);
  m_button->SetValue(position);
}

// ---- XRC ----

QvCcSpinCtrlXmlHandler::QvCcSpinCtrlXmlHandler() { AddWindowStyles(); }

bool QvCcSpinCtrlXmlHandler::CanHandle(wxXmlNode* node) {
  return IsOfClass(node, wxASCII_STR("QvCcSpinCtrl"));
}

wxObject* QvCcSpinCtrlXmlHandler::DoCreateResource() {
  XRC_MAKE_INSTANCE(control, QvCcSpinCtrl)
  control->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetName());
  SetupWindow(control);
  return control;
}

}  // namespace corvada
