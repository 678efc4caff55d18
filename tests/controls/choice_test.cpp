/*
 * Tests QvCcChoice, a read-only choice whose items carry a key, a name and a description and can
 * be disabled or hidden. The window-free helpers for keyboard targets and drop-down width are
 * checked first. The remaining tests build a real frame through ChoiceFixture, which appends four
 * keyed items, records each notification reaching the panel as text, and pumps the event loop
 * until the list opens or the closing code arrives. Notification codes are compared as sequences,
 * so their order matters as well as their content.
 */
#include "controls/choice.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/settings.h>
#include <wx/sstream.h>
#include <wx/stattext.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include <set>
#include <string>
#include <vector>

#include "controls/control_xml_handlers.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

// ---- Keyboard targets, without a window ----

struct KeyCase {
  const char* name;
  int key;
  // The current selection, or -1 for none.
  int selection;
  int count;
  std::set<int> disabled;
  // The row ChoiceKeyTarget must return, or -1 when no row can be selected.
  int expected;
};

// Moves skip disabled rows in their direction and keep the current row when none is left. End and
// Home start from the last or first row and walk inward, so End with rows 3 and 2 disabled lands
// on 1. Page keys move kChoicePageRows - 1 rows and stop at the ends. Without a selection, Up and
// Down both take the first enabled row.
TEST(ChoiceKeyTarget, SkipsDisabledItems) {
  const KeyCase cases[] = {
      {"DownOverDisabled", WXK_DOWN, 0, 3, {1}, 2},
      {"DownAllDisabledKeeps", WXK_DOWN, 0, 3, {1, 2}, 0},
      {"RightLikeDown", WXK_RIGHT, 0, 3, {1}, 2},
      {"UpOverDisabled", WXK_UP, 2, 3, {1}, 0},
      {"UpAtTopKeeps", WXK_UP, 0, 3, {}, 0},
      {"DownAtBottomKeeps", WXK_DOWN, 2, 3, {}, 2},
      {"HomeFirstEnabled", WXK_HOME, 3, 4, {0, 1}, 2},
      {"EndLastDisabledComesBack", WXK_END, 0, 4, {3, 2}, 1},
      {"EndAllDisabledKeeps", WXK_END, 0, 4, {1, 2, 3}, 0},
      {"PageDown", WXK_PAGEDOWN, 0, 100, {}, kChoicePageRows - 1},
      {"PageDownOverDisabled", WXK_PAGEDOWN, 0, 100, {kChoicePageRows - 1}, kChoicePageRows},
      {"PageUpStopsAtTop", WXK_PAGEUP, 5, 100, {}, 0},
      {"PageUpFirstDisabled", WXK_PAGEUP, 5, 100, {0}, 1},
      {"DownWithoutSelection", WXK_DOWN, -1, 3, {}, 0},
      {"UpWithoutSelection", WXK_UP, -1, 3, {}, 0},
      {"NothingEnabledNoSelection", WXK_DOWN, -1, 2, {0, 1}, -1},
      {"NumpadDown", WXK_NUMPAD_DOWN, 0, 3, {1}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto target = ChoiceKeyTarget(c.key, c.selection, c.count, kChoicePageRows,
                                        [&](int row) { return c.disabled.count(row) != 0; });
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(*target, c.expected);
  }
  // Unhandled keys and an empty list give no value at all. A handled key that cannot move returns
  // the current row instead.
  const auto never = [](int) { return false; };
  EXPECT_FALSE(ChoiceKeyTarget('a', 0, 3, kChoicePageRows, never));
  EXPECT_FALSE(ChoiceKeyTarget(WXK_TAB, 0, 3, kChoicePageRows, never));
  EXPECT_FALSE(ChoiceKeyTarget(WXK_DOWN, -1, 0, kChoicePageRows, never));
}

TEST(ChoiceDropDownWidth, WidensToTheWidestItem) {
  // The list takes the wider of the control and the widest item, adding the scroll bar when the
  // list scrolls: 90 + 15 = 105 beats 100.
  EXPECT_EQ(ChoiceDropDownWidth(100, 60, false, 15), 100);
  EXPECT_EQ(ChoiceDropDownWidth(100, 90, true, 15), 105);
  EXPECT_EQ(ChoiceDropDownWidth(100, 150, false, 15), 150);
  EXPECT_EQ(ChoiceDropDownWidth(100, 150, true, 15), 165);
}

// ---- The control ----

// A choice with items A, B, C, D keyed 0 to 3, and the notifications that
// reach the frame's panel in the order they came.
struct ChoiceFixture {
  TestFrame frame;
  // The panel is the parent and destroys it; the fixture keeps only a pointer.
  QvCcChoice* choice;
  // The selection-end code is recorded as a bare number, wxEVT_CHOICE as "choice" plus its
  // selection, and any wxEVT_COMBOBOX as "combobox".
  std::vector<std::string> events;

  ChoiceFixture() {
    // The handlers below check id 9 on every notification.
    choice = new QvCcChoice(frame.panel(), 9, wxDefaultPosition, wxSize(120, -1));
    frame.sizer()->Add(choice);
    frame.panel()->Layout();
    const char* names[] = {"a", "b", "c", "d"};
    for (int key = 0; key < 4; ++key) {
      // Items show the upper-case letter, while the item data holds the key, the lower-case name
      // and the description.
      choice->Append(wxString(names[key]).Upper(),
                     NewChoiceItem(key, names[key], wxString("about ") + names[key]));
    }
    frame.panel()->Bind(EVT_QVCC_CHOICE_SELECTION_END, [this](wxCommandEvent& e) {
      EXPECT_EQ(e.GetId(), 9);
      EXPECT_EQ(e.GetEventObject(), choice);
      events.push_back(std::to_string(e.GetInt()));
    });
    frame.panel()->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) {
      EXPECT_EQ(e.GetId(), 9);
      events.push_back("choice " + std::to_string(e.GetInt()));
    });
    frame.panel()->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { events.push_back("combobox"); });
  }

  // Sends a key-down straight to the target's handler, without platform input, and returns whether
  // it was handled.
  bool Key(wxWindow* target, int keyCode) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = keyCode;
    event.SetEventObject(target);
    return target->GetEventHandler()->ProcessEvent(event);
  }
  bool Key(int keyCode) { return Key(choice, keyCode); }

  // Opens the list from code and waits until it shows.
  bool Open() {
    choice->Popup();
    // The list may not be shown yet when Popup returns, so the loop is pumped until IsPopupShown
    // is true.
    return PumpUntil([&] { return choice->IsPopupShown(); });
  }
  wxWindow* List() const { return choice->GetListPopup()->GetControl(); }
  // Waits for the list's closing notifications.
  void WaitClosed() {
    // Every closing sequence in these tests ends with 8, so that code marks the list as closed.
    PumpUntil([&] { return !events.empty() && events.back() == "8"; });
  }
};

