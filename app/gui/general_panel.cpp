/*
 * Gives the General page of the configuration dialog its behaviour. Init finds each control by its
 * resource name, fills it from the stored GeneralSettings and binds it to a handler; ReadControls
 * reads the controls back into a GeneralSettings, which Save stores and an export writes. The
 * Delete and Move radio buttons, the move-to field and its Browse button share m_moveApplied, so
 * the Hot Folders page is asked to check its rows again only when moving is switched on or off, or
 * when the folder text changes. Edits report the page as valid or invalid through NotifyPageState,
 * and Validate can create the move-to folder when the dialog closes. An import replaces the stored
 * options and ends the dialog so that it is built again.
 */
#include "app/gui/general_panel.h"

#include <wx/button.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "app/gui/configuration_dialog.h"
#include "app/gui/dravo_app.h"
#include "app/gui/hot_folder_panel.h"
#include "app/gui/main_dialog.h"
#include "app/gui/settings_import.h"
#include "app/gui/translation_registry.h"
#include "common/paths.h"
#include "common/text.h"
#include "controls/app_services.h"
#include "controls/choice.h"
#include "controls/common_dialog.h"
#include "controls/dialog_helpers.h"
#include "controls/file_dialog.h"
#include "controls/help_topics.h"
#include "controls/label_controls.h"
#include "controls/message_box.h"
#include "controls/spin_ctrl.h"
#include "controls/text_ctrl.h"
#include "controls/text_validator.h"
#include "controls/word_wrap.h"
#include "platform/gui/help.h"

