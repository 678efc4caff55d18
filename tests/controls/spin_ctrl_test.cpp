/*
 * Tests QvCcSpinCtrl, a text field with a QvCcSpinButton beside it, and the spin button on its
 * own. SpinFixture puts a control with id 7 in a frame and records the value of each
 * EVT_QVCC_SPINCTRL_CHANGED and EVT_QVCC_SPIN_STEPPED event that reaches the panel. Its helpers
 * build key, wheel and left-button events and send them straight to a part's event handler, so no
 * real input is needed. The tests cover layout, keyboard steps, confirming typed text with Enter,
 * arrows and wheel, the typed value taking precedence over an arrow press, wrapping and veto on
 * the button alone, and creation from XRC.
 */
#include "controls/spin_ctrl.h"

#include <gtest/gtest.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include <vector>

#include "controls/control_xml_handlers.h"
#include "controls/text_validator.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

// A spin control in a frame, with the events that reach the frame's panel.
struct SpinFixture {
  TestFrame frame;
  QvCcSpinCtrl* spin;
  std::vector<int> changed;
  std::vector<int> stepped;

  SpinFixture() {
    spin = new QvCcSpinCtrl(frame.panel(), 7);
    frame.sizer()->Add(spin);
    frame.panel()->Layout();
    // Change events carry the control's id 7 and the new value.
    frame.panel()->Bind(EVT_QVCC_SPINCTRL_CHANGED, [this](wxCommandEvent& e) {
      EXPECT_EQ(e.GetId(), 7);
      changed.push_back(e.GetInt());
    });
    // Step events carry the button's id, not the control's.
    frame.panel()->Bind(EVT_QVCC_SPIN_STEPPED, [this](wxCommandEvent& e) {
      EXPECT_EQ(e.GetId(), spin->GetButton()->GetId());
      stepped.push_back(e.GetInt());
    });
  }

  wxString Text() const { return spin->GetText()->GetValue(); }

  // A key pressed in the text field; true when it went no further.
  bool Key(int keyCode, bool control = false) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = keyCode;
    event.m_controlDown = control;
    event.SetEventObject(spin->GetText());
    // ProcessEvent returns true when a handler consumed the key.
    return spin->GetText()->GetEventHandler()->ProcessEvent(event);
  }

  void Wheel(wxWindow* over, int rotation) {
    wxMouseEvent event(wxEVT_MOUSEWHEEL);
    event.m_wheelRotation = rotation;
    event.m_wheelDelta = 120;
    event.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    event.SetEventObject(over);
    over->GetEventHandler()->ProcessEvent(event);
  }

  // A press and release of the left button on the upper (+1) or lower arrow.
  void PressArrow(int direction) {
    QvCcSpinButton* button = spin->GetButton();
    const wxSize size = button->GetClientSize();
    // A quarter and three quarters of the height land in the upper and lower arrow.
    const wxPoint at(size.x / 2, direction > 0 ? size.y / 4 : size.y * 3 / 4);
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
      wxMouseEvent event(type);
      event.SetPosition(at);
      event.SetEventObject(button);
      button->GetEventHandler()->ProcessEvent(event);
    }
  }
};

TEST(QvCcSpinCtrl, CreatesTextAndArrows) {
  SpinFixture f;
  QvCcSpinText* text = f.spin->GetText();
  QvCcSpinButton* button = f.spin->GetButton();
  ASSERT_NE(text, nullptr);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(text->GetName(), "text");
  EXPECT_EQ(button->GetName(), "wxSpinButton");
  EXPECT_FALSE(button->AcceptsFocusFromKeyboard());
  EXPECT_TRUE(f.spin->HasFlag(wxTAB_TRAVERSAL));
  // Default width is 80; height follows the text field's best height.
  EXPECT_EQ(f.spin->GetSize(), wxSize(80, text->GetBestSize().y));
  EXPECT_EQ(f.Text(), "0");
  // Typing is limited to the digits class.
  auto* validator = dynamic_cast<QvExtendedTextValidator*>(text->GetValidator());
  ASSERT_NE(validator, nullptr);
  // Minus, decimal point and comma are allowed, an exponent is not.
  EXPECT_TRUE(validator->IsAllIncluded("-1.5,2"));
  EXPECT_FALSE(validator->IsAllIncluded("1e5"));
  // Best size: both parts side by side with a gap of 2.
  const wxSize best = f.spin->GetBestSize();
  EXPECT_EQ(best.x, text->GetBestSize().x + button->GetBestSize().x + 2);
  EXPECT_EQ(best.y, std::max(text->GetBestSize().y, button->GetBestSize().y));

  auto* wide = new QvCcSpinCtrl(f.frame.panel(), wxID_ANY, wxDefaultPosition, wxSize(150, -1));
  EXPECT_EQ(wide->GetSize().x, 150);
}

