#include "controls/tools_scroller.h"

#include <wx/dcclient.h>
#include <wx/sizer.h>

#include <algorithm>

#include "controls/bitmap_button.h"

namespace corvada {

wxDEFINE_EVENT(EVT_QVCC_TOOLS_WHEEL, wxMouseEvent);

wxIMPLEMENT_DYNAMIC_CLASS(QvCcToolsScroller, wxScrolledWindow);

// clang-format off
wxBEGIN_EVENT_TABLE(QvCcToolsScroller, wxScrolledWindow)
  EVT_PAINT(QvCcToolsScroller::OnPaint)
  EVT_MOUSEWHEEL(QvCcToolsScroller::OnMouseWheel)
  EVT_SIZE(QvCcToolsScroller::OnSize)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {
  // Repaints a run of wrap changes may ask for before the size or the content
  // changes again; two let a pair of neighbours settle.
  constexpr int kMaxWrapRefreshes = 2;
  constexpr int kDefaultScrollUnit = 10;

}  // namespace

QvCcToolsScroller::QvCcToolsScroller() = default;

QvCcToolsScroller::QvCcToolsScroller(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                     long style, const wxString& name) {
  Create(parent, id, pos, size, style, name);
}

bool QvCcToolsScroller::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                               long style, const wxString& name) {
  // The base would add wxHSCROLL|wxVSCROLL, which on GTK puts the window into
  // a native scrolled window with bars of its own; scrolling is done here instead.
  m_targetWindow = this;
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!wxPanel::Create(parent, id, pos, size, style & ~(wxHSCROLL | wxVSCROLL), name)) return false;
  SetScrollRate(kDefaultScrollUnit, 0);
  return true;
}

wxSize QvCcToolsScroller::GetMinSize() const {
  int height = 0;
  for (const wxWindow* child : GetChildren()) height = std::max(height, child->GetEffectiveMinSize().y);
  return wxSize(30, height);
}

void QvCcToolsScroller::SetScrollbar(int orient, int pos, int, int, bool refresh) {
  // The window has no native bars to configure (see Create).
  SetScrollPos(orient, pos, refresh);
}

bool QvCcToolsScroller::IsScrollbarShown(int) const { return false; }

void QvCcToolsScroller::SetScrollPos(int, int, bool) {}

int QvCcToolsScroller::GetScrollPos(int orient) const {
  return orient == wxHORIZONTAL ? m_xScrollPosition : m_yScrollPosition;
}

int QvCcToolsScroller::GetScrollThumb(int) const { return 0; }

int QvCcToolsScroller::GetScrollRange(int) const { return 0; }

int QvCcToolsScroller::MaxScrollX() const {
  if (m_xScrollPixelsPerLine <= 0) return 0;
  const int overflow = GetVirtualSize().x - GetClientSize().x;
  if (overflow <= 0) return 0;
  return (overflow + m_xScrollPixelsPerLine - 1) / m_xScrollPixelsPerLine;
}

void QvCcToolsScroller::AdjustScrollbars() {
  const int unit = m_xScrollPixelsPerLine;
  m_xScrollLines = unit > 0 ? (GetVirtualSize().x + unit - 1) / unit : 0;
  // The base's line scrolling (a horizontal wheel) stops where DoScroll does.
  m_xScrollLinesPerPage = m_xScrollLines - MaxScrollX();
  m_yScrollLines = 0;
  m_yScrollLinesPerPage = 0;
  if (m_xScrollPosition > MaxScrollX()) DoScroll(MaxScrollX(), 0);
}

void QvCcToolsScroller::DoScroll(int x, int) {
  if (x == -1) x = m_xScrollPosition;
  x = std::clamp(x, 0, MaxScrollX());
  if (x == m_xScrollPosition) return;
  const int dx = (m_xScrollPosition - x) * m_xScrollPixelsPerLine;
  m_xScrollPosition = x;
  ScrollWindow(dx, 0);
  Refresh(false);
  Update();
  // Labels of the buttons beside the strip may reach into it.
  for (wxWindow* sibling : {GetPrevSibling(), GetNextSibling()}) {
    if (sibling && sibling->IsShown() && dynamic_cast<QvCcBitmapButton*>(sibling)) sibling->Refresh();
  }
}

std::vector<QvCcBitmapButton*> QvCcToolsScroller::ShownButtons() const {
  std::vector<QvCcBitmapButton*> buttons;
  const wxSizer* sizer = GetSizer();
  if (!sizer) return buttons;
  for (const wxSizerItem* item : sizer->GetChildren()) {
    auto* button = item->IsWindow() ? dynamic_cast<QvCcBitmapButton*>(item->GetWindow()) : nullptr;
    if (button && button->IsShown()) buttons.push_back(button);
  }
  return buttons;
}

void QvCcToolsScroller::OnDraw(wxDC& dc) {
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  for (QvCcBitmapButton* button : ShownButtons()) {
    if (button->IsWrappingLabel() || !button->IsLabelSet() || button->GetLabel().empty()) continue;
    wxFont font;
    const wxRect label = button->LayoutLabel(this, !button->GetBitmapLabel().IsOk(), 0, &font);
    button->DrawLabelLine(dc, !button->IsEnabled(), label.x, label.y, &font);
  }
}

void QvCcToolsScroller::OnButtonWrapChanged() {
  if (m_wrapRefreshPending || m_wrapRefreshes >= kMaxWrapRefreshes) return;
  m_wrapRefreshPending = true;
  CallAfter([this] {
    m_wrapRefreshPending = false;
    ++m_wrapRefreshes;
    Refresh();
  });
}

void QvCcToolsScroller::OnPaint(wxPaintEvent&) {
  // Children report their positions as shown, so the labels are drawn in
  // client coordinates, without the scroll origin.
  wxPaintDC dc(this);
  OnDraw(dc);
}

void QvCcToolsScroller::OnMouseWheel(wxMouseEvent& event) {
  event.Skip();
  // A horizontal wheel already scrolls sideways through the base; only the
  // ordinary wheel is turned into sideways steps here.
  if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || event.GetWheelRotation() == 0) return;
  int x = 0, y = 0;
  GetViewStart(&x, &y);
  Scroll(event.GetWheelRotation() < 0 ? x + 1 : x - 1, y);
  wxMouseEvent wheel(event);
  wheel.SetEventType(EVT_QVCC_TOOLS_WHEEL);
  wheel.SetEventObject(this);
  GetEventHandler()->ProcessEvent(wheel);
}

void QvCcToolsScroller::OnSize(wxSizeEvent& event) {
  ResetWrapRefreshes();
  Refresh(false);
  event.Skip();
}

}  // namespace corvada