namespace corvada {

wxIMPLEMENT_DYNAMIC_CLASS(GeneralPanel, wxPanel);

namespace {

// Folders: no characters a file system refuses in a name.
constexpr int kFolderCharClass = 5;

// The dynamic_cast yields null when no window has that name or the window has another type, so
// every caller checks the result before using it.
template <class T>
T* Find(wxWindow* root, const char* name) {
  return dynamic_cast<T*>(FindWindowByNameRecursive(name, root));
}

// The text is judged in its normalized form, which is the form ReadControls stores and the move-to
// field takes when focus leaves it.
bool IsUsableFolder(const std::string& text) { return IsUsablePath(NormalizePath(text), true); }

// A missing field reads as an empty string, so callers need no null check of their own.
std::string ValueOf(const QvCcTextCtrl* text) {
  return text ? text->GetValue().ToStdString(wxConvUTF8) : std::string();
}

}  // namespace

// Any early return leaves every control pointer null; each handler checks the pointers it uses, so
// a page without its dialog does nothing.
void GeneralPanel::Init(AppServices* app) {
  if (!app) return;
  m_app = app;
  m_dialog = ConfigurationDialog::Of(this);
  if (!m_dialog) return;
  TranslationRegistry& texts = *m_dialog->GetApp().translations;
  // Pairs of a resource name and its text; a name missing from the layout is skipped by the loop
  // below.
  const std::pair<const char*, TextId> labels[] = {
      {"GENERAL_GRP_CONFIGURE", TextId::GENERAL_GRP_CONFIGURE},
      {"GENERAL_LBL_LANGUAGE", TextId::GENERAL_LBL_LANGUAGE},
      {"GENERAL_LBL_REMOVESUBMITTEDFILES", TextId::GENERAL_LBL_REMOVESUBMITTEDFILES},
      {"GENERAL_LBL_HOTFOLDERFILEHANDLING", TextId::GENERAL_LBL_HOTFOLDERFILEHANDLING},
      {"GENERAL_RB_HOTFOLDERFILEHANDLINGDELETE", TextId::GENERAL_RB_HOTFOLDERFILEHANDLINGDELETE},
      {"GENERAL_RB_HOTFOLDERFILEHANDLINGMOVETO", TextId::GENERAL_RB_HOTFOLDERFILEHANDLINGMOVETO},
      {"GENERAL_BTN_HOTFOLDERFILEHANDLINGMOVETO", TextId::GENERAL_BTN_HOTFOLDERFILEHANDLINGMOVETO},
      {"GENERAL_LBL_SENDEXISTINGFILES", TextId::GENERAL_LBL_SENDEXISTINGFILES},
      {"GENERAL_LBL_SAVESENTPDL", TextId::GENERAL_LBL_SAVESENTPDL},
      {"GENERAL_BTN_SAVESENTPDL", TextId::GENERAL_BTN_SAVESENTPDL},
      {"GENERAL_LBL_LIMIT", TextId::GENERAL_LBL_LIMIT},
      {"GENERAL_SPIN_LIMITUNIT", TextId::GENERAL_SPIN_LIMITUNIT},
      {"GENERAL_BTN_EXPORT", TextId::GENERAL_BTN_EXPORT},
      {"GENERAL_BTN_IMPORT", TextId::GENERAL_BTN_IMPORT},
  };
  for (const auto& [name, id] : labels) {
    if (wxWindow* window = FindWindowByNameRecursive(name, this)) texts.TranslateControl(window, id);
  }

  m_languageChoice = Find<QvCcChoice>(this, "GENERAL_CH_LANGUAGE");
  if (m_languageChoice) {
    for (int i = 0; i < LanguageCount(); ++i) {
      texts.TranslateByCallback(MakeTranslationCallback(this, &GeneralPanel::FillLanguageChoice), false,
                                TextId::LANGUAGE_NATIVE);
      const std::u16string name = GetText(TextId::LANGUAGE_NATIVE, i);
      // Item i must be language i, because the selection is passed straight to SwitchLanguage as
      // the language. A missing native name, or an Append index out of step with i, hides the list
      // and stops filling it.
      if (name.empty() || m_languageChoice->Append(WideToWx(name)) != i) {
        m_languageChoice->Hide();
        break;
      }
    }
    m_languageChoice->Bind(wxEVT_CHOICE, &GeneralPanel::OnLanguageChosen, this);
    // Called with no argument, SelectLanguage gives the current language; a value outside the list
    // leaves it with no selection.
    const int current = SelectLanguage();
    if (current >= 0 && current < static_cast<int>(m_languageChoice->GetCount()))
      m_languageChoice->SetSelection(current);
    // With fewer than two languages there is nothing to choose.
    if (m_languageChoice->GetCount() < 2) m_languageChoice->Hide();
  }

  // Read once here; HasMoveFolderChanged and Validate read the stored options again later, so they
  // compare against what is stored rather than this copy.
  const GeneralSettings stored = LoadGeneralSettings();
  if (auto* remove = Find<QvCcCheckBox>(this, "GENERAL_CHK_REMOVESUBMITTEDFILES"))
    remove->SetValue(stored.RemoveSubmittedFiles, false);

  m_deleteRadio = Find<QvCcRadioButton>(this, "GENERAL_RB_HOTFOLDERFILEHANDLINGDELETE");
  m_moveRadio = Find<QvCcRadioButton>(this, "GENERAL_RB_HOTFOLDERFILEHANDLINGMOVETO");
  // Move is shown only when deleting is off and a folder is stored. For example,
  // DeleteProcessedFiles false with an empty MoveProcessedFilesPath gives move == false, and
  // Delete is selected.
  const bool move = !stored.DeleteProcessedFiles && !stored.MoveProcessedFilesPath.empty();
  // Starts equal to the shown choice, so focus or a click on the button that is already chosen
  // does not make the Hot Folders page check its rows again.
  m_moveApplied = move;
  if (m_deleteRadio) {
    m_deleteRadio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& event) {
      event.Skip();
      OnDeleteChosen();
    });
    if (!move) m_deleteRadio->SetValue(true, false);
  }
  if (m_moveRadio) {
    m_moveRadio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& event) {
      event.Skip();
      OnMoveChosen();
    });
    if (move) m_moveRadio->SetValue(true, false);
    FitMoveRadio();
  }
  if (auto* browse = FindWindowByNameRecursive("GENERAL_BTN_HOTFOLDERFILEHANDLINGMOVETO", this)) {
    browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
      event.Skip();
      OnBrowseMoveFolder();
    });
    // Focus the user moves onto Browse counts as choosing Move, in the same way as focus moving
    // into the field.
    BindUserFocus(browse, &GeneralPanel::OnMoveChosen);
  }
  m_moveFolderText = Find<QvCcTextCtrl>(this, "GENERAL_TXT_HOTFOLDERFILEHANDLINGMOVETO");
  // Focus entering the field chooses Move, each edit checks the rows and the folder again, and
  // leaving the field normalizes its text.
  SetUpFolderText(m_moveFolderText, stored.MoveProcessedFilesPath, &GeneralPanel::OnMoveChosen,
                  &GeneralPanel::OnMoveFolderTextChanged, &GeneralPanel::OnMoveFolderKillFocus);

  if (auto* existing = Find<QvCcCheckBox>(this, "GENERAL_CHK_SENDEXISTINGFILES"))
    existing->SetValue(stored.SendExistingFilesInHotFolder, false);
  m_saveSentPdlCheck = Find<QvCcCheckBox>(this, "GENERAL_CHK_SAVESENTPDL");
  if (m_saveSentPdlCheck) {
    m_saveSentPdlCheck->SetValue(stored.SaveSentPdl, false);
    m_saveSentPdlCheck->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
      event.Skip();
      UpdateSaveSentPdlState();
    });
  }
  m_saveSentPdlText = Find<QvCcTextCtrl>(this, "GENERAL_TXT_SAVESENTPDL");
  // One handler serves all three events, because the save folder only affects the page's validity
  // and the rows.
  SetUpFolderText(m_saveSentPdlText, stored.SaveSentPdlPath, &GeneralPanel::UpdateSaveSentPdlState,
                  &GeneralPanel::UpdateSaveSentPdlState, &GeneralPanel::UpdateSaveSentPdlState);
  if (auto* browse = FindWindowByNameRecursive("GENERAL_BTN_SAVESENTPDL", this)) {
    browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
      event.Skip();
      OnBrowseSaveSentPdl();
    });
    BindUserFocus(browse, &GeneralPanel::UpdateSaveSentPdlState);
  }
  if (auto* limit = Find<QvCcSpinCtrl>(this, "GENERAL_SPIN_LIMIT")) {
    limit->SetRange(kMinLimitMb, kMaxLimitMb);
    // A stored value outside the spin range is pulled inside it: 0 shows as 1 and 20000 shows as
    // 10000.
    const std::uint32_t mb = std::clamp<std::uint32_t>(stored.SaveSentPdlLimitInMb, kMinLimitMb, kMaxLimitMb);
    limit->SetValue(static_cast<int>(mb));
  }
  if (wxWindow* exportButton = FindWindowByNameRecursive("GENERAL_BTN_EXPORT", this))
    exportButton->Bind(wxEVT_BUTTON, &GeneralPanel::OnExportSettings, this);
  if (wxWindow* importButton = FindWindowByNameRecursive("GENERAL_BTN_IMPORT", this))
    importButton->Bind(wxEVT_BUTTON, &GeneralPanel::OnImportSettings, this);
}

