// The main window's commands: named settings through the plug-in, the files
// list's editing, printing, shortcuts and the queue window.
#include <sys/stat.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <set>

#include "app/gui/command_line_print.h"
#include "app/gui/dravo_app_core.h"
#include "app/gui/main_dialog.h"
#include "app/gui/print_progress_dialog.h"
#include "app/gui/shell_helpers.h"
#include "app/gui/translation_registry.h"
#include "app/headless/program_start.h"
#include "common/paths.h"
#include "common/system_services.h"
#include "common/text.h"
#include "controls/file_dialog.h"
#include "controls/list_events.h"
#include "controls/message_box.h"
#include "controls/text_ctrl.h"
#include "controls/word_wrap.h"
#include "engine/config_persistence.h"
#include "engine/print_queue.h"
#include "platform/gui/close_request.h"
#include "platform/spooler_connection.h"

namespace corvada {

namespace {

// Looks up the interface text for an id in the current language and turns it into a wxString for
// the dialogs below.
wxString Text(TextId id) { return WideToWx(GetText(id)); }
// Every path and name taken from a wx control passes through here, so the engine calls only ever
// get UTF-8 text.
std::string ToUtf8(const wxString& text) { return text.ToStdString(wxConvUTF8); }

// Caps both the editor's input length and the initial value put into it, so a longer cell text
// starts cut to this many characters.
constexpr unsigned kRenameMaxLength = 1024;

// Runs a function when the scope is left, whichever way.
template <typename F>
class ScopeExit {
 public:
  // The stored callable runs exactly once, from the destructor, so a guard declared before an
  // early return still restores state on that return.
  explicit ScopeExit(F f) : m_f(std::move(f)) {}
  ~ScopeExit() { m_f(); }
  // Copying is forbidden because each copy would run the function again when it is destroyed.
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F m_f;
};

// Letters, digits and "-", "_", ".", "~" pass unchanged, and every other byte becomes "%" plus two
// upper-case hex digits; for example "Office A" becomes "Office%20A".
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are read as unsigned char so that std::isalnum gets a valid argument and bytes of 0x80
  // and above still split into two hex digits, e.g. 0xC3 gives "%C3".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits pick the first digit and the low four bits the second.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Why path was left in the queue by a run, as the report says it.
std::string ReasonNotSent(const SendFilesResult& result, const std::string& path) {
  // A recorded failure for the path wins; only a path with no failure entry falls back to the
  // existence test below.
  for (const SendFileFailure& failure : result.failures)
    if (failure.path == path)
      return DescribeUnprintedReason(UnprintedReasonOf(failure.failure), SelectLanguage());
  // Left out before sending: gone, or of a type the printer does not print.
  return DescribeUnprintedReason(
      IsExistingFile(CanonicalPath(path)) ? UnprintedReason::UnsupportedType : UnprintedReason::NotFound,
      SelectLanguage());
}

// The full path of a program on PATH, or empty.
std::string FindOnPath(const std::string& program) {
  // An unset PATH leaves nothing to search, so the result is empty.
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    // Without a further colon the last folder has just been taken and the empty rest ends the
    // loop; e.g. "/usr/bin::/bin" tries /usr/bin, skips the empty entry, then tries /bin.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (folder.empty()) continue;
    const std::string candidate = std::string(folder) + "/" + program;
    // The first folder holding an executable regular file wins, so PATH order decides between two
    // copies.
    if (::access(candidate.c_str(), X_OK) == 0 && IsExistingFile(candidate)) return candidate;
  }
  return {};
}

}  // namespace

// Priority order: the file's own settings, then the chosen named setting's driver data, then
// whatever the plug-in keeps for this printer and the file's canonical path; with no plug-in or a
// failed lookup the buffer is empty.
ByteBuffer GetSettingsForPrint(const FileEntry& file, const NamedSetting* setting,
                               const PrinterIdentity& printer, PluginHandle* plugin) {
  if (file.hasOwnSettings) return file.ownSettings;
  if (setting) return setting->GetDriverData();
  if (!plugin) return {};
  ByteBuffer data;
  if (plugin->GetSettings(printer, Utf8ToWide(CanonicalPath(file.path)), data)) return data;
  return {};
}

// A found tool is started directly on the queue; otherwise the spooler's web page for the queue is
// opened.
std::vector<std::string> BuildSpoolerCommand(const std::string& queue, const std::string& server,
                                             const std::string& tool) {
  if (!tool.empty()) return {tool, "--show-jobs", queue};
  // A local socket is served on the standard port too.
  const std::string host = server.empty() || server.front() == '/' ? "localhost:631" : server;
  return {"xdg-open", "http://" + host + "/printers/" + PercentEncode(queue)};
}

