#include "controls/tools_scroller.h"

#include <gtest/gtest.h>
#include <wx/dcclient.h>

#include <vector>

#include "controls/bitmap_button.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

wxBitmap Square(int side) {
  wxImage image(side, side);
  image.SetRGB(wxRect(0, 0, side, side), 0, 0, 0);
  return wxBitmap(image);
}

// A strip 200 pixels wide holding count joined tool buttons of 60 x 60,
// gap pixels apart, scrolling 10 pixels a unit.
struct StripFixture {
  TestFrame frame{wxSize(200, 100)};
  QvCcToolsScroller* scroller;
  std::vector<QvCcBitmapButton*> buttons;

  StripFixture(int count, int gap, const wxString& label = "Add") {
    scroller = new QvCcToolsScroller(frame.panel());
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    for (int i = 0; i < count; ++i) {
      auto* b =
          new QvCcBitmapButton(scroller, wxID_ANY, Square(24), wxDefaultPosition, wxSize(60, 60), wxBU_TOP);
      b->SetLabel(label);
      b->EnableNeighbourJoining();
      sizer->Add(b, 0, wxLEFT, i ? gap : 0);
      buttons.push_back(b);
    }
    scroller->SetSizer(sizer);
    frame.sizer()->Add(scroller, 0, wxEXPAND);
    frame.panel()->Layout();
    PumpUntil([&] { return scroller->GetSize().x == 200; });
  }

  int ViewX() const {
    int x = 0, y = 0;
    scroller->GetViewStart(&x, &y);
    return x;
  }
};

wxMouseEvent Wheel(int rotation) {
  wxMouseEvent event(wxEVT_MOUSEWHEEL);
  event.m_wheelRotation = rotation;
  event.m_wheelDelta = 120;
  event.m_linesPerAction = 3;
  return event;
}

TEST(QvCcToolsScroller, WheelScrollsSidewaysOneUnitWithoutScrollBars) {
  StripFixture f(6, 4);  // 380 pixels of buttons in 200
  EXPECT_FALSE(f.scroller->CanScroll(wxHORIZONTAL));
  EXPECT_FALSE(f.scroller->CanScroll(wxVERTICAL));
  EXPECT_EQ(f.scroller->MaxScrollX(), 18);
  int wheelEvents = 0;
  f.scroller->Bind(EVT_QVCC_TOOLS_WHEEL, [&](wxMouseEvent& e) {
    EXPECT_EQ(e.GetEventObject(), f.scroller);
    ++wheelEvents;
  });
  f.scroller->Scroll(2, 0);
  const int firstX = f.buttons[0]->GetPosition().x;
  EXPECT_EQ(firstX, -20);

  const struct {
    int rotation;
    int viewX;
    int events;
  } steps[] = {{-120, 3, 1}, {120, 2, 2}, {0, 2, 2}, {-1, 3, 3}};
  for (const auto& s : steps) {
    wxMouseEvent wheel = Wheel(s.rotation);
    f.scroller->GetEventHandler()->ProcessEvent(wheel);
    EXPECT_EQ(f.ViewX(), s.viewX) << s.rotation;
    EXPECT_EQ(f.buttons[0]->GetPosition().x, -10 * s.viewX) << s.rotation;
    EXPECT_EQ(wheelEvents, s.events) << s.rotation;
  }

  // The ends hold.
  f.scroller->Scroll(0, 0);
  wxMouseEvent up = Wheel(120);
  f.scroller->GetEventHandler()->ProcessEvent(up);
  EXPECT_EQ(f.ViewX(), 0);
  f.scroller->Scroll(100, 0);
  EXPECT_EQ(f.ViewX(), 18);
  wxMouseEvent down = Wheel(-120);
  f.scroller->GetEventHandler()->ProcessEvent(down);
  EXPECT_EQ(f.ViewX(), 18);
  EXPECT_FALSE(f.scroller->CanScroll(wxHORIZONTAL));

  // Growing the strip past its content brings the content back into view.
  ASSERT_TRUE(f.frame.ResizeClient(wxSize(600, 100)));
  EXPECT_TRUE(PumpUntil([&] { return f.ViewX() == 0; }));
}

