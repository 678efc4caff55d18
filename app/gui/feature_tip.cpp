/*
 * Draws a named setting's feature pairs as a bordered key-value table in a bitmap and shows it in
 * a popup over the printers list. FeatureTip binds pointer motion, leave, focus loss and
 * destruction on the list. A motion is hit-tested to a cell, and UpdateFeatureTip rebuilds the tip
 * only when the cell changes and lies in the tip column. Show takes the row's printer and setting
 * from the owner, parses the pairs, builds the bitmap and places a TipWindow inside the work area.
 * Hide resets the tipped cell and destroys the window.
 */
#include "app/gui/feature_tip.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/popupwin.h>

#include <algorithm>

#include "app/gui/main_dialog.h"
#include "common/text.h"
#include "controls/list_ctrl.h"
#include "controls/word_wrap.h"
#include "platform/gui/popup_window.h"

namespace corvada {

namespace {

// Values measured wider than this many pixels are passed to WrapTextForDc and measured again.
constexpr int kWrapWidth = 550;
// Space around each cell's text; the value text starts at keyWidth + 3 * kPadding, one padding
// past the column line.
constexpr int kPadding = 5;
const wxColour kRowLine(240, 240, 240);
const wxColour kBorder(255, 201, 14);

// Lines one pixel wide as filled rectangles: a pen's line is smoothed across
// two pixels by the drawing library.
void FillArea(wxDC& dc, const wxRect& area, const wxColour& colour) {
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(colour));
  dc.DrawRectangle(area);
}

// Shows the tip's picture and nothing else: it never takes the focus and lets
// the pointer through to the list below.
class TipWindow : public wxPopupWindow {
 public:
  TipWindow(wxWindow* parent, const wxBitmap& bitmap)
      : wxPopupWindow(parent, wxBORDER_NONE), m_bitmap(bitmap) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetClientSize(bitmap.GetSize());
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      dc.DrawBitmap(m_bitmap, 0, 0);
    });
    MakePointerTransparent(this);
  }

 private:
  wxBitmap m_bitmap;
};

// The top-left corner for a window of size at position, moved left or up so
// that it stays inside the work area of the display under position.
wxPoint KeepInWorkArea(const wxPoint& position, const wxSize& size) {
  const int found = wxDisplay::GetFromPoint(position);
  // When no display contains the point, display 0 is used.
  const wxRect area = wxDisplay(found == wxNOT_FOUND ? 0u : static_cast<unsigned>(found)).GetClientArea();
  wxPoint corner = position;
  // GetRight is inclusive, hence the +1: with an area from 0 to 1919 and a width of 300, x = 1800
  // becomes 1620; a window wider than the area keeps its left edge at the area's left.
  corner.x = std::max(area.GetLeft(), std::min(corner.x, area.GetRight() + 1 - size.GetWidth()));
  corner.y = std::max(area.GetTop(), std::min(corner.y, area.GetBottom() + 1 - size.GetHeight()));
  return corner;
}

}  // namespace

