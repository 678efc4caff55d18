/*
 * Tests for the list control on a real frame. They cover the style it forces at creation and
 * through its XRC handler, selection-change events that are posted to the parent, and how an
 * update lock merges those events and holds back scroll bars. They also check column widths taken
 * from titles and a text-extent cache, simulated clicks at cell centres, header redraws when a
 * column is retitled, and that a Pango-based measurer gives the same widths as the window's own
 * text extent. Each test builds its own TestFrame; the list belongs to the frame's panel, so no
 * test deletes it.
 */
#include "controls/list_ctrl.h"

#include <gtest/gtest.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "controls/pango_text_measurer.h"
#include "controls/word_wrap.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

// Style bits the list always ends up with; any border passed in is replaced by the theme border.
constexpr long kForced = wxVSCROLL | wxHSCROLL | wxBORDER_THEME | wxTAB_TRAVERSAL | wxWANTS_CHARS;

TEST(ListCtrl, CreateForcesItsOwnBorderAndScrollStyles) {
  // Each border, including none, must come out as the same forced set, while unrelated bits such
  // as wxCLIP_CHILDREN pass through unchanged.
  for (long border : {0L, long(wxBORDER_NONE), long(wxBORDER_STATIC), long(wxBORDER_SIMPLE),
                      long(wxBORDER_RAISED), long(wxBORDER_SUNKEN)}) {
    SCOPED_TRACE(border);
    const long style = QvCcListCtrl::AdjustStyle(border | wxCLIP_CHILDREN);
    EXPECT_EQ(style, kForced | wxCLIP_CHILDREN);
  }

  TestFrame f;
  wxFont font = f.panel()->GetFont();
  // Enlarging the panel font makes the check below prove that the list takes its parent's font,
  // not a default that could happen to match.
  font.SetPointSize(font.GetPointSize() + 3);
  f.panel()->SetFont(font);
  auto* list = new QvCcListCtrl(f.panel(), 42, wxDefaultPosition, wxSize(200, 100), wxBORDER_SUNKEN);
  // Masking with wxBORDER_SUNKEN shows that the requested sunken border was dropped and not kept
  // alongside the theme border.
  EXPECT_EQ(list->GetWindowStyleFlag() & (kForced | wxBORDER_SUNKEN), kForced);
  EXPECT_EQ(list->GetBackgroundStyle(), wxBG_STYLE_PAINT);
  EXPECT_EQ(list->GetFont(), font);
  EXPECT_TRUE(list->IsHeaderShown());
  EXPECT_FALSE(list->DoRowsExtendToFullWidth());
  EXPECT_EQ(list->GetGridLines(), 3);
  EXPECT_EQ(list->GetSelectionMode(), ListSelectionMode::Multiple);
  EXPECT_TRUE(list->GetSplitCursor().IsOk());
}

TEST(ListCtrl, XrcHandlerCreatesTheList) {
  const char* xrc = R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="TEST_PNL">
    <object class="QvCcListCtrl" name="TEST_LIST">
      <style>wxBORDER_SUNKEN</style><size>180,90</size><pos>5,6</pos><enabled>0</enabled>
    </object>
  </object>
</resource>)";
  // Standard handlers must be registered before the panel object is loaded; wxXmlResource takes
  // ownership of the added handler and of the loaded document.
  wxXmlResource::Get()->InitAllHandlers();
  wxXmlResource::Get()->AddHandler(new QvCcListCtrlXmlHandler);
  wxStringInputStream stream(xrc);
  auto* document = new wxXmlDocument(stream);
  ASSERT_TRUE(document->IsOk());
  ASSERT_TRUE(wxXmlResource::Get()->LoadDocument(document, "list_ctrl_test"));
  TestFrame f;
  wxPanel* panel = wxXmlResource::Get()->LoadPanel(f.panel(), "TEST_PNL");
  ASSERT_NE(panel, nullptr);
  auto* list = wxDynamicCast(panel->FindWindow("TEST_LIST"), QvCcListCtrl);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetWindowStyleFlag() & (kForced | wxBORDER_SUNKEN), kForced);
  EXPECT_EQ(list->GetSize(), wxSize(180, 90));
  EXPECT_EQ(list->GetPosition(), wxPoint(5, 6));
  EXPECT_FALSE(list->IsEnabled());
  EXPECT_TRUE(list->IsHeaderShown());
  // The resource table is global, so unloading keeps this resource name from leaking into later
  // tests.
  wxXmlResource::Get()->Unload("list_ctrl_test");
}

