// Layout of the owner-drawn list (QvCcListCtrl) as plain arithmetic, so that it
// can be checked without a display: the metric table, row heights, column
// fitting, where header, rows, cells and the parts of a cell lie, hit testing,
// text bands and shortening, and the scroll steps over the list's model.
// Rectangles are in client coordinates: the horizontal scroll position is
// already subtracted from every x.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <array>
#include <functional>
#include <vector>

#include "controls/list_model.h"

namespace corvada {

// Indexes of QvCcListCtrl::GetMetric.
enum ListMetricIndex : int {
  kListRowPadding = 0,         // vertical padding of a row without text cells
  kListTextRowPadding = 1,     // vertical padding of a row with text cells
  kListCellPadding = 2,        // horizontal padding inside every cell
  kListPlaceholderInset = 3,   // horizontal inset of the placeholder text
  kListHeaderPadding = 4,      // horizontal padding of header titles
  kListGrabZone = 5,           // half width of the grab zone at a column edge
  kListSortArrowRoom = 6,      // taken from the sorted column's title
  kListImageGapAfter = 7,      // gap after a cell image
  kListImageGapBefore = 8,     // gap before a cell image
  kListImageMargin = 9,        // margin above and below a cell image
  kListCheckBoxSize = 10,      // check box size without the native renderer
  kListLockedWidth = 11,       // automatic width of a locked column
  kListMarkerHalfHeight = 12,  // half height of the row-marker triangle
  kListMarkerGap = 13,         // gap between the row marker and the cell's right edge
  kListExpanderSize = 14,      // expander glyph size
  kListExpanderMargin = 15,    // margin left and right of the expander glyph
  kListDropButtonWidth = 16,   // width of a choice cell's drop-down button
  kListMetricCount = 17,
};

// The metric values the list's painting and layout use, read once from the
// (virtual) GetMetric; 0 for an index outside the table.
struct ListMetrics {
  std::array<int, kListMetricCount> values{};
  int operator[](int index) const { return index >= 0 && index < kListMetricCount ? values[index] : 0; }
};

// The list's own value of a metric. themed: drawn by a theme engine, which
// takes a larger expander glyph without margins; dropButtonWidth: the system's
// scroll thumb width. 0 for an unknown index.
int DefaultListMetric(int index, bool themed, int dropButtonWidth);
ListMetrics DefaultListMetrics(bool themed, int dropButtonWidth);

// The header's height: 0 when hidden, else the renderer's header-button height
// but at least 24.
int ListHeaderHeight(bool shown, int rendererHeight);

// A row's height. cellTypes: the row's cell types in column order (all
// columns); firstImageHeight: the height of the first cell's image, or -1
// when it has none. Fixed rows are fixedHeight high; scaled rows are the
// natural height times factor, rounded half away from zero.
int ListRowHeight(const ListMetrics& metrics, int charHeight, const std::vector<ListCellType>& cellTypes,
                  int firstImageHeight, ListRowHeightKind kind, double factor, int fixedHeight);

// The width one cell asks of an auto-fitted column. textWidth is measured in
// the cell's font; withButton: an enabled choice cell while cell buttons show
// permanently; imageWidth: the (fitted) image's width, or -1 without image.
int ListCellFitWidth(const ListMetrics& metrics, ListCellType type, int textWidth, bool withButton,
                     int imageWidth);

// An image scaled to height, keeping its aspect ratio and never larger than
// itself; 0 x 0 for an empty image or a height below 1.
wxSize FitImageSize(const wxSize& image, int height);

// ---- Where things lie ----

struct ListLayoutColumn {
  int column = -1;  // index into all columns
  int width = 0;
  bool resizable = false;
};

struct ListLayoutRow {
  int row = -1;
  int height = 0;
};

// A snapshot of what the list shows: its shown columns, and its shown rows from
// the top row through the one after the last visible row (which may be cut).
struct ListLayout {
  wxSize client;
  int headerHeight = 0;  // 0 when the header is hidden
  int horizontalScroll = 0;
  bool rowsFullWidth = false;
  int grabZone = 4;
  int placeholderRow = -1;  // index of the placeholder row, -1 without one
  std::vector<ListLayoutColumn> columns;
  std::vector<ListLayoutRow> rows;

