// Where a bitmap button puts its bitmap, label, wrapped label, caption and
// focus rectangle, as plain arithmetic on sizes so that it can be checked
// without a display. Styles are the wxBU_* bits, alignments the wxALIGN_* bits;
// rectangles are in the button's own coordinates unless said otherwise.
#pragma once

#include <wx/anybutton.h>
#include <wx/gdicmn.h>

#include <functional>

namespace corvada {

// Margin between the button's edge and its bitmap or label.
inline constexpr int kButtonMargin = 3;

// Top-left of the bitmap in rect. captionSize is the caption's extent when the
// caption is aligned to the bottom and not empty, else 0 x 0.
wxPoint BitmapOrigin(long style, const wxRect& rect, const wxSize& bitmap, int captionAlign,
                     const wxSize& captionSize);

// The single-line label rectangle: clientOrigin is the client area's origin in
// the coordinates of the window that draws (the button itself or its scroller),
// bitmap is 0 x 0 without a valid bitmap, text the label's extent.
wxRect LabelLineRect(long style, const wxPoint& clientOrigin, const wxSize& client, const wxSize& bitmap,
                     const wxSize& text);

// The area a word-wrapped label is drawn into, and its alignment (*alignment).
// With a bitmap the label sits beside the bitmap's side of the button.
wxRect WrappedLabelArea(long style, const wxSize& client, bool hasBitmap, int bitmapHeight, int* alignment);

// The y of the first line of a wrapped label that is totalHeight high and has
// lineCount lines: one line sits at the bottom of the area, several are centred,
// wxALIGN_BOTTOM puts them at the bottom.
int WrappedLabelTop(const wxRect& area, int totalHeight, int lineCount, int alignment);

// The x of a wrapped line lineWidth wide, centred in area.
int WrappedLineLeft(const wxRect& area, int lineWidth);

// The focus rectangle inside rect; bitmap is 0 x 0 without a valid bitmap.
wxRect FocusRect(long style, const wxRect& rect, const wxSize& bitmap, bool hasBitmap);

// One side of a joined button: the free space between it and the scroller's
// edge, and the neighbour on that side, if any.
struct JoinSide {
  int space = 0;
  bool hasNeighbour = false;
  int neighbourWidth = 0;
  // The neighbour's label width (wrapped width while it wraps); < 1 for none.
  int neighbourContentWidth = 0;
};

// The room a label may take on that side: the space, or less when a
// neighbour's own label uses part of it.
int FreeMargin(const JoinSide& side);

// Whether a joined button width pixels wide must wrap a label boldWidth pixels
// wide because it would reach within 2 pixels of what lies beside it.
bool NeedsLabelWrap(int width, int boldWidth, const JoinSide& left, const JoinSide& right);

// The smallest pixel height a text-only button's font shrinks to from height.
int MinLabelFontHeight(int height);

// The pixel height, from height downwards one step at a time, at which
// widthAt(height) fits into limit, stopping at MinLabelFontHeight.
int FittingFontHeight(int height, int limit, const std::function<int(int)>& widthAt);

// The size a button asks for: its bitmap (0 x 0 without one) and its label's
// extent (0 x 0 without label) laid out by style with the margins, plus a
// frame with wxBU_AUTODRAW. Joined buttons ask only for their bitmap's width,
// since their label may reach beyond them.
wxSize ButtonBestSize(long style, const wxSize& bitmap, const wxSize& label, bool joined);

// The width a button needs so that text of textWidth pixels fits inside its
// margins (and frame, with wxBU_AUTODRAW); 0 for no text.
int ButtonLabelMinWidth(long style, int textWidth);

// Where the bitmap goes relative to the label for the wxBU_LEFT, wxBU_TOP,
// wxBU_RIGHT and wxBU_BOTTOM bits of style: exactly one of them gives its
// side (wxLEFT, wxTOP, wxRIGHT, wxBOTTOM), none or several give wxALL.
wxDirection BitmapPositionForStyle(long style);

}  // namespace corvada