TEST(ListCtrl, SelectionChangesAreQueuedToTheParent) {
  TestFrame f;
  auto* list = new QvCcListCtrl(f.panel(), 42, wxDefaultPosition, wxSize(200, 150));
  list->AppendColumn("Name");
  for (int i = 0; i < 3; ++i) list->AppendRowWithText(i, "row");
  std::vector<wxObject*> seen;
  f.panel()->Bind(EVT_QVCC_LIST_SELECTION_CHANGED, [&](wxCommandEvent& event) {
    EXPECT_EQ(event.GetId(), 42);
    seen.push_back(event.GetEventObject());
  });
  // Two separate changes with no lock held should give two events; neither is delivered until the
  // event loop runs.
  list->SelectRow(1, ListSelect::Focus, true);
  list->SelectRow(2, ListSelect::Select, false);
  EXPECT_TRUE(seen.empty());  // delivered later, not from inside the change
  PumpEvents();
  EXPECT_EQ(seen, (std::vector<wxObject*>{list, list}));

  // Only the second deletion removes a selected row, so the count is expected to grow by exactly
  // one.
  list->DeleteRow(0);  // not selected
  list->DeleteRow(1);  // was row 2, selected
  PumpEvents();
  EXPECT_EQ(seen.size(), 3u);
  std::vector<int> selected;
  list->GetSelectedRows(selected);
  EXPECT_EQ(selected, std::vector<int>{0});  // the row first at 1
}

// However many changes an update lock covers, the parent hears of them once,
// when the lock ends; a lock with no change sends nothing.
TEST(ListCtrl, SelectionChangesUnderTheLockAreOneEvent) {
  TestFrame f;
  auto* list = new QvCcListCtrl(f.panel(), 42, wxDefaultPosition, wxSize(200, 150));
  list->AppendColumn("Name");
  for (int i = 0; i < 50; ++i) list->AppendRowWithText(i, "row");
  int seen = 0;
  f.panel()->Bind(EVT_QVCC_LIST_SELECTION_CHANGED, [&](wxCommandEvent&) { ++seen; });
  {
    // Lockers nest by count, so only the end of the outer locker releases the event.
    QvCcListCtrlUpdateLocker outer(list);
    QvCcListCtrlUpdateLocker inner(list);
    for (int i = 0; i < 50; ++i) list->SelectRow(i, ListSelect::Select, false);
    list->DeleteRow(3);
    // Pumping while still locked shows that nothing was even queued.
    PumpEvents();
    EXPECT_EQ(seen, 0);
  }
  PumpEvents();
  EXPECT_EQ(seen, 1);
  { QvCcListCtrlUpdateLocker idle(list); }
  PumpEvents();
  EXPECT_EQ(seen, 1);
}

TEST(ListCtrl, ColumnsAreAsWideAsTheirTitleAndTextIsMeasuredOnce) {
  TestFrame f;
  auto* list = new QvCcListCtrl(f.panel(), wxID_ANY, wxDefaultPosition, wxSize(300, 150));
  int width = 0, height = 0;
  list->GetTextExtent("Printer name", &width, &height);
  // A column starts as wide as its title plus 8 pixels of padding.
  EXPECT_EQ(list->GetColumnWidth(list->AppendColumn("Printer name")), width + 8);
  // With an empty title only the 8-pixel padding is left.
  EXPECT_EQ(list->GetColumnWidth(list->AppendColumn("", true)), 8);
  // The cached height comes from measuring "Ag", so every cached entry shares one line height;
  // this call also stores "Ag".
  EXPECT_EQ(list->GetCachedTextExtent("Printer name"), wxSize(width, list->GetCachedTextExtent("Ag").y));
  EXPECT_EQ(list->GetTextExtentCacheEntries(), 3u);  // "Printer name", "", "Ag"
  // The variant with the extra flags is its own cache entry; calling it twice adds one entry, not
  // two.
  list->GetCachedTextExtent("Printer name", true, false);
  EXPECT_GT(list->GetCachedTextExtent("Printer name", true, false).x, width);
  EXPECT_EQ(list->GetTextExtentCacheEntries(), 4u);
}