TEST(QvCcChoice, KeyboardSkipsHiddenAndDisabledItems) {
  ChoiceFixture f;
  // Setting the selection from code sends no notification.
  f.choice->SetSelection(0);
  EXPECT_TRUE(f.events.empty());
  ASSERT_TRUE(f.choice->DisableItem(1));
  // Down skips the disabled B and reports the new row exactly once.
  EXPECT_TRUE(f.Key(WXK_DOWN));
  EXPECT_EQ(f.choice->GetSelection(), 2);
  EXPECT_EQ(f.events, (std::vector<std::string>{"choice 2"}));

  // With C disabled too, Down keeps A and says nothing.
  f.events.clear();
  f.choice->SetSelection(0);
  f.choice->DisableItem(2);
  EXPECT_TRUE(f.Key(WXK_DOWN));
  EXPECT_EQ(f.choice->GetSelection(), 3);
  f.choice->SetSelection(0);
  f.choice->DisableItem(3);
  f.events.clear();
  EXPECT_TRUE(f.Key(WXK_DOWN));
  EXPECT_EQ(f.choice->GetSelection(), 0);
  EXPECT_TRUE(f.events.empty());

  // A hidden item is not in the list at all.
  f.choice->EnableItem(2);
  f.choice->EnableItem(3);
  f.choice->EnableItem(1);
  ASSERT_TRUE(f.choice->HideItem(1));
  f.Key(WXK_DOWN);
  EXPECT_EQ(f.choice->GetString(f.choice->GetSelection()), "C");
  // With B hidden, the list is A, C, D: End selects index 2, and Home with A disabled lands on C.
  f.Key(WXK_END);
  EXPECT_EQ(f.choice->GetSelection(), 2);
  f.choice->DisableItem(0);
  f.Key(WXK_HOME);
  EXPECT_EQ(f.choice->GetString(f.choice->GetSelection()), "C");

  // Letters skip disabled items too.
  f.choice->SetSelection(2);
  f.choice->EnableItem(0);
  wxKeyEvent letter(wxEVT_CHAR);
  letter.m_keyCode = 'a';
  letter.m_uniChar = 'a';
  // From C, the letter a selects A at index 0. Once A is disabled, the same letter leaves C
  // selected.
  f.choice->GetEventHandler()->ProcessEvent(letter);
  EXPECT_EQ(f.choice->GetSelection(), 0);
  f.choice->DisableItem(0);
  f.choice->SetSelection(2);
  f.choice->GetEventHandler()->ProcessEvent(letter);
  EXPECT_EQ(f.choice->GetSelection(), 2);
  // The combo's own selection event never gets out.
  for (const auto& e : f.events) EXPECT_NE(e, "combobox");
}

