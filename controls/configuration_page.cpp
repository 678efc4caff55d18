/*
 * Gives the pages their default Validate (accepts) and Save (stores nothing), and delivers page
 * states to the dialog. NotifyPageState turns a ConfigPageState into one of the three event types.
 * It finds the dialog through FindConfigurationDialog and queues the event there, carrying the
 * page's class name.
 */
#include "controls/configuration_page.h"

#include <wx/dialog.h>

namespace corvada {

wxDEFINE_EVENT(EVT_CONFIG_PAGE_VALID, wxCommandEvent);
wxDEFINE_EVENT(EVT_CONFIG_PAGE_INVALID, wxCommandEvent);
wxDEFINE_EVENT(EVT_CONFIG_PAGE_END_REQUEST, wxCommandEvent);

bool ConfigurationPage::Validate(bool) { return true; }

void ConfigurationPage::Save() {}

void ConfigurationPage::NotifyPageState(int state, const wxClassInfo* pageClass) {
  wxDialog* dialog = FindConfigurationDialog();
  if (!dialog) return;
  wxEventType type;
  switch (state) {
    case kConfigPageValid:
      type = EVT_CONFIG_PAGE_VALID;
      break;
    case kConfigPageInvalid:
      type = EVT_CONFIG_PAGE_INVALID;
      break;
    case kConfigPageEndRequest:
      type = EVT_CONFIG_PAGE_END_REQUEST;
      break;
    default:
      return;
  }
  const wxChar* name = pageClass ? pageClass->GetClassName() : nullptr;
  if (!name || !*name) return;
  // Queued, so that a page reporting from inside its own handlers never
  // re-enters the dialog (which may end and rebuild itself on the event).
  auto* event = new wxCommandEvent(type, 0);
  event->SetString(name);
  dialog->GetEventHandler()->QueueEvent(event);
}

wxDialog* ConfigurationPage::FindConfigurationDialog() const {
  // m_app stays null until Init stores it, so a page sends nothing before then.
  if (!m_app) return nullptr;
  for (wxWindow* window = GetParent(); window; window = window->GetParent()) {
    auto* dialog = dynamic_cast<wxDialog*>(window);
    // Only the nearest dialog counts: the loop returns on the first wxDialog it meets, even when
    // that dialog is of another class.
    if (!dialog) continue;
    const wxClassInfo* wanted = wxClassInfo::FindClass(kConfigurationDialogClassName);
    return wanted && dialog->IsKindOf(wanted) ? dialog : nullptr;
  }
  return nullptr;
}

}  // namespace corvada
