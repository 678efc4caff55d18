/*
 * Tests ListModel, the part of the list that has no window, through FakeList. FakeList answers
 * layout questions with fixed sizes and counts the calls the model makes back toward the view:
 * refreshes, scrollbar set-ups and positions, selection notices and edit cancels. Make builds the
 * columns and rows and then clears the counters, so each test sees only the calls it causes.
 * Table-driven cases go through RunStep for selection and through a loop for row insert and
 * delete. CountingMeasurer and ListTextExtentBatch exercise the text-extent cache.
 */
#include "controls/list_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "controls/text_wrap.h"

namespace corvada {

namespace {

// A list without a window: rows are 20 pixels high in an area of `area`
// pixels, and what the model asks of the window is counted.
class FakeList : public ListModel {
 public:
  // At 20 pixels a row, 100 pixels fits five rows; tests lower this to change how many rows are
  // visible.
  int area = 100;
  int refreshes = 0;
  int selectionEvents = 0;
  int editCancels = 0;
  // Every ApplyScrollbar call in order, so tests can read the last one or count them.
  std::vector<std::pair<ListScrollBar, ListScrollState>> bars;
  std::vector<std::pair<ListScrollBar, int>> positions;

  // Columns 0..n-1, rows 0..m-1 with text "r<row>" in column 0.
  static std::unique_ptr<FakeList> Make(int columns, int rows) {
    auto list = std::make_unique<FakeList>();
    for (int c = 0; c < columns; ++c) list->AddColumnRecord(wxString::Format("c%d", c), false, 50);
    for (int r = 0; r < rows; ++r) list->AppendRowWithText(100 + r, wxString::Format("r%d", r));
    list->ResetCounts();
    return list;
  }
  void ResetCounts() {
    refreshes = selectionEvents = editCancels = 0;
    bars.clear();
    positions.clear();
  }
  std::vector<int> Selected() const {
    std::vector<int> rows;
    GetSelectedRows(rows);
    return rows;
  }
  std::vector<int> Items(ListItemKind kind) const {
    std::vector<int> rows;
    // A start of -1 means before the first item. GetNextItem moves `i` to the next item of the
    // kind and returns false when none is left.
    for (int i = -1; GetNextItem(kind, i);) rows.push_back(i);
    return rows;
  }
  std::vector<int> ItemsBackward(ListItemKind kind) const {
    std::vector<int> rows;
    // Starting from -1 here walks from the last item back; EveryKindForwardAndBackward expects the
    // exact reverse of Items.
    for (int i = -1; GetPrevItem(kind, i);) rows.push_back(i);
    return rows;
  }

