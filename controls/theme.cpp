/*
 * Maps owner-drawn button flags to a single theme state and that state to the native renderer's
 * control flags, and reports system metrics. ButtonThemeState picks one state by precedence, and
 * ControlFlags translates it for wxRendererNative drawing calls. SystemMetric asks the toolkit
 * first and falls back to FallbackMetric's fixed table when the answer is negative.
 */
#include "controls/theme.h"

#include <wx/renderer.h>

namespace corvada {

// Compares the addresses of the native and generic renderer objects; they are the same object only
// when no native renderer is in use.
bool ThemesActive() { return &wxRendererNative::Get() != &wxRendererNative::GetGeneric(); }

ThemeState ButtonThemeState(bool pressed, bool hot, bool focused, bool disabled) {
  if (pressed) return ThemeState::kPressed;
  if (hot) return ThemeState::kHot;
  if (focused) return ThemeState::kFocused;
  if (disabled) return ThemeState::kDisabled;
  return ThemeState::kNormal;
}

int ControlFlags(ThemeState state) {
  switch (state) {
    case ThemeState::kHot:
      return wxCONTROL_CURRENT;
    case ThemeState::kPressed:
      // A pressed button is also marked current, so it is drawn both pressed and under the
      // pointer.
      return wxCONTROL_PRESSED | wxCONTROL_CURRENT;
    case ThemeState::kDisabled:
      return wxCONTROL_DISABLED;
    case ThemeState::kFocused:
      return wxCONTROL_FOCUSED;
    case ThemeState::kNormal:
      // The normal state needs no flags and yields 0.
      break;
  }
  return 0;
}

int FallbackMetric(wxSystemMetric metric) {
  // For a metric the toolkit does not report: the value a desktop usually has at 96 dpi.
  switch (metric) {
    case wxSYS_BORDER_X:
    case wxSYS_BORDER_Y:
      return 1;
    case wxSYS_EDGE_X:
    case wxSYS_EDGE_Y:
    case wxSYS_FRAMESIZE_X:
    case wxSYS_FRAMESIZE_Y:
      return 2;
    case wxSYS_DCLICK_X:
    case wxSYS_DCLICK_Y:
    case wxSYS_DRAG_X:
    case wxSYS_DRAG_Y:
      return 4;
    case wxSYS_ICON_X:
    case wxSYS_ICON_Y:
    case wxSYS_CURSOR_X:
    case wxSYS_CURSOR_Y:
      return 32;
    case wxSYS_SMALLICON_X:
    case wxSYS_SMALLICON_Y:
    case wxSYS_HSCROLL_Y:
    case wxSYS_VSCROLL_X:
    case wxSYS_HSCROLL_ARROW_X:
    case wxSYS_HSCROLL_ARROW_Y:
    case wxSYS_VSCROLL_ARROW_X:
    case wxSYS_VSCROLL_ARROW_Y:
    case wxSYS_HTHUMB_X:
    case wxSYS_VTHUMB_Y:
      return 16;
    case wxSYS_ICONSPACING_X:
    case wxSYS_ICONSPACING_Y:
      return 75;
    case wxSYS_CAPTION_Y:
      return 22;
    case wxSYS_MENU_Y:
      return 19;
    case wxSYS_DCLICK_MSEC:
      return 500;
    default:
      return -1;
  }
}

int SystemMetric(wxSystemMetric metric, const wxWindow* window) {
  const int value = wxSystemSettings::GetMetric(metric, window);
  // Any non-negative answer, 0 included, is the toolkit's own value and is kept.
  if (value >= 0) return value;
  const int fallback = FallbackMetric(metric);
  // A metric outside the table keeps the toolkit's negative value.
  return fallback >= 0 ? fallback : value;
}

}  // namespace corvada
