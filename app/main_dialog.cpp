#include "app/main_dialog.h"

#include <wx/taskbar.h>
#include <wx/xrc/xmlres.h>

MainDialog::MainDialog(wxWindow* parent) {
  m_created = wxXmlResource::Get()->LoadFrame(this, parent, "MAIN_DIALOG");
  if (m_created) SetTitle("Corvada Hot Folder");
}

void MainDialog::ShowAndRaise() {
  if (IsIconized()) Iconize(false);
  Show(true);
  Raise();
}

void MainDialog::MinimizeToTray() {
  if (wxTaskBarIcon::IsAvailable()) {
    Hide();
    return;
  }
  Iconize(true);
  if (!IsShown()) Show(true);
}