// The table maps button names to handlers, and a name with no button in the layout is skipped
// rather than treated as an error.
void MainDialog::BindCommands() {
  const struct {
    const char* name;
    void (MainDialog::*handler)(wxCommandEvent&);
  } commands[] = {
      {"MAIN_BTN_ADD", &MainDialog::OnAddFiles},
      {"MAIN_BTN_NEW", &MainDialog::OnNewSetting},
      {"MAIN_BTN_EDIT", &MainDialog::OnEditSetting},
      {"MAIN_BTN_DELETE", &MainDialog::OnDelete},
      {"MAIN_BTN_CREATELINK", &MainDialog::OnCreateShortcut},
      {"MAIN_BTN_WATCH", &MainDialog::OnSpooler},
      {"MAIN_BTN_EDITPRINT", &MainDialog::OnEditPrint},
      {"MAIN_BTN_PRINT", &MainDialog::OnPrint},
  };
  for (const auto& command : commands) {
    if (wxWindow* button = GetButton(command.name)) button->Bind(wxEVT_BUTTON, command.handler, this);
  }
  // The files list gets the keyboard handler for its clipboard and delete shortcuts.
  if (m_filesList) m_filesList->Bind(wxEVT_KEY_DOWN, &MainDialog::OnFilesKeyDown, this);
}

// ---- Settings ----

bool MainDialog::EditSettingsWithPlugin(const PrinterIdentity& printer, const PluginHandlePtr& plugin,
                                        ByteBuffer& data, bool readOnly, std::u16string* name) {
  const FocusReturn focus(*this);
  // The window stays disabled and the feature tip hidden for as long as the plug-in's dialog is
  // open.
  Disable();
  m_pluginDialogOpen = true;
  m_featureTip.Hide();
  m_featureTip.enabled = false;
  // Declared before the plug-in check, so even the early return below re-enables the window and
  // the tip; when nothing else keeps the window busy, the end of its busy state is handled here
  // too.
  const ScopeExit restore([this] {
    m_pluginDialogOpen = false;
    m_featureTip.enabled = true;
    Enable();
    if (!IsBusy()) OnBusyEnded();
  });
  if (!plugin) return false;
  // The dialog shows the setting's current name.
  std::u16string edited = name ? *name : std::u16string();
  const bool confirmed = plugin->ShowSettingsDialog(
      printer, reinterpret_cast<PluginWindowHandle>(GetHandle()), edited, data, readOnly);
  // The name is written back only on confirmation, so a cancelled dialog leaves the caller's name
  // as it was.
  if (confirmed && name) *name = edited;
  return confirmed;
}

// Only the given parts change: a null or empty name or data keeps the setting's stored value, and
// with neither given nothing is saved.
void MainDialog::StoreEditedSetting(const PrinterEntry& printer, const std::string& settingId,
                                    const std::u16string* name, const ByteBuffer* data) {
  // Nothing can be saved without the host, and a setting id no longer found on the printer is
  // ignored.
  if (!m_host) return;
  if ((!name || name->empty()) && (!data || data->empty())) return;
  const NamedSettingPtr setting = printer.FindSetting(settingId);
  if (!setting) return;
  // The stored name, not the shown one: a translated name must not be stored.
  m_host->GetAppCore().SaveNamedSetting(
      printer.GetIdentity().ToIdString(), settingId, name && !name->empty() ? *name : setting->GetName(),
      setting->GetOwner(), data && !data->empty() ? *data : setting->GetDriverData(), setting->GetKind());
  // The printers list is rebuilt so the new name or data is shown.
  RefreshPrinters(false);
}

