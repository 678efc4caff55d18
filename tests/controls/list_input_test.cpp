/*
 * Drives a shown QvCcListCtrl with hand-built key and mouse events and direct calls, then checks
 * which list events it sends, in what order, and the state it is left in. ListFixture builds a
 * two-column list in a TestFrame and binds one recorder per event kind. It also gives helpers to
 * set the selection, send keys and clicks, click the header and find the editor. ChoiceEdit adds
 * choice cells whose editor is filled when the edit starts. Many tests end by pumping events until
 * no editor window is left, because editor windows disappear only after later event processing.
 */
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/tooltip.h>

#include <string>
#include <vector>

#include "controls/choice.h"
#include "controls/list_ctrl.h"
#include "controls/row_data_list.h"
#include "controls/text_ctrl.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

// A shown list of `rows` rows and two columns: "name" (text cells) and
// "done" (check boxes); every list event is written down as "<kind> <row>".
struct ListFixture {
  // Built before the constructor body runs, so the list can be created on the frame's panel there.
  TestFrame frame{wxSize(400, 300)};
  // Created as a child of the frame's panel, so the panel, not the fixture, destroys it.
  QvCcListCtrl* list;
  // Recorded labels in arrival order, such as "text 1" or "sorted 0", compared against Events
  // vectors.
  std::vector<std::string> events;
  // Hot-cell events are dropped unless a test sets this, so click tests can compare exact event
  // lists.
  bool recordHot = false;  // hot-cell events come with every mouse release

  // `made` lets a subclass such as RowDataListCtrl get the same set-up; a passed control must not
  // be created yet, since Create is called on it here. Each row gets "row<r>" in column 0, and the
  // cell is made Text so that BeginTextEdit and a second click open a text editor.
  explicit ListFixture(int rows = 5, QvCcListCtrl* made = nullptr) {
    list = made ? made : new QvCcListCtrl;
    list->Create(frame.panel(), wxID_ANY, wxDefaultPosition, wxSize(360, 260));
    frame.sizer()->Add(list, 1, wxEXPAND);
    frame.panel()->Layout();
    list->AppendColumn("name");
    list->AppendColumn("done");
    list->SetColumnWidth(0, 150);
    list->SetColumnWidth(1, 60);
    // Every check-box test relies on this default, so none of them sets the type of column 1
    // itself.
    list->SetColumnDefaultCellType(1, ListCellType::CheckBox);
    for (int r = 0; r < rows; ++r) {
      list->AppendRowWithText(0, wxString::Format("row%d", r));
      list->SetCellType(r, 0, ListCellType::Text);
    }
    // Started events are left out, so tests can bind their own veto or filler handlers to them
    // without adding entries to `events`.
    const std::pair<wxEventTypeTag<QvCcListEvent>, const char*> kinds[] = {
        {EVT_QVCC_LIST_TEXT_EDIT_COMMITTED, "text"},
        {EVT_QVCC_LIST_TEXT_EDIT_CANCELLED, "text-cancel"},
        {EVT_QVCC_LIST_CHOICE_EDIT_COMMITTED, "choice"},
        {EVT_QVCC_LIST_CHOICE_EDIT_CANCELLED, "choice-cancel"},
        {EVT_QVCC_LIST_CHECK_TOGGLED, "check"},
        {EVT_QVCC_LIST_SORTED, "sorted"},
        {EVT_QVCC_LIST_HOT_CELL_CHANGED, "hot"},
    };
    for (const auto& [type, name] : kinds) {
      // The label is copied into a std::string so the comparisons below compare text rather than
      // pointers.
      list->Bind(type, [this, name = std::string(name)](QvCcListEvent& e) {
        if (name != "hot" || recordHot)
          events.push_back(name + " " + std::to_string(name == "sorted" ? e.GetColumn() : e.GetRow()));
        // Skip passes the event on to the list's own handling, so recording does not change what
        // the list does.
        e.Skip();
      });
    }
    // Runs pending events so the list is laid out before tests ask for cell or header rectangles.
    PumpEvents();
  }
  // Row -1 with Deselect clears every row first. The rows are then added one by one without
  // clearing, so the selection order matches the argument order: {3, 1, 4} stays in that order.
  void Select(std::initializer_list<int> rows) {
    list->SelectRow(-1, ListSelect::Deselect, true);
    for (int r : rows) list->SelectRow(r, ListSelect::Select, false);
  }
  std::vector<int> Selected() const {
    std::vector<int> rows;
    list->GetSelectedRows(rows);
    return rows;
  }
  // Sends the event straight to the target's handler, bypassing the platform's input queue. Only
  // Shift and Ctrl are carried, and the return value says whether a handler processed it.
  bool Key(wxWindow* target, wxEventType type, int code, int modifiers = 0) {
    wxKeyEvent event(type);
    event.m_keyCode = code;
    event.m_shiftDown = (modifiers & wxMOD_SHIFT) != 0;
    event.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
    event.SetEventObject(target);
    return target->GetEventHandler()->ProcessEvent(event);
  }
  void ListKey(int code, int modifiers = 0) { Key(list, wxEVT_KEY_DOWN, code, modifiers); }
  // The position is in the list's client coordinates. The left button counts as held for down and
  // double-click events, so drag or click code sees the button state it expects.
  void Mouse(wxEventType type, const wxPoint& at, int modifiers = 0) {
    wxMouseEvent event(type);
    event.SetPosition(at);
    event.SetEventObject(list);
    event.m_leftDown = type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK;
    event.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
    event.m_shiftDown = (modifiers & wxMOD_SHIFT) != 0;
    list->GetEventHandler()->ProcessEvent(event);
  }
  // The x coordinate is the middle of the column's cell in row 0, and the y coordinate is half the
  // header height, so the point lands on that column's header. At least one row must exist;
  // ASSERT_TRUE ends the helper early otherwise.
  void ClickHeader(int column, int modifiers = 0) {
    wxRect cell;
    ASSERT_TRUE(list->GetCellRect(0, column, cell));
    const wxPoint at(cell.x + cell.width / 2, list->GetHeaderHeight() / 2);
    Mouse(wxEVT_LEFT_DOWN, at, modifiers);
    Mouse(wxEVT_LEFT_UP, at, modifiers);
  }
  // Null when no edit handler exists, so tests can assert on it.
  QvCcTextCtrl* TextEditor() const {
    return list->GetEditHandler() ? list->GetEditHandler()->GetTextEditor() : nullptr;
  }
  // The editor windows still children of the list.
  int EditorWindows() const {
    // Counts by window name; ChoicePickCommitsAndCancelDoesNot shows the choice editor is named
    // "choice".
    int count = 0;
    for (wxWindow* child : list->GetChildren())
      if (child->GetName() == "text" || child->GetName() == "choice") ++count;
    return count;
  }
};

