// Stand-ins for what the application builds on the dialog bases: its services,
// a configuration dialog recognised by class name, and a page created from XRC.
#pragma once

#include <wx/event.h>
#include <wx/frame.h>

#include <utility>
#include <vector>

#include "controls/app_services.h"
#include "controls/common_dialog.h"
#include "controls/configuration_page.h"

namespace corvada {

class FakeAppServices : public AppServices {
 public:
  wxWindow* GetAppTopWindow() const override { return top; }
  bool HasMainWindow() const override { return mainWindow; }

  wxWindow* top = nullptr;
  bool mainWindow = true;
};

// Loads the test XRC panels once: "TestDialogPanel" (a GeneralPanel page
// "TEST_PNL_PAGE", buttons wxID_OK, wxID_CANCEL and TEST_BTN_HELP) and
// "NoCancelPanel" (the same without Cancel).
void LoadTestDialogPanels();

// A page as the application's pages are: created from XRC by class name.
class GeneralPanel : public ConfigurationPage {
 public:
  void Init(AppServices* app) override { m_app = app; }

 private:
  wxDECLARE_DYNAMIC_CLASS(GeneralPanel);
};

// Ends the way the application's configuration dialog does: OK and Cancel
// through EndModalOnCloseId, and a page's end request with OK. Page events
// are recorded.
class ConfigurationDialog : public CommonDialog {
 public:
  ConfigurationDialog(wxWindow* parent, AppServices* app, const wxString& panel = "TestDialogPanel");

  GeneralPanel* page = nullptr;
  std::vector<std::pair<wxEventType, wxString>> pageEvents;

 private:
  wxDECLARE_ABSTRACT_CLASS(ConfigurationDialog);
};

// The main window and the window it belongs to (its native parent), shown.
class OwnerWindows {
 public:
  OwnerWindows();
  ~OwnerWindows();
  OwnerWindows(const OwnerWindows&) = delete;
  OwnerWindows& operator=(const OwnerWindows&) = delete;

  wxFrame* outer;
  wxFrame* main;
};

// Sends a button click as the button itself would.
void ClickButton(wxWindow* button);
// Sends Escape to the dialog as a key press reaches a top-level window.
void PressEscape(wxWindow* dialog);

}  // namespace corvada