// Creates a new named setting for the anchor row's printer, starting from that row's setting or
// else the printer's default setting.
void MainDialog::OnNewSetting(wxCommandEvent& event) {
  event.Skip();
  if (!m_printersList || !m_host) return;
  const int row = m_printersList->GetAnchorRow();
  if (row < 0) return;
  const PrinterEntryPtr printer = GetRowPrinter(row);
  if (!printer || !printer->GetPlugin()) return;
  ByteBuffer data;
  if (const NamedSettingPtr setting = GetRowSetting(row)) {
    data = setting->GetDriverData();
  } else if (const NamedSettingPtr fallback = printer->GetDefaultSetting()) {
    data = fallback->GetDriverData();
  }
  std::u16string name;
  // A cancelled dialog or empty driver data creates nothing.
  if (!EditSettingsWithPlugin(printer->GetIdentity(), printer->GetPlugin(), data, false, &name) ||
      data.empty())
    return;
  // An unnamed setting gets the default setting label in the current language.
  if (name.empty()) name = GetText(TextId::MAIN_LBL_SETTING);
  const std::string printerId = printer->GetIdentity().ToIdString();
  // A fresh id makes the setting distinct even when its name repeats an existing one; it is owned
  // by the current user and of user kind.
  const std::string settingId = NewGuidText();
  if (!m_host->GetAppCore().SaveNamedSetting(printerId, settingId, name, Utf8ToWide(GetCurrentUserName()),
                                             data, SettingKind::User)) {
    return;
  }
  RefreshPrinters(false);
  // After the rebuild the selection is cleared, then the new setting's row is found by its ids
  // rather than by a row number.
  m_printersList->SelectRow(-1, ListSelect::Focus, true);
  for (int r = 0; r < m_printersList->GetRowCount(); ++r) {
    const ListRowData* rowData = m_printersList->FindRowData(r);
    if (!rowData || rowData->printerIdentity != printerId) continue;
    if (rowData->settingIdentity.empty()) {
      // A collapsed printer row is expanded by ticking its indent cell and calling the same
      // handler a click would, so its setting rows can be shown.
      if (IsExpandableRow(r) && !IsExpandedRow(r)) {
        m_printersList->SetCellChecked(r, m_printersIndentColumn, true);
        QvCcListEvent toggled(EVT_QVCC_LIST_CHECK_TOGGLED, r, m_printersIndentColumn);
        OnPrinterExpandToggled(toggled);
      }
      continue;
    }
    m_printersList->ShowRow(r, true);
    if (rowData->settingIdentity != settingId) continue;
    m_printersList->EnsureRowVisible(r);
    m_printersList->SelectRow(r, ListSelect::Focus, true);
    UpdateButtons();
    const NamedSettingPtr created = GetRowSetting(r);
    // Only a setting the current user owns starts renaming at once, by a click on its name cell.
    if (created && created->IsOwnedByCurrentUser()) m_printersList->ClickCell(r, m_printersNameColumn);
    break;
  }
}

// Opens the plug-in dialog for each selected setting row in turn, skipping rows without a printer,
// a setting or a plug-in.
void MainDialog::OnEditSetting(wxCommandEvent& event) {
  event.Skip();
  if (!m_printersList) return;
  std::vector<int> rows;
  m_printersList->GetSelectedRows(rows);
  for (int row : rows) {
    const PrinterEntryPtr printer = GetRowPrinter(row);
    const NamedSettingPtr setting = GetRowSetting(row);
    if (!printer || !setting || !printer->GetPlugin()) continue;
    ByteBuffer data = setting->GetDriverData();
    // Another user's setting opens read-only, and its result is never stored.
    const bool readOnly = !setting->IsOwnedByCurrentUser();
    std::u16string name = setting->GetName();
    if (!EditSettingsWithPlugin(printer->GetIdentity(), printer->GetPlugin(), data, readOnly, &name) ||
        readOnly || data.empty())
      continue;
    // An emptied name keeps the old one.
    StoreEditedSetting(*printer, setting->GetId(), name != setting->GetName() ? &name : nullptr, &data);
  }
}

// Prepares the in-place editor for a printers-list cell that is about to be renamed.
void MainDialog::BeginRename(QvCcListEvent& event) {
  QvCcTextCtrl* editor = event.GetTextEditor();
  const int row = event.GetRow();
  if (!editor || !m_printersList) return;
  std::vector<int> rows;
  // Unless exactly one row is selected, the row being renamed becomes the selection, so the rename
  // later applies to it.
  if (m_printersList->GetSelectedRows(rows) != 1) m_printersList->SelectRow(row, ListSelect::Focus, true);
  // Only the first line of the cell is the name.
  const wxString name = m_printersList->GetCellText(row, event.GetColumn()).BeforeFirst('\n');
  editor->SetMaxLength(kRenameMaxLength);
  editor->ChangeValue(name.Left(kRenameMaxLength));
  editor->SelectAll();
  // Setting rows are indented, so the editor moves right by the indent and narrows by the same
  // amount, never below 10 pixels.
  if (GetRowSetting(row)) {
    const int indent = m_printersList->GetIndentWidth();
    editor->Move(editor->GetPosition().x + indent, editor->GetPosition().y);
    editor->SetSize(std::max(editor->GetSize().GetWidth() - indent, 10), -1);
  }
}

void MainDialog::CommitRename(int row, const wxString& value) {
  // An empty name, or a row that is no longer selected, leaves the setting as it was.
  if (value.empty() || !m_printersList || !m_printersList->IsRowSelected(row)) return;
  const PrinterEntryPtr printer = GetRowPrinter(row);
  const NamedSettingPtr setting = GetRowSetting(row);
  if (!printer || !printer->GetPlugin() || !setting) return;
  const std::u16string name = Utf8ToWide(ToUtf8(value));
  // The list is rebuilt once its editor has let go of the row.
  CallAfter([this, printerId = printer->GetIdentity().ToIdString(), settingId = setting->GetId(), name] {
    const PrinterEntryPtr current =
        m_host ? FindPrinterById(printerId, m_host->GetAppCore().GetPrinters()) : nullptr;
    if (!current) return;
    StoreEditedSetting(*current, settingId, &name, nullptr);
    FitPrinterColumns(true);
  });
}

