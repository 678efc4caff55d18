/*
 * Builds the job history window from its XRC panel, fills a read-only six-column list with the
 * newest stored job records, and exports the whole history to CSV on request. The constructor
 * finds and translates the controls. It then lets BuildList set up the columns and FillList load
 * the rows, and marks the dialog created only when all four controls exist. ExportTo reads the
 * history again instead of using the list, and drives a progress dialog through callbacks. The
 * Close button, the window's close box and Escape all end through CloseWithId, and
 * ShowJobLogDialog keeps one window open at a time through g_dialogOpen.
 */
#include "app/job_log_dialog.h"

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/progdlg.h>
#include <wx/statbox.h>

#include <cmath>
#include <memory>

#include "app/dravo_app.h"
#include "app/job_log_export.h"
#include "app/translation_registry.h"
#include "common/text.h"
#include "controls/bitmap_button.h"
#include "controls/dialog_helpers.h"
#include "controls/file_dialog.h"
#include "controls/help_topics.h"
#include "controls/list_ctrl.h"
#include "controls/message_box.h"
#include "controls/word_wrap.h"

namespace {

wxString Text(TextId id) { return WideToWx(GetText(id)); }

// The order fixes the column indices: m_columns[i] holds the column for kColumnTitles[i], and
// cells[i] from JobLogListCells fills it. Entry 0 is the date column that gets TimeComparator.
constexpr TextId kColumnTitles[6] = {TextId::JOBLOG_LBL_DATETIMER,     TextId::JOBLOG_LBL_USER,
                                     TextId::JOBLOG_LBL_FILENAME,      TextId::JOBLOG_LBL_PRINTER,
                                     TextId::JOBLOG_LBL_HOTFOLDERPATH, TextId::JOBLOG_LBL_TRANSMISSIONRESULT};

// The date column sorts by the stored time, which each row keeps as its row
// data: the locale's "%x %X" text does not sort by time across years.
class TimeComparator : public ListColumnComparator {
 public:
  // The third argument is ignored; equal times are not less either way round.
  bool Less(const ListSortItem& a, const ListSortItem& b, bool) const override {
    return a.rowData < b.rowData;
  }
};

// The one open window; a second request while it runs does nothing.
bool g_dialogOpen = false;

}  // namespace

JobLogDialog::JobLogDialog(wxWindow* parent, AppServices* app, TranslationRegistry* translations)
    : CommonDialog(app), m_translations(translations) {
  // With a missing service or panel the constructor stops here, so no control is looked up and
  // m_created is never set by it.
  if (!app || !translations || !CreateFromXrc(parent, "JobLogDialog")) return;

  auto* group = FindWindowByNameRecursive("JOBLOG_GRP_JOBLOG", this);
  m_historyList = wxDynamicCast(
      FindWindowByNameRecursive("JOBLOG_LST_JOBLOG", this, wxCLASSINFO(QvCcListCtrl)), QvCcListCtrl);
  m_exportButton = wxDynamicCast(
      FindWindowByNameRecursive("JOBLOG_BTN_EXPORT", this, wxCLASSINFO(QvCcBitmapButton)), QvCcBitmapButton);
  auto* help = FindWindowByNameRecursive("JOBLOG_BTN_HELP", this, wxCLASSINFO(wxButton));
  auto* close = FindWindowByNameRecursive("JOBLOG_BTN_CLOSE", this, wxCLASSINFO(wxButton));

  m_translations->TranslateControl(group, TextId::JOBLOG_GRP_JOBLOG);
  if (m_historyList) BuildList();
  if (m_exportButton) {
    m_translations->TranslateControl(m_exportButton, TextId::JOBLOG_BTN_EXPORT);
    m_exportButton->Bind(wxEVT_BUTTON, &JobLogDialog::OnExport, this);
    // Stays disabled until FillList finds at least one row.
    m_exportButton->Disable();
  }
  if (help) {
    SetHelpButton(help);
    m_translations->TranslateControl(help, TextId::JOBLOG_BTN_HELP);
    SetHelpTopic(kHelpTopicJobHistory);
  }
  if (close) {
    close->Bind(wxEVT_BUTTON, &JobLogDialog::OnClose, this);
    m_translations->TranslateControl(close, TextId::JOBLOG_BTN_CLOSE);
  }
  Bind(wxEVT_CLOSE_WINDOW, &JobLogDialog::OnCloseWindow, this);
  Bind(wxEVT_CHAR_HOOK, &JobLogDialog::OnCharHook, this);

  m_translations->TranslateControl(this, TextId::JOBLOG_LBL_JOBLOG);
  SetInitialSizeAtLeast(wxSize(800, 400));
  Layout();
  CentreOnParent(wxBOTH);

  // FillList uses both controls without checking them, so it runs only when both were found.
  if (m_historyList && m_exportButton) FillList();
  // When this is false, ShowJobLogDialog returns 0 without showing the window.
  m_created = m_historyList && m_exportButton && help && close;
}