using Events = std::vector<std::string>;

// With {3, 1, 4} selected and row 1 edited, the commit goes to the edited row first, then to the
// other selected rows in selection order: rows 3 and 4.
TEST(ListEdit, EnterCommitsToTheEditedRowThenTheOtherSelectedRows) {
  ListFixture f;
  f.Select({3, 1, 4});
  wxString stored;
  // Bound after the recorder, so this runs first and reads the editor's value before the
  // recorder's entry is added.
  f.list->Bind(EVT_QVCC_LIST_TEXT_EDIT_COMMITTED, [&](QvCcListEvent& e) {
    stored = e.GetTextEditor()->GetValue();
    e.Skip();
  });
  f.list->BeginTextEdit(1, 0);
  QvCcTextCtrl* editor = f.TextEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->GetValue(), "row1");
  EXPECT_TRUE(editor->IsShown());
  EXPECT_EQ(editor->GetParent(), f.list);
  editor->ChangeValue("renamed");
  f.Key(editor, wxEVT_CHAR, WXK_RETURN);
  EXPECT_EQ(f.events, (Events{"text 1", "text 3", "text 4"}));
  EXPECT_EQ(stored, "renamed");
  EXPECT_FALSE(f.list->IsEditOpen());
  EXPECT_FALSE(editor->IsShown());
  // Plain text cells are the application's to store.
  EXPECT_EQ(f.list->GetCellText(1, 0), "row1");
  // Editor windows go away only after pending events run, so this waits for them instead of
  // checking at once.
  EXPECT_TRUE(PumpUntil([&] { return f.EditorWindows() == 0; }));
}