wxBitmap BuildFeatureTip(const std::vector<FeaturePair>& pairs, const wxFont& font) {
  // Show tests IsOk on this result, so no pairs means no tip window.
  if (pairs.empty()) return wxNullBitmap;
  // The memory DC needs a selected bitmap before it can measure text.
  wxBitmap scratch(1, 1);
  wxMemoryDC measure(scratch);
  measure.SetFont(font);
  const int charHeight = measure.GetCharHeight();

  struct Row {
    wxString key;
    wxString value;
    int height = 0;
  };
  std::vector<Row> rows;
  int keyWidth = 0;
  int valueWidth = 0;
  for (const FeaturePair& pair : pairs) {
    Row row{WideToWx(pair.first), WideToWx(pair.second)};
    keyWidth = std::max(keyWidth, measure.GetMultiLineTextExtent(row.key).GetWidth());
    wxSize value = measure.GetMultiLineTextExtent(row.value);
    if (value.GetWidth() > kWrapWidth) {
      row.value = WrapTextForDc(&measure, row.value);
      value = measure.GetMultiLineTextExtent(row.value);
    }
    valueWidth = std::max(valueWidth, value.GetWidth());
    // A row is at least one character tall even for an empty value: a character height of 16 and a
    // three-line value of 48 give 48 + 10 = 58.
    row.height = std::max(charHeight, value.GetHeight()) + 2 * kPadding;
    rows.push_back(std::move(row));
  }
  measure.SelectObject(wxNullBitmap);

  // Each column gets padding on both sides: a key width of 80 and a value width of 200 give 90 +
  // 210 = 300.
  const int width = (keyWidth + 2 * kPadding) + (valueWidth + 2 * kPadding);
  int height = 0;
  for (const Row& row : rows) height += row.height;
  wxBitmap bitmap(width, height, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetFont(font);
  dc.SetTextForeground(*wxBLACK);
  int top = 0;
  for (const Row& row : rows) {
    // A line at the top of each row; the first one is covered by the border drawn afterwards.
    FillArea(dc, wxRect(0, top, width, 1), kRowLine);
    dc.DrawText(row.key, kPadding, top + kPadding);
    dc.DrawLabel(row.value, wxRect(keyWidth + 3 * kPadding, top + kPadding, valueWidth, row.height),
                 wxALIGN_LEFT | wxALIGN_TOP);
    top += row.height;
  }
  FillArea(dc, wxRect(keyWidth + 2 * kPadding, 0, 1, height), kRowLine);
  // The border is drawn last so it covers the ends of the row and column lines.
  FillArea(dc, wxRect(0, 0, width, 1), kBorder);
  FillArea(dc, wxRect(0, height - 1, width, 1), kBorder);
  FillArea(dc, wxRect(0, 0, 1, height), kBorder);
  FillArea(dc, wxRect(width - 1, 0, 1, height), kBorder);
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

FeatureTip::~FeatureTip() {
  Hide();
  // The list outlives the tip when both belong to the window being destroyed.
  if (m_list) {
    m_list->Unbind(wxEVT_MOTION, &FeatureTip::OnTipMouse, this);
    m_list->Unbind(wxEVT_LEAVE_WINDOW, &FeatureTip::OnTipMouse, this);
    m_list->Unbind(wxEVT_KILL_FOCUS, &FeatureTip::OnKillFocus, this);
    m_list->Unbind(wxEVT_DESTROY, &FeatureTip::OnListDestroyed, this);
  }
}

void FeatureTip::BindTipEvents(MainDialog* owner, QvCcListCtrl* list, int column) {
  if (!owner || !list) return;
  m_owner = owner;
  m_list = list;
  m_tipColumn = column;
  list->Bind(wxEVT_MOTION, &FeatureTip::OnTipMouse, this);
  list->Bind(wxEVT_LEAVE_WINDOW, &FeatureTip::OnTipMouse, this);
  list->Bind(wxEVT_KILL_FOCUS, &FeatureTip::OnKillFocus, this);
  list->Bind(wxEVT_DESTROY, &FeatureTip::OnListDestroyed, this);
}

void FeatureTip::OnTipMouse(wxMouseEvent& event) {
  // Skipped first so the list still handles its own pointer events.
  event.Skip();
  if (!m_list || !m_owner) return;
  // A drag or a press held on the list: its cells are not looked at.
  if (m_list->HasCapture()) {
    if (event.Leaving()) Hide();
    return;
  }
  const wxPoint position = event.GetPosition();
  // Over the header the current tip is left as it is.
  if (m_list->GetHeaderRect().Contains(position)) return;
  int row = -1;
  int column = -1;
  const bool found = m_list->HitTest(position.x, position.y, row, column);
  // A leave event hides the tip only when the pointer is outside every cell or outside the client
  // area.
  if (event.Leaving() && (!found || !m_list->GetClientRect().Contains(position))) {
    Hide();
    return;
  }
  // Rows without a named setting clear the tip through the (-1, -1) cell.
  if (found && m_owner->GetRowSetting(row)) {
    UpdateFeatureTip(row, column, m_list->ClientToScreen(position));
  } else {
    UpdateFeatureTip(-1, -1, wxDefaultPosition);
  }
}

void FeatureTip::OnKillFocus(wxFocusEvent& event) {
  event.Skip();
  Hide();
}

void FeatureTip::OnListDestroyed(wxWindowDestroyEvent& event) {
  event.Skip();
  // Clearing m_list here keeps the destructor from unbinding from a list already destroyed.
  if (event.GetEventObject() != m_list) return;
  Hide();
  m_list = nullptr;
}

void FeatureTip::UpdateFeatureTip(int row, int column, const wxPoint& screenPosition) {
  // The same cell again is neither hidden nor rebuilt, so GetBuildCount stays the same.
  if (row == m_row && column == m_column) return;
  Hide();
  m_row = row;
  m_column = column;
  if (column >= 0 && column == m_tipColumn) Show(screenPosition);
}

void FeatureTip::Show(const wxPoint& screenPosition) {
  // Besides enabled and a tipped cell, the owner must have a host and give both a printer and a
  // setting for the row.
  if (!enabled || m_row < 0 || m_column < 0 || !m_list || !m_owner || !m_owner->GetHost()) return;
  const PrinterEntryPtr printer = m_owner->GetRowPrinter(m_row);
  const NamedSettingPtr setting = m_owner->GetRowSetting(m_row);
  if (!printer || !setting) return;
  std::vector<FeaturePair> pairs;
  setting->ParseFeatureInfo(printer->GetIdentity(), printer->GetPlugin().get(), pairs);
  const wxBitmap bitmap = BuildFeatureTip(pairs, m_owner->GetFont());
  if (!bitmap.IsOk()) return;
  // Only tips with a valid bitmap are counted.
  ++m_builds;
  m_window = new TipWindow(wxGetTopLevelParent(m_list), bitmap);
  m_window->Move(KeepInWorkArea(screenPosition, bitmap.GetSize()));
  m_window->Show();
}

void FeatureTip::Hide() {
  // The cell is reset even without a window, so a later UpdateFeatureTip for the same cell is not
  // skipped.
  m_row = -1;
  m_column = -1;
  if (!m_window) return;
  m_window->Hide();
  m_window->Destroy();
  m_window = nullptr;
}

}  // namespace corvada
