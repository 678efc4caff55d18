// The GUI test harness itself: later window tests rely on these behaviours.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/app.h>

#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

TEST(GuiHarness, WxAssertionBecomesTestFailure) {
  EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("deliberate"), "deliberate");
}

TEST(GuiHarness, PumpUntilRunsQueuedCallsAndGivesUp) {
  bool called = false;
  wxTheApp->CallAfter([&called] { called = true; });
  EXPECT_TRUE(PumpUntil([&called] { return called; }));
  EXPECT_FALSE(PumpUntil([] { return false; }, std::chrono::milliseconds(20)));
}

TEST(GuiHarness, MemoryCanvasProbesPixels) {
  MemoryCanvas canvas(20, 10);
  canvas.dc().SetPen(*wxTRANSPARENT_PEN);
  canvas.dc().SetBrush(*wxRED_BRUSH);
  canvas.dc().DrawRectangle(5, 2, 4, 3);
  const wxImage image = canvas.Image();
  EXPECT_EQ(MemoryCanvas::PixelAt(image, 6, 3), *wxRED);
  EXPECT_EQ(MemoryCanvas::PixelAt(image, 0, 0), *wxWHITE);
  EXPECT_EQ(MemoryCanvas::CountPixelsOtherThan(image, wxRect(0, 0, 20, 10), *wxWHITE), 12);
  // Drawing goes on after a probe.
  canvas.dc().DrawRectangle(0, 0, 1, 1);
  EXPECT_EQ(canvas.PixelAt(0, 0), *wxRED);
}

// Each capture must show the window as it is now, not an earlier one drawn at
// the same place.
TEST(GuiHarness, CaptureShowsCurrentWindow) {
  for (const wxColour& colour : {*wxRED, *wxGREEN, *wxBLUE}) {
    TestFrame f(wxSize(60, 30));
    f.panel()->SetBackgroundColour(colour);
    // The X server may show the frame a little after it is mapped: read again
    // until the new colour is there or the wait gives up.
    wxImage image;
    PumpUntil(
        [&] {
          image = CaptureWindow(f.panel());
          return image.IsOk() && MemoryCanvas::PixelAt(image, 30, 15) == colour;
        },
        std::chrono::seconds(3));
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetSize(), wxSize(60, 30));
    EXPECT_EQ(MemoryCanvas::PixelAt(image, 30, 15), colour) << colour.GetAsString().utf8_str().data();
  }
}

}  // namespace

}  // namespace corvada