TEST(ListEdit, EscapeCancelsAndSelfStoredCellsKeepTheirText) {
  ListFixture f;
  f.list->SetCellType(2, 0, ListCellType::SelfStoredText);
  f.Select({2});
  f.list->BeginTextEdit(2, 0);
  ASSERT_NE(f.TextEditor(), nullptr);
  EXPECT_EQ(f.TextEditor()->GetStringSelection(), "row2");  // all text selected
  f.TextEditor()->ChangeValue("typed");
  f.Key(f.TextEditor(), wxEVT_CHAR, WXK_ESCAPE);
  // A cancel goes only to the edited row, even though only row 2 is selected here.
  EXPECT_EQ(f.events, (Events{"text-cancel 2"}));
  EXPECT_EQ(f.list->GetCellText(2, 0), "row2");

  // The keypad's Enter commits, and the list stores a self-stored text itself.
  f.events.clear();
  f.list->BeginTextEdit(2, 0);
  f.TextEditor()->ChangeValue("typed");
  f.Key(f.TextEditor(), wxEVT_CHAR, WXK_NUMPAD_ENTER);
  EXPECT_EQ(f.events, (Events{"text 2"}));
  // Unlike the Text cell in the test above, a SelfStoredText cell takes the committed value into
  // its own text.
  EXPECT_EQ(f.list->GetCellText(2, 0), "typed");
  EXPECT_TRUE(PumpUntil([&] { return f.EditorWindows() == 0; }));
}

TEST(ListEdit, FocusLossCommitsTextAndVetoLeavesNothing) {
  ListFixture f;
  f.list->BeginTextEdit(0, 0);
  ASSERT_TRUE(f.list->IsEditOpen());
  // Opening another edit ends the open one as on focus loss: a text commits.
  f.list->BeginTextEdit(2, 0);
  EXPECT_EQ(f.events, (Events{"text 0"}));
  EXPECT_EQ(f.list->GetEditHandler()->GetRow(), 2);
  // FinishCellEdit returns true only when an edit was open to end, so the second call returns
  // false.
  EXPECT_TRUE(f.list->FinishCellEdit(kEditCancel));
  EXPECT_FALSE(f.list->FinishCellEdit(kEditCommit));

  f.events.clear();
  // A veto on the started event stops the edit: no editor stays open and no commit or cancel is
  // sent.
  f.list->Bind(EVT_QVCC_LIST_TEXT_EDIT_STARTED, [](QvCcListEvent& e) { e.Veto(); });
  f.list->BeginTextEdit(1, 0);
  EXPECT_FALSE(f.list->IsEditOpen());
  EXPECT_TRUE(f.events.empty());
  EXPECT_TRUE(PumpUntil([&] { return f.EditorWindows() == 0; }));

  // Missing and hidden rows and columns open nothing.
  f.list->ShowRow(3, false);
  // Row 3 is hidden, row 9 and column 7 are past the five rows and two columns, and -1 is never a
  // valid index.
  for (auto [row, column] : {std::pair{3, 0}, {9, 0}, {0, 7}, {-1, 0}, {0, -1}}) {
    f.list->BeginTextEdit(row, column);
    EXPECT_FALSE(f.list->IsEditOpen()) << row << "," << column;
  }
}

// Row 0's commit handler opens and commits row 4, which is not selected. The test expects that
// nested commit to go only to row 4, and the outer commit to go on to rows 1 and 2.
TEST(ListEdit, NestedCommitOnlyReachesItsOwnRow) {
  ListFixture f;
  f.Select({0, 1, 2});
  bool nested = false;
  f.list->Bind(EVT_QVCC_LIST_TEXT_EDIT_COMMITTED, [&](QvCcListEvent& e) {
    e.Skip();
    // `nested` lets the inner edit run only once; without it, the commit for row 4 could start
    // another inner edit.
    if (nested || e.GetRow() != 0) return;
    nested = true;
    f.list->BeginTextEdit(4, 0);
    f.list->FinishCellEdit(kEditCommit);
  });
  f.list->BeginTextEdit(0, 0);
  f.list->FinishCellEdit(kEditCommit);
  // The nested commit runs inside the handler of row 0, before the recorder
  // (bound earlier, so called later) sees row 0.
  EXPECT_EQ(f.events, (Events{"text 4", "text 0", "text 1", "text 2"}));
  EXPECT_TRUE(PumpUntil([&] { return f.EditorWindows() == 0; }));
}

