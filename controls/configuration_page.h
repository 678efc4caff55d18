// The base of the configuration dialog's pages: the life cycle the dialog
// drives (Init once after loading, Validate on OK and on Cancel, Save on OK
// only) and the page events through which a page reports its state.
// GUI thread only.
#pragma once

#include <wx/event.h>
#include <wx/panel.h>

class wxDialog;

namespace corvada {

class AppServices;

// Posted to the configuration dialog; the event's id is 0 and its string the
// sending page's class name ("GeneralPanel", "HotFolderPanel", "AboutPanel").
wxDECLARE_EVENT(EVT_CONFIG_PAGE_VALID, wxCommandEvent);
wxDECLARE_EVENT(EVT_CONFIG_PAGE_INVALID, wxCommandEvent);
// The page asks the dialog to end and be built again (after a settings import).
wxDECLARE_EVENT(EVT_CONFIG_PAGE_END_REQUEST, wxCommandEvent);

// The states NotifyPageState reports.
enum ConfigPageState : int {
  kConfigPageValid = 0,
  kConfigPageInvalid = 1,
  kConfigPageEndRequest = 2,
};

// The run-time class name of the application's configuration dialog; pages
// recognise it by this name, since the control library cannot see the class.
inline constexpr const char* kConfigurationDialogClassName = "ConfigurationDialog";

class ConfigurationPage : public wxPanel {
 public:
  ConfigurationPage() = default;

  // Builds the page's controls from the application's data. Every override
  // stores app in m_app first; until then the page sends no events.
  virtual void Init(AppServices* app) = 0;

  // Whether the page accepts the dialog ending: cancelling is true for
  // Cancel and the close box, false for OK. The default accepts.
  using wxPanel::Validate;
  virtual bool Validate(bool cancelling);

  // Stores the page's contents (OK only). The default stores nothing.
  virtual void Save();

  // Posts the event of state (a ConfigPageState) to the enclosing
  // configuration dialog with the class name of pageClass as its string.
  // Nothing is posted before Init, outside a configuration dialog, for any
  // other state, or when pageClass is null or has no name.
  virtual void NotifyPageState(int state, const wxClassInfo* pageClass);

  // The enclosing configuration dialog: the first wxDialog above the page
  // when it is (or derives from) the class kConfigurationDialogClassName.
  // Null before Init or when the first dialog above is another one.
  wxDialog* FindConfigurationDialog() const;

  AppServices* GetApp() const { return m_app; }

 protected:
  AppServices* m_app = nullptr;
};

}  // namespace corvada
