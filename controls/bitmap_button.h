// The control library's bitmap button. GTK does not let a native button be
// drawn by its owner, so this is a generic control that does its own mouse
// capture, hover, keyboard and focus handling and draws everything itself: an
// optional push-button frame (wxBU_AUTODRAW), the bitmap of the current state,
// the label on one line or word-wrapped over the bitmap, a caption and the
// focus rectangle. A click, Space or Enter sends wxEVT_BUTTON, as a
// wxBitmapButton would. XRC documents create it as a wxBitmapButton with
// subclass="QvCcBitmapButton" (see InsertControlXmlHandlers).
#pragma once

#include <wx/anybutton.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/control.h>
#include <wx/font.h>

#include <map>

namespace corvada {

class QvCcToolsScroller;

class QvCcBitmapButton : public wxControl {
 public:
  // The button states; the numbers are those of wxAnyButton::State.
  using State = wxAnyButton::State;

  QvCcBitmapButton();
  QvCcBitmapButton(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                   long style = wxBU_AUTODRAW, const wxValidator& validator = wxDefaultValidator,
                   const wxString& name = wxASCII_STR(wxButtonNameStr));
  bool Create(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxBU_AUTODRAW,
              const wxValidator& validator = wxDefaultValidator,
              const wxString& name = wxASCII_STR(wxButtonNameStr));

  // Marks the label as set (no label is drawn before) and drops wxBU_NOTEXT.
  void SetLabel(const wxString& label) override;
  // Repaints when the enabled state changed; returns whether it changed.
  bool Enable(bool enable = true) override;
  void SetWindowStyleFlag(long style) override;

  void SetBitmap(const wxBitmap& bitmap, State state = wxAnyButton::State_Normal) {
    DoSetBitmap(bitmap, state);
  }
  void SetBitmapLabel(const wxBitmap& bitmap) { DoSetBitmap(bitmap, wxAnyButton::State_Normal); }
  void SetBitmapCurrent(const wxBitmap& bitmap) { DoSetBitmap(bitmap, wxAnyButton::State_Current); }
  void SetBitmapPressed(const wxBitmap& bitmap) { DoSetBitmap(bitmap, wxAnyButton::State_Pressed); }
  void SetBitmapDisabled(const wxBitmap& bitmap) { DoSetBitmap(bitmap, wxAnyButton::State_Disabled); }
  void SetBitmapFocus(const wxBitmap& bitmap) { DoSetBitmap(bitmap, wxAnyButton::State_Focused); }
  // The bitmap shown in state; for the disabled state without a bitmap of its
  // own, the grey version of the normal bitmap. May be invalid.
  wxBitmap GetBitmap(State state) const { return DoGetBitmap(state); }
  wxBitmap GetBitmapLabel() const { return DoGetBitmap(wxAnyButton::State_Normal); }
  // The side of the label the bitmap is on, from the wxBU_* position bits.
  wxDirection GetBitmapPosition() const { return m_bitmapPosition; }

  // Sets the caption, drawn inside the button's edge with the wxALIGN_* bits
  // of alignment (0 = no caption); repaints when either changed.
  virtual void SetCaption(int alignment, const wxString& text);
  // The bitmap of state as it was set; when none was, the one shown now,
  // which is kept from then on.
  virtual wxBitmap GetStoredBitmap(State state);

  // Lets the label of a button in a QvCcToolsScroller reach into the free
  // space beside it; it is wrapped only when its neighbours leave no room.
  void EnableNeighbourJoining();
  bool IsNeighbourJoining() const { return m_joinMode == kJoinNeighbours; }
  // Whether the last paint drew the label word-wrapped.
  bool IsWrappingLabel() const { return m_wrapLabel; }
  bool IsLabelSet() const { return m_labelSet; }
  // The label's lines as the last paint showed them (wrapped or one line);
  // *clipped tells whether a line runs past the space it is drawn in (the
  // button, or the scroller for a joined button). Empty without a label.
  wxArrayString GetShownLabelLines(bool* clipped) const;