// A dialog holding a list of one row whose one cell has the type.
wxDialog* DialogWithOneCell(ListCellType type, QvCcListCtrl*& list) {
  auto* dialog = new wxDialog(nullptr, wxID_ANY, "d", wxDefaultPosition, wxSize(300, 200));
  list = new QvCcListCtrl(dialog, wxID_ANY, wxPoint(0, 0), wxSize(280, 180));
  list->AppendColumn("name");
  list->SetColumnWidth(0, 120);
  list->AppendRowWithText(0, "a");
  list->SetCellType(0, 0, type);
  return dialog;
}

TEST(ListEdit, EscapeInADialogEndsTheEditNotTheDialog) {
  QvCcListCtrl* list = nullptr;
  wxDialog* dialog = DialogWithOneCell(ListCellType::Text, list);
  dialog->Show();
  // The dialog's normal escape id is wxID_ANY. While an edit is open it must be wxID_NONE, so
  // Escape ends the edit instead of closing the dialog.
  EXPECT_EQ(dialog->GetEscapeId(), wxID_ANY);
  list->BeginTextEdit(0, 0);
  ASSERT_TRUE(list->IsEditOpen());
  EXPECT_EQ(dialog->GetEscapeId(), wxID_NONE);
  wxKeyEvent escape(wxEVT_CHAR);
  escape.m_keyCode = WXK_ESCAPE;
  wxWindow* editor = list->GetEditHandler()->GetEditor();
  // The escape goes straight to the editor window, as a real key press in it would.
  editor->GetEventHandler()->ProcessEvent(escape);
  EXPECT_FALSE(list->IsEditOpen());
  EXPECT_EQ(dialog->GetEscapeId(), wxID_ANY);
  // Destroyed with an edit open: the editor goes with the list, nothing leaks.
  list->BeginTextEdit(0, 0);
  ASSERT_TRUE(list->IsEditOpen());
  // wx defers the destruction of a top-level window, so PumpEvents lets the dialog, the list and
  // the open editor actually go.
  dialog->Destroy();
  PumpEvents();
}

// Rows 1 and 2 become choice cells whose editor is filled with "A", "B" and "C" at start, with "A"
// selected. `picked` keeps -2 until a commit stores the chosen index.
struct ChoiceEdit : ListFixture {
  int picked = -2;
  ChoiceEdit() {
    list->SetCellType(1, 0, ListCellType::Choice);
    list->SetCellType(2, 0, ListCellType::Choice);
    list->Bind(EVT_QVCC_LIST_CHOICE_EDIT_STARTED, [](QvCcListEvent& e) {
      for (const char* item : {"A", "B", "C"}) e.GetChoiceEditor()->Append(item);
      e.GetChoiceEditor()->SetSelection(0);
      e.Skip();
    });
    list->Bind(EVT_QVCC_LIST_CHOICE_EDIT_COMMITTED, [this](QvCcListEvent& e) {
      picked = e.GetChoiceEditor()->GetSelection();
      e.Skip();
    });
  }
  // The editor with its list shown, or null when the list never showed.
  QvCcChoice* Open(int row) {
    list->BeginChoiceEdit(row, 0);
    // Null when no edit handler exists, for example when the edit never opened.
    QvCcChoice* choice = list->GetEditHandler() ? list->GetEditHandler()->GetChoiceEditor() : nullptr;
    if (!choice || !PumpUntil([&] { return choice->IsPopupShown(); })) return nullptr;
    return choice;
  }
};

// Run under the sanitizers: the choice's list used to call back into a
// half-destroyed choice when the dialog went with the list open.
TEST(ListEdit, DialogDestroyedWithAChoiceListOpenEndsCleanly) {
  QvCcListCtrl* list = nullptr;
  wxDialog* dialog = DialogWithOneCell(ListCellType::Choice, list);
  int cancelled = 0;
  list->Bind(EVT_QVCC_LIST_CHOICE_EDIT_STARTED, [](QvCcListEvent& e) {
    for (const char* item : {"A", "B"}) e.GetChoiceEditor()->Append(item);
    e.Skip();
  });
  list->Bind(EVT_QVCC_LIST_CHOICE_EDIT_CANCELLED, [&](QvCcListEvent& e) {
    ++cancelled;
    e.Skip();
  });
  dialog->Show();
  PumpEvents();
  list->BeginChoiceEdit(0, 0);
  ASSERT_TRUE(list->IsEditOpen());
  // A weak reference becomes null when the choice is destroyed, so the test can check that without
  // touching a deleted object.
  wxWeakRef<QvCcChoice> choice(list->GetEditHandler()->GetChoiceEditor());
  ASSERT_TRUE(PumpUntil([&] { return choice && choice->IsPopupShown(); }));
  dialog->Destroy();
  PumpEvents();
  EXPECT_FALSE(choice);
  EXPECT_EQ(cancelled, 0);  // the list is gone: nobody to tell
}