// Deletes every selected printer or setting row, then selects a neighbour of what was deleted.
void MainDialog::OnDelete(wxCommandEvent& event) {
  event.Skip();
  if (!m_printersList || !m_host) return;
  std::vector<int> rows;
  m_printersList->GetSelectedRows(rows);
  int deleted = 0;
  std::string successor;
  for (int row : rows) {
    const PrinterEntryPtr printer = GetRowPrinter(row);
    if (!printer) continue;
    if (const NamedSettingPtr setting = GetRowSetting(row)) {
      // A deleted setting's successor is the next setting of the same printer, or the printer
      // itself when it was the last one.
      successor = printer->GetIdentity().ToIdString();
      const auto& settings = printer->GetSettings();
      const auto it = std::find_if(settings.begin(), settings.end(), [&](const NamedSettingPtr& s) {
        return s && s->GetId() == setting->GetId();
      });
      if (it != settings.end() && it + 1 != settings.end() && *(it + 1)) successor = (*(it + 1))->GetId();
      deleted += DeleteSelectedSetting(row) ? 1 : 0;
    } else {
      // The next printer with shown rows, else the one shown above.
      successor.clear();
      const std::string id = printer->GetIdentity().ToIdString();
      for (int r = row + 1; r < m_printersList->GetRowCount() && successor.empty(); ++r) {
        const ListRowData* data = m_printersList->FindRowData(r);
        if (data && data->printerIdentity != id && m_printersList->IsRowShown(r))
          successor = data->printerIdentity;
      }
      for (int r = row - 1; r >= 0 && successor.empty(); --r) {
        const ListRowData* data = m_printersList->FindRowData(r);
        if (data && data->printerIdentity != id && m_printersList->IsRowShown(r))
          successor = data->printerIdentity;
      }
      deleted += DeleteSelectedPrinter(row) ? 1 : 0;
    }
  }
  // When nothing was deleted, the list is left untouched.
  if (deleted == 0) return;
  RefreshPrinters(false);
  // The successor is looked for only after exactly one deletion; it may match a setting id or a
  // printer id.
  if (deleted == 1 && !successor.empty()) {
    for (int r = 0; r < m_printersList->GetRowCount(); ++r) {
      const ListRowData* data = m_printersList->FindRowData(r);
      if (!data || !m_printersList->IsRowShown(r)) continue;
      if (data->settingIdentity == successor || data->printerIdentity == successor)
        m_printersList->SelectRow(r, ListSelect::Focus, true);
    }
  }
  UpdateButtons();
}

bool MainDialog::DeleteSelectedPrinter(int row) {
  const PrinterEntryPtr printer = GetRowPrinter(row);
  // Only network printers are deleted; for any other printer the row counts as not deleted.
  if (!m_host || !printer || !printer->IsNetwork()) return false;
  return m_host->GetAppCore().DeletePrinter(printer);
}

