/*
 * Builds the configuration dialog from its XRC resource, starts each notebook page, and routes OK,
 * Cancel, the close box and Ctrl+Page keys through the pages' Validate and save calls. Pages
 * report their validity with events that keep OK enabled or disabled, and they can ask for the
 * dialog to be rebuilt. ShowConfigurationDialog then opens a fresh dialog on the page that was
 * selected, for as long as such requests come. Translation callbacks retitle the pages and refill
 * the version and notice labels when the language changes.
 */
#include "app/gui/configuration_dialog.h"

#include <wx/button.h>
#include <wx/stattext.h>

#include "app/gui/about_panel.h"
#include "app/gui/general_panel.h"
#include "app/gui/hot_folder_panel.h"
#include "app/gui/translation_registry.h"
#include "common/program_version.h"
#include "common/text.h"
#include "controls/configuration_page.h"
#include "controls/dialog_helpers.h"
#include "controls/help_topics.h"
#include "controls/message_box.h"
#include "controls/notebook.h"
#include "controls/word_wrap.h"
#include "engine/config_persistence.h"

namespace corvada {

wxIMPLEMENT_DYNAMIC_CLASS(ConfigurationDialog, wxDialog);

namespace {

constexpr int kMinWidth = 789;
constexpr int kMinHeight = 535;

// Turns a text-table entry into a wxString, in the current language at the time of the call.
wxString Text(TextId id) { return WideToWx(GetText(id)); }

// The notice lines below the version.
wxString NoticeText() {
  return wxString::FromUTF8(
             "Copyright \xC2\xA9 2019\xE2\x80\x93"
             "2026 Tessaly Ombrel.\n") +
         Text(TextId::LBL_ALL_RIGHTS_RESERVED);
}

// A null label is ignored. An empty text hides the label rather than leaving an empty gap.
void SetLabelShown(wxWindow* label, const wxString& text) {
  if (!label) return;
  SetLabelIfChanged(label, text);
  ShowIfChanged(label, !text.empty());
}

}  // namespace

wxString ConfigurationVersionText() {
  return Text(TextId::LBL_VERSION) + " " + wxString::FromUTF8(ProgramVersionText()) + " / " +
         Text(TextId::LBL_LANGUAGE_VERSION);
}

ConfigurationDialog::ConfigurationDialog(wxWindow* parent, const ConfigurationApp& app, int page)
    : CommonDialog(app.services), m_app(app) {
  // Every early return below leaves m_created false, so IsCreated() reports a dialog that is not
  // complete and the caller does not show it.
  if (!m_app.IsComplete()) return;
  // Recorded before anything can change it, so Cancel can switch back to it.
  m_openingLanguage = SelectLanguage();
  InsertHotFolderPanelXmlHandler();
  if (!CreateFromXrc(parent, "ConfigurationDialog")) return;
  m_notebook = dynamic_cast<QvCcNotebook*>(FindWindowByNameRecursive("CONFIG_NTB_CONFIG", this));
  if (!m_notebook) return;
  // Bound before the pages start, so that their first reports count.
  Bind(EVT_CONFIG_PAGE_VALID, &ConfigurationDialog::OnPageEvent, this);
  Bind(EVT_CONFIG_PAGE_INVALID, &ConfigurationDialog::OnPageEvent, this);
  Bind(EVT_CONFIG_PAGE_END_REQUEST, &ConfigurationDialog::EndForRecreate, this);
  for (size_t i = 0; i < m_notebook->GetPageCount(); ++i) {
    if (auto* configurationPage = dynamic_cast<ConfigurationPage*>(m_notebook->GetPage(i)))
      configurationPage->Init(m_app.services);
  }
  TranslationRegistry& texts = *m_app.translations;
  texts.TranslateByCallback(MakeTranslationCallback(this, &ConfigurationDialog::RetranslatePages), true,
                            TextId::CONFIGURE_LBL_CONFIGURE);

  wxWindow* ok = FindWindow(wxID_OK);
  wxWindow* cancel = FindWindow(wxID_CANCEL);
  wxWindow* help = FindWindowByNameRecursive("CONFIGURE_BTN_HELP", this);
  if (!ok || !cancel || !help) return;
  SetOkButton(ok);
  ok->Bind(wxEVT_BUTTON, &ConfigurationDialog::OnOk, this);
  texts.TranslateControl(ok, TextId::CONFIGURE_BTN_OK);
  cancel->Bind(wxEVT_BUTTON, &ConfigurationDialog::OnCancel, this);
  texts.TranslateControl(cancel, TextId::CONFIGURE_BTN_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, &ConfigurationDialog::OnClose, this);
  Bind(wxEVT_CHAR_HOOK, &ConfigurationDialog::OnCharHook, this);
  SetHelpButton(help);
  texts.TranslateControl(help, TextId::CONFIGURE_BTN_HELP);
  SetHelpTopic(kHelpTopicConfiguration);

  HotFolderPanel* hotFolders = GetHotFolderPanel();
  if (!hotFolders) return;
  hotFolders->RefreshRows();
  texts.TranslateControl(this, TextId::CONFIGURE_LBL_CONFIGURE);
  SetInitialSizeAtLeast(wxSize(kMinWidth, kMinHeight));
  CentreOnDisplay();
  // Values of -1 or past the last page leave the notebook on its default page.
  if (page >= 0 && static_cast<size_t>(page) < m_notebook->GetPageCount()) m_notebook->SetSelection(page);
  m_created = true;
}

ConfigurationDialog* ConfigurationDialog::Of(const ConfigurationPage* page) {
  return page ? dynamic_cast<ConfigurationDialog*>(page->FindConfigurationDialog()) : nullptr;
}

template <class Page>
Page* ConfigurationDialog::FindPage() const {
  // Pages are searched in notebook order and the first match wins; there is no result before the
  // notebook is found.
  if (!m_notebook) return nullptr;
  for (size_t i = 0; i < m_notebook->GetPageCount(); ++i) {
    if (auto* found = dynamic_cast<Page*>(m_notebook->GetPage(i))) return found;
  }
  return nullptr;
}

HotFolderPanel* ConfigurationDialog::GetHotFolderPanel() const { return FindPage<HotFolderPanel>(); }

GeneralPanel* ConfigurationDialog::GetGeneralPanel() const { return FindPage<GeneralPanel>(); }

void ConfigurationDialog::RetranslatePages(TranslationRegistry&, TextId) {
  if (!m_notebook) return;
  const std::pair<const char*, TextId> titles[] = {
      {"CONFIGURE_PNL_HOTFOLDERS", TextId::CONFIGURE_PNL_HOTFOLDERS},
      {"CONFIGURE_PNL_GENERAL", TextId::CONFIGURE_PNL_GENERAL},
      {"CONFIGURE_PNL_ABOUT", TextId::CONFIGURE_PNL_ABOUT},
  };
  // Titles are matched by window name, not by position. A page with any other name keeps its
  // title.
  for (size_t i = 0; i < m_notebook->GetPageCount(); ++i) {
    const wxString name = m_notebook->GetPage(i)->GetName();
    for (const auto& [pageName, id] : titles) {
      if (name == pageName) m_notebook->SetPageText(i, Text(id));
    }
  }
  FillVersionLabels();
  // Labels of the new language are all set once the walk is over; the
  // dialog then grows where they need more room.
  if (m_created) CallAfter([this] { UpdateMinimumSize(); });
}

void ConfigurationDialog::FillVersionLabels() {
  if (!m_owner) return;
  SetLabelShown(FindWindowByNameRecursive("CONFIGURE_LBL_VERSION", this), ConfigurationVersionText());
  SetLabelShown(FindWindowByNameRecursive("CONFIGURE_LBL_COPYRIGHT", this), NoticeText());
}

bool ConfigurationDialog::ApplyPages(bool cancelling) {
  if (!m_notebook) return false;
  GeneralPanel* general = GetGeneralPanel();
  // The General page is validated alone first and is skipped in the loop, so it is never asked
  // twice. The first refusal stops everything before any save.
  if (general && !general->Validate(cancelling)) return false;
  for (size_t i = 0; i < m_notebook->GetPageCount(); ++i) {
    auto* page = dynamic_cast<ConfigurationPage*>(m_notebook->GetPage(i));
    if (page && page != general && !page->Validate(cancelling)) return false;
  }
  if (!cancelling) {
    // Each part is stored on its own; a failure names the parts whose changes
    // were not stored (a part without changes loses nothing).
    bool hotFoldersLost = false, generalLost = false;
    for (size_t i = 0; i < m_notebook->GetPageCount(); ++i) {
      auto* page = dynamic_cast<ConfigurationPage*>(m_notebook->GetPage(i));
      if (!page) continue;
      if (auto* hotFolders = dynamic_cast<HotFolderPanel*>(page)) {
        const bool changed = hotFolders->RowsChanged();
        // Loss counts only when the rows differed. For example, a failed store with no edits shows
        // no message.
        hotFoldersLost = !hotFolders->StoreRows() && changed;
      } else if (page != general) {
        page->Save();
      } else {
        // The controls are compared with the settings as stored now, so a failed save of unchanged
        // options loses nothing.
        const bool changed = !(general->ReadControls() == LoadGeneralSettings());
        generalLost = !general->SaveSettings() && changed;
      }
    }
    if (hotFoldersLost || generalLost) {
      // Never taken for success: the dialog stays open with the user's edits.
      MessageBoxRequest request;
      request.parent = this;
      request.caption = Text(TextId::CONFIGURE_LBL_CONFIGURE);
      request.message = Text(hotFoldersLost && generalLost ? TextId::MSG_LBL_ERROR_SAVE_HOTFOLDERS_GENERAL
                             : hotFoldersLost              ? TextId::MSG_LBL_ERROR_SAVE_HOTFOLDERS
                                                           : TextId::MSG_LBL_ERROR_SAVE_GENERAL);
      request.style = wxOK | wxICON_ERROR;
      ShowMessageBox(request);
      return false;
    }
  }
  // Reached for OK and for Cancel alike, but only once nothing refused.
  ReenableOwner();
  return true;
}

void ConfigurationDialog::OnOk(wxCommandEvent&) {
  // Not passed on: the library's own OK handling would run the validators and
  // end the dialog a second time.
  if (ApplyPages(false)) EndModalOnCloseId(wxID_OK);
}

void ConfigurationDialog::OnCancel(wxCommandEvent&) {
  // Cancelling only validates. A page that refuses keeps the dialog open, and the language stays
  // as it is.
  if (!ApplyPages(true)) return;
  RestoreOpeningLanguage();
  EndModalOnCloseId(wxID_CANCEL);
}

void ConfigurationDialog::OnClose(wxCloseEvent&) {
  if (!ApplyPages(true)) return;
  RestoreOpeningLanguage();
  EndModalOnCloseId(wxID_CANCEL);
}

void ConfigurationDialog::RestoreOpeningLanguage() {
  // -1 means no language was recorded, because the constructor stopped before that point.
  if (m_openingLanguage < 0 || SelectLanguage() == m_openingLanguage) return;
  if (GeneralPanel* general = GetGeneralPanel()) general->SwitchLanguage(m_openingLanguage);
}

void ConfigurationDialog::OnCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const bool page =
      key == WXK_PAGEUP || key == WXK_PAGEDOWN || key == WXK_NUMPAD_PAGEUP || key == WXK_NUMPAD_PAGEDOWN;
  // Only Ctrl alone counts: Ctrl+Shift+Page Down, for example, is passed on unchanged. An empty
  // notebook also lets the key through.
  if (!page || event.GetModifiers() != wxMOD_CONTROL || !m_notebook || m_notebook->GetPageCount() == 0) {
    event.Skip();
    return;
  }
  // A list left open would float over the next page.
  DismissOpenDropDown(this);
  // True turns forward (Page Down); false turns back.
  m_notebook->AdvanceSelection(key == WXK_PAGEDOWN || key == WXK_NUMPAD_PAGEDOWN);
}

