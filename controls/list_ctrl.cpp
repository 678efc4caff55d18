#include "controls/list_ctrl.h"

#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>

#include "controls/word_wrap.h"

wxDEFINE_EVENT(EVT_QVCC_LIST_SELECTION_CHANGED, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(QvCcListCtrl, wxPanel);

namespace {

// Measures with a window's text extent in a given font, which works before
// the window is shown (a client DC would not).
class WindowFontMeasurer final : public TextMeasurer {
 public:
  WindowFontMeasurer(const wxWindow& window, const wxFont& font) : m_window(window), m_font(font) {}
  int TextWidth(std::u16string_view text) const override {
    int width = 0;
    m_window.GetTextExtent(WideToWx(text), &width, nullptr, nullptr, nullptr, &m_font);
    return width;
  }
  int LineHeight() const override {
    int height = 0;
    m_window.GetTextExtent(wxS("Ag"), nullptr, &height, nullptr, nullptr, &m_font);
    return height;
  }

 private:
  const wxWindow& m_window;
  const wxFont& m_font;
};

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

int Orientation(ListScrollBar bar) { return bar == ListScrollBar::Vertical ? wxVERTICAL : wxHORIZONTAL; }

ListScrollBar BarOf(int orient) {
  return orient == wxVERTICAL ? ListScrollBar::Vertical : ListScrollBar::Horizontal;
}

}  // namespace

QvCcListCtrl::~QvCcListCtrl() = default;

long QvCcListCtrl::AdjustStyle(long style) {
  style &= ~static_cast<long>(wxBORDER_NONE | wxBORDER_STATIC | wxBORDER_SIMPLE | wxBORDER_RAISED |
                              wxBORDER_SUNKEN);
  return style | wxVSCROLL | wxHSCROLL | wxBORDER_THEME | wxTAB_TRAVERSAL | wxWANTS_CHARS;
}

bool QvCcListCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                          const wxString& name) {
  // Everything is painted by the list, so nothing erases first.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!wxPanel::Create(parent, id, pos, size, AdjustStyle(style), name)) return false;
  m_created = true;
  // Fixed, so that a theme change of the parent does not repaint the rows.
  SetBackgroundColour(GetBackgroundColour());
  if (parent && parent->GetFont().IsOk()) SetFont(parent->GetFont());
  m_splitCursor = wxCursor(wxCURSOR_SIZEWE);
  CancelOpenEdit();
  AdjustScrollPosition();
  ValidateSortColumn();
  ShowHeader(true);
  SetGridLines(3);
  Refresh();
  return true;
}

int QvCcListCtrl::AppendColumn(const wxString& title, bool locked) {
  const int titleWidth = std::max(0, GetCachedTextExtent(title).x);
  return AddColumnRecord(title, locked, titleWidth + 2 * GetMetric(4));
}

int QvCcListCtrl::AddImage(const wxBitmap& bitmap) {
  ImageEntry entry;
  if (bitmap.IsOk()) entry.bitmap = bitmap;
  m_images.push_back(std::move(entry));
  return AddImageSlot();
}

const wxBitmap& QvCcListCtrl::GetImage(int index) const {
  if (index < 0 || index >= static_cast<int>(m_images.size())) return wxNullBitmap;
  return m_images[index].bitmap;
}

wxColour QvCcListCtrl::GetRowBackground(int) const {
  return wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
}

wxSize QvCcListCtrl::GetCachedTextExtent(const wxString& text, bool bold, bool italic) {
  wxFont font = GetFont();
  if (bold) font.MakeBold();
  if (italic) font.MakeItalic();
  return GetCachedTextExtent(text, font);
}

wxSize QvCcListCtrl::GetCachedTextExtent(const wxString& text, const wxFont& font) {
  if (!m_created) return wxSize(0, 0);
  const ListTextExtent extent = MeasureText(FontKey(font), WindowFontMeasurer(*this, font), text);
  return wxSize(extent.width, extent.height);
}

// ---- Layout ----

int QvCcListCtrl::GetMetric(int index) const {
  static constexpr int kMetrics[] = {6, 10, 4, 8, 4, 4, 10, 4, 2, 3, 14, 20, 5, 1};
  if (index >= 0 && index < static_cast<int>(std::size(kMetrics))) return kMetrics[index];
  switch (index) {
    case 14:  // expander glyph: the renderer's tree button
      return 9;
    case 15:
      return 4;
    case 16:  // width of a choice cell's drop-down button
      return std::max(0, wxSystemSettings::GetMetric(wxSYS_HTHUMB_X, this));
    default:
      return 0;
  }
}

int QvCcListCtrl::GetRowHeight(int row) const {
  if (IsPlaceholderRow(row)) return GetPlaceholderRowHeight();
  if (GetRowHeightKind(row) == ListRowHeightKind::Fixed) return GetRowFixedHeight(row);
  double height = GetMetric(0) + (m_created ? GetCharHeight() : 0);
  if (GetRowHeightKind(row) == ListRowHeightKind::Scaled) height *= GetRowHeightFactor(row);
  return static_cast<int>(std::lround(height));
}

int QvCcListCtrl::GetHeaderHeight() const {
  if (!IsHeaderShown() || !m_created) return 0;
  return std::max(24, wxRendererNative::Get().GetHeaderButtonHeight(const_cast<QvCcListCtrl*>(this)));
}

