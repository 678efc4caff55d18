#include "controls/list_geometry.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvada {

namespace {

using T = ListCellType;

const ListMetrics kMetrics = DefaultListMetrics(false, 16);
const ListMetrics kThemed = DefaultListMetrics(true, 16);

TEST(ListGeometry, MetricTable) {
  const int classic[] = {6, 10, 4, 8, 4, 4, 10, 4, 2, 3, 14, 20, 5, 1, 9, 4, 16};
  for (int i = 0; i < kListMetricCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kMetrics[i], classic[i]);
    EXPECT_EQ(DefaultListMetric(i, false, 16), classic[i]);
  }
  EXPECT_EQ(kThemed[kListExpanderSize], 18);
  EXPECT_EQ(kThemed[kListExpanderMargin], 0);
  for (int outside : {-1, 17, 100}) {
    EXPECT_EQ(DefaultListMetric(outside, true, 16), 0);
    EXPECT_EQ(kMetrics[outside], 0);
  }
  EXPECT_EQ(ListHeaderHeight(true, 20), 24);
  EXPECT_EQ(ListHeaderHeight(true, 30), 30);
  EXPECT_EQ(ListHeaderHeight(false, 30), 0);
}

TEST(ListGeometry, RowHeights) {
  struct Case {
    const char* what;
    int charHeight;
    std::vector<T> types;
    int image;
    ListRowHeightKind kind;
    double factor;
    int expected;
  };
  const auto Auto = ListRowHeightKind::Automatic;
  const Case cases[] = {
      {"labels only", 15, {T::Label, T::Label}, -1, Auto, 1, 21},
      {"a text cell", 15, {T::Label, T::Choice}, -1, Auto, 1, 25},
      {"small font, check box first", 6, {T::CheckBox, T::Label}, -1, Auto, 1, 14},
      {"large font, check box first", 15, {T::CheckBox}, -1, Auto, 1, 21},
      {"scan stops at the check box", 15, {T::CheckBox, T::Text}, -1, Auto, 1, 21},
      {"expander then text", 4, {T::Expander, T::Text}, -1, Auto, 1, 14},
      {"image of 30", 15, {T::Label}, 30, Auto, 1, 36},
      {"factor 1.5 of 21", 15, {T::Label}, -1, ListRowHeightKind::Scaled, 1.5, 32},
      {"factor 0.5 of 21", 15, {T::Label}, -1, ListRowHeightKind::Scaled, 0.5, 11},
      {"fixed", 15, {T::Text}, 30, ListRowHeightKind::Fixed, 1, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ListRowHeight(kMetrics, c.charHeight, c.types, c.image, c.kind, c.factor, 40), c.expected);
  }
  // The themed expander glyph is taller.
  EXPECT_EQ(ListRowHeight(kThemed, 4, {T::Expander}, -1, Auto, 1, 0), 18);
}

TEST(ListGeometry, CellFitWidths) {
  EXPECT_EQ(ListCellFitWidth(kMetrics, T::CheckBox, 500, true, 40), 8 + 14);
  EXPECT_EQ(ListCellFitWidth(kMetrics, T::Expander, 500, false, -1), 8 + 9);
  EXPECT_EQ(ListCellFitWidth(kThemed, T::Expander, 500, false, -1), 18);
  EXPECT_EQ(ListCellFitWidth(kMetrics, T::Text, 50, false, -1), 58);
  EXPECT_EQ(ListCellFitWidth(kMetrics, T::Choice, 50, true, -1), 58 + 16);
  EXPECT_EQ(ListCellFitWidth(kMetrics, T::Label, 50, false, 20), 58 + 2 + 4 + 20);

  EXPECT_EQ(FitImageSize(wxSize(32, 16), 8), wxSize(16, 8));
  EXPECT_EQ(FitImageSize(wxSize(32, 16), 40), wxSize(32, 16));  // never enlarged
  EXPECT_EQ(FitImageSize(wxSize(10, 20), 15), wxSize(8, 15));   // 7.5 rounds away from zero
  EXPECT_EQ(FitImageSize(wxSize(32, 16), 0), wxSize(0, 0));
  EXPECT_EQ(FitImageSize(wxSize(0, 0), 10), wxSize(0, 0));
}