TEST(ListEdit, ChoicePickCommitsAndCancelDoesNot) {
  ChoiceEdit f;
  f.Select({1, 2});
  QvCcChoice* choice = f.Open(2);
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->GetName(), "choice");
  EXPECT_TRUE(choice->IsPopupShown());
  // Index 2 is "C", so `picked` must become 2. The commit goes to the edited row 2 first, then to
  // row 1, the other selected row.
  choice->SetListHighlight(2);
  choice->PickListHighlight();
  EXPECT_TRUE(PumpUntil([&] { return !f.list->IsEditOpen(); }));
  EXPECT_EQ(f.events, (Events{"choice 2", "choice 1"}));
  EXPECT_EQ(f.picked, 2);

  f.events.clear();
  choice = f.Open(1);
  ASSERT_NE(choice, nullptr);
  // Dismissing the list without picking cancels, and only the edited row hears of it.
  choice->Dismiss();
  EXPECT_TRUE(PumpUntil([&] { return !f.list->IsEditOpen(); }));
  EXPECT_EQ(f.events, (Events{"choice-cancel 1"}));

  // Ending as on focus loss does not commit a choice.
  f.events.clear();
  ASSERT_NE(f.Open(1), nullptr);
  f.list->FinishCellEdit(kEditAsFocusLoss);
  EXPECT_EQ(f.events, (Events{"choice-cancel 1"}));
  EXPECT_TRUE(PumpUntil([&] { return f.EditorWindows() == 0; }));
}

// The click makes the clicked cell's new state the state of every enabled selected row, instead of
// flipping each one. Row 3 goes from checked to unchecked, so row 1 is set unchecked too and still
// gets an event. Row 4 is disabled and is skipped. The clicked row comes first, then the others in
// selection order.
TEST(ListInput, CheckToggleReachesEveryEnabledSelectedRow) {
  ListFixture f;
  f.Select({1, 3, 4});
  f.list->EnableCell(4, 1, false);
  f.list->SetCellChecked(3, 1, true);
  // A plain click on a selected row's check box keeps the selection.
  f.list->ClickCell(3, 1);
  EXPECT_EQ(f.events, (Events{"check 3", "check 1"}));
  EXPECT_FALSE(f.list->IsCellChecked(3, 1));
  EXPECT_FALSE(f.list->IsCellChecked(1, 1));
  EXPECT_FALSE(f.list->IsCellChecked(4, 1));
  EXPECT_EQ(f.Selected(), (std::vector<int>{1, 3, 4}));
  f.events.clear();
  // Toggling row 1 from unchecked to checked sets row 3 checked too; the order is again the
  // toggled row first.
  f.list->ToggleCheck(1, 1);
  EXPECT_EQ(f.events, (Events{"check 1", "check 3"}));
  EXPECT_TRUE(f.list->IsCellChecked(3, 1));

  // On an unselected row the click selects it alone and toggles only it.
  f.events.clear();
  f.list->ClickCell(0, 1);
  EXPECT_EQ(f.events, (Events{"check 0"}));
  EXPECT_EQ(f.Selected(), (std::vector<int>{0}));
}

TEST(ListInput, FirstClickSelectsAndTheNextEdits) {
  ListFixture f;
  // The first click on an unselected row only selects it, and the second click on the now selected
  // row opens the editor.
  f.list->ClickCell(2, 0);
  EXPECT_EQ(f.Selected(), (std::vector<int>{2}));
  EXPECT_FALSE(f.list->IsEditOpen());
  f.list->ClickCell(2, 0);
  ASSERT_TRUE(f.list->IsEditOpen());
  EXPECT_EQ(f.list->GetEditHandler()->GetRow(), 2);
  // A click elsewhere while editing only ends the edit (a text commits).
  f.list->ClickCell(4, 0);
  EXPECT_FALSE(f.list->IsEditOpen());
  EXPECT_EQ(f.events, (Events{"text 2"}));
  EXPECT_EQ(f.Selected(), (std::vector<int>{2}));
  EXPECT_TRUE(PumpUntil([&] { return f.EditorWindows() == 0; }));
}

