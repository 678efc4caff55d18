// Real pointer and keyboard input through the X server, so the button's own
// capture, focus and key handling are exercised as a user would.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include "controls/bitmap_button.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

// An 80x40 button with a blank picture in the frame.
QvCcBitmapButton* AddButton(TestFrame& f) {
  wxImage image(16, 16);
  auto* button =
      new QvCcBitmapButton(f.panel(), wxID_ANY, wxBitmap(image), wxDefaultPosition, wxSize(80, 40));
  f.sizer()->Add(button);
  f.panel()->Layout();
  return button;
}

TEST(QvCcBitmapButtonInput, RealClickAndKeysSendOnlyWhenEnabled) {
  TestFrame f(wxSize(300, 200));
  QvCcBitmapButton* button = AddButton(f);
  int clicks = 0;
  button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
  PumpEvents();

  wxUIActionSimulator sim;
  // Under load the X server may place the frame after it was created: aim at
  // where the button is now, and click again until the first click lands.
  ASSERT_TRUE(PumpUntil([&] { return button->IsShownOnScreen(); }));
  EXPECT_TRUE(PumpUntil([&] {
    if (clicks > 0) return true;
    sim.MouseMove(button->ClientToScreen(wxPoint(40, 20)));
    PumpEvents();
    sim.MouseClick();
    return PumpUntil([&] { return clicks > 0; }, std::chrono::milliseconds(300));
  }));
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(PumpUntil([&] { return button->HasFocus(); }));
  EXPECT_FALSE(button->HasCapture());
  // Focus from a click is not marked; once a key is used it is.
  EXPECT_FALSE(button->IsFocusShown());

  ASSERT_TRUE(sim.Char(WXK_SPACE));
  EXPECT_TRUE(PumpUntil([&] { return clicks == 2; }));
  EXPECT_TRUE(button->IsFocusShown());
  ASSERT_TRUE(sim.Char(WXK_RETURN));
  EXPECT_TRUE(PumpUntil([&] { return clicks == 3; }));

  button->Disable();
  PumpEvents();
  ASSERT_TRUE(sim.MouseClick());
  ASSERT_TRUE(sim.Char(WXK_SPACE));
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(clicks, 3);
}

// A button that its own click disables (Delete of the last file) shows its
// disabled picture, though the pointer stays on it and GTK tells a disabled
// window nothing of the pointer leaving.
TEST(QvCcBitmapButtonInput, DisabledByItsOwnClickShowsTheDisabledPicture) {
  TestFrame f(wxSize(300, 200));
  QvCcBitmapButton* button = AddButton(f);
  button->Bind(wxEVT_BUTTON, [button](wxCommandEvent&) { button->Disable(); });
  PumpEvents();

  wxUIActionSimulator sim;
  ASSERT_TRUE(PumpUntil([&] { return button->IsShownOnScreen(); }));
  ASSERT_TRUE(PumpUntil([&] {
    if (!button->IsEnabled()) return true;
    sim.MouseMove(button->ClientToScreen(wxPoint(40, 20)));
    PumpEvents();
    if (button->GetShownState() != wxAnyButton::State_Current) return false;
    sim.MouseClick();
    return PumpUntil([&] { return !button->IsEnabled(); }, std::chrono::milliseconds(300));
  }));
  PumpEvents();
  EXPECT_EQ(button->GetShownState(), wxAnyButton::State_Disabled);

  // Enabled again under the pointer, it shows it is under the pointer.
  button->Enable();
  PumpEvents();
  EXPECT_EQ(button->GetShownState(), wxAnyButton::State_Current);
}

}  // namespace

}  // namespace corvada
