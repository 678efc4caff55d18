/*
 * Implements a button control drawn entirely by itself: it keeps a bitmap per state, and Render
 * paints frame, bitmap, label, caption and focus mark into an off-screen bitmap that is then
 * copied to the window. Mouse and key handlers track press state in three flags and send
 * wxEVT_BUTTON through Click. When neighbour joining is on and the parent is a QvCcToolsScroller,
 * each paint decides anew whether the label wraps, from the room the neighbouring buttons leave.
 * Sizes come from the same layout helpers the drawing uses, so best and minimum sizes follow what
 * is painted.
 */
#include "controls/bitmap_button.h"

#include <gtk/gtk.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/tokenzr.h>

#include <algorithm>

#include "controls/button_geometry.h"
#include "controls/dialog_helpers.h"
#include "controls/theme.h"
#include "controls/tools_scroller.h"
#include "controls/word_wrap.h"

namespace corvada {

wxIMPLEMENT_DYNAMIC_CLASS(QvCcBitmapButton, wxControl);

// clang-format off
wxBEGIN_EVENT_TABLE(QvCcBitmapButton, wxControl)
  EVT_PAINT(QvCcBitmapButton::OnPaint)
  EVT_SIZE(QvCcBitmapButton::OnSize)
  EVT_LEFT_DOWN(QvCcBitmapButton::OnLeftDown)
  EVT_LEFT_DCLICK(QvCcBitmapButton::OnLeftDown)
  EVT_LEFT_UP(QvCcBitmapButton::OnLeftUp)
  EVT_MOTION(QvCcBitmapButton::OnMotion)
  EVT_ENTER_WINDOW(QvCcBitmapButton::OnEnter)
  EVT_LEAVE_WINDOW(QvCcBitmapButton::OnLeave)
  EVT_MOUSE_CAPTURE_LOST(QvCcBitmapButton::OnCaptureLost)
  EVT_KEY_DOWN(QvCcBitmapButton::OnKeyDown)
  EVT_KEY_UP(QvCcBitmapButton::OnKeyUp)
  EVT_SET_FOCUS(QvCcBitmapButton::OnFocus)
  EVT_KILL_FOCUS(QvCcBitmapButton::OnFocus)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {
  // A missing bitmap counts as 0 by 0, so the layout helpers give it no room.
  wxSize BitmapSize(const wxBitmap& bitmap) { return bitmap.IsOk() ? bitmap.GetSize() : wxSize(0, 0); }

  wxColour SystemColour(wxSystemColour index) { return wxSystemSettings::GetColour(index); }

  // Restores a DC's text colour when the scope ends.
  class TextColourScope {
   public:
    // The colour is set only when it differs, but the destructor always writes the previous one
    // back.
    TextColourScope(wxDC& dc, const wxColour& colour) : m_dc(dc), m_previous(dc.GetTextForeground()) {
      if (colour != m_previous) dc.SetTextForeground(colour);
    }
    ~TextColourScope() { m_dc.SetTextForeground(m_previous); }
    TextColourScope(const TextColourScope&) = delete;
    TextColourScope& operator=(const TextColourScope&) = delete;

   private:
    wxDC& m_dc;
    wxColour m_previous;
  };

  // Measures in a font through the window, which needs no device context.
  class WindowTextMeasurer final : public TextMeasurer {
   public:
    // Keeps a reference to the window, so it must not outlive it.
    WindowTextMeasurer(const wxWindow& window, const wxFont& font) : m_window(window), m_font(font) {}
    int TextWidth(std::u16string_view text) const override {
      int w = 0;
      if (!text.empty()) m_window.GetTextExtent(WideToWx(text), &w, nullptr, nullptr, nullptr, &m_font);
      return w;
    }
    int LineHeight() const override {
      int h = 0;
      // The sample has a tall and a descending letter, so the height covers a full line.
      m_window.GetTextExtent("Ag", nullptr, &h, nullptr, nullptr, &m_font);
      return h;
    }

   private:
    const wxWindow& m_window;
    wxFont m_font;
  };

}  // namespace

QvCcBitmapButton::QvCcBitmapButton() = default;

QvCcBitmapButton::QvCcBitmapButton(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                                   const wxPoint& pos, const wxSize& size, long style,
                                   const wxValidator& validator, const wxString& name) {
  Create(parent, id, bitmap, pos, size, style, validator, name);
}

bool QvCcBitmapButton::Create(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap, const wxPoint& pos,
                              const wxSize& size, long style, const wxValidator& validator,
                              const wxString& name) {
  // Everything is drawn into a bitmap of the full size first, so the
  // background is never erased separately and nothing flickers.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!wxControl::Create(parent, id, pos, size, style, validator, name)) return false;
  // Going through DoSetBitmap also makes the grey copy used for the disabled state.
  if (bitmap.IsOk()) DoSetBitmap(bitmap, wxAnyButton::State_Normal);
  ApplyBitmapPosition();
  // SetInitialSize uses the best size for unset dimensions, so bitmap and style must be applied
  // before it.
  SetInitialSize(size);
  return true;
}

void QvCcBitmapButton::SetLabel(const wxString& label) {
  m_labelSet = true;
  // The base setter is called so that this override's extra work runs only once, below.
  if (GetWindowStyleFlag() & wxBU_NOTEXT) wxControl::SetWindowStyleFlag(GetWindowStyleFlag() & ~wxBU_NOTEXT);
  wxControl::SetLabel(label);
  ApplyBitmapPosition();
  InvalidateBestSize();
  if (auto* scroller = dynamic_cast<QvCcToolsScroller*>(GetParent())) scroller->ResetWrapRefreshes();
  Refresh();
}

bool QvCcBitmapButton::Enable(bool enable) {
  // The base returns whether the state changed; only then are press and hover recomputed.
  const bool changed = wxControl::Enable(enable);
  if (changed) {
    if (!enable) ResetPress();
    // GTK sends a disabled window no leave event, and an enabled one no
    // enter event for a pointer that is already over it.
    m_hover = enable && IsShownOnScreen() && GetScreenRect().Contains(wxGetMousePosition());
    Refresh();
  }
  return changed;
}

void QvCcBitmapButton::SetWindowStyleFlag(long style) {
  wxControl::SetWindowStyleFlag(style);
  ApplyBitmapPosition();
  InvalidateBestSize();
  Refresh();
}

void QvCcBitmapButton::ApplyBitmapPosition() {
  // Cached from the style, so every place that changes the style calls this again.
  m_bitmapPosition = BitmapPositionForStyle(GetWindowStyleFlag());
}

void QvCcBitmapButton::DoSetBitmap(const wxBitmap& bitmap, State state) {
  if (state < 0 || state >= wxAnyButton::State_Max) return;
  m_storedBitmaps[state] = bitmap;
  if (state == wxAnyButton::State_Normal) {
    // A greyscale copy of the normal bitmap stands in for the disabled state while none is set.
    m_greyBitmap = bitmap.IsOk() ? wxBitmap(bitmap.ConvertToImage().ConvertToGreyscale(0.299, 0.587, 0.114))
                                 : wxNullBitmap;
  }
  m_bitmaps[state] = bitmap;
  InvalidateBestSize();
  Refresh();
}

wxBitmap QvCcBitmapButton::DoGetBitmap(State state) const {
  // States outside the range give a null bitmap; so does any unset state except disabled, which
  // DrawButton then replaces with the normal one.
  if (state < 0 || state >= wxAnyButton::State_Max) return wxNullBitmap;
  const wxBitmap& bitmap = m_bitmaps[state];
  if (state == wxAnyButton::State_Disabled && !bitmap.IsOk()) return m_greyBitmap;
  return bitmap;
}

void QvCcBitmapButton::SetCaption(int alignment, const wxString& text) {
  const bool changed = alignment != m_captionAlign || text != m_caption;
  m_captionAlign = alignment;
  m_caption = text;
  if (changed) Refresh();
}

wxBitmap QvCcBitmapButton::GetStoredBitmap(State state) {
  // The first value asked for a state is cached and returned until DoSetBitmap sets that state
  // again.
  auto it = m_storedBitmaps.find(state);
  if (it != m_storedBitmaps.end()) return it->second;
  const wxBitmap bitmap = DoGetBitmap(state);
  m_storedBitmaps[state] = bitmap;
  return bitmap;
}

void QvCcBitmapButton::EnableNeighbourJoining() {
  // There is no way back to the other mode here; repeating the call does nothing.
  if (m_joinMode == kJoinNeighbours) return;
  m_joinMode = kJoinNeighbours;
  InvalidateBestSize();
  Refresh();
}

wxFont QvCcBitmapButton::GetStateFont(int state) const {
  wxFont font = GetFont();
  // Only the pressed state is bold; wrapped labels are measured and laid out in this bold font.
  if (state == wxAnyButton::State_Pressed) font.MakeBold();
  return font;
}

wxFont QvCcBitmapButton::GetCaptionFont() const {
  wxFont font = GetFont();
  // One point smaller unless already at 1 point or less, and light.
  if (font.GetPointSize() > 1) font.SetPointSize(font.GetPointSize() - 1);
  font.SetWeight(wxFONTWEIGHT_LIGHT);
  return font;
}

wxSize QvCcBitmapButton::TextExtent(const wxString& text, const wxFont& font) const {
  wxSize extent(0, 0);
  int lineHeight = 0;
  GetTextExtent("Ag", nullptr, &lineHeight, nullptr, nullptr, &font);
  // The null escape character means no escaping. Each line is at least one line height, so empty
  // lines count; "A\n\nB" gives three line heights and the widest line's width.
  for (const wxString& line : wxSplit(text, '\n', '\0')) {
    int w = 0, h = 0;
    if (!line.empty()) GetTextExtent(line, &w, &h, nullptr, nullptr, &font);
    extent.x = std::max(extent.x, w);
    extent.y += std::max(h, lineHeight);
  }
  return extent;
}

wxRect QvCcBitmapButton::LayoutLabel(const wxWindow* reference, bool noBitmap, int state,
                                     wxFont* font) const {
  wxFont used = GetStateFont(state);
  wxSize text = TextExtent(GetLabel(), used);
  const wxSize client = GetClientSize();
  // Only a label without a bitmap that exceeds the client width less 2 px, in a font with a pixel
  // height, is shrunk to a height that fits.
  if (noBitmap && text.x > client.x - 2 && used.GetPixelSize().y > 0) {
    auto widthAt = [&](int height) {
      wxFont smaller = used;
      smaller.SetPixelSize(wxSize(0, height));
      return TextExtent(GetLabel(), smaller).x;
    };
    const int height = FittingFontHeight(used.GetPixelSize().y, client.x - 2, widthAt);
    if (height != used.GetPixelSize().y) {
      used.SetPixelSize(wxSize(0, height));
      text = TextExtent(GetLabel(), used);
    }
  }
  if (font) *font = used;
  wxPoint origin(0, 0);
  // For another reference window the rectangle is moved into that window's client coordinates.
  if (reference && reference != this) {
    origin = PositionRelativeTo(const_cast<QvCcBitmapButton*>(this), const_cast<wxWindow*>(reference)) +
             GetClientAreaOrigin();
  }
  return LabelLineRect(GetWindowStyleFlag(), origin, client, BitmapSize(m_bitmaps[wxAnyButton::State_Normal]),
                       text);
}

void QvCcBitmapButton::DrawLabelLine(wxDC& dc, bool disabled, int x, int y, const wxFont* font) const {
  dc.SetFont(font ? *font : GetStateFont(wxAnyButton::State_Normal));
  TextColourScope colour(dc, SystemColour(disabled ? wxSYS_COLOUR_GRAYTEXT : wxSYS_COLOUR_BTNTEXT));
  dc.DrawText(GetLabel(), x, y);
}

wxSize QvCcBitmapButton::GetContentSize(int state) const {
  if (!m_labelSet) return wxSize(0, 0);
  const bool noBitmap = !m_bitmaps[wxAnyButton::State_Normal].IsOk();
  const wxRect rect = LayoutLabel(this, noBitmap, state);
  // Zero until a label was set; the height gets 3 px more.
  return wxSize(rect.width, rect.height + 3);
}

wxSize QvCcBitmapButton::GetWrappedContentSize() const {
  const wxFont bold = GetStateFont(wxAnyButton::State_Pressed);
  const WindowTextMeasurer measurer(*this, bold);
  // Wraps at the current client width, in the bold font the wrapped label is measured in.
  return TextExtent(WideToWx(WrapText(&measurer, WxToWide(GetLabel()), GetClientSize().x, 0)), bold);
}

wxArrayString QvCcBitmapButton::GetShownLabelLines(bool* clipped) const {
  *clipped = false;
  const long style = GetWindowStyleFlag();
  if (!m_labelSet || GetLabel().empty() || (style & wxBU_NOTEXT)) return {};
  const wxBitmap& normal = m_bitmaps[wxAnyButton::State_Normal];
  if (m_wrapLabel) {
    int alignment = 0;
    const wxRect area =
        WrappedLabelArea(style, GetClientSize(), normal.IsOk(), BitmapSize(normal).y, &alignment);
    const wxFont bold = GetStateFont(wxAnyButton::State_Pressed);
    const WindowTextMeasurer measurer(*this, bold);
    const wxArrayString lines =
        wxSplit(WideToWx(WrapText(&measurer, WxToWide(GetLabel()), area.width, 0)), '\n', '\0');
    // Any wrapped line wider than the area counts as clipped, as does total height above the area
    // height less 1.
    for (const wxString& line : lines) *clipped = *clipped || TextExtent(line, bold).x > area.width;
    // Lines that do not fit above or below the bitmap run over it or off the button.
    *clipped = *clipped || TextExtent(wxJoin(lines, '\n', '\0'), bold).y > area.height - 1;
    return lines;
  }
  // A joined button's label is painted by its scroller, and may use its room.
  const auto* scroller =
      m_joinMode == kJoinNeighbours ? dynamic_cast<QvCcToolsScroller*>(GetParent()) : nullptr;
  const wxWindow* reference = scroller ? static_cast<const wxWindow*>(scroller) : this;
  const wxRect label = LayoutLabel(reference, !normal.IsOk(), wxAnyButton::State_Normal);
  const wxSize room = reference->GetClientSize();
  *clipped = label.x < 0 || label.GetRight() >= room.x || label.y < 0 || label.GetBottom() >= room.y;
  return wxSplit(GetLabel(), '\n', '\0');
}

wxSize QvCcBitmapButton::DoGetBestSize() const {
  const long style = GetWindowStyleFlag();
  wxSize label(0, 0);
  if (m_labelSet && !GetLabel().empty() && !(style & wxBU_NOTEXT)) {
    // Measured in the normal font, and only when the label is shown.
    label = TextExtent(GetLabel(), GetStateFont(wxAnyButton::State_Normal));
  }
  wxSize best = ButtonBestSize(style, BitmapSize(m_bitmaps[wxAnyButton::State_Normal]), label,
                               m_joinMode == kJoinNeighbours);
  best.x = std::max(best.x, LabelMinWidth());
  return best;
}

int QvCcBitmapButton::LabelMinWidth() const {
  const long style = GetWindowStyleFlag();
  if (!m_labelSet || GetLabel().empty() || (style & wxBU_NOTEXT)) return 0;
  int text = 0;
  // A joined label can wrap at spaces, so only its widest word must fit; otherwise the whole
  // label, i.e. its widest line, must.
  if (m_joinMode == kJoinNeighbours) {
    // Wrapped labels are drawn in the bold font.
    const wxFont bold = GetStateFont(wxAnyButton::State_Pressed);
    for (const wxString& word : wxStringTokenize(GetLabel(), " \t\r\n"))
      text = std::max(text, TextExtent(word, bold).x);
  } else {
    text = TextExtent(GetLabel(), GetStateFont(wxAnyButton::State_Normal)).x;
  }
  return ButtonLabelMinWidth(style, text);
}

wxSize QvCcBitmapButton::GetMinSize() const {
  wxSize min = wxControl::GetMinSize();
  // A dimension left at wxDefaultCoord stays unset; the wrapped height counts only while the label
  // wraps now.
  if (min.x != wxDefaultCoord) min.x = std::max(min.x, LabelMinWidth());
  if (min.y != wxDefaultCoord && m_wrapLabel) min.y = std::max(min.y, WrappedLabelMinHeight());
  return min;
}

int QvCcBitmapButton::WrappedLabelMinHeight() const {
  const wxBitmap& normal = m_bitmaps[wxAnyButton::State_Normal];
  // The room the wrapped lines get is what the bitmap leaves (see WrappedLabelArea).
  const int client =
      GetWrappedContentSize().y + 1 + (normal.IsOk() ? BitmapSize(normal).y + kButtonMargin : 0);
  // Adding window size minus client size turns the client height into a window height.
  return client + GetSize().y - GetClientSize().y;
}

// A mouse press shows only while the pointer is inside; a space press shows always.
bool QvCcBitmapButton::IsPressedShown() const { return (m_mousePressed && m_pointerInside) || m_keyPressed; }

wxColour QvCcBitmapButton::DrawBackgroundColour() const {
  // Flat buttons blend into what they sit on unless given a colour of their own.
  if (!UseBgCol() && GetParent()) return GetParent()->GetBackgroundColour();
  return GetBackgroundColour();
}

void QvCcBitmapButton::DecideLabelWrap(QvCcToolsScroller* scroller) {
  // Cleared first, so a button that is not joined, or has no label, never wraps.
  m_wrapLabel = false;
  if (m_joinMode != kJoinNeighbours || !m_labelSet || GetLabel().empty()) return;
  QvCcBitmapButton* previous = nullptr;
  QvCcBitmapButton* next = nullptr;
  if (scroller) {
    // A button the scroller's sizer does not hold has no neighbours, but is
    // still judged against the scroller's edges.
    const std::vector<QvCcBitmapButton*> buttons = scroller->ShownButtons();
    auto it = std::find(buttons.begin(), buttons.end(), this);
    if (it != buttons.end()) {
      if (it != buttons.begin()) previous = *(it - 1);
      if (it + 1 != buttons.end()) next = *(it + 1);
    }
  }
  // Example: in a 300 px scroller a button at x 100 and 80 px wide has 100 px before it and 120 px
  // after it.
  auto side = [](QvCcBitmapButton* neighbour, int space) {
    JoinSide s;
    s.space = space;
    if (neighbour) {
      s.hasNeighbour = true;
      s.neighbourWidth = neighbour->GetSize().x;
      // A neighbour that wraps now counts with its wrapped width, else with its single-line width.
      s.neighbourContentWidth = neighbour->IsWrappingLabel()
                                    ? neighbour->GetWrappedContentSize().x
                                    : neighbour->GetContentSize(wxAnyButton::State_Current).x;
    }
    return s;
  };
  const int width = GetSize().x;
  const int x = scroller ? PositionRelativeTo(this, scroller).x : 0;
  const int scrollerWidth = scroller ? scroller->GetClientSize().x : 0;
  m_wrapLabel = NeedsLabelWrap(width, GetContentSize(wxAnyButton::State_Pressed).x, side(previous, x),
                               side(next, scrollerWidth - x - width));
}

bool QvCcBitmapButton::Render(wxDC& dc) {
  OnDrawBegin();
  // The guard calls OnDrawEnd on every return, the early one included, so OnDrawBegin and
  // OnDrawEnd always pair.
  struct DrawEnd {
    QvCcBitmapButton* button;
    ~DrawEnd() { button->OnDrawEnd(); }
  } drawEnd{this};

  const wxSize size = GetClientSize();
  // An empty client area draws nothing and returns false.
  if (size.x <= 0 || size.y <= 0) return false;
  auto* scroller = dynamic_cast<QvCcToolsScroller*>(GetParent());

  wxBitmap buffer(size);
  wxMemoryDC memory(buffer);
  const wxColour background = DrawBackgroundColour();
  memory.SetBackground(wxBrush(background));
  memory.SetTextBackground(background);
  memory.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  memory.Clear();
  memory.SetFont(GetFont());

  // The wrap is decided on each paint before drawing; a change is reported to the scroller only
  // after the copy to the window.
  const bool wasWrapping = m_wrapLabel;
  DecideLabelWrap(scroller);

  const wxRect rect(wxPoint(0, 0), size);
  DrawButton(memory, rect);
  DrawFocus(memory, rect);
  // The buffer is deselected from the memory DC before it is drawn to the window.
  memory.SelectObject(wxNullBitmap);
  dc.DrawBitmap(buffer, 0, 0);

  if (scroller && m_wrapLabel != wasWrapping) scroller->OnButtonWrapChanged();
  // Wrapped lines that need more height than the button has: the window lays
  // out again with the minimum they give.
  if (!scroller && m_wrapLabel && GetSize().y < GetMinSize().y && GetMinSize().y != m_wrapHeightAsked) {
    m_wrapHeightAsked = GetMinSize().y;
    CallAfter([this] {
      InvalidateBestSize();
      // Every ancestor up to and including the top-level window is laid out again.
      for (wxWindow* parent = GetParent(); parent; parent = parent->GetParent()) {
        parent->Layout();
        // A window that must grow for it does so on its size event.
        if (parent->IsTopLevel()) parent->PostSizeEvent();
        if (parent->IsTopLevel()) break;
      }
    });
  }
  return true;
}

QvCcBitmapButton::State QvCcBitmapButton::GetShownState() const {
  // Order of precedence: pressed, then hover on an enabled button, then focus, then disabled, then
  // normal.
  if (IsPressedShown()) return wxAnyButton::State_Pressed;
  // A disabled window is never the one under the pointer.
  if (m_hover && IsEnabled()) return wxAnyButton::State_Current;
  if (HasFocus()) return wxAnyButton::State_Focused;
  if (!IsEnabled()) return wxAnyButton::State_Disabled;
  return wxAnyButton::State_Normal;
}

void QvCcBitmapButton::DrawButton(wxDC& dc, const wxRect& rect) {
  const long style = GetWindowStyleFlag();
  const bool pressed = IsPressedShown();
  const bool focused = HasFocus();
  const bool disabled = !IsEnabled();

  const State state = GetShownState();
  wxBitmap bitmap = DoGetBitmap(state);
  if (!bitmap.IsOk()) bitmap = DoGetBitmap(wxAnyButton::State_Normal);

  // The frame is drawn only with wxBU_AUTODRAW, natively while themes are active, else as classic
  // bevels.
  if (style & wxBU_AUTODRAW) {
    if (ThemesActive()) {
      const ThemeState themeState =
          ButtonThemeState(pressed, HasCapture() || (m_hover && !disabled), focused, disabled);
      wxRendererNative::Get().DrawPushButton(this, dc, rect, ControlFlags(themeState));
    } else {
      DrawClassicFrame(dc, rect, pressed);
    }
  }

  wxSize captionSize(0, 0);
  // Only a caption aligned to the bottom moves the bitmap, by the caption's size.
  if ((m_captionAlign & wxALIGN_BOTTOM) && !m_caption.empty())
    captionSize = TextExtent(m_caption, GetCaptionFont());

  if (bitmap.IsOk()) {
    dc.DrawBitmap(bitmap, BitmapOrigin(style, rect, bitmap.GetSize(), m_captionAlign, captionSize), true);
  }

  const wxBitmap& normal = m_bitmaps[wxAnyButton::State_Normal];
  if (m_labelSet && !GetLabel().empty() && !(style & wxBU_NOTEXT)) {
    if (m_wrapLabel) {
      int alignment = 0;
      wxRect area = WrappedLabelArea(style, GetClientSize(), normal.IsOk(), BitmapSize(normal).y, &alignment);
      area.Offset(rect.GetTopLeft());
      DrawWrappedLabel(dc, disabled, alignment, area);
    } else {
      wxFont font;
      const wxRect label = LayoutLabel(this, !normal.IsOk(), wxAnyButton::State_Normal, &font);
      const wxFont stateFont = GetStateFont(wxAnyButton::State_Normal);
      // With a bitmap the label keeps the normal font; without one it uses the font LayoutLabel
      // may have shrunk.
      DrawLabelLine(dc, disabled, label.x + rect.x, label.y + rect.y, normal.IsOk() ? &stateFont : &font);
    }
  }

  if (m_captionAlign != 0 && !m_caption.empty()) {
    dc.SetFont(GetCaptionFont());
    TextColourScope colour(dc, SystemColour(disabled ? wxSYS_COLOUR_GRAYTEXT : wxSYS_COLOUR_BTNTEXT));
    dc.DrawLabel(m_caption, GetClientRect().Deflate(4), m_captionAlign);
  }
}

void QvCcBitmapButton::DrawClassicFrame(wxDC& dc, const wxRect& rect, bool pressed) const {
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(SystemColour(wxSYS_COLOUR_BTNFACE)));
  dc.DrawRectangle(rect);
  const int l = rect.x, t = rect.y, r = rect.GetRight(), b = rect.GetBottom();
  auto ring = [&](int inset, const wxColour& topLeft, const wxColour& bottomRight) {
    dc.SetPen(wxPen(topLeft));
    dc.DrawLine(l + inset, b - inset, l + inset, t + inset);
    dc.DrawLine(l + inset, t + inset, r - inset, t + inset);
    dc.SetPen(wxPen(bottomRight));
    dc.DrawLine(r - inset, t + inset, r - inset, b - inset);
    dc.DrawLine(r - inset, b - inset, l + inset - 1, b - inset);
  };
  const wxColour highlight = SystemColour(wxSYS_COLOUR_BTNHIGHLIGHT);
  const wxColour light = SystemColour(wxSYS_COLOUR_3DLIGHT);
  const wxColour shadow = SystemColour(wxSYS_COLOUR_BTNSHADOW);
  const wxColour dark = SystemColour(wxSYS_COLOUR_3DDKSHADOW);
  // Two rings inside the face fill: the outer in highlight and dark shadow, the inner in light and
  // shadow; pressed swaps each pair so the button looks sunk.
  ring(0, pressed ? dark : highlight, pressed ? highlight : dark);
  ring(1, pressed ? shadow : light, pressed ? light : shadow);
  dc.SetPen(wxNullPen);
  dc.SetBrush(wxNullBrush);
}