TEST(QvCcToolsScroller, MinSizeIsNarrowAndAsHighAsTheTallestChild) {
  StripFixture f(2, 0);
  f.buttons[1]->SetMinSize(wxSize(60, 75));
  EXPECT_EQ(f.scroller->GetMinSize(), wxSize(30, 75));
}

TEST(QvCcToolsScroller, PaintsLabelsBeyondTheirButtons) {
  StripFixture f(1, 0, "Desktop shortcut");
  // Centre the button, leaving room on both sides.
  f.scroller->GetSizer()->Insert(0, 70, 0);
  f.scroller->Layout();
  PumpEvents();
  MemoryCanvas button(60, 60);
  f.buttons[0]->Render(button.dc());
  ASSERT_FALSE(f.buttons[0]->IsWrappingLabel());

  const wxColour back = f.scroller->GetBackgroundColour();
  MemoryCanvas canvas(200, 100, back);
  f.scroller->OnDraw(canvas.dc());
  const wxImage image = canvas.Image();
  EXPECT_GT(MemoryCanvas::CountPixelsOtherThan(image, wxRect(0, 0, 70, 100), back), 0);
  EXPECT_GT(MemoryCanvas::CountPixelsOtherThan(image, wxRect(130, 0, 70, 100), back), 0);

  // A wrapping or hidden button leaves the background alone.
  f.buttons[0]->Hide();
  MemoryCanvas hidden(200, 100, back);
  f.scroller->OnDraw(hidden.dc());
  EXPECT_EQ(MemoryCanvas::CountPixelsOtherThan(hidden.Image(), wxRect(0, 0, 200, 100), back), 0);
}

TEST(QvCcToolsScroller, JoinedLabelsWrapOnlyWithoutRoomAndSettle) {
  // Two narrow buttons side by side whose labels are a little too wide: the
  // choice of each depends on the other.
  StripFixture f(2, 0, "Remove items");
  f.scroller->GetSizer()->Insert(0, 40, 0);
  f.scroller->GetSizer()->Add(40, 0);
  for (auto* b : f.buttons) b->SetMinSize(wxSize(b->GetContentSize(2).x - 8, 60));
  ASSERT_TRUE(f.frame.ResizeClient(wxSize(400, 100)));
  f.scroller->Layout();
  PumpEvents();
  // Paint them one after the other, as the display does: after the first
  // round the choices hold, so neither change asks the other to repaint.
  MemoryCanvas canvas0(60, 60), canvas1(60, 60);
  std::vector<std::pair<bool, bool>> rounds;
  for (int i = 0; i < 4; ++i) {
    f.buttons[0]->Render(canvas0.dc());
    f.buttons[1]->Render(canvas1.dc());
    rounds.emplace_back(f.buttons[0]->IsWrappingLabel(), f.buttons[1]->IsWrappingLabel());
  }
  for (std::size_t i = 1; i < rounds.size(); ++i) EXPECT_EQ(rounds[i], rounds[0]) << i;
  // Neither label has room, but once one wraps it leaves room for the other.
  EXPECT_NE(rounds[0].first, rounds[0].second);
  // The repaints the wrap changes ask for die out.
  int paints = 0;
  f.scroller->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
    ++paints;
    e.Skip();
  });
  f.scroller->Refresh();
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(std::make_pair(f.buttons[0]->IsWrappingLabel(), f.buttons[1]->IsWrappingLabel()), rounds[0]);

  // With the whole strip to itself a label never wraps.
  StripFixture wide(1, 0, "Remove items");
  wide.scroller->GetSizer()->Insert(0, 60, 0);
  wide.buttons[0]->SetMinSize(wxSize(wide.buttons[0]->GetContentSize(2).x - 8, 60));
  wide.scroller->Layout();
  MemoryCanvas canvas(60, 60);
  wide.buttons[0]->Render(canvas.dc());
  EXPECT_FALSE(wide.buttons[0]->IsWrappingLabel());
}

}  // namespace

}  // namespace corvada
