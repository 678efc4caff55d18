/*
 * Tests the three label controls, QvCcCheckBox, QvCcRadioButton and QvCcStaticText, which keep the
 * label they were given while the toolkit shows a copy wrapped to their current width. The
 * LabelKind table drives one parameterised resize test over all three: the control's own GetLabel
 * returns the given text, and a qualified call to the wx base class's GetLabel returns the shown
 * text. The remaining tests check how the controls rewrap, how ampersands and line breaks are
 * shown, the tied window, SetValue notification, the indicator width, tooltip wrapping with
 * WrapTextForDc, and creation from XRC by subclass name.
 */
#include "controls/label_controls.h"

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/sstream.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include <functional>

#include "controls/dialog_helpers.h"
#include "controls/word_wrap.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

// The rewrap test expects this label on one line at 900 pixels and broken into several lines at
// 160.
const wxString kLongLabel = "Remove files from the list after they have been submitted to the printer";

// The three label controls behind one face: how to make one and what it shows.
struct LabelKind {
  // Used by PrintTo and by the instance name generator, so each instance is reported as CheckBox,
  // RadioButton or StaticText.
  const char* name;
  // Builds the control under the given parent with the given label, returned as its wxControl
  // base.
  std::function<wxControl*(wxWindow*, const wxString&)> make;
  // Reads the shown text through a qualified base-class call, so the control's own GetLabel, which
  // returns the unwrapped label, is not used.
  std::function<wxString(wxControl*)> shown;
};

// Each entry's static_cast in shown must match the base class of the control its make builds.
const LabelKind kLabelKinds[] = {
    {"CheckBox",
     [](wxWindow* p, const wxString& l) -> wxControl* { return new QvCcCheckBox(p, wxID_ANY, l); },
     [](wxControl* c) { return static_cast<wxCheckBox*>(c)->wxCheckBox::GetLabel(); }},
    {"RadioButton",
     [](wxWindow* p, const wxString& l) -> wxControl* { return new QvCcRadioButton(p, wxID_ANY, l); },
     [](wxControl* c) { return static_cast<wxRadioButton*>(c)->wxRadioButton::GetLabel(); }},
    {"StaticText",
     [](wxWindow* p, const wxString& l) -> wxControl* { return new QvCcStaticText(p, wxID_ANY, l); },
     [](wxControl* c) { return static_cast<wxStaticText*>(c)->wxStaticText::GetLabel(); }},
};

// Found by gtest through argument lookup, so failures print the kind's name and not the struct's
// raw bytes.
void PrintTo(const LabelKind& kind, std::ostream* os) { *os << kind.name; }

class LabelRewrap : public ::testing::TestWithParam<LabelKind> {};

// Width 900, then 160, then 900 again: the shown text must wrap and unwrap, the given label must
// never change, and the height must grow and then return to its one-line value.
TEST_P(LabelRewrap, FollowsWidthChanges) {
  const LabelKind& kind = GetParam();
  TestFrame f(wxSize(900, 300));
  wxControl* control = kind.make(f.panel(), kLongLabel);
  f.sizer()->Add(control, 0, wxEXPAND);
  f.panel()->Layout();
  // wxEXPAND gives the control the panel's full 900-pixel width, and the one-line checks below
  // rely on that width.
  ASSERT_TRUE(PumpUntil([&] { return control->GetSize().x == 900; }));
  EXPECT_EQ(kind.shown(control), kLongLabel);
  // Recorded so the later checks can tell that a wrapped label is taller and that unwrapping
  // returns to this exact height.
  const int oneLineHeight = control->GetSize().y;

  ASSERT_TRUE(f.ResizeClient(wxSize(160, 300)));
  ASSERT_TRUE(PumpUntil([&] { return kind.shown(control).Contains("\n"); }));
  EXPECT_EQ(control->GetLabel(), kLongLabel);
  const wxString wrapped = kind.shown(control);
  wxClientDC dc(control);
  dc.SetFont(control->GetFont());
  for (const wxString& line : wxStringTokenize(wrapped, "\n")) {
    // The check box and the radio button draw their text beside an indicator, so only 160 minus
    // its width is left for the text. A static text's indicator width is 0.
    EXPECT_LE(TextWidth(dc, line), 160 - IndicatorWidth(control)) << line;
  }
  // The minimum height must cover every wrapped line, or the sizer would not give the control room
  // for them.
  EXPECT_GE(control->GetMinSize().y, dc.GetMultiLineTextExtent(wrapped).y);
  EXPECT_TRUE(PumpUntil([&] { return control->GetSize().y > oneLineHeight; }));

  ASSERT_TRUE(f.ResizeClient(wxSize(900, 300)));
  EXPECT_TRUE(PumpUntil([&] { return kind.shown(control) == kLongLabel; }));
  EXPECT_TRUE(PumpUntil([&] { return control->GetSize().y == oneLineHeight; }))
      << control->GetSize().y << " " << oneLineHeight << " min " << control->GetMinSize().y;
}