TEST(QvCcChoice, HiddenItemsComeBackInPlaceWithTheirState) {
  ChoiceFixture f;
  ASSERT_TRUE(f.choice->DisableItem(2));
  // Disabling an item that is already disabled reports false, and so does hiding an unknown key.
  EXPECT_FALSE(f.choice->DisableItem(2));
  EXPECT_FALSE(f.choice->HideItem(7));
  EXPECT_FALSE(f.choice->HideItem(2, 0));  // the record at 0 has another key
  ASSERT_TRUE(f.choice->HideItem(2));
  ASSERT_TRUE(f.choice->HideItem(0));
  // Hidden items leave the list, so the count drops and lookups by key or name fail, but their
  // disabled state can still be read.
  EXPECT_EQ(f.choice->GetCount(), 2u);
  EXPECT_TRUE(f.choice->IsItemHidden(2));
  EXPECT_EQ(f.choice->IndexOfKey(2), -1);
  EXPECT_EQ(f.choice->IndexOfName("c"), -1);
  EXPECT_TRUE(f.choice->IsItemDisabled(2));
  // State changes of a hidden item are kept for later.
  EXPECT_TRUE(f.choice->DisableItem(0));

  // Once shown again, the items are back at indices 0 to 3 with their text, data and state;
  // showing an item that is already shown fails.
  ASSERT_TRUE(f.choice->ShowItem(2));
  EXPECT_FALSE(f.choice->ShowItem(2));
  ASSERT_TRUE(f.choice->ShowItem(0));
  ASSERT_EQ(f.choice->GetCount(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.choice->GetItemKey(i), i);
    EXPECT_EQ(f.choice->IndexOfKey(i), i);
  }
  EXPECT_EQ(f.choice->GetString(2), "C");
  EXPECT_EQ(f.choice->GetStringData(2), "c");
  EXPECT_EQ(f.choice->GetItemData(2)->description, "about c");
  EXPECT_EQ(f.choice->IndexOfName("c"), 2);
  EXPECT_EQ(f.choice->IndexOfName(nullptr), -1);
  EXPECT_TRUE(f.choice->IsItemDisabled(2));
  EXPECT_TRUE(f.choice->IsItemDisabled(0));
  EXPECT_FALSE(f.choice->IsItemDisabled(1));

  // Deleting forgets the state; clearing forgets everything.
  f.choice->DeleteItem(2);
  EXPECT_FALSE(f.choice->IsItemDisabled(2));
  // Deleting C moves D from index 3 to 2.
  EXPECT_EQ(f.choice->IndexOfKey(3), 2);
  f.choice->HideItem(3);
  // ClearAll also drops hidden items, the widest width and the name lookup.
  f.choice->ClearAll();
  EXPECT_EQ(f.choice->GetCount(), 0u);
  EXPECT_FALSE(f.choice->IsItemHidden(3));
  EXPECT_FALSE(f.choice->IsItemDisabled(0));
  EXPECT_EQ(f.choice->GetWidestWidth(), 0);
  EXPECT_EQ(f.choice->IndexOfName("a"), -1);
  EXPECT_EQ(f.choice->GetItemKey(0), -1);
}

