/*
 * Keeps one list row per hot folder, with cells for the folder, printer, setting and an Enabled
 * check box, plus a hidden owner column. Each row's printer and setting ids are held in its
 * ListRowData, while the cells show display names. SetRowsFromEntries fills the list from stored
 * or imported entries, and RowsToEntries reads it back for saving, export and change checks.
 * RefreshRows runs after almost every edit, sort or change of the move-to folder: it gathers the
 * rows, runs ValidateRows against the effective move-to folder, applies the colours, check states
 * and limit it returns, and reports the page's validity. Rows another user owns are shown but
 * cannot be edited or deleted.
 */
#include "app/gui/hot_folder_panel.h"

#include <wx/button.h>
#include <wx/settings.h>

#include <algorithm>

#include "app/gui/configuration_dialog.h"
#include "app/gui/dravo_app_core.h"
#include "app/gui/general_panel.h"
#include "app/gui/main_dialog.h"
#include "app/gui/shell_helpers.h"
#include "app/gui/translation_registry.h"
#include "common/paths.h"
#include "common/system_services.h"
#include "common/text.h"
#include "common/text_table.h"
#include "controls/choice.h"
#include "controls/dialog_helpers.h"
#include "controls/message_box.h"
#include "controls/text_ctrl.h"
#include "controls/text_validator.h"
#include "controls/word_wrap.h"
#include "engine/file_types.h"
#include "engine/plugin_handle.h"

namespace corvada {

namespace {

// The longest folder a cell takes, in characters.
constexpr unsigned long kMaxFolderLength = 259;
// Character class of folder texts.
constexpr int kFolderCharClass = 5;

// Turns a translated text in the current language into a wxString.
wxString Text(TextId id) { return WideToWx(GetText(id)); }
std::string ToUtf8(const wxString& text) { return std::string(text.utf8_str()); }

}  // namespace

// ---- The list ----

wxIMPLEMENT_DYNAMIC_CLASS(HotFolderPanelList, RowDataListCtrl);

wxColour HotFolderRowBackground(HotFolderRowColour colour) {
  switch (colour) {
    case HotFolderRowColour::Duplicate:
      // Duplicate rows are orange, invalid rows take the system grey-text colour, and every other
      // value falls through to the window colour.
      return wxColour(255, 128, 0);
    case HotFolderRowColour::Invalid:
      return wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    case HotFolderRowColour::Window:
      break;
  }
  return wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
}

wxColour HotFolderPanelList::GetRowBackground(int row) const {
  return HotFolderRowBackground(GetRowColour(row));
}

HotFolderRowColour HotFolderPanelList::GetRowColour(int row) const {
  // A row outside the stored colours, such as a row appended after the last RefreshRows, shows in
  // the window colour.
  if (row < 0 || row >= static_cast<int>(m_colours.size())) return HotFolderRowColour::Window;
  return m_colours[row];
}

wxIMPLEMENT_DYNAMIC_CLASS(HotFolderPanelListXmlHandler, wxXmlResourceHandler);

HotFolderPanelListXmlHandler::HotFolderPanelListXmlHandler() { AddWindowStyles(); }

// Builds the list from its resource node with the node's id, position, size, style and name.
wxObject* HotFolderPanelListXmlHandler::DoCreateResource() {
  XRC_MAKE_INSTANCE(list, HotFolderPanelList)
  list->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle(), GetName());
  SetupWindow(list);
  return list;
}

bool HotFolderPanelListXmlHandler::CanHandle(wxXmlNode* node) {
  return IsOfClass(node, wxS("HotFolderPanelList"));
}

void InsertHotFolderPanelXmlHandler() {
  // The static flag makes repeated calls add only one handler to the global resource loader.
  static bool inserted = false;
  if (inserted) return;
  inserted = true;
  wxXmlResource::Get()->InsertHandler(new HotFolderPanelListXmlHandler);
}

// ---- Helpers ----

std::string GetEffectiveMoveFolder(const ConfigurationDialog* dialog) {
  // Without a General page the result is empty, meaning no move-to folder. Otherwise the shown
  // choice, the shown text and the stored folder decide it.
  const GeneralPanel* general = dialog ? dialog->GetGeneralPanel() : nullptr;
  if (!general) return {};
  return GetEffectiveMoveFolder(general->IsMoveSelected(), general->HasMoveFolderChanged(),
                                general->GetMoveFolderText(), LoadGeneralSettings().MoveProcessedFilesPath);
}

