// Input through the X server: real key presses, the clipboard and the primary
// selection. The keyboard focus and the selections are shared by everything
// on the display, so these run alone (label "screen").
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/uiaction.h>

#include "controls/message_box.h"
#include "controls/text_ctrl.h"
#include "controls/text_validator.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

wxString U8(const char* utf8) { return wxString::FromUTF8(utf8); }

bool PutOnClipboard(const wxString& text, bool primary = false) {
  wxClipboardLocker locker;
  if (!locker) return false;
  wxTheClipboard->UsePrimarySelection(primary);
  const bool ok = wxTheClipboard->SetData(new wxTextDataObject(text));
  wxTheClipboard->UsePrimarySelection(false);
  return ok;
}

// Moves the pointer over field and gives it the focus: without a window
// manager the X server sends keys to the window under the pointer.
bool FocusByPointer(wxWindow* field) {
  wxUIActionSimulator sim;
  const wxPoint centre = field->GetScreenRect().GetPosition() + field->GetSize() / 2;
  sim.MouseMove(centre);
  wxGetTopLevelParent(field)->Raise();
  field->SetFocus();
  return PumpUntil([&] { return wxWindow::FindFocus() == field; });
}

TEST(TextInput, TypingRespectsClassAndMaximum) {
  TestFrame f;
  auto* field = new QvCcTextCtrl(f.panel(), wxID_ANY);
  f.sizer()->Add(field, 0, wxEXPAND);
  f.panel()->Layout();
  field->SetValidator(*GetCharClassValidator(6));
  field->SetMaxLength(5);
  ASSERT_TRUE(FocusByPointer(field));

  const int beeps = BeepCount();
  wxUIActionSimulator sim;
  sim.Text("ab-c d");
  ASSERT_TRUE(PumpUntil([&] { return field->GetValue() == "abcd"; })) << field->GetValue();
  sim.Text("efg");
  EXPECT_TRUE(PumpUntil([&] { return BeepCount() - beeps == 4; })) << BeepCount() - beeps;
  EXPECT_EQ(field->GetValue(), "abcde");

  // Typing over a selection replaces it, full or not.
  field->SetSelection(0, 1);
  sim.Char('Z', wxMOD_SHIFT);
  EXPECT_TRUE(PumpUntil([&] { return field->GetValue() == "Zbcde"; })) << field->GetValue();
}

struct PasteCase {
  const char* name;
  int charClass;
  unsigned maxChars;
  const char* initial;  // UTF-8, set by the program
  long selFrom;
  long selTo;
  const char* clipboard;
  const char* expected;
  long caretAfter;  // -1: not looked at
  int beeps;
};

void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.name; }

const PasteCase kPasteCases[] = {
    {"TakesTheFirstCharactersThatFit", 20, 5, "", 0, 0, "abcdefghij", "abcde", 5, 1},
    {"FullFieldTakesNothing", 20, 5, "abcde", 5, 5, "x", "abcde", -1, 1},
    {"ReplacesTheSelection", 20, 5, "hello", 1, 3, "XYZ", "hXYlo", 3, 1},
    {"FiltersByClass", 2, 50, "", 0, 0, "a:b", "ab", 2, 0},
    {"NothingLeftIsRefused", 2, 50, "q", 1, 1, ":", "q", -1, 1},
    {"FoldsFullWidthDigits", 14, 10, "", 0, 0, "\xEF\xBC\x91,\xEF\xBC\x95", "1,5", 3, 0},
    // Room never wraps around and the program's longer value is not cut.
    {"OverLongValueIsKept", 20, 3, "abcdef", 6, 6, "x", "abcdef", -1, 1},
    {"SupplementaryCountsOnce", 20, 3, "a", 1, 1, "\xF0\x9F\x98\x80xyz", "a\xF0\x9F\x98\x80x", 3, 1},
};

class TextPaste : public ::testing::TestWithParam<PasteCase> {};

TEST_P(TextPaste, RespectsLimitAndClass) {
  const PasteCase& c = GetParam();
  TestFrame f;
  auto* field = new QvCcTextCtrl(f.panel(), wxID_ANY);
  field->SetValidator(*GetCharClassValidator(c.charClass));
  field->SetMaxLength(c.maxChars);
  field->ChangeValue(U8(c.initial));
  field->SetSelection(c.selFrom, c.selTo);
  ASSERT_TRUE(PutOnClipboard(U8(c.clipboard)));
  int events = 0;
  field->Bind(wxEVT_TEXT, [&](wxCommandEvent&) { ++events; });
  const int beeps = BeepCount();
  field->Paste();
  PumpEvents();
  EXPECT_EQ(field->GetValue(), U8(c.expected));
  if (c.caretAfter >= 0) {
    EXPECT_EQ(field->GetInsertionPoint(), c.caretAfter);
  }
  EXPECT_EQ(BeepCount() - beeps, c.beeps);
  EXPECT_EQ(events, field->GetValue() == U8(c.initial) ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextPaste, ::testing::ValuesIn(kPasteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A password field shows nothing of what went in, so a paste that the class
// would change is refused whole.
TEST(TextInput, PasswordFieldTakesPastesWholeOrNotAtAll) {
  TestFrame f;
  auto* field = new QvCcTextCtrl;
  field->Create(f.panel(), wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  field->SetValidator(*GetCharClassValidator(13));
  ASSERT_TRUE(PutOnClipboard("12a"));
  int beeps = BeepCount();
  field->Paste();
  PumpEvents();
  EXPECT_EQ(field->GetValue(), "");
  EXPECT_EQ(BeepCount() - beeps, 1);
  ASSERT_TRUE(PutOnClipboard("123"));
  beeps = BeepCount();
  field->Paste();
  PumpEvents();
  EXPECT_EQ(field->GetValue(), "123");
  EXPECT_EQ(BeepCount(), beeps);
}

// The middle button pastes the primary selection through GTK alone.
TEST(TextInput, MiddleClickPasteRespectsClassAndMaximum) {
  TestFrame f;
  auto* field = new QvCcTextCtrl(f.panel(), wxID_ANY);
  f.sizer()->Add(field, 0, wxEXPAND);
  f.panel()->Layout();
  field->SetValidator(*GetCharClassValidator(13));
  field->SetMaxLength(4);
  ASSERT_TRUE(PutOnClipboard(U8("1a2\xEF\xBC\x93"
                                "45"),
                             true));
  ASSERT_TRUE(FocusByPointer(field));
  wxUIActionSimulator sim;
  sim.MouseClick(wxMOUSE_BTN_MIDDLE);
  EXPECT_TRUE(PumpUntil([&] { return field->GetValue() == "1234"; })) << field->GetValue();
  // The clipboard frees the data of the primary selection only when it is cleared.
  wxClipboardLocker locker;
  wxTheClipboard->UsePrimarySelection(true);
  wxTheClipboard->Clear();
  wxTheClipboard->UsePrimarySelection(false);
}

}  // namespace

}  // namespace corvada