void QvCcBitmapButton::DrawWrappedLabel(wxDC& dc, bool disabled, int alignment, const wxRect& area) const {
  const wxFont bold = GetStateFont(wxAnyButton::State_Pressed);
  dc.SetFont(bold);
  TextColourScope colour(dc, SystemColour(disabled ? wxSYS_COLOUR_GRAYTEXT : wxSYS_COLOUR_BTNTEXT));
  // Lines are broken with the bold font set in the DC, but drawn in the normal font set below.
  const wxString wrapped = WrapText(&dc, GetLabel(), area.width, 0);
  const wxArrayString lines = wxSplit(wrapped, '\n', '\0');
  const int totalHeight = dc.GetMultiLineTextExtent(wrapped).y;
  int y = WrappedLabelTop(area, totalHeight, static_cast<int>(lines.size()), alignment);

  dc.SetFont(GetStateFont(wxAnyButton::State_Normal));
  const wxColour back = DrawBackgroundColour();
  const wxSize canvas = dc.GetSize();
  for (const wxString& line : lines) {
    const wxSize extent = dc.GetTextExtent(line);
    const int x = WrappedLineLeft(area, extent.x);
    // Fade the bitmap under the line two thirds of the way to the background
    // so that the text stays readable over it.
    wxRect box = wxRect(x, y, extent.x, extent.y).Intersect(wxRect(canvas));
    if (!box.IsEmpty()) {
      wxImage image = dc.GetAsBitmap(&box).ConvertToImage();
      unsigned char* rgb = image.GetData();
      const int back3[3] = {back.Red(), back.Green(), back.Blue()};
      for (int i = 0, n = image.GetWidth() * image.GetHeight() * 3; i < n; ++i) {
        const int b = back3[i % 3];
        // Example: over a white background a black pixel becomes 255 - (255 - 0) / 3 = 170.
        rgb[i] = static_cast<unsigned char>(b - (b - rgb[i]) / 3);
      }
      dc.DrawBitmap(wxBitmap(image), box.x, box.y);
    }
    dc.DrawText(line, x, y);
    y += extent.y;
  }
}