namespace {

// Appends text cut for display, carrying id and, when cut, the full text.
int AppendCarried(QvCcChoice* choice, const std::u16string& text, const std::string& id) {
  // Refuses an empty text or id and returns -1, so nothing is appended.
  if (!choice || text.empty() || id.empty()) return -1;
  const std::string full = WideToUtf8(text);
  std::string shown;
  // The full text is carried only when the shown text was cut; the key is the item's index at the
  // time it is appended.
  const bool cut = TruncateForDisplay(full, shown);
  const int key = static_cast<int>(choice->GetCount());
  return choice->Append(wxString::FromUTF8(shown),
                        NewChoiceItem(key, id, cut ? wxString::FromUTF8(full) : wxString()));
}

void SelectCarried(QvCcChoice* choice, const std::string& id) {
  // Selects the item found by the id it carries. When none matches, an existing selection stays,
  // and otherwise the first item is chosen.
  const int index = choice->IndexOfName(id.c_str());
  if (index >= 0) {
    choice->SetSelection(index);
  } else if (choice->GetCount() > 0 && choice->GetSelection() < 0) {
    choice->SetSelection(0);
  }
}

}  // namespace

void FillPrinterChoice(QvCcChoice* choice, const PrinterEntryList& printers, const std::string& selectedId) {
  if (!choice) return;
  for (const auto& printer : printers) {
    // Null entries in the printer list are skipped.
    if (printer)
      AppendCarried(choice, printer->GetIdentity().GetDisplayName(), printer->GetIdentity().ToIdString());
  }
  SelectCarried(choice, selectedId);
}

int AppendSettingItem(QvCcChoice* choice, const std::u16string& displayName, const std::string& settingId) {
  return AppendCarried(choice, displayName, settingId);
}

void FillSettingChoice(QvCcChoice* choice, const PrinterEntryPtr& printer, const std::string& selectedId) {
  if (!choice || !printer) return;
  for (const auto& setting : printer->GetSettings()) {
    // The default and the unmodified setting carry no driver data of their
    // own, yet a row may always go back to them.
    const bool builtIn = setting && (setting->GetKind() == SettingKind::Default ||
                                     setting->GetKind() == SettingKind::Unmodified);
    // A setting is listed when it is built in or passes IsValidSetting; the item carries the
    // setting's id.
    if (builtIn || IsValidSetting(setting))
      AppendSettingItem(choice, setting->GetDisplayName(), setting->GetId());
  }
  SelectCarried(choice, selectedId);
}

// ---- The page ----

wxIMPLEMENT_DYNAMIC_CLASS(HotFolderPanel, ConfigurationPage);