TEST(QvCcChoice, PickAndCancelSendTheirCodesInOrder) {
  ChoiceFixture f;
  f.choice->SetSelection(0);
  ASSERT_TRUE(f.Open());
  // Opening sends 7 first.
  EXPECT_EQ(f.events, (std::vector<std::string>{"7"}));
  f.choice->SetListHighlight(2);
  EXPECT_EQ(f.choice->GetSelection(), 0);  // highlighting chooses nothing
  f.events.clear();
  f.Key(f.List(), WXK_RETURN);
  f.WaitClosed();
  // A pick with Return sends 9, then wxEVT_CHOICE with the new row, then 8.
  EXPECT_EQ(f.events, (std::vector<std::string>{"9", "choice 2", "8"}));
  EXPECT_EQ(f.choice->GetSelection(), 2);
  EXPECT_FALSE(f.choice->IsPopupShown());

  // Escape cancels and leaves the selection.
  ASSERT_TRUE(f.Open());
  f.choice->SetListHighlight(3);
  f.events.clear();
  f.Key(f.List(), WXK_ESCAPE);
  f.WaitClosed();
  // A cancel sends 10 and 8, and never wxEVT_CHOICE.
  EXPECT_EQ(f.events, (std::vector<std::string>{"10", "8"}));
  EXPECT_EQ(f.choice->GetSelection(), 2);

  // Closing from code is a cancel too.
  ASSERT_TRUE(f.Open());
  f.events.clear();
  f.choice->Dismiss();
  f.WaitClosed();
  EXPECT_EQ(f.events, (std::vector<std::string>{"10", "8"}));

  // A disabled item cannot be picked: the pick ends as a close.
  f.choice->DisableItem(1);
  ASSERT_TRUE(f.Open());
  f.choice->SetListHighlight(1);
  f.events.clear();
  f.choice->PickListHighlight();
  f.WaitClosed();
  // Two 8s are recorded, with no 9 and no wxEVT_CHOICE.
  EXPECT_EQ(f.events, (std::vector<std::string>{"8", "8"}));
  EXPECT_EQ(f.choice->GetSelection(), 2);
}

// The open list is a window of the choice's own: once it has been open, the
// choice still takes the focus itself, so the keys of its dialog reach it.
TEST(QvCcChoice, TakesTheFocusAfterItsListWasOpen) {
  ChoiceFixture f;
  auto* other = new wxButton(f.frame.panel(), wxID_ANY, "Other");
  f.frame.sizer()->Add(other);
  f.frame.panel()->Layout();
  ASSERT_TRUE(f.Open());
  f.Key(f.List(), WXK_ESCAPE);
  f.WaitClosed();
  other->SetFocus();
  // Focus is read from the GTK widgets, so each check waits on the toolkit's state rather than on
  // wx events.
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_is_focus(other->GetHandle()) != FALSE; }));
  f.choice->SetFocus();
  // The check is made on the choice's m_wxwindow widget and fails if it never gains the focus.
  EXPECT_TRUE(PumpUntil([&] { return gtk_widget_is_focus(f.choice->m_wxwindow) != FALSE; }))
      << "the focus went nowhere";
}