bool QvCcBitmapButton::IsFocusShown() const {
  if (!HasFocus()) return false;
  // GTK marks focus only in a window that has seen a key, never after
  // clicks alone; its own buttons follow the window's flag.
  GtkWidget* toplevel = GetHandle() ? gtk_widget_get_toplevel(GetHandle()) : nullptr;
  // Without a GTK top-level window, focus is marked whenever the button has it.
  return !toplevel || !GTK_IS_WINDOW(toplevel) || gtk_window_get_focus_visible(GTK_WINDOW(toplevel));
}

bool QvCcBitmapButton::DrawFocus(wxDC& dc, const wxRect& rect) {
  if (!IsFocusShown()) return false;
  const wxBitmap& normal = m_bitmaps[wxAnyButton::State_Normal];
  // Returns whether a focus mark was drawn.
  const wxRect focus = FocusRect(GetWindowStyleFlag(), rect, BitmapSize(normal), normal.IsOk());
  wxRendererNative::Get().DrawFocusRect(this, dc, focus);
  return true;
}

void QvCcBitmapButton::Click() {
  // A disabled button never sends the event; otherwise it goes first to this button's handlers,
  // then up to its parents as a command event.
  if (!IsEnabled()) return;
  wxCommandEvent event(wxEVT_BUTTON, GetId());
  event.SetEventObject(this);
  ProcessWindowEvent(event);
}