void HotFolderPanel::Init(AppServices* app) {
  if (!app) return;
  m_app = app;
  const ConfigurationDialog* dialog = ConfigurationDialog::Of(this);
  // If the dialog is missing or incomplete, the page keeps null members, and every handler checks
  // m_list and m_core.
  if (!dialog || !dialog->GetApp().IsComplete()) return;
  m_core = dialog->GetApp().core;
  m_translations = dialog->GetApp().translations;
  m_translations->TranslateControl(FindWindowByNameRecursive("HOTFOLDER_GRP_HOTFOLDER", this),
                                   TextId::HOTFOLDER_GRP_HOTFOLDER);

  m_list = dynamic_cast<HotFolderPanelList*>(FindWindowByNameRecursive("HOTFOLDER_LST_HOTFOLDER", this));
  if (m_list) {
    m_list->ShowCellButtonsAlways();
    m_list->SetSelectionMode(ListSelectionMode::Multiple);
    // Column 0 has no title and, with the Enabled column, keeps its own width when FitListColumns
    // shares out the rest.
    m_list->AppendColumn(wxString(), true);
    m_folderColumn = m_translations->AddTranslatedColumn(m_list, TextId::HOTFOLDER_LBL_FOLDER);
    m_printerColumn = m_translations->AddTranslatedColumn(m_list, TextId::HOTFOLDER_LBL_PRINTER);
    m_settingColumn = m_translations->AddTranslatedColumn(m_list, TextId::HOTFOLDER_LBL_SETTINGS);
    m_enabledColumn = m_translations->AddTranslatedColumn(m_list, TextId::HOTFOLDER_LBL_ENABLED);
    // The owner column stays hidden; IsOwnRow reads it to decide which rows the user may edit or
    // delete.
    m_ownerColumn = m_list->AppendColumn(wxString(), false);
    m_list->HideColumn(m_ownerColumn);
    m_fixedWidthColumns = {0, m_enabledColumn};
    // Cell types, sorting and tooltips are set only while the list has no rows.
    if (m_list->GetRowCount() == 0) {
      m_list->SetColumnSortMode(m_folderColumn, ListSortMode::Text);
      m_list->SetColumnDefaultCellType(m_folderColumn, ListCellType::Text);
      m_list->SetColumnDefaultCellType(m_printerColumn, ListCellType::Choice);
      m_list->SetColumnDefaultCellType(m_settingColumn, ListCellType::Choice);
      m_list->SetColumnDefaultCellType(m_enabledColumn, ListCellType::CheckBox);
      m_list->EnableCellTooltips(true);
    }
    m_list->Bind(EVT_QVCC_LIST_SELECTION_CHANGED, &HotFolderPanel::OnSelectionChanged, this);
    m_list->Bind(wxEVT_KEY_DOWN, &HotFolderPanel::OnKeyDown, this);
    m_list->Bind(EVT_QVCC_LIST_TEXT_EDIT_STARTED, &HotFolderPanel::OnFolderTextEdit, this);
    m_list->Bind(EVT_QVCC_LIST_TEXT_EDIT_COMMITTED, &HotFolderPanel::OnFolderTextEdit, this);
    m_list->Bind(EVT_QVCC_LIST_BEGIN_CHOICE_EDIT, &HotFolderPanel::OnChoiceEdit, this);
    m_list->Bind(EVT_QVCC_LIST_CHOICE_EDIT_STARTED, &HotFolderPanel::OnChoiceEdit, this);
    m_list->Bind(EVT_QVCC_LIST_CHOICE_EDIT_COMMITTED, &HotFolderPanel::OnChoiceEdit, this);
    m_list->Bind(EVT_QVCC_LIST_CHECK_TOGGLED, &HotFolderPanel::OnCheckToggled, this);
    m_list->Bind(EVT_QVCC_LIST_HOT_CELL_CHANGED, &HotFolderPanel::OnHotCellChanged, this);
    // A header click reorders the rows: their colours and the limit follow.
    m_list->Bind(EVT_QVCC_LIST_SORTED, [this](QvCcListEvent& event) {
      RefreshRows();
      event.Skip();
    });
    // The rows are loaded before the columns are fitted, so the first widths follow the stored
    // folders and names.
    SetRowsFromEntries(LoadHotFolders());
    FitColumns();
    // The list still has its size from the document here: the columns are
    // shared out again once the page is laid out and whenever the list's
    // size changes, unless the user has set widths of their own.
    m_list->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
      event.Skip();
      if (!m_list->WasColumnDragged()) FitListColumns(m_list, m_fixedWidthColumns, m_columnWidths, false);
    });
  }

  if (wxWindow* button = FindWindowByNameRecursive("HOTFOLDER_BTN_NEW", this)) {
    button->Bind(wxEVT_BUTTON, &HotFolderPanel::OnNew, this);
    m_translations->TranslateControl(button, TextId::HOTFOLDER_BTN_NEW);
    // A new row takes the first printer, so New is disabled when there are no printers.
    button->Enable(!m_core->GetPrinters().empty());
  }
  m_deleteButton = FindWindowByNameRecursive("HOTFOLDER_BTN_DELETE", this);
  if (m_deleteButton) {
    m_deleteButton->Bind(wxEVT_BUTTON, &HotFolderPanel::OnDeleteButton, this);
    m_translations->TranslateControl(m_deleteButton, TextId::HOTFOLDER_BTN_DELETE);
    // Stays disabled until the selection holds a row the user owns.
    m_deleteButton->Disable();
  }
}

const PrinterEntryList* HotFolderPanel::Printers() const { return m_core ? &m_core->GetPrinters() : nullptr; }

PrinterEntryPtr HotFolderPanel::RowPrinter(int row) const {
  const ListRowData* data = m_list ? m_list->FindRowData(row) : nullptr;
  if (!data || !Printers()) return nullptr;
  // Null when the row has no data, the page has no core, or the row's printer id is not among the
  // printers now available.
  return FindPrinterById(data->printerIdentity, *Printers());
}

bool HotFolderPanel::IsOwnRow(int row) const {
  if (!m_list) return false;
  const wxString owner = m_list->GetCellText(row, m_ownerColumn);
  // A row with an empty owner counts as the current user's, so rows stored without an owner stay
  // editable.
  return owner.empty() || ToUtf8(owner) == GetCurrentUserName();
}

void HotFolderPanel::FitColumns() {
  // The old widths are dropped, so every column is measured again from its title and cells.
  m_columnWidths.clear();
  FitListColumns(m_list, m_fixedWidthColumns, m_columnWidths, true);
}

void HotFolderPanel::RefitColumns() {
  // A changed cell may be the widest of its column; widths the user dragged stay.
  if (m_list && !m_list->WasColumnDragged()) FitColumns();
}

