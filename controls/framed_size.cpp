#include "controls/framed_size.h"

#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <algorithm>

namespace corvada {

namespace {

// A box that holds controls needs room for its label; the controls count
// through its sizer. Held as its best size until something in it changes,
// which is enough for the one measure that follows. An empty box measures
// its label itself.
void PinStaticBoxes(wxWindow* window) {
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel()) continue;
    auto* box = dynamic_cast<wxStaticBox*>(child);
    if (box && !box->GetChildren().empty()) {
      int top = 0;
      int other = 0;
      box->GetBordersForSizer(&top, &other);
      const int label = box->GetTextExtent(box->GetLabel()).GetWidth() + 2 * box->GetCharWidth();
      box->CacheBestSize(wxSize(label + 2 * other, std::max(top + other, 1)));
    }
    PinStaticBoxes(child);
  }
}

}  // namespace

FramedSize::FramedSize(wxTopLevelWindow* window) : m_window(window) {
  if (!m_window) return;
  m_window->Bind(wxEVT_SIZE, &FramedSize::OnSize, this);
  m_window->Bind(wxEVT_MOVE, &FramedSize::OnMove, this);
  m_window->Bind(wxEVT_SHOW, &FramedSize::OnShow, this);
}

FramedSize::~FramedSize() {
  if (!m_window) return;
  m_window->Unbind(wxEVT_SIZE, &FramedSize::OnSize, this);
  m_window->Unbind(wxEVT_MOVE, &FramedSize::OnMove, this);
  m_window->Unbind(wxEVT_SHOW, &FramedSize::OnShow, this);
}

wxSize FramedSize::Decoration() const {
  if (!m_window) return wxSize(0, 0);
  const wxSize decoration = m_window->GetSize() - m_window->GetClientSize();
  return wxSize(std::max(decoration.x, 0), std::max(decoration.y, 0));
}

void FramedSize::SetMinimum(const wxSize& clientMin, const wxSize& outerMin) {
  m_clientMin = clientMin;
  m_outerMin = outerMin;
  m_active = true;
  Apply();
}

void FramedSize::SetPlacement(Placement placement) {
  m_placement = std::move(placement);
  Place();
}

wxSize FramedSize::ClientNeed() const {
  wxSize need = m_clientMin;
  // What the content asks for now: labels and fonts settle only once the
  // window is realised, and a longer text may come later.
  if (m_window->GetSizer()) {
    const wxSize content = LayoutMinSize(m_window);
    need.x = std::max(need.x, content.x);
    need.y = std::max(need.y, content.y);
  }
  return need;
}

void FramedSize::Apply() {
  if (!m_window || m_window->IsBeingDeleted()) return;
  const wxSize decoration = Decoration();
  const wxSize need = ClientNeed();
  wxSize minimum(0, 0);
  if (need.x > 0) minimum.x = need.x + decoration.x;
  if (need.y > 0) minimum.y = need.y + decoration.y;
  if (m_outerMin.x > 0) minimum.x = std::max(minimum.x, m_outerMin.x);
  if (m_outerMin.y > 0) minimum.y = std::max(minimum.y, m_outerMin.y);
  if (minimum.x <= 0 && minimum.y <= 0) return;
  const wxSize wantedMin(minimum.x > 0 ? minimum.x : -1, minimum.y > 0 ? minimum.y : -1);
  if (wantedMin != m_window->GetMinSize()) m_window->SetMinSize(wantedMin);
  const wxSize size = m_window->GetSize();
  wxSize from = size;
  if ((size.x < minimum.x || size.y < minimum.y) && m_lastWhole) {
    // The size it had, within the work area: on a screen that became
    // smaller, the window is left at its minimum.
    const int display = wxDisplay::GetFromWindow(m_window);
    const wxRect area = wxDisplay(static_cast<unsigned>(std::max(display, 0))).GetClientArea();
    from = wxSize(std::min(m_lastWhole->x, area.width), std::min(m_lastWhole->y, area.height));
  }
  const wxSize wanted(std::max(from.x, minimum.x), std::max(from.y, minimum.y));
  if (wanted != size) m_window->SetSize(wanted);
}