void QvCcBitmapButton::ResetPress() {
  m_mousePressed = false;
  m_pointerInside = false;
  m_keyPressed = false;
  // The mouse is released only while captured.
  if (HasCapture()) ReleaseMouse();
}

void QvCcBitmapButton::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  Render(dc);
}

void QvCcBitmapButton::OnSize(wxSizeEvent& event) {
  // The layout depends on the size, so the whole button is painted again.
  Refresh();
  event.Skip();
}

void QvCcBitmapButton::OnLeftDown(wxMouseEvent& event) {
  // Double clicks also press, so quick repeated clicks each count. The capture keeps the release
  // and motion events coming outside the button.
  if (!IsEnabled()) return;
  if (AcceptsFocus()) SetFocus();
  if (!HasCapture()) CaptureMouse();
  m_mousePressed = true;
  m_pointerInside = true;
  Refresh();
  event.Skip();
}

void QvCcBitmapButton::OnLeftUp(wxMouseEvent& event) {
  event.Skip();
  if (!m_mousePressed) return;
  // A click needs the release inside and the pointer inside at that moment.
  const bool clicked = m_pointerInside && GetClientRect().Contains(event.GetPosition());
  ResetPress();
  Refresh();
  if (clicked) Click();
}

void QvCcBitmapButton::OnMotion(wxMouseEvent& event) {
  event.Skip();
  if (!m_mousePressed) return;
  const bool inside = GetClientRect().Contains(event.GetPosition());
  if (inside != m_pointerInside) {
    m_pointerInside = inside;
    Refresh();
  }
}

