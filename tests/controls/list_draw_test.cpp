// The list's measuring, scrolling, hover and painting on a display. Painting
// goes into a memory bitmap (kept as a PNG in the build folder for people to
// look at) and is checked with pixel probes.
#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include "controls/list_ctrl.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

struct ListFixture {
  TestFrame frame{wxSize(460, 260)};
  QvCcListCtrl* list;

  explicit ListFixture(const wxSize& size = wxSize(440, 240)) {
    list = new QvCcListCtrl(frame.panel(), wxID_ANY, wxDefaultPosition, size);
    frame.sizer()->Add(list, 0, wxALL, 4);
    frame.panel()->Layout();
    PumpEvents();
  }
};

wxColour Window() { return wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW); }

// Pixels of area other than the window colour and the grid-line colour.
int InkIn(const wxImage& image, const wxRect& area) {
  const wxColour grid = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  int ink = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      const wxColour pixel = MemoryCanvas::PixelAt(image, x, y);
      if (pixel != Window() && pixel != grid) ++ink;
    }
  }
  return ink;
}

TEST(ListDraw, EveryKindOfCellIsDrawnInItsPlace) {
  ListFixture f;
  QvCcListCtrl& list = *f.list;
  list.AppendColumn("", true);
  for (const char* title : {"Name", "On", "Kind", "Note", "Next"}) list.AppendColumn(title);
  list.SetColumnWidth(0, -1);
  const int widths[] = {0, 110, 40, 100, 60, 60};
  for (int c = 1; c < 6; ++c) list.SetColumnWidth(c, widths[c]);
  list.SetColumnDefaultCellType(2, ListCellType::CheckBox);
  list.SetColumnDefaultCellType(3, ListCellType::Choice);
  list.ShowCellButtonsAlways();
  wxBitmap icon(16, 16);
  {
    wxMemoryDC dc(icon);
    dc.SetBackground(*wxRED_BRUSH);
    dc.Clear();
  }
  const int image = list.AddImage(icon);

  list.AppendRowWithText(0, "Alpha");
  list.SetCellType(0, 1, ListCellType::Text);
  list.SetCellChecked(0, 2, true);
  list.SetCellText(0, 3, "Raw");
  list.AppendRowWithText(1, "Beta");
  list.SetCellType(1, 1, ListCellType::Expander);
  list.SetCellChecked(1, 1, true);
  list.SetCellImage(1, 1, image);
  list.SetCellText(1, 3, "Fast");
  list.SetCellText(1, 4, "A note far too long for its column");
  list.AppendRowWithText(2, "Gamma\nsecond line");
  list.SetCellBold(2, 1);
  list.SetCellText(2, 3, "Slow");
  list.SelectRow(2, ListSelect::Focus, true);
  list.SetPlaceholderKind(ListPlaceholderKind::DisplayOnly);
  list.SetPlaceholderText("Add a printer");
  list.StoreSortState(1, false);
  PumpEvents();

  const wxSize client = list.GetClientSize();
  MemoryCanvas canvas(client.x, client.y, *wxBLACK);
  // The mouse over the first row's marker column.
  wxRect marker;
  ASSERT_TRUE(list.GetCellRect(0, 0, marker));
  list.Render(canvas.dc(), wxPoint(marker.x + marker.width / 2, marker.y + marker.height / 2));
  const wxImage image_ = canvas.Image();
  const wxString folder = wxString::FromUTF8(CORVADA_LIST_RENDER_DIR);
  wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
  EXPECT_TRUE(image_.SaveFile(folder + "/QvCcListCtrl.png", wxBITMAP_TYPE_PNG));

  // The header is drawn; below the rows only the window colour is left.
  wxRect placeholder;
  ASSERT_TRUE(list.GetRowRect(3, placeholder));
  const int bottom = placeholder.GetBottom() + 1;
  EXPECT_EQ(
      MemoryCanvas::CountPixelsOtherThan(image_, wxRect(0, bottom, client.x, client.y - bottom), Window()),
      0);
  EXPECT_GT(InkIn(image_, list.GetHeaderRect().Intersect(wxRect(client))), 100);

  // Check boxes: drawn, and a checked one differs from an unchecked one.
  ListCellParts checked, unchecked;
  ASSERT_TRUE(list.GetCellParts(0, 2, wxDefaultPosition, checked));
  ASSERT_TRUE(list.GetCellParts(1, 2, wxDefaultPosition, unchecked));
  ASSERT_FALSE(checked.checkBox.IsEmpty());
  EXPECT_GT(InkIn(image_, checked.checkBox), checked.checkBox.width);
  EXPECT_GT(InkIn(image_, unchecked.checkBox), unchecked.checkBox.width);
  int differing = 0;
  for (int y = 0; y < checked.checkBox.height; ++y)
    for (int x = 0; x < checked.checkBox.width; ++x)
      differing += MemoryCanvas::PixelAt(image_, checked.checkBox.x + x, checked.checkBox.y + y) !=
                   MemoryCanvas::PixelAt(image_, unchecked.checkBox.x + x, unchecked.checkBox.y + y);
  EXPECT_GT(differing, 4);

  // The selected row has the native selection colour, the others the window's.
  const int flags = wxCONTROL_SELECTED | (list.HasKeyboardFocus() ? int(wxCONTROL_FOCUSED) : 0);
  MemoryCanvas reference(40, 20, *wxBLACK);
  wxRendererNative::Get().DrawItemSelectionRect(&list, reference.dc(), wxRect(0, 0, 40, 20), flags);
  const wxColour selection = reference.PixelAt(20, 10);
  wxRect selected, plain;
  ASSERT_TRUE(list.GetCellRect(2, 1, selected));
  ASSERT_TRUE(list.GetCellRect(1, 4, plain));
  EXPECT_NE(selection, Window());
  EXPECT_EQ(MemoryCanvas::PixelAt(image_, selected.x + 2, selected.y + selected.height / 2), selection);
  EXPECT_EQ(MemoryCanvas::PixelAt(image_, plain.x + 2, plain.y + plain.height / 2), Window());
  // Its two lines of text lie in the upper and the lower half.
  const wxRect upper(selected.x + 4, selected.y, 40, selected.height / 2);
  const wxRect lower(selected.x + 4, selected.y + selected.height / 2, 40, selected.height / 2);
  EXPECT_GT(MemoryCanvas::CountPixelsOtherThan(image_, upper, selection), 10);
  EXPECT_GT(MemoryCanvas::CountPixelsOtherThan(image_, lower, selection), 10);

  // A long text is cut to its cell: the empty cell beside it stays clean
  // (its right edge and bottom carry grid lines).
  wxRect note, next;
  ASSERT_TRUE(list.GetCellRect(1, 4, note));
  ASSERT_TRUE(list.GetCellRect(1, 5, next));
  EXPECT_GT(InkIn(image_, note), 20);
  EXPECT_EQ(InkIn(image_, wxRect(next.x, next.y, next.width - 1, next.height - 1)), 0);

  // The image (red) is drawn in the expander's row, the choice buttons at the
  // cells' right edges, the row marker under the mouse.
  ListCellParts expander, choice;
  ASSERT_TRUE(list.GetCellParts(1, 1, wxDefaultPosition, expander));
  ASSERT_FALSE(expander.image.IsEmpty());
  EXPECT_EQ(MemoryCanvas::PixelAt(image_, expander.image.x + 4, expander.image.y + 4), *wxRED);
  EXPECT_GT(InkIn(image_, expander.expander), 0);
  ASSERT_TRUE(list.GetCellParts(2, 3, wxDefaultPosition, choice));
  ASSERT_FALSE(choice.button.IsEmpty());
  EXPECT_GT(MemoryCanvas::CountPixelsOtherThan(image_, choice.button, selection), 10);
  EXPECT_EQ(MemoryCanvas::PixelAt(image_, marker.x + marker.width - 7, marker.y + marker.height / 2),
            wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
  EXPECT_TRUE(list.GetHoverFlags() & 2);
  EXPECT_EQ(list.GetHotRow(), 0);

  // The placeholder row shows its text.
  EXPECT_GT(InkIn(image_, wxRect(8, placeholder.y, 100, placeholder.height)), 20);
}

// A vertical grid line covers its row and no pixel more: below the last row
// the list is empty.
TEST(ListDraw, VerticalGridLinesEndWithTheirRow) {
  ListFixture f;
  QvCcListCtrl& list = *f.list;
  list.AppendColumn("A");
  list.AppendColumn("B");
  list.SetColumnWidth(0, 80);
  list.SetColumnWidth(1, 80);
  list.AppendRowWithText(0, "");
  list.SetGridLines(1);
  MemoryCanvas canvas(list.GetClientSize().x, list.GetClientSize().y);
  list.Render(canvas.dc());
  const wxImage image = canvas.Image();
  wxRect row;
  ASSERT_TRUE(list.GetRowRect(0, row));
  const wxColour grid = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  const int edge = row.x + 80 - 1;
  EXPECT_EQ(MemoryCanvas::PixelAt(image, edge, row.y + row.height / 2), grid);
  EXPECT_NE(MemoryCanvas::PixelAt(image, edge, row.y + row.height - 1), Window());
  EXPECT_EQ(MemoryCanvas::PixelAt(image, edge, row.y + row.height), Window());
}

TEST(ListDraw, HeightsAndFittedWidths) {
  ListFixture f;
  QvCcListCtrl& list = *f.list;
  const int charHeight = list.GetCharHeight();
  EXPECT_GE(list.GetHeaderHeight(), 24);
  EXPECT_EQ(list.GetMetric(kListLockedWidth), 20);
  EXPECT_EQ(list.GetMetric(99), 0);

  list.AppendColumn("", true);
  list.AppendColumn("Title");
  list.AppendColumn("On");
  list.SetColumnDefaultCellType(2, ListCellType::CheckBox);
  list.AppendRowWithText(0, "short");
  list.AppendRowWithText(0, "a much longer text");
  list.SetCellType(1, 1, ListCellType::Text);
  EXPECT_EQ(list.GetRowHeight(0), std::max(6 + charHeight, 14));  // label, then a check box
  EXPECT_EQ(list.GetRowHeight(1), 10 + charHeight);
  list.SetRowHeightFactor(1, 2.0);
  EXPECT_EQ(list.GetRowHeight(1), 2 * (10 + charHeight));

  list.AutoSizeColumns();
  EXPECT_EQ(list.GetColumnWidth(0), 20);  // locked, whatever it holds
  EXPECT_EQ(list.GetColumnWidth(1), list.GetCachedTextExtent("a much longer text").x + 8);
  EXPECT_EQ(list.GetColumnWidth(2), std::max(8 + 14, list.GetCachedTextExtent("On").x + 8));
  list.SetColumnWidth(1, -2);  // the title only
  EXPECT_EQ(list.GetColumnWidth(1), list.GetCachedTextExtent("Title").x + 8);
  list.SetColumnWidth(1, 300);
  EXPECT_EQ(list.GetColumnInitialWidth(1), 300);
  list.ResetColumnWidths();
  EXPECT_EQ(list.GetColumnWidth(1), 300);

  // Dragging the edge of column 1 to x = 100 makes it 80 wide.
  list.SetResizingColumn(1);
  list.DragColumnEdge(100);
  EXPECT_EQ(list.GetColumnWidth(1), 80);
  list.SetResizingColumn(-1);

  list.ShowHeader(false);
  EXPECT_EQ(list.GetHeaderHeight(), 0);
  EXPECT_TRUE(list.DoRowsExtendToFullWidth());
}

// A two-line row that the list's bottom edge cuts is drawn as a whole row
// would be, and cut off: its visible strip matches the same strip of a
// whole row with the same text, never both lines squeezed into it.
TEST(ListDraw, PartlyVisibleRowIsClippedNotCompressed) {
  ListFixture probe;
  probe.list->ShowHeader(false);
  probe.list->AppendColumn("Name");
  probe.list->SetColumnWidth(0, 200);
  probe.list->AppendRowWithText(0, "Alpha\nBeta");
  probe.list->SetRowHeightFactor(0, 2.0);
  const int rowHeight = probe.list->GetRowHeight(0);

  // Room for one whole row and two thirds of the next.
  ListFixture f(wxSize(220, rowHeight + 2 * rowHeight / 3));
  QvCcListCtrl& list = *f.list;
  list.ShowHeader(false);
  list.AppendColumn("Name");
  list.SetColumnWidth(0, 200);
  for (int row = 0; row < 2; ++row) {
    list.AppendRowWithText(0, "Alpha\nBeta");
    list.SetRowHeightFactor(row, 2.0);
  }
  PumpEvents();
  const wxSize client = list.GetClientSize();
  ASSERT_LT(client.y, 2 * rowHeight);
  MemoryCanvas canvas(client.x, client.y);
  list.Render(canvas.dc(), wxPoint(-1, -1), false);
  const wxImage image = canvas.Image();
  const int visible = client.y - rowHeight;
  EXPECT_GT(InkIn(image, wxRect(0, rowHeight, client.x, visible)), 0);
  int differing = 0;
  for (int y = 0; y < visible - 1; ++y) {
    for (int x = 0; x < client.x; ++x) {
      if (MemoryCanvas::PixelAt(image, x, y) != MemoryCanvas::PixelAt(image, x, rowHeight + y)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST(ListDraw, ScrollBarEventsMoveTheList) {
  ListFixture f(wxSize(200, 150));
  QvCcListCtrl& list = *f.list;
  list.AppendColumn("A");
  list.SetColumnWidth(0, 300);
  for (int i = 0; i < 40; ++i) list.AppendRowWithText(i, wxString::Format("row %d", i));
  auto send = [&](wxEventType type, int orient, int position = 0) {
    wxScrollWinEvent event(type, position, orient);
    event.SetEventObject(&list);
    list.GetEventHandler()->ProcessEvent(event);
  };
  const int lastVisible = list.GetLastVisibleRow();
  send(wxEVT_SCROLLWIN_PAGEDOWN, wxVERTICAL);
  EXPECT_EQ(list.GetTopRow(), lastVisible + 1);
  EXPECT_EQ(list.GetScrollPos(wxVERTICAL), lastVisible + 1);
  send(wxEVT_SCROLLWIN_BOTTOM, wxVERTICAL);
  EXPECT_EQ(list.GetLastVisibleRow(), 39);
  EXPECT_EQ(list.GetTopRow(), list.GetTopRowForBottom(39));
  send(wxEVT_SCROLLWIN_THUMBTRACK, wxVERTICAL, 3);
  EXPECT_EQ(list.GetTopRow(), 3);

  const int maximum = 300 - list.GetClientSize().x;
  EXPECT_EQ(list.GetScrollRange(wxHORIZONTAL), 300);
  send(wxEVT_SCROLLWIN_BOTTOM, wxHORIZONTAL);
  EXPECT_EQ(list.GetHorizontalScroll(), maximum);
  send(wxEVT_SCROLLWIN_LINEDOWN, wxHORIZONTAL);
  EXPECT_EQ(list.GetHorizontalScroll(), maximum);
  wxRect cell;
  ASSERT_TRUE(list.GetCellRect(3, 0, cell));
  EXPECT_EQ(cell.x, -maximum);

  wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
  wheel.m_wheelRotation = -240;
  wheel.m_wheelDelta = 120;
  wheel.m_linesPerAction = 3;
  list.GetEventHandler()->ProcessEvent(wheel);
  EXPECT_EQ(list.GetTopRow(), 9);
}

TEST(ListDraw, HoverSetsCursorsAndTooltipsOfCutTexts) {
  ListFixture f;
  QvCcListCtrl& list = *f.list;
  list.AppendColumn("Name");
  list.AppendColumn("Path");
  list.SetColumnWidth(0, 80);
  list.SetColumnWidth(1, 60);
  list.AppendRowWithText(0, "short");
  list.SetCellText(0, 1, "/a/path/much/longer/than/sixty/pixels");
  list.EnableCellTooltips(true);
  auto move = [&](int x, int y) {
    wxMouseEvent event(wxEVT_MOTION);
    event.SetPosition(wxPoint(x, y));
    event.SetEventObject(&list);
    list.GetEventHandler()->ProcessEvent(event);
  };
  const int rowY = list.GetHeaderHeight() + 4;
  move(10, rowY);
  EXPECT_EQ(list.GetHotCellRow(), 0);
  EXPECT_EQ(list.GetHotCellColumn(), 0);
  EXPECT_FALSE(list.IsCellTextTruncated(0, 0));
  EXPECT_EQ(list.GetToolTipText(), "");
  move(100, rowY);
  EXPECT_TRUE(list.IsCellTextTruncated(0, 1));
  EXPECT_EQ(list.GetToolTipText(), "/a/path/much/longer/than/sixty/pixels");

  // Over a column edge in the header the cursor is the split cursor.
  move(80, 5);
  EXPECT_EQ(list.GetHotCellRow(), -1);
  EXPECT_EQ(list.GetToolTipText(), "");
  EXPECT_TRUE(list.GetCursor().IsSameAs(list.GetSplitCursor()));
  move(40, 5);
  EXPECT_FALSE(list.GetCursor().IsSameAs(list.GetSplitCursor()));
}

}  // namespace

}  // namespace corvada