void HotFolderPanel::SetRowsFromEntries(const HotFolderList& entries) {
  if (!m_list || !m_core) return;
  ListUpdateLocker lock(m_list);
  m_list->DeleteAllRows();
  for (const HotFolderEntry& entry : entries) {
    const PrinterEntryPtr printer = FindPrinterById(entry.printerId, m_core->GetPrinters());
    const int row = m_list->AppendRow(0);
    // An append that fails skips that entry, so fewer rows than entries can result.
    if (row < 0) continue;
    m_list->SetCellText(row, m_folderColumn, wxString::FromUTF8(entry.path));
    m_list->SetCellText(row, m_ownerColumn, WideToWx(entry.owner));
    m_list->SetCellChecked(row, m_enabledColumn, entry.enabled);
    ListRowData* data = m_list->GetOrCreateRowData(row);
    data->printerIdentity = entry.printerId;
    if (printer) {
      m_list->SetCellText(row, m_printerColumn, WideToWx(printer->GetIdentity().GetDisplayName()));
      if (const NamedSettingPtr setting = printer->FindSetting(entry.settingsId)) {
        m_list->SetCellText(row, m_settingColumn, WideToWx(setting->GetDisplayName()));
        data->settingIdentity = setting->GetId();
      } else {
        // The stored setting is gone, so the row is unchecked and shows the printer's first
        // setting instead.
        m_list->SetCellChecked(row, m_enabledColumn, false);
        if (!printer->GetSettings().empty()) {
          const NamedSettingPtr& first = printer->GetSettings().front();
          m_list->SetCellText(row, m_settingColumn, WideToWx(first->GetDisplayName()));
          data->settingIdentity = first->GetId();
        }
      }
    } else {
      // Not available now (offline, gone for a while, no plug-in): the row is
      // kept and stored back as it was, named by its queue or address.
      const PrinterIdentity identity = PrinterIdentity::FromIdString(u"", entry.printerId);
      m_list->SetCellText(row, m_printerColumn, WideToWx(identity.GetKey()));
      // For a missing printer, only the default setting can be named; any other setting's cell
      // stays blank, yet its id is kept for saving.
      if (entry.settingsId == kDefaultSettingId) {
        m_list->SetCellText(row, m_settingColumn, Text(TextId::HOTFOLDER_LBL_DEFAULT));
      }
      data->settingIdentity = entry.settingsId;
    }
    const bool own = IsOwnRow(row);
    // A row another user owns is fully disabled, so neither its folder nor its printer or setting
    // can be edited.
    for (const int column : {0, m_folderColumn, m_printerColumn, m_settingColumn, m_enabledColumn}) {
      m_list->EnableCell(row, column, own);
    }
    // The settings of a printer that is not there cannot be listed.
    if (!printer) m_list->EnableCell(row, m_settingColumn, false);
  }
}

HotFolderList HotFolderPanel::RowsToEntries() const {
  HotFolderList entries;
  if (!m_list) return entries;
  for (int row = 0; row < m_list->GetRowCount(); ++row) {
    const ListRowData* data = m_list->FindRowData(row);
    // A row lacking a printer or setting id is left out. For example, a new row whose printer has
    // no settings is not saved.
    if (!data || data->printerIdentity.empty() || data->settingIdentity.empty()) continue;
    HotFolderEntry entry;
    entry.path = NormalizePath(ToUtf8(m_list->GetCellText(row, m_folderColumn)));
    entry.printerId = data->printerIdentity;
    entry.settingsId = data->settingIdentity;
    entry.enabled = m_list->IsCellChecked(row, m_enabledColumn);
    entry.owner = Utf8ToWide(ToUtf8(m_list->GetCellText(row, m_ownerColumn)));
    entries.push_back(std::move(entry));
  }
  return entries;
}

void HotFolderPanel::Save() { SaveRows(); }

bool HotFolderPanel::StoreRows() {
  // With no list or core there is nothing to store, which counts as success.
  return !m_list || !m_core || m_core->ApplyHotFolders(RowsToEntries(), StopMode::FinishJobs);
}

bool HotFolderPanel::RowsChanged() const {
  if (!m_list) return false;
  const HotFolderList rows = RowsToEntries();
  const HotFolderList stored = LoadHotFolders();
  // The four-iterator std::equal also compares lengths, and rows are compared in order, so a sort
  // alone counts as a change.
  return !std::equal(rows.begin(), rows.end(), stored.begin(), stored.end(), HotFolderEqual);
}

