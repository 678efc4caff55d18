/*
 * Builds the dialogs, pages and owner windows that the dialog tests run against.
 * LoadTestDialogPanels registers two XRC panels from an inline document. ConfigurationDialog
 * creates itself from one of them, finds its page and buttons by name, and counts as created only
 * when all were found and its handlers are bound. OwnerWindows shows an outer frame with a main
 * frame as its child, while ClickButton and PressEscape feed events straight to a window's
 * handler.
 */
#include "tests/controls/dialog_doubles.h"

#include <wx/button.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include "controls/dialog_helpers.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

// The dynamic class record lets XRC build the subclass="GeneralPanel" panels by class name.
wxIMPLEMENT_DYNAMIC_CLASS(GeneralPanel, wxPanel);
wxIMPLEMENT_ABSTRACT_CLASS(ConfigurationDialog, wxDialog);

void LoadTestDialogPanels() {
  // The flag is set only when loading succeeds, so a failed load is tried again on the next call.
  static bool loaded = false;
  if (loaded) return;
  wxXmlResource::Get()->InitAllHandlers();
  const wxString xrc = R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="TestDialogPanel">
    <object class="wxBoxSizer">
      <orient>wxVERTICAL</orient>
      <object class="sizeritem">
        <object class="wxPanel" name="TEST_PNL_PAGE" subclass="GeneralPanel">
          <size>120,40</size>
        </object>
      </object>
      <object class="sizeritem"><object class="wxButton" name="wxID_OK"><label>OK</label></object></object>
      <object class="sizeritem"><object class="wxButton" name="wxID_CANCEL"><label>Cancel</label></object></object>
      <object class="sizeritem"><object class="wxButton" name="TEST_BTN_HELP"><label>Help</label></object></object>
    </object>
  </object>
  <object class="wxPanel" name="NoCancelPanel">
    <object class="wxBoxSizer">
      <orient>wxVERTICAL</orient>
      <object class="sizeritem">
        <object class="wxPanel" name="TEST_PNL_PAGE" subclass="GeneralPanel"/>
      </object>
      <object class="sizeritem"><object class="wxButton" name="wxID_OK"><label>OK</label></object></object>
      <object class="sizeritem"><object class="wxButton" name="TEST_BTN_HELP"><label>Help</label></object></object>
    </object>
  </object>
</resource>)";
  wxStringInputStream input(xrc);
  auto* doc = new wxXmlDocument(input);
  // LoadDocument runs only when the inline XML parsed.
  loaded = doc->IsOk() && wxXmlResource::Get()->LoadDocument(doc, "dialog_base_test.xrc");
}

ConfigurationDialog::ConfigurationDialog(wxWindow* parent, AppServices* app, const wxString& panel)
    : CommonDialog(app) {
  // A null app or a failed XRC creation leaves m_created false and binds no handlers.
  if (!app || !CreateFromXrc(parent, panel)) return;
  page = dynamic_cast<GeneralPanel*>(FindWindowByNameRecursive("TEST_PNL_PAGE", this));
  SetOkButton(FindWindow(wxID_OK));
  SetHelpButton(FindWindowByNameRecursive("TEST_BTN_HELP", this));
  // A panel lacking the page, OK or help button also leaves the dialog uncreated.
  if (!page || !GetOkButton() || !GetHelpButton()) return;
  page->Init(app);
  // OK and Cancel end through EndModalOnCloseId, so they are subject to its own rules about which
  // ids end a run.
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { EndModalOnCloseId(wxID_OK); }, wxID_OK);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { EndModalOnCloseId(wxID_CANCEL); }, wxID_CANCEL);
  auto record = [this](wxCommandEvent& event) {
    pageEvents.emplace_back(event.GetEventType(), event.GetString());
  };
  Bind(EVT_CONFIG_PAGE_VALID, record);
  Bind(EVT_CONFIG_PAGE_INVALID, record);
  // An end request is recorded like any other page state and then ends the run with wxID_OK.
  Bind(EVT_CONFIG_PAGE_END_REQUEST, [this, record](wxCommandEvent& event) {
    record(event);
    EndModalOnCloseId(wxID_OK);
  });
  m_created = true;
}

// The members are initialised in declaration order, outer before main, so outer already exists
// when main takes it as parent.
OwnerWindows::OwnerWindows()
    : outer(new wxFrame(nullptr, wxID_ANY, "outer")), main(new wxFrame(outer, wxID_ANY, "main")) {
  outer->Show();
  main->Show();
  // Events are pumped so both frames are shown before any test looks at their state.
  PumpEvents();
}

// The child frame is destroyed before its parent, and pumping completes both pending destructions.
OwnerWindows::~OwnerWindows() {
  main->Destroy();
  outer->Destroy();
  PumpEvents();
}

void ClickButton(wxWindow* button) {
  // The click carries the button's own id, so handlers bound by id, as ConfigurationDialog's are,
  // match it.
  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

void PressEscape(wxWindow* dialog) {
  // A top-level window receives wxEVT_CHAR_HOOK before any child control, which is where Escape
  // handling for a dialog takes place.
  wxKeyEvent key(wxEVT_CHAR_HOOK);
  key.m_keyCode = WXK_ESCAPE;
  key.SetEventObject(dialog);
  dialog->GetEventHandler()->ProcessEvent(key);
}

}  // namespace corvada