void ConfigurationDialog::OnPageEvent(wxCommandEvent& event) {
  const bool valid = event.GetEventType() == EVT_CONFIG_PAGE_VALID;
  // The event's string names the page that sent it. Any other name leaves both flags as they are,
  // but OK is still set again from them.
  if (event.GetString() == "GeneralPanel") {
    m_generalPageValid = valid;
  } else if (event.GetString() == "HotFolderPanel") {
    m_hotFolderPageValid = valid;
  }
  // OK is enabled only while both pages last reported valid. Both start valid until a page reports
  // otherwise.
  SetOkButtonDisabled(!(m_generalPageValid && m_hotFolderPageValid));
}

void ConfigurationDialog::EndForRecreate(wxCommandEvent&) {
  // With no selection, the rebuilt dialog opens on the first page. Ending with wxID_OK here saves
  // nothing, because ApplyPages is not called.
  m_pageToReopen = m_notebook ? m_notebook->GetSelection() : 0;
  if (m_pageToReopen < 0) m_pageToReopen = 0;
  EndModalOnCloseId(wxID_OK);
}

void ShowConfigurationDialog(wxWindow* parent, const ConfigurationApp& app) {
  // Shared by every call, so a second call made while a dialog is open returns at once.
  static bool open = false;
  if (!parent || !app.IsComplete()) return;
  DialogOpenScope scope(open);
  if (!scope.Acquired()) return;
  int page = -1;
  do {
    DialogPtr<ConfigurationDialog> dialog(new ConfigurationDialog(parent, app, page));
    if (dialog->IsCreated()) dialog->ShowModal();
    // Each new dialog starts at -1, so the loop ends unless that dialog was ended by a rebuild
    // request. A dialog that was never built also returns -1 and ends the loop.
    page = dialog->GetPageToReopen();
  } while (page != -1);
}

void ShowConfigurationDialog(wxWindow* parent, DravoApp* app) {
  ShowConfigurationDialog(parent, DialogAppOf(app));
}

}  // namespace corvada