void GeneralPanel::SetUpFolderText(QvCcTextCtrl* text, const std::string& value, Action onFocus,
                                   Action onChange, Action onLeave) {
  // A folder field missing from the layout gets no bindings, and its value is never shown.
  if (!text) return;
  text->SetValidator(*GetCharClassValidator(kFolderCharClass));
  BindUserFocus(text, onFocus);
  text->Bind(wxEVT_TEXT, [this, onChange](wxCommandEvent& event) {
    event.Skip();
    (this->*onChange)();
  });
  text->Bind(wxEVT_KILL_FOCUS, [this, onLeave](wxFocusEvent& event) {
    event.Skip();
    (this->*onLeave)();
  });
  // The value is loaded after the handlers are bound. In wxWidgets, ChangeValue sends no text
  // event, so loading the stored folder does not run onChange.
  text->ChangeValue(wxString::FromUTF8(value));
  text->SetMaxLength(kMaxFolderChars);
}

void GeneralPanel::FitMoveRadio() {
  if (!m_moveRadio) return;
  // Its label stays on one line, level with the field and the button beside
  // it; the dialog grows to hold it whole in every language.
  m_moveRadio->KeepOneLine();
  const wxSize best = m_moveRadio->GetBestSize();
  // Both radio rows take the Delete button's height, or the Move button's own height when that is
  // larger, so they stay level.
  const int height = m_deleteRadio ? m_deleteRadio->GetBestSize().GetHeight() : best.GetHeight();
  m_moveRadio->SetMinSize(wxSize(best.GetWidth(), std::max(height, best.GetHeight())));
  RelayoutWindow(m_moveRadio);
}

