// The Hot Folders page of the configuration dialog: one row per hot folder
// (folder, printer, print setting, enabled, owner), edited in place, checked
// after every change (hot_folder_panel_model.h) and handed to the application on OK.
// Rows of other users are shown and kept but cannot be changed; rows whose
// printer is not available now are kept as they are.
// GUI thread only.
#pragma once

#include <wx/xrc/xmlres.h>

#include <set>
#include <string>
#include <vector>

#include "app/headless/hot_folder_panel_model.h"
#include "app/headless/list_column_fit.h"
#include "controls/configuration_page.h"
#include "controls/row_data_list.h"
#include "engine/config_persistence.h"

class wxWindow;

namespace corvada {

class ConfigurationDialog;
class DravoAppCore;
class QvCcChoice;
class TranslationRegistry;

// The page's list; XRC makes it from objects of the class "HotFolderPanelList".
// Rows are filled with the colour of their last check.
class HotFolderPanelList : public RowDataListCtrl {
 public:
  using RowDataListCtrl::RowDataListCtrl;

  wxColour GetRowBackground(int row) const override;
  // The colour each row shows, by row index; rows beyond it show none.
  void SetRowColours(std::vector<HotFolderRowColour> colours) { m_colours = std::move(colours); }
  HotFolderRowColour GetRowColour(int row) const;

 private:
  std::vector<HotFolderRowColour> m_colours;

  wxDECLARE_DYNAMIC_CLASS(HotFolderPanelList);
};

class HotFolderPanelListXmlHandler : public wxXmlResourceHandler {
 public:
  HotFolderPanelListXmlHandler();
  wxObject* DoCreateResource() override;
  bool CanHandle(wxXmlNode* node) override;

 private:
  wxDECLARE_DYNAMIC_CLASS(HotFolderPanelListXmlHandler);
};

// Puts the list's handler in front of the XRC store's handlers, once: later
// calls do nothing, so handlers never pile up.
void InsertHotFolderPanelXmlHandler();

// The colours of the row check: window, orange (255, 128, 0), grey text.
wxColour HotFolderRowBackground(HotFolderRowColour colour);

// The move-to folder processed hot-folder files will use, as the dialog's
// General page shows it now; empty without a dialog or General page.
std::string GetEffectiveMoveFolder(const ConfigurationDialog* dialog);

// Choice items carry the printer or setting identifier and, when the shown
// text was cut, the full text.
void FillPrinterChoice(QvCcChoice* choice, const PrinterEntryList& printers, const std::string& selectedId);
int AppendSettingItem(QvCcChoice* choice, const std::u16string& displayName, const std::string& settingId);
void FillSettingChoice(QvCcChoice* choice, const PrinterEntryPtr& printer, const std::string& selectedId);

class HotFolderPanel : public ConfigurationPage {
 public:
  HotFolderPanel() = default;

  void Init(AppServices* app) override;
  bool Validate(bool cancelling) override;
  // SaveRows, for the dialog's life cycle.
  void Save() override;
  // Hands the rows to the application, which stores them and restarts the
  // hot folders; false (after telling the user) when they could not be stored.
  bool SaveRows();
  // The same without telling the user.
  bool StoreRows();
  // Whether the rows differ from the stored hot folders.
  bool RowsChanged() const;

  // Checks the rows and reports the page's validity to the dialog; true when valid.
  bool RefreshRows();
  // Replaces every row (the settings import does, and Init with the stored list).
  void SetRowsFromEntries(const HotFolderList& entries);
  // The rows as hot-folder entries, in row order.
  HotFolderList RowsToEntries() const;
  // After a language change: setting cells that show a name of the old
  // language take the new language's.
  void RetranslateSettingCells(int oldLanguage, int newLanguage);

  HotFolderPanelList* GetList() const { return m_list; }
  int GetFolderColumn() const { return m_folderColumn; }
  int GetPrinterColumn() const { return m_printerColumn; }
  int GetSettingColumn() const { return m_settingColumn; }
  int GetEnabledColumn() const { return m_enabledColumn; }
  int GetOwnerColumn() const { return m_ownerColumn; }
  // Whether the row is the current user's (empty owner or the login name).
  bool IsOwnRow(int row) const;
  // The tool tip the row's cell shows; empty for none.
  wxString GetCellTooltip(int row, int column) const;

  // The handlers, public so that tests drive them as the list would.
  void OnNew(wxCommandEvent& event);
  void OnDelete();

 private:
  void OnFolderTextEdit(QvCcListEvent& event);
  void OnChoiceEdit(QvCcListEvent& event);
  void OnCheckToggled(QvCcListEvent& event);
  void OnHotCellChanged(QvCcListEvent& event);
  void OnSelectionChanged(wxCommandEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnDeleteButton(wxCommandEvent& event);

  const PrinterEntryList* Printers() const;
  PrinterEntryPtr RowPrinter(int row) const;
  void SelectOnly(int row);
  void FitColumns();
  void RefitColumns();
  void UpdateDeleteButton();

  DravoAppCore* m_core = nullptr;
  TranslationRegistry* m_translations = nullptr;
  wxWindow* m_deleteButton = nullptr;
  HotFolderPanelList* m_list = nullptr;
  int m_folderColumn = -1;
  int m_printerColumn = -1;
  int m_settingColumn = -1;
  int m_enabledColumn = -1;
  int m_ownerColumn = -1;
  std::set<int> m_fixedWidthColumns;
  // Rows whose enabled box is switched off while the limit of enabled rows
  // is reached, and each row's finding, from the last check.
  HotFolderRowCheck m_lastCheck;
  ColumnWidthMap m_columnWidths;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(HotFolderPanel);
};

}  // namespace corvada