bool HotFolderPanel::SaveRows() {
  // On failure an error is shown over the dialog and false is returned.
  if (StoreRows()) return true;
  MessageBoxRequest request;
  request.parent = ConfigurationDialog::Of(this);
  request.caption = Text(TextId::CONFIGURE_LBL_CONFIGURE);
  request.message = Text(TextId::MSG_LBL_ERROR_SAVE_HOTFOLDERS);
  request.style = wxOK | wxICON_ERROR;
  ShowMessageBox(request);
  return false;
}

bool HotFolderPanel::RefreshRows() {
  if (!m_list) return false;
  HotFolderRowCheck check;
  const int count = m_list->GetRowCount();
  if (count > 0) {
    // The move-to folder is worked out only when there are rows to check; moveFolderChanged
    // compares it with the normalized stored folder.
    check.moveFolder = GetEffectiveMoveFolder(ConfigurationDialog::Of(this));
    check.moveFolderChanged =
        !PathsEqual(check.moveFolder, NormalizePath(LoadGeneralSettings().MoveProcessedFilesPath));
    std::vector<HotFolderRow> rows;
    rows.reserve(count);
    for (int row = 0; row < count; ++row) {
      HotFolderRow plain;
      plain.folder = ToUtf8(m_list->GetCellText(row, m_folderColumn));
      plain.enabled = m_list->IsCellChecked(row, m_enabledColumn);
      plain.own = IsOwnRow(row);
      const ListRowData* data = m_list->FindRowData(row);
      plain.printerKnown = data && !data->printerIdentity.empty();
      const PrinterEntryPtr printer = RowPrinter(row);
      // A row kept for a printer that is not available keeps its setting
      // unchecked until the printer is back.
      plain.settingKnown = data && !data->settingIdentity.empty() &&
                           (!printer || printer->FindSetting(data->settingIdentity) != nullptr);
      rows.push_back(std::move(plain));
    }
    // Folders are checked with silent creation, so this check never asks the user anything.
    ValidateRows(
        check, rows,
        [](const std::string& folder) {
          return EnsureFolderExists(folder, EnsureFolderMode::Silent) == EnsureFolderResult::Exists;
        },
        CanUseHotFolder);
  }
  std::vector<HotFolderRowColour> colours(count, HotFolderRowColour::Window);
  bool valid = true;
  for (int row = 0; row < count; ++row) {
    const HotFolderRowState state = check.StateOf(row);
    colours[row] = state.ShownColour();
    // The new colour is compared with the one the list still holds, since SetRowColours runs only
    // after the loop; only rows whose colour changes are redrawn.
    if (colours[row] != m_list->GetRowColour(row)) m_list->RefreshRow(row);
    // The check can uncheck a row, for instance one past the limit or one with an unknown setting;
    // the box is written only when it differs.
    if (m_list->IsCellChecked(row, m_enabledColumn) != state.checked) {
      m_list->SetCellChecked(row, m_enabledColumn, state.checked);
    }
    // Once the limit is reached, only rows still checked keep an enabled box, so the user can
    // uncheck a row but cannot check another; other users' rows are never enabled.
    m_list->EnableCell(row, m_enabledColumn, IsOwnRow(row) && !(check.limitReached && !state.checked));
    // Any coloured row makes the page invalid; an empty list is valid.
    if (colours[row] != HotFolderRowColour::Window) valid = false;
  }
  m_list->SetRowColours(std::move(colours));
  m_lastCheck = std::move(check);
  NotifyPageState(valid ? kConfigPageValid : kConfigPageInvalid, GetClassInfo());
  return valid;
}

bool HotFolderPanel::Validate(bool cancelling) {
  if (cancelling) return true;
  const std::string move = GetEffectiveMoveFolder(ConfigurationDialog::Of(this));
  // With no move-to folder, or only deleting, there is nothing to create.
  if (move.empty()) return true;
  // An absolute move-to folder is a single folder, created with errors reported.
  if (IsAbsolutePath(move))
    return EnsureFolderExists(move, EnsureFolderMode::Report, this) == EnsureFolderResult::Exists;
  if (!m_list) return true;
  bool made = true;
  for (int row = 0; row < m_list->GetRowCount(); ++row) {
    // Only enabled rows without a fault get the sub-folder, which is the relative move-to folder
    // combined with the row's folder.
    if (m_list->GetRowColour(row) != HotFolderRowColour::Window) continue;
    if (!m_list->IsCellChecked(row, m_enabledColumn)) continue;
    const bool own = IsOwnRow(row);
    const std::string folder =
        CombinePath(NormalizePath(ToUtf8(m_list->GetCellText(row, m_folderColumn))), move);
    const auto result =
        EnsureFolderExists(folder, own ? EnsureFolderMode::Report : EnsureFolderMode::Silent, this);
    // Another user's sub-folder is theirs to make.
    if (own && result != EnsureFolderResult::Exists) made = false;
  }
  return made;
}

