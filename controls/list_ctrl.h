// QvCcListCtrl: the owner-drawn multi-column list. The model (columns, rows,
// cells, selection, hidden rows, update lock, text-extent cache) is ListModel
// of controls/list_model.h; this is the window over it: creation and styles,
// the XRC handler, the queued selection events, the update lock's hold on
// refreshes and scroll bars, images and text measuring. Painting, mouse and
// keyboard, in-place editing and sorting build on it.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/cursor.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/xrc/xmlres.h>

#include <functional>
#include <memory>
#include <vector>

#include "controls/list_edit.h"
#include "controls/list_events.h"
#include "controls/list_geometry.h"
#include "controls/list_model.h"

namespace corvada {

class QvCcTextCtrl;
class QvCcChoice;

// Queued (delivered later) to the list and from there to its parents after a
// change of the selected rows or of the current row: id = the list's id,
// event object = the list.
wxDECLARE_EVENT(EVT_QVCC_LIST_SELECTION_CHANGED, wxCommandEvent);

class QvCcListCtrl : public wxPanel, public ListModel {
 public:
  QvCcListCtrl() = default;
  QvCcListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = 0,
               const wxString& name = wxASCII_STR("QvCcListCtrl")) {
    Create(parent, id, pos, size, style, name);
  }
  ~QvCcListCtrl() override;