  // The single-line label's rectangle in the client coordinates of reference
  // (this button or its scroller), measured in the font of state; a label
  // wider than a text-only button (noBitmap) is measured in a smaller font,
  // which *font receives.
  wxRect LayoutLabel(const wxWindow* reference, bool noBitmap, int state, wxFont* font = nullptr) const;
  // Draws the single-line label at (x, y) in font (the normal font when null),
  // grey when disabled.
  void DrawLabelLine(wxDC& dc, bool disabled, int x, int y, const wxFont* font) const;
  // The label's single-line extent in state's font plus 3 pixels of height;
  // 0 x 0 when no label is set.
  wxSize GetContentSize(int state) const;
  // The label's extent when wrapped to the client width in the bold font.
  wxSize GetWrappedContentSize() const;
  // The window's font, bold for the pressed state.
  wxFont GetStateFont(int state) const;
  // The window's font one point smaller and light.
  wxFont GetCaptionFont() const;

  // Draws the whole button as it looks now into dc, at (0, 0) and the
  // button's client size, and decides whether its label wraps. Painting uses
  // it; tests call it to see what would be shown. Returns whether anything
  // was drawn.
  bool Render(wxDC& dc);

  // Sends the button's wxEVT_BUTTON, as a click does; nothing when disabled.
  void Click();
  // Has the focus, and its window shows focus (a key was used in it, as
  // GTK's own buttons mark it).
  bool IsFocusShown() const;
  // The state whose bitmap a paint shows now: pressed, else under the
  // pointer (enabled only), else focused, else disabled, else normal.
  State GetShownState() const;

 protected:
  virtual wxBitmap DoGetBitmap(State state) const;
  virtual void DoSetBitmap(const wxBitmap& bitmap, State state);
  // Called around every Render, on every path.
  virtual void OnDrawBegin() {}
  virtual void OnDrawEnd() {}
  wxSize DoGetBestSize() const override;
  // Never narrower than the label needs: its widest word for a joined button
  // (whose label may wrap, between words only), else the whole label; a
  // width given by the window's design only adds to that.
  wxSize GetMinSize() const override;
  // The height a button with a wrapped label needs to show every line beside
  // its bitmap.
  int WrappedLabelMinHeight() const;
  // The button draws its own frame (wxBU_AUTODRAW) or none.
  wxBorder GetDefaultBorder() const override { return wxBORDER_NONE; }

 private:
  static constexpr int kJoinNeighbours = 0;
  static constexpr int kStandalone = 2;

  void ApplyBitmapPosition();
  int LabelMinWidth() const;
  bool IsPressedShown() const;
  // The label's extent in font, line by line.
  wxSize TextExtent(const wxString& text, const wxFont& font) const;
  wxColour DrawBackgroundColour() const;
  void DecideLabelWrap(QvCcToolsScroller* scroller);
  void DrawButton(wxDC& dc, const wxRect& rect);
  void DrawClassicFrame(wxDC& dc, const wxRect& rect, bool pressed) const;
  void DrawWrappedLabel(wxDC& dc, bool disabled, int alignment, const wxRect& area) const;
  bool DrawFocus(wxDC& dc, const wxRect& rect);
  void ResetPress();

  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnEnter(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnKeyUp(wxKeyEvent& event);
  void OnFocus(wxFocusEvent& event);

  bool m_labelSet = false;
  bool m_wrapLabel = false;
  // The height last asked of the window for wrapped lines (asked once each).
  int m_wrapHeightAsked = 0;
  int m_joinMode = kStandalone;
  wxBitmap m_bitmaps[wxAnyButton::State_Max];
  wxBitmap m_greyBitmap;
  int m_captionAlign = 0;
  wxString m_caption;
  std::map<int, wxBitmap> m_storedBitmaps;
  wxDirection m_bitmapPosition = wxALL;

  // Input state: a mouse press in progress (with capture), whether the
  // pointer is inside, a held Space key, and the pointer over the button.
  bool m_mousePressed = false;
  bool m_pointerInside = false;
  bool m_keyPressed = false;
  bool m_hover = false;

  wxDECLARE_DYNAMIC_CLASS(QvCcBitmapButton);
  wxDECLARE_EVENT_TABLE();
};

}  // namespace corvada