void QvCcBitmapButton::OnEnter(wxMouseEvent& event) {
  event.Skip();
  m_hover = true;
  Refresh();
}

void QvCcBitmapButton::OnLeave(wxMouseEvent& event) {
  event.Skip();
  m_hover = false;
  Refresh();
}

void QvCcBitmapButton::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // A lost capture cancels the mouse press without a click, but keeps a space press.
  m_mousePressed = false;
  m_pointerInside = false;
  Refresh();
}

void QvCcBitmapButton::OnKeyDown(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_SPACE:
      // Auto-repeat of a held space does nothing more; the click comes on release in OnKeyUp,
      // while Enter clicks at once.
      if (!m_keyPressed) {
        m_keyPressed = true;
        Refresh();
      }
      return;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      Click();
      return;
    default:
      event.Skip();
  }
}

void QvCcBitmapButton::OnKeyUp(wxKeyEvent& event) {
  // Only the release of a space press made here clicks; other keys go on to the default handling.
  if (event.GetKeyCode() != WXK_SPACE || !m_keyPressed) {
    event.Skip();
    return;
  }
  m_keyPressed = false;
  Refresh();
  Click();
}

void QvCcBitmapButton::OnFocus(wxFocusEvent& event) {
  // Losing focus drops a space press, so a later release elsewhere sends no click.
  if (event.GetEventType() == wxEVT_KILL_FOCUS) m_keyPressed = false;
  Refresh();
  event.Skip();
}

}  // namespace corvada