  // Creates the window with the list's own border and scroll styles (see
  // AdjustStyle), the parent's font, a fixed background, the header shown and
  // both grid lines. False when the window could not be created.
  bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = 0,
              const wxString& name = wxASCII_STR("QvCcListCtrl"));
  // style without the border styles other than the theme border, with both
  // scroll bars, the theme border, tab traversal and all keys.
  static long AdjustStyle(long style);

  // Appends a column as wide as its title (in the list's font) plus the header padding.
  int AppendColumn(const wxString& title, bool locked = false);
  // Retitles a column and redraws the header; the width stays until the
  // column is sized again (ResetColumnWidths follows a language switch).
  void SetColumnTitle(int column, const wxString& title);

  // Adds a copy of bitmap (an invalid one leaves the entry empty); returns its index.
  int AddImage(const wxBitmap& bitmap);
  // The bitmap as added; the null bitmap for a missing index.
  const wxBitmap& GetImage(int index) const;

  // The fill of a row; the base fills every row with the system window colour.
  virtual wxColour GetRowBackground(int row) const;
  // The cursor over a resizable column edge.
  const wxCursor& GetSplitCursor() const { return m_splitCursor; }

  // Size of text in the list's font (made bold or italic as asked), through
  // the text-extent cache.
  wxSize GetCachedTextExtent(const wxString& text, bool bold = false, bool italic = false);
  wxSize GetCachedTextExtent(const wxString& text, const wxFont& font);
  // A shown column's title as the header draws it at the column's width now
  // (shortened with "…" when it does not fit); empty when the header is hidden.
  wxString GetShownColumnTitle(int column);

  // ---- Layout ----

  // A row's height from its cells (text, check box, expander, first cell's
  // image), its height kind and factor; the placeholder row's for its index.
  virtual int GetRowHeight(int row) const;
  // 0 when the header is hidden, else the renderer's header height, at least 24.
  virtual int GetHeaderHeight() const;
  // 0 without placeholder row.
  virtual int GetPlaceholderRowHeight() const;
  // Paddings and sizes of the list's parts in pixels (ListMetricIndex); 0 for
  // an unknown index.
  virtual int GetMetric(int index) const;
  ListMetrics GetMetrics() const;

  // Rectangles in client coordinates. False for a hidden or missing row or
  // column, a row above the top row or below the row after the last visible one.
  bool GetRowRect(int row, wxRect& rect) const;
  bool GetCellRect(int row, int column, wxRect& rect) const;
  wxRect GetRowsRect() const;
  wxRect GetHeaderRect() const;
  // What the list shows now: shown columns and the rows from the top row.
  ListLayout GetLayout() const;
  // The parts of a cell as drawn with the mouse at mouse (which decides
  // whether a choice button shows); false when the cell has no rectangle.
  bool GetCellParts(int row, int column, const wxPoint& mouse, ListCellParts& parts) const;

  // ---- Hit testing (client coordinates) ----

  // Row under the point or -1; right of the last column only with anyColumn,
  // for the placeholder row or when rows extend to the full width.
  int HitTestRow(int x, int y, bool anyColumn) const;
  // Column at x or -1; *onEdge when within the grab zone of a resizable
  // column's right edge.
  int HitTestColumn(int x, bool* onEdge = nullptr) const;
  // Column of a header point or -1.
  int HitTestHeader(int x, int y, bool* onEdge = nullptr) const;
  // Row and column under the point; false when no row is there.
  bool HitTest(int x, int y, int& row, int& column) const;
  using wxPanel::HitTest;
  // A header click sorts by the column: header sorting on and column not locked.
  bool IsHeaderSortable(int column) const;
  // Column 0, shown and locked, in a list whose rows can be selected.
  bool HasRowMarkerColumn(int column) const;
  // Whether a click on the cell would open its editor: an enabled text or
  // choice cell, on an already selected row while rows can be selected. The
  // editing layer may refine it.
  virtual bool IsCellClickEditable(int row, int column) const;
  // Whether the cell's text is wider than the room its column gives it.
  bool IsCellTextTruncated(int row, int column);

  // ---- Column widths ----

  // A pixel width, or -1 (fit title and cells) or -2 (fit the title); a
  // locked column fits to GetMetric(kListLockedWidth).
  void SetColumnWidth(int column, int width);
  void AutoSizeColumns();
  // Makes the list's minimum width hold every shown column at its width now
  // side by side, with room for the vertical scroll bar: opening sizes given
  // in pixels are too small for the titles in large fonts.
  void FitMinWidthToColumns();
  // Applies every column's last requested width again.
  void ResetColumnWidths();
  // Whether the user has dragged a column's edge since the list was made: the
  // widths are then the user's, and windows leave them alone.
  bool WasColumnDragged() const { return m_columnDragged; }
  // The column whose edge is being dragged (-1: none); the input layer sets it
  // when a press grabs an edge and clears it on release.
  void SetResizingColumn(int column) { m_resizingColumn = column; }
  int GetResizingColumn() const { return m_resizingColumn; }
  // Sets the dragged column's width for the mouse at client x.
  void DragColumnEdge(int mouseX);

  // ---- Scrolling ----

  // By shown rows and by pages of rows; true when the top row moved.
  bool ScrollLines(int lines) override;
  bool ScrollPages(int pages) override;
  // Scrolls to a horizontal position in pixels (limited to the columns' width).
  void ScrollToX(int pixels);

  // ---- Drawing ----

  // Draws the whole list as it looks now into dc at (0, 0) and the client
  // size, with the mouse at mouse (client coordinates; outside for none).
  // Painting uses it; tests call it to see what would be shown.
  void Render(wxDC& dc, const wxPoint& mouse = wxPoint(-1, -1), bool mouseButtonDown = false);
  // The control or its open editor has the keyboard focus.
  bool HasKeyboardFocus() const;
  // With show, a frame in the selection colour lines the list while it has
  // the keyboard focus: the theme's focus marks are too faint to tell which
  // of several lists takes the keys, and an empty list has none.
  void ShowFocusFrame(bool show);
  bool IsFocusFrameShown() const { return m_focusFrame; }
  // Bit 0: the header was drawn with a hot column; bit 1: a row was drawn with
  // hover decoration. The row drawn hot at the last paint, or -1.
  int GetHoverFlags() const { return m_hoverFlags; }
  int GetHotRow() const { return m_hotRow; }
  // The hot cell the mouse is over (-1, -1 for none).
  int GetHotCellRow() const { return m_hotCellRow; }
  int GetHotCellColumn() const { return m_hotCellColumn; }
  // Each cell's own fill; none by default.
  virtual wxColour GetCellBackground(int row, int column) const;

  // A left-button press and release at the centre of the cell, processed by
  // the list's own handlers as if they came from the mouse. Nothing when the
  // cell has no rectangle.
  void ClickCell(int row, int column);

  // ---- In-place editing ----

  // Opens the text editor on the cell (on the placeholder row with an empty
  // text, in its first shown unlocked column). Nothing for a missing or
  // hidden row, a missing column, or a cell without a rectangle.
  virtual void BeginTextEdit(int row, int column);
  // Opens the choice editor on the cell and drops its list down; the
  // started event's handlers fill it. Nothing where BeginTextEdit does nothing.
  virtual void BeginChoiceEdit(int row, int column);
  // New, not yet created editors; a derived list may supply its own classes.
  virtual QvCcTextCtrl* CreateTextEditor(int row, int column);
  virtual QvCcChoice* CreateChoiceEditor(int row, int column);
  // Ends the open edit (ListEditFinish); false when none is open.
  bool FinishCellEdit(int mode);
  bool IsEditOpen() const { return m_editHandler != nullptr; }
  // The open edit, or null.
  QvCcListEditHandler* GetEditHandler() const { return m_editHandler; }

  // Gives the clicked row's cell the opposite value and the same value to the
  // cell in every other selected row where it is enabled, with one
  // EVT_QVCC_LIST_CHECK_TOGGLED per changed row.
  void ToggleCheck(int row, int column);

  // ---- Sorting ----

  // Sorts by the column (stably) and sends EVT_QVCC_LIST_SORTED; the
  // selection stays with its rows and no selection event is sent.
  void SortByColumn(int column, bool descending);
  // No sort column, ascending.
  void ClearSort();
  // Sorts again by the remembered column and direction, if any.
  void Resort();

  // Answers a list-view or header message as screen readers and test tools
  // send them (see list_view_messages.h); false for any other message.
  bool AnswerListViewMessage(unsigned message, std::uintptr_t wParam, void* lParam,
                             std::intptr_t& result) const;

  // A new font makes every row height and text extent stale.
  bool SetFont(const wxFont& font) override;

  // While an update lock is held these record instead of acting, and the
  // scroll getters answer from what was recorded.
  void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override;
  void SetScrollbar(int orient, int pos, int thumb, int range, bool refresh = true) override;
  void SetScrollPos(int orient, int pos, bool refresh = true) override;
  int GetScrollPos(int orient) const override;
  int GetScrollThumb(int orient) const override;
  int GetScrollRange(int orient) const override;

 protected:
  int RowHeightForLayout(int row) const override { return GetRowHeight(row); }
  // The size given to the list, never the box around its children, which
  // follow the list's current size: a list once made large would keep its
  // window from being made small again.
  wxSize DoGetBestSize() const override;
  int RowsAreaHeight() const override;
  int ClientWidthForLayout() const override;
  void RefreshView(bool eraseBackground) override;
  void RefreshRowView(int row) override;
  void ApplyScrollbar(ListScrollBar bar, const ListScrollState& state) override;
  void ApplyScrollPos(ListScrollBar bar, int position) override;
  void NotifySelectionChanged() override;
  // Ends an open edit without commit (before structural changes).
  void CancelOpenEdit() override { FinishCellEdit(kEditCancel); }
  // Ends an open edit as on focus loss (before scrolling).
  virtual void EndOpenEdit() { FinishCellEdit(kEditAsFocusLoss); }

  // Colours of DrawItemText.
  enum ColourMode { kTextNormal = 0, kTextGreyed = 1, kTextSelected = 2 };
  // Flags of DrawSelectionBackground.
  static constexpr int kDrawSelected = 0x20;
  static constexpr int kDrawHot = 0x10;
  static constexpr int kDrawFocus = 0x02;

  // The painting steps, in the order Render calls them; derived lists may
  // replace single steps.
  virtual void DrawHeader(wxDC& dc, const wxRect& header, const wxPoint& mouse);
  // How wide a cell's text is as DrawItem draws it, given its width as
  // measured in the cell's font (what the base draws); column fitting asks it.
  virtual int DrawnTextWidth(int row, int column, const wxString& text, int measuredWidth);
  // Where a column's title goes in its header button: inside the padding, and
  // clear of the sort arrow of the sorted column.
  wxRect HeaderTitleRect(int column, const wxRect& button) const;
  virtual void DrawCellBackgrounds(wxDC& dc, const wxRect& rowRect, int row);
  virtual void DrawGridLines(wxDC& dc, const wxRect& rowRect, int row);
  virtual void DrawRowBackground(wxDC& dc, const wxRect& rowRect, int row, const wxPoint& mouse,
                                 const wxBrush& placeholderBrush);
  virtual void DrawSelectionBackground(wxDC& dc, const wxRect& rect, int flags, const wxBrush& brush);
  virtual void DrawFocusRect(wxDC& dc, const wxRect& rowRect, int row);
  virtual void DrawRowCells(wxDC& dc, const wxRect& rowRect, int row, const wxPoint& mouse);
  // These three may move content's left edge past what they drew.
  virtual void DrawCellImage(wxDC& dc, int row, int column, wxRect& content);
  virtual void DrawCheckBox(wxDC& dc, int row, int column, wxRect& content, const wxPoint& mouse);
  virtual void DrawExpander(wxDC& dc, int row, int column, wxRect& content, const wxPoint& mouse);
  virtual void DrawExpanderGlyph(wxDC& dc, const wxRect& glyph, bool disabled, bool expanded, bool hot);
  virtual void DrawCellText(wxDC& dc, int row, int column, const wxRect& content, const wxPoint& mouse,
                            const wxRect& cell, bool buttonShown, const wxRect& button);
  virtual void DrawRowMarker(wxDC& dc, int row, int column, const wxRect& content, const wxPoint& mouse,
                             const wxRect& cell);
  virtual void DrawChoiceButton(wxDC& dc, int row, int column, bool buttonShown, const wxRect& button);
  // One line of a cell's text (lineNumber counted from 1); the base ignores
  // row, column and line number.
  virtual void DrawItem(wxDC& dc, int row, int column, const wxString& line, int lineNumber,
                        ListAlignment alignment, const wxRect& rect, ColourMode colourMode, bool bold,
                        bool italic);
  virtual void DrawPlaceholderRow(wxDC& dc, const wxRect& rowRect, const wxPoint& mouse);
  // text shortened with an ellipsis to fit rect, in the list's font made bold
  // or italic, vertically centred; the DC's font and colour are put back.
  void DrawItemText(wxDC& dc, const wxString& text, const wxRect& rect, ListAlignment alignment,
                    ColourMode colourMode, bool bold, bool italic);

  // The hot cell changed to a cell of a real row; the editing layer sends
  // its event from here. The base shows a truncated text as the tooltip when
  // cell tooltips are on.
  virtual void NotifyHotCell(int row, int column, bool truncated);
  // Records the cell under the mouse and resets the tooltip.
  void SetHotCell(int row, int column);

 private:
  friend class QvCcListEditHandler;

  struct ImageEntry {
    wxBitmap bitmap;
    wxBitmap scaled;  // the fitted copy the drawing layer keeps
  };

  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnScrollWin(wxScrollWinEvent& event);
  void OnMouseWheel(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnFocusChange(wxFocusEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnLeftDClick(wxMouseEvent& event);
  void OnDeleteEditor(wxCommandEvent& event);
  void OnChoiceSelectionEnd(wxCommandEvent& event);
  // Stores committed texts of self-stored text cells.
  void OnSelfStoredText(QvCcListEvent& event);

  // Sends a list event through the list's own handler chain.
  void SendListEvent(QvCcListEvent& event);
  // Steps shared by both editors: checks, scrolling, the placeholder row's
  // column and the cell rectangle. False when no edit may open.
  bool PrepareEdit(int row, int& column, wxRect& cell);
  // Makes the handler for an editor that passed its started event.
  void OpenEdit(wxWindow* editor, int row, int column);
  // Runs each for row and then every other selected row, through the pending
  // commit rows; inside a running fan-out only for row.
  void FanOut(int row, const std::function<void(int)>& each);
  // From the edit handler: sends the committed events, ends the edit.
  void CommitEdit(QvCcListEditHandler& handler);
  void EditEnded(QvCcListEditHandler& handler);
  // A left press at the mouse's position, as the mouse would give it.
  void ProcessLeftPress(const wxPoint& position);
  void MoveCurrentTo(int row, bool shift, bool ctrl);
  void ReleasePressCapture();

  // The image drawn in the cell (fitted to the row when asked); null bitmap
  // without one.
  const wxBitmap& CellBitmap(int row, int column, int rowHeight) const;
  int FitColumnWidth(int column, int request);
  void RefreshHeader();
  // What layout asks of the toolkit, asked once until the font, the theme or
  // the resolution changes.
  struct ToolkitMeasures {
    bool valid = false;
    bool themes = false;
    int thumbWidth = 0;
    int charHeight = 0;
    int headerButtonHeight = 0;
  };
  const ToolkitMeasures& Measures() const;
  void ForgetMeasures();
  // The client size as layout uses it, asked of the toolkit once until the
  // size or a scroll bar changes.
  wxSize ClientSizeForLayout() const;
  // Sets the toolkit's vertical bar to the state waiting for it, if any.
  void FlushVerticalScrollbar();
  // The mouse position for the cursor and hover decoration.
  void UpdateHover(const wxPoint& mouse, bool buttonDown, bool shift, bool ctrl);

  bool m_created = false;
  mutable ToolkitMeasures m_measures;
  mutable wxSize m_clientSize;
  mutable bool m_clientSizeKnown = false;
  // The vertical bar's state not yet handed to the toolkit.
  bool m_verticalPending = false;
  ListScrollState m_pendingVertical;
  mutable std::vector<ImageEntry> m_images;
  wxCursor m_splitCursor;
  int m_hoverFlags = 0;
  int m_hotRow = -1;
  int m_resizingColumn = -1;
  bool m_columnDragged = false;
  int m_hotCellRow = -1;
  int m_hotCellColumn = -1;
  // While painting: whether any mouse button is down.
  bool m_paintButtonDown = false;
  bool m_focusFrame = false;
  // The open edit, and every edit handler not yet deleted.
  QvCcListEditHandler* m_editHandler = nullptr;
  std::vector<std::unique_ptr<QvCcListEditHandler>> m_editHandlers;
  // A left press captured the mouse (a header press or a check box press).
  bool m_pressCaptured = false;

  wxDECLARE_DYNAMIC_CLASS(QvCcListCtrl);
  wxDECLARE_EVENT_TABLE();
};

// Batches a list's refreshes and scroll-bar updates for a scope; holds the
// list weakly, so it may outlive the list.
using QvCcListCtrlUpdateLocker = ListUpdateLocker;

// Creates QvCcListCtrl for XRC objects of class "QvCcListCtrl" (style, size,
// pos and the standard window settings).
class QvCcListCtrlXmlHandler : public wxXmlResourceHandler {
 public:
  QvCcListCtrlXmlHandler();
  wxObject* DoCreateResource() override;
  bool CanHandle(wxXmlNode* node) override;

 private:
  wxDECLARE_DYNAMIC_CLASS(QvCcListCtrlXmlHandler);
};

}  // namespace corvada
