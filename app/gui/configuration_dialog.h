// The configuration dialog: the Hot Folders, General and About pages in a
// notebook, the program's version and notice lines, Cancel, OK and Help. The
// dialog owns no settings; it drives its pages (Init, Validate, Save) and
// keeps OK enabled only while the pages report valid contents.
// GUI thread only.
#pragma once

#include <wx/string.h>

#include "app/gui/dialog_app.h"
#include "common/text_table.h"
#include "controls/common_dialog.h"

namespace corvada {

class AboutPanel;
class ConfigurationPage;
class GeneralPanel;
class HotFolderPanel;
class QvCcNotebook;
class TranslationRegistry;

// What the dialog and its pages need of the application object.
using ConfigurationApp = DialogApp;

// The ids the dialog ends with: OK and a rebuild request end with wxID_OK,
// Cancel and the close box with wxID_CANCEL.
class ConfigurationDialog : public CommonDialog {
 public:
  // For the run-time class information only; builds nothing.
  ConfigurationDialog() : CommonDialog(nullptr) {}
  // Builds the dialog on page (-1: the notebook's first). IsCreated() says
  // whether every part was found. Nothing is built without a complete app.
  ConfigurationDialog(wxWindow* parent, const ConfigurationApp& app, int page);

  // The dialog of a page (null outside one, or before the page's Init).
  static ConfigurationDialog* Of(const ConfigurationPage* page);

  const ConfigurationApp& GetApp() const { return m_app; }
  QvCcNotebook* GetNotebook() const { return m_notebook; }
  // The first page of that class, or null.
  HotFolderPanel* GetHotFolderPanel() const;
  GeneralPanel* GetGeneralPanel() const;
  // The page the dialog is to be built again on; -1 when it is not.
  int GetPageToReopen() const { return m_pageToReopen; }
  bool IsGeneralPageValid() const { return m_generalPageValid; }
  bool IsHotFolderPageValid() const { return m_hotFolderPageValid; }

  // Validates every page, the General page first; unless cancelling, then
  // saves them in notebook order. False when a page refused or the general
  // options could not be stored (the user has been told).
  bool ApplyPages(bool cancelling);

  // The version line and the notice lines below the notebook.
  void FillVersionLabels();
  // Translation callback: page titles, then the version labels.
  void RetranslatePages(TranslationRegistry& registry, TextId id);

 private:
  // Ctrl+Page Up and Ctrl+Page Down turn the pages wherever the focus is.
  void OnCharHook(wxKeyEvent& event);
  // Cancel and the close box: the language in effect when the dialog opened
  // comes back, with everything the switch redrew.
  void RestoreOpeningLanguage();
  void OnOk(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnPageEvent(wxCommandEvent& event);
  void EndForRecreate(wxCommandEvent& event);
  template <class Page>
  Page* FindPage() const;

  ConfigurationApp m_app;
  QvCcNotebook* m_notebook = nullptr;
  int m_pageToReopen = -1;
  int m_openingLanguage = -1;
  bool m_generalPageValid = true;
  bool m_hotFolderPageValid = true;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(ConfigurationDialog);
};

// The version label's text in the current language: "Version 1.0.173 / US - 152".
wxString ConfigurationVersionText();

// Opens the dialog modally unless one is open or an argument is missing, and
// builds it again, on the same page, as long as a page asks for that.
void ShowConfigurationDialog(wxWindow* parent, const ConfigurationApp& app);
void ShowConfigurationDialog(wxWindow* parent, DravoApp* app);

}  // namespace corvada