void JobLogDialog::BuildList() {
  m_historyList->ShowCellButtonsAlways();
  m_historyList->SetSelectionMode(ListSelectionMode::None);
  for (int i = 0; i < 6; ++i)
    m_columns[i] = m_translations->AddTranslatedColumn(m_historyList, kColumnTitles[i]);
  // The default cell type and text sorting are set only while the list has no rows; the date
  // column's comparator then takes over sorting for that one column.
  if (m_historyList->GetRowCount() == 0) {
    for (int column : m_columns) {
      m_historyList->SetColumnDefaultCellType(column, ListCellType::Label);
      m_historyList->SetColumnSortMode(column, ListSortMode::Text);
    }
    m_historyList->SetColumnComparator(m_columns[0], std::make_shared<TimeComparator>());
  }
  m_historyList->AutoSizeColumns();
}

void JobLogDialog::FillList() {
  JobHistoryFile history;
  // A failed read does not stop the fill: whatever the history holds is listed, possibly nothing,
  // and the error comes afterwards.
  if (!history.Read()) {
    // Told once the window is up, so the message has it as its parent.
    CallAfter([this] {
      ShowError(Text(TextId::JOBLOG_LBL_JOBLOG) + "\n" + wxString::FromUTF8(JobHistoryFilePath(0)));
    });
  }
  const std::vector<JobHistoryRecord> records = NewestJobRecords(history, kJobLogListRows);
  {
    // The lock is held for the whole append loop and released at the closing brace, before the
    // export button and column sizes are updated.
    QvCcListCtrlUpdateLocker lock(m_historyList);
    for (const JobHistoryRecord& record : records) {
      // The record's time becomes the row data that TimeComparator sorts on.
      const int row = m_historyList->AppendRow(static_cast<std::intptr_t>(record.time));
      const std::vector<std::string> cells = JobLogListCells(record);
      for (int i = 0; i < 6; ++i) m_historyList->SetCellText(row, m_columns[i], wxString::FromUTF8(cells[i]));
    }
  }
  m_exportButton->Enable(m_historyList->GetRowCount() > 0);
  m_historyList->AutoSizeColumns();
}

void JobLogDialog::OnExport(wxCommandEvent&) {
  FileDialogRequest request;
  request.parent = this;
  request.message = Text(TextId::FILE_LBL_EXPORTJOB);
  request.wildcard = Text(TextId::FILE_LBL_CSV);
  request.style = wxFD_SAVE | wxFD_OVERWRITE_PROMPT;
  request.name = "filedlg";
  wxArrayString paths;
  // A cancelled file dialog, no path or an empty first path returns without any message.
  if (ShowFileDialog(request, paths) != wxID_OK || paths.empty() || paths[0].empty()) return;
  ExportTo(paths[0].utf8_string());
}

