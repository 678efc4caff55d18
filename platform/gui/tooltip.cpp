/*
 * Sets a control's tooltip, changing the text of the wxToolTip it already has or else creating
 * one; EnableMultilineLabel does nothing.
 */
#include "platform/gui/tooltip.h"

#include <wx/tooltip.h>
#include <wx/window.h>
#include <wx/wx.h>

namespace corvada {

wxToolTip* SetControlTooltip(wxWindow* control, const wxString& text) {
  if (!wxTheApp || !control) return nullptr;
  if (wxToolTip* tip = control->GetToolTip()) {
    tip->SetTip(text);
    return tip;
  }
  control->SetToolTip(text);
  return control->GetToolTip();
}

void EnableMultilineLabel(wxWindow*) {}

}  // namespace corvada