void GeneralPanel::BindUserFocus(wxWindow* window, Action action) {
  window->Bind(wxEVT_SET_FOCUS, [this, action](wxFocusEvent& event) {
    event.Skip();
    // Focus that comes from outside the dialog (the window opening or being
    // activated) is the toolkit's, not the user's choice.
    wxWindow* from = event.GetWindow();
    // Focus with no previous window, or focus coming from another top-level window, is ignored, so
    // opening or activating the dialog does not choose Move.
    if (!from || !m_dialog || wxGetTopLevelParent(from) != m_dialog) return;
    (this->*action)();
  });
}

// Rewrites only the items already in the list, each with its native name as the registry now gives
// it; the item count does not change.
void GeneralPanel::FillLanguageChoice(TranslationRegistry&, TextId) {
  if (!m_languageChoice) return;
  for (unsigned i = 0; i < m_languageChoice->GetCount(); ++i)
    m_languageChoice->SetString(i, WideToWx(GetText(TextId::LANGUAGE_NATIVE, static_cast<int>(i))));
}

void GeneralPanel::OnLanguageChosen(wxCommandEvent& event) {
  event.Skip();
  if (!m_languageChoice) return;
  SwitchLanguage(m_languageChoice->GetSelection());
}

void GeneralPanel::SwitchLanguage(int newLanguage) {
  if (!m_languageChoice || !m_app || !m_dialog || newLanguage < 0) return;
  const ConfigurationApp& app = m_dialog->GetApp();
  // The old language is read before SelectLanguage changes it, because RetranslateSettingCells
  // matches cell texts against the old language's labels.
  const int oldLanguage = SelectLanguage();
  SelectLanguage(newLanguage);
  // SetLanguage runs after SelectLanguage, so the registry retranslates into the language just
  // chosen; the dialog title is then set again from the new texts.
  app.translations->SetLanguage();
  m_languageChoice->SetSelection(newLanguage);
  SetLabelIfChanged(m_dialog, WideToWx(GetText(TextId::CONFIGURE_LBL_CONFIGURE)));
  if (HotFolderPanel* hotFolders = m_dialog->GetHotFolderPanel())
    hotFolders->RetranslateSettingCells(oldLanguage, newLanguage);
  // Open help windows show the old language's book.
  if (app.services->HasMainWindow()) ShowHelpTopic(m_dialog, kHelpCloseAll, std::string());
  // The Move label has a new width in the new language, so the button is fitted again before the
  // page is laid out.
  FitMoveRadio();
  Layout();
  m_languageChoice->Refresh();
}

void GeneralPanel::ReportUsable(const std::string& text) {
  // An empty or unusable folder marks the page invalid until the text changes.
  NotifyPageState(IsUsableFolder(text) ? kConfigPageValid : kConfigPageInvalid, GetClassInfo());
}