// Columns 0: 50 px resizable, 1: 0 px resizable, 2: 40 px fixed, 3: 30 px
// resizable (total 120); header 24; rows 5, 6, 7 of 20 px in a 200 x 100
// client.
ListLayout SampleLayout() {
  ListLayout layout;
  layout.client = wxSize(200, 100);
  layout.headerHeight = 24;
  layout.grabZone = 4;
  layout.columns = {{0, 50, true}, {1, 0, true}, {2, 40, false}, {3, 30, true}};
  layout.rows = {{5, 20}, {6, 20}, {7, 20}};
  return layout;
}

TEST(ListGeometry, RectanglesFollowTheHorizontalScroll) {
  ListLayout layout = SampleLayout();
  layout.horizontalScroll = 10;
  EXPECT_EQ(layout.HeaderRect(), wxRect(-10, 0, 210, 24));
  EXPECT_EQ(layout.RowsRect(), wxRect(-10, 24, 120, 76));
  wxRect rect;
  ASSERT_TRUE(layout.CellRect(6, 2, rect));
  EXPECT_EQ(rect, wxRect(40, 44, 40, 20));
  EXPECT_FALSE(layout.CellRect(4, 2, rect));  // not in the snapshot
  EXPECT_FALSE(layout.CellRect(6, 9, rect));
  layout.rowsFullWidth = true;
  EXPECT_EQ(layout.RowsRect().width, 210);
  layout.horizontalScroll = 0;
  layout.client.x = 100;
  EXPECT_EQ(layout.RowsRect().width, 120);  // the columns when wider than the client
}

TEST(ListGeometry, HitTesting) {
  // headerColumn: the column at x, which the header answers for header points.
  struct Case {
    int x, y;
    bool fullWidth;
    int row, column, headerColumn;
    bool onEdge;
  };
  const Case cases[] = {
      {10, 30, false, 5, 0, 0, false},     // first cell
      {10, 10, false, -1, -1, 0, false},   // header
      {45, 10, false, -1, -1, 0, false},   // just outside the grab zone
      {46, 10, false, -1, -1, 1, true},    // grab zone left of the edge: the zero-width column
      {53, 10, false, -1, -1, 1, true},    // right of the edge, still the first column's zone
      {54, 10, false, -1, -1, 2, false},   // past the zone: the fixed column
      {89, 30, false, 5, 2, 2, false},     // a fixed column has no zone
      {90, 50, false, 6, 3, 3, false},     //
      {119, 70, false, 7, 3, 3, true},     // last column's edge
      {123, 70, false, 7, 3, 3, true},     // its zone reaches beyond the columns
      {150, 70, false, 7, -1, -1, false},  // right of every column
      {150, 70, true, 7, 3, 3, false},     // rows extend to the full width
      {10, 84, false, -1, -1, 0, false},   // below the last row
      {10, 100, false, -1, -1, 0, false},  // outside the client area
      {-1, 30, false, -1, -1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << (c.fullWidth ? " full" : ""));
    ListLayout layout = SampleLayout();
    layout.rowsFullWidth = c.fullWidth;
    int row = 0, column = 0;
    EXPECT_EQ(HitTestList(layout, wxPoint(c.x, c.y), row, column), c.row >= 0);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(column, c.column);
    bool onEdge = !c.onEdge;
    EXPECT_EQ(HitTestListHeader(layout, wxPoint(c.x, c.y), &onEdge), c.y < 24 ? c.headerColumn : -1);
    if (c.y < 24) {
      EXPECT_EQ(onEdge, c.onEdge);
    }
    EXPECT_EQ(HitTestListColumn(layout, c.x, &onEdge), c.headerColumn);
    EXPECT_EQ(onEdge, c.onEdge);
  }

  // Right of the columns a row counts only with anyColumn, for the
  // placeholder row, or with rows reaching the full width.
  ListLayout layout = SampleLayout();
  EXPECT_EQ(HitTestListRow(layout, wxPoint(150, 30), false), -1);
  EXPECT_EQ(HitTestListRow(layout, wxPoint(150, 30), true), 5);
  layout.placeholderRow = 5;
  EXPECT_EQ(HitTestListRow(layout, wxPoint(150, 30), false), 5);

  // No header: nothing hits it.
  layout.headerHeight = 0;
  bool onEdge = true;
  EXPECT_EQ(HitTestListHeader(layout, wxPoint(10, 10), &onEdge), -1);
  EXPECT_FALSE(onEdge);
  EXPECT_EQ(HitTestListRow(layout, wxPoint(10, 10), false), 5);

  // Dragging an edge: the width is the mouse's distance from the column's left.
  layout.horizontalScroll = 5;
  EXPECT_EQ(DraggedColumnWidth(layout, 3, 100), 15);
  EXPECT_EQ(DraggedColumnWidth(layout, 3, 70), 0);
}