// The name generator uses the kind's name, because a test name cannot be built from the struct's
// default print.
INSTANTIATE_TEST_SUITE_P(Kinds, LabelRewrap, ::testing::ValuesIn(kLabelKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// SetLabel puts back the minimum size the control had before the long label wrapped. A single & is
// kept in the given label and shown doubled, because wx reads a lone & as a mnemonic marker.
TEST(QvCcStaticText, NewLabelRestoresMinSizeAndShowsAmpersands) {
  TestFrame f(wxSize(160, 300));
  auto* text = new QvCcStaticText(f.panel(), wxID_ANY, "x");
  f.sizer()->Add(text, 0, wxEXPAND);
  const wxSize before = text->GetMinSize();
  text->SetLabel(kLongLabel);
  RelayoutWindow(text);
  ASSERT_TRUE(PumpUntil([&] { return text->GetMinSize() != before; }));

  text->SetLabel("Save & Print");
  EXPECT_EQ(text->GetMinSize(), before);
  EXPECT_EQ(text->GetLabel(), "Save & Print");
  EXPECT_EQ(text->wxStaticText::GetLabel(), "Save && Print");
}

// The expected text shows that the CRLF pairs become \n and that the blank line between them is
// dropped.
TEST(QvCcStaticText, LineBreaksOfLabelAreKept) {
  TestFrame f(wxSize(600, 300));
  auto* text = new QvCcStaticText(f.panel(), wxID_ANY, "one\r\n\r\ntwo");
  f.sizer()->Add(text, 0, wxEXPAND);
  f.panel()->Layout();
  EXPECT_TRUE(PumpUntil([&] { return text->wxStaticText::GetLabel() == "one\ntwo"; }));
}

// GTK hands out widths of 1 before the first layout: wrapping must still end.
TEST(QvCcStaticText, WidthOfOnePixelEnds) {
  // SetSize alone rewraps, with no pump. At width 1 each word breaks between its letters, so "ab
  // cd" gives four one-letter lines.
  TestFrame f;
  auto* text = new QvCcStaticText(f.panel(), wxID_ANY, "ab cd");
  text->SetSize(1, 20);
  EXPECT_EQ(text->wxStaticText::GetLabel(), "a\nb\nc\nd");
}

// Dialogs are built from XRC and laid out before they are shown.
TEST(LabelControls, WrapBeforeTheirWindowIsShown) {
  // The frame is never shown, so any newline below comes from the SetSize calls alone.
  auto* frame = new wxFrame(nullptr, wxID_ANY, "hidden");
  auto* text = new QvCcStaticText(frame, wxID_ANY, "one two three four five six seven eight");
  auto* check = new QvCcCheckBox(frame, wxID_ANY, "one two three four five six seven eight");
  text->SetSize(60, 20);
  // The indicator width is added so the check box's text gets the same 60 pixels as the static
  // text.
  check->SetSize(IndicatorWidth(check) + 60, 20);
  EXPECT_TRUE(text->wxStaticText::GetLabel().Contains("\n"));
  EXPECT_TRUE(check->wxCheckBox::GetLabel().Contains("\n"));
  // Destroy on a top-level window is deferred, and the pump lets the deletion finish before the
  // next test.
  frame->Destroy();
  PumpEvents();
}

class AlignedStaticText : public ::testing::TestWithParam<long> {};

// Centred, right-aligned and no-autoresize static texts keep their label unwrapped even when
// narrowed to 160 pixels.
TEST_P(AlignedStaticText, IsNeverRewrapped) {
  TestFrame f(wxSize(900, 300));
  auto* text =
      new QvCcStaticText(f.panel(), wxID_ANY, kLongLabel, wxDefaultPosition, wxDefaultSize, GetParam());
  f.sizer()->Add(text, 0, wxEXPAND);
  f.panel()->Layout();
  ASSERT_TRUE(f.ResizeClient(wxSize(160, 300)));
  // Waiting for the width of 160 makes sure the label is checked after the resize and not before
  // it.
  ASSERT_TRUE(PumpUntil([&] { return text->GetSize().x == 160; }));
  PumpEvents();
  EXPECT_EQ(text->wxStaticText::GetLabel(), kLongLabel);
}

INSTANTIATE_TEST_SUITE_P(Styles, AlignedStaticText,
                         ::testing::Values(wxALIGN_CENTRE_HORIZONTAL, wxALIGN_RIGHT, wxST_NO_AUTORESIZE));

// The tie copies the label's hidden and disabled state at once, then follows Show and Enable.
// IsThisEnabled reads the field's own flag, not its parent's.
TEST(QvCcStaticText, TiedWindowFollowsShowAndEnable) {
  TestFrame f;
  auto* text = new QvCcStaticText(f.panel(), wxID_ANY, "Limit");
  auto* field = new wxTextCtrl(f.panel(), wxID_ANY);
  text->Hide();
  text->Disable();
  text->SetTiedWindow(field);
  EXPECT_FALSE(field->IsShown());
  EXPECT_FALSE(field->IsThisEnabled());
  text->Show();
  text->Enable();
  EXPECT_TRUE(field->IsShown());
  EXPECT_TRUE(field->IsThisEnabled());

  // The tie does not keep a destroyed window alive.
  field->Destroy();
  // Hiding the label after its tied field has been destroyed must still work.
  text->Hide();
  EXPECT_FALSE(text->IsShown());
}

// Shared by the check box and the radio button: SetValue's second argument asks for an event,
// which carries the control as its object and id.
template <class Control>
void ExpectNotifyOnSetValue(const wxEventTypeTag<wxCommandEvent>& type) {
  TestFrame f;
  auto* control = new Control(f.panel(), wxID_ANY, "x");
  int events = 0;
  control->Bind(type, [&](wxCommandEvent& e) {
    EXPECT_EQ(e.GetEventObject(), control);
    EXPECT_EQ(e.GetId(), control->GetId());
    ++events;
  });
  control->SetValue(true, true);
  // The value is already true here, and this call must still send an event.
  control->SetValue(true, true);  // unchanged, still notified
  EXPECT_EQ(events, 2);
  EXPECT_TRUE(control->GetValue());
  control->SetValue(true, false);
  // The pump gives a queued event time to arrive, so a count of 2 shows that notify=false sent
  // none.
  PumpEvents();
  EXPECT_EQ(events, 2);
}

// The one-argument SetValue must still be callable, and with notify=false the value still changes.
TEST(QvCcCheckBox, SetValueNotifiesOnRequest) {
  ExpectNotifyOnSetValue<QvCcCheckBox>(wxEVT_CHECKBOX);
  TestFrame f;
  auto* box = new QvCcCheckBox(f.panel(), wxID_ANY, "x");
  box->SetValue(true);
  box->SetValue(false, false);
  EXPECT_FALSE(box->GetValue());
}

TEST(QvCcRadioButton, SetValueNotifiesOnRequest) {
  ExpectNotifyOnSetValue<QvCcRadioButton>(wxEVT_RADIOBUTTON);
}

// A null window gives an indicator width of 0, and WrapTextForWindow returns the text unchanged.
TEST(IndicatorWidth, OnlyCheckBoxesAndRadioButtons) {
  TestFrame f;
  auto* check = new QvCcCheckBox(f.panel(), wxID_ANY, "x");
  auto* radio = new QvCcRadioButton(f.panel(), wxID_ANY, "x");
  auto* text = new QvCcStaticText(f.panel(), wxID_ANY, "x");
  EXPECT_GT(IndicatorWidth(check), 0);
  EXPECT_GT(IndicatorWidth(radio), 0);
  EXPECT_EQ(IndicatorWidth(text), 0);
  EXPECT_EQ(IndicatorWidth(nullptr), 0);
  EXPECT_EQ(WrapTextForWindow(nullptr, "a b", 1, 0), "a b");
}

// Sixty repeats of "feature value " come to 840 characters, more than four lines of 550 pixels
// hold, so the result is cut to four lines ending in an ellipsis.
TEST(WrapTextForDc, RealFontStaysWithinFourLinesOf550Pixels) {
  MemoryCanvas canvas(10, 10);
  canvas.dc().SetFont(*wxNORMAL_FONT);
  wxString text;
  for (int i = 0; i < 60; ++i) text += "feature value ";
  const wxString tip = WrapTextForDc(&canvas.dc(), text);
  const wxArrayString lines = wxStringTokenize(tip, "\n");
  ASSERT_EQ(lines.size(), 4u);
  for (const wxString& line : lines) EXPECT_LE(TextWidth(canvas.dc(), line), 550) << line;
  EXPECT_TRUE(tip.EndsWith(wxString::FromUTF8("\u2026")));
  EXPECT_EQ(WrapTextForDc(nullptr, "a"), "a");
}

// The subclass attribute makes XRC create the QvCc classes. wxDynamicCast checks each one, and the
// checked element must reach the check box.
TEST(LabelControls, XrcCreatesThemBySubclass) {
  const char* xrc = R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="TEST_PNL">
    <object class="wxBoxSizer"><orient>wxVERTICAL</orient>
      <object class="sizeritem"><flag>wxEXPAND</flag>
        <object class="wxStaticText" name="TEST_LBL" subclass="QvCcStaticText"><label>Static label</label></object>
      </object>
      <object class="sizeritem">
        <object class="wxCheckBox" name="TEST_CHK" subclass="QvCcCheckBox"><label>Check label</label><checked>1</checked></object>
      </object>
      <object class="sizeritem">
        <object class="wxRadioButton" name="TEST_RB" subclass="QvCcRadioButton"><label>Radio label</label></object>
      </object>
    </object>
  </object>
</resource>)";
  wxXmlResource::Get()->InitAllHandlers();
  wxStringInputStream stream(xrc);
  auto* document = new wxXmlDocument(stream);
  ASSERT_TRUE(document->IsOk());
  ASSERT_TRUE(wxXmlResource::Get()->LoadDocument(document, "label_controls_test"));
  TestFrame f;
  wxPanel* panel = wxXmlResource::Get()->LoadPanel(f.panel(), "TEST_PNL");
  ASSERT_NE(panel, nullptr);
  auto* text = wxDynamicCast(panel->FindWindow("TEST_LBL"), QvCcStaticText);
  auto* check = wxDynamicCast(panel->FindWindow("TEST_CHK"), QvCcCheckBox);
  auto* radio = wxDynamicCast(panel->FindWindow("TEST_RB"), QvCcRadioButton);
  ASSERT_TRUE(text && check && radio);
  EXPECT_EQ(text->GetLabel(), "Static label");
  EXPECT_EQ(check->GetLabel(), "Check label");
  EXPECT_TRUE(check->GetValue());
  EXPECT_EQ(radio->GetLabel(), "Radio label");
  // Unloads by the name given to LoadDocument, so later tests do not find TEST_PNL.
  wxXmlResource::Get()->Unload("label_controls_test");
}

}  // namespace

}  // namespace corvada
