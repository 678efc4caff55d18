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

#include <vector>

#include "controls/list_model.h"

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

  // Adds a copy of bitmap (an invalid one leaves the entry empty); returns its index.
  int AddImage(const wxBitmap& bitmap);
  // The bitmap as added; the null bitmap for a missing index.
  const wxBitmap& GetImage(int index) const;

  // Every row is filled with the system window colour.
  wxColour GetRowBackground(int row) const;
  // The cursor over a resizable column edge.
  const wxCursor& GetSplitCursor() const { return m_splitCursor; }

  // Size of text in the list's font (made bold or italic as asked), through
  // the text-extent cache.
  wxSize GetCachedTextExtent(const wxString& text, bool bold = false, bool italic = false);
  wxSize GetCachedTextExtent(const wxString& text, const wxFont& font);

  // Layout. The drawing layer refines the row height (text, check box,
  // expander and image rows) and the header height.
  virtual int GetRowHeight(int row) const;
  virtual int GetHeaderHeight() const;
  virtual int GetPlaceholderRowHeight() const;
  // Paddings and sizes of the list's parts in pixels; 0 for an unknown index.
  virtual int GetMetric(int index) const;

  // Rectangles in client coordinates. False for a hidden or missing row or
  // column, a row above the top row or below the row after the last visible one.
  bool GetRowRect(int row, wxRect& rect) const;
  bool GetCellRect(int row, int column, wxRect& rect) const;
  wxRect GetRowsRect() const;

  // A left-button press and release at the centre of the cell, processed by
  // the list's own handlers as if they came from the mouse. Nothing when the
  // cell has no rectangle.
  void ClickCell(int row, int column);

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
  int RowsAreaHeight() const override;
  int ClientWidthForLayout() const override;
  void RefreshView(bool eraseBackground) override;
  void RefreshRowView(int row) override;
  void ApplyScrollbar(ListScrollBar bar, const ListScrollState& state) override;
  void ApplyScrollPos(ListScrollBar bar, int position) override;
  void NotifySelectionChanged() override;
  // The editing layer ends its open edit here.
  void CancelOpenEdit() override {}

 private:
  struct ImageEntry {
    wxBitmap bitmap;
    wxBitmap scaled;  // the fitted copy the drawing layer keeps
  };

  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);

  bool m_created = false;
  std::vector<ImageEntry> m_images;
  wxCursor m_splitCursor;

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