// A click has already moved the toolkit's selection when the handler runs;
// focus entering the move-to field has not. Either way the rows are checked
// again only when the choice the rows were last checked with changes.
void GeneralPanel::OnDeleteChosen() {
  if (!m_deleteRadio) return;
  // Focus or Browse can choose Delete while the Move button still shows as selected, so the
  // selection is moved here by hand.
  if (m_moveRadio && m_moveRadio->GetValue()) MoveRadioSelection(m_moveRadio, m_deleteRadio);
  // Nothing more to do if the rows were last checked with deleting chosen.
  if (!m_moveApplied) return;
  m_moveApplied = false;
  RefreshHotFolderRows();
  // Deleting needs no folder, so the page is valid whatever the move-to field holds.
  NotifyPageState(kConfigPageValid, GetClassInfo());
}

void GeneralPanel::OnMoveChosen() {
  if (!m_moveRadio) return;
  if (m_deleteRadio && m_deleteRadio->GetValue()) MoveRadioSelection(m_deleteRadio, m_moveRadio);
  // The rows were already checked with moving chosen; a second focus into the field changes
  // nothing.
  if (m_moveApplied) return;
  m_moveApplied = true;
  RefreshHotFolderRows();
  ReportUsable(ValueOf(m_moveFolderText));
}

void GeneralPanel::OnMoveFolderTextChanged() {
  if (m_deleteRadio && m_deleteRadio->GetValue()) MoveRadioSelection(m_deleteRadio, m_moveRadio);
  // Unlike OnMoveChosen, this always checks the rows again, because the folder text is an input to
  // that check even when moving was already applied.
  m_moveApplied = m_moveRadio != nullptr;
  RefreshHotFolderRows();
  ReportUsable(ValueOf(m_moveFolderText));
}

void GeneralPanel::OnMoveFolderKillFocus() {
  if (!m_moveFolderText) return;
  // The raw text is reported rather than the normalized one; IsUsableFolder normalizes it anyway,
  // so both give the same result.
  const std::string text = ValueOf(m_moveFolderText);
  const wxString normalized = wxString::FromUTF8(NormalizePath(text));
  // The text is written only when normalizing changed it. ChangeValue sends no text event, so this
  // does not run OnMoveFolderTextChanged again.
  if (normalized != m_moveFolderText->GetValue()) m_moveFolderText->ChangeValue(normalized);
  ReportUsable(text);
}

void GeneralPanel::UpdateSaveSentPdlState() {
  RefreshHotFolderRows();
  // The folder matters only while the box is checked: with the box unchecked the page is valid
  // even when the field holds an unusable path.
  const bool invalid =
      m_saveSentPdlCheck && m_saveSentPdlCheck->GetValue() && !IsUsableFolder(ValueOf(m_saveSentPdlText));
  NotifyPageState(invalid ? kConfigPageInvalid : kConfigPageValid, GetClassInfo());
}

void GeneralPanel::BrowseFolder(QvCcTextCtrl* text) {
  if (!text) return;
  const std::string current = NormalizePath(ValueOf(text));
  // The picker opens in the current folder only when that folder is absolute and exists; otherwise
  // no starting folder is passed.
  const bool startThere = IsAbsolutePath(current) && IsExistingDirectory(current);
  const wxString title = WideToWx(GetText(TextId::GENERAL_LBL_DIRDIALOG));
  const FolderPickResult picked = PickFolder(this, &title, startThere ? &current : nullptr);
  // Cancel, or a pick with no path, leaves the field and the page's state untouched.
  if (!picked.chosen || picked.path.empty()) return;
  const std::string folder = NormalizePath(picked.path);
  const bool usable = IsUsablePath(folder, true);
  if (usable) {
    text->ChangeValue(wxString::FromUTF8(folder));
    Layout();
    RefreshHotFolderRows();
  }
  // An unusable pick keeps the old text but still marks the page invalid.
  NotifyPageState(usable ? kConfigPageValid : kConfigPageInvalid, GetClassInfo());
}

void GeneralPanel::OnBrowseMoveFolder() {
  // A click does not always give the button focus under GTK: the button
  // chooses "Move to Sub-Folder" itself.
  OnMoveChosen();
  BrowseFolder(m_moveFolderText);
}

void GeneralPanel::OnBrowseSaveSentPdl() { BrowseFolder(m_saveSentPdlText); }

