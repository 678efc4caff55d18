/*
 * Draws and drives a list panel whose rows, columns, selection and scroll state come from the
 * class's own accessors. Mouse, key, scroll and paint events arrive through the event table and
 * become calls to scrolling, hit testing, column sizing and hover updates. Every paint redraws
 * rows, cells and the header through the native renderer. Geometry is derived on demand from
 * cached toolkit measures, a cached client size and cached row heights, each dropped when the
 * font, system colours, DPI or scroll bars change. Vertical scroll-bar updates made outside the
 * update lock are merged into one pending state, which is applied before painting, before
 * scrolling and before a position change.
 */
#include "controls/list_ctrl.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "controls/pango_text_measurer.h"
#include "controls/theme.h"
#include "controls/word_wrap.h"
#include "platform/gui/tooltip.h"

namespace corvada {

wxDEFINE_EVENT(EVT_QVCC_LIST_SELECTION_CHANGED, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(QvCcListCtrl, wxPanel);

namespace {

// Measures with a window's text extent in a given font, which works before
// the window is shown (a client DC would not).
class WindowFontMeasurer final : public TextMeasurer {
 public:
  // Holds references to the window and font only, so it must not outlive them; here it is built as
  // a temporary for a single MeasureText call.
  WindowFontMeasurer(const wxWindow& window, const wxFont& font) : m_window(window), m_font(font) {}
  int TextWidth(std::u16string_view text) const override {
    int width = 0;
    m_window.GetTextExtent(WideToWx(text), &width, nullptr, nullptr, nullptr, &m_font);
    return width;
  }
  int LineHeight() const override {
    int height = 0;
    // The sample has both a tall capital and a descender, so the reported height spans a whole
    // text line rather than a short word.
    m_window.GetTextExtent(wxS("Ag"), nullptr, &height, nullptr, nullptr, &m_font);
    return height;
  }

 private:
  const wxWindow& m_window;
  const wxFont& m_font;
};

// Builds the extent-cache key from weight, style, fractional point size and face name, so bold and
// italic variants of one font cache separately. For an invalid font only valid is set to false and
// every other field keeps its default.
ListFontKey FontKey(const wxFont& font) {
  ListFontKey key;
  key.valid = font.IsOk();
  if (!key.valid) return key;
  key.weight = font.GetNumericWeight();
  key.style = static_cast<int>(font.GetStyle());
  key.pointSize = font.GetFractionalPointSize();
  key.faceName = font.GetFaceName();
  return key;
}

// Translates between the list's own scroll-bar enum and wx orientations; BarOf treats any value
// other than wxVERTICAL as horizontal.
int Orientation(ListScrollBar bar) { return bar == ListScrollBar::Vertical ? wxVERTICAL : wxHORIZONTAL; }

ListScrollBar BarOf(int orient) {
  return orient == wxVERTICAL ? ListScrollBar::Vertical : ListScrollBar::Horizontal;
}

}  // namespace

QvCcListCtrl::~QvCcListCtrl() {
  // The handlers destroy their editors while the list is still whole; no edit
  // events while it goes.
  m_editHandler = nullptr;
  // Clearing the handlers destroys any open editors here, before the panel's own destruction
  // starts.
  m_editHandlers.clear();
}

// Any border the caller asked for is removed and replaced by the theme border. Both scroll bars
// are always added, and wxWANTS_CHARS lets the list see Tab and arrow keys itself. For example,
// wxBORDER_SUNKEN | wxVSCROLL comes back with the sunken bit cleared and wxBORDER_THEME set.
long QvCcListCtrl::AdjustStyle(long style) {
  style &= ~static_cast<long>(wxBORDER_NONE | wxBORDER_STATIC | wxBORDER_SIMPLE | wxBORDER_RAISED |
                              wxBORDER_SUNKEN);
  return style | wxVSCROLL | wxHSCROLL | wxBORDER_THEME | wxTAB_TRAVERSAL | wxWANTS_CHARS;
}

bool QvCcListCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                          const wxString& name) {
  // Everything is painted by the list, so nothing erases first.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // m_created turns true only after the native window exists. Until then, measuring, header
  // height, client size and refresh helpers return zero or do nothing.
  if (!wxPanel::Create(parent, id, pos, size, AdjustStyle(style), name)) return false;
  m_created = true;
  // Fixed, so that a theme change of the parent does not repaint the rows.
  SetBackgroundColour(GetBackgroundColour());
  // The list starts with the parent's font when the parent has a valid one; SetFont also drops the
  // cached measures.
  if (parent && parent->GetFont().IsOk()) SetFont(parent->GetFont());
  // Shown by UpdateHover while the mouse is over a resizable column edge in the header.
  m_splitCursor = wxCursor(wxCURSOR_SIZEWE);
  Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
    event.Skip();
    ForgetMeasures();
  });
  // The toolkit may lay the window out again (a scroll bar shown or hidden)
  // without a size event of the list's own.
  Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
    event.Skip();
    // Forces ClientSizeForLayout to ask the toolkit again on the next layout, after any layout
    // pass the toolkit ran on its own.
    m_clientSizeKnown = false;
  });
  Bind(wxEVT_DPI_CHANGED, [this](wxDPIChangedEvent& event) {
    event.Skip();
    ForgetMeasures();
    // Text widths measured at the old DPI are wrong at the new one, so the extent cache is emptied
    // too, not only the toolkit measures.
    DiscardTextExtentCache();
  });
  // Editors ask to be deleted through a queued event, so an editor is not destroyed inside its own
  // handler.
  Bind(EVT_QVCC_LIST_DELETE_EDITOR, &QvCcListCtrl::OnDeleteEditor, this);
  for (wxEventType type : {EVT_QVCC_LIST_TEXT_EDIT_STARTED, EVT_QVCC_LIST_EDIT_TEXT_CHANGED,
                           EVT_QVCC_LIST_TEXT_EDIT_CANCELLED, EVT_QVCC_LIST_TEXT_EDIT_COMMITTED})
    Bind(wxEventTypeTag<QvCcListEvent>(type), &QvCcListCtrl::OnSelfStoredText, this);
  // Brings state possibly set up before creation into a consistent shape. No edit is left open,
  // the scroll position lies within range and the sort column is valid. The header is shown and
  // grid lines are set to 3, which DrawGridLines reads as bit 1 for column lines and bit 2 for row
  // lines.
  CancelOpenEdit();
  AdjustScrollPosition();
  ValidateSortColumn();
  ShowHeader(true);
  SetGridLines(3);
  // Goes through this class's Refresh, so an update lock taken before creation only records the
  // request.
  Refresh();
  return true;
}

int QvCcListCtrl::AppendColumn(const wxString& title, bool locked) {
  // A new column starts as wide as its title plus GetMetric(4) on each side. With a 60-pixel title
  // and GetMetric(4) returning 6, it starts 72 pixels wide; a negative extent counts as 0.
  const int titleWidth = std::max(0, GetCachedTextExtent(title).x);
  return AddColumnRecord(title, locked, titleWidth + 2 * GetMetric(4));
}

int QvCcListCtrl::AddImage(const wxBitmap& bitmap) {
  ImageEntry entry;
  // An invalid bitmap still takes an entry with an empty bitmap, so the indices handed out for
  // later images are not shifted; GetImage returns wxNullBitmap for it.
  if (bitmap.IsOk()) entry.bitmap = bitmap;
  m_images.push_back(std::move(entry));
  return AddImageSlot();
}

const wxBitmap& QvCcListCtrl::GetImage(int index) const {
  // Any index outside the list, such as the -1 of a cell without an image, yields wxNullBitmap.
  if (index < 0 || index >= static_cast<int>(m_images.size())) return wxNullBitmap;
  return m_images[index].bitmap;
}

wxColour QvCcListCtrl::GetRowBackground(int) const {
  // Every row gets the system window colour here, whatever its index.
  return wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
}

wxSize QvCcListCtrl::GetCachedTextExtent(const wxString& text, bool bold, bool italic) {
  wxFont font = GetFont();
  if (bold) font.MakeBold();
  if (italic) font.MakeItalic();
  return GetCachedTextExtent(text, font);
}

wxSize QvCcListCtrl::GetCachedTextExtent(const wxString& text, const wxFont& font) {
  // Before creation the window cannot measure, so every text is 0×0. Afterwards the size comes
  // from the shared extent cache, keyed by the font, and is measured through the window only on a
  // miss.
  if (!m_created) return wxSize(0, 0);
  const ListTextExtent extent = MeasureText(FontKey(font), WindowFontMeasurer(*this, font), text);
  return wxSize(extent.width, extent.height);
}