TEST(QvCcChoice, MousePickUsesTheRowUnderThePointer) {
  ChoiceFixture f;
  f.choice->SetSelection(0);
  ASSERT_TRUE(f.Open());
  auto* list = wxDynamicCast(f.List(), wxVListBox);
  ASSERT_NE(list, nullptr);
  // The row height comes from the list itself, so the point lands in the middle of the fourth row,
  // D, whatever the font.
  const int rowHeight = list->GetItemRect(0).height;
  ASSERT_GT(rowHeight, 0);
  const wxPoint onD(5, rowHeight * 3 + rowHeight / 2);
  f.events.clear();
  // The release of the press that opened the list is not a pick: move first.
  for (wxEventType type : {wxEVT_MOTION, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
    wxMouseEvent event(type);
    event.SetPosition(onD);
    event.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(event);
    if (type == wxEVT_MOTION) {
      // The description of the row under the pointer is the list's tooltip.
      EXPECT_EQ(list->GetToolTipText(), "about d");
    }
  }
  f.WaitClosed();
  EXPECT_EQ(f.events, (std::vector<std::string>{"9", "choice 3", "8"}));
  EXPECT_EQ(f.choice->GetSelection(), 3);
  // The tooltip is cleared once the list has closed.
  EXPECT_TRUE(list->GetToolTipText().empty());
}

TEST(QvCcChoice, ListWidensToItsWidestItem) {
  ChoiceFixture f;
  // Its best width is fixed, whatever the items.
  auto* unsized = new QvCcChoice(f.frame.panel(), wxID_ANY);
  // The best width stays 40 even after a 60-character item is added.
  EXPECT_EQ(unsized->GetBestSize().x, 40);
  unsized->Append(wxString(wxChar('W'), 60));
  unsized->InvalidateBestSize();
  EXPECT_EQ(unsized->GetBestSize().x, 40);
  const int controlWidth = f.choice->GetSize().x;
  const wxString wide(wxChar('W'), 60);
  f.choice->Append(wide, NewChoiceItem(4, "wide", ""));
  const int widest = f.choice->GetWidestWidth();
  // An item's width is its text extent plus two character widths.
  EXPECT_EQ(widest, f.choice->GetTextExtent(wide).x + 2 * f.choice->GetCharWidth());
  ASSERT_GT(widest, controlWidth);
  ASSERT_TRUE(f.Open());
  EXPECT_EQ(f.List()->GetSize().x, widest);
  f.choice->Dismiss();
  f.WaitClosed();

  // A list long enough to scroll adds the scroll bar's width.
  for (int key = 5; key < 80; ++key)
    f.choice->Append(wxString::Format("item %d", key), NewChoiceItem(key, key, ""));
  // The 75 added items make the list scroll.
  ASSERT_TRUE(f.Open());
  const int bar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, f.List());
  // The open list then adds the system scroll bar width to the widest item.
  EXPECT_EQ(f.List()->GetSize().x, widest + bar);
  f.choice->Dismiss();
  f.WaitClosed();

  // Deleting the wide item narrows the list again.
  f.choice->DeleteItem(f.choice->IndexOfKey(4));
  EXPECT_LT(f.choice->GetWidestWidth(), widest);
}

