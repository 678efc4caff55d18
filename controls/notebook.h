// The control library's notebook. GTK draws its tabs and pages natively, so
// it adds nothing to wxNotebook; the class exists so that XRC documents can
// ask for it by name.
#pragma once

#include <wx/notebook.h>

namespace corvada {

class QvCcNotebook : public wxNotebook {
 public:
  QvCcNotebook() = default;
  QvCcNotebook(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = 0,
               const wxString& name = wxASCII_STR(wxNotebookNameStr))
      : wxNotebook(parent, id, pos, size, style, name) {}

 private:
  wxDECLARE_DYNAMIC_CLASS(QvCcNotebook);
};

}  // namespace corvada