TEST(QvCcSpinCtrl, KeysStepAndReachTheEnds) {
  SpinFixture f;
  f.spin->SetRange(1, 10000);
  f.spin->SetValue(5);
  EXPECT_TRUE(f.changed.empty());
  EXPECT_TRUE(f.Key(WXK_UP));
  EXPECT_EQ(f.spin->GetValue(), 6);
  EXPECT_EQ(f.Text(), "6");
  EXPECT_EQ(f.changed, (std::vector<int>{6}));
  // One Up from 5 records 5 and then 6 as steps, but only the new value 6 as a change.
  EXPECT_EQ(f.stepped, (std::vector<int>{5, 6}));
  // Ctrl+Home goes to the maximum (10000) and Ctrl+End to the minimum (1).
  EXPECT_TRUE(f.Key(WXK_HOME, true));
  EXPECT_EQ(f.spin->GetValue(), 10000);
  EXPECT_TRUE(f.Key(WXK_END, true));
  EXPECT_EQ(f.spin->GetValue(), 1);
  // PageUp from 1 lands on 10.
  EXPECT_TRUE(f.Key(WXK_PAGEUP));
  EXPECT_EQ(f.spin->GetValue(), 10);
  EXPECT_TRUE(f.Key(WXK_DOWN));
  EXPECT_EQ(f.spin->GetValue(), 9);
  // Home without Ctrl and other keys belong to the field.
  EXPECT_FALSE(f.Key(WXK_HOME));
  EXPECT_FALSE(f.Key('5'));
  EXPECT_EQ(f.spin->GetValue(), 9);
}

TEST(QvCcSpinCtrl, EnterConfirmsTypedText) {
  SpinFixture f;
  f.spin->SetRange(0, 1000);
  // With these parameters the value shows divided by 10 with one decimal: 125 reads "12.5".
  f.spin->SetParameters(10, 0, 1, 1, 0, -1, nullptr);
  f.spin->SetValue(125);
  EXPECT_EQ(f.Text(), "12.5");
  // Enter on the unchanged value: no event, and Enter goes on to the dialog.
  EXPECT_FALSE(f.Key(WXK_RETURN));
  EXPECT_TRUE(f.changed.empty());
  f.spin->GetText()->ChangeValue("7,25");
  f.Key(WXK_NUMPAD_ENTER);
  // "7,25" takes the comma as a decimal point: 72.5 rounds to 73, shown as "7.3".
  EXPECT_EQ(f.spin->GetValue(), 73);
  EXPECT_EQ(f.Text(), "7.3");
  // Beyond the range: clamped and rewritten.
  f.spin->GetText()->ChangeValue("500");
  f.Key(WXK_RETURN);
  // "500" means 5000, clamped to the maximum 1000 and shown as "100".
  EXPECT_EQ(f.spin->GetValue(), 1000);
  EXPECT_EQ(f.Text(), "100");
  EXPECT_EQ(f.changed, (std::vector<int>{73, 1000}));
  // SetValue with notify reports even an unchanged value.
  f.spin->SetValue(1000, true);
  EXPECT_EQ(f.changed.back(), 1000);
  EXPECT_EQ(f.changed.size(), 3u);
}

TEST(QvCcSpinCtrl, ArrowsAndWheelStep) {
  SpinFixture f;
  f.spin->SetRange(0, 10);
  f.spin->SetValue(5);
  f.PressArrow(1);
  EXPECT_EQ(f.spin->GetValue(), 6);
  f.PressArrow(-1);
  f.PressArrow(-1);
  EXPECT_EQ(f.spin->GetValue(), 4);
  // After each release no arrow stays pressed.
  EXPECT_EQ(f.spin->GetButton()->GetPressedArrow(), 0);
  f.Wheel(f.spin->GetButton(), 120);
  EXPECT_EQ(f.spin->GetValue(), 5);
  // A rotation of -240 over the text moves the value from 5 to 4, one step.
  f.Wheel(f.spin->GetText(), -240);
  EXPECT_EQ(f.spin->GetValue(), 4);
  // At the top the arrow cannot go further.
  f.spin->SetValue(10);
  f.PressArrow(1);
  EXPECT_EQ(f.spin->GetValue(), 10);
  EXPECT_EQ(f.Text(), "10");
  // Disabled, nothing moves it.
  f.spin->Enable(false);
  EXPECT_FALSE(f.spin->GetText()->IsEnabled());
  EXPECT_FALSE(f.spin->GetButton()->IsEnabled());
  f.PressArrow(-1);
  f.Wheel(f.spin->GetButton(), -120);
  EXPECT_EQ(f.spin->GetValue(), 10);
}