TEST(ListGeometry, CellParts) {
  // A 60 x 22 check box cell at (100, 30) with a 13 px box.
  ListCellShape shape;
  shape.type = T::CheckBox;
  shape.cell = wxRect(100, 30, 60, 22);
  shape.rowRight = 300;
  shape.checkBox = wxSize(13, 13);
  ListCellParts parts = LayoutListCell(kMetrics, shape);
  EXPECT_EQ(parts.checkBox, wxRect(123, 34, 13, 13));
  EXPECT_EQ(HitTestListCellPart(parts, wxPoint(125, 40)), ListCellPart::CheckBox);
  EXPECT_EQ(HitTestListCellPart(parts, wxPoint(102, 40)), ListCellPart::Content);
  EXPECT_EQ(HitTestListCellPart(parts, wxPoint(170, 40)), ListCellPart::None);
  shape.cell.width = 21;  // content of 13 is narrower than the 14 px minimum
  EXPECT_TRUE(LayoutListCell(kMetrics, shape).checkBox.IsEmpty());

  // An expander with an image before it; its text reaches to the row's end.
  shape.type = T::Expander;
  shape.cell = wxRect(0, 30, 60, 22);
  shape.image = wxSize(16, 16);
  parts = LayoutListCell(kMetrics, shape);
  EXPECT_EQ(parts.image, wxRect(6, 33, 16, 16));
  EXPECT_EQ(parts.expander, wxRect(26 + 4, 36, 9, 9));
  EXPECT_EQ(parts.text, wxRect(26 + 17, 30, 296 - 43, 22));
  EXPECT_EQ(HitTestListCellPart(parts, wxPoint(32, 40)), ListCellPart::Expander);
  EXPECT_EQ(HitTestListCellPart(parts, wxPoint(10, 40)), ListCellPart::Image);
  EXPECT_EQ(HitTestListCellPart(parts, wxPoint(200, 40)), ListCellPart::Content);

  // A choice cell's button sits at its right edge and takes room from the text.
  shape = ListCellShape();
  shape.type = T::Choice;
  shape.cell = wxRect(40, 30, 80, 22);
  shape.buttonShown = true;
  parts = LayoutListCell(kMetrics, shape);
  EXPECT_EQ(parts.button, wxRect(104, 30, 16, 21));
  EXPECT_EQ(parts.text, wxRect(44, 30, 72 - 16, 22));
  EXPECT_EQ(HitTestListCellPart(parts, wxPoint(110, 35)), ListCellPart::ChoiceButton);
  EXPECT_EQ(HitTestListCellPart(parts, wxPoint(200, 35)), ListCellPart::None);
  shape.buttonShown = false;
  EXPECT_EQ(HitTestListCellPart(LayoutListCell(kMetrics, shape), wxPoint(110, 35)), ListCellPart::Content);
}