void HotFolderPanel::SelectOnly(int row) {
  // Selects the row on its own and makes it the current row.
  m_list->SelectRow(row, ListSelect::Select, true);
  m_list->SetCurrentRow(row, true);
}

void HotFolderPanel::OnFolderTextEdit(QvCcListEvent& event) {
  event.Skip();
  QvCcTextCtrl* editor = event.GetTextEditor();
  // Ignores events from other lists and edits with no editor.
  if (!m_list || !editor || event.GetEventObject() != m_list) return;
  const int row = event.GetRow();
  // When editing starts, the editor takes the same character rule and length limit as the General
  // page's folder fields.
  if (event.GetEventType() == EVT_QVCC_LIST_TEXT_EDIT_STARTED) {
    if (const QvExtendedTextValidator* validator = GetCharClassValidator(kFolderCharClass)) {
      editor->SetValidator(*validator);
    }
    editor->SetMaxLength(kMaxFolderLength);
    SelectOnly(row);
    return;
  }
  const std::string typed = ToUtf8(editor->GetValue());
  // An empty entry changes nothing here.
  if (typed.empty()) return;
  ListUpdateLocker lock(m_list);
  const std::string folder = NormalizePath(typed);
  // Only an absolute, usable folder is accepted; any other entry leaves the cell and the rows as
  // they were.
  if (!IsAbsolutePath(folder) || !IsUsablePath(folder, true)) return;
  // Declining to create the folder rejects the entry, while a creation that fails in some other
  // way does not.
  if (EnsureFolderExists(folder, EnsureFolderMode::Ask, this) == EnsureFolderResult::Declined) return;
  if (wxString::FromUTF8(folder) != m_list->GetCellText(row, m_folderColumn)) {
    m_list->SetCellText(row, m_folderColumn, wxString::FromUTF8(folder));
  }
  SelectOnly(row);
  m_list->EnsureRowVisible(row);
  RefitColumns();
  RefreshRows();
}

void HotFolderPanel::OnChoiceEdit(QvCcListEvent& event) {
  event.Skip();
  const int column = event.GetColumn();
  if (!m_list || event.GetEventObject() != m_list) return;
  // Only the printer and setting cells use choice editors.
  if (column != m_printerColumn && column != m_settingColumn) return;
  const int row = event.GetRow();
  SelectOnly(row);
  const wxEventType type = event.GetEventType();
  // At the start of an edit the list is given a new, empty choice editor, which the STARTED event
  // then fills.
  if (type == EVT_QVCC_LIST_BEGIN_CHOICE_EDIT) {
    event.SetChoiceEditor(new QvCcChoice);
    return;
  }
  QvCcChoice* choice = event.GetChoiceEditor();
  ListRowData* data = m_list->GetOrCreateRowData(row);
  if (!choice || !data || !Printers()) return;
  if (type == EVT_QVCC_LIST_CHOICE_EDIT_STARTED) {
    if (column == m_printerColumn) {
      FillPrinterChoice(choice, *Printers(), data->printerIdentity);
    } else {
      FillSettingChoice(choice, RowPrinter(row), data->settingIdentity);
    }
    return;
  }
  if (type != EVT_QVCC_LIST_CHOICE_EDIT_COMMITTED) return;
  const int index = choice->GetSelection();
  if (index < 0) return;
  const std::string id = choice->GetStringData(index);
  wxString text;
  if (column == m_settingColumn) {
    const PrinterEntryPtr printer = RowPrinter(row);
    const NamedSettingPtr setting = printer ? printer->FindSetting(id) : nullptr;
    // A setting is applied only when it differs and the row's printer still has it.
    if (id != data->settingIdentity && setting) {
      data->settingIdentity = id;
      text = WideToWx(setting->GetDisplayName());
    }
  } else if (id != data->printerIdentity) {
    if (const PrinterEntryPtr printer = FindPrinterById(id, *Printers())) {
      text = WideToWx(printer->GetIdentity().GetDisplayName());
      wxString settingText;
      std::string settingId;
      if (!printer->GetSettings().empty()) {
        settingText = WideToWx(printer->GetSettings().front()->GetDisplayName());
        settingId = printer->GetSettings().front()->GetId();
      }
      m_list->SetCellText(row, m_settingColumn, settingText);
      data->settingIdentity = settingId;
      data->printerIdentity = id;
      // The row names an available printer again: its settings can be listed.
      m_list->EnableCell(row, m_settingColumn, IsOwnRow(row));
    }
  }
  // When nothing new was applied, such as the same id or an unknown printer, the cell takes the
  // item's shown label.
  if (text.empty()) text = choice->GetString(index);
  if (text != m_list->GetCellText(row, column)) {
    m_list->SetCellText(row, column, text);
    m_list->EnsureRowVisible(row);
    RefitColumns();
  }
  RefreshRows();
}

