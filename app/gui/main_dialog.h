// The main window: the files to print on the left, the printers and their
// named settings on the right, tool buttons on both sides and command buttons
// below. It exists while the program runs (hidden in tray mode). The commands
// of the setting, file, print, shortcut and queue buttons are in
// app/gui/main_dialog_commands.cpp.
#pragma once

#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/weakref.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/gui/feature_tip.h"
#include "app/headless/file_lists.h"
#include "app/headless/list_column_fit.h"
#include "common/buffers.h"
#include "controls/framed_size.h"
#include "controls/row_data_list.h"
#include "engine/printer_model.h"

class wxButton;

namespace corvada {

class DravoAppCore;
class ExitAllowance;
class QvCcListEvent;
class TranslationRegistry;
class MainDialog;

// What the main window needs of the application; DravoApp and test hosts give it.
class MainWindowHost {
 public:
  virtual ~MainWindowHost() = default;
  virtual DravoAppCore& GetAppCore() = 0;
  virtual TranslationRegistry& GetTranslations() = 0;
  // Ends the program's main loop; the exit sequence follows.
  virtual void EndProgram() = 0;
  // The window's print run has ended (an exit asked for during it may go on).
  virtual void OnPrintRunEnded() {}
  // How an exit asked for during a print run reaches it; none: it waits for the run.
  virtual const ExitAllowance* GetExitAllowance() const { return nullptr; }
  // Whether a tray shows the program's icon, so a hidden window can be reached.
  virtual bool IsTrayAvailable() const;
  // The print server that takes connections but does not answer; empty when it answers.
  virtual std::string GetSilentPrintServer() const { return {}; }
  // Whether the print server may be asked on the GUI thread: it answered.
  virtual bool MayAskPrintServer() const { return true; }
};

// Posted to the main window when the printers changed behind its back (a
// settings import): the list is rebuilt after reconciling.
wxDECLARE_EVENT(EVT_MAIN_REFRESH_PRINTERS, wxCommandEvent);

// The data of a files-list row.
struct FileEntry {
  std::string path;
  bool hasOwnSettings = false;
  ByteBuffer ownSettings;
};

// The printers list: printer rows with their named settings indented below.
class PrinterList : public RowDataListCtrl {
 public:
  using RowDataListCtrl::RowDataListCtrl;
  MainDialog* owner = nullptr;
  // How far a setting row's lines are moved right, per line.
  int GetIndentWidth() const { return m_indentWidth ? m_indentWidth : 3 * GetCharWidth(); }
  // A notice below the rows is wrapped to the list's width.
  int GetPlaceholderRowHeight() const override;

 protected:
  void DrawPlaceholderRow(wxDC& dc, const wxRect& rowRect, const wxPoint& mouse) override;
  void DrawItem(wxDC& dc, int row, int column, const wxString& line, int lineNumber, ListAlignment alignment,
                const wxRect& rect, ColourMode colourMode, bool bold, bool italic) override;
  int DrawnTextWidth(int row, int column, const wxString& text, int measuredWidth) override;

 private:
  wxString WrappedPlaceholderText() const;

  int m_indentWidth = 0;

  wxDECLARE_DYNAMIC_CLASS(PrinterList);
};

// Creates PrinterList for XRC objects of class "PrinterList".
class PrinterListXmlHandler : public QvCcListCtrlXmlHandler {
 public:
  wxObject* DoCreateResource() override;
  bool CanHandle(wxXmlNode* node) override;
};

// Puts the printers list's handler in front of the XRC store's handlers, once.
void InsertPrinterListXmlHandler();

class MainDialog : public wxFrame {
 public:
  // Builds the window when host is given; IsCreated() says whether it is complete.
  explicit MainDialog(MainWindowHost* host);
  ~MainDialog() override;
  bool IsCreated() const { return m_created; }

  // Shows the window, brings it back from the minimised state and puts it on top.
  void ShowAndRaise();
  // Hides the window while a tray shows the program's icon; without a tray
  // (bare X server, Wayland, a desktop without tray) it is minimised instead,
  // so that it can always be reached. A window not yet shown is shown minimised.
  void MinimizeToTray();
  // Files the window is printing now.
  int GetPrintingCount() const { return m_printingCount; }
  // Set while the session ends: closing then does not ask.
  void SetSessionEnding(bool ending) { m_sessionEnding = ending; }
  // A rename, a plug-in dialog or a print run is open: changes to the printer
  // list wait until OnBusyEnded.
  bool IsBusy() const;

