#include "controls/animated_button.h"

#include <gtest/gtest.h>
#include <wx/xrc/xmlres.h>

#include "controls/xrc_resources.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

wxBitmap Solid(const wxColour& colour) {
  wxImage image(16, 16);
  image.SetRGB(wxRect(0, 0, 16, 16), colour.Red(), colour.Green(), colour.Blue());
  return wxBitmap(image);
}

struct AnimatedFixture {
  TestFrame frame;
  AnimatedButton* button;
  std::int64_t now = 5000;

  AnimatedFixture() {
    button = new AnimatedButton(frame.panel(), wxID_ANY, wxNullBitmap, wxDefaultPosition, wxSize(80, 40),
                                wxBU_AUTODRAW | wxBU_RIGHT);
    button->SetClock([this] { return now; });
    frame.sizer()->Add(button);
    frame.panel()->Layout();
  }

  // The colour at the centre of the bitmap as a paint now would show it.
  wxColour Shown() {
    MemoryCanvas canvas(80, 40);
    button->Render(canvas.dc());
    return canvas.PixelAt(80 - 3 - 8, 20);
  }
};

TEST(AnimatedButton, FrameFollowsTheClockAndStops) {
  AnimatedFixture f;
  const wxString searching = "Stop";
  f.button->SetLabel("Search");
  f.button->SetFrames({Solid(*wxRED), Solid(*wxGREEN), Solid(*wxBLUE)}, &searching);
  const wxColour idle = f.Shown();

  f.button->Animate(true);
  EXPECT_TRUE(f.button->IsAnimating());
  EXPECT_EQ(f.button->GetLabel(), "Stop");
  EXPECT_EQ(f.button->TimerInterval(), 333);
  const struct {
    int after;
    wxColour colour;
  } steps[] = {{0, *wxRED}, {332, *wxRED}, {334, *wxGREEN}, {700, *wxBLUE}, {1000, *wxRED}, {2400, *wxGREEN}};
  for (const auto& s : steps) {
    f.now = 5000 + s.after;
    EXPECT_EQ(f.Shown(), s.colour) << s.after;
  }
  // Outside a paint the first frame stands for the animation.
  EXPECT_EQ(f.button->GetBitmap(wxAnyButton::State_Normal).ConvertToImage().GetRed(0, 0), 255);

  f.button->Animate(false);
  EXPECT_FALSE(f.button->IsAnimating());
  EXPECT_EQ(f.button->TimerInterval(), 0);
  EXPECT_EQ(f.button->GetLabel(), "Search");
  f.now += 334;
  // No frames and no bitmap of its own: only the label is left.
  EXPECT_FALSE(f.button->GetBitmapLabel().IsOk());
  EXPECT_EQ(f.Shown(), idle);
}

TEST(AnimatedButton, RepeatedStartOrStopChangesNothing) {
  AnimatedFixture f;
  const wxString other = "B";
  f.button->SetLabel("A");
  f.button->Animate(false);
  EXPECT_EQ(f.button->GetLabel(), "A");
  f.button->SetFrames({Solid(*wxRED)}, &other);
  f.button->Animate(true);
  f.button->Animate(true);
  EXPECT_EQ(f.button->GetLabel(), "B");
  // New frames stop the animation and restore the label.
  f.button->SetFrames({Solid(*wxRED), Solid(*wxBLUE)}, nullptr);
  EXPECT_FALSE(f.button->IsAnimating());
  EXPECT_EQ(f.button->GetLabel(), "A");
  f.button->Animate(true);
  EXPECT_EQ(f.button->GetLabel(), "A");
  f.button->Animate(false);
  f.button->Animate(false);
  EXPECT_EQ(f.button->GetLabel(), "A");
}

TEST(AnimatedButton, TimerTicksRepaintWithTheRingFrames) {
  wxXmlResource::Get()->InitAllHandlers();
  RegisterBitmapResources();
  std::vector<wxBitmap> ring;
  for (int i = 0; i < 15; ++i)
    ring.push_back(wxXmlResource::Get()->LoadBitmap(wxString::Format("RING_BUTTON_%d", i)));
  for (const wxBitmap& frame : ring) ASSERT_TRUE(frame.IsOk());

  AnimatedFixture f;
  f.button->SetClock(nullptr);  // the real clock
  f.button->SetFrames(ring, nullptr);
  int paints = 0;
  f.button->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
    ++paints;
    e.Skip();
  });
  f.button->Animate(true);
  EXPECT_EQ(f.button->TimerInterval(), 66);
  PumpEvents();
  const int before = paints;
  EXPECT_TRUE(PumpUntil([&] { return paints >= before + 3; }));
  f.button->Animate(false);
  // Stopped means the timer is gone; counting paints afterwards would also
  // count exposures caused by other tests' windows on the shared display.
  EXPECT_FALSE(f.button->IsAnimating());
  EXPECT_EQ(f.button->TimerInterval(), 0);
}

}  // namespace

}  // namespace corvada