// Asks before deleting, and a setting still used by hot folders gets its own question.
bool MainDialog::DeleteSelectedSetting(int row) {
  const PrinterEntryPtr printer = GetRowPrinter(row);
  const NamedSettingPtr setting = GetRowSetting(row);
  if (!m_host || !printer || !setting || !printer->GetPlugin()) return false;
  DravoAppCore& core = m_host->GetAppCore();
  std::vector<HotFolderUse> uses;
  core.FindHotFoldersUsing(*printer, setting->GetId(), uses);

  MessageBoxRequest request;
  request.parent = this;
  request.style = wxOK | wxCANCEL | wxCANCEL_DEFAULT | wxICON_EXCLAMATION;
  // Confirming here moves every folder using the setting to the printer's default setting and
  // disables it, so without a default setting nothing is deleted.
  if (!uses.empty()) {
    request.message = WideToWx(FormatText(TextId::MSG_LBL_DELETE_NAMEDJOBSETTING_USED_WITH_HOTFOLDER_TEXT,
                                          Utf8ToWide(QuotePath(WideToUtf8(setting->GetDisplayName())))));
    request.caption = Text(TextId::MSG_LBL_DELETE_NAMEDJOBSETTING_USED_WITH_HOTFOLDER_DIALOGTITLE);
    request.okLabel = Text(TextId::MSG_LBL_DELETE_NAMEDJOBSETTING_USED_WITH_HOTFOLDER_DISABLE);
    request.cancelLabel = Text(TextId::MSG_LBL_DELETE_NAMEDJOBSETTING_USED_WITH_HOTFOLDER_CANCEL);
    if (ShowMessageBox(request) != wxID_OK) return false;
    const NamedSettingPtr fallback = printer->GetDefaultSetting();
    if (!fallback) return false;
    // Asked first, so that "Continue" leaves the folders and the setting as they are.
    StopMode mode = StopMode::FinishJobs;
    if (core.GetPrintQueue().AreJobsActive()) {
      mode = core.AskCancelActiveJobs(ActiveJobsQuestion::Stop);
      // Choosing to keep running jobs cancels the whole deletion.
      if (mode == StopMode::Keep) return false;
    }
    // Every folder in one change: one restart at most.
    HotFolderList list = LoadHotFolders();
    for (const HotFolderUse& use : uses) {
      // A recorded position past the end of the loaded list is skipped.
      if (use.position >= list.size()) continue;
      list[use.position].settingsId = fallback->GetId();
      list[use.position].enabled = false;
    }
    // When the folders cannot be applied, the setting is kept, so no folder is left pointing at a
    // deleted setting.
    if (!core.ApplyHotFolders(list, mode)) return false;
  } else {
    request.message = Text(TextId::MSG_LBL_DELETE_NAMEDSETTING);
    request.caption = Text(TextId::MSG_LBL_DELETE_NAMEDSETTING_DIALOGTITLE);
    request.okLabel = Text(TextId::MSG_LBL_DELETE_NAMEDSETTING_OK);
    request.cancelLabel = Text(TextId::MSG_LBL_DELETE_NAMEDSETTING_CANCEL);
    if (ShowMessageBox(request) != wxID_OK) return false;
  }
  // The setting is removed from the core's own entry for the printer, looked up again by id, and
  // that is the list that gets saved.
  const PrinterEntryPtr stored = FindPrinterById(printer->GetIdentity().ToIdString(), core.GetPrinters());
  if (!stored || !stored->RemoveSetting(setting->GetId())) return false;
  if (!SavePrinters(core.GetPrinters())) {
    // Gone for this run only: the user must not take it for deleted for good.
    MessageBoxRequest failed;
    failed.parent = this;
    failed.caption = Text(TextId::MSG_LBL_DELETE_NAMEDSETTING_DIALOGTITLE);
    failed.message = Text(TextId::MSG_LBL_ERROR_SAVE_PRINTERS);
    failed.style = wxOK | wxICON_ERROR;
    ShowMessageBox(failed);
  }
  // True even after a failed save, because the setting is already gone from memory.
  return true;
}

// ---- Shortcut, queue window ----

void MainDialog::OnCreateShortcut(wxCommandEvent& event) {
  event.Skip();
  if (!m_printersList) return;
  // The shortcut starts this program's own executable, with the printer and setting ids of the
  // topmost selected row; a printer row without a setting makes none.
  const std::string target = GetModulePath(true);
  if (!IsExistingFile(target)) return;
  std::vector<int> rows;
  if (m_printersList->GetSelectedRows(rows) == 0) return;
  const int row = *std::min_element(rows.begin(), rows.end());
  const PrinterEntryPtr printer = GetRowPrinter(row);
  const NamedSettingPtr setting = GetRowSetting(row);
  if (!printer || !setting) return;

  FileDialogRequest request;
  request.parent = this;
  request.message = Text(TextId::MAIN_LBL_FILEDIALOGCREATELINK);
  request.defaultDir = wxString::FromUTF8(GetDesktopFolder());
  request.wildcard = Text(TextId::FILE_LBL_WILDCARD_CREATELINK);
  // The dialog would ask about the name as typed; the question is asked
  // below about the file that is written.
  request.style = wxFD_SAVE;
  request.name = "filedlg";
  wxArrayString paths;
  if (ShowFileDialog(request, paths) != wxID_OK || paths.empty()) return;
  // The existence test and the write both use the path derived from the typed name, not the typed
  // name itself.
  const std::string path = ShortcutFilePath(ToUtf8(paths[0]));
  struct stat existing {};
  // lstat does not follow links, so an existing link counts as existing even when its target is
  // gone.
  if (::lstat(path.c_str(), &existing) == 0) {
    MessageBoxRequest replace;
    replace.parent = this;
    replace.caption = Text(TextId::MAIN_LBL_FILEDIALOGCREATELINK);
    replace.message = WideToWx(FormatText(TextId::MSG_LBL_FILE_EXISTS_REPLACE, Utf8ToWide(QuotePath(path))));
    // "No" is the default answer, so a keystroke does not replace the file.
    replace.style = wxYES_NO | wxNO_DEFAULT | wxICON_WARNING;
    if (ShowMessageBox(replace) != wxID_YES) return;
  }
  if (!CreateShortcutFile(target, path, std::string(), printer->GetIdentity().ToIdString(),
                          setting->GetId())) {
    MessageBoxRequest failed;
    failed.parent = this;
    failed.caption = "Corvada Hot Folder";
    failed.message = WideToWx(FormatText(TextId::MSG_LBL_ERROR_CREATEFOLDER, Utf8ToWide(QuotePath(path))));
    failed.style = wxOK | wxICON_ERROR;
    ShowMessageBox(failed);
  }
}