void FramedSize::Place() {
  if (!m_window || !m_placement || m_window->IsBeingDeleted()) return;
  const wxPoint wanted = m_placement(m_window->GetSize());
  // Move, never Centre: the toolkit's centring is redone at mapping with the
  // size the window has for a moment then.
  if (wanted != m_window->GetPosition()) m_window->Move(wanted);
}

void FramedSize::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (event.GetEventObject() != m_window || !m_active) return;
  const wxSize size = m_window->GetSize();
  const wxSize minimum = m_window->GetMinSize();
  if (size.x >= minimum.x && size.y >= minimum.y) m_lastWhole = size;
  const wxSize decoration = Decoration();
  if (decoration != m_knownDecoration) {
    const bool firstFrame = m_knownDecoration == wxSize(0, 0);
    m_knownDecoration = decoration;
    ++m_applyQueued;
    if (firstFrame) ++m_placeQueued;
    m_window->CallAfter([this, firstFrame] {
      // The client area must still hold everything it needs inside the frame.
      --m_applyQueued;
      Apply();
      // The place was worked out with the size the window had without one.
      if (firstFrame) {
        --m_placeQueued;
        Place();
      }
    });
    return;
  }
  const wxSize need = ClientNeed();
  const wxSize client = m_window->GetClientSize();
  if (need.x > client.x || need.y > client.y) {
    ++m_applyQueued;
    m_window->CallAfter([this] {
      --m_applyQueued;
      Apply();
    });
  }
}

void FramedSize::Settle() {
  // The queued calls still run later, each as it was queued: run together,
  // they came at other moments of the window manager's framing than the
  // toolkit's, which moved a window by its frame.
  if (m_applyQueued > 0) Apply();
  if (m_placeQueued > 0) Place();
}

void FramedSize::OnMove(wxMoveEvent& event) {
  event.Skip();
  if (event.GetEventObject() != m_window || !m_placementPending || !m_window->IsShown()) return;
  // The first move of the shown window is the window manager's placement;
  // the place is asked again with the size the window has then.
  m_placementPending = false;
  ++m_placeQueued;
  m_window->CallAfter([this] {
    --m_placeQueued;
    Place();
  });
}

void FramedSize::OnShow(wxShowEvent& event) {
  event.Skip();
  if (event.GetEventObject() != m_window || !event.IsShown() || m_shownBefore) return;
  m_shownBefore = true;
  m_placementPending = static_cast<bool>(m_placement);
}

wxSize LayoutMinSize(wxWindow* window) {
  wxSizer* sizer = window ? window->GetSizer() : nullptr;
  if (!sizer) return wxSize(0, 0);
  PinStaticBoxes(window);
  return sizer->GetMinSize();
}

wxPoint CentredOnDisplay(const wxSize& outer, const wxPoint& point) {
  int index = wxDisplay::GetFromPoint(point);
  if (index == wxNOT_FOUND) index = 0;
  const wxRect area = wxDisplay(static_cast<unsigned>(index)).GetClientArea();
  // A window larger than the area keeps its top-left corner on it.
  return wxPoint(area.x + std::max((area.width - outer.x) / 2, 0),
                 area.y + std::max((area.height - outer.y) / 2, 0));
}

wxPoint CentredOnWindow(const wxSize& outer, const wxRect& over) {
  const wxPoint centre = over.GetPosition() + over.GetSize() / 2;
  int index = wxDisplay::GetFromPoint(centre);
  if (index == wxNOT_FOUND) index = 0;
  const wxRect area = wxDisplay(static_cast<unsigned>(index)).GetClientArea();
  const int x = centre.x - outer.x / 2;
  const int y = centre.y - outer.y / 2;
  // The right and bottom edges first: a window larger than the area keeps
  // its top-left corner (and title bar) on it.
  return wxPoint(std::max(std::min(x, area.GetRight() + 1 - outer.x), area.x),
                 std::max(std::min(y, area.GetBottom() + 1 - outer.y), area.y));
}

}  // namespace corvada