// ---- Layout ----

const QvCcListCtrl::ToolkitMeasures& QvCcListCtrl::Measures() const {
  // Filled lazily and kept until ForgetMeasures clears valid. Before creation, char height and
  // header button height stay 0 and valid stays false, so each call measures again.
  if (m_measures.valid) return m_measures;
  // The native renderer takes a non-const window, even for a query.
  auto* self = const_cast<QvCcListCtrl*>(this);
  m_measures.themes = ThemesActive();
  m_measures.thumbWidth = SystemMetric(wxSYS_HTHUMB_X, this);
  m_measures.charHeight = m_created ? GetCharHeight() : 0;
  m_measures.headerButtonHeight = m_created ? wxRendererNative::Get().GetHeaderButtonHeight(self) : 0;
  // Only a created window measures for real; before that nothing is kept.
  m_measures.valid = m_created;
  return m_measures;
}

void QvCcListCtrl::ForgetMeasures() {
  m_measures.valid = false;
  m_clientSizeKnown = false;
  // Row heights are built from the char height, so they are dropped together with the measures.
  ForgetRowHeights();
}

void QvCcListCtrl::FitMinWidthToColumns() {
  // The minimum width covers the shown columns at one extra pixel each, a vertical scroll bar and
  // the window frame, and it only grows. For example, columns of 100 and 50 with a 15-pixel bar
  // and a 2-pixel frame give 101 + 51 + 15 + 2 = 169.
  int width = 0;
  for (int c = 0; c < GetColumnCount(); ++c) {
    if (IsColumnShown(c)) width += GetColumnWidth(c) + 1;
  }
  width += wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + (GetSize().x - GetClientSize().x);
  const wxSize min = GetMinSize();
  SetMinSize(wxSize(std::max(min.x, width), min.y));
}

wxSize QvCcListCtrl::DoGetBestSize() const {
  wxSize size = GetMinSize();
  // The best size is just the minimum size, with unset parts filled by 1. A list never asks for
  // room for its rows: a minimum of (-1, 80) gives (1, 80).
  size.SetDefaults(wxSize(1, 1));
  return size;
}

bool QvCcListCtrl::SetFont(const wxFont& font) {
  const bool changed = wxPanel::SetFont(font);
  // The measures are forgotten even when the font did not change.
  ForgetMeasures();
  return changed;
}

int QvCcListCtrl::GetMetric(int index) const {
  const ToolkitMeasures& measures = Measures();
  // Metrics come from the default table, which varies only with whether themes are active and with
  // the scroll thumb width.
  return DefaultListMetric(index, measures.themes, measures.thumbWidth);
}

ListMetrics QvCcListCtrl::GetMetrics() const {
  ListMetrics metrics;
  for (int i = 0; i < kListMetricCount; ++i) metrics.values[i] = GetMetric(i);
  return metrics;
}

int QvCcListCtrl::GetRowHeight(int row) const {
  // A placeholder row's height depends only on its kind.
  if (IsPlaceholderRow(row)) return GetPlaceholderRowHeight();
  int height = 0;
  if (GetCachedRowHeight(row, height)) return height;
  std::vector<ListCellType> types(GetColumnCount());
  for (int c = 0; c < GetColumnCount(); ++c) types[c] = GetCellType(row, c);
  const wxBitmap& image = GetImage(GetCellImage(row, 0));
  // The image height is taken from column 0's image only, and -1 means no image. Row kind, factor
  // and fixed height are passed through so the helper can choose a computed, scaled or fixed
  // height.
  height = ListRowHeight(GetMetrics(), Measures().charHeight, types, image.IsOk() ? image.GetHeight() : -1,
                         GetRowHeightKind(row), GetRowHeightFactor(row), GetRowFixedHeight(row));
  // Before creation the char height is still 0, so the result is returned but not cached.
  if (m_created) StoreRowHeight(row, height);
  return height;
}

int QvCcListCtrl::GetHeaderHeight() const {
  if (!m_created) return 0;
  // Zero before creation; afterwards it depends on whether the header is shown and on the native
  // header button height.
  return ListHeaderHeight(IsHeaderShown(), Measures().headerButtonHeight);
}

int QvCcListCtrl::GetPlaceholderRowHeight() const {
  const int charHeight = Measures().charHeight;
  // For example, with a char height of 14 and a row padding of 4, a display-only placeholder is 18
  // high. Every kind other than None and DisplayOnly uses the text-row padding instead.
  switch (GetPlaceholderKind()) {
    case ListPlaceholderKind::None:
      return 0;
    case ListPlaceholderKind::DisplayOnly:
      return GetMetric(kListRowPadding) + charHeight;
    default:
      return GetMetric(kListTextRowPadding) + charHeight;
  }
}

wxRect QvCcListCtrl::GetRowsRect() const {
  const int scroll = GetHorizontalScroll();
  const int total = GetShownColumnsWidth();
  const wxSize client = ClientSizeForLayout();
  // Rows start left of the client area by the horizontal scroll. With full-width rows they reach
  // at least the right edge of the view: a 400-pixel client, a scroll of 50 and columns totalling
  // 300 give a width of 450, otherwise 300.
  const int width = DoRowsExtendToFullWidth() ? std::max(client.x + scroll, total) : total;
  // The rows area starts below the header, and its height never goes negative when the client is
  // smaller than the header.
  return wxRect(-scroll, GetHeaderHeight(), width, std::max(0, client.y - GetHeaderHeight()));
}

wxRect QvCcListCtrl::GetHeaderRect() const {
  const int scroll = GetHorizontalScroll();
  // The header is widened by the scroll, so its right end still meets the client's right edge once
  // shifted left.
  return wxRect(-scroll, 0, ClientSizeForLayout().x + scroll, GetHeaderHeight());
}

ListLayout QvCcListCtrl::GetLayout() const {
  // A fresh layout is built on each call from the live client size, with row heights obtained
  // through GetRowHeight and so through the row-height cache.
  return BuildListLayout(*this, m_created ? GetClientSize() : wxSize(0, 0), GetHeaderHeight(),
                         GetMetric(kListGrabZone), [this](int row) { return GetRowHeight(row); });
}

bool QvCcListCtrl::GetRowRect(int row, wxRect& rect) const {
  // Rows above the top row, or hidden rows that are not the placeholder, have no rectangle.
  if (row < GetTopRow() || (!IsRowShown(row) && !IsPlaceholderRow(row))) return false;
  const int lastVisible = GetLastVisibleRow();
  // Only the row right after the last visible one may still be partly shown.
  if (row > lastVisible) {
    int next = lastVisible;
    if (!GetNextItem(ListItemKind::ShownRowsAndPlaceholder, next) || next != row) return false;
  }
  const wxRect rows = GetRowsRect();
  int y = rows.y;
  // Starts one before the top row so that the first GetNextItem call can land on the top row
  // itself. Heights of the rows passed are then added up to reach the wanted row's y.
  int candidate = GetTopRow() - 1;
  while (GetNextItem(ListItemKind::ShownRowsAndPlaceholder, candidate)) {
    if (candidate == row) {
      rect = wxRect(rows.x, y, rows.width, GetRowHeight(row));
      return true;
    }
    // Only the row right after the last visible one may still be partly shown.
    if (candidate > lastVisible) return false;
    y += GetRowHeight(candidate);
  }
  return false;
}

bool QvCcListCtrl::GetCellRect(int row, int column, wxRect& rect) const {
  if (!IsColumnShown(column)) return false;
  wxRect rowRect;
  if (!GetRowRect(row, rowRect)) return false;
  // The cell's x is the row's x plus the widths of the shown columns before it; hidden columns
  // take no room.
  int x = rowRect.x;
  for (int c = 0; c < column; ++c)
    if (IsColumnShown(c)) x += GetColumnWidth(c);
  rect = wxRect(x, rowRect.y, GetColumnWidth(column), rowRect.height);
  return true;
}

