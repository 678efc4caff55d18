/*
 * Turns a list's metrics, model and measured sizes into plain numbers and rectangles, with no
 * drawing or window calls. BuildListLayout takes a snapshot of shown columns and rows from the
 * model, and the ListLayout queries and hit tests walk that snapshot, adding widths and heights
 * from its left and top. The cell helpers share one content rectangle: each part is placed at its
 * left edge and then removed from it. The scroll functions only read and set the model's top row,
 * so whatever the model does to a requested top row decides the result.
 */
#include "controls/list_geometry.h"

#include <algorithm>
#include <cmath>

namespace corvada {

namespace {

// Choice cells count as text here because they show their selected item as text, so they get the
// text row padding.
bool IsTextType(ListCellType type) {
  return type == ListCellType::Text || type == ListCellType::SelfStoredText || type == ListCellType::Choice;
}

// The single ellipsis character that ShortenListText appends to a cut text.
const wchar_t kEllipsis[] = L"\u2026";

}  // namespace

// Indexes 0 to 13 come straight from the table, in the order of ListMetricIndex; only the expander
// size and margin and the drop button width vary. For example, index 10 (check box size) is 14,
// and index 14 is 18 when themed, else 9. A negative index or one of 17 or more falls to the
// default case and gives 0.
int DefaultListMetric(int index, bool themed, int dropButtonWidth) {
  static constexpr int kFixed[] = {6, 10, 4, 8, 4, 4, 10, 4, 2, 3, 14, 20, 5, 1};
  if (index >= 0 && index < static_cast<int>(std::size(kFixed))) return kFixed[index];
  switch (index) {
    case kListExpanderSize:
      return themed ? 18 : 9;
    case kListExpanderMargin:
      return themed ? 0 : 4;
    case kListDropButtonWidth:
      // A negative scroll thumb width is treated as 0, so a button never has a negative width.
      return std::max(0, dropButtonWidth);
    default:
      return 0;
  }
}

ListMetrics DefaultListMetrics(bool themed, int dropButtonWidth) {
  ListMetrics metrics;
  for (int i = 0; i < kListMetricCount; ++i)
    metrics.values[i] = DefaultListMetric(i, themed, dropButtonWidth);
  return metrics;
}

int ListHeaderHeight(bool shown, int rendererHeight) { return shown ? std::max(24, rendererHeight) : 0; }

// Starts from the plain row padding, then looks at cells in column order. The loop stops at the
// first text or check box cell, so only expanders before that cell raise the height. With the
// default metrics and charHeight 13: base 19, a text cell gives 23, a check box alone keeps 19,
// and an image of height 20 raises it to 26.
int ListRowHeight(const ListMetrics& metrics, int charHeight, const std::vector<ListCellType>& cellTypes,
                  int firstImageHeight, ListRowHeightKind kind, double factor, int fixedHeight) {
  if (kind == ListRowHeightKind::Fixed) return fixedHeight;
  int height = metrics[kListRowPadding] + charHeight;
  for (ListCellType type : cellTypes) {
    if (IsTextType(type)) {
      height = std::max(height, metrics[kListTextRowPadding] + charHeight);
      break;
    }
    if (type == ListCellType::CheckBox) {
      height = std::max(height, metrics[kListCheckBoxSize]);
      break;
    }
    if (type == ListCellType::Expander) height = std::max(height, metrics[kListExpanderSize]);
  }
  if (firstImageHeight >= 0) height = std::max(height, firstImageHeight + 2 * metrics[kListImageMargin]);
  if (kind != ListRowHeightKind::Scaled) return height;
  // Scaled example: 23 * 1.5 = 34.5, which lround makes 35.
  return static_cast<int>(std::lround(height * factor));
}

// Check box and expander cells ignore text, button and image. With default metrics a check box
// asks 2 * 4 + 14 = 22 pixels, and an unthemed expander asks 2 * 4 + 9 = 17. A text cell of 50
// pixels with a 16-pixel image asks 8 + 50 + 2 + 4 + 16 = 80.
int ListCellFitWidth(const ListMetrics& metrics, ListCellType type, int textWidth, bool withButton,
                     int imageWidth) {
  if (type == ListCellType::CheckBox) return 2 * metrics[kListCellPadding] + metrics[kListCheckBoxSize];
  if (type == ListCellType::Expander) return 2 * metrics[kListExpanderMargin] + metrics[kListExpanderSize];
  int width = 2 * metrics[kListCellPadding] + std::max(0, textWidth);
  if (withButton) width += metrics[kListDropButtonWidth];
  if (imageWidth >= 0) width += metrics[kListImageGapBefore] + metrics[kListImageGapAfter] + imageWidth;
  return width;
}

// Example: 32 x 16 fitted to height 10 gives 10 high and lround(32 * 10 / 16) = 20 wide. Fitted to
// height 40 it stays 32 x 16, since the height is first capped at the image's own height.
wxSize FitImageSize(const wxSize& image, int height) {
  if (image.x <= 0 || image.y <= 0 || height < 1) return wxSize(0, 0);
  const int fittedHeight = std::min(height, image.y);
  const int fittedWidth =
      static_cast<int>(std::lround(static_cast<double>(image.x) * fittedHeight / image.y));
  return wxSize(std::min(image.x, fittedWidth), fittedHeight);
}

// ---- ListLayout ----

int ListLayout::TotalColumnsWidth() const {
  int total = 0;
  for (const ListLayoutColumn& column : columns) total += column.width;
  return total;
}

wxRect ListLayout::HeaderRect() const {
  // The rectangle starts scrolled off to the left and is widened by the same amount, so its right
  // edge stays at the client's right edge.
  return wxRect(-horizontalScroll, 0, client.x + horizontalScroll, headerHeight);
}

wxRect ListLayout::RowsRect() const {
  const int total = TotalColumnsWidth();
  // With full-width rows the area reaches at least the client's right edge. Otherwise it ends
  // where the last shown column ends.
  const int width = rowsFullWidth ? std::max(client.x + horizontalScroll, total) : total;
  return wxRect(-horizontalScroll, headerHeight, width, std::max(0, client.y - headerHeight));
}

// Rows are stacked from the top of the rows area in snapshot order, so a row's y is the header
// height plus the heights of the snapshot rows before it.
bool ListLayout::RowRect(int row, wxRect& rect) const {
  const wxRect area = RowsRect();
  int y = area.y;
  for (const ListLayoutRow& shown : rows) {
    if (shown.row == row) {
      rect = wxRect(area.x, y, area.width, shown.height);
      return true;
    }
    y += shown.height;
  }
  return false;
}

bool ListLayout::ColumnLeft(int column, int& x) const {
  int left = -horizontalScroll;
  for (const ListLayoutColumn& shown : columns) {
    if (shown.column == column) {
      x = left;
      return true;
    }
    left += shown.width;
  }
  return false;
}

bool ListLayout::CellRect(int row, int column, wxRect& rect) const {
  int x = 0;
  wxRect rowRect;
  if (!ColumnLeft(column, x) || !RowRect(row, rowRect)) return false;
  // This search cannot miss, because ColumnLeft has just found the same column; with repeated
  // column indexes both take the first match.
  const auto it = std::find_if(columns.begin(), columns.end(),
                               [column](const ListLayoutColumn& c) { return c.column == column; });
  rect = wxRect(x, rowRect.y, it->width, rowRect.height);
  return true;
}

ListLayout BuildListLayout(const ListModel& model, const wxSize& client, int headerHeight, int grabZone,
                           const std::function<int(int)>& rowHeight) {
  ListLayout layout;
  layout.client = client;
  layout.headerHeight = headerHeight;
  layout.horizontalScroll = model.GetHorizontalScroll();
  layout.rowsFullWidth = model.DoRowsExtendToFullWidth();
  layout.grabZone = grabZone;
  // The placeholder row is given the index one past the last real row, which is also how the row
  // loop and hit tests name it.
  if (model.IsPlaceholderRow(model.GetRowCount())) layout.placeholderRow = model.GetRowCount();
  for (int c = 0; c < model.GetColumnCount(); ++c) {
    if (model.IsColumnShown(c))
      layout.columns.push_back({c, model.GetColumnWidth(c), model.IsColumnResizable(c)});
  }
  const int lastVisible = model.GetLastVisibleRow();
  // row starts one before the top row and each GetNextItem call advances it before the push. The
  // break comes after the push, so the first row beyond the last visible one is kept as the
  // cut-off last row.
  for (int row = model.GetTopRow() - 1; model.GetNextItem(ListItemKind::ShownRowsAndPlaceholder, row);) {
    layout.rows.push_back({row, rowHeight(row)});
    if (row > lastVisible) break;
  }
  return layout;
}

// ---- Hit testing ----

int HitTestListRow(const ListLayout& layout, const wxPoint& point, bool anyColumn) {
  // Points outside the client area or inside the header never hit a row, even though the rows area
  // itself may extend past the client.
  if (point.x < 0 || point.y < 0 || point.x >= layout.client.x || point.y >= layout.client.y) return -1;
  if (point.y < layout.headerHeight) return -1;
  const wxRect area = layout.RowsRect();
  int y = area.y;
  for (const ListLayoutRow& shown : layout.rows) {
    if (point.y >= y && point.y < y + shown.height) {
      const bool rightOfColumns = point.x >= area.x + layout.TotalColumnsWidth();
      // To the right of all columns, a row counts only for callers asking for any column, for the
      // placeholder row, or when rows span the full width.
      if (rightOfColumns && !anyColumn && shown.row != layout.placeholderRow && !layout.rowsFullWidth)
        return -1;
      return shown.row;
    }
    y += shown.height;
  }
  return -1;
}

int HitTestListColumn(const ListLayout& layout, int x, bool* onEdge) {
  if (onEdge) *onEdge = false;
  int left = -layout.horizontalScroll;
  for (std::size_t i = 0; i < layout.columns.size(); ++i) {
    const ListLayoutColumn& column = layout.columns[i];
    // Only the first column can trigger this, for an x left of the scrolled start. Each later left
    // equals the previous right, and x was already at or beyond that right plus its zone.
    if (x < left) return -1;
    const int right = left + column.width;
    const int zone = column.resizable ? layout.grabZone : 0;
    if (x < right + zone) {
      // Example with grabZone 4 and a resizable column from 0 to 100: x 95 is the column body, x
      // 96 to 103 is its edge, and x 104 belongs to the next column. A column that is not
      // resizable has no zone, and x 100 is already the next column.
      if (!column.resizable || x < right - layout.grabZone) return column.column;
      if (onEdge) *onEdge = true;
      // A zero-width column right after the edge can only be grabbed here.
      std::size_t answer = i;
      while (answer + 1 < layout.columns.size() && layout.columns[answer + 1].width == 0) ++answer;
      return layout.columns[answer].column;
    }
    left = right;
  }
  // Full-width rows hand the empty space after the columns to the last column. A point there never
  // reports an edge.
  if (layout.rowsFullWidth && !layout.columns.empty() && x >= left) return layout.columns.back().column;
  return -1;
}

int HitTestListHeader(const ListLayout& layout, const wxPoint& point, bool* onEdge) {
  if (onEdge) *onEdge = false;
  // Because HeaderRect starts at minus the scroll, the header test covers the whole visible width
  // and the column walk does the rest.
  if (layout.headerHeight <= 0 || !layout.HeaderRect().Contains(point)) return -1;
  return HitTestListColumn(layout, point.x, onEdge);
}

bool HitTestList(const ListLayout& layout, const wxPoint& point, int& row, int& column) {
  row = HitTestListRow(layout, point, true);
  // Only a hit row gets a column, which may still be -1 to the right of the columns when rows do
  // not span the full width.
  column = row < 0 ? -1 : HitTestListColumn(layout, point.x, nullptr);
  return row >= 0;
}

// The result is the distance from the column's unscrolled left edge to the scroll-corrected mouse
// position. With shown widths 100 and 80, scroll 30 and the mouse at 200, dragging the second
// column gives 200 + 30 - 100 = 130. A column not in the snapshot is measured from the end of all
// columns.
int DraggedColumnWidth(const ListLayout& layout, int column, int mouseX) {
  int before = 0;
  for (const ListLayoutColumn& shown : layout.columns) {
    if (shown.column == column) break;
    before += shown.width;
  }
  return std::max(0, mouseX + layout.horizontalScroll - before);
}

// ---- Cell parts ----

wxRect ListContentRect(const ListMetrics& metrics, const wxRect& cell, ListCellType type, int rowRight) {
  const int padding = metrics[kListCellPadding];
  const int left = cell.x + padding;
  // GetRight is x + width - 1, hence the + 1. For a cell at 10 that is 50 wide, the content runs
  // from 14 to 56, giving width 42.
  const int right = type == ListCellType::Expander ? rowRight - padding : cell.GetRight() + 1 - padding;
  return wxRect(left, cell.y, std::max(0, right - left), cell.height);
}

wxRect PlaceListImage(const ListMetrics& metrics, wxRect& content, const wxSize& image) {
  if (image.x <= 0 || image.y <= 0) return wxRect();
  // Centring uses integer division, so an image taller than the content starts above the content's
  // top.
  const wxRect place(content.x + metrics[kListImageGapBefore], content.y + (content.height - image.y) / 2,
                     image.x, image.y);
  const int advance = metrics[kListImageGapBefore] + image.x + metrics[kListImageGapAfter];
  content.x += advance;
  content.width = std::max(0, content.width - advance);
  return place;
}

wxRect PlaceListCheckBox(const wxRect& content, const wxSize& size, int minimum) {
  if (content.width < minimum || content.height < minimum) return wxRect();
  return wxRect(content.x + (content.width - size.x) / 2, content.y + (content.height - size.y) / 2, size.x,
                size.y);
}

wxRect PlaceListExpander(const ListMetrics& metrics, wxRect& content) {
  const int side = metrics[kListExpanderSize];
  const int margin = metrics[kListExpanderMargin];
  const wxRect glyph(content.x + margin, content.y + (content.height - side) / 2, side, side);
  const int advance = 2 * margin + side;
  content.x += advance;
  content.width = std::max(0, content.width - advance);
  return glyph;
}

wxRect ListChoiceButtonRect(const ListMetrics& metrics, const wxRect& cell) {
  const int width = metrics[kListDropButtonWidth];
  // One pixel shorter than the cell.
  return wxRect(cell.x + cell.width - width, cell.y, width, std::max(0, cell.height - 1));
}

// Order matters here. The image shifts the content first, so a check box is centred in what
// remains and the expander glyph sits after the image. The button is measured from the cell's
// right edge, not from the content's.
ListCellParts LayoutListCell(const ListMetrics& metrics, const ListCellShape& shape) {
  ListCellParts parts;
  parts.cell = shape.cell;
  wxRect content = ListContentRect(metrics, shape.cell, shape.type, shape.rowRight);
  parts.image = PlaceListImage(metrics, content, shape.image);
  if (shape.type == ListCellType::CheckBox)
    parts.checkBox = PlaceListCheckBox(content, shape.checkBox, metrics[kListCheckBoxSize]);
  if (shape.type == ListCellType::Expander) parts.expander = PlaceListExpander(metrics, content);
  if (shape.buttonShown) {
    parts.button = ListChoiceButtonRect(metrics, shape.cell);
    content.width = std::max(0, content.width - metrics[kListDropButtonWidth]);
  }
  parts.text = content;
  return parts;
}

ListCellPart HitTestListCellPart(const ListCellParts& parts, const wxPoint& point) {
  if (parts.button.Contains(point)) return ListCellPart::ChoiceButton;
  if (parts.checkBox.Contains(point)) return ListCellPart::CheckBox;
  if (parts.expander.Contains(point)) return ListCellPart::Expander;
  if (parts.image.Contains(point)) return ListCellPart::Image;
  // Tests run in the order button, check box, expander, image, cell. Overlapping parts go to the
  // first match, and an expander cell's text beyond the cell still counts as Content.
  if (parts.cell.Contains(point) || (!parts.expander.IsEmpty() && parts.text.Contains(point)))
    return ListCellPart::Content;
  return ListCellPart::None;
}

// ---- Text ----

std::vector<ListTextBand> ListTextBands(const wxString& text, const wxRect& content) {
  // Starting with one empty line keeps an empty text as a single empty band and makes a trailing
  // newline add an empty last line.
  std::vector<wxString> lines(1);
  for (wxUniChar c : text) {
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  std::vector<ListTextBand> bands;
  const double n = static_cast<double>(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Each top is the previous band's bottom, so the bands tile content without gaps. A height of
    // 11 with 3 lines gives bands 0 to 3, 3 to 7 and 7 to 11.
    const int top = static_cast<int>(content.y + i * content.height / n);
    const int bottom = static_cast<int>(content.y + (i + 1) * content.height / n);
    bands.push_back({lines[i], wxRect(content.x, top, content.width, bottom - top)});
  }
  return bands;
}

wxString ShortenListText(const wxString& text, int width,
                         const std::function<int(const wxString&)>& measure) {
  const int full = measure(text);
  if (width <= 0 || full <= 0 || full <= width) return text;
  // Widths grow with the length of the start kept, so the longest start that
  // fits is found by halving instead of trying every length from the end.
  auto fits = [&](std::size_t keep) { return measure(text.Left(keep) + kEllipsis) <= width; };
  if (!fits(0)) return wxString();
  // The full text does not fit, so the search assumes that every character plus the ellipsis will
  // not fit either and caps the kept length one below the text length.
  std::size_t low = 0, high = text.length() - 1;  // fits(low) holds
  while (low < high) {
    // Rounding middle up lets low move forward whenever middle fits, so the loop always ends.
    const std::size_t middle = low + (high - low + 1) / 2;
    if (fits(middle))
      low = middle;
    else
      high = middle - 1;
  }
  return text.Left(low) + kEllipsis;
}

// ---- Scrolling ----

namespace {

int PreviousShown(const ListModel& model, int row) {
  // GetPrevItem moves its argument, so a copy is passed to keep row unchanged when there is no
  // earlier row.
  int previous = row;
  return model.GetPrevItem(ListItemKind::ShownRowsAndPlaceholder, previous) ? previous : -1;
}

int PageUpTarget(const ListModel& model) {
  const int previous = PreviousShown(model, model.GetTopRow());
  // Asks the model for the top row that puts the row above the old top at the bottom of the view;
  // with no row above, the target is row 0.
  return previous < 0 ? 0 : model.GetTopRowForBottom(previous);
}

}  // namespace

bool ScrollListLines(ListModel& model, int count) {
  const int top = model.GetTopRow();
  int row = top;
  // Steps one shown row at a time, so hidden rows are skipped, and stops early at either end.
  for (int i = 0; i < std::abs(count); ++i) {
    int next = row;
    const bool moved = count > 0 ? model.GetNextItem(ListItemKind::ShownRowsAndPlaceholder, next)
                                 : model.GetPrevItem(ListItemKind::ShownRowsAndPlaceholder, next);
    if (!moved) break;
    row = next;
  }
  model.SetTopRow(row);
  // The comparison reads the top row back, since the model may adjust the row it was given.
  return model.GetTopRow() != top;
}

bool ScrollListPages(ListModel& model, int count) {
  const int top = model.GetTopRow();
  for (int i = 0; i < std::abs(count); ++i) {
    const int before = model.GetTopRow();
    model.SetTopRow(count > 0 ? std::min(model.GetLastVisibleRow() + 1, model.GetLastRow())
                              : PageUpTarget(model));
    // A page that moves nothing ends the loop, so a large count stops at the ends instead of
    // repeating.
    if (model.GetTopRow() == before) break;
  }
  return model.GetTopRow() != top;
}

int VerticalScrollTarget(const ListModel& model, ListScrollAction action, int thumb) {
  const int top = model.GetTopRow();
  switch (action) {
    case ListScrollAction::Top:
      return 0;
    case ListScrollAction::Bottom:
      return model.GetLastRow();
    case ListScrollAction::LineUp: {
      const int previous = PreviousShown(model, top);
      return previous < 0 ? top : previous;
    }
    case ListScrollAction::LineDown: {
      int next = top;
      return model.GetNextItem(ListItemKind::ShownRowsAndPlaceholder, next) ? next : top;
    }
    case ListScrollAction::PageUp:
      return PageUpTarget(model);
    case ListScrollAction::PageDown:
      return std::min(model.GetLastVisibleRow() + 1, model.GetLastRow());
    case ListScrollAction::Thumb: {
      int row = -1, last = 0;
      // Counts shown rows from the first. A thumb past the last one gives the last shown row, and
      // a list with no shown rows gives 0.
      for (int i = 0; model.GetNextItem(ListItemKind::ShownRowsAndPlaceholder, row); ++i) {
        if (i == thumb) return row;
        last = row;
      }
      return last;
    }
  }
  return top;
}

int HorizontalScrollTarget(ListScrollAction action, int current, int total, int client, int thumb) {
  // Example: total 500 and client 200 give a maximum of 300, so PageDown from 250 asks for 450 and
  // is clamped to 300.
  const int maximum = std::max(0, total - client);
  switch (action) {
    case ListScrollAction::Top:
      return 0;
    case ListScrollAction::Bottom:
      return maximum;
    case ListScrollAction::LineUp:
      return std::clamp(current - 1, 0, maximum);
    case ListScrollAction::LineDown:
      return std::clamp(current + 1, 0, maximum);
    case ListScrollAction::PageUp:
      return std::clamp(current - client, 0, maximum);
    case ListScrollAction::PageDown:
      return std::clamp(current + client, 0, maximum);
    case ListScrollAction::Thumb:
      return std::clamp(thumb, 0, maximum);
  }
  return std::clamp(current, 0, maximum);
}

bool ScrollListWheel(ListModel& model, int rotation, int delta, int linesPerAction) {
  if (delta == 0) return false;
  // Integer division drops partial notches: rotation 60 with delta 120 does nothing. Positive
  // rotation scrolls up, so rotation -240 with 3 lines per action moves 6 rows down.
  const int notches = rotation / delta;
  if (notches == 0) return false;
  if (linesPerAction == -1) return ScrollListPages(model, -notches);
  return ScrollListLines(model, -notches * linesPerAction);
}

}  // namespace corvada
