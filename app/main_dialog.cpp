#include "app/main_dialog.h"

#include <wx/taskbar.h>
#include <wx/xrc/xmlres.h>

#include "app/dravo_app.h"
#include "app/search_dialog.h"

MainDialog::MainDialog(wxWindow* parent) {
  m_created = wxXmlResource::Get()->LoadFrame(this, parent, "MAIN_DIALOG");
  if (!m_created) return;
  SetTitle("Corvada Hot Folder");
  auto* app = dynamic_cast<DravoApp*>(wxApp::GetInstance());
  if (wxWindow* search = FindWindow("MAIN_BTN_SEARCH"); search && app) {
    app->TranslateControl(search, TextId::MAIN_BTN_SEARCH);
    search->Bind(wxEVT_BUTTON, [this, app](wxCommandEvent&) { ShowSearchDialog(this, app); });
  }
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