bool QvCcListCtrl::GetCellParts(int row, int column, const wxPoint& mouse, ListCellParts& parts) const {
  wxRect cell, rowRect;
  if (!GetCellRect(row, column, cell) || !GetRowRect(row, rowRect)) return false;
  ListCellShape shape;
  shape.type = GetCellType(row, column);
  shape.cell = cell;
  shape.rowRight = rowRect.x + rowRect.width;
  const wxBitmap& image = CellBitmap(row, column, rowRect.height);
  if (image.IsOk()) shape.image = image.GetSize();
  // The check-box size is the native one when themes are active, else a square of the metric size,
  // matching what DrawCheckBox draws.
  shape.checkBox = ThemesActive() ? wxRendererNative::Get().GetCheckBoxSize(const_cast<QvCcListCtrl*>(this))
                                  : wxSize(GetMetric(kListCheckBoxSize), GetMetric(kListCheckBoxSize));
  // Uses the same rule as DrawRowCells for when the drop button is shown, so the parts found here
  // match what was painted.
  shape.buttonShown = (AreCellButtonsPermanent() || cell.Contains(mouse)) &&
                      shape.type == ListCellType::Choice && IsCellClickEditable(row, column);
  parts = LayoutListCell(GetMetrics(), shape);
  return true;
}

// ---- Hit testing ----

int QvCcListCtrl::HitTestRow(int x, int y, bool anyColumn) const {
  // Each hit test builds a new layout, so the result follows the current scroll, sizes and row
  // heights.
  return HitTestListRow(GetLayout(), wxPoint(x, y), anyColumn);
}

int QvCcListCtrl::HitTestColumn(int x, bool* onEdge) const {
  return HitTestListColumn(GetLayout(), x, onEdge);
}

int QvCcListCtrl::HitTestHeader(int x, int y, bool* onEdge) const {
  if (!IsHeaderShown()) {
    // With the header hidden, no point hits it and no column edge is reported.
    if (onEdge) *onEdge = false;
    return -1;
  }
  return HitTestListHeader(GetLayout(), wxPoint(x, y), onEdge);
}

bool QvCcListCtrl::HitTest(int x, int y, int& row, int& column) const {
  return HitTestList(GetLayout(), wxPoint(x, y), row, column);
}

bool QvCcListCtrl::IsHeaderSortable(int column) const {
  // Header clicks sort only when the list allows it and the column is not locked.
  return DoesHeaderClickSort() && !IsColumnLocked(column);
}

bool QvCcListCtrl::HasRowMarkerColumn(int column) const {
  // Only column 0 can be the marker column, and only when it is shown and locked and the list
  // allows selection.
  return column == 0 && IsColumnShown(0) && IsColumnLocked(0) &&
         GetSelectionMode() != ListSelectionMode::None;
}

bool QvCcListCtrl::IsCellClickEditable(int row, int column) const {
  if (row < 0 || column < 0) return false;
  // In a selecting list without a marker column, only cells of selected rows open an editor on
  // click. Lists that select nothing, or that have a marker column, skip this check.
  if (!IsRowSelected(row) && GetSelectionMode() != ListSelectionMode::None && !HasRowMarkerColumn(0))
    return false;
  return IsCellEnabled(row, column) && EditorKindOf(GetCellType(row, column)) != ListEditorKind::None;
}

bool QvCcListCtrl::IsCellTextTruncated(int row, int column) {
  const ListCellType type = GetCellType(row, column);
  if (type == ListCellType::CheckBox || type == ListCellType::Empty || !IsColumnShown(column) || row < 0 ||
      row >= GetRowCount())
    return false;
  // For example, a Choice column 100 wide with a padding of 4 and a 16-pixel drop button leaves 76
  // pixels, so a 90-pixel text counts as truncated. Check boxes, empty cells, hidden columns and
  // rows out of range never count as truncated.
  int room = GetColumnWidth(column) - 2 * GetMetric(kListCellPadding);
  if (type == ListCellType::Choice) room -= GetMetric(kListDropButtonWidth);
  return GetCachedTextExtent(GetCellText(row, column), IsCellBold(row, column), IsCellItalic(row, column)).x >
         room;
}

// ---- Column widths ----

const wxBitmap& QvCcListCtrl::CellBitmap(int row, int column, int rowHeight) const {
  // Returns wxNullBitmap when the cell has no valid image. Unfitted images are returned at their
  // own size.
  const int index = GetCellImage(row, column);
  if (index < 0 || index >= static_cast<int>(m_images.size()) || !m_images[index].bitmap.IsOk())
    return wxNullBitmap;
  ImageEntry& entry = m_images[index];
  if (!IsCellImageFitted(row, column)) return entry.bitmap;
  // The image is fitted into the row height less a margin above and below. When the row is too
  // small to leave any room, nothing is drawn.
  const wxSize fitted = FitImageSize(entry.bitmap.GetSize(), rowHeight - 2 * GetMetric(kListImageMargin));
  if (fitted.x <= 0 || fitted.y <= 0) return wxNullBitmap;
  if (fitted == entry.bitmap.GetSize()) return entry.bitmap;
  // Scaled once per size and kept, since every paint draws it again.
  if (!entry.scaled.IsOk() || entry.scaled.GetSize() != fitted)
    entry.scaled = wxBitmap(entry.bitmap.ConvertToImage().Scale(fitted.x, fitted.y, wxIMAGE_QUALITY_HIGH));
  // Only one scaled copy is kept per image, so an image fitted into rows of two different heights
  // is scaled again whenever the height alternates.
  return entry.scaled;
}

int QvCcListCtrl::FitColumnWidth(int column, int request) {
  // Locked columns always take the fixed locked width, whatever the request.
  if (IsColumnLocked(column)) return GetMetric(kListLockedWidth);
  const ListMetrics metrics = GetMetrics();
  // The title as the header draws it: inside the padding, clear of the sort arrow.
  int width = IsHeaderShown() ? std::max(0, GetCachedTextExtent(GetColumnTitle(column)).x) +
                                    2 * metrics[kListHeaderPadding] +
                                    (column == GetSortColumn() ? metrics[kListSortArrowRoom] : 0)
                              : 0;
  // A request of -2 stops here, so the column fits its title only; -1 goes on to fit every shown
  // cell as well. With the header hidden, -2 gives 0.
  if (request != -1) return width;
  // The four fonts a cell can use, made once for the column rather than per
  // cell, each with one measurer for all its texts. Each distinct text is
  // measured once through the cache: the new ones of a font all together,
  // after the walk over the rows, which lets the measurer share them out.
  struct Style {
    wxFont font;
    std::optional<PangoTextMeasurer> measurer;
    std::optional<ListTextExtentBatch> batch;
  };
  Style styles[4];
  ListTextExtentCache& cache = TextExtents();
  auto batchFor = [&](bool bold, bool italic) -> ListTextExtentBatch& {
    // Index 0 is plain, 1 bold, 2 italic and 3 bold italic. A style's font, measurer and batch are
    // created on first use and reused for every later cell of that style.
    Style& style = styles[(bold ? 1 : 0) | (italic ? 2 : 0)];
    if (!style.batch) {
      style.font = GetFont();
      if (bold) style.font.MakeBold();
      if (italic) style.font.MakeItalic();
      style.measurer.emplace(*this, style.font);
      style.batch.emplace(cache, FontKey(style.font), *style.measurer);
    }
    return *style.batch;
  };
  // Cells whose width waits for their text's or needs the row's height
  // (which may measure through the cache, so only once the batches are done).
  struct Waiting {
    int row;
    ListCellType type;
    int image;
    const ListTextExtent* extent;
    const wxString* text;
    int textWidth;
  };
  std::vector<Waiting> waiting;
  const bool permanentButtons = AreCellButtonsPermanent();
  // The drawn text width may differ from the measured one through DrawnTextWidth. A permanent drop
  // button counts only in enabled Choice cells, and the image width is -1 when there is none.
  auto cellWidth = [&](int row, ListCellType type, int image, const wxString& text, int textWidth) {
    const bool button = type == ListCellType::Choice && permanentButtons && IsCellEnabled(row, column);
    const wxBitmap& bitmap = image < 0 ? wxNullBitmap : CellBitmap(row, column, GetRowHeight(row));
    if (type != ListCellType::CheckBox && type != ListCellType::Expander)
      textWidth = DrawnTextWidth(row, column, text, textWidth);
    return ListCellFitWidth(metrics, type, textWidth, button, bitmap.IsOk() ? bitmap.GetWidth() : -1);
  };
  static const wxString kNoText;
  VisitShownCells(column, [&](int row, const ListCell& cell) {
    const ListTextExtent* extent = nullptr;
    if (cell.type != ListCellType::CheckBox && cell.type != ListCellType::Expander)
      extent = &batchFor(cell.bold, cell.italic).Find(cell.type == ListCellType::Empty ? kNoText : cell.text);
    // Cells with an image need the row height, and texts not yet in the cache have a negative
    // width. Both wait; every other cell is sized during the walk.
    if (cell.imageIndex >= 0 || (extent && extent->width < 0))
      waiting.push_back({row, cell.type, cell.imageIndex, extent, &cell.text, 0});
    else
      width = std::max(width, cellWidth(row, cell.type, -1, cell.text, extent ? extent->width : 0));
  });
  for (Style& style : styles)
    if (style.batch) style.batch->Measure();
  // Widths are copied out before the batches are reset, since the extents the waiting cells point
  // to may be held by those batches.
  for (Waiting& cell : waiting) cell.textWidth = cell.extent ? cell.extent->width : 0;
  // Only with the batches gone can the cached row heights be measured through the same cache, as
  // the earlier comment requires.
  for (Style& style : styles) style.batch.reset();
  for (const Waiting& cell : waiting)
    width = std::max(width, cellWidth(cell.row, cell.type, cell.image, *cell.text, cell.textWidth));
  return width;
}