  // ---- Printers list ----
  void RefreshPrinters(bool reconcile);
  // The printers changed (the print server said so, or the program was
  // activated): reconciles and rebuilds the list, or, while IsBusy, once the
  // busy state has ended.
  void OnPrintersChanged();
  // The application's printer list changed without the window: its rows are
  // rebuilt, or, while IsBusy, once that ended.
  void OnPrinterListChanged();
  // The print server that does not answer ("host:port"), said below the
  // printers; empty: it answers, nothing is said.
  void SetSilentPrintServer(const std::string& server);
  // Activations reconcile at most once per interval (10 s).
  void SetActivationInterval(std::chrono::milliseconds interval) { m_activationInterval = interval; }
  FeatureTip& GetFeatureTip() { return m_featureTip; }
  PrinterEntryPtr GetRowPrinter(int row) const;
  NamedSettingPtr GetRowSetting(int row) const;
  bool IsExpandableRow(int row) const;
  bool IsExpandedRow(int row) const;

  // ---- Files list ----
  FileEntry* GetFileEntry(int row) const;
  void AddFiles(const PathList& paths);
  // Removes the selected rows except those whose file is in keep.
  void RemoveSelectedFiles(const PathList* keep = nullptr);
  void ClearFileSettings();

  // ---- Buttons ----
  void UpdateButtons();
  void UpdatePrintButtons();
  void UpdateNewButtonLabel(TranslationRegistry& registry, TextId id);
  void SizePrintButtons();
  void UpdateMinSize(TranslationRegistry& registry, TextId id);

  // Exit, Minimize (Yes, No) or Cancel, as asked of the user.
  int AskExitOrMinimize();

  // ---- Commands ----
  // The plug-in's settings dialog over the disabled window; true when the user
  // pressed OK, changed or not (data, and name when given, then hold what the
  // dialog returned). name, when given, is the name the dialog starts with.
  bool EditSettingsWithPlugin(const PrinterIdentity& printer, const PluginHandlePtr& plugin, ByteBuffer& data,
                              bool readOnly, std::u16string* name);
  // Stores a new name or new data (or both) of one of printer's settings.
  void StoreEditedSetting(const PrinterEntry& printer, const std::string& settingId,
                          const std::u16string* name, const ByteBuffer* data);
  // The first half of Edit & Print: true when the file's own settings were edited.
  bool EditFileSettings();
  // Prints the selected files to the selected printer or setting.
  void PrintListedFiles();
  // The selected paths, each followed by "\n", as plain text on the clipboard.
  void CopySelectedFiles();
  // Adds the printable files the clipboard holds, as text or as a file list.
  void PasteFiles();

  QvCcListCtrl* GetFilesList() const { return m_filesList; }
  PrinterList* GetPrintersList() const { return m_printersList; }
  std::shared_ptr<FileTypeList> GetFileTypes() const { return m_combinedFileTypes; }
  MainWindowHost* GetHost() const { return m_host; }

 private:
  // Gives the keyboard back, once a modal dialog over this window has closed,
  // to the control of this window that had it before the button that opened
  // the dialog (else the printers list): left alone, the window's keys go
  // nowhere, or to that button.
  class FocusReturn {
   public:
    explicit FocusReturn(MainDialog& window);
    ~FocusReturn();
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;

   private:
    wxWeakRef<wxWindow> m_control;
  };

  bool Create();
  void RestorePosition();
  // Where the window first opens: the stored place when it lies on a
  // display, moved (and the window shrunk) as far as needed to lie wholly on
  // that display's work area; else centred.
  wxPoint FirstPlace(const wxSize& outer);
  // The stored size as it fits this screen and the layout.
  wxSize StoredSize() const;
  // Runs when the last of the states IsBusy reports has ended.
  void OnBusyEnded();
  // Runs when the print run has ended: a close asked for during it follows.
  void OnPrintRunEnded();
  // Frees the FileEntry of every files-list row; the rows stay.
  void FreeFileEntries();
  void StoreFileTypeIcons();
  void FillPrinterList(const PrinterEntryList& printers, const std::set<std::string>& expanded,
                       const std::set<std::string>& selected, const std::string& current);
  int AddPrinterRow(const PrinterEntry& printer);
  int AddSettingRow(const PrinterEntry& printer, NamedSetting& setting, bool show);
  std::string RowIdentity(int row) const;
  void FitPrinterColumns(bool remember);
  void FitFileColumns(bool remember);

