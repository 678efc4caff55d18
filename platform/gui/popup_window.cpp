#include "platform/gui/popup_window.h"

#include <gtk/gtk.h>
#include <wx/window.h>

namespace corvada {

void MakePointerTransparent(wxWindow* window) {
  if (!window || !window->GetHandle()) return;
  // An empty input shape: the window server hands every pointer event to the
  // window below.
  cairo_region_t* empty = cairo_region_create();
  gtk_widget_input_shape_combine_region(window->GetHandle(), empty);
  cairo_region_destroy(empty);
}

}  // namespace corvada