TEST(QvCcChoice, NotificationHandlerMayDestroyTheChoice) {
  ChoiceFixture f;
  f.choice->SetSelection(0);
  ASSERT_TRUE(f.Open());
  bool destroyed = false;
  // Skip lets the fixture's handler record the code as well.
  f.frame.panel()->Bind(EVT_QVCC_CHOICE_SELECTION_END, [&](wxCommandEvent& e) {
    if (e.GetInt() == kChoiceSelEndOk && !destroyed) {
      destroyed = true;
      f.choice->Destroy();
    }
    e.Skip();
  });
  f.choice->SetListHighlight(1);
  f.choice->PickListHighlight();
  PumpUntil([&] { return destroyed; });
  PumpEvents();
  EXPECT_TRUE(destroyed);
  // Nothing is recorded after the pick's 9: the wxEVT_CHOICE and 8 that a pick otherwise sends do
  // not arrive once the choice is destroyed.
  EXPECT_EQ(f.events.back(), "9");
}

TEST(QvCcChoice, TiedWindowFollows) {
  ChoiceFixture f;
  auto* label = new wxStaticText(f.frame.panel(), wxID_ANY, "label");
  f.choice->Enable(false);
  // Tying applies the choice's current enabled state to the label at once.
  f.choice->SetTiedWindow(label);
  EXPECT_FALSE(label->IsEnabled());
  f.choice->Enable(true);
  EXPECT_TRUE(label->IsEnabled());
  f.choice->Show(false);
  EXPECT_FALSE(label->IsShown());
  f.choice->Show(true);
  EXPECT_TRUE(label->IsShown());
  // A destroyed tied window is forgotten.
  label->Destroy();
  f.choice->Enable(false);
  EXPECT_EQ(f.choice->GetTiedWindow(), nullptr);
}

TEST(QvCcChoice, SelectionNotifyAlwaysReports) {
  ChoiceFixture f;
  // With true, the notification is sent even when the row does not change, so selecting 1 twice
  // reports twice. With false, C is selected without a notification.
  f.choice->SetSelectionNotify(1, true);
  f.choice->SetSelectionNotify(1, true);
  f.choice->SetSelectionNotify(2, false);
  f.choice->SetSelectionNotify(99, true);  // outside the list: ignored
  EXPECT_EQ(f.events, (std::vector<std::string>{"choice 1", "choice 1"}));
  EXPECT_EQ(f.choice->GetSelection(), 2);
  EXPECT_EQ(f.choice->GetValue(), "C");
}

TEST(QvCcChoice, XrcHandlerCreatesTheChoice) {
  const char* xrc = R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="CHOICE_PNL">
    <object class="QvCcChoice" name="TEST_CH_KIND">
      <content><item>One</item><item>Two</item></content>
      <selection>1</selection><size>90,-1</size>
    </object>
  </object>
</resource>)";
  // The standard handlers and the control's own handler must be registered before the document is
  // loaded.
  wxXmlResource::Get()->InitAllHandlers();
  InsertControlXmlHandlers();
  wxStringInputStream stream(xrc);
  auto* document = new wxXmlDocument(stream);
  ASSERT_TRUE(document->IsOk());
  ASSERT_TRUE(wxXmlResource::Get()->LoadDocument(document, "choice_test"));
  TestFrame f;
  wxPanel* panel = wxXmlResource::Get()->LoadPanel(f.panel(), "CHOICE_PNL");
  ASSERT_NE(panel, nullptr);
  auto* choice = wxDynamicCast(panel->FindWindow("TEST_CH_KIND"), QvCcChoice);
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->GetCount(), 2u);
  EXPECT_EQ(choice->GetSelection(), 1);
  EXPECT_EQ(choice->GetSize().x, 90);
  // The control is created read-only, and items from XRC carry no string data and no key.
  EXPECT_TRUE(choice->HasFlag(wxCB_READONLY));
  EXPECT_FALSE(choice->HasStringData(0));
  EXPECT_EQ(choice->GetItemKey(0), -1);
  wxXmlResource::Get()->Unload("choice_test");
}

}  // namespace

}  // namespace corvada