// Eight rows with rows 2, 3 and 7 hidden, so Down from 1 skips to 4. Shift+End goes to 6, the last
// shown row, and selects 1 through 6 minus the hidden rows, which is {1, 4, 5, 6}.
TEST(ListInput, KeysMoveOverShownRowsOnly) {
  ListFixture f(8);
  f.list->ShowRow(2, false);
  f.list->ShowRow(3, false);
  f.list->ShowRow(7, false);
  f.list->SelectWithModifiers(1, false, false, ListSelectOrigin::Mouse);
  f.ListKey(WXK_DOWN);
  EXPECT_EQ(f.list->GetCurrentRow(), 4);
  EXPECT_EQ(f.Selected(), (std::vector<int>{4}));
  f.ListKey(WXK_UP);
  EXPECT_EQ(f.list->GetCurrentRow(), 1);
  f.ListKey(WXK_END, wxMOD_SHIFT);
  EXPECT_EQ(f.list->GetCurrentRow(), 6);
  EXPECT_EQ(f.Selected(), (std::vector<int>{1, 4, 5, 6}));
  f.ListKey(WXK_HOME);
  EXPECT_EQ(f.list->GetCurrentRow(), 0);
  EXPECT_EQ(f.Selected(), (std::vector<int>{0}));
  // Ctrl with an arrow moves only the focus; Space then adds the row.
  f.ListKey(WXK_DOWN, wxMOD_CONTROL);
  f.ListKey(WXK_DOWN, wxMOD_CONTROL);
  EXPECT_EQ(f.list->GetCurrentRow(), 4);
  EXPECT_EQ(f.Selected(), (std::vector<int>{0}));
  f.ListKey(WXK_SPACE);
  EXPECT_EQ(f.Selected(), (std::vector<int>{0, 4}));
  f.ListKey(WXK_PAGEDOWN);
  // The move is expected to stop on row 6 because row 7 is hidden.
  EXPECT_EQ(f.list->GetCurrentRow(), 6);
  f.ListKey(WXK_PAGEUP);
  EXPECT_EQ(f.list->GetCurrentRow(), 0);
}

// IsRowChecked reports whether the row's expander is open. Space and Right only open it and Left
// only closes it, so only the first Space and the Left send events.
TEST(ListInput, SpaceLeftAndRightWorkTheExpander) {
  ListFixture f(3);
  f.list->SetCellType(1, 0, ListCellType::Expander);
  f.list->SelectWithModifiers(1, false, false, ListSelectOrigin::Mouse);
  f.ListKey(WXK_SPACE);
  EXPECT_TRUE(f.list->IsRowChecked(1));
  f.ListKey(WXK_SPACE);  // an expanded row stays expanded
  EXPECT_TRUE(f.list->IsRowChecked(1));
  f.ListKey(WXK_RIGHT);
  EXPECT_TRUE(f.list->IsRowChecked(1));
  f.ListKey(WXK_LEFT);
  EXPECT_FALSE(f.list->IsRowChecked(1));
  EXPECT_EQ(f.events, (Events{"check 1", "check 1"}));
  // Without an expander, Left and Right scroll sideways by a pixel.
  f.list->SetColumnWidth(0, 900);
  f.list->SelectWithModifiers(0, false, false, ListSelectOrigin::Mouse);
  f.ListKey(WXK_RIGHT);
  EXPECT_EQ(f.list->GetHorizontalScroll(), 1);
  f.ListKey(WXK_LEFT);
  f.ListKey(WXK_LEFT);
  EXPECT_EQ(f.list->GetHorizontalScroll(), 0);
}