// Opens the queue view for the topmost selected printer; network printers are skipped.
void MainDialog::OnSpooler(wxCommandEvent& event) {
  event.Skip();
  if (!m_printersList) return;
  std::vector<int> rows;
  if (m_printersList->GetSelectedRows(rows) == 0) return;
  const PrinterEntryPtr printer = GetRowPrinter(*std::min_element(rows.begin(), rows.end()));
  if (!printer || printer->IsNetwork()) return;
  const std::vector<std::string> command = BuildSpoolerCommand(
      WideToUtf8(printer->GetIdentity().GetKey()), SpoolerServerName(), FindOnPath("system-config-printer"));
  std::vector<const char*> argv;
  // The pointers refer to the strings in command, which outlive the call, and the array ends with
  // the null entry wxExecute needs.
  for (const std::string& argument : command) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  // The user's environment, without what keeps this program's toolkit from
  // OpenGL.
  wxExecuteEnv environment;
  // The variable is removed from a copy of the environment only; when that copy cannot be read,
  // the child inherits this process's environment unchanged.
  if (ToolkitGlKeptOff() && wxGetEnvMap(&environment.env)) {
    environment.env.erase("GDK_GL");
    wxExecute(argv.data(), wxEXEC_ASYNC, nullptr, &environment);
    return;
  }
  // The call returns at once and the queue view runs on its own.
  wxExecute(argv.data(), wxEXEC_ASYNC);
}

// ---- Files ----

void MainDialog::OnAddFiles(wxCommandEvent& event) {
  event.Skip();
  if (!m_host) return;
  // The filter offers the file types of all known printers together.
  const auto types = GetCombinedFileTypes(m_host->GetAppCore().GetPrinters());
  FileDialogRequest request;
  request.message = Text(TextId::FILE_LBL_PROMPT);
  request.wildcard = WideToWx(types->BuildWildcard());
  request.style = wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE;
  request.name = "filedlg";
  wxArrayString chosen;
  // The host is checked again because it may be gone once the modal dialog returns.
  if (ShowFileDialog(request, chosen) != wxID_OK || !m_host) return;
  std::vector<std::string> paths;
  for (const wxString& path : chosen) paths.push_back(ToUtf8(path));
  PathList accepted;
  // The chosen files are filtered as a drop onto the list would be, and only the accepted ones are
  // added.
  CollectDroppedFiles(paths, accepted, *types);
  AddFiles(accepted);
  Refresh();
}

void MainDialog::OnFilesKeyDown(wxKeyEvent& event) {
  // Skipping first keeps the list's own key handling, such as moving the selection.
  event.Skip();
  const int key = event.GetKeyCode();
  const int character = static_cast<int>(event.GetUnicodeKey());
  // Matches the key code or the typed character in either case; Ctrl+x matches 'X' through
  // character 'x', which is 'X' + 32.
  auto is = [&](char upper) {
    return key == upper || character == upper || character == upper + ('a' - 'A');
  };
  const bool ctrl = event.ControlDown();
  const bool shift = event.ShiftDown();
  // Shift+Delete, Ctrl+Insert and Shift+Insert act as cut, copy and paste as well.
  if ((ctrl && is('X')) || (shift && key == WXK_DELETE)) {
    CopySelectedFiles();
    RemoveSelectedFiles();
  } else if ((ctrl && is('C')) || (ctrl && key == WXK_INSERT)) {
    CopySelectedFiles();
  } else if ((ctrl && is('V')) || (shift && key == WXK_INSERT)) {
    PasteFiles();
  } else if (key == WXK_DELETE && !ctrl && !shift) {
    RemoveSelectedFiles();
  }
}

void MainDialog::CopySelectedFiles() {
  if (!m_filesList) return;
  std::vector<int> rows;
  if (m_filesList->GetSelectedRows(rows) == 0) return;
  std::string text;
  for (int row : rows) {
    // Each selected file's path ends with a newline, which is the separator the paste below splits
    // on.
    if (const FileEntry* entry = GetFileEntry(row)) text += entry->path + "\n";
  }
  wxClipboardLocker locker;
  // When the clipboard cannot be opened, nothing is copied.
  if (!locker) return;
  wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
  // The text stays on the clipboard after the program ends.
  wxTheClipboard->Flush();
}