// Export proceeds only when both the services and the dialog are known and the user chose a file.
void GeneralPanel::OnExportSettings(wxCommandEvent& event) {
  event.Skip();
  if (!m_app || !m_dialog) return;
  std::string path;
  if (!AskTransferFile(TextId::GENERAL_LBL_EXPORTTITLE, wxFD_SAVE | wxFD_OVERWRITE_PROMPT, path)) return;
  // The rows as the Hot Folders page shows them, saved or not.
  std::optional<HotFolderList> rows;
  // Without a Hot Folders page, rows stays empty and the export gets a null list.
  if (HotFolderPanel* hotFolders = m_dialog->GetHotFolderPanel()) rows = hotFolders->RowsToEntries();
  // A successful export is silent; only a failure shows a message.
  if (ExportSettings(path, ReadControls(), rows ? &*rows : nullptr)) return;
  ShowTransferMessage(DescribeFailedExport(path));
}

void GeneralPanel::OnImportSettings(wxCommandEvent& event) {
  event.Skip();
  if (!m_app || !m_dialog || !m_dialog->GetApp().core) return;
  std::string path;
  if (!AskTransferFile(TextId::GENERAL_LBL_IMPORTTITLE, wxFD_OPEN | wxFD_FILE_MUST_EXIST, path)) return;
  HotFolderPanel* hotFolders = m_dialog->GetHotFolderPanel();
  // Left empty when there is no Hot Folders page; otherwise the imported rows are shown and saved
  // at once.
  std::function<void(const HotFolderList&)> showRows;
  if (hotFolders) {
    showRows = [hotFolders](const HotFolderList& entries) {
      hotFolders->SetRowsFromEntries(entries);
      hotFolders->Save();
    };
  }
  DravoAppCore& core = *m_dialog->GetApp().core;
  ImportedSettings settings;
  // The file is read into settings and checked against the current printers; ApplyImportedSettings
  // then decides from that status what to apply.
  const ImportStatus read = ReadSettingsFileAside(path, core.GetPrinters(), settings);
  const ImportReport report = ApplyImportedSettings(read, settings, core, showRows);
  const std::u16string message = DescribeImport(report, path);
  if (!message.empty()) ShowTransferMessage(message);
  // For these three statuses the dialog stays open as it is; any other status ends it below.
  if (report.status == ImportStatus::Unreadable || report.status == ImportStatus::NotConfiguration ||
      report.status == ImportStatus::Incomplete)
    return;
  // The store changed: the dialog is built again from it, and the main
  // window shows the printers it now holds.
  NotifyPageState(kConfigPageEndRequest, GetClassInfo());
  // wxQueueEvent posts the refresh for later and takes ownership of the new event, so the main
  // dialog handles it after this handler returns.
  if (auto* app = dynamic_cast<DravoApp*>(m_dialog->GetApp().services); app && app->GetMainDialog())
    wxQueueEvent(app->GetMainDialog(), new wxCommandEvent(EVT_MAIN_REFRESH_PRINTERS, 0));
}

bool GeneralPanel::AskTransferFile(TextId title, long style, std::string& path) {
  FileDialogRequest request;
  request.parent = GetParent();
  request.message = WideToWx(GetText(title));
  request.wildcard = WideToWx(GetText(TextId::GENERAL_LBL_EXPORTIMPORTFILEFORMAT));
  request.style = style;
  request.name = wxS("filedlg");
  wxArrayString paths;
  // Cancel, or OK with no path, returns false and leaves path unchanged; only the first chosen
  // path is used.
  if (ShowFileDialog(request, paths) != wxID_OK || paths.empty()) return false;
  path = paths[0].ToStdString(wxConvUTF8);
  return true;
}

void GeneralPanel::ShowTransferMessage(const std::u16string& message) {
  MessageBoxRequest request;
  request.parent = GetParent();
  request.message = WideToWx(message);
  request.caption = WideToWx(GetText(TextId::CONFIGURE_LBL_CONFIGURE));
  request.style = wxOK | wxICON_ERROR;
  ShowMessageBox(request);
}

