/*
 * Helpers that drive the wx event loop by hand for tests. PumpEvents handles what is pending once,
 * and PumpUntil repeats it with short sleeps until a condition holds or a limit passes. TestFrame
 * and CaptureWindow build on PumpUntil to wait for a window to show, resize or paint. MemoryCanvas
 * draws into an off-screen bitmap, which must be taken out of its DC while it is turned into an
 * image. CaptureWindow reads pixels back through the client DC of the top-level window, so the
 * window must be on screen.
 */
#include "tests/support/gui/gui_test.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

namespace corvada {

void PumpEvents() {
  // YieldFor handles native events only when a loop is active; queued wx events and idle handlers
  // are then run through the application, which works with or without a loop.
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
  if (wxTheApp) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  }
}

bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    PumpEvents();
    // The condition is checked after each pump and before the deadline, so a condition that
    // becomes true on the last pump still counts as met.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    // A short sleep keeps the loop from spinning while the display server catches up.
    wxMilliSleep(2);
  }
}

TestFrame::TestFrame(const wxSize& clientSize)
    : m_frame(new wxFrame(nullptr, wxID_ANY, "test")),
      m_panel(new wxPanel(m_frame)),
      m_sizer(new wxBoxSizer(wxVERTICAL)) {
  m_panel->SetSizer(m_sizer);
  m_frame->SetClientSize(clientSize);
  m_frame->Show();
  // Waits until the frame is mapped, bounded by PumpUntil's default limit.
  PumpUntil([this] { return m_frame->IsShownOnScreen(); });
}

TestFrame::~TestFrame() {
  // Destroy only schedules the deletion; the pump's idle work then deletes the frame and its
  // children.
  m_frame->Destroy();
  PumpEvents();
}

bool TestFrame::ResizeClient(const wxSize& clientSize) {
  m_frame->SetClientSize(clientSize);
  // The panel is the frame's only child, so it fills the client area once layout has run; its size
  // reaching clientSize shows that the resize has taken effect.
  return PumpUntil([&] { return m_panel->GetSize() == clientSize; });
}

MemoryCanvas::MemoryCanvas(int width, int height, const wxColour& background) : m_bitmap(width, height, 24) {
  m_dc.SelectObject(m_bitmap);
  m_dc.SetBackground(wxBrush(background));
  m_dc.Clear();
}

wxImage MemoryCanvas::Image() {
  // The bitmap is taken out of the DC to be converted, then selected again so that drawing can go
  // on.
  m_dc.SelectObject(wxNullBitmap);
  wxImage image = m_bitmap.ConvertToImage();
  m_dc.SelectObject(m_bitmap);
  return image;
}

wxColour MemoryCanvas::PixelAt(const wxImage& image, int x, int y) {
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

int MemoryCanvas::CountPixelsOtherThan(const wxImage& image, const wxRect& area, const wxColour& colour) {
  int count = 0;
  // Clipping to the image keeps GetRed and the others in bounds, and wxRect's right and bottom
  // edges are inclusive, hence the <=. For example, area (0,0,10,10) on a 5x5 image scans 25
  // pixels.
  const wxRect clipped = area.Intersect(wxRect(image.GetSize()));
  for (int y = clipped.GetTop(); y <= clipped.GetBottom(); ++y) {
    for (int x = clipped.GetLeft(); x <= clipped.GetRight(); ++x) {
      if (PixelAt(image, x, y) != colour) ++count;
    }
  }
  return count;
}

wxImage CaptureWindow(wxWindow* window) {
  if (!window || !window->IsShownOnScreen()) return wxImage();
  // A top-level window's full size includes its decorations, so only its client area is captured.
  const wxSize size = window->IsTopLevel() ? window->GetClientSize() : window->GetSize();
  if (size.x <= 0 || size.y <= 0) return wxImage();
  // The screen is read back, so wait until the window has drawn itself (native
  // controls send no paint event: they get a short pause instead).
  wxWindow* top = wxGetTopLevelParent(window);
  top->Raise();
  bool painted = false;
  const auto onPaint = [&painted](wxPaintEvent& event) {
    painted = true;
    event.Skip();
  };
  window->Bind(wxEVT_PAINT, onPaint);
  window->Refresh();
  // A native control that never gets the paint event just uses up the half second.
  PumpUntil([&painted] { return painted; }, std::chrono::milliseconds(500));
  window->Unbind(wxEVT_PAINT, onPaint);
  PumpEvents();
  // Read back through the client area of the top-level window, which holds
  // native controls too (the screen DC of GTK 3 serves stale contents).
  const wxPoint origin = window == top ? wxPoint(0, 0) : top->ScreenToClient(window->GetScreenPosition());
  wxBitmap bitmap(size.x, size.y, 24);
  {
    wxMemoryDC memory(bitmap);
    wxClientDC source(top);
    // Copies the window's part of the top-level client DC at its offset; when window is top, the
    // offset is zero.
    if (!memory.Blit(0, 0, size.x, size.y, &source, origin.x, origin.y)) return wxImage();
  }
  return bitmap.ConvertToImage();
}

}  // namespace corvada