  int TotalColumnsWidth() const;
  wxRect HeaderRect() const;
  wxRect RowsRect() const;
  // False for a row not in the snapshot.
  bool RowRect(int row, wxRect& rect) const;
  // False for a hidden or missing column or a row not in the snapshot.
  bool CellRect(int row, int column, wxRect& rect) const;
  // x of a shown column's left edge; false for a hidden or missing column.
  bool ColumnLeft(int column, int& x) const;
};

// Builds the snapshot from a list's model. rowHeight answers a shown row's
// height (the placeholder row included).
ListLayout BuildListLayout(const ListModel& model, const wxSize& client, int headerHeight, int grabZone,
                           const std::function<int(int)>& rowHeight);

// The row under point, or -1: outside the client area, in the header, below
// the rows; right of the last column only with anyColumn, for the placeholder
// row, or when rows extend to the full width.
int HitTestListRow(const ListLayout& layout, const wxPoint& point, bool anyColumn);

// The column at x, or -1. A resizable column also covers grabZone pixels right
// of its edge; *onEdge is true within grabZone of a resizable column's right
// edge, and the answer then moves on to following shown columns of width 0.
// Right of all columns: the last column when rows extend to the full width.
int HitTestListColumn(const ListLayout& layout, int x, bool* onEdge);

// The column of a header point, or -1 (with *onEdge false) without header or
// outside it.
int HitTestListHeader(const ListLayout& layout, const wxPoint& point, bool* onEdge);

// Row and column of a point in the rows; false (both -1) when there is no row.
bool HitTestList(const ListLayout& layout, const wxPoint& point, int& row, int& column);

// The column's width while its edge is dragged to mouse x.
int DraggedColumnWidth(const ListLayout& layout, int column, int mouseX);

// ---- The parts of a cell ----

// The content rectangle of a cell: the cell less the cell padding on both
// sides. An expander cell's content reaches to the row's right edge, since its
// text may run into the following columns.
wxRect ListContentRect(const ListMetrics& metrics, const wxRect& cell, ListCellType type, int rowRight);

// The image's place at the content's left, vertically centred; content then
// starts after the image and its gaps. An empty rectangle (content kept) for
// an empty image.
wxRect PlaceListImage(const ListMetrics& metrics, wxRect& content, const wxSize& image);

// A check box of size centred in content; empty when content is smaller than
// minimum in either direction.
wxRect PlaceListCheckBox(const wxRect& content, const wxSize& size, int minimum);

// The expander glyph at the content's left (after its margin), vertically
// centred; content then starts after the glyph and both margins.
wxRect PlaceListExpander(const ListMetrics& metrics, wxRect& content);

// The drop-down button at the cell's right edge.
wxRect ListChoiceButtonRect(const ListMetrics& metrics, const wxRect& cell);

// Which part of a cell a point hits.
enum class ListCellPart { None, Image, CheckBox, Expander, ChoiceButton, Content };

struct ListCellParts {
  wxRect cell;
  wxRect image;     // empty without image
  wxRect checkBox;  // empty unless a check box cell with room for it
  wxRect expander;  // empty unless an expander cell
  wxRect button;    // empty unless the choice button shows
  wxRect text;      // what is left for the text
};

struct ListCellShape {
  ListCellType type = ListCellType::Empty;
  wxRect cell;
  int rowRight = 0;  // right edge of the row, for expander text
  wxSize image;      // drawn image size, 0 x 0 without one
  wxSize checkBox;   // the check box the renderer draws
  bool buttonShown = false;
};

// Lays out a cell's parts in drawing order: image, check box, expander, then
// the text with the button's width taken off.
ListCellParts LayoutListCell(const ListMetrics& metrics, const ListCellShape& shape);

// The part under point; None outside the cell (an expander's text may reach
// beyond it and still counts as Content).
ListCellPart HitTestListCellPart(const ListCellParts& parts, const wxPoint& point);

// ---- Text ----

struct ListTextBand {
  wxString text;
  wxRect rect;
};

// The lines of text (split at "\n", empty ones and a trailing one kept), each
// in its own horizontal band of content: band i of n runs from
// y + i * h / n to y + (i + 1) * h / n, truncated.
std::vector<ListTextBand> ListTextBands(const wxString& text, const wxRect& content);

// text as drawn into width pixels: unchanged when it fits (or either width is
// not positive), else the longest start of it followed by "…" that fits, else
// empty. measure gives a string's width.
wxString ShortenListText(const wxString& text, int width, const std::function<int(const wxString&)>& measure);

// ---- Scrolling over the model ----

enum class ListScrollAction { Top, Bottom, LineUp, LineDown, PageUp, PageDown, Thumb };

// Moves the top row count shown rows down (up when negative), stopping at the
// ends; returns whether the top row changed.
bool ScrollListLines(ListModel& model, int count);
// Pages down (row after the last visible becomes the top) or up (the row above
// the old top becomes the last visible); returns whether the top row changed.
bool ScrollListPages(ListModel& model, int count);
// The top row a vertical scroll-bar action asks for; thumb is the bar's
// position for Thumb (the thumb-th shown row).
int VerticalScrollTarget(const ListModel& model, ListScrollAction action, int thumb);
// The horizontal position a scroll-bar action asks for, between 0 and
// total - client.
int HorizontalScrollTarget(ListScrollAction action, int current, int total, int client, int thumb);
// A wheel turn: rotation / delta notches; pages when linesPerAction is -1,
// else lines per notch. Returns whether the top row changed.
bool ScrollListWheel(ListModel& model, int rotation, int delta, int linesPerAction);

}  // namespace corvada
