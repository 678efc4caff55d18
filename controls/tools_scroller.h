// The strip that holds the main window's tool buttons. It shows no scroll
// bars, scrolls horizontally with the mouse wheel, and paints the single-line
// labels of its buttons into its background, so a label wider than its button
// continues into the free space beside it.
#pragma once

#include <wx/scrolwin.h>

#include <vector>

namespace corvada {

class QvCcBitmapButton;

// Sent to the scroller's own handler after the wheel scrolled it (a copy of
// the wheel event, the scroller as object).
wxDECLARE_EVENT(EVT_QVCC_TOOLS_WHEEL, wxMouseEvent);

class QvCcToolsScroller : public wxScrolledWindow {
 public:
  QvCcToolsScroller();
  QvCcToolsScroller(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL,
                    const wxString& name = wxASCII_STR(wxPanelNameStr));
  // Creates the window without native scroll bars (any wxHSCROLL or wxVSCROLL
  // in style is dropped); it scrolls by 10 pixels a unit until SetScrollRate.
  bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL,
              const wxString& name = wxASCII_STR(wxPanelNameStr));

  // Width 30, height the largest minimum height of the children.
  wxSize GetMinSize() const override;
  // Scroll bars are never shown: the thumb and range are always 0.
  void SetScrollbar(int orient, int pos, int thumbVisible, int range, bool refresh = true) override;
  // Keeps the scroll position within the content; there are no bars to adjust.
  void AdjustScrollbars() override;
  // No native scroll bars: none is shown, positions live here.
  bool IsScrollbarShown(int orient) const override;
  void SetScrollPos(int orient, int pos, bool refresh = true) override;
  int GetScrollPos(int orient) const override;
  int GetScrollThumb(int orient) const override;
  int GetScrollRange(int orient) const override;
  // Paints the labels of the shown, non-wrapping buttons of the sizer into dc
  // (client coordinates).
  void OnDraw(wxDC& dc) override;

  // The shown QvCcBitmapButtons among the sizer's window items, in order.
  std::vector<QvCcBitmapButton*> ShownButtons() const;
  // The last unit the content can be scrolled to horizontally.
  int MaxScrollX() const;

  // A button's label switched between wrapped and single-line, so the labels
  // painted here must be repainted. Requests are merged into one repaint, and
  // a run of them without a change of size or content is cut short, so that
  // buttons whose choices depend on each other cannot repaint forever.
  void OnButtonWrapChanged();
  // Size or content changed: wrap changes may ask for repaints again.
  void ResetWrapRefreshes() { m_wrapRefreshes = 0; }

 protected:
  void DoScroll(int x, int y) override;
  void DoShowScrollbars(wxScrollbarVisibility, wxScrollbarVisibility) override {}

 private:
  void OnPaint(wxPaintEvent& event);
  void OnMouseWheel(wxMouseEvent& event);
  void OnSize(wxSizeEvent& event);

  bool m_wrapRefreshPending = false;
  int m_wrapRefreshes = 0;

  wxDECLARE_DYNAMIC_CLASS(QvCcToolsScroller);
  wxDECLARE_EVENT_TABLE();
};

}  // namespace corvada