bool GeneralPanel::IsMoveSelected() const {
  // Both buttons must exist; if the Delete button is missing, this is false even when Move shows
  // as selected.
  return m_deleteRadio && !m_deleteRadio->GetValue() && m_moveRadio && m_moveRadio->GetValue();
}

std::string GeneralPanel::GetMoveFolderText() const { return ValueOf(m_moveFolderText); }

bool GeneralPanel::HasMoveFolderChanged() const {
  if (!m_moveRadio || !m_moveFolderText) return false;
  // The shown text is normalized and compared with the stored folder, so a change that normalizing
  // removes does not count as a change.
  return !PathsEqual(NormalizePath(ValueOf(m_moveFolderText)), LoadGeneralSettings().MoveProcessedFilesPath);
}

void GeneralPanel::RefreshHotFolderRows() {
  if (!m_dialog) return;
  if (HotFolderPanel* hotFolders = m_dialog->GetHotFolderPanel()) hotFolders->RefreshRows();
}

GeneralSettings GeneralPanel::ReadControls() const {
  GeneralSettings settings;
  // Find takes a non-const root, hence the const_cast; a control that is not found leaves its
  // field at the GeneralSettings default.
  if (auto* remove = Find<QvCcCheckBox>(const_cast<GeneralPanel*>(this), "GENERAL_CHK_REMOVESUBMITTEDFILES"))
    settings.RemoveSubmittedFiles = remove->GetValue();
  if (m_deleteRadio) {
    settings.DeleteProcessedFiles = m_deleteRadio->GetValue();
    // The move-to folder is read even when Delete is chosen, so the text is stored either way.
    settings.MoveProcessedFilesPath = NormalizePath(ValueOf(m_moveFolderText));
  }
  if (auto* existing = Find<QvCcCheckBox>(const_cast<GeneralPanel*>(this), "GENERAL_CHK_SENDEXISTINGFILES"))
    settings.SendExistingFilesInHotFolder = existing->GetValue();
  if (m_saveSentPdlCheck) settings.SaveSentPdl = m_saveSentPdlCheck->GetValue();
  if (m_saveSentPdlText) settings.SaveSentPdlPath = NormalizePath(ValueOf(m_saveSentPdlText));
  if (auto* limit = Find<QvCcSpinCtrl>(const_cast<GeneralPanel*>(this), "GENERAL_SPIN_LIMIT"))
    settings.SaveSentPdlLimitInMb = static_cast<std::uint32_t>(limit->GetValue());
  return settings;
}

bool GeneralPanel::Validate(bool cancelling) {
  if (cancelling) return true;
  // A page without both radio buttons refuses to close with OK.
  if (!m_deleteRadio || !m_moveRadio) return false;
  if (!m_moveRadio->GetValue()) return true;
  if (!m_moveFolderText) return false;
  const std::string path = NormalizePath(ValueOf(m_moveFolderText));
  const bool absolute = IsAbsolutePath(path);
  // For a usable absolute folder, any answer other than Exists refuses. This covers the user
  // saying No and a failure to create the folder.
  if (absolute && IsUsablePath(path, true) &&
      EnsureFolderExists(path, EnsureFolderMode::Ask, this) != EnsureFolderResult::Exists) {
    return false;
  }
  // When the canonical form of the absolute folder exists, the field shows the normalized text
  // that will be stored.
  if (absolute && IsExistingDirectory(CanonicalPath(path))) {
    m_moveFolderText->ChangeValue(wxString::FromUTF8(path));
  } else if (!absolute && !IsUsablePath(path, true)) {
    return false;
  }
  // The rows are checked again only when a non-empty folder differs from the stored one.
  if (!path.empty() && HasMoveFolderChanged()) RefreshHotFolderRows();
  return true;
}

// The result of storing is dropped here; SaveSettings gives it to callers that need it.
void GeneralPanel::Save() { SaveSettings(); }

bool GeneralPanel::SaveSettings() { return SaveGeneralSettings(ReadControls()); }

}  // namespace corvada
