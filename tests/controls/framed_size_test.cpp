#include "controls/framed_size.h"

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/frame.h>

#include <algorithm>
#include <memory>

#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

// A frame whose toolkit side can be made to report a size of its own, as
// GTK does for a moment while it maps a window on a busy machine.
class ReportingFrame : public wxFrame {
 public:
  ReportingFrame() : wxFrame(nullptr, wxID_ANY, "framed") {}
  void ReportSize(const wxSize& size) {
    const wxSize decoration = GetSize() - GetClientSize();
    m_width = size.x;
    m_height = size.y;
    m_clientWidth = std::max(size.x - decoration.x, 0);
    m_clientHeight = std::max(size.y - decoration.y, 0);
    wxSizeEvent event(size, GetId());
    event.SetEventObject(this);
    HandleWindowEvent(event);
  }
};

struct FrameClose {
  void operator()(wxFrame* frame) const { frame->Destroy(); }
};

// The size the window was given survives a moment's report of a smaller one.
TEST(FramedSize, AMomentarySizeBelowTheMinimumKeepsTheSizeTheWindowHad) {
  const wxRect area = wxDisplay(0u).GetClientArea();
  const wxSize given(std::min(600, area.width), std::min(450, area.height));
  std::unique_ptr<ReportingFrame, FrameClose> frame(new ReportingFrame);
  FramedSize framed(frame.get());
  framed.SetMinimum(wxSize(300, 200));
  frame->SetSize(given);
  frame->Show();
  ASSERT_TRUE(PumpUntil([&] { return frame->IsShownOnScreen() && frame->GetSize() == given; }));
  PumpEvents();
  ASSERT_EQ(frame->GetSize(), given);

  frame->ReportSize(wxSize(4, 26));
  // The keeper answers later; the size it leaves is the one to judge.
  EXPECT_TRUE(PumpUntil([&] { return frame->GetSize() != wxSize(4, 26); }));
  PumpEvents();
  EXPECT_EQ(frame->GetSize(), given);
}

}  // namespace

}  // namespace corvada