// The default draws exactly the measured width; a subclass that draws its text differently can
// report another width for fitting.
int QvCcListCtrl::DrawnTextWidth(int, int, const wxString&, int measuredWidth) { return measuredWidth; }

void QvCcListCtrl::SetColumnWidth(int column, int width) {
  // Columns out of range are ignored silently.
  if (column < 0 || column >= GetColumnCount()) return;
  if (width == -1 || width == -2)
    StoreColumnWidth(column, FitColumnWidth(column, width), width);
  else
    StoreColumnWidth(column, width, width);
}

void QvCcListCtrl::AutoSizeColumns() {
  // Fits every column to its title and its cells.
  for (int c = 0; c < GetColumnCount(); ++c) SetColumnWidth(c, -1);
}

void QvCcListCtrl::ResetColumnWidths() {
  // An initial width of -1 or -2 is fitted again under the current contents.
  for (int c = 0; c < GetColumnCount(); ++c) SetColumnWidth(c, GetColumnInitialWidth(c));
}

void QvCcListCtrl::DragColumnEdge(int mouseX) {
  // Does nothing unless a column edge drag is in progress.
  if (m_resizingColumn < 0 || m_resizingColumn >= GetColumnCount()) return;
  const int width = DraggedColumnWidth(GetLayout(), m_resizingColumn, mouseX);
  StoreColumnWidth(m_resizingColumn, width, width);
  // Marks that the width changed by dragging rather than through SetColumnWidth.
  m_columnDragged = true;
  RequestRefresh();
}

// ---- Scrolling ----

bool QvCcListCtrl::ScrollLines(int lines) { return ScrollListLines(*this, lines); }

bool QvCcListCtrl::ScrollPages(int pages) { return ScrollListPages(*this, pages); }

void QvCcListCtrl::ScrollToX(int pixels) {
  SetHorizontalScroll(pixels);
  RequestRefresh();
}

// Feeds a left press and release at the cell's centre through the list's own handlers, as a real
// click would. Nothing happens when the cell is hidden or scrolled out of view.
void QvCcListCtrl::ClickCell(int row, int column) {
  wxRect cell;
  if (!GetCellRect(row, column, cell)) return;
  const wxPoint centre(cell.x + cell.width / 2, cell.y + cell.height / 2);
  for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
    wxMouseEvent event(type);
    event.SetPosition(centre);
    event.SetEventObject(this);
    event.SetId(GetId());
    event.m_leftDown = type == wxEVT_LEFT_DOWN;
    GetEventHandler()->ProcessEvent(event);
  }
}

// ---- Update lock over the window's own operations ----

void QvCcListCtrl::Refresh(bool eraseBackground, const wxRect* rect) {
  // Under the update lock, only the request is recorded, and the rectangle is dropped.
  if (IsUpdateLocked()) {
    RequestRefresh(eraseBackground);
    return;
  }
  wxPanel::Refresh(eraseBackground, rect);
}

void QvCcListCtrl::SetScrollbar(int orient, int pos, int thumb, int range, bool refresh) {
  // A state recorded under the update lock stops here. Otherwise a direct vertical setting
  // replaces any pending one, and the client size is read again because a bar shown or hidden
  // changes it.
  if (RecordScrollbar(BarOf(orient), ListScrollState{pos, thumb, range})) return;
  if (orient == wxVERTICAL) m_verticalPending = false;
  wxPanel::SetScrollbar(orient, pos, thumb, range, refresh);
  m_clientSizeKnown = false;
}

void QvCcListCtrl::SetScrollPos(int orient, int pos, bool refresh) {
  if (RecordScrollPos(BarOf(orient), pos)) return;
  // The pending range is applied first, so the toolkit sets the position against the right range
  // rather than clamping it to a stale one.
  FlushVerticalScrollbar();
  wxPanel::SetScrollPos(orient, pos, refresh);
}

int QvCcListCtrl::GetScrollPos(int orient) const {
  int position = 0;
  // Each getter looks first at a state recorded under the lock, then at a pending vertical state,
  // and only then at the toolkit's bar.
  if (GetRecordedScrollPos(BarOf(orient), position)) return position;
  if (orient == wxVERTICAL && m_verticalPending) return m_pendingVertical.position;
  return wxPanel::GetScrollPos(orient);
}

int QvCcListCtrl::GetScrollThumb(int orient) const {
  ListScrollState state;
  if (GetRecordedScrollbar(BarOf(orient), state)) return state.thumb;
  if (orient == wxVERTICAL && m_verticalPending) return m_pendingVertical.thumb;
  return wxPanel::GetScrollThumb(orient);
}

int QvCcListCtrl::GetScrollRange(int orient) const {
  ListScrollState state;
  if (GetRecordedScrollbar(BarOf(orient), state)) return state.range;
  if (orient == wxVERTICAL && m_verticalPending) return m_pendingVertical.range;
  return wxPanel::GetScrollRange(orient);
}

void QvCcListCtrl::FlushVerticalScrollbar() {
  if (!m_verticalPending) return;
  // The flag is cleared before the toolkit call, so the queued CallAfter and any later flush find
  // nothing left to apply.
  m_verticalPending = false;
  const ListScrollState state = m_pendingVertical;
  wxPanel::SetScrollbar(wxVERTICAL, state.position, state.thumb, state.range);
  m_clientSizeKnown = false;
}

wxSize QvCcListCtrl::ClientSizeForLayout() const {
  if (!m_created) return wxSize(0, 0);
  // The size is read once and kept until a size or idle event, a scroll-bar change or
  // ForgetMeasures marks it unknown.
  if (!m_clientSizeKnown) {
    m_clientSize = GetClientSize();
    m_clientSizeKnown = true;
  }
  return m_clientSize;
}

// ---- What the model asks of the window ----

int QvCcListCtrl::RowsAreaHeight() const {
  // The height left for rows under the header, never negative, and 0 before creation.
  return m_created ? std::max(0, ClientSizeForLayout().y - GetHeaderHeight()) : 0;
}

int QvCcListCtrl::ClientWidthForLayout() const { return ClientSizeForLayout().x; }

void QvCcListCtrl::RefreshView(bool eraseBackground) {
  // Calls the panel's Refresh directly, past this class's lock check, since the model asks for
  // these repaints when it needs them applied.
  if (m_created) wxPanel::Refresh(eraseBackground);
}

void QvCcListCtrl::RefreshRowView(int row) {
  wxRect rect;
  // Only rows that currently have a rectangle on screen are repainted.
  if (m_created && GetRowRect(row, rect)) wxPanel::Refresh(false, &rect);
}

void QvCcListCtrl::ApplyScrollbar(ListScrollBar bar, const ListScrollState& state) {
  if (!m_created) return;
  if (bar == ListScrollBar::Vertical && !IsReleasingUpdateLock()) {
    // Rows added one by one outside the lock change the range every time:
    // the toolkit's bar is set once the event loop runs (or someone asks).
    m_pendingVertical = state;
    if (!m_verticalPending) {
      m_verticalPending = true;
      CallAfter(&QvCcListCtrl::FlushVerticalScrollbar);
    }
    return;
  }
  // While the lock is being released the bar is set at once, and any pending vertical state is
  // dropped as superseded.
  if (bar == ListScrollBar::Vertical) m_verticalPending = false;
  wxPanel::SetScrollbar(Orientation(bar), state.position, state.thumb, state.range);
  m_clientSizeKnown = false;
}