// The texts are b, d, a, c, and "a" (row 2) is selected. The ascending sort moves "a" to row 0 and
// the selection goes with it. The descending sort, d, c, b, a, leaves "a" on row 3.
TEST(ListInput, HeaderClicksSortToggleAndClear) {
  ListFixture f(4);
  const char* names[] = {"b", "d", "a", "c"};
  for (int r = 0; r < 4; ++r) f.list->SetCellText(r, 0, names[r]);
  f.Select({2});  // "a"
  f.ClickHeader(0);
  EXPECT_EQ(f.list->GetCellText(0, 0), "a");
  EXPECT_EQ(f.Selected(), (std::vector<int>{0}));
  EXPECT_FALSE(f.list->IsSortDescending());
  f.ClickHeader(0);
  EXPECT_EQ(f.list->GetCellText(0, 0), "d");
  EXPECT_TRUE(f.list->IsSortDescending());
  EXPECT_EQ(f.Selected(), (std::vector<int>{3}));
  // Another column keeps the direction; Ctrl clears the sort.
  f.ClickHeader(1);
  EXPECT_EQ(f.list->GetSortColumn(), 1);
  EXPECT_TRUE(f.list->IsSortDescending());
  // Clearing the sort with Ctrl sends no sorted event, so only three are recorded.
  f.ClickHeader(1, wxMOD_CONTROL);
  EXPECT_EQ(f.list->GetSortColumn(), -1);
  EXPECT_FALSE(f.list->IsSortDescending());
  EXPECT_EQ(f.events, (Events{"sorted 0", "sorted 0", "sorted 1"}));
  f.list->SetCellText(0, 0, "zz");
  // With no sort column left, Resort leaves the order alone and "zz" stays on row 0.
  f.list->Resort();  // nothing remembered
  EXPECT_EQ(f.list->GetCellText(0, 0), "zz");
}

TEST(ListInput, HotCellEventGivesTheTooltip) {
  ListFixture f(2);
  f.recordHot = true;
  f.list->EnableCellTooltips(true);
  // Text set on the hot-cell event becomes the list's tooltip.
  f.list->Bind(EVT_QVCC_LIST_HOT_CELL_CHANGED, [](QvCcListEvent& e) {
    e.SetText("extra");
    e.Skip();
  });
  wxRect cell;
  ASSERT_TRUE(f.list->GetCellRect(1, 0, cell));
  // A motion three pixels inside row 1's name cell makes that cell hot.
  f.Mouse(wxEVT_MOTION, cell.GetPosition() + wxPoint(3, 3));
  EXPECT_EQ(f.events, (Events{"hot 1"}));
  ASSERT_NE(f.list->GetToolTip(), nullptr);
  EXPECT_EQ(f.list->GetToolTip()->GetTip(), "extra");
}

// The subclass is given to the fixture, so the rows and columns are set up as in the other tests.
// Records are made for rows 0 to 4 and tagged "p0" to "p4".
TEST(RowDataList, RecordsLiveAndDieWithTheirRows) {
  auto* list = new RowDataListCtrl;
  ListFixture f(5, list);
  // The subclass is expected to report the base class's name from its class info.
  EXPECT_EQ(wxString(list->GetClassInfo()->GetClassName()), "QvCcListCtrl");
  std::vector<ListRowData*> records;
  for (int r = 0; r < 5; ++r) {
    records.push_back(list->GetOrCreateRowData(r));
    records.back()->printerIdentity = "p" + std::to_string(r);
  }
  EXPECT_EQ(list->GetOrCreateRowData(1), records[1]);
  // Row 9 does not exist, so no record is created for it.
  EXPECT_EQ(list->GetOrCreateRowData(9), nullptr);
  list->DeleteRow(2);
  ASSERT_EQ(list->GetRowCount(), 4);
  // After row 2 is deleted, the old row 3 and its record move up to index 2.
  EXPECT_EQ(list->GetOrCreateRowData(2), records[3]);
  EXPECT_EQ(list->GetOrCreateRowData(2)->printerIdentity, "p3");
  // Replacing a record frees the old one.
  list->SetRowData(0, reinterpret_cast<std::intptr_t>(new ListRowData{"new", "s"}));
  EXPECT_EQ(list->FindRowData(0)->printerIdentity, "new");
  list->SetRowData(1, 0);
  EXPECT_EQ(list->FindRowData(1), nullptr);
  // Sorting moves the records with their rows.
  list->SetCellText(3, 0, "a");
  list->SortByColumn(0, false);
  EXPECT_EQ(list->FindRowData(0)->printerIdentity, "p4");
  list->DeleteAllRows();
  EXPECT_EQ(list->GetRowCount(), 0);
  // Rows added later are freed with the list.
  list->AppendRowWithText(0, "x");
  list->GetOrCreateRowData(0)->settingIdentity = "s";
}

}  // namespace

}  // namespace corvada
