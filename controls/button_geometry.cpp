/*
 * Pure geometry helpers for the bitmap button. From style bits, client rectangles and sizes
 * measured by the caller, they place the bitmap, the single-line label, the wrapped label and the
 * focus rectangle, and compute best and minimum sizes. They keep no state and draw nothing.
 * NeedsLabelWrap builds on FreeMargin, and FittingFontHeight on MinLabelFontHeight.
 */
#include "controls/button_geometry.h"

#include <algorithm>
#include <cmath>

namespace corvada {

namespace {

// Half of value, rounded half away from zero.
int HalfRounded(int value) { return static_cast<int>(std::lround(value * 0.5)); }

// Extra room the native push-button frame needs on each axis.
constexpr int kFrameExtra = 4;

}  // namespace

// Left is tested before right and top before bottom; with no position bit the bitmap is centred on
// that axis, e.g. a rect from 0 to 100 with a 32-wide bitmap gives x = 34.
wxPoint BitmapOrigin(long style, const wxRect& rect, const wxSize& bitmap, int captionAlign,
                     const wxSize& captionSize) {
  const int left = rect.x, top = rect.y, right = rect.x + rect.width, bottom = rect.y + rect.height;
  int x;
  if (style & wxBU_LEFT)
    x = left + kButtonMargin;
  else if (style & wxBU_RIGHT)
    x = right - bitmap.x - kButtonMargin;
  else
    x = left + (right - bitmap.x - left) / 2;
  int y;
  if (style & wxBU_TOP) {
    y = top + kButtonMargin;
  } else if (style & wxBU_BOTTOM) {
    // A bottom-right caption lifts the bitmap by its height only when it is at least as wide as
    // the space beside a centred bitmap: width 100, bitmap 32 leaves 34, so a 40-wide caption
    // lifts it.
    const bool captionBelow = (captionAlign & wxALIGN_BOTTOM) && (captionAlign & wxALIGN_RIGHT) &&
                              (right - left - bitmap.x) / 2 <= captionSize.x;
    y = bottom - bitmap.y - kButtonMargin - (captionBelow ? captionSize.y : 0);
  } else {
    y = top + (bottom - bitmap.y - top) / 2;
  }
  return wxPoint(x, y);
}

wxRect LabelLineRect(long style, const wxPoint& clientOrigin, const wxSize& client, const wxSize& bitmap,
                     const wxSize& text) {
  const int x0 = clientOrigin.x, y0 = clientOrigin.y;
  const int cw = client.x, ch = client.y, bw = bitmap.x, bh = bitmap.y, tw = text.x, th = text.y;
  // The label is centred by default; with the bitmap beside it, it is centred in the width the
  // bitmap leaves, and shifted past the bitmap when the bitmap is on the left.
  int x = x0 + (cw - tw) / 2;
  int y;
  if (style & wxBU_TOP) {
    // The height left after bitmap, text and both margins is halved, so the label sits midway in
    // the space below a top bitmap.
    y = y0 + bh + HalfRounded(ch - bh - th - 2 * kButtonMargin) + kButtonMargin;
  } else if (style & wxBU_BOTTOM) {
    y = y0 + HalfRounded(ch - bh - th - 2 * kButtonMargin) + kButtonMargin;
  } else {
    y = y0 + (ch - th) / 2;
    if (style & wxBU_RIGHT)
      x = x0 + (cw - bw - tw) / 2;
    else if (style & wxBU_LEFT)
      x = x0 + (cw - bw - tw) / 2 + bw;
  }
  return wxRect(x, y, tw, th);
}

wxRect WrappedLabelArea(long style, const wxSize& client, bool hasBitmap, int bitmapHeight, int* alignment) {
  wxRect area(0, 0, client.x, client.y);
  if (style & wxBU_AUTODRAW) {
    area.x += 1;
    area.width -= 1;
  }
  int align = wxALIGN_CENTRE;
  if (hasBitmap) {
    area.height -= bitmapHeight + kButtonMargin;
    if (style & wxBU_TOP)
      area.y += bitmapHeight;
    else if (style & wxBU_BOTTOM)
      area.y = kButtonMargin;
  } else if (style & wxBU_TOP) {
    align |= wxALIGN_BOTTOM;
  }
  if (alignment) *alignment = align;
  return area;
}

int WrappedLabelTop(const wxRect& area, int totalHeight, int lineCount, int alignment) {
  // A single line takes all the free space above it, so it rests on the area's bottom; several
  // lines are centred. Area height 40 with 14 of text gives free 25.
  const int free = area.height - totalHeight - 1;
  if (alignment & wxALIGN_BOTTOM) return area.y + free;
  return area.y + (lineCount > 1 ? HalfRounded(free) : free);
}

int WrappedLineLeft(const wxRect& area, int lineWidth) {
  return area.x + HalfRounded(area.width - lineWidth - 1);
}

wxRect FocusRect(long style, const wxRect& rect, const wxSize& bitmap, bool hasBitmap) {
  // With a frame or without a bitmap the focus rectangle is the inset button; with a top or bottom
  // bitmap it surrounds only the bitmap's band.
  if ((style & wxBU_AUTODRAW) || !hasBitmap) return wxRect(rect).Deflate(kButtonMargin);
  if (style & wxBU_TOP) return wxRect(rect.x + 1, kButtonMargin, rect.width - 2, bitmap.y);
  if (style & wxBU_BOTTOM) return wxRect(rect.x, rect.GetBottom() + 1 - bitmap.y, rect.width, bitmap.y);
  return rect;
}

int FreeMargin(const JoinSide& side) {
  if (!side.hasNeighbour) return side.space;
  // A neighbour with no content lends its whole width; otherwise only the margin on one side of
  // its centred content.
  const int neighbourMargin = side.neighbourContentWidth < 1
                                  ? side.neighbourWidth
                                  : (side.neighbourWidth - side.neighbourContentWidth) / 2;
  return std::min(side.space, neighbourMargin);
}

bool NeedsLabelWrap(int width, int boldWidth, const JoinSide& left, const JoinSide& right) {
  if (width >= boldWidth) return false;
  // The overflow is split evenly over both sides: width 80 and bold width 100 give 10 per side.
  // Wrapping is needed when either side keeps less than 2 pixels after that.
  const int overflow = (boldWidth - width) / 2;
  return FreeMargin(left) - overflow < 2 || FreeMargin(right) - overflow < 2;
}

int MinLabelFontHeight(int height) {
  // Below two thirds of the chosen size, or 6 pixels, a label is no longer
  // readable; it is better cut than shrunk further.
  return std::min(height, std::max(6, height * 2 / 3));
}

int FittingFontHeight(int height, int limit, const std::function<int(int)>& widthAt) {
  // Shrinks one pixel at a time until the width fits or the floor is reached; a height of 12 stops
  // at 8 at the latest.
  const int floor = MinLabelFontHeight(height);
  int h = height;
  while (h > floor && widthAt(h) > limit) --h;
  return h;
}

wxSize ButtonBestSize(long style, const wxSize& bitmap, const wxSize& label, bool joined) {
  const int bw = bitmap.x, bh = bitmap.y;
  int tw = label.x;
  const int th = label.y;
  // A joined button with a bitmap leaves its label out of the best size, since the label may use
  // its neighbours' space.
  if (joined && bw > 0) tw = 0;
  wxSize size;
  if (style & (wxBU_TOP | wxBU_BOTTOM))
    size = wxSize(std::max(bw, tw), bh + th);
  else if (style & (wxBU_LEFT | wxBU_RIGHT))
    size = wxSize(bw + tw, std::max(bh, th));
  else
    size = wxSize(std::max(bw, tw), std::max(bh, th));
  size.IncBy(2 * kButtonMargin);
  if (style & wxBU_AUTODRAW) size.IncBy(kFrameExtra);
  return size;
}

int ButtonLabelMinWidth(long style, int textWidth) {
  if (textWidth <= 0) return 0;
  return textWidth + 2 * kButtonMargin + ((style & wxBU_AUTODRAW) ? kFrameExtra : 0);
}

wxDirection BitmapPositionForStyle(long style) {
  // Only a single position bit maps to a direction; none or any combination gives wxALL.
  switch (style & (wxBU_LEFT | wxBU_TOP | wxBU_RIGHT | wxBU_BOTTOM)) {
    case wxBU_TOP:
      return wxTOP;
    case wxBU_BOTTOM:
      return wxBOTTOM;
    case wxBU_LEFT:
      return wxLEFT;
    case wxBU_RIGHT:
      return wxRIGHT;
    default:
      return wxALL;
  }
}

}  // namespace corvada