void QvCcListCtrl::ApplyScrollPos(ListScrollBar bar, int position) {
  if (!m_created) return;
  // A pending range is applied before the position for the same reason as in SetScrollPos.
  if (bar == ListScrollBar::Vertical) FlushVerticalScrollbar();
  wxPanel::SetScrollPos(Orientation(bar), position);
}

void QvCcListCtrl::NotifySelectionChanged() {
  if (!m_created) return;
  // The event is queued, so selection handlers run after the current operation has finished
  // changing the list.
  auto* event = new wxCommandEvent(EVT_QVCC_LIST_SELECTION_CHANGED, GetId());
  event->SetEventObject(this);
  GetEventHandler()->QueueEvent(event);
}

// ---- Drawing ----

wxColour QvCcListCtrl::GetCellBackground(int, int) const { return wxNullColour; }

bool QvCcListCtrl::HasKeyboardFocus() const {
  const wxWindow* focus = FindFocus();
  // Focus on a child such as an open editor still counts as the list's.
  return focus && (focus == this || IsDescendant(const_cast<wxWindow*>(focus)));
}

void QvCcListCtrl::ShowFocusFrame(bool show) {
  // Repaints only on an actual change.
  if (m_focusFrame == show) return;
  m_focusFrame = show;
  Refresh(false);
}

void QvCcListCtrl::Render(wxDC& dc, const wxPoint& mouse, bool mouseButtonDown) {
  // Hover flags are rebuilt on each paint: bit 2 marks a row drawn with hover decoration, and bit
  // 1 a hot header column. UpdateHover and OnLeave read them to know what to repaint when the
  // mouse moves away.
  m_paintButtonDown = mouseButtonDown;
  m_hoverFlags = 0;
  m_hotRow = -1;
  const wxSize client = GetClientSize();
  const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  dc.SetBackground(wxBrush(window));
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.Clear();
  dc.SetFont(GetFont());

  const wxBrush placeholderBrush(window);
  const ListLayout layout = GetLayout();
  const wxRect clientRect(client);
  for (const ListLayoutRow& shown : layout.rows) {
    wxRect rowRect;
    layout.RowRect(shown.row, rowRect);
    // The const Intersect: the other one cuts rowRect itself, and a partly
    // shown row would be laid out in its visible strip.
    const wxRect visible = std::as_const(rowRect).Intersect(clientRect);
    if (visible.IsEmpty()) {
      // Rows lie in order, so the first row starting below the client area ends the loop, while
      // rows above it are skipped.
      if (rowRect.y >= client.y) break;
      continue;
    }
    // Every part of a row is clipped to its visible strip, so a partly shown row cannot paint over
    // the header or past the bottom.
    wxDCClipper clip(dc, visible);
    DrawRowBackground(dc, rowRect, shown.row, mouse, placeholderBrush);
    DrawCellBackgrounds(dc, rowRect, shown.row);
    DrawGridLines(dc, rowRect, shown.row);
    DrawFocusRect(dc, rowRect, shown.row);
    if (IsPlaceholderRow(shown.row))
      DrawPlaceholderRow(dc, rowRect, mouse);
    else
      DrawRowCells(dc, rowRect, shown.row, mouse);
  }

  // The header is drawn after the rows, so it lies on top of anything drawn in its area.
  const wxRect header = layout.HeaderRect();
  const wxRect visibleHeader = header.Intersect(clientRect);
  if (!visibleHeader.IsEmpty()) {
    wxDCClipper clip(dc, visibleHeader);
    DrawHeader(dc, header, mouse);
  }
  if (m_focusFrame && HasKeyboardFocus()) {
    constexpr int kFrameWidth = 2;
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), kFrameWidth));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    // A pen's width is centred on the line: the frame lies wholly inside.
    dc.DrawRectangle(wxRect(client).Deflate(kFrameWidth / 2));
  }
}

void QvCcListCtrl::DrawRowBackground(wxDC& dc, const wxRect& rowRect, int row, const wxPoint& mouse,
                                     const wxBrush& placeholderBrush) {
  // Placeholder rows always use the window colour passed in, not GetRowBackground.
  const wxBrush brush = IsPlaceholderRow(row) ? placeholderBrush : wxBrush(GetRowBackground(row));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(brush);
  dc.DrawRectangle(rowRect);
  const bool hot = !m_paintButtonDown && rowRect.Contains(mouse);
  wxRect rect = rowRect;
  // Without grid lines the rectangle grows by one pixel each way, so the selection also covers the
  // pixels a grid line would take.
  if (GetGridLines() == 0) rect.SetSize(wxSize(rect.width + 1, rect.height + 1));
  const int flags =
      (IsRowSelected(row) ? kDrawSelected : 0) | (hot ? kDrawHot : 0) | (HasKeyboardFocus() ? kDrawFocus : 0);
  DrawSelectionBackground(dc, rect, flags, brush);
  if (hot) {
    m_hoverFlags |= 2;
    m_hotRow = row;
  }
}

void QvCcListCtrl::DrawSelectionBackground(wxDC& dc, const wxRect& rect, int flags, const wxBrush& brush) {
  // Rows that are neither selected nor hot keep their plain background.
  if (!(flags & (kDrawSelected | kDrawHot))) return;
  if (ThemesActive()) {
    if (flags & kDrawSelected) {
      const int native = wxCONTROL_SELECTED | ((flags & kDrawFocus) ? int(wxCONTROL_FOCUSED) : 0);
      wxRendererNative::Get().DrawItemSelectionRect(this, dc, rect, native);
      return;
    }
    // The native renderer has no hover look for items: a faint tint of the
    // selection colour over the row's own.
    const wxColour base = brush.IsOk() ? brush.GetColour() : wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    const wxColour high = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    // Blends 15 percent of the highlight into the row colour. For example, a highlight red of 0
    // over a row red of 255 gives about 217.
    auto mix = [](unsigned char a, unsigned char b) { return wxColour::AlphaBlend(a, b, 0.15); };
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(mix(high.Red(), base.Red()), mix(high.Green(), base.Green()),
                                 mix(high.Blue(), base.Blue()))));
    dc.DrawRectangle(rect);
    return;
  }
  // Without themes, a selected row gets the solid highlight colour and a hot row a dotted frame. A
  // row that is both gets both.
  if (flags & kDrawSelected) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
    dc.DrawRectangle(rect);
  }
  if (flags & kDrawHot) {
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HOTLIGHT), 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(rect.x, rect.y, rect.width, rect.height - 1);
  }
}

void QvCcListCtrl::DrawFocusRect(wxDC& dc, const wxRect& rowRect, int row) {
  // Only the current row gets the focus rectangle, and never in a list without selection or on the
  // placeholder.
  if (GetSelectionMode() == ListSelectionMode::None || IsPlaceholderRow(row) || row != GetCurrentRow())
    return;
  wxRect rect = rowRect;
  const bool gridLines = GetGridLines() != 0;
  if (!gridLines) rect.SetSize(wxSize(rect.width + 1, rect.height + 1));
  if (ThemesActive()) {
    if (!HasKeyboardFocus()) return;
    // With grid lines the rectangle shrinks back by one pixel, so the native focus frame does not
    // overlap the grid line.
    if (gridLines) rect.SetSize(wxSize(rect.width - 1, rect.height - 1));
    wxRendererNative::Get().DrawFocusRect(this, dc, rect);
    return;
  }
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HOTLIGHT), 1, wxPENSTYLE_DOT));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(rect.x, rect.y, rect.width, rect.height - 1);
}

void QvCcListCtrl::DrawCellBackgrounds(wxDC& dc, const wxRect& rowRect, int row) {
  int x = rowRect.x;
  int previous = -1;
  dc.SetPen(*wxTRANSPARENT_PEN);
  for (int c = 0; c < GetColumnCount(); ++c) {
    if (!IsColumnShown(c)) continue;
    const int width = GetColumnWidth(c);
    const wxColour colour = GetCellBackground(row, c);
    if (colour.IsOk()) {
      // Leaves the drop button's edge of a choice cell on the left alone.
      const int shift = previous >= 0 && GetCellType(row, previous) == ListCellType::Choice ? 1 : 0;
      dc.SetBrush(wxBrush(colour));
      dc.DrawRectangle(x + shift, rowRect.y, width - 1 - shift, rowRect.height - 1);
    }
    x += width;
    previous = c;
  }
}