TEST(ListCtrl, UpdateLockHoldsScrollBarsAndRefreshesOfTheWindow) {
  TestFrame f;
  auto* list = new QvCcListCtrl(f.panel(), wxID_ANY, wxDefaultPosition, wxSize(200, 120));
  f.sizer()->Add(list, 1, wxEXPAND);
  f.panel()->Layout();
  PumpEvents();
  list->AppendColumn("Name");
  // Held in a unique_ptr so the lock can be ended in the middle of the test with reset().
  auto locker = std::make_unique<QvCcListCtrlUpdateLocker>(list);
  for (int i = 0; i < 100; ++i) list->AppendRowWithText(i, "row");
  // Under the lock the list reports the logical position, while the native bar, reached through
  // wxPanel, is left untouched.
  list->SetScrollPos(wxVERTICAL, 12);
  EXPECT_EQ(list->GetScrollPos(wxVERTICAL), 12);
  EXPECT_EQ(list->wxPanel::GetScrollPos(wxVERTICAL), 0);
  EXPECT_LT(list->wxPanel::GetScrollRange(wxVERTICAL), 100);
  locker.reset();
  EXPECT_EQ(list->GetUpdateLockCount(), 0);
  // On unlock the native range is set to the row count, 100.
  EXPECT_EQ(list->wxPanel::GetScrollRange(wxVERTICAL), 100);
  EXPECT_EQ(list->wxPanel::GetScrollPos(wxVERTICAL), 0);  // the bar computed at unlock
  // The horizontal range is the total width of the columns, here just column 0.
  EXPECT_EQ(list->GetScrollRange(wxHORIZONTAL), list->GetColumnWidth(0));

  // A locker may outlive its list.
  QvCcListCtrlUpdateLocker late(list);
  // Destroy only schedules deletion; the pump deletes the list, and "late" is destroyed afterwards
  // at the end of the scope.
  list->Destroy();
  PumpEvents();
}

TEST(ListCtrl, ClickCellPressesAndReleasesAtTheCellCentre) {
  TestFrame f;
  auto* list = new QvCcListCtrl(f.panel(), wxID_ANY, wxDefaultPosition, wxSize(300, 200));
  list->AppendColumn("A");
  list->AppendColumn("B");
  list->AppendRowWithText(0, "one");
  list->AppendRowWithText(0, "two");
  std::vector<std::pair<wxEventType, wxPoint>> clicks;
  auto record = [&clicks](wxMouseEvent& e) { clicks.emplace_back(e.GetEventType(), e.GetPosition()); };
  list->Bind(wxEVT_LEFT_DOWN, record);
  list->Bind(wxEVT_LEFT_UP, record);

  wxRect cell;
  // Row 1, column 1 starts after column 0's width and below the header plus row 0's height.
  ASSERT_TRUE(list->GetCellRect(1, 1, cell));
  EXPECT_EQ(cell.x, list->GetColumnWidth(0));
  EXPECT_EQ(cell.y, list->GetHeaderHeight() + list->GetRowHeight(0));
  list->ClickCell(1, 1);
  // Integer halves, so the centre is rounded down on odd sizes.
  const wxPoint centre(cell.x + cell.width / 2, cell.y + cell.height / 2);
  EXPECT_EQ(clicks, (std::vector<std::pair<wxEventType, wxPoint>>{{wxEVT_LEFT_DOWN, centre},
                                                                  {wxEVT_LEFT_UP, centre}}));

  clicks.clear();
  // Clicking a hidden column or a row that does not exist must send no mouse events.
  list->HideColumn(1);
  list->ClickCell(1, 1);
  list->ClickCell(5, 0);
  EXPECT_TRUE(clicks.empty());
}

// Records the areas the list asks to redraw.
class RefreshSpyList : public QvCcListCtrl {
 public:
  using QvCcListCtrl::QvCcListCtrl;
  std::vector<wxRect> refreshed;
  void Refresh(bool eraseBackground, const wxRect* rect) override {
    // A null rect means the whole window and is recorded as an empty wxRect.
    refreshed.push_back(rect ? *rect : wxRect());
    QvCcListCtrl::Refresh(eraseBackground, rect);
  }
};

// What a language switch does to a list column: new title, header redrawn,
// then the widths fitted again.
TEST(ListCtrl, RetitledColumnRedrawsTheHeaderAndFitsTheNewTitle) {
  TestFrame f;
  auto* list = new RefreshSpyList(f.panel(), wxID_ANY, wxDefaultPosition, wxSize(400, 150));
  const int name = list->AppendColumn("Name");
  list->AppendColumn("Size");
  list->AppendRowWithText(0, "a");
  const int before = list->GetColumnWidth(name);
  list->refreshed.clear();

  list->SetColumnTitle(name, "Nom du fichier imprimé");
  EXPECT_EQ(list->GetColumnTitle(name), "Nom du fichier imprimé");
  // Retitling redraws exactly the header area and nothing else.
  EXPECT_EQ(list->refreshed, std::vector<wxRect>{list->GetHeaderRect()});
  EXPECT_EQ(list->GetColumnWidth(name), before);  // until sized again
  list->ResetColumnWidths();
  // ResetColumnWidths fits the new title with the same 8-pixel padding.
  EXPECT_EQ(list->GetColumnWidth(name), list->GetCachedTextExtent("Nom du fichier imprimé").x + 8);

  list->refreshed.clear();
  // Setting the same title again, or titling a column index that does not exist, triggers no
  // redraw and adds no column.
  list->SetColumnTitle(name, "Nom du fichier imprimé");
  list->SetColumnTitle(7, "missing");
  list->SetColumnTitle(-1, "missing");
  EXPECT_TRUE(list->refreshed.empty());
  EXPECT_EQ(list->GetColumnCount(), 2);
}

}  // namespace

