/*
 * Checks the character-class validator and QvCcTextCtrl inside a TestFrame under GTK. Typed
 * characters go through synthetic wxEVT_CHAR events, while native insertions go straight into the
 * GTK entry and so reach only the field's own filtering. Table-driven suites run each case on a
 * fresh frame and field. Each case checks the resulting text, the return value or caret, and the
 * beep count measured against a baseline read just before the action. Further tests cover
 * whole-text validation, the length window, background colour, the buddy window, notifying value
 * changes and fields created after construction.
 */
#include "controls/text_ctrl.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/settings.h>
#include <wx/sstream.h>
#include <wx/stattext.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include "controls/message_box.h"
#include "controls/text_validator.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

// Exact colour expected while the field holds fewer code points than its minimum; ChangeValue("a")
// with a minimum of 3 turns it red.
const wxColour kRed(255, 0, 0);

// Read from the system at run time so the expectations follow the current theme instead of a fixed
// colour.
wxColour SystemWindowColour() { return wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW); }

// Sends a typed character as GTK would and returns whether a handler consumed
// it. Nothing native happens: a character that is passed on goes nowhere.
bool SendChar(wxWindow* window, int keyCode, wxChar unicode) {
  wxKeyEvent event(wxEVT_CHAR);
  event.m_keyCode = keyCode;
  event.m_uniChar = unicode;
  event.SetEventObject(window);
  event.SetId(window->GetId());
  // True only when a handler processed the event without skipping it, which the tables read as
  // consumed.
  return window->ProcessWindowEvent(event);
}

// Characters below 256 pass as their own key code; any other gets key code 0 and travels in the
// Unicode field alone, as in the table rows with key code 0.
bool SendChar(wxWindow* window, wxChar c) { return SendChar(window, c < 256 ? static_cast<int>(c) : 0, c); }

// Inserts text at position the way a middle-click paste, an input method or a
// drop does: straight into the GTK entry, with no wx key or paste event.
// Returns the position after the insertion.
int InsertNatively(QvCcTextCtrl* field, const wxString& text, int position) {
  // The connect widget is the GTK entry, which implements GtkEditable.
  GtkEditable* editable = GTK_EDITABLE(field->GetConnectWidget());
  gint pos = position;
  // A length of -1 makes GTK read up to the terminating NUL; GTK advances pos in place, so it ends
  // after whatever was really inserted.
  gtk_editable_insert_text(editable, text.utf8_str().data(), -1, &pos);
  return pos;
}

// Table strings are UTF-8 bytes, so they are decoded explicitly rather than through the current
// locale.
wxString U8(const char* utf8) { return wxString::FromUTF8(utf8); }

// ---- Validator: typed characters ----

struct TypedCase {
  const char* name;
  int charClass;
  int keyCode;
  wxChar unicode;
  bool consumed;
  bool beeps;
  const char* valueAfter;  // UTF-8
};

const TypedCase kTypedCases[] = {
    {"LetterInDigits", 13, 'a', 'a', true, true, ""},
    {"DigitInDigits", 13, '5', '5', false, false, ""},
    {"BackspaceInDigits", 13, WXK_BACK, WXK_BACK, false, false, ""},
    {"ArrowInDigits", 13, WXK_LEFT, WXK_NONE, false, false, ""},
    {"DeleteInDigits", 13, WXK_DELETE, WXK_DELETE, false, false, ""},
    // Full-width and native digits go in as ASCII.
    {"FullWidthDigitFolded", 13, 0, 0xFF15, true, false, "5"},
    {"DevanagariDigitFolded", 14, 0, 0x0967, true, false, "1"},
    {"CjkNumeralFolded", 14, 0, 0x4E09, true, false, "3"},
    {"CjkIdeographInDigits", 14, 0, 0x6F22, true, true, ""},
    {"EmojiWhereRefused", 4, 0, 0x1F600, true, true, ""},
    {"EmojiWhereAllowed", 0, 0, 0x1F600, false, false, ""},
    {"SlashInFolderPath", 5, '/', '/', false, false, ""},
    {"PipeInFolderPath", 5, '|', '|', true, true, ""},
    {"SlashInName", 1, '/', '/', true, true, ""},
    {"LetterInOpenClass", 20, 'q', 'q', false, false, ""},
};

// gtest finds this overload by argument lookup and prints only the case name instead of the raw
// fields when a case fails.
void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class ValidatorTyping : public ::testing::TestWithParam<TypedCase> {};

