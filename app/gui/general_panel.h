// The General page of the configuration dialog: the user-interface language,
// whether printed files leave the main window's list, what happens to a
// hot-folder file after printing, whether files already in a hot folder are
// printed, and whether a copy of the sent print data is kept. It reports its
// validity to the dialog as the user edits, validates itself when the dialog
// closes and stores the options on OK. GUI thread only.
#pragma once

#include <string>

#include "common/text_table.h"
#include "controls/configuration_page.h"
#include "engine/config_persistence.h"

namespace corvada {

class ConfigurationDialog;
class QvCcChoice;
class QvCcCheckBox;
class QvCcRadioButton;
class QvCcTextCtrl;
class TranslationRegistry;

class GeneralPanel : public ConfigurationPage {
 public:
  // The longest folder, in characters, the two folder fields take.
  static constexpr unsigned long kMaxFolderChars = 259;
  static constexpr int kMinLimitMb = 1;
  static constexpr int kMaxLimitMb = 10000;

  GeneralPanel() = default;

  void Init(AppServices* app) override;
  // Cancelling accepts. OK with "Move to Sub-Folder": an absolute folder that
  // does not exist is created after asking (No refuses); a relative folder
  // that cannot be used refuses without a message.
  bool Validate(bool cancelling) override;
  // Stores ReadControls().
  void Save() override;
  // The same, saying whether the options were stored.
  bool SaveSettings();

  // The options as the page shows them now; what it lacks keeps the default.
  GeneralSettings ReadControls() const;
  bool IsMoveSelected() const;
  std::string GetMoveFolderText() const;
  // Whether the move-to folder shown differs from the stored one.
  bool HasMoveFolderChanged() const;
  // The Hot Folders page checks its rows against the move-to folder.
  void RefreshHotFolderRows();

  // Translation callback: the language choice's items.
  void FillLanguageChoice(TranslationRegistry& registry, TextId id);
  // Makes language the program's language, stored and shown in every window,
  // as choosing it in the list does; the list follows.
  void SwitchLanguage(int language);

 private:
  void OnLanguageChosen(wxCommandEvent& event);
  void OnDeleteChosen();
  // The move radio button chosen, or the user moved focus into the move-to
  // text or its Browse button.
  void OnMoveChosen();
  void OnMoveFolderTextChanged();
  void OnMoveFolderKillFocus();
  void OnBrowseMoveFolder();
  void UpdateSaveSentPdlState();
  void OnBrowseSaveSentPdl();
  void OnExportSettings(wxCommandEvent& event);
  void OnImportSettings(wxCommandEvent& event);
  // The file dialog of an export or import (title and wxFD_ style); false
  // unless the user chose a file.
  bool AskTransferFile(TextId title, long style, std::string& path);
  // One message about an export or import, over the dialog.
  void ShowTransferMessage(const std::u16string& message);

  // The move radio button as wide as its label in the current language.
  void FitMoveRadio();
  using Action = void (GeneralPanel::*)();
  // Binds focus entering window to action, for focus the user moves there
  // from another control of the dialog: GTK's initial focus is not a choice.
  void BindUserFocus(wxWindow* window, Action action);
  // A folder field: its characters, length and value, and what focus
  // entering, a change and focus leaving do.
  void SetUpFolderText(QvCcTextCtrl* text, const std::string& value, Action onFocus, Action onChange,
                       Action onLeave);
  void ReportUsable(const std::string& text);
  void BrowseFolder(QvCcTextCtrl* text);

  ConfigurationDialog* m_dialog = nullptr;
  QvCcChoice* m_languageChoice = nullptr;
  QvCcRadioButton* m_deleteRadio = nullptr;
  QvCcRadioButton* m_moveRadio = nullptr;
  QvCcTextCtrl* m_moveFolderText = nullptr;
  QvCcCheckBox* m_saveSentPdlCheck = nullptr;
  QvCcTextCtrl* m_saveSentPdlText = nullptr;
  // Whether the Hot Folders page last checked its rows with moving chosen.
  bool m_moveApplied = false;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(GeneralPanel);
};

}  // namespace corvada