bool JobLogDialog::ExportTo(const std::string& path) {
  ReplacingFileOutput output(path);
  // Stays Failed when the output cannot be opened or the history cannot be read, so both cases end
  // in the error message.
  CsvExportResult result = CsvExportResult::Failed;
  if (output.Open()) {
    JobHistoryFile history;
    if (history.Read()) {
      wxProgressDialog progress(Text(TextId::EXPORT_PROGRESS_LBL_TITLE), wxString(), 1000, nullptr,
                                wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_SMOOTH);
      // The cancel button is the dialog's own and goes with it.
      if (wxWindow* cancel = progress.FindWindow(wxID_CANCEL))
        m_translations->TranslateControl(cancel, TextId::PROGRESS_BTN_CANCEL);
      bool cancelled = false;
      CsvExportCallbacks callbacks;
      callbacks.progress = [&](double done) {
        // done runs from 0 to 1 on a 1000-step bar: 0.4567 gives lround(456.7) = 457 and the text
        // "45.7%".
        const int value = static_cast<int>(std::lround(1000.0 * done));
        // Update returns false once Cancel is pressed; the flag keeps that answer for the
        // cancelled callback.
        if (!progress.Update(value, wxString::Format("%.1f%%", 100.0 * done))) cancelled = true;
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        // Events are handled between steps so the dialog repaints and its Cancel button responds;
        // a loop that is already yielding is not entered again.
        if (loop && !loop->IsYielding()) loop->YieldFor(wxEVT_CATEGORY_ALL);
      };
      // Both lambdas capture progress and cancelled by reference, which stay valid because
      // WriteJobHistoryCsv runs inside this block.
      callbacks.cancelled = [&] { return cancelled || progress.WasCancelled(); };
      result = WriteJobHistoryCsv(history, output, callbacks);
    }
  }
  // Only Failed is reported; a cancelled export ends without a message.
  if (result == CsvExportResult::Failed) {
    std::u16string message =
        ReplaceAllWide(GetText(TextId::MSG_LBL_ERROR_CREATEFOLDER), u"%s", Utf8ToWide(path));
    ShowError(WideToWx(message));
  }
  return result == CsvExportResult::Written;
}

void JobLogDialog::ShowError(const wxString& message) {
  MessageBoxRequest request;
  request.parent = this;
  request.message = message;
  request.caption = Text(TextId::JOBLOG_LBL_JOBLOG);
  request.style = wxOK | wxICON_ERROR;
  ShowMessageBox(request);
}

void JobLogDialog::CloseWithId() {
  ReenableOwner();
  // The owner is re-enabled before the modal run ends with wxID_CLOSE.
  EndModalOnCloseId(wxID_CLOSE);
}

void JobLogDialog::OnClose(wxCommandEvent&) { CloseWithId(); }

void JobLogDialog::OnCloseWindow(wxCloseEvent& event) {
  CloseWithId();
  // Skip lets the default close handling continue after the modal run is ended.
  event.Skip();
}

void JobLogDialog::OnCharHook(wxKeyEvent& event) {
  if (event.GetKeyCode() != WXK_ESCAPE) {
    event.Skip();
    return;
  }
  // Escape is consumed here; any other key is skipped on so the controls still receive it.
  CloseWithId();
}

int ShowJobLogDialog(wxWindow* parent, AppServices* app, TranslationRegistry* translations) {
  if (!parent || !app || !translations) return 0;
  // The scope holds g_dialogOpen for this call, so a call made while the dialog runs cannot
  // acquire it and returns 0.
  DialogOpenScope scope(g_dialogOpen);
  if (!scope.Acquired()) return 0;
  DialogPtr<JobLogDialog> dialog(new JobLogDialog(parent, app, translations));
  // An incompletely built dialog is never shown and gives 0.
  return dialog->IsCreated() ? dialog->ShowModal() : 0;
}

int ShowJobLogDialog(wxWindow* parent, DravoApp* app) {
  // A null app gives 0; otherwise the application's own translation registry is used.
  return app ? ShowJobLogDialog(parent, app, &app->GetTranslations()) : 0;
}