void HotFolderPanel::OnCheckToggled(QvCcListEvent& event) {
  event.Skip();
  RefreshRows();
}

wxString HotFolderPanel::GetCellTooltip(int row, int column) const {
  if (!m_list || row < 0 || row >= m_list->GetRowCount()) return {};
  const bool own = IsOwnRow(row);
  wxString tip;
  if (column == m_enabledColumn && !m_list->IsCellEnabled(row, column)) {
    // A disabled check box on a row the user owns means the limit was reached; on another user's
    // row it means the owner differs.
    tip = Text(own ? TextId::HOTFOLDER_LBL_HOTFOLDER_LIMIT_REACHED
                   : TextId::HOTFOLDER_LBL_HOTFOLDER_DIFFERENT_OWNER);
  } else if (!own) {
    tip = Text(TextId::HOTFOLDER_LBL_HOTFOLDER_DIFFERENT_OWNER);
  }
  const HotFolderRowColour colour = m_list->GetRowColour(row);
  if (colour != HotFolderRowColour::Window && own) {
    wxString finding;
    if (colour == HotFolderRowColour::Duplicate) {
      finding = Text(TextId::HOTFOLDER_LBL_PATH_ALREADY_MONITORED);
    } else {
      const std::string folder = NormalizePath(ToUtf8(m_list->GetCellText(row, m_folderColumn)));
      const std::string move = GetEffectiveMoveFolder(ConfigurationDialog::Of(this));
      // Only a relative move-to folder is a sub-folder inside hot folders, so only that is passed
      // to CanUseHotFolder.
      const std::string subFolder = GetPathKind(move) == PathKind::Relative ? move : std::string();
      // A folder that is usable, exists and passes CanUseHotFolder is reported as already used as
      // a sub-folder; any other folder is reported as invalid.
      finding =
          Text(IsUsablePath(folder, true) && IsExistingDirectory(folder) && CanUseHotFolder(folder, subFolder)
                   ? TextId::HOTFOLDER_LBL_PATH_ALREADY_USED_AS_SUBFOLDER
                   : TextId::HOTFOLDER_LBL_PATH_INVALID);
    }
    tip = tip.empty() ? finding : tip + wxS("\n") + finding;
  }
  const ListRowData* data = m_list->FindRowData(row);
  // A row naming a printer that is not available gets one more line saying so.
  if (data && !data->printerIdentity.empty() && !RowPrinter(row)) {
    const wxString missing = Text(TextId::HOTFOLDER_LBL_PRINTER_NOT_AVAILABLE);
    tip = tip.empty() ? missing : tip + wxS("\n") + missing;
  }
  return tip;
}

void HotFolderPanel::OnHotCellChanged(QvCcListEvent& event) {
  event.Skip();
  const wxString tip = GetCellTooltip(event.GetRow(), event.GetColumn());
  // An empty tip leaves the event's own text unchanged.
  if (!tip.empty()) event.SetText(tip);
}

void HotFolderPanel::UpdateDeleteButton() {
  if (!m_deleteButton || !m_list) return;
  std::vector<int> selected;
  m_list->GetSelectedRows(selected);
  // Enabled when at least one selected row is the user's own.
  m_deleteButton->Enable(
      std::any_of(selected.begin(), selected.end(), [this](int row) { return IsOwnRow(row); }));
}

void HotFolderPanel::OnSelectionChanged(wxCommandEvent& event) {
  event.Skip();
  UpdateDeleteButton();
}

void HotFolderPanel::OnKeyDown(wxKeyEvent& event) {
  event.Skip();
  if (event.GetKeyCode() == WXK_DELETE) OnDelete();
}

void HotFolderPanel::OnDeleteButton(wxCommandEvent& event) {
  event.Skip();
  OnDelete();
}

