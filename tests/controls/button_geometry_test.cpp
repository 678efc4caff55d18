/*
 * Checks the window-free layout helpers of the bitmap buttons, the theme-state adapter and the
 * animation timing against worked numbers. Table-driven tests stream each row's name into the
 * failure message, so a broken row is named. Whole wxPoint, wxRect or wxSize values are compared,
 * so one expectation pins every coordinate. All geometry cases derive from the shared 32 by 24
 * bitmap.
 */
#include "controls/button_geometry.h"

#include <gtest/gtest.h>

#include <vector>

#include "controls/animated_button.h"
#include "controls/theme.h"

namespace corvada {

namespace {

// Changing this size means recomputing every expected point and rectangle below.
const wxSize kBitmap(32, 24);

struct BitmapCase {
  const char* name;
  long style;
  wxSize button;
  int captionAlign;
  wxSize caption;
  wxPoint expected;
};

// Centring truncates: 60 by 50 gives ((60-32)/2, (50-24)/2) = (14, 13), and 61 by 51 gives the
// same. Edge styles keep 3 pixels, so bottom is 70-24-3 = 43 and right is 100-32-3 = 65. The
// width-14 caption lifts the bitmap by the caption's height of 10, to 33. Negative halves truncate
// too: -12/2 = -6.
TEST(ButtonGeometry, BitmapOriginForStylesAndSizes) {
  const BitmapCase cases[] = {
      {"centred", 0, {60, 50}, 0, {0, 0}, {14, 13}},
      {"centred odd", 0, {61, 51}, 0, {0, 0}, {14, 13}},
      {"top", wxBU_TOP, {60, 70}, 0, {0, 0}, {14, 3}},
      {"bottom", wxBU_BOTTOM, {60, 70}, 0, {0, 0}, {14, 43}},
      {"left", wxBU_LEFT, {100, 30}, 0, {0, 0}, {3, 3}},
      {"right", wxBU_RIGHT, {100, 30}, 0, {0, 0}, {65, 3}},
      {"left wins over right", wxBU_LEFT | wxBU_RIGHT, {100, 30}, 0, {0, 0}, {3, 3}},
      // A bottom-right caption wider than the room beside the bitmap pushes it up.
      {"bottom, wide caption", wxBU_BOTTOM, {60, 70}, wxALIGN_BOTTOM | wxALIGN_RIGHT, {14, 10}, {14, 33}},
      {"bottom, narrow caption", wxBU_BOTTOM, {60, 70}, wxALIGN_BOTTOM | wxALIGN_RIGHT, {13, 10}, {14, 43}},
      {"bottom, caption left", wxBU_BOTTOM, {60, 70}, wxALIGN_BOTTOM | wxALIGN_LEFT, {40, 10}, {14, 43}},
      {"smaller than bitmap", 0, {20, 10}, 0, {0, 0}, {-6, -7}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BitmapOrigin(c.style, wxRect(c.button), kBitmap, c.captionAlign, c.caption), c.expected)
        << c.name;
  }
}

struct LabelCase {
  const char* name;
  long style;
  wxSize client;
  wxSize bitmap;
  wxRect expected;
};

// The line is centred across, (60-40)/2 = 10, or (30-40)/2 = -5 when it does not fit. Beside a
// right bitmap it is centred in what remains, (100-32-40)/2 = 14, and a left bitmap shifts that by
// 32 to 46.
TEST(ButtonGeometry, SingleLineLabelForStylesAndSizes) {
  const wxSize text(40, 13);
  const LabelCase cases[] = {
      // Below the bitmap, centred in the rest: 24 + round((70-24-13-6)/2) + 3.
      {"top", wxBU_TOP, {60, 70}, kBitmap, {10, 41, 40, 13}},
      // One pixel taller gives the same place: 13.5 above rounded up to 14.
      {"top odd", wxBU_TOP, {60, 71}, kBitmap, {10, 41, 40, 13}},
      // Too small: the negative half rounds away from zero too (-3.5 -> -4).
      {"top too small", wxBU_TOP, {30, 36}, kBitmap, {-5, 23, 40, 13}},
      {"bottom", wxBU_BOTTOM, {60, 70}, kBitmap, {10, 17, 40, 13}},
      {"right", wxBU_RIGHT, {100, 30}, kBitmap, {14, 8, 40, 13}},
      {"left", wxBU_LEFT, {100, 30}, kBitmap, {46, 8, 40, 13}},
      {"text only", 0, {100, 30}, {0, 0}, {30, 8, 40, 13}},
      {"text only, top", wxBU_TOP, {100, 30}, {0, 0}, {30, 9, 40, 13}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LabelLineRect(c.style, wxPoint(0, 0), c.client, c.bitmap, text), c.expected) << c.name;
  }
  // In a scroller's coordinates everything moves by the button's origin there.
  EXPECT_EQ(LabelLineRect(wxBU_TOP, wxPoint(100, 5), {60, 70}, kBitmap, text), wxRect(110, 46, 40, 13));
}

// The area is what remains beside the 24-pixel bitmap and a 3-pixel margin, 70-24-3 = 43. Without
// a bitmap it is the whole client, and the alignment written back adds bottom.
TEST(ButtonGeometry, WrappedLabelAreaAndLines) {
  int align = 0;
  EXPECT_EQ(WrappedLabelArea(wxBU_TOP, {60, 70}, true, 24, &align), wxRect(0, 24, 60, 43));
  EXPECT_EQ(align, wxALIGN_CENTRE);
  EXPECT_EQ(WrappedLabelArea(wxBU_BOTTOM | wxBU_AUTODRAW, {60, 70}, true, 24, &align), wxRect(1, 3, 59, 43));
  EXPECT_EQ(WrappedLabelArea(0, {60, 70}, true, 24, &align), wxRect(0, 0, 60, 43));
  EXPECT_EQ(WrappedLabelArea(wxBU_TOP, {60, 70}, false, 0, &align), wxRect(0, 0, 60, 70));
  EXPECT_EQ(align, wxALIGN_CENTRE | wxALIGN_BOTTOM);

  // Tops come from a gap of area height minus text height minus one. One 13-pixel line gives
  // 43-13-1 = 29, at the bottom, and centring halves the gap with halves rounded up.
  // WrappedLineLeft does the same across: (60-30-1)/2 = 14.5 gives 15.
  const wxRect area(0, 24, 60, 43);
  // One line sits at the bottom, two are centred, bottom alignment wins.
  EXPECT_EQ(WrappedLabelTop(area, 13, 1, wxALIGN_CENTRE), 24 + 29);
  EXPECT_EQ(WrappedLabelTop(area, 26, 2, wxALIGN_CENTRE), 24 + 8);  // round(16 / 2)
  EXPECT_EQ(WrappedLabelTop(area, 25, 2, wxALIGN_CENTRE), 24 + 9);  // round(17 / 2) = 9
  EXPECT_EQ(WrappedLabelTop(area, 26, 2, wxALIGN_CENTRE | wxALIGN_BOTTOM), 24 + 16);
  EXPECT_EQ(WrappedLineLeft(area, 30), 15);  // round(29 / 2)
  EXPECT_EQ(WrappedLineLeft(wxRect(1, 0, 59, 10), 30), 15);
}

// Autodraw buttons and buttons without a bitmap get a 3-pixel inset on every side. Otherwise the
// frame covers the 24-pixel bitmap row; for a bottom bitmap that row starts at 70-24 = 46.
TEST(ButtonGeometry, FocusRectangle) {
  const wxRect rect(0, 0, 60, 70);
  EXPECT_EQ(FocusRect(wxBU_TOP | wxBU_AUTODRAW, rect, kBitmap, true), wxRect(3, 3, 54, 64));
  EXPECT_EQ(FocusRect(wxBU_TOP, rect, {0, 0}, false), wxRect(3, 3, 54, 64));
  EXPECT_EQ(FocusRect(wxBU_TOP, rect, kBitmap, true), wxRect(1, 3, 58, 24));
  EXPECT_EQ(FocusRect(wxBU_BOTTOM, rect, kBitmap, true), wxRect(0, 46, 60, 24));
  EXPECT_EQ(FocusRect(0, rect, kBitmap, true), rect);
}

TEST(ButtonGeometry, NeighbourJoiningDecision) {
  // Label 10 pixels wider than the button: it reaches 5 pixels to each side.
  auto free = [](int space) { return JoinSide{space, false, 0, 0}; };
  // With a 5-pixel overhang, 8 free pixels on both sides avoid wrapping, but 4 on both sides or 6
  // on one side do not.
  EXPECT_TRUE(NeedsLabelWrap(50, 60, free(4), free(4)));
  EXPECT_FALSE(NeedsLabelWrap(50, 60, free(8), free(8)));
  EXPECT_TRUE(NeedsLabelWrap(50, 60, free(8), free(6)));
  EXPECT_FALSE(NeedsLabelWrap(60, 60, free(0), free(0)));

  // A neighbour with a short label leaves half of its spare width; one without
  // a label all of it; the scroller's edge still limits.
  const JoinSide shortLabel{100, true, 50, 30};
  // FreeMargin halves a labelled neighbour's spare width, (50-30)/2 = 10, which covers the 5-pixel
  // overhang on that side.
  EXPECT_EQ(FreeMargin(shortLabel), 10);
  EXPECT_FALSE(NeedsLabelWrap(50, 60, shortLabel, free(100)));
  EXPECT_EQ(FreeMargin(JoinSide{100, true, 50, 0}), 50);
  EXPECT_EQ(FreeMargin(JoinSide{6, true, 50, 0}), 6);
  // A neighbour whose own label overflows leaves nothing.
  EXPECT_TRUE(NeedsLabelWrap(50, 60, JoinSide{100, true, 50, 56}, free(100)));
}

// The height shrinks until the measured width fits, as 13*6 = 78 does within 80. It stops at the
// larger of two thirds of the start and 6 pixels, and it never exceeds the start. The call bound
// shows the search stays limited when nothing fits.
TEST(ButtonGeometry, TextOnlyFontShrinkStopsAtFloor) {
  // Width proportional to the pixel height: 10 characters of 0.6 x height.
  auto widthAt = [](int height) { return height * 6; };
  EXPECT_EQ(FittingFontHeight(15, 100, widthAt), 15);  // 90 fits
  EXPECT_EQ(FittingFontHeight(15, 80, widthAt), 13);   // 78 fits
  EXPECT_EQ(FittingFontHeight(15, 10, widthAt), 10);   // floor: two thirds
  EXPECT_EQ(FittingFontHeight(8, 1, widthAt), 6);      // floor: 6 pixels
  EXPECT_EQ(FittingFontHeight(5, 1, widthAt), 5);      // never grows
  int calls = 0;
  FittingFontHeight(300, 0, [&](int) { return ++calls, 1000; });
  EXPECT_LE(calls, 100);
}

// Padding is 6 pixels. The top layout is 40+6 by 24+13+6, and side by side is 32+40+6 by 24+6. An
// autodraw bitmap with no label gets 10 on each axis.
TEST(ButtonGeometry, BestSizeAndBitmapPosition) {
  const wxSize label(40, 13);
  EXPECT_EQ(ButtonBestSize(wxBU_TOP, kBitmap, label, false), wxSize(46, 43));
  EXPECT_EQ(ButtonBestSize(wxBU_TOP, kBitmap, label, true), wxSize(38, 43));
  EXPECT_EQ(ButtonBestSize(wxBU_TOP, {0, 0}, label, true), wxSize(46, 19));
  EXPECT_EQ(ButtonBestSize(wxBU_LEFT, kBitmap, label, false), wxSize(78, 30));
  EXPECT_EQ(ButtonBestSize(wxBU_AUTODRAW, kBitmap, {0, 0}, false), wxSize(42, 34));

  // A single position flag maps to its side, while no flag or two flags give wxALL; autodraw is
  // ignored.
  EXPECT_EQ(BitmapPositionForStyle(wxBU_TOP | wxBU_AUTODRAW), wxTOP);
  EXPECT_EQ(BitmapPositionForStyle(wxBU_BOTTOM), wxBOTTOM);
  EXPECT_EQ(BitmapPositionForStyle(wxBU_LEFT), wxLEFT);
  EXPECT_EQ(BitmapPositionForStyle(wxBU_RIGHT), wxRIGHT);
  EXPECT_EQ(BitmapPositionForStyle(0), wxALL);
  EXPECT_EQ(BitmapPositionForStyle(wxBU_TOP | wxBU_LEFT), wxALL);
}

// Precedence runs pressed, hot, focused, disabled, then normal, since each case clears the leading
// flag.
TEST(ThemeAdapter, ButtonStatePrecedenceAndFlags) {
  EXPECT_EQ(ButtonThemeState(true, true, true, true), ThemeState::kPressed);
  EXPECT_EQ(ButtonThemeState(false, true, true, true), ThemeState::kHot);
  EXPECT_EQ(ButtonThemeState(false, false, true, true), ThemeState::kFocused);
  EXPECT_EQ(ButtonThemeState(false, false, false, true), ThemeState::kDisabled);
  EXPECT_EQ(ButtonThemeState(false, false, false, false), ThemeState::kNormal);

  EXPECT_EQ(ControlFlags(ThemeState::kNormal), 0);
  EXPECT_TRUE(ControlFlags(ThemeState::kPressed) & wxCONTROL_PRESSED);
  EXPECT_EQ(ControlFlags(ThemeState::kHot), wxCONTROL_CURRENT);
  EXPECT_EQ(ControlFlags(ThemeState::kDisabled), wxCONTROL_DISABLED);
  EXPECT_EQ(ControlFlags(ThemeState::kFocused), wxCONTROL_FOCUSED);

  EXPECT_EQ(FallbackMetric(wxSYS_EDGE_X), 2);
  EXPECT_EQ(FallbackMetric(wxSYS_SMALLICON_Y), 16);
  EXPECT_EQ(FallbackMetric(wxSYS_SCREEN_X), -1);
}

// The interval truncates 1000/15 = 66.67 to 66, is at least 1, and equals the whole duration when
// there are no frames. The frame is the position within one cycle scaled by the count: 67*15/1000
// gives 1, 1000 wraps to 0, and 2534 is 534 into its cycle, giving 8.
TEST(AnimationTiming, TimerIntervalAndFrameFollowTime) {
  EXPECT_EQ(AnimationTimerInterval(1000, 15), 66);
  EXPECT_EQ(AnimationTimerInterval(1000, 2000), 1);
  EXPECT_EQ(AnimationTimerInterval(1000, 0), 1000);
  EXPECT_EQ(AnimationTimerInterval(0, 3), 1);

  const struct {
    std::int64_t elapsed;
    std::size_t frame;
  } cases[] = {{0, 0}, {66, 0}, {67, 1}, {999, 14}, {1000, 0}, {2534, 8}, {-5, 0}};
  for (const auto& c : cases) EXPECT_EQ(AnimationFrameIndex(c.elapsed, 1000, 15), c.frame) << c.elapsed;
  EXPECT_EQ(AnimationFrameIndex(500, 0, 15), 0u);
  EXPECT_EQ(AnimationFrameIndex(500, 1000, 0), 0u);
}

}  // namespace

}  // namespace corvada