TEST(QvCcSpinCtrl, ArrowPressFirstTakesTheTypedValue) {
  SpinFixture f;
  f.spin->SetRange(0, 100);
  f.spin->SetValue(5);
  f.spin->GetText()->SetFocus();
  // Focus is needed for the typed value to be confirmed; without a focused display the test is
  // skipped.
  if (!PumpUntil([&] { return wxWindow::FindFocus() == f.spin->GetText(); }, std::chrono::milliseconds(2000)))
    GTEST_SKIP() << "the display gives the test frame no focus";
  f.spin->GetText()->ChangeValue("40");
  // The press confirms 40 and is used up by that; the next one steps.
  f.PressArrow(1);
  EXPECT_EQ(f.spin->GetValue(), 40);
  f.PressArrow(1);
  EXPECT_EQ(f.spin->GetValue(), 41);
}

TEST(QvCcSpinButton, StandsAloneLikeASpinButton) {
  TestFrame frame;
  auto* button =
      new QvCcSpinButton(frame.panel(), 3, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_WRAP);
  button->SetRange(0, 2);
  std::vector<int> spins;
  button->Bind(wxEVT_SPIN, [&](wxSpinEvent& e) { spins.push_back(e.GetPosition()); });
  bool veto = false;
  button->Bind(wxEVT_SPIN_UP, [&](wxSpinEvent& e) {
    if (veto) e.Veto();
  });
  // With wxSP_WRAP the value goes 1, 2, then wraps to 0; a down step from 0 wraps to 2.
  button->Click(1);
  button->Click(1);
  button->Click(1);  // wraps
  button->Click(-1);
  EXPECT_EQ(spins, (std::vector<int>{1, 2, 0, 2}));
  veto = true;
  // Vetoing the up event stops the step and sends no wxEVT_SPIN.
  button->Click(1);
  EXPECT_EQ(button->GetValue(), 2);
  EXPECT_EQ(spins.size(), 4u);
  // 50 is out of range and leaves the value at 2; narrowing the range to 0..1 clamps it to 1.
  button->SetValue(50);
  EXPECT_EQ(button->GetValue(), 2);
  button->SetRange(0, 1);
  EXPECT_EQ(button->GetValue(), 1);
}

TEST(QvCcSpinCtrl, XrcHandlerCreatesTheControl) {
  const char* xrc = R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="SPIN_PNL">
    <object class="QvCcSpinCtrl" name="TEST_SPIN_WIDE"><size>120,-1</size><enabled>0</enabled></object>
    <object class="QvCcSpinCtrl" name="TEST_SPIN_PLAIN"/>
  </object>
</resource>)";
  // The control's own handlers must be inserted before the panel is loaded.
  wxXmlResource::Get()->InitAllHandlers();
  InsertControlXmlHandlers();
  wxStringInputStream stream(xrc);
  auto* document = new wxXmlDocument(stream);
  ASSERT_TRUE(document->IsOk());
  ASSERT_TRUE(wxXmlResource::Get()->LoadDocument(document, "spin_ctrl_test"));
  TestFrame f;
  wxPanel* panel = wxXmlResource::Get()->LoadPanel(f.panel(), "SPIN_PNL");
  ASSERT_NE(panel, nullptr);
  auto* wide = wxDynamicCast(panel->FindWindow("TEST_SPIN_WIDE"), QvCcSpinCtrl);
  auto* plain = wxDynamicCast(panel->FindWindow("TEST_SPIN_PLAIN"), QvCcSpinCtrl);
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(wide->GetSize().x, 120);
  EXPECT_FALSE(wide->IsEnabled());
  EXPECT_EQ(plain->GetSize().x, 80);
  EXPECT_NE(plain->GetText(), nullptr);
  // Unloading the resource keeps it from affecting later tests.
  wxXmlResource::Get()->Unload("spin_ctrl_test");
}

}  // namespace

}  // namespace corvada