void HotFolderPanel::OnDelete() {
  if (!m_list) return;
  std::vector<int> selected;
  if (m_list->GetSelectedRows(selected) == 0) return;
  // Sorted ascending and walked backwards, so deleting a higher row first leaves the lower indices
  // still valid.
  std::sort(selected.begin(), selected.end());
  bool holdsFiles = false;
  // Stops at the first row of the user's own whose folder holds a file its printer's plug-in
  // supports; that row switches the warning to the with-files text.
  for (auto it = selected.rbegin(); it != selected.rend() && !holdsFiles; ++it) {
    if (!IsOwnRow(*it)) continue;
    const PrinterEntryPtr printer = RowPrinter(*it);
    const auto types = printer && printer->GetPlugin() ? printer->GetPlugin()->GetFileTypes() : nullptr;
    holdsFiles = types && types->FolderHasSupportedFile(
                              NormalizePath(ToUtf8(m_list->GetCellText(*it, m_folderColumn))));
  }
  MessageBoxRequest request;
  request.parent = ConfigurationDialog::Of(this);
  request.caption = Text(TextId::MSG_LBL_DELETE_HOTFOLDER_DIALOGTITLE);
  request.message = Text(holdsFiles ? TextId::MSG_LBL_DELETE_HOTFOLDER_TEXTWITHFILES
                                    : TextId::MSG_LBL_DELETE_HOTFOLDER_TEXT);
  // Cancel is the default button, so pressing Enter does not delete.
  request.style = wxOK | wxCANCEL | wxCANCEL_DEFAULT | wxICON_WARNING;
  if (ShowMessageBox(request) != wxID_OK) return;
  {
    ListUpdateLocker lock(m_list);
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
      // Rows owned by other users stay even when selected.
      if (IsOwnRow(*it)) m_list->DeleteRow(*it);
    }
  }
  RefreshRows();
  UpdateDeleteButton();
}

void HotFolderPanel::OnNew(wxCommandEvent& event) {
  event.Skip();
  if (!m_list || !m_core) return;
  const wxString title = Text(TextId::HOTFOLDER_LBL_DIRDIALOG);
  const FolderPickResult picked = PickFolder(this, &title, nullptr);
  if (!picked.chosen) return;
  const std::string folder = NormalizePath(picked.path);
  // A folder that cannot be found or silently created adds no row.
  if (EnsureFolderExists(folder, EnsureFolderMode::Silent) != EnsureFolderResult::Exists) return;
  const PrinterEntryList& printers = m_core->GetPrinters();
  if (printers.empty() || !printers.front()) return;
  const bool wasEmpty = m_list->GetRowCount() == 0;
  int row = -1;
  {
    ListUpdateLocker lock(m_list);
    const PrinterEntryPtr& printer = printers.front();
    row = m_list->AppendRow(0);
    // The lock is released when the early return leaves its scope.
    if (row < 0) return;
    m_list->SetCellText(row, m_folderColumn, wxString::FromUTF8(folder));
    m_list->SetCellText(row, m_printerColumn, WideToWx(printer->GetIdentity().GetDisplayName()));
    ListRowData* data = m_list->GetOrCreateRowData(row);
    data->printerIdentity = printer->GetIdentity().ToIdString();
    if (!printer->GetSettings().empty()) {
      m_list->SetCellText(row, m_settingColumn, WideToWx(printer->GetSettings().front()->GetDisplayName()));
      data->settingIdentity = printer->GetSettings().front()->GetId();
    }
    m_list->SetCellChecked(row, m_enabledColumn, true);
    m_list->SetCellText(row, m_ownerColumn, wxString::FromUTF8(GetCurrentUserName()));
  }
  SelectOnly(row);
  // Sorting can move the new row, so the current row, not row, is scrolled into view.
  m_list->Resort();
  m_list->EnsureRowVisible(m_list->GetCurrentRow());
  // The first row fits every column afresh; later rows keep widths the user dragged.
  if (wasEmpty) {
    FitColumns();
  } else {
    RefitColumns();
  }
  RefreshRows();
  UpdateDeleteButton();
}

void HotFolderPanel::RetranslateSettingCells(int oldLanguage, int newLanguage) {
  if (!m_list) return;
  for (int row = 0; row < m_list->GetRowCount(); ++row) {
    const wxString text = m_list->GetCellText(row, m_settingColumn);
    for (const TextId id : {TextId::HOTFOLDER_LBL_UNMODIFIED, TextId::HOTFOLDER_LBL_DEFAULT}) {
      // Only cells that show the old language's Unmodified or Default label are replaced. For
      // example, a cell showing the old Default label gets the new Default label, while names that
      // come from the printer stay as they are.
      if (text == WideToWx(GetText(id, oldLanguage))) {
        m_list->SetCellText(row, m_settingColumn, WideToWx(GetText(id, newLanguage)));
        break;
      }
    }
  }
  // Titles and cells of the new language need widths of their own.
  RefitColumns();
}

}  // namespace corvada
