// A small adapter between the states our owner-drawn controls know and the
// native renderer of the GUI library (wxRendererNative), plus the system
// metrics with the values to use where the toolkit does not know one.
#pragma once

#include <wx/dc.h>
#include <wx/settings.h>
#include <wx/window.h>
// After the window and DC classes, which it needs.
#include <wx/renderer.h>

namespace corvada {

// Whether controls draw with the native renderer. False only when the native
// renderer is the generic one (no theme engine); the classic frame is then drawn.
bool ThemesActive();

// The states a themed push button can be in, in the order of their precedence
// when several hold (see ButtonThemeState).
enum class ThemeState { kNormal = 1, kHot = 2, kPressed = 3, kDisabled = 4, kFocused = 5 };

// The theme state of a button: pressed wins, then hot (mouse over or captured),
// then focused, then disabled, else normal.
ThemeState ButtonThemeState(bool pressed, bool hot, bool focused, bool disabled);

// The wxCONTROL_* flags the native renderer expects for a state.
int ControlFlags(ThemeState state);

// wxSystemSettings::GetMetric for window, with a fixed value for the metrics
// the toolkit answers with -1 (GTK knows no edge or icon-spacing metrics, for
// instance). Never -1 for the metrics in the fallback table.
int SystemMetric(wxSystemMetric metric, const wxWindow* window = nullptr);

// The value SystemMetric gives when the toolkit has none; -1 for a metric
// outside the table.
int FallbackMetric(wxSystemMetric metric);

}  // namespace corvada