 protected:
  // Every row has the same height, so the visible row count is area / 20.
  int RowHeightForLayout(int) const override { return 20; }
  int RowsAreaHeight() const override { return area; }
  int ClientWidthForLayout() const override { return 200; }
  void RefreshView(bool) override { ++refreshes; }
  void RefreshRowView(int) override { ++refreshes; }
  void ApplyScrollbar(ListScrollBar bar, const ListScrollState& state) override {
    bars.emplace_back(bar, state);
  }
  void ApplyScrollPos(ListScrollBar bar, int position) override { positions.emplace_back(bar, position); }
  void NotifySelectionChanged() override { ++selectionEvents; }
  void CancelOpenEdit() override { ++editCancels; }
};

using Rows = std::vector<int>;

// ---- Cells and columns ----

TEST(ListModelCells, SettingACellFillsTheRowWithEachColumnsDefaultType) {
  // A row starts without cells. The first SetCellText fills every column with its default type:
  // Empty for column 1, CheckBox for 2 and Choice for 3.
  auto list = FakeList::Make(0, 0);
  list->AddColumnRecord("lock", true, 20);
  list->AddColumnRecord("a", false, 50);
  list->AddColumnRecord("b", false, 50);
  list->AddColumnRecord("c", false, 50);
  list->SetColumnDefaultCellType(2, ListCellType::CheckBox);
  list->SetColumnDefaultCellType(3, ListCellType::Choice);
  list->AppendRow(7);

  list->SetCellText(0, 3, "x");
  EXPECT_EQ(list->GetCellType(0, 1), ListCellType::Empty);
  EXPECT_EQ(list->GetCellType(0, 2), ListCellType::CheckBox);
  EXPECT_EQ(list->GetCellType(0, 3), ListCellType::Choice);  // keeps its type, text shows anyway
  EXPECT_EQ(list->GetCellText(0, 3), "x");

  // An empty cell becomes a label so that its text shows.
  list->SetCellText(0, 1, "y");
  EXPECT_EQ(list->GetCellType(0, 1), ListCellType::Label);
  // Text of a cell made empty again is not shown.
  list->SetCellType(0, 1, ListCellType::Empty);
  EXPECT_EQ(list->GetCellText(0, 1), "");

  // The locked column has no cells; the primary text goes to the first unlocked one.
  list->SetCellText(0, 0, "z");
  // Column 0 is locked, so setting either its text or its type has no effect.
  list->SetCellType(0, 0, ListCellType::Text);
  EXPECT_EQ(list->GetCellText(0, 0), "");
  EXPECT_EQ(list->GetCellType(0, 0), ListCellType::Empty);
  list->SetPrimaryCellText(0, "p");
  // Column 0 is locked, so the first unlocked column, column 1, takes the primary text.
  EXPECT_EQ(list->GetCellText(0, 1), "p");
}

TEST(ListModelCells, ARowHasOneExpanderAtMost) {
  auto list = FakeList::Make(3, 1);
  list->SetColumnDefaultCellType(2, ListCellType::Expander);
  // With only the column default set, column 2 is where the row's expander is found.
  EXPECT_EQ(list->FindCheckColumn(0), 2);

  // A new expander empties every other expander cell in the row, including one that came from a
  // column default.
  list->SetCellType(0, 1, ListCellType::Expander);
  list->SetCellChecked(0, 1, true);
  EXPECT_EQ(list->GetCellType(0, 2), ListCellType::Empty);  // the default-typed one too
  EXPECT_EQ(list->FindCheckColumn(0), 1);
  EXPECT_TRUE(list->IsRowChecked(0));

  list->SetCellType(0, 0, ListCellType::Expander);
  EXPECT_EQ(list->GetCellType(0, 1), ListCellType::Empty);
  EXPECT_FALSE(list->IsRowChecked(0));  // the new expander is collapsed
  EXPECT_FALSE(list->IsRowChecked(0, 1));

  list->SetCellChecked(0, 0, true);
  // The expander's column is hidden, so the row is treated as having no expander.
  list->HideColumn(0);
  EXPECT_EQ(list->FindCheckColumn(0), -1);
  EXPECT_FALSE(list->IsRowChecked(0, 0));
}

TEST(ListModelCells, EnabledFollowsOwnStateThenColumn) {
  auto list = FakeList::Make(2, 1);
  // The locked column added here becomes column 2, after the two from Make.
  list->AddColumnRecord("lock", true, 20);
  list->EnableCell(0, 1, false);
  EXPECT_TRUE(list->IsCellEnabled(0, 0));   // follows the editable column
  EXPECT_FALSE(list->IsCellEnabled(0, 1));  // own state
  EXPECT_FALSE(list->IsCellEnabled(0, 2));  // locked
  EXPECT_FALSE(list->IsCellEnabled(0, 9));  // missing column
  EXPECT_FALSE(list->IsCellEnabled(5, 0));  // missing row
  list->EnableCell(0, 1, true);
  EXPECT_TRUE(list->IsCellEnabled(0, 1));
}

TEST(ListModelCells, ImagesMustExistAndOutOfRangeIsIgnored) {
  auto list = FakeList::Make(1, 1);
  // There is no image slot yet, so index 0 is refused; after AddImageSlot returns slot 0, the same
  // call works.
  list->SetCellImage(0, 0, 0);
  EXPECT_EQ(list->GetCellImage(0, 0), -1);
  EXPECT_EQ(list->AddImageSlot(), 0);
  list->SetCellImage(0, 0, 0);
  EXPECT_EQ(list->GetCellImage(0, 0), 0);
  EXPECT_TRUE(list->IsCellImageFitted(0, 0));

  // Row 3 and column 4 do not exist, so both setters do nothing. Row data of a missing row reads
  // as 0, while row 0 keeps the 100 from Make.
  list->SetCellText(3, 0, "x");
  list->SetCellBold(0, 4);
  EXPECT_EQ(list->GetCellText(3, 0), "");
  EXPECT_FALSE(list->IsCellBold(0, 4));
  EXPECT_EQ(list->GetRowData(3), 0);
  EXPECT_EQ(list->GetRowData(0), 100);
}

TEST(ListModelColumns, HidingCountsAndForgetsTheSortColumn) {
  auto list = FakeList::Make(3, 0);
  // The sort state is on column 1, so hiding that column clears it. Hiding it twice counts once,
  // and column 7 does not exist.
  list->StoreSortState(1, true);
  list->HideColumn(1);
  list->HideColumn(1);
  list->HideColumn(7);
  EXPECT_EQ(list->GetColumnCount(ListColumnSet::All), 3);
  EXPECT_EQ(list->GetColumnCount(ListColumnSet::Shown), 2);
  EXPECT_EQ(list->GetColumnCount(ListColumnSet::Hidden), 1);
  EXPECT_EQ(list->GetSortColumn(), -1);
  EXPECT_FALSE(list->IsSortDescending());
  EXPECT_FALSE(list->IsColumnResizable(1));
  // Two shown columns of 50 pixels each give 100.
  EXPECT_EQ(list->GetShownColumnsWidth(), 100);
  // Column 9 does not exist and is reported as locked and not editable.
  EXPECT_TRUE(list->IsColumnLocked(9));
  EXPECT_FALSE(list->IsColumnEditable(9));

  // Custom mode needs a comparator, so it cannot be set on its own. Setting a comparator switches
  // the column to Custom, and choosing another mode drops the comparator again.
  EXPECT_FALSE(list->SetColumnSortMode(0, ListSortMode::Custom));
  struct ByData : ListColumnComparator {
    bool Less(const ListSortItem& a, const ListSortItem& b, bool) const override {
      return a.rowData < b.rowData;
    }
  };
  EXPECT_TRUE(list->SetColumnComparator(0, std::make_shared<ByData>()));
  EXPECT_EQ(list->GetColumnSortMode(0), ListSortMode::Custom);
  EXPECT_TRUE(list->SetColumnSortMode(0, ListSortMode::Numeric));
  EXPECT_EQ(list->GetColumnComparator(0), nullptr);
}

// ---- Insert and delete keep every remembered row on its row ----

struct RowState {
  // Selected rows are kept in selection order, hidden rows in hiding order, and pending rows as
  // passed to SetPendingCommitRows.
  Rows selected;  // in selection order
  Rows hidden;    // in hiding order
  Rows pending;
  int current;
  int anchor;
};

struct StructuralCase {
  const char* name;
  bool insert;  // else delete
  int row;
  RowState after;
  int selectionEvents;
};

// For "insert at a selected row" at 5, every remembered row from 5 up shifts by one. Selected
// becomes {6, 2}, hidden {8, 3}, pending {9, 6}, current 7 and anchor 6, while rows below 5 stay
// put.
TEST(ListModelStructure, InsertAndDeleteMoveRememberedRowsWithTheirRows) {
  // Ten rows: 5 and 2 selected (in that order), 7 and 3 hidden, 8 and 5
  // pending commit, current 6, anchor 5.
  const StructuralCase cases[] = {
      {"insert before all", true, 0, {{6, 3}, {8, 4}, {9, 6}, 7, 6}, 0},
      {"insert at a selected row", true, 5, {{6, 2}, {8, 3}, {9, 6}, 7, 6}, 0},
      {"insert after all", true, 9, {{5, 2}, {7, 3}, {8, 5}, 6, 5}, 0},
      {"delete a selected, pending anchor row", false, 5, {{2}, {6, 3}, {7}, 5, 5}, 1},
      {"delete an unselected hidden row", false, 3, {{4, 2}, {6}, {7, 4}, 5, 4}, 0},
      {"delete the current row", false, 6, {{5, 2}, {6, 3}, {7, 5}, 6, 5}, 0},
      {"delete the last row", false, 9, {{5, 2}, {7, 3}, {8, 5}, 6, 5}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = FakeList::Make(1, 10);
    list->SelectRow(5, ListSelect::Select, false);
    list->SelectRow(2, ListSelect::Select, false);
    list->ShowRow(7, false);
    list->ShowRow(3, false);
    list->SetPendingCommitRows({8, 5});
    // The first call makes row 5 both current and anchor; the second moves only the current row to
    // 6.
    list->SetCurrentRow(5, true);
    list->SetCurrentRow(6, false);
    // The data lets the test check that the current row still points at the same logical row after
    // the change.
    const std::intptr_t currentData = list->GetRowData(6);
    list->ResetCounts();

    if (c.insert)
      EXPECT_EQ(list->InsertRow(c.row, 1, "new"), c.row);
    else
      list->DeleteRow(c.row);

    EXPECT_EQ(list->Selected(), c.after.selected);
    EXPECT_EQ(list->Items(ListItemKind::HiddenRows), c.after.hidden);
    EXPECT_EQ(list->GetPendingCommitRows(), c.after.pending);
    EXPECT_EQ(list->GetCurrentRow(), c.after.current);
    EXPECT_EQ(list->GetAnchorRow(), c.after.anchor);
    // A notice is expected only when a selected row is deleted, as in the case that deletes row 5.
    EXPECT_EQ(list->selectionEvents, c.selectionEvents);
    // Every insert and delete cancels an open edit, whether or not an edit was open.
    EXPECT_EQ(list->editCancels, 1);
    // The flags answer for the same rows as the lists.
    for (int r = 0; r < list->GetRowCount(); ++r) {
      EXPECT_EQ(list->IsRowSelected(r), std::count(c.after.selected.begin(), c.after.selected.end(), r) == 1)
          << r;
      EXPECT_EQ(list->IsRowShown(r), std::count(c.after.hidden.begin(), c.after.hidden.end(), r) == 0) << r;
    }
    // When row 6 itself is deleted, the current row is a different row, so its data is not
    // compared.
    if (c.insert || c.row != 6) {
      EXPECT_EQ(list->GetRowData(list->GetCurrentRow()), currentData);
    }
  }
}

TEST(ListModelStructure, InsertPositionsAndDeleteAll) {
  auto list = FakeList::Make(1, 3);
  // With three rows, valid positions are 0 through 3. Positions 4 and -1 are refused with -1,
  // change nothing and cancel no edit.
  EXPECT_EQ(list->InsertRow(4, 9, "x"), -1);
  EXPECT_EQ(list->InsertRow(-1, 9, "x"), -1);
  EXPECT_EQ(list->GetRowCount(), 3);
  EXPECT_EQ(list->editCancels, 0);
  // Inserting at the row count appends.
  EXPECT_EQ(list->InsertRow(3, 9, "x"), 3);
  EXPECT_EQ(list->GetCellText(3, 0), "x");
  EXPECT_EQ(list->GetRowData(3), 9);

  list->DeleteAllRows();
  EXPECT_EQ(list->selectionEvents, 0);  // nothing was selected

  list = FakeList::Make(1, 3);
  // Focus selects row 1 and makes it current. Deleting all rows then sends exactly one notice and
  // clears the hidden and current rows too.
  list->SelectRow(1, ListSelect::Focus, false);
  list->ShowRow(2, false);
  list->ResetCounts();
  list->DeleteAllRows();
  EXPECT_EQ(list->GetRowCount(), 0);
  EXPECT_EQ(list->selectionEvents, 1);
  EXPECT_EQ(list->GetItemCount(ListItemKind::HiddenRows), 0);
  EXPECT_EQ(list->GetCurrentRow(), -1);
  // A row appended later is not taken for the old current row.
  list->AppendRow(0);
  list->AppendRow(0);
  EXPECT_EQ(list->GetCurrentRow(), -1);
  EXPECT_TRUE(list->Selected().empty());
}

// ---- Selection ----

enum class Op { Row, Range, Current, Gesture, Mode, Hide };

// `a` is the row; `b` is the range end, or for Current the flag that also moves the anchor.
// `select` defaults to 1, so a plain {Op::Row, r} step selects row r.
struct Step {
  Op op;
  int a;
  int b = 0;
  int c = 0;       // Row: clearOthers; Gesture: modifiers (1 shift, 2 ctrl)
  // These are cast to the enums, so the numbers depend on the enums' order. In the cases, mode 0
  // means none, 1 means single and 2 means multiple, as the case names say.
  int select = 1;  // ListSelect, or ListSelectOrigin for gestures, or mode
};

struct SelectionCase {
  const char* name;
  int mode;  // ListSelectionMode
  std::vector<Step> steps;
  Rows selected;
  int current;
  int anchor;
  int events;
};

// Turns each Step into one model call. For gestures the modifiers come from bits of `c` and the
// origin from `select`.
void RunStep(FakeList& list, const Step& s) {
  switch (s.op) {
    case Op::Row:
      list.SelectRow(s.a, static_cast<ListSelect>(s.select), s.c != 0);
      break;
    case Op::Range:
      list.SelectRange(s.a, s.b, static_cast<ListSelect>(s.select));
      break;
    case Op::Current:
      list.SetCurrentRow(s.a, s.b != 0);
      break;
    case Op::Gesture:
      list.SelectWithModifiers(s.a, (s.c & 1) != 0, (s.c & 2) != 0, static_cast<ListSelectOrigin>(s.select));
      break;
    case Op::Mode:
      list.SetSelectionMode(static_cast<ListSelectionMode>(s.a));
      break;
    case Op::Hide:
      list.ShowRow(s.a, false);
      break;
  }
}

// kShift and kCtrl are bits for Step::c; kKeys, kSpace and kMouse are cast to ListSelectOrigin
// through Step::select.
constexpr int kShift = 1, kCtrl = 2;
constexpr int kKeys = 0, kSpace = 1, kMouse = 2;

// Each case starts from ten rows in the given mode and checks the selection order, the current and
// anchor rows, and the number of notices. For example, "range upwards skips hidden rows" walks
// from 6 down to 2 past hidden row 4, giving {6, 5, 3, 2} and one notice. "select rows in order"
// gets 2 notices because selecting row 4 again changes nothing.
TEST(ListModelSelection, Algorithms) {
  const SelectionCase cases[] = {
      {"select rows in order", 2, {{Op::Row, 4}, {Op::Row, 1}, {Op::Row, 4}}, {4, 1}, -1, -1, 2},
      {"clear others keeps the row", 2, {{Op::Row, 4}, {Op::Row, 1}, {Op::Row, 4, 0, 1}}, {4}, -1, -1, 3},
      {"clear others on the only selected row changes nothing",
       2,
       {{Op::Row, 4}, {Op::Row, 4, 0, 1}},
       {4},
       -1,
       -1,
       1},
      {"deselect", 2, {{Op::Row, 4}, {Op::Row, 1}, {Op::Row, 4, 0, 0, 0}}, {1}, -1, -1, 3},
      {"row -1 clears with one event",
       2,
       {{Op::Row, 4}, {Op::Row, 1}, {Op::Row, -1, 0, 1, 0}},
       {},
       -1,
       -1,
       3},
      {"row -1 with focus also drops the current row",
       2,
       {{Op::Row, 4, 0, 0, 3}, {Op::Row, -1, 0, 1, 3}},
       {},
       -1,
       4,
       2},
      {"row -1 on nothing sends nothing", 2, {{Op::Row, -1, 0, 1, 0}}, {}, -1, -1, 0},
      {"focus sets current and anchor", 2, {{Op::Row, 6, 0, 0, 3}}, {6}, 6, 6, 1},
      {"hidden row is ignored", 2, {{Op::Hide, 3}, {Op::Row, 3, 0, 1, 3}}, {}, -1, -1, 0},
      {"single mode replaces", 1, {{Op::Row, 4}, {Op::Row, 1}}, {1}, -1, -1, 2},
      {"mode none selects nothing", 0, {{Op::Row, 4, 0, 0, 3}, {Op::Range, 0, 9}}, {}, -1, -1, 0},
      {"range upwards skips hidden rows", 2, {{Op::Hide, 4}, {Op::Range, 6, 2}}, {6, 5, 3, 2}, -1, -1, 1},
      {"range is limited to the last row", 2, {{Op::Range, 8, 20}}, {8, 9}, -1, -1, 1},
      {"range deselects", 2, {{Op::Range, 0, 5}, {Op::Range, 4, 1, 0, 0}}, {0, 5}, -1, -1, 2},
      {"range moves the current row, anchor stays",
       2,
       {{Op::Current, 2, 1}, {Op::Range, 2, 5, 0, 2}},
       {2, 3, 4, 5},
       5,
       2,
       1},
      {"range in single mode takes only its end", 1, {{Op::Range, 2, 5}}, {5}, -1, -1, 1},
      {"range with a -1 end is one row", 2, {{Op::Range, -1, 5}}, {5}, -1, -1, 1},
      {"mode single keeps the first selected",
       2,
       {{Op::Row, 4}, {Op::Row, 1}, {Op::Mode, 1}},
       {4},
       -1,
       -1,
       3},
      {"mode none clears and drops the current row",
       2,
       {{Op::Row, 4, 0, 0, 3}, {Op::Mode, 0}},
       {},
       -1,
       -1,
       2},
      {"current row on a hidden row takes the previous shown one",
       2,
       {{Op::Hide, 5}, {Op::Hide, 4}, {Op::Current, 5, 1}},
       {},
       3,
       3,
       0},
      {"current row on hidden rows at the top takes the next shown one",
       2,
       {{Op::Hide, 0}, {Op::Hide, 1}, {Op::Current, 1, 1}},
       {},
       2,
       2,
       0},
      // Gestures of keys and clicks.
      {"click selects only the row", 2, {{Op::Row, 1}, {Op::Gesture, 4, 0, 0, kMouse}}, {4}, 4, 4, 2},
      {"space adds to the selection", 2, {{Op::Row, 1}, {Op::Gesture, 4, 0, 0, kSpace}}, {1, 4}, 4, 4, 2},
      {"ctrl+arrow moves only the focus",
       2,
       {{Op::Gesture, 2, 0, 0, kMouse}, {Op::Gesture, 5, 0, kCtrl, kKeys}},
       {2},
       5,
       2,
       1},
      {"ctrl+click toggles",
       2,
       {{Op::Gesture, 2, 0, 0, kMouse},
        {Op::Gesture, 5, 0, kCtrl, kMouse},
        {Op::Gesture, 2, 0, kCtrl, kMouse}},
       {5},
       2,
       5,
       3},
      {"shift+click replaces the selection with the range",
       2,
       {{Op::Gesture, 8, 0, 0, kMouse},
        {Op::Gesture, 2, 0, kCtrl, kMouse},
        {Op::Gesture, 5, 0, kShift, kMouse}},
       {2, 3, 4, 5},
       5,
       2,
       4},
      {"ctrl+shift+click adds the range",
       2,
       {{Op::Gesture, 8, 0, 0, kMouse},
        {Op::Gesture, 2, 0, kCtrl, kMouse},
        {Op::Gesture, 4, 0, kCtrl | kShift, kMouse}},
       {8, 2, 3, 4},
       4,
       2,
       3},
      {"shift+arrow past hidden rows",
       2,
       {{Op::Hide, 3}, {Op::Gesture, 1, 0, 0, kKeys}, {Op::Gesture, 4, 0, kShift, kKeys}},
       {1, 2, 4},
       4,
       1,
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = FakeList::Make(1, 10);
    // The mode is set before the counters are reset, so a notice from setting it does not count
    // toward `events`.
    list->SetSelectionMode(static_cast<ListSelectionMode>(c.mode));
    list->ResetCounts();
    for (const Step& s : c.steps) RunStep(*list, s);
    EXPECT_EQ(list->Selected(), c.selected);
    EXPECT_EQ(list->GetCurrentRow(), c.current);
    EXPECT_EQ(list->GetAnchorRow(), c.anchor);
    EXPECT_EQ(list->selectionEvents, c.events);
  }
}

TEST(ListModelSelection, NothingHappensWithoutRows) {
  auto list = FakeList::Make(1, 0);
  // Each call has no row to act on, so no notice is sent and the current row stays -1.
  list->SelectRow(0, ListSelect::Focus, true);
  list->SelectRange(0, 3, ListSelect::MoveCurrent);
  list->SelectRow(-1, ListSelect::Deselect, true);
  EXPECT_EQ(list->selectionEvents, 0);
  EXPECT_EQ(list->GetCurrentRow(), -1);
}

// ---- Hidden rows ----

TEST(ListModelHiddenRows, HidingMovesFocusTopAndSelectionOffTheRow) {
  // Three rows fit in 60 pixels. Row 2 is current, anchor and selected, row 4 is selected, and the
  // view starts at row 2.
  auto list = FakeList::Make(1, 6);
  list->area = 60;  // three rows
  list->SelectRow(2, ListSelect::Focus, false);
  list->SelectRow(4, ListSelect::Select, false);
  list->SetTopRow(2);
  list->ResetCounts();

  // Hiding row 2 moves the current row, the anchor and the top row to 3, the next shown row. It
  // drops row 2 from the selection with one notice and cancels the edit.
  list->ShowRow(2, false);
  EXPECT_EQ(list->GetCurrentRow(), 3);  // the next shown row
  EXPECT_EQ(list->GetAnchorRow(), 3);   // the anchor was the hidden row
  EXPECT_EQ(list->GetTopRow(), 3);
  EXPECT_EQ(list->Selected(), Rows{4});
  EXPECT_EQ(list->selectionEvents, 1);
  EXPECT_EQ(list->editCancels, 1);

  // The last shown row hands the focus back; an anchor on another shown row stays.
  list->SetCurrentRow(0, true);
  list->SetCurrentRow(5, false);
  list->ShowRow(5, false);
  EXPECT_EQ(list->GetCurrentRow(), 4);
  EXPECT_EQ(list->GetAnchorRow(), 0);

  // Showing and hiding again without a change does nothing.
  list->ResetCounts();
  // Row 5 is already hidden and row 1 already shown, so neither call changes anything or cancels
  // an edit.
  list->ShowRow(5, false);
  list->ShowRow(1, true);
  EXPECT_EQ(list->editCancels, 0);
  list->ShowRow(2, true);
  EXPECT_EQ(list->Items(ListItemKind::HiddenRows), Rows{5});
  EXPECT_TRUE(list->IsRowSelectable(2));

  // No row left to take the focus.
  auto one = FakeList::Make(1, 1);
  one->SelectRow(0, ListSelect::Focus, true);
  one->ShowRow(0, false);
  EXPECT_EQ(one->GetCurrentRow(), -1);
  EXPECT_TRUE(one->Selected().empty());
}

// ---- Iteration ----

TEST(ListModelIteration, EveryKindForwardAndBackward) {
  // Rows 4 and 0 are hidden in that order and rows 5 and 1 selected in that order; the hidden and
  // selected kinds list them in that order, not by index.
  auto list = FakeList::Make(1, 6);
  list->ShowRow(4, false);
  list->ShowRow(0, false);
  list->SelectRow(5, ListSelect::Select, false);
  list->SelectRow(1, ListSelect::Select, false);

  struct Case {
    ListItemKind kind;
    Rows items;
  };
  // Without a placeholder row the "and placeholder" kinds are the plain ones.
  const Case cases[] = {
      {ListItemKind::AllRows, {0, 1, 2, 3, 4, 5}}, {ListItemKind::AllRowsAndPlaceholder, {0, 1, 2, 3, 4, 5}},
      {ListItemKind::ShownRows, {1, 2, 3, 5}},     {ListItemKind::ShownRowsAndPlaceholder, {1, 2, 3, 5}},
      {ListItemKind::HiddenRows, {4, 0}},          {ListItemKind::SelectedRows, {5, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(list->Items(c.kind), c.items);
    EXPECT_EQ(list->ItemsBackward(c.kind), Rows(c.items.rbegin(), c.items.rend()));
    EXPECT_EQ(list->GetItemCount(c.kind), static_cast<int>(c.items.size()));
    EXPECT_EQ(list->GetFirstItem(c.kind), c.items.front());
    EXPECT_EQ(list->GetLastItem(c.kind), c.items.back());
  }
  int unknown = 3;  // not hidden: no successor among the hidden rows
  EXPECT_FALSE(list->GetNextItem(ListItemKind::HiddenRows, unknown));

  // Row 4 is hidden, so the index moves to the next shown row, 5. Once 5 is hidden too, it moves
  // back to 3, and 9 is past the last row.
  int index = 4;
  EXPECT_TRUE(list->MoveToShownRow(index));
  EXPECT_EQ(index, 5);
  list->ShowRow(5, false);
  index = 4;
  EXPECT_TRUE(list->MoveToShownRow(index));
  EXPECT_EQ(index, 3);
  index = 9;
  EXPECT_FALSE(list->MoveToShownRow(index));
}

// ---- Scrolling in rows ----

TEST(ListModelScroll, TopRowLeavesNoEmptySpaceAndFollowsRequests) {
  // Top row -1 means as far down as possible. With ten rows and five in view, the top row becomes
  // 5. The bar state is {5, 5, 10}, read as position, page and range.
  auto list = FakeList::Make(1, 10);  // 5 rows of 20 fit in 100
  list->SetTopRow(-1);
  EXPECT_EQ(list->GetTopRow(), 5);
  EXPECT_EQ(list->GetLastVisibleRow(), 9);
  ASSERT_FALSE(list->bars.empty());
  EXPECT_EQ(list->bars.back().second, (ListScrollState{5, 5, 10}));

  // EnsureRowVisible returns true only when it scrolled. Row 3 is already in view at rows 1 to 5.
  // Row 8 brings the top to 4, that is 8 - 5 + 1.
  EXPECT_TRUE(list->EnsureRowVisible(1));
  EXPECT_EQ(list->GetTopRow(), 1);
  EXPECT_FALSE(list->EnsureRowVisible(3));
  EXPECT_TRUE(list->EnsureRowVisible(8));
  EXPECT_EQ(list->GetTopRow(), 4);

  // Deleting rows pulls the top row up.
  for (int i = 0; i < 4; ++i) list->DeleteRow(9 - i);
  EXPECT_EQ(list->GetTopRow(), 1);

  // A hidden row above the view is not scrolled to: it would be the top row.
  list->ShowRow(0, false);
  EXPECT_FALSE(list->EnsureRowVisible(0));
  EXPECT_EQ(list->GetTopRow(), 1);
  EXPECT_TRUE(list->IsRowShown(list->GetTopRow()));
}

// Rows added one at a time outside the lock: the bar follows every row, a
// row below the view draws nothing, and the position counts shown rows only.
TEST(ListModelScroll, BarFollowsRowsAddedOneByOne) {
  auto list = FakeList::Make(1, 0);  // 5 rows of 20 fit in 100
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    list->AppendRowWithText(n, "x");
    ASSERT_FALSE(list->bars.empty());
    // With n rows, the page is the smaller of n and the five rows that fit: 3 rows give {0, 3, 3}
    // and 8 rows give {0, 5, 8}.
    EXPECT_EQ(list->bars.back().second, (ListScrollState{0, std::min(n, 5), n}));
  }
  list->ResetCounts();
  // Rows 8 and 9 are below the five visible rows, so changing them sends no refresh, while row 2
  // is in view.
  list->AppendRowWithText(9, "below the view");
  list->SetCellText(8, 0, "still below");
  EXPECT_EQ(list->refreshes, 0);
  list->SetCellText(2, 0, "in view");
  EXPECT_EQ(list->refreshes, 1);

  // With row 1 hidden, the position for top row 3 counts only shown rows 0 and 2 above it, giving
  // 2. The range counts nine rows minus the hidden one, giving 8.
  list->ShowRow(1, false);
  list->SetTopRow(3);
  EXPECT_EQ(list->bars.back().second, (ListScrollState{2, 5, 8}));
}

// ---- Update lock ----

TEST(ListModelUpdateLock, ManyChangesRefreshAndSetTheScrollBarOnceAtTheLastUnlock) {
  auto list = FakeList::Make(1, 0);
  {
    // Locks nest by count: releasing the inner locker leaves the count at 1 and sends nothing.
    ListUpdateLocker outer(list.get());
    {
      ListUpdateLocker inner(list.get());
      for (int i = 0; i < 100; ++i) list->AppendRowWithText(i, "x");
      list->SelectRow(3, ListSelect::Select, false);
    }
    EXPECT_EQ(list->GetUpdateLockCount(), 1);
    EXPECT_EQ(list->refreshes, 0);
    EXPECT_TRUE(list->bars.empty());
  }
  EXPECT_EQ(list->GetUpdateLockCount(), 0);
  // The one refresh, the one vertical bar {0, 5, 100} and the selection notice all come from
  // releasing the outer lock.
  EXPECT_EQ(list->refreshes, 1);
  ASSERT_EQ(list->bars.size(), 1u);
  EXPECT_EQ(list->bars[0].first, ListScrollBar::Vertical);
  EXPECT_EQ(list->bars[0].second, (ListScrollState{0, 5, 100}));
  EXPECT_EQ(list->selectionEvents, 1);  // one notice for the whole lock
}

TEST(ListModelUpdateLock, RecordedScrollValuesAreAnsweredAndTheTopRowValidatedAtUnlock) {
  auto list = FakeList::Make(1, 10);
  list->SetTopRow(5);
  list->ResetCounts();
  ListUpdateLocker lock(list.get());
  // While locked, bar settings are only recorded. Recording position 7 afterwards keeps the
  // recorded page 40 and range 400.
  EXPECT_TRUE(list->RecordScrollbar(ListScrollBar::Horizontal, {3, 40, 400}));
  EXPECT_TRUE(list->RecordScrollPos(ListScrollBar::Horizontal, 7));  // keeps the set-up
  int position = 0;
  ListScrollState state;
  ASSERT_TRUE(list->GetRecordedScrollPos(ListScrollBar::Horizontal, position));
  EXPECT_EQ(position, 7);
  ASSERT_TRUE(list->GetRecordedScrollbar(ListScrollBar::Horizontal, state));
  EXPECT_EQ(state.range, 400);
  // Only the horizontal bar was recorded, so asking for the vertical one fails.
  EXPECT_FALSE(list->GetRecordedScrollbar(ListScrollBar::Vertical, state));

  // Six of ten rows are deleted, leaving four, while the top row stays 5 until the lock ends.
  for (int i = 0; i < 6; ++i) list->DeleteRow(0);
  EXPECT_EQ(list->GetTopRow(), 5);  // deferred
  // At unlock the top row is checked against the four rows left, giving 0. The recorded horizontal
  // bar is applied first with position 7, and the vertical bar last with {0, 4, 4}.
  lock.Unlock();
  EXPECT_EQ(list->GetTopRow(), 0);
  ASSERT_GE(list->bars.size(), 2u);
  EXPECT_EQ(list->bars[0], std::make_pair(ListScrollBar::Horizontal, ListScrollState{7, 40, 400}));
  EXPECT_EQ(list->bars.back(), std::make_pair(ListScrollBar::Vertical, ListScrollState{0, 4, 4}));
  // No lock is held any more, so nothing is recorded.
  EXPECT_FALSE(list->RecordScrollPos(ListScrollBar::Horizontal, 1));
}

TEST(ListModelUpdateLock, LockerMovesBetweenListsAndSurvivesItsList) {
  auto a = FakeList::Make(1, 0);
  auto b = FakeList::Make(1, 0);
  ListUpdateLocker lock(a.get());
  // Locking another list first releases the lock on the old one. Locking the same list again does
  // not add to its count.
  lock.Lock(b.get());
  EXPECT_EQ(a->GetUpdateLockCount(), 0);
  EXPECT_EQ(b->GetUpdateLockCount(), 1);
  lock.Lock(b.get());
  EXPECT_EQ(b->GetUpdateLockCount(), 1);
  b.reset();
  // A second Unlock and a Lock on null are both accepted by the locker.
  lock.Unlock();  // the list is gone: nothing is touched
  lock.Unlock();
  lock.Lock(nullptr);
}

// ---- Text-extent cache ----

class CountingMeasurer : public TextMeasurer {
 public:
  mutable int calls = 0;
  int TextWidth(std::u16string_view text) const override {
    ++calls;
    // Each UTF-16 unit is 7 pixels wide, so "abc" gives 21 and the three-unit accented string also
    // gives 21.
    return 7 * static_cast<int>(text.size());
  }
  int LineHeight() const override { return 13; }
};

TEST(ListModelTextExtents, MeasuresOncePerFontAndString) {
  auto list = FakeList::Make(1, 1);
  CountingMeasurer measurer;
  // The bold key differs only in weight, which is enough for a separate cache entry.
  ListFontKey regular{true, 400, 0, 10.0, "Sans"};
  ListFontKey bold = regular;
  bold.weight = 700;
  EXPECT_EQ(list->MeasureText(regular, measurer, "abc"), (ListTextExtent{21, 13}));
  list->MeasureText(regular, measurer, "abc");
  list->MeasureText(bold, measurer, "abc");
  list->MeasureText(regular, measurer, wxString::FromUTF8("\xc3\xa9t\xc3\xa9"));
  // Four lookups make three measurements, because the second regular "abc" is found in the cache.
  EXPECT_EQ(measurer.calls, 3);
  EXPECT_EQ(list->GetTextExtentCacheEntries(), 3u);
  // Deleting all rows also drops the text-extent cache.
  list->DeleteAllRows();
  EXPECT_FALSE(list->HasTextExtentCache());
}

TEST(ListModelTextExtents, ABatchMeasuresEachNewStringOnceAndForgetsWhatItLeftUnmeasured) {
  auto list = FakeList::Make(1, 1);
  CountingMeasurer measurer;
  const ListFontKey font{true, 400, 0, 10.0, "Sans"};
  list->MeasureText(font, measurer, "known");
  {
    ListTextExtentBatch batch(list->TextExtents(), font, measurer);
    // "known" is already cached from MeasureText: 5 units at 7 pixels gives 35.
    EXPECT_EQ(batch.Find("known"), (ListTextExtent{35, 13}));
    const ListTextExtent& added = batch.Find(wxString::FromUTF8("\xc3\xa9t\xc3\xa9"));
    // A string new to the batch gets an entry with width -1 until Measure runs. Finding it again
    // returns the same entry, so the reference stays valid.
    EXPECT_EQ(added.width, -1);
    EXPECT_EQ(&batch.Find(wxString::FromUTF8("\xc3\xa9t\xc3\xa9")), &added);
    batch.Find("");
    batch.Measure();
    EXPECT_EQ(added, (ListTextExtent{21, 13}));
  }
  // The three measurements are "known" earlier, then the accented string and the empty string in
  // Measure; the empty string gets an entry of its own.
  EXPECT_EQ(measurer.calls, 3);
  EXPECT_EQ(list->GetTextExtentCacheEntries(), 3u);
  EXPECT_EQ(list->MeasureText(font, measurer, wxString::FromUTF8("\xc3\xa9t\xc3\xa9")),
            (ListTextExtent{21, 13}));
  EXPECT_EQ(measurer.calls, 3);

  // Ended before measuring (an exception on the way): nothing unmeasured stays.
  {
    // The batch ends without Measure. Its unmeasured entry is removed, so the count stays at 3 and
    // a later MeasureText has to measure the string: 14 units give 98.
    ListTextExtentBatch batch(list->TextExtents(), font, measurer);
    batch.Find("never measured");
    batch.Find("known");
  }
  EXPECT_EQ(list->GetTextExtentCacheEntries(), 3u);
  EXPECT_EQ(list->MeasureText(font, measurer, "never measured"), (ListTextExtent{98, 13}));
}

TEST(ListModelTextExtents, StartsAfreshPastItsLimit) {
  struct Case {
    int columns, rows;
    std::size_t limit;
  };
  // The cache limit depends on the list's size. Three columns by 5000 rows gives 15001, one more
  // than the cell count, and the small list gives 10000.
  for (const Case& c : {Case{3, 5000, 15001}, Case{3, 10, 10000}}) {
    SCOPED_TRACE(c.rows);
    auto list = FakeList::Make(c.columns, c.rows);
    CountingMeasurer measurer;
    const ListFontKey font{true, 400, 0, 10.0, "Sans"};
    for (std::size_t i = 0; i < c.limit; ++i) list->MeasureText(font, measurer, wxString::Format("%zu", i));
    // Exactly `limit` entries exist at this point, so "0" is still found without measuring.
    list->MeasureText(font, measurer, "0");  // at the limit: still cached
    EXPECT_EQ(measurer.calls, static_cast<int>(c.limit));
    // This entry takes the cache one past its limit. It is kept, and the count reads limit + 1.
    list->MeasureText(font, measurer, "one more");
    EXPECT_EQ(list->GetTextExtentCacheEntries(), c.limit + 1);
    // The reset happens on the next lookup after the limit is passed: the cache is emptied and "0"
    // is measured into a new one, leaving one entry.
    list->MeasureText(font, measurer, "0");  // past the limit: measured into a fresh cache
    EXPECT_EQ(measurer.calls, static_cast<int>(c.limit) + 2);
    EXPECT_EQ(list->GetTextExtentCacheEntries(), 1u);
  }
}

}  // namespace

}  // namespace corvada