void QvCcListCtrl::DrawGridLines(wxDC& dc, const wxRect& rowRect, int row) {
  if (IsPlaceholderRow(row) || GetGridLines() == 0) return;
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE), 1));
  // Bit 1 of the grid-line setting draws a line on the last pixel of each shown column.
  if (GetGridLines() & 1) {
    int x = rowRect.x;
    for (int c = 0; c < GetColumnCount(); ++c) {
      if (!IsColumnShown(c)) continue;
      x += GetColumnWidth(c);
      // The row's last pixel is its bottom line's; the next row draws its own.
      dc.DrawLine(x - 1, rowRect.y, x - 1, rowRect.y + rowRect.height - 1);
    }
  }
  // Bit 2 draws the row's bottom line across the whole width, past the client edge.
  if (GetGridLines() & 2) {
    const int y = rowRect.y + rowRect.height - 1;
    const int right = GetClientSize().x + SystemMetric(wxSYS_HSCROLL_Y, this) + 1;
    dc.DrawLine(0, y, right, y);
  }
}

void QvCcListCtrl::DrawRowCells(wxDC& dc, const wxRect& rowRect, int row, const wxPoint& mouse) {
  const ListMetrics metrics = GetMetrics();
  int x = rowRect.x;
  for (int c = 0; c < GetColumnCount(); ++c) {
    if (!IsColumnShown(c)) continue;
    const wxRect cell(x, rowRect.y, GetColumnWidth(c), rowRect.height);
    x += cell.width;
    const ListCellType type = GetCellType(row, c);
    // An expander's text may run on into the following columns.
    std::optional<wxDCClipper> clip;
    // An Expander cell is drawn without a clip, so its text may run on into the next columns.
    if (type != ListCellType::Expander) clip.emplace(dc, cell);
    wxRect content = ListContentRect(metrics, cell, type, rowRect.x + rowRect.width);
    DrawCellImage(dc, row, c, content);
    DrawCheckBox(dc, row, c, content, mouse);
    DrawExpander(dc, row, c, content, mouse);
    // A Choice cell's drop button is shown when buttons are permanent or the mouse is inside the
    // cell, and only when a click may edit the cell.
    const bool buttonShown = (AreCellButtonsPermanent() || cell.Contains(mouse)) &&
                             type == ListCellType::Choice && IsCellClickEditable(row, c);
    const wxRect button = ListChoiceButtonRect(metrics, cell);
    DrawCellText(dc, row, c, content, mouse, cell, buttonShown, button);
    DrawRowMarker(dc, row, c, content, mouse, cell);
    // The drop button is drawn last, over the cell's right end; the text was shortened to stop
    // short of it.
    DrawChoiceButton(dc, row, c, buttonShown, button);
  }
}

void QvCcListCtrl::DrawCellImage(wxDC& dc, int row, int column, wxRect& content) {
  const wxBitmap& image = CellBitmap(row, column, content.height);
  // Cells without a valid or fitting image draw nothing here.
  if (!image.IsOk()) return;
  const wxRect place = PlaceListImage(GetMetrics(), content, image.GetSize());
  dc.DrawBitmap(image, place.x, place.y, true);
}

void QvCcListCtrl::DrawCheckBox(wxDC& dc, int row, int column, wxRect& content, const wxPoint& mouse) {
  if (GetCellType(row, column) != ListCellType::CheckBox) return;
  const int minimum = GetMetric(kListCheckBoxSize);
  const wxSize size =
      ThemesActive() ? wxRendererNative::Get().GetCheckBoxSize(this) : wxSize(minimum, minimum);
  const wxRect box = PlaceListCheckBox(content, size, minimum);
  if (box.IsEmpty()) return;
  const bool enabled = IsCellEnabled(row, column);
  // A disabled check box still reacts to hover when themes are active.
  const bool hot = !m_paintButtonDown && content.Contains(mouse) && (enabled || ThemesActive());
  const int flags = (enabled ? 0 : int(wxCONTROL_DISABLED)) |
                    (IsCellChecked(row, column) ? int(wxCONTROL_CHECKED) : 0) |
                    (hot ? int(wxCONTROL_CURRENT) : 0);
  wxRendererNative::Get().DrawCheckBox(this, dc, box, flags);
  if (hot) m_hoverFlags |= 2;
}

void QvCcListCtrl::DrawExpander(wxDC& dc, int row, int column, wxRect& content, const wxPoint& mouse) {
  if (GetCellType(row, column) != ListCellType::Expander) return;
  const wxRect glyph = PlaceListExpander(GetMetrics(), content);
  const bool enabled = IsCellEnabled(row, column);
  const bool hot = !m_paintButtonDown && glyph.Contains(mouse) && enabled;
  // The cell's checked state stands for expanded.
  DrawExpanderGlyph(dc, glyph, !enabled, IsCellChecked(row, column), hot);
  if (hot) m_hoverFlags |= 2;
}

void QvCcListCtrl::DrawExpanderGlyph(wxDC& dc, const wxRect& glyph, bool disabled, bool expanded, bool hot) {
  const int flags = (disabled ? int(wxCONTROL_DISABLED) : 0) | (expanded ? int(wxCONTROL_EXPANDED) : 0) |
                    (hot ? int(wxCONTROL_CURRENT) : 0);
  wxRendererNative::Get().DrawTreeItemButton(this, dc, glyph, flags);
}

void QvCcListCtrl::DrawCellText(wxDC& dc, int row, int column, const wxRect& content, const wxPoint&,
                                const wxRect&, bool buttonShown, const wxRect& button) {
  const ListCellType type = GetCellType(row, column);
  if (type == ListCellType::Empty || type == ListCellType::CheckBox) return;
  // Greyed text applies only to disabled cells when drop buttons are not permanent.
  const bool greyed = !IsCellEnabled(row, column) && !AreCellButtonsPermanent();
  wxRect rect = content;
  if (buttonShown) rect.width = std::max(0, rect.width - button.width);
  const ColourMode mode = IsRowSelected(row) ? kTextSelected : greyed ? kTextGreyed : kTextNormal;
  const std::vector<ListTextBand> bands = ListTextBands(GetCellText(row, column), rect);
  for (std::size_t i = 0; i < bands.size(); ++i) {
    // Each text band goes to DrawItem with a 1-based band number, which subclasses receive along
    // with the row and column.
    DrawItem(dc, row, column, bands[i].text, static_cast<int>(i) + 1, GetColumnAlignment(column),
             bands[i].rect, mode, IsCellBold(row, column), IsCellItalic(row, column));
  }
}

void QvCcListCtrl::DrawRowMarker(wxDC& dc, int, int column, const wxRect& content, const wxPoint& mouse,
                                 const wxRect& cell) {
  if (!HasRowMarkerColumn(column) || !cell.Contains(mouse)) return;
  const int half = GetMetric(kListMarkerHalfHeight);
  const wxPoint tip(content.x + content.width - GetMetric(kListMarkerGap), content.y + content.height / 2);
  // A triangle pointing right, its tip set in from the content's right edge by the marker gap and
  // centred vertically. It is shown only while the mouse is over the marker column's cell.
  const wxPoint points[] = {tip, wxPoint(tip.x - half, tip.y - half), wxPoint(tip.x - half, tip.y + half)};
  // In the text colour of the rows it stands on, so that dark themes show it.
  const wxColour ink = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
  dc.SetPen(wxPen(ink));
  dc.SetBrush(wxBrush(ink));
  dc.DrawPolygon(3, points);
  m_hoverFlags |= 2;
}

void QvCcListCtrl::DrawChoiceButton(wxDC& dc, int, int, bool buttonShown, const wxRect& button) {
  if (!buttonShown) return;
  wxRendererNative::Get().DrawComboBoxDropButton(this, dc, button, 0);
  // Permanent buttons are drawn whatever the hover, so only a hover-shown button requests a
  // repaint when the mouse leaves.
  if (!AreCellButtonsPermanent()) m_hoverFlags |= 2;
}

void QvCcListCtrl::DrawItem(wxDC& dc, int, int, const wxString& line, int, ListAlignment alignment,
                            const wxRect& rect, ColourMode colourMode, bool bold, bool italic) {
  // The default draws the line as it is; subclasses can take over single lines by row, column and
  // band number.
  DrawItemText(dc, line, rect, alignment, colourMode, bold, italic);
}