TEST(ListGeometry, TextBands) {
  const auto two = ListTextBands("first\nsecond", wxRect(4, 10, 50, 21));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].text, "first");
  EXPECT_EQ(two[0].rect, wxRect(4, 10, 50, 10));
  EXPECT_EQ(two[1].text, "second");
  EXPECT_EQ(two[1].rect, wxRect(4, 20, 50, 11));

  const auto trailing = ListTextBands("only\n", wxRect(0, 0, 50, 20));
  ASSERT_EQ(trailing.size(), 2u);
  EXPECT_EQ(trailing[1].text, "");
  EXPECT_EQ(trailing[1].rect, wxRect(0, 10, 50, 10));
  EXPECT_EQ(ListTextBands("a\n\nb", wxRect(0, 0, 50, 30)).size(), 3u);
  EXPECT_EQ(ListTextBands("", wxRect(0, 0, 50, 30)).size(), 1u);
}

TEST(ListGeometry, ShorteningWithAnEllipsis) {
  int measured = 0;
  auto measure = [&measured](const wxString& text) {
    ++measured;
    return static_cast<int>(text.length()) * 8;
  };
  const wxString text = "abcdefghij";  // 80 px
  struct Case {
    int width;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {80, L"abcdefghij"}, {78, L"abcdefgh\u2026"}, {71, L"abcdefg\u2026"},
      {16, L"a\u2026"},    {8, L"\u2026"},          {7, L""},
      {0, L"abcdefghij"},  {-5, L"abcdefghij"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(ShortenListText(text, c.width, measure), wxString(c.expected));
  }
  // A long text in a narrow column is not measured once per character.
  measured = 0;
  EXPECT_EQ(ShortenListText(wxString('x', 1000), 40, measure), wxString(L"xxxx\u2026"));
  EXPECT_LT(measured, 20);
}

// A model without a window: rows are 20 pixels high in a 200 pixel area.
class FakeList : public ListModel {
 public:
  explicit FakeList(int rows) {
    AddColumnRecord("c0", false, 50);
    AddColumnRecord("c1", false, 70);
    for (int r = 0; r < rows; ++r) AppendRow(r);
  }
  int clientWidth = 100;

 protected:
  int RowHeightForLayout(int) const override { return 20; }
  int RowsAreaHeight() const override { return 200; }
  int ClientWidthForLayout() const override { return clientWidth; }
  void RefreshView(bool) override {}
  void RefreshRowView(int) override {}
  void ApplyScrollbar(ListScrollBar, const ListScrollState&) override {}
  void ApplyScrollPos(ListScrollBar, int) override {}
  void NotifySelectionChanged() override {}
  void CancelOpenEdit() override {}
};

TEST(ListGeometry, LayoutOfAModel) {
  FakeList list(30);
  list.HideColumn(0);
  list.ShowRow(4, false);
  list.SetTopRow(3);
  const ListLayout layout = BuildListLayout(list, wxSize(100, 224), 24, 4, [](int) { return 20; });
  ASSERT_EQ(layout.columns.size(), 1u);
  EXPECT_EQ(layout.columns[0].column, 1);
  // Rows 3, 5..13 fill the area; row 14 after them may show in part.
  ASSERT_EQ(layout.rows.size(), 11u);
  EXPECT_EQ(layout.rows.front().row, 3);
  EXPECT_EQ(layout.rows[1].row, 5);
  EXPECT_EQ(layout.rows.back().row, 14);
  EXPECT_EQ(layout.placeholderRow, -1);

  FakeList short_list(2);
  short_list.SetPlaceholderKind(ListPlaceholderKind::TextOnClick);
  const ListLayout withPlaceholder =
      BuildListLayout(short_list, wxSize(200, 224), 24, 4, [](int) { return 20; });
  EXPECT_EQ(withPlaceholder.placeholderRow, 2);
  ASSERT_EQ(withPlaceholder.rows.size(), 3u);
  // Right of the columns only the placeholder row answers.
  EXPECT_EQ(HitTestListRow(withPlaceholder, wxPoint(150, 50), false), -1);
  EXPECT_EQ(HitTestListRow(withPlaceholder, wxPoint(150, 70), false), 2);
}

TEST(ListGeometry, VerticalScrolling) {
  FakeList list(30);  // 10 rows fit
  EXPECT_TRUE(ScrollListPages(list, 1));
  EXPECT_EQ(list.GetTopRow(), 10);
  EXPECT_TRUE(ScrollListPages(list, 5));
  EXPECT_EQ(list.GetTopRow(), 20);  // the last page leaves no room under the last row
  EXPECT_FALSE(ScrollListPages(list, 1));
  EXPECT_TRUE(ScrollListPages(list, -1));
  EXPECT_EQ(list.GetTopRow(), 10);  // row 19 is now the last complete row
  EXPECT_TRUE(ScrollListLines(list, -3));
  EXPECT_EQ(list.GetTopRow(), 7);
  EXPECT_TRUE(ScrollListLines(list, -100));
  EXPECT_EQ(list.GetTopRow(), 0);
  EXPECT_FALSE(ScrollListLines(list, -1));

  list.ShowRow(1, false);
  struct Case {
    ListScrollAction action;
    int top, thumb, expected;
  };
  const Case cases[] = {
      {ListScrollAction::Top, 12, 0, 0},     {ListScrollAction::Bottom, 0, 0, 29},
      {ListScrollAction::LineDown, 0, 0, 2}, {ListScrollAction::LineUp, 2, 0, 0},
      {ListScrollAction::LineUp, 0, 0, 0},   {ListScrollAction::PageDown, 0, 0, 11},
      {ListScrollAction::PageUp, 12, 0, 2},  {ListScrollAction::PageUp, 2, 0, 0},
      {ListScrollAction::Thumb, 0, 1, 2},    {ListScrollAction::Thumb, 0, 99, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.action) << " from " << c.top);
    list.SetTopRow(c.top);
    ASSERT_EQ(list.GetTopRow(), c.top);
    EXPECT_EQ(VerticalScrollTarget(list, c.action, c.thumb), c.expected);
  }

  // Wheel: one notch down is three lines, or a page with page scrolling.
  list.SetTopRow(0);
  EXPECT_TRUE(ScrollListWheel(list, -120, 120, 3));
  EXPECT_EQ(list.GetTopRow(), 4);  // rows 2, 3, 4 (row 1 hidden)
  EXPECT_FALSE(ScrollListWheel(list, -60, 120, 3));
  EXPECT_FALSE(ScrollListWheel(list, -120, 0, 3));
  EXPECT_TRUE(ScrollListWheel(list, 120, 120, -1));
  EXPECT_EQ(list.GetTopRow(), 0);
}

TEST(ListGeometry, HorizontalScrolling) {
  using A = ListScrollAction;
  // 300 px of columns in a 100 px client: the maximum is 200.
  struct Case {
    A action;
    int current, thumb, expected;
  };
  const Case cases[] = {
      {A::Top, 50, 0, 0},      {A::Bottom, 50, 0, 200},    {A::LineUp, 0, 0, 0},
      {A::LineUp, 50, 0, 49},  {A::LineDown, 200, 0, 200}, {A::LineDown, 50, 0, 51},
      {A::PageUp, 50, 0, 0},   {A::PageDown, 50, 0, 150},  {A::PageDown, 150, 0, 200},
      {A::Thumb, 0, 120, 120}, {A::Thumb, 0, 500, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.action) << " from " << c.current);
    EXPECT_EQ(HorizontalScrollTarget(c.action, c.current, 300, 100, c.thumb), c.expected);
  }
  EXPECT_EQ(HorizontalScrollTarget(A::Bottom, 0, 80, 100, 0), 0);  // columns narrower than the client
}

}  // namespace

}  // namespace corvada