int QvCcListCtrl::GetPlaceholderRowHeight() const {
  const int charHeight = m_created ? GetCharHeight() : 0;
  switch (GetPlaceholderKind()) {
    case ListPlaceholderKind::None:
      return 0;
    case ListPlaceholderKind::DisplayOnly:
      return GetMetric(0) + charHeight;
    default:
      return GetMetric(1) + charHeight;
  }
}

wxRect QvCcListCtrl::GetRowsRect() const {
  const int scroll = GetHorizontalScroll();
  const int total = GetShownColumnsWidth();
  const wxSize client = m_created ? GetClientSize() : wxSize(0, 0);
  const int width = DoRowsExtendToFullWidth() ? std::max(client.x + scroll, total) : total;
  return wxRect(-scroll, GetHeaderHeight(), width, std::max(0, client.y - GetHeaderHeight()));
}

bool QvCcListCtrl::GetRowRect(int row, wxRect& rect) const {
  if (row < GetTopRow() || (!IsRowShown(row) && !IsPlaceholderRow(row))) return false;
  const int lastVisible = GetLastVisibleRow();
  const wxRect rows = GetRowsRect();
  int y = rows.y;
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
  int x = rowRect.x;
  for (int c = 0; c < column; ++c)
    if (IsColumnShown(c)) x += GetColumnWidth(c);
  rect = wxRect(x, rowRect.y, GetColumnWidth(column), rowRect.height);
  return true;
}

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
  if (IsUpdateLocked()) {
    RequestRefresh(eraseBackground);
    return;
  }
  wxPanel::Refresh(eraseBackground, rect);
}

void QvCcListCtrl::SetScrollbar(int orient, int pos, int thumb, int range, bool refresh) {
  if (RecordScrollbar(BarOf(orient), ListScrollState{pos, thumb, range})) return;
  wxPanel::SetScrollbar(orient, pos, thumb, range, refresh);
}

void QvCcListCtrl::SetScrollPos(int orient, int pos, bool refresh) {
  if (RecordScrollPos(BarOf(orient), pos)) return;
  wxPanel::SetScrollPos(orient, pos, refresh);
}

int QvCcListCtrl::GetScrollPos(int orient) const {
  int position = 0;
  if (GetRecordedScrollPos(BarOf(orient), position)) return position;
  return wxPanel::GetScrollPos(orient);
}

int QvCcListCtrl::GetScrollThumb(int orient) const {
  ListScrollState state;
  if (GetRecordedScrollbar(BarOf(orient), state)) return state.thumb;
  return wxPanel::GetScrollThumb(orient);
}

int QvCcListCtrl::GetScrollRange(int orient) const {
  ListScrollState state;
  if (GetRecordedScrollbar(BarOf(orient), state)) return state.range;
  return wxPanel::GetScrollRange(orient);
}

// ---- What the model asks of the window ----

int QvCcListCtrl::RowsAreaHeight() const {
  return m_created ? std::max(0, GetClientSize().y - GetHeaderHeight()) : 0;
}

int QvCcListCtrl::ClientWidthForLayout() const { return m_created ? GetClientSize().x : 0; }

void QvCcListCtrl::RefreshView(bool eraseBackground) {
  if (m_created) wxPanel::Refresh(eraseBackground);
}

void QvCcListCtrl::RefreshRowView(int row) {
  wxRect rect;
  if (m_created && GetRowRect(row, rect)) wxPanel::Refresh(false, &rect);
}

void QvCcListCtrl::ApplyScrollbar(ListScrollBar bar, const ListScrollState& state) {
  if (m_created) wxPanel::SetScrollbar(Orientation(bar), state.position, state.thumb, state.range);
}

void QvCcListCtrl::ApplyScrollPos(ListScrollBar bar, int position) {
  if (m_created) wxPanel::SetScrollPos(Orientation(bar), position);
}

void QvCcListCtrl::NotifySelectionChanged() {
  if (!m_created) return;
  auto* event = new wxCommandEvent(EVT_QVCC_LIST_SELECTION_CHANGED, GetId());
  event->SetEventObject(this);
  GetEventHandler()->QueueEvent(event);
}

// ---- Events ----

void QvCcListCtrl::OnPaint(wxPaintEvent&) {
  // The drawing layer paints header and rows; until then the list shows its background.
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
  dc.Clear();
}

void QvCcListCtrl::OnSize(wxSizeEvent& event) {
  AdjustScrollPosition();
  UpdateHorizontalScrollbar();
  event.Skip();
}

// ---- XRC ----

wxIMPLEMENT_DYNAMIC_CLASS(QvCcListCtrlXmlHandler, wxXmlResourceHandler);

QvCcListCtrlXmlHandler::QvCcListCtrlXmlHandler() { AddWindowStyles(); }

wxObject* QvCcListCtrlXmlHandler::DoCreateResource() {
  XRC_MAKE_INSTANCE(list, QvCcListCtrl)
  list->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle(), GetName());
  SetupWindow(list);
  return list;
}

bool QvCcListCtrlXmlHandler::CanHandle(wxXmlNode* node) { return IsOfClass(node, wxS("QvCcListCtrl")); }

// clang-format off
wxBEGIN_EVENT_TABLE(QvCcListCtrl, wxPanel)
  EVT_PAINT(QvCcListCtrl::OnPaint)
  EVT_SIZE(QvCcListCtrl::OnSize)
wxEND_EVENT_TABLE()