void MainDialog::PasteFiles() {
  if (!m_host) return;
  const auto types = GetCombinedFileTypes(m_host->GetAppCore().GetPrinters());
  PathList text;
  std::vector<std::string> files;
  {
    // The inner block releases the clipboard before any file is added.
    wxClipboardLocker locker;
    if (!locker) return;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
      wxTextDataObject data;
      if (wxTheClipboard->GetData(data)) {
        const std::string all = ToUtf8(data.GetText());
        std::size_t start = 0;
        while (start < all.size()) {
          std::size_t end = all.find('\n', start);
          if (end == std::string::npos) end = all.size();
          std::string piece = all.substr(start, end - start);
          // A trailing carriage return is dropped so Windows line ends paste too; "a\r\n\r\nb"
          // gives "a" and "b", the empty line being skipped.
          if (!piece.empty() && piece.back() == '\r') piece.pop_back();
          if (!piece.empty()) text.push_back(NormalizePath(piece));
          start = end + 1;
        }
      }
    }
    if (wxTheClipboard->IsSupported(wxDF_FILENAME)) {
      wxFileDataObject data;
      if (wxTheClipboard->GetData(data))
        for (const wxString& name : data.GetFilenames()) files.push_back(ToUtf8(name));
    }
  }
  if (!text.empty()) {
    PathList accepted;
    // The filter's result only decides the beep; the accepted files are added either way.
    if (FilterPrintableFiles(text, accepted, *types, nullptr)) MessageBeep();
    AddFiles(accepted);
  }
  // File-list data is added as well as text when the clipboard holds both.
  if (!files.empty()) {
    PathList accepted;
    CollectDroppedFiles(files, accepted, *types);
    AddFiles(accepted);
  }
}

// ---- Printing ----

bool MainDialog::EditFileSettings() {
  // Edits the settings of the files list's anchor file for the printers list's anchor row; both
  // rows must also be selected.
  if (!m_filesList || !m_printersList || !m_host) return false;
  const int printerRow = m_printersList->GetAnchorRow();
  const int fileRow = m_filesList->GetAnchorRow();
  if (printerRow < 0 || !m_printersList->IsRowSelected(printerRow)) return false;
  if (fileRow < 0 || !m_filesList->IsRowSelected(fileRow)) return false;
  const PrinterEntryPtr printer = GetRowPrinter(printerRow);
  FileEntry* file = GetFileEntry(fileRow);
  if (!printer || !printer->GetPlugin() || !file) return false;
  const NamedSettingPtr setting = GetRowSetting(printerRow);
  if (IsExistingFile(CanonicalPath(file->path))) {
    // Starting from the file's own settings when it has them lets a second edit continue from the
    // first.
    ByteBuffer data =
        GetSettingsForPrint(*file, setting.get(), printer->GetIdentity(), printer->GetPlugin().get());
    const bool readOnly = setting && !setting->IsOwnedByCurrentUser();
    // The file's own settings start from the setting's: its name is shown,
    // the setting itself is not changed here.
    std::u16string name = setting ? setting->GetName() : std::u16string();
    if (!EditSettingsWithPlugin(printer->GetIdentity(), printer->GetPlugin(), data, readOnly, &name))
      return false;
    // The result is kept on the file entry only; no named setting is saved.
    file->hasOwnSettings = true;
    file->ownSettings = data;
    return true;
  }
  // A missing file is reported by name unless its path is empty; false tells the caller not to
  // print.
  if (!file->path.empty()) {
    MessageBoxRequest request;
    request.parent = this;
    request.message =
        WideToWx(FormatText(TextId::MSG_LBL_FILENOTFOUND_LASTFILETEXT, Utf8ToWide(QuotePath(file->path))));
    request.caption = Text(TextId::MSG_LBL_FILENOTFOUNDTITLE);
    request.style = wxOK | wxICON_WARNING;
    request.okLabel = Text(TextId::MSG_LBL_FILENOTFOUND_OK);
    ShowMessageBox(request);
  }
  return false;
}

