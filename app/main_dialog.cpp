/*
 * Loads the main frame from the XRC resource "MAIN_DIALOG", connects its log button to the job
 * history window, and shows, raises or hides the frame on request.
 */
#include "app/main_dialog.h"

#include <wx/button.h>
#include <wx/taskbar.h>
#include <wx/xrc/xmlres.h>

#include "app/dravo_app.h"
#include "app/job_log_dialog.h"

MainDialog::MainDialog(wxWindow* parent) {
  m_created = wxXmlResource::Get()->LoadFrame(this, parent, "MAIN_DIALOG");
  if (m_created) SetTitle("Corvada Hot Folder");
  // The application object is DravoApp whenever the program runs.
  auto* app = dynamic_cast<DravoApp*>(wxTheApp);
  // The button is wired only when both it and the DravoApp instance are found.
  if (wxWindow* log = FindWindow("MAIN_BTN_LOG"); log && app) {
    app->TranslateControl(log, TextId::MAIN_BTN_LOG);
    log->Bind(wxEVT_BUTTON, [this, app](wxCommandEvent&) { ShowJobLogDialog(this, app); });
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
  // Without a tray the window is only iconized, and it is shown if it was hidden, so it can still
  // be reached.
  Iconize(true);
  if (!IsShown()) Show(true);
}