void QvCcListCtrl::DrawItemText(wxDC& dc, const wxString& text, const wxRect& rect, ListAlignment alignment,
                                ColourMode colourMode, bool bold, bool italic) {
  wxFont font = GetFont();
  if (bold) font.MakeBold();
  if (italic) font.MakeItalic();
  // Text wider than the rectangle is shortened using cached extents in the same bold and italic
  // font that will draw it. Nothing is drawn when no part of it fits.
  const wxString shown = ShortenListText(
      text, rect.width, [&](const wxString& piece) { return GetCachedTextExtent(piece, font).x; });
  if (shown.empty()) return;
  // The native selection is the theme's highlight, so its text colour goes with it.
  const wxSystemColour colour = colourMode == kTextSelected ? wxSYS_COLOUR_HIGHLIGHTTEXT
                                : colourMode == kTextGreyed ? wxSYS_COLOUR_GRAYTEXT
                                                            : wxSYS_COLOUR_WINDOWTEXT;
  const int horizontal = alignment == ListAlignment::Right    ? wxALIGN_RIGHT
                         : alignment == ListAlignment::Centre ? wxALIGN_CENTRE_HORIZONTAL
                                                              : wxALIGN_LEFT;
  const wxFont previousFont = dc.GetFont();
  const wxColour previousColour = dc.GetTextForeground();
  dc.SetFont(font);
  dc.SetTextForeground(wxSystemSettings::GetColour(colour));
  dc.DrawLabel(shown, rect, horizontal | wxALIGN_CENTRE_VERTICAL);
  // The DC's previous font and colour are restored, so the caller's later drawing is not affected
  // by this text.
  dc.SetFont(previousFont);
  dc.SetTextForeground(previousColour);
}

void QvCcListCtrl::DrawPlaceholderRow(wxDC& dc, const wxRect& rowRect, const wxPoint&) {
  // GTK's client area already leaves out a shown vertical scroll bar.
  const int inset = GetMetric(kListPlaceholderInset);
  // Adding the horizontal scroll back keeps the placeholder text fixed in view while the columns
  // scroll sideways.
  const wxRect rect(rowRect.x + GetHorizontalScroll() + inset, rowRect.y, GetClientSize().x - 2 * inset,
                    rowRect.height);
  DrawItemText(dc, GetPlaceholderText(), rect, ListAlignment::Left, kTextNormal, false, false);
}

wxRect QvCcListCtrl::HeaderTitleRect(int column, const wxRect& button) const {
  const int headerPadding = GetMetric(kListHeaderPadding);
  wxRect title = button;
  title.x += headerPadding;
  // For example, a header button 100 wide with a padding of 6 and a sort-arrow room of 12 leaves a
  // title 76 wide, starting 6 in. The room is taken only for the sort column.
  title.width -= 2 * headerPadding + (column == GetSortColumn() ? GetMetric(kListSortArrowRoom) : 0);
  return title;
}

wxString QvCcListCtrl::GetShownColumnTitle(int column) {
  if (!IsHeaderShown() || !IsColumnShown(column)) return {};
  int lastShown = -1;
  int x = 0;
  for (int c = 0; c < GetColumnCount(); ++c) {
    if (!IsColumnShown(c)) continue;
    lastShown = c;
    if (c < column) x += GetColumnWidth(c);
  }
  const int right = GetClientSize().x + GetHorizontalScroll();
  // Follows the width rule of DrawHeader, so the title returned is shortened exactly as it is
  // painted.
  const int width = column == lastShown && DoRowsExtendToFullWidth()
                        ? std::max(GetColumnWidth(column), right - x)
                        : GetColumnWidth(column);
  const wxRect title = HeaderTitleRect(column, wxRect(x, 0, width, GetHeaderHeight()));
  const wxFont font = GetFont();
  return ShortenListText(GetColumnTitle(column), title.width,
                         [&](const wxString& piece) { return GetCachedTextExtent(piece, font).x; });
}

void QvCcListCtrl::DrawHeader(wxDC& dc, const wxRect& header, const wxPoint& mouse) {
  if (!IsHeaderShown()) return;
  // While a column edge is being dragged, that column stays hot. Otherwise the sortable column
  // under the mouse is hot.
  int hot = m_resizingColumn;
  if (hot < 0) {
    const int under = HitTestHeader(mouse.x, mouse.y);
    if (under >= 0 && IsHeaderSortable(under)) hot = under;
  }
  if (hot >= 0) m_hoverFlags |= 1;
  wxRendererNative& renderer = wxRendererNative::Get();
  const int right = header.x + header.width;
  int lastShown = -1;
  for (int c = 0; c < GetColumnCount(); ++c)
    if (IsColumnShown(c)) lastShown = c;
  int x = header.x;
  for (int c = 0; c < GetColumnCount(); ++c) {
    if (!IsColumnShown(c)) continue;
    // With full-width rows, the last shown column's header button stretches to the right edge.
    const int width = c == lastShown && DoRowsExtendToFullWidth() ? std::max(GetColumnWidth(c), right - x)
                                                                  : GetColumnWidth(c);
    const wxRect button(x, header.y, width, header.height);
    x += width;
    const int flags =
        (DoesHeaderClickSort() ? 0 : int(wxCONTROL_DISABLED)) | (c == hot ? int(wxCONTROL_CURRENT) : 0);
    wxHeaderSortIconType arrow = wxHDR_SORT_ICON_NONE;
    if (c == GetSortColumn()) arrow = IsSortDescending() ? wxHDR_SORT_ICON_DOWN : wxHDR_SORT_ICON_UP;
    renderer.DrawHeaderButton(this, dc, button, flags, arrow);
    DrawItemText(dc, GetColumnTitle(c), HeaderTitleRect(c, button), GetColumnAlignment(c), kTextNormal, false,
                 false);
  }
  // Any space left to the right is covered by an empty header button.
  if (x < right) renderer.DrawHeaderButton(this, dc, wxRect(x, header.y, right - x, header.height), 0);
}

void QvCcListCtrl::SetColumnTitle(int column, const wxString& title) {
  // The header is repainted only when the stored title changed.
  if (StoreColumnTitle(column, title)) RefreshHeader();
}

// ---- Hover ----

void QvCcListCtrl::RefreshHeader() {
  const wxRect header = GetHeaderRect();
  // Repaints only the header band, and nothing before creation or while no header is shown.
  if (m_created && !header.IsEmpty()) Refresh(false, &header);
}

void QvCcListCtrl::SetHotCell(int row, int column) {
  // Only a change of hot cell clears the tooltip and sends a new notice.
  if (row == m_hotCellRow && column == m_hotCellColumn) return;
  m_hotCellRow = row;
  m_hotCellColumn = column;
  if (!m_created) return;
  UnsetToolTip();
  if (row < 0 || column < 0) return;
  NotifyHotCell(row, column, IsCellTextTruncated(row, column));
}

void QvCcListCtrl::NotifyHotCell(int row, int column, bool truncated) {
  // No hover notice is sent while an editor is open or over the placeholder row.
  if (IsEditOpen() || IsPlaceholderRow(row)) return;
  QvCcListEvent event(EVT_QVCC_LIST_HOT_CELL_CHANGED, row, column);
  SendListEvent(event);
  if (!AreCellTooltipsEnabled() || (!truncated && event.GetText().empty())) return;
  wxString tip;
  if (truncated && GetCellType(row, column) != ListCellType::CheckBox) tip = GetCellText(row, column);
  // The tooltip holds the cell text when it is truncated, then a newline, then any text the
  // handler put into the event. For example, "Long name…" plus "Offline" gives two lines.
  if (!tip.empty() && !event.GetText().empty()) tip += wxS("\n");
  tip += event.GetText();
  if (!tip.empty()) SetControlTooltip(this, tip);
}