// Sends the selected files to each selected printer row and reports what was not sent.
void MainDialog::PrintListedFiles() {
  if (!m_printersList || !m_filesList || !m_host) return;
  // One run at a time: its progress handles input while the printer takes
  // the last data.
  if (m_printingCount > 0) return;
  // The tray shows the busy state while the window prints.
  auto postState = [] {
    // A thread event is posted to the application rather than calling it directly, so the tray
    // updates from the main loop.
    if (wxTheApp) wxQueueEvent(wxTheApp, new wxThreadEvent(EVT_WORKER_STATE));
  };
  ++m_printingCount;
  postState();
  // Runs on every exit from this method: the count drops, the new state is posted, and the
  // end-of-run handling happens only when no run is left.
  const ScopeExit done([this, postState] {
    --m_printingCount;
    postState();
    if (!IsBusy()) OnBusyEnded();
    if (m_printingCount == 0) OnPrintRunEnded();
  });

  // The run's progress keeps the window disabled, whose close box the
  // toolkit then ignores: a click on it is acted on when the run ends.
  const CloseRequestWatch closeBox(this, [this] { m_closeAfterRun = true; });
  // A requested exit silences the error box and the report below.
  const ExitAllowance* exit = m_host->GetExitAllowance();

  PathList unprinted;
  std::vector<std::string> reasons;  // for each unprinted file
  std::set<std::string> sent;
  bool failed = false;
  {
    QvCcListCtrlUpdateLocker lock(m_filesList);
    std::vector<int> printerRows;
    std::vector<int> fileRows;
    m_printersList->GetSelectedRows(printerRows);
    m_filesList->GetSelectedRows(fileRows);
    // Files go out in list order whatever order they were selected in.
    std::sort(fileRows.begin(), fileRows.end());
    for (int row : printerRows) {
      // After a failed send, no further printer is tried.
      if (failed) break;
      const PrinterEntryPtr printer = GetRowPrinter(row);
      if (!printer) continue;
      const NamedSettingPtr setting = GetRowSetting(row);
      std::deque<SendFileItem> items;
      for (int fileRow : fileRows) {
        const FileEntry* file = GetFileEntry(fileRow);
        if (!file) continue;
        // Each printer row gets its own items, because the settings depend on that row's setting
        // and printer.
        items.push_back({file->path, GetSettingsForPrint(*file, setting.get(), printer->GetIdentity(),
                                                         printer->GetPlugin().get())});
      }
      // The sending removes what it sent from this copy; comparing it with the original items
      // shows what went out.
      std::deque<SendFileItem> queued = items;
      const SendFilesResult result =
          SendFilesWithProgress(*printer, queued, SendMode::MainWindow, {}, &m_host->GetTranslations(), exit);
      // The program is ending: no box waits for an answer.
      if (!(exit && exit->Requested())) ShowSendError(this, result.errorText);
      if (!result.ok) failed = true;
      // What left the queue was sent; what stayed is reported.
      std::deque<std::string> left;
      for (const SendFileItem& item : queued) left.push_back(item.path);
      for (const SendFileItem& item : items) {
        const auto found = std::find(left.begin(), left.end(), item.path);
        if (found == left.end()) {
          sent.insert(item.path);
        } else {
          // Erasing each match lets repeated paths be counted one by one; items a, b, a with a
          // left over mark the first a unprinted and b and the second a sent.
          left.erase(found);
          unprinted.push_back(item.path);
          // The reason is appended at the same index as its path in unprinted.
          reasons.push_back(ReasonNotSent(result, item.path));
        }
      }
    }
    // Sent files leave the list also after a failure, so that a retry does
    // not print them twice; the unsent ones stay.
    if (LoadGeneralSettings().RemoveSubmittedFiles && !sent.empty()) {
      PathList keep;
      std::vector<int> rows;
      m_filesList->GetSelectedRows(rows);
      for (int row : rows) {
        const FileEntry* file = GetFileEntry(row);
        // Selected files not sent to any printer are passed as the ones to keep.
        if (file && !sent.count(file->path)) keep.push_back(file->path);
      }
      RemoveSelectedFiles(&keep);
    }
  }
  // The report shows each unprinted path with its reason, unless the program is ending.
  if (!unprinted.empty() && !(exit && exit->Requested())) ShowUnprintedFilesReport(this, unprinted, reasons);
}

void MainDialog::OnEditPrint(wxCommandEvent& event) {
  event.Skip();
  // Nothing is edited during a run; printing follows only a confirmed edit.
  if (m_printingCount > 0) return;
  if (EditFileSettings()) PrintListedFiles();
}

void MainDialog::OnPrintRunEnded() {
  // A close or an exit asked for during the run comes now, after it, from
  // the main loop.
  if (m_closeAfterRun) {
    // The flag is cleared first so a later run does not close the window again.
    m_closeAfterRun = false;
    // Closing is posted to the main loop, so it happens after the printing stack has unwound.
    CallAfter([this] { Close(); });
  }
  // The host is told about every finished run, with or without a close.
  if (m_host) m_host->OnPrintRunEnded();
}

void MainDialog::OnPrint(wxCommandEvent& event) {
  event.Skip();
  // A press during a run returns at once through the guard in the method.
  PrintListedFiles();
}

}  // namespace corvada