TEST_P(ValidatorTyping, RefusesConsumesOrPasses) {
  const TypedCase& c = GetParam();
  TestFrame f;
  auto* field = new wxTextCtrl(f.panel(), wxID_ANY);
  // SetValidator stores a clone, so each field gets its own copy of the validator.
  field->SetValidator(*GetCharClassValidator(c.charClass));
  // Only beeps caused by this one character count, whatever earlier tests left in the counter.
  const int beeps = BeepCount();
  EXPECT_EQ(SendChar(field, c.keyCode, c.unicode), c.consumed);
  EXPECT_EQ(BeepCount() - beeps, c.beeps ? 1 : 0);
  EXPECT_EQ(field->GetValue(), U8(c.valueAfter));
}

// The generator names each instance after its case, so failures read as names like LetterInDigits.
INSTANTIATE_TEST_SUITE_P(Cases, ValidatorTyping, ::testing::ValuesIn(kTypedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QvExtendedTextValidator, MutedRefusalsStillRefuse) {
  TestFrame f;
  auto* field = new wxTextCtrl(f.panel(), wxID_ANY);
  field->SetValidator(*GetCharClassValidator(13));
  // Muted, the letter is still consumed, but the counter must not move.
  SetBeepMuted(true);
  const int beeps = BeepCount();
  EXPECT_TRUE(SendChar(field, 'a'));
  EXPECT_EQ(BeepCount(), beeps);
  // Unmuted again so later tests that count beeps see the default behaviour.
  SetBeepMuted(false);
}

TEST(QvExtendedTextValidator, ValidatesTheWholeText) {
  TestFrame f;
  auto* digits = new wxTextCtrl(f.panel(), wxID_ANY);
  digits->SetValidator(*GetCharClassValidator(14));
  auto* name = new wxTextCtrl(f.panel(), wxID_ANY);
  name->SetValidator(*GetCharClassValidator(1));
  auto* label = new wxStaticText(f.panel(), wxID_ANY, "&Ab");
  label->SetValidator(*GetCharClassValidator(6));
  auto* panel = new wxPanel(f.panel());
  panel->SetValidator(*GetCharClassValidator(6));

  digits->ChangeValue(U8("\xEF\xBC\x91\xEF\xBC\x92,\xEF\xBC\x93"));  // １２,３ folds to 12,3
  EXPECT_TRUE(digits->GetValidator()->Validate(f.panel()));
  digits->ChangeValue("12a");
  EXPECT_FALSE(digits->GetValidator()->Validate(f.panel()));
  // A disabled field passes whatever its text.
  digits->Disable();
  EXPECT_TRUE(digits->GetValidator()->Validate(f.panel()));

  name->ChangeValue("a/b");
  EXPECT_FALSE(name->GetValidator()->Validate(f.panel()));
  name->ChangeValue("a b");
  EXPECT_TRUE(name->GetValidator()->Validate(f.panel()));

  // Other controls are checked by their label without the mnemonic marker.
  EXPECT_TRUE(label->GetValidator()->Validate(f.panel()));
  // The same class that accepted the label text fails once a space is added.
  label->SetLabel("A b");
  EXPECT_FALSE(label->GetValidator()->Validate(f.panel()));
  // A window that is no control has no text to check.
  EXPECT_FALSE(panel->GetValidator()->Validate(f.panel()));
  // The dialog-wide check runs them all.
  EXPECT_FALSE(f.panel()->Validate());
}

// ---- QvCcTextCtrl ----

TEST(QvCcTextCtrl, CountsCodePoints) {
  EXPECT_EQ(QvCcTextCtrl::CountCodePoints(""), 0);
  EXPECT_EQ(QvCcTextCtrl::CountCodePoints("abc"), 3);
  // One letter plus one supplementary character counts as 2.
  EXPECT_EQ(QvCcTextCtrl::CountCodePoints(U8("a\xF0\x9F\x98\x80")), 2);
  EXPECT_EQ(QvCcTextCtrl::CountCodePoints(U8("\xE6\xBC\xA2\xE5\xAD\x97")), 2);
  // A lone surrogate is not a code point, so the count reports -1.
  EXPECT_EQ(QvCcTextCtrl::CountCodePoints(wxString(wxUniChar(0xD800))), -1);
}

TEST(QvCcTextCtrl, TypingStopsAtTheMaximum) {
  TestFrame f;
  auto* field = new QvCcTextCtrl(f.panel(), wxID_ANY);
  field->SetMaxLength(5);
  field->ChangeValue("abcde");
  field->SetInsertionPointEnd();
  int beeps = BeepCount();
  // The field already holds its 5 characters, so the character is consumed with one beep and the
  // text is unchanged.
  EXPECT_TRUE(SendChar(field, 'f'));
  EXPECT_EQ(BeepCount() - beeps, 1);
  EXPECT_EQ(field->GetValue(), "abcde");
  // Editing keys and a character that replaces a selection pass.
  EXPECT_FALSE(SendChar(field, WXK_BACK, WXK_BACK));
  EXPECT_FALSE(SendChar(field, WXK_HOME, WXK_NONE));
  // With one character selected, typing replaces it and the length stays at 5, so the key passes.
  field->SetSelection(1, 2);
  EXPECT_FALSE(SendChar(field, 'x'));

  // A character outside the Basic Multilingual Plane counts once.
  field->SetMaxLength(3);
  // The supplementary character counts once, so 2 of the 3 are used and 'b' fits.
  field->ChangeValue(U8("a\xF0\x9F\x98\x80"));
  field->SetInsertionPointEnd();
  EXPECT_FALSE(SendChar(field, 'b'));
  field->ChangeValue(U8("a\xF0\x9F\x98\x80z"));
  field->SetInsertionPointEnd();
  beeps = BeepCount();
  EXPECT_TRUE(SendChar(field, 'b'));
  EXPECT_EQ(BeepCount() - beeps, 1);
}

// Text that reaches the entry without a wx key or paste event.
struct InsertCase {
  const char* name;
  int charClass;
  unsigned maxChars;
  const char* initial;  // UTF-8, set by the program
  int at;
  const char* inserted;
  const char* expected;
  int caretAfter;
  bool beeps;
};

// Worked case InsertsInTheMiddle: "ad" leaves room for 3 of the 5 inserted characters, giving
// "abcXd" with the caret at 1 + 3 = 4. In PathKeepsSlashDropsLineBreak the newline is dropped, so
// 10 characters go in after position 4 and the caret ends at 14.
const InsertCase kInsertCases[] = {
    {"FillsUpToTheMaximum", 20, 5, "", 0, "abcdefghij", "abcde", 5, true},
    {"FullFieldTakesNothing", 20, 5, "abcde", 5, "x", "abcde", 5, true},
    {"InsertsInTheMiddle", 20, 5, "ad", 1, "bcXYZ", "abcXd", 4, true},
    {"FoldsAndDropsByClass", 14, 10, "", 0, "\xEF\xBC\x91\xEF\xBC\x92x\xEF\xBC\x93", "123", 3, true},
    {"FoldsWithoutBeep", 14, 10, "9", 0, "\xE0\xA5\xA7", "19", 1, false},
    {"SupplementaryCountsOnce", 20, 2, "a", 1,
     "\xF0\x9F\x98\x80"
     "b",
     "a\xF0\x9F\x98\x80", 2, true},
    {"SupplementaryRefusedByClass", 4, 50, "", 0,
     "a\xF0\x9F\x98\x80"
     "b",
     "ab", 2, true},
    {"PathKeepsSlashDropsLineBreak", 5, 259, "/tmp", 4, "/new\nfolder", "/tmp/newfolder", 14, true},
    // A longer value set by the program is kept whole: nothing is cut and the
    // room left never wraps around.
    {"OverLongValueIsKept", 20, 3, "abcdef", 6, "x", "abcdef", 6, true},
    {"AllowedTextPassesUntouched", 6, 10, "", 0, "Ab1", "Ab1", 3, false},
};

void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }

class FieldInsertion : public ::testing::TestWithParam<InsertCase> {};

TEST_P(FieldInsertion, RespectsLimitAndClass) {
  const InsertCase& c = GetParam();
  TestFrame f;
  auto* field = new QvCcTextCtrl(f.panel(), wxID_ANY);
  field->SetValidator(*GetCharClassValidator(c.charClass));
  field->SetMaxLength(c.maxChars);
  field->ChangeValue(U8(c.initial));
  int events = 0;
  // Bound after ChangeValue, so only events caused by the insertion are counted.
  field->Bind(wxEVT_TEXT, [&](wxCommandEvent&) { ++events; });
  const int beeps = BeepCount();
  const int caret = InsertNatively(field, U8(c.inserted), c.at);
  EXPECT_EQ(field->GetValue(), U8(c.expected));
  EXPECT_EQ(caret, c.caretAfter);
  EXPECT_EQ(BeepCount() - beeps, c.beeps ? 1 : 0);
  // An insertion that changed the text sends exactly one text event, even when parts of it were
  // dropped; a fully refused one sends none.
  EXPECT_EQ(events, field->GetValue() == U8(c.initial) ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldInsertion, ::testing::ValuesIn(kInsertCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QvCcTextCtrl, WriteTextIsLimitedButProgramValuesAreNot) {
  TestFrame f;
  auto* field = new QvCcTextCtrl(f.panel(), wxID_ANY);
  field->SetValidator(*GetCharClassValidator(13));
  field->SetMaxLength(3);
  // WriteText is filtered: the class drops 'a' and the limit keeps the first 3 of "12345", giving
  // "123".
  field->WriteText("1a2345");
  EXPECT_EQ(field->GetValue(), "123");
  // Values set by the program ignore both the class and the limit.
  field->SetValue("abcdef");
  EXPECT_EQ(field->GetValue(), "abcdef");
  field->ChangeValue("xyz!?");
  EXPECT_EQ(field->GetValue(), "xyz!?");
}

TEST(QvCcTextCtrl, LengthWindowStaysOrdered) {
  TestFrame f;
  auto* field = new QvCcTextCtrl(f.panel(), wxID_ANY);
  EXPECT_EQ(field->GetMaxChars(), QvCcTextCtrl::kUnlimited);
  field->SetMinChars(4);
  // A maximum below the minimum of 4 is raised to 4, keeping min <= max.
  field->SetMaxLength(2);
  EXPECT_EQ(field->GetMaxChars(), 4u);
  // A minimum above the current maximum of 4 is held at 4.
  field->SetMinChars(9);
  EXPECT_EQ(field->GetMinChars(), 4u);
  // A maximum beyond 32 bits reads back as unlimited.
  field->SetMaxLength(0xFFFFFFFFFFull);
  EXPECT_EQ(field->GetMaxChars(), QvCcTextCtrl::kUnlimited);
}

TEST(QvCcTextCtrl, BackgroundFollowsStateAndMinimum) {
  TestFrame f;
  auto* field = new QvCcTextCtrl(f.panel(), wxID_ANY);
  EXPECT_EQ(field->GetBaseBackgroundColour(), SystemWindowColour());
  field->SetMinChars(3);
  // Not recomputed until the next state change.
  EXPECT_EQ(field->GetBackgroundColour(), SystemWindowColour());
  // Enabling an already enabled field still recomputes: the empty text is below the minimum of 3,
  // so it turns red.
  field->Enable(true);
  EXPECT_EQ(field->GetBackgroundColour(), kRed);
  // Two letters plus one supplementary character make 3 code points, which meets the minimum.
  field->ChangeValue(U8("ab\xF0\x9F\x98\x80"));
  field->Enable(true);
  EXPECT_EQ(field->GetBackgroundColour(), SystemWindowColour());

  // The base colour shows while the text meets the minimum.
  field->SetBackgroundColour(*wxBLUE);
  EXPECT_EQ(field->GetBackgroundColour(), *wxBLUE);
  field->Disable();
  EXPECT_EQ(field->GetBackgroundColour(), SystemWindowColour());
  // A disabled field keeps the system colour whatever the base colour.
  field->SetBackgroundColour(*wxGREEN);
  EXPECT_EQ(field->GetBackgroundColour(), SystemWindowColour());
  field->Show(true);
  EXPECT_EQ(field->GetBackgroundColour(), SystemWindowColour());
  // Re-enabling brings back the green base colour set while disabled.
  field->Enable();
  EXPECT_EQ(field->GetBackgroundColour(), *wxGREEN);
  // Show(true) also recomputes: 1 code point is below 3.
  field->ChangeValue("a");
  field->Show(true);
  EXPECT_EQ(field->GetBackgroundColour(), kRed);
}

TEST(QvCcTextCtrl, BuddyFollowsTheField) {
  TestFrame f;
  auto* field = new QvCcTextCtrl(f.panel(), wxID_ANY);
  auto* buddy = new wxButton(f.panel(), wxID_ANY, "...");
  field->SetBuddy(buddy);
  field->Disable();
  // IsThisEnabled reads the button's own state, not that inherited from its parent.
  EXPECT_FALSE(buddy->IsThisEnabled());
  field->Enable();
  EXPECT_TRUE(buddy->IsThisEnabled());
  field->Hide();
  EXPECT_FALSE(buddy->IsShown());
  field->Show();
  EXPECT_TRUE(buddy->IsShown());
  // A buddy destroyed first is forgotten.
  buddy->Destroy();
  PumpEvents();
  EXPECT_EQ(field->GetBuddy(), nullptr);
  // Disabling after the buddy is gone must not reach the destroyed button.
  field->Disable();
}

TEST(QvCcTextCtrl, ChangeValueNotifySendsAtMostOneEvent) {
  TestFrame f;
  auto* field = new QvCcTextCtrl(f.panel(), wxID_ANY);
  int events = 0;
  wxString seen;
  field->Bind(wxEVT_TEXT, [&](wxCommandEvent& e) {
    ++events;
    seen = e.GetString();
  });
  // The flag alone decides whether an event is sent; the event string carries the new value.
  field->ChangeValueNotify("quiet", false);
  EXPECT_EQ(events, 0);
  field->ChangeValueNotify("loud", true);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(seen, "loud");
  EXPECT_EQ(field->GetValue(), "loud");
}

TEST(QvCcTextCtrl, QuickConstructorFixesIdValueAndStyle) {
  TestFrame f;
  auto* field = new QvCcTextCtrl(f.panel(), 4711, "ignored", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD,
                                 wxDefaultValidator, "spinText");
  // The quick constructor must replace the given id, drop the initial text, force right alignment
  // and wxWANTS_CHARS, and clear the password style, while keeping the name.
  EXPECT_NE(field->GetId(), 4711);
  EXPECT_TRUE(field->GetValue().empty());
  EXPECT_TRUE(field->HasFlag(wxTE_RIGHT));
  EXPECT_TRUE(field->HasFlag(wxWANTS_CHARS));
  EXPECT_FALSE(field->HasFlag(wxTE_PASSWORD));
  EXPECT_EQ(field->GetName(), "spinText");
}

// Fields made later (the default constructor, XRC) hook the filter when their
// window comes up.
TEST(QvCcTextCtrl, FieldsCreatedLaterFilterToo) {
  // The subclass attribute makes the XRC loader create QvCcTextCtrl through wx's class-name RTTI
  // in place of a plain wxTextCtrl.
  const char* xrc = R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="P">
    <object class="wxBoxSizer"><orient>wxVERTICAL</orient>
      <object class="sizeritem"><object class="wxTextCtrl" name="T" subclass="QvCcTextCtrl"/></object>
    </object>
  </object>
</resource>)";
  wxXmlResource resource;
  resource.InitAllHandlers();
  wxStringInputStream stream(xrc);
  // LoadDocument takes ownership of the document, so it is not deleted here.
  auto* doc = new wxXmlDocument(stream);
  ASSERT_TRUE(doc->IsOk());
  ASSERT_TRUE(resource.LoadDocument(doc, "fields.xrc"));

  TestFrame f;
  wxPanel* panel = resource.LoadPanel(f.panel(), "P");
  ASSERT_NE(panel, nullptr);
  f.sizer()->Add(panel, 1, wxEXPAND);
  // The cast fails unless the subclass was really created.
  auto* fromXrc = dynamic_cast<QvCcTextCtrl*>(panel->FindWindow("T"));
  ASSERT_NE(fromXrc, nullptr);
  // Two-step creation: the default constructor first, the window only at Create.
  auto* later = new QvCcTextCtrl;
  later->Create(f.panel(), wxID_ANY, "");
  f.sizer()->Add(later);
  f.panel()->Layout();
  for (QvCcTextCtrl* field : {fromXrc, later}) {
    field->SetMaxLength(2);
    // The filter is hooked only once the window comes up, so the insertion must wait until it is
    // on screen.
    ASSERT_TRUE(PumpUntil([&] { return field->IsShownOnScreen(); }));
    PumpEvents();
    InsertNatively(field, "abc", 0);
    // Only "ab" fits under the maximum of 2, which shows the filter is active.
    EXPECT_EQ(field->GetValue(), "ab");
  }
}

}  // namespace

}  // namespace corvada