void QvCcListCtrl::UpdateHover(const wxPoint& mouse, bool buttonDown, bool shift, bool ctrl) {
  // With the mouse captured, only a column edge drag reacts; hover does not change.
  if (HasCapture()) {
    if (m_resizingColumn >= 0) DragColumnEdge(mouse.x);
    return;
  }
  auto leaveHotRow = [this] {
    if (!(m_hoverFlags & 2)) return;
    m_hoverFlags &= ~2;
    RefreshRow(m_hotRow);
  };
  // Over the header, the cursor shows whether a column edge can be dragged. Any hot cell and hover
  // decoration are cleared, and the header is repainted so its hot column follows.
  if (IsHeaderShown() && mouse.y >= 0 && mouse.y < GetHeaderHeight()) {
    bool onEdge = false;
    const int column = HitTestHeader(mouse.x, mouse.y, &onEdge);
    SetCursor(onEdge && IsColumnResizable(column) ? m_splitCursor : *wxSTANDARD_CURSOR);
    // The hot header column follows the mouse.
    RefreshHeader();
    m_hoverFlags &= ~1;
    SetHotCell(-1, -1);
    leaveHotRow();
    return;
  }
  if (m_hoverFlags & 1) {
    m_hoverFlags &= ~1;
    RefreshHeader();
  }
  int row = -1, column = -1;
  HitTest(mouse.x, mouse.y, row, column);
  const ListCellType type = GetCellType(row, column);
  const bool textCell = type == ListCellType::Text || type == ListCellType::SelfStoredText;
  // The I-beam shows over text cells that a click would edit, but not with Shift or Ctrl held. It
  // also shows over a placeholder that becomes a text field when clicked.
  const bool ibeam = (textCell && IsCellEnabled(row, column) && IsCellClickEditable(row, column) &&
                      !IsEditOpen() && !shift && !ctrl) ||
                     (IsPlaceholderRow(row) && GetPlaceholderKind() == ListPlaceholderKind::TextOnClick);
  SetCursor(ibeam ? wxCursor(wxCURSOR_IBEAM) : *wxSTANDARD_CURSOR);
  SetHotCell(row, column);
  bool decorated = false;
  if (row >= 0 && !buttonDown) {
    const bool enabled = IsCellEnabled(row, column);
    // Only rows that draw something on hover are repainted as the mouse moves over them; with
    // themes active, every row counts.
    decorated = (enabled && (type == ListCellType::CheckBox || type == ListCellType::Expander)) ||
                (type == ListCellType::Choice && IsCellClickEditable(row, column) && IsRowSelectable(row) &&
                 !IsEditOpen()) ||
                HasRowMarkerColumn(column) || ThemesActive();
  }
  // The previously hot row is repainted first, to clear its decoration.
  leaveHotRow();
  if (decorated) RefreshRow(row);
}

// ---- Events ----

void QvCcListCtrl::OnPaint(wxPaintEvent&) {
  // Any pending vertical bar is applied before painting, so the bar matches the rows drawn.
  FlushVerticalScrollbar();
  wxAutoBufferedPaintDC dc(this);
  const wxMouseState state = wxGetMouseState();
  // The mouse position and buttons are read live rather than from an event, since a paint carries
  // neither. Any button held suppresses the hover looks.
  Render(dc, ScreenToClient(state.GetPosition()),
         state.LeftIsDown() || state.MiddleIsDown() || state.RightIsDown());
}

void QvCcListCtrl::OnSize(wxSizeEvent& event) {
  // The size changed, so the cached client size is read again, the top row is kept within range
  // and the horizontal bar is updated.
  m_clientSizeKnown = false;
  AdjustScrollPosition();
  UpdateHorizontalScrollbar();
  event.Skip();
}

void QvCcListCtrl::OnScrollWin(wxScrollWinEvent& event) {
  ListScrollAction action;
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_SCROLLWIN_TOP)
    action = ListScrollAction::Top;
  else if (type == wxEVT_SCROLLWIN_BOTTOM)
    action = ListScrollAction::Bottom;
  else if (type == wxEVT_SCROLLWIN_LINEUP)
    action = ListScrollAction::LineUp;
  else if (type == wxEVT_SCROLLWIN_LINEDOWN)
    action = ListScrollAction::LineDown;
  else if (type == wxEVT_SCROLLWIN_PAGEUP)
    action = ListScrollAction::PageUp;
  else if (type == wxEVT_SCROLLWIN_PAGEDOWN)
    action = ListScrollAction::PageDown;
  else if (type == wxEVT_SCROLLWIN_THUMBTRACK || type == wxEVT_SCROLLWIN_THUMBRELEASE)
    action = ListScrollAction::Thumb;
  else
    return;
  // An open editor is closed before scrolling, so it is not left behind at its old place. Unknown
  // scroll event types return earlier without doing so.
  EndOpenEdit();
  FlushVerticalScrollbar();
  if (event.GetOrientation() == wxVERTICAL) {
    SetTopRow(VerticalScrollTarget(*this, action, event.GetPosition()));
  } else {
    ScrollToX(HorizontalScrollTarget(action, GetHorizontalScroll(), GetShownColumnsWidth(), GetClientSize().x,
                                     event.GetPosition()));
  }
}

void QvCcListCtrl::OnMouseWheel(wxMouseEvent& event) {
  // Only vertical wheel motion scrolls rows; other axes go on to other handlers.
  if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) {
    event.Skip();
    return;
  }
  EndOpenEdit();
  // A wheel set to page scrolling passes -1 instead of a line count.
  ScrollListWheel(*this, event.GetWheelRotation(), event.GetWheelDelta(),
                  event.IsPageScroll() ? -1 : event.GetLinesPerAction());
}

void QvCcListCtrl::OnMotion(wxMouseEvent& event) {
  UpdateHover(event.GetPosition(), event.ButtonIsDown(wxMOUSE_BTN_ANY), event.ShiftDown(),
              event.ControlDown());
  // Skipped so that other handlers of mouse motion still receive it.
  event.Skip();
}

void QvCcListCtrl::OnLeave(wxMouseEvent& event) {
  // While the mouse is captured, as during a column drag, leaving the window keeps the hover
  // state.
  if (!HasCapture()) {
    SetHotCell(-1, -1);
    if (m_hoverFlags & 2) RefreshRow(m_hotRow);
    if (m_hoverFlags & 1) RefreshHeader();
    m_hoverFlags = 0;
  }
  event.Skip();
}

void QvCcListCtrl::OnFocusChange(wxFocusEvent& event) {
  // Losing focus clears the hot cell and its tooltip; either change repaints the focus frame and
  // selection looks.
  if (event.GetEventType() == wxEVT_KILL_FOCUS) SetHotCell(-1, -1);
  Refresh(false);
  event.Skip();
}

void QvCcListCtrl::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // A lost capture ends any column edge drag and restores the normal cursor.
  m_resizingColumn = -1;
  SetCursor(*wxSTANDARD_CURSOR);
}

// ---- XRC ----

wxIMPLEMENT_DYNAMIC_CLASS(QvCcListCtrlXmlHandler, wxXmlResourceHandler);

// Registers the standard window style names, so XRC documents can give them in the style
// attribute.
QvCcListCtrlXmlHandler::QvCcListCtrlXmlHandler() { AddWindowStyles(); }

wxObject* QvCcListCtrlXmlHandler::DoCreateResource() {
  // The XRC macro reuses an instance the loader was handed, else makes a new list. The list is
  // then created through Create, so the style adjustments and bindings apply.
  XRC_MAKE_INSTANCE(list, QvCcListCtrl)
  list->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle(), GetName());
  SetupWindow(list);
  return list;
}

// Handles only XRC nodes whose class is QvCcListCtrl.
bool QvCcListCtrlXmlHandler::CanHandle(wxXmlNode* node) { return IsOfClass(node, wxS("QvCcListCtrl")); }

// clang-format off
wxBEGIN_EVENT_TABLE(QvCcListCtrl, wxPanel)
  EVT_PAINT(QvCcListCtrl::OnPaint)
  EVT_SIZE(QvCcListCtrl::OnSize)
  EVT_SCROLLWIN(QvCcListCtrl::OnScrollWin)
  EVT_MOUSEWHEEL(QvCcListCtrl::OnMouseWheel)
  EVT_MOTION(QvCcListCtrl::OnMotion)
  EVT_LEAVE_WINDOW(QvCcListCtrl::OnLeave)
  EVT_SET_FOCUS(QvCcListCtrl::OnFocusChange)
  EVT_KILL_FOCUS(QvCcListCtrl::OnFocusChange)
  EVT_MOUSE_CAPTURE_LOST(QvCcListCtrl::OnCaptureLost)
  EVT_KEY_DOWN(QvCcListCtrl::OnKeyDown)
  EVT_LEFT_DOWN(QvCcListCtrl::OnLeftDown)
  EVT_LEFT_UP(QvCcListCtrl::OnLeftUp)
  EVT_LEFT_DCLICK(QvCcListCtrl::OnLeftDClick)
wxEND_EVENT_TABLE()

}  // namespace corvada