namespace {

// Texts of every kind a cell can hold: the measuring shortcuts for ASCII must
// give what the window's own text extent gives, and everything else must
// still reach it.
const std::vector<wxString>& VariedTexts() {
  // Built once, on first call, as a static local.
  static const std::vector<wxString> texts = {"",
                                              "W",
                                              " ",
                                              "-",
                                              "document-00042.pdf",
                                              "2026-12-13 14:05:59",
                                              "12345",
                                              "1/2 10:30 -7.5%",
                                              "  padded  ",
                                              "AVAWATTo Ty.",
                                              "office fi fl ffi ffl",
                                              "/home/user/Hot Folder 3/document-19999.pdf",
                                              "~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./",
                                              wxString::FromUTF8("Ünïcödé Straße"),
                                              wxString::FromUTF8("打印机 プリンター"),
                                              wxString::FromUTF8("שלום עולם"),
                                              wxString::FromUTF8("مرحبا بالعالم"),
                                              wxString::FromUTF8("abc שלום 123"),
                                              wxString::FromUTF8("🖨 printer"),
                                              wxString::FromUTF8("e\xcc\x81t\xc3\xa9"),
                                              "a\tb",
                                              "a\nlonger line",
                                              wxString::FromUTF8("a\xe2\x80\x8b"
                                                                 "b"),
                                              "123 456",
                                              "(1) [2]"};
  return texts;
}

}  // namespace

TEST(ListCtrl, ColumnSizingMeasuresAsTheWindowDoes) {
  TestFrame f;
  wxWindow& window = *f.panel();
  std::vector<wxFont> fonts;
  const wxFont base = window.GetFont();
  fonts.push_back(base);
  fonts.push_back(base.Bold());
  fonts.push_back(base.Italic());
  fonts.push_back(base.Bold().Italic());
  fonts.push_back(base.Scaled(1.7f));
  fonts.push_back(wxFont(wxFontInfo(11).Family(wxFONTFAMILY_TELETYPE)));
  fonts.push_back(wxFont(wxFontInfo(9).Family(wxFONTFAMILY_ROMAN)));
  // A right-to-left window changes how texts without a letter are laid out.
  for (wxLayoutDirection direction : {wxLayout_LeftToRight, wxLayout_RightToLeft}) {
    // The direction is set before the measurer is created for each font.
    window.SetLayoutDirection(direction);
    for (const wxFont& font : fonts) {
      SCOPED_TRACE(font.GetNativeFontInfoDesc() + (direction == wxLayout_RightToLeft ? " rtl" : ""));
      // One measurer per font and direction, compared with the window's extent for that same font.
      PangoTextMeasurer measurer(window, font);
      // Twice: the second round meets what the first one set up.
      for (int round = 0; round < 2; ++round) {
        for (const wxString& text : VariedTexts()) {
          int expected = 0;
          window.GetTextExtent(text, &expected, nullptr, nullptr, nullptr, &font);
          // The round index is unused in the body; the second pass runs exactly the same checks
          // against the state the first pass left.
          EXPECT_EQ(measurer.TextWidth(WxToWide(text)), expected) << text;
        }
      }
    }
  }
  // Restored so that the list created below lays out left to right.
  window.SetLayoutDirection(wxLayout_LeftToRight);

  // The list's column sizing over the same texts, some bold, matches measuring
  // each cell on its own.
  auto* list = new QvCcListCtrl(f.panel(), wxID_ANY);
  f.sizer()->Add(list, 1, wxEXPAND);
  list->AppendColumn("T");
  int expected = 0;
  for (std::size_t i = 0; i < VariedTexts().size(); ++i) {
    const wxString& text = VariedTexts()[i];
    const int row = list->AppendRowWithText(0, text);
    wxFont font = list->GetFont();
    // Rows 0, 3, 6 and so on are bold, and the expected width is measured with the bold font for
    // those rows.
    if (i % 3 == 0) {
      list->SetCellBold(row, 0);
      font.MakeBold();
    }
    int width = 0;
    list->GetTextExtent(text, &width, nullptr, nullptr, nullptr, &font);
    expected = std::max(expected, width);
  }
  // Emptying the cache makes AutoSizeColumns measure every cell anew instead of reusing stored
  // extents.
  list->DiscardTextExtentCache();
  list->AutoSizeColumns();
  // The widest cell plus 8 pixels of padding; this assumes the title "T" is narrower than that
  // cell.
  EXPECT_EQ(list->GetColumnWidth(0), expected + 8);
}

}  // namespace corvada