  void OnLanguageChanged(TranslationRegistry& registry, TextId id);
  void ShowPrintServerNotice();
  void OnClose(wxCloseEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnListSelectAllKey(wxKeyEvent& event);
  void OnPrinterExpandToggled(QvCcListEvent& event);
  void OnPrinterSelectionChanged(wxCommandEvent& event);
  void OnFileSelectionChanged(wxCommandEvent& event);
  void OnPrintersLabelEdit(QvCcListEvent& event);
  void OnPrintersListSize(wxSizeEvent& event);
  void OnFilesListSize(wxSizeEvent& event);
  void OnRefreshRequest(wxCommandEvent& event);
  void OnAppActivate(wxActivateEvent& event);
  void OnRemoveButton(wxCommandEvent& event);
  void OnExitButton(wxCommandEvent& event);

  // The commands of the buttons and the files list's editing keys.
  void BindCommands();
  void OnAddFiles(wxCommandEvent& event);
  void OnNewSetting(wxCommandEvent& event);
  void OnEditSetting(wxCommandEvent& event);
  void OnDelete(wxCommandEvent& event);
  void OnCreateShortcut(wxCommandEvent& event);
  void OnSpooler(wxCommandEvent& event);
  void OnEditPrint(wxCommandEvent& event);
  void OnPrint(wxCommandEvent& event);
  void OnFilesKeyDown(wxKeyEvent& event);
  bool DeleteSelectedSetting(int row);
  bool DeleteSelectedPrinter(int row);
  // Starts the rename of a setting row: the name only, selected, beside the indent.
  void BeginRename(QvCcListEvent& event);
  void CommitRename(int row, const wxString& value);

  MainWindowHost* m_host = nullptr;
  bool m_created = false;
  std::map<std::string, wxWindow*> m_buttons;
  QvCcListCtrl* m_filesList = nullptr;
  PrinterList* m_printersList = nullptr;
  // The control of this window that last took the keys, buttons aside: a
  // click on a button takes them only on its way to a dialog.
  wxWeakRef<wxWindow> m_keyControl;
  int m_printersIndentColumn = -1;
  int m_printersNameColumn = -1;
  int m_filesNameColumn = -1;
  int m_filesIconColumn = -1;
  bool m_refreshing = false;
  bool m_labelEditActive = false;
  bool m_pluginDialogOpen = false;
  bool m_sessionEnding = false;
  int m_printingCount = 0;
  // A close arrived during a print run: the window goes after it.
  bool m_closeAfterRun = false;
  // A printer change arrived while busy.
  bool m_printersChangePending = false;
  bool m_printerRowsStale = false;
  std::string m_silentPrintServer;
  std::chrono::milliseconds m_activationInterval{10000};
  std::chrono::steady_clock::time_point m_lastActivationRefresh{};
  bool m_activationRefreshed = false;
  FeatureTip m_featureTip;
  FramedSize m_framed{this};
  // The stored place and whole-window size, when the place lies on a display.
  std::optional<wxRect> m_storedRect;
  std::set<int> m_printersFixedColumns;
  std::set<int> m_filesFixedColumns;
  ColumnWidthMap m_printersColumnWidths;
  ColumnWidthMap m_filesColumnWidths;
  std::shared_ptr<FileTypeList> m_combinedFileTypes;
  // Image index in the files list of each icon name.
  std::map<std::string, int> m_iconImages;

 public:
  wxWindow* GetButton(const std::string& name) const;
};

// Drops on the files list: printable files are added, the rest beeped at.
class FileDropTarget : public wxFileDropTarget {
 public:
  explicit FileDropTarget(MainDialog* dialog) : m_dialog(dialog) {}
  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;

 private:
  MainDialog* m_dialog;
};

// The driver data a file is printed with: its own edited settings, else the
// named setting's, else what the plug-in gives for the file; empty without plug-in.
ByteBuffer GetSettingsForPrint(const FileEntry& file, const NamedSetting* setting,
                               const PrinterIdentity& printer, PluginHandle* plugin);

// The program and arguments that show a local queue's jobs: the desktop's
// printer tool when tool names it, else the queue's page of the spooler's web
// interface (server as "host:port", or a socket path) through the URL handler.
std::vector<std::string> BuildSpoolerCommand(const std::string& queue, const std::string& server,
                                             const std::string& tool);

// Fits a list's columns (see FitColumnWidths).
void FitListColumns(QvCcListCtrl* list, const std::set<int>& fixed, ColumnWidthMap& remembered,
                    bool remember);

// Gives window its font with the pixel height raised by a quarter.
void EnlargeWindowFont(wxWindow* window);

}  // namespace corvada
