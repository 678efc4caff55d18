/*
 * Shows the newest job history records in a six-column list and exports the history as CSV. The
 * constructor builds the dialog from XRC and, when every control was found, starts a worker thread
 * that reads the records. While the thread runs, a timer copies its progress from the shared
 * ReadState into a gauge. The thread hands its records back through CallAfter to FinishReading,
 * which fills the list, enables export, widens the window to fit the columns and reports an
 * unreadable file. The close button, the window's close box and Escape all end the dialog through
 * CloseWithId. ShowJobLogDialog lets only one instance run at a time.
 */
#include "app/gui/job_log_dialog.h"

#include <wx/button.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/progdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/gui/dravo_app.h"
#include "app/gui/translation_registry.h"
#include "app/headless/job_log_model.h"
#include "common/text.h"
#include "controls/bitmap_button.h"
#include "controls/dialog_helpers.h"
#include "controls/file_dialog.h"
#include "controls/framed_size.h"
#include "controls/help_topics.h"
#include "controls/list_ctrl.h"
#include "controls/message_box.h"
#include "controls/word_wrap.h"

namespace corvada {

namespace {

// Converts the text looked up for id to a wxString for the controls and message boxes below.
wxString Text(TextId id) { return WideToWx(GetText(id)); }

// The titles are in the order of the cells JobLogListCells returns, and m_columns[i] is the list
// column made for title i. FitToColumns relies on index 2 being the file name and index 4 the hot
// folder path.
constexpr TextId kColumnTitles[6] = {TextId::JOBLOG_LBL_DATETIMER,     TextId::JOBLOG_LBL_USER,
                                     TextId::JOBLOG_LBL_FILENAME,      TextId::JOBLOG_LBL_PRINTER,
                                     TextId::JOBLOG_LBL_HOTFOLDERPATH, TextId::JOBLOG_LBL_TRANSMISSIONRESULT};

// The date column sorts by the stored time, which each row keeps as its row
// data: the locale's "%x %X" text does not sort by time across years.
class TimeComparator : public ListColumnComparator {
 public:
  bool Less(const ListSortItem& a, const ListSortItem& b, bool) const override {
    // rowData is the record's time, stored by FinishReading, so rows order by time; the third
    // argument is not used.
    return a.rowData < b.rowData;
  }
};

// The one open window; a second request while it runs does nothing.
bool g_dialogOpen = false;

}  // namespace

JobLogDialog::JobLogDialog(wxWindow* parent, AppServices* app, TranslationRegistry* translations)
    : CommonDialog(app), m_translations(translations) {
  // Construction stops here before m_created is set and before any reading starts.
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
  // FinishReading and FitToColumns use the list and the export button without null checks, so the
  // progress row and the reading depend on this flag.
  m_created = m_historyList && m_exportButton && help && close;
  // Sized with the reading row in place: added later, it pushed the group's
  // bottom edge out of the window.
  if (m_created) AddProgressRow();
  if (m_historyList) m_historyList->FitMinWidthToColumns();
  SetInitialSizeAtLeast(wxSize(800, 400));
  Layout();
  // Placed through the keeper: the toolkit's centring is undone by the
  // window manager's own placement when the dialog is mapped.
  CentreOnParentWindow();
  // Reading starts only after layout and placement, so the progress row is already visible.
  if (m_created) StartReading();
}

// Joining the thread here keeps it from queuing its CallAfter against a dialog that is being
// destroyed.
JobLogDialog::~JobLogDialog() { StopReading(); }

void JobLogDialog::AddProgressRow() {
  // The reading row goes into the same sizer as the list, below it; without that sizer no row is
  // added and the gauge pointers stay unset.
  wxSizer* sizer = m_historyList->GetContainingSizer();
  if (!sizer) return;
  wxWindow* parent = m_historyList->GetParent();
  m_readLabel = new wxStaticText(parent, wxID_ANY, wxString());
  m_translations->TranslateControl(m_readLabel, TextId::JOBLOG_LBL_READING);
  // The gauge's range of 1000 matches the per-mille value the reader thread stores.
  m_readGauge =
      new wxGauge(parent, wxID_ANY, 1000, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(m_readLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  row->Add(m_readGauge, 1, wxALIGN_CENTER_VERTICAL);
  sizer->Add(row, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 4);
  Layout();
}

void JobLogDialog::StartReading() {
  m_reading = true;
  // A new ReadState is made for each read. The thread holds its own copy of the pointer, so the
  // state outlives the dialog's reset of it.
  m_readState = std::make_shared<ReadState>();
  m_readTimer.SetOwner(this);
  Bind(wxEVT_TIMER, &JobLogDialog::OnReadTimer, this, m_readTimer.GetId());
  // Polls the progress every 100 ms.
  m_readTimer.Start(100);
  // The thread touches no window: it hands its result over in a queued call,
  // which the window drops should it go first (it waits for the thread).
  m_reader = std::thread([this, state = m_readState] {
    // Only the newest records are read, from the end of the file.
    JobHistoryReverseReader history;
    std::vector<JobHistoryRecord> records;
    bool read = history.Open();
    if (read) {
      // Progress is in per mille: when taken is half of kJobLogListRows, 500 is stored. Returning
      // the stop flag lets StopReading cut the read short.
      records = NewestJobRecords(history, kJobLogListRows, [&state](std::size_t taken) {
        state->permille.store(static_cast<int>(taken * 1000 / kJobLogListRows));
        return state->stop.load();
      });
      // A reader that failed part way through still returns its records, but read becomes false.
      read = !history.Failed();
    }
    // Once a stop was requested the dialog is closing, so no result is queued.
    if (state->stop.load()) return;
    // The failed path is captured by value because history is destroyed when the thread ends.
    CallAfter([this, records = std::move(records), read, failed = history.FailedPath()]() mutable {
      FinishReading(std::move(records), read, failed);
    });
  });
}

void JobLogDialog::OnReadTimer(wxTimerEvent&) {
  // The clamp keeps the gauge within 0..1000.
  if (m_readGauge && m_readState) m_readGauge->SetValue(std::clamp(m_readState->permille.load(), 0, 1000));
}

// This can be called more than once: the stop flag and the joinable check make later calls
// harmless.
void JobLogDialog::StopReading() {
  m_readTimer.Stop();
  if (m_readState) m_readState->stop.store(true);
  if (m_reader.joinable()) m_reader.join();
  m_reading = false;
}

void JobLogDialog::FinishReading(std::vector<JobHistoryRecord> records, bool read,
                                 const std::string& failedPath) {
  // This runs on the GUI thread after the worker has queued its call, so the join only waits for
  // the thread to return.
  StopReading();
  if (m_readLabel) m_readLabel->Hide();
  if (m_readGauge) m_readGauge->Hide();
  {
    QvCcListCtrlUpdateLocker lock(m_historyList);
    for (const JobHistoryRecord& record : records) {
      // The row data is the time that TimeComparator sorts by.
      const int row = m_historyList->AppendRow(static_cast<std::intptr_t>(record.time));
      const std::vector<std::string> cells = JobLogListCells(record);
      for (int i = 0; i < 6; ++i) m_historyList->SetCellText(row, m_columns[i], wxString::FromUTF8(cells[i]));
    }
  }
  // Export is offered only when at least one row was read.
  m_exportButton->Enable(m_historyList->GetRowCount() > 0);
  m_historyList->AutoSizeColumns();
  FitToColumns();
  Layout();
  if (!read) {
    // When the reader names no path, the message falls back to JobHistoryFilePath(0).
    const std::string path = failedPath.empty() ? JobHistoryFilePath(0) : failedPath;
    ShowError(WideToWx(FormatText(TextId::MSG_LBL_JOBLOG_UNREADABLE, Utf8ToWide(path))));
  }
}

void JobLogDialog::FitToColumns() {
  // A maximized or full-screen window keeps its size.
  if (IsMaximized() || IsFullScreen()) return;
  int columns = 0;
  for (int c = 0; c < m_historyList->GetColumnCount(); ++c)
    if (m_historyList->IsColumnShown(c)) columns += m_historyList->GetColumnWidth(c) + 1;
  // The list's border and its vertical scroll bar, as for its minimum width.
  const int frame = m_historyList->GetSize().x - m_historyList->GetClientSize().x +
                    wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, m_historyList);
  // grow is how much wider the list must be. For example, columns 900 plus frame 20 against a list
  // 700 wide gives 220.
  int grow = columns + frame - m_historyList->GetSize().x;
  if (grow <= 0) return;
  const int display = wxDisplay::GetFromWindow(this);
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
  // Where Move places it: GetScreenRect names the client area, below the title bar.
  const wxRect before = GetRect();
  // room is the width left on the display's work area beyond the current width, never negative.
  const int room = std::max(area.width - before.width, 0);
  if (grow > room) {
    // Full paths would push the result off the screen: the file and hot
    // folder columns shorten their texts instead, never below their titles.
    const int paths[] = {m_columns[2], m_columns[4]};
    std::vector<int> widths;
    std::vector<int> titles;
    for (int c : paths) {
      widths.push_back(m_historyList->GetColumnWidth(c));
      // Each column's width after -2 is kept as its title width, the floor for narrowing. The loop
      // below then replaces that width.
      m_historyList->SetColumnWidth(c, -2);
      titles.push_back(m_historyList->GetColumnWidth(c));
    }
    // Removes grow - room pixels from the two path columns. With grow 220 and room 150, the
    // columns lose 70 and the window widens by 150.
    const std::vector<int> narrowed = NarrowWidestColumns(widths, titles, grow - room);
    for (std::size_t i = 0; i < narrowed.size(); ++i) m_historyList->SetColumnWidth(paths[i], narrowed[i]);
    grow = room;
  }
  // When room is 0, nothing is left to widen.
  if (grow <= 0) return;
  // Wider about its middle, as it stands now, and kept on the work area.
  const wxSize size(before.width + grow, before.height);
  SetSize(size);
  // The grown rectangle is placed centred on the old one.
  Move(CentredOnWindow(size, before));
}

void JobLogDialog::BuildList() {
  // Rows are never selected, and cell buttons always show.
  m_historyList->ShowCellButtonsAlways();
  m_historyList->SetSelectionMode(ListSelectionMode::None);
  for (int i = 0; i < 6; ++i)
    m_columns[i] = m_translations->AddTranslatedColumn(m_historyList, kColumnTitles[i]);
  // Cell types, sort modes and the time comparator are set only while the list is empty.
  if (m_historyList->GetRowCount() == 0) {
    for (int column : m_columns) {
      m_historyList->SetColumnDefaultCellType(column, ListCellType::Label);
      m_historyList->SetColumnSortMode(column, ListSortMode::Text);
    }
    m_historyList->SetColumnComparator(m_columns[0], std::make_shared<TimeComparator>());
  }
  m_historyList->AutoSizeColumns();
}

void JobLogDialog::OnExport(wxCommandEvent&) {
  // Whichever way this handler returns, the destructor raises the dialog and focuses the export
  // button.
  struct FocusBack {
    JobLogDialog* dialog;
    ~FocusBack() { dialog->TakeFocusBack(); }
  } focusBack{this};
  FileDialogRequest request;
  request.parent = this;
  request.message = Text(TextId::FILE_LBL_EXPORTJOB);
  request.wildcard = Text(TextId::FILE_LBL_CSV);
  request.style = wxFD_SAVE | wxFD_OVERWRITE_PROMPT;
  request.name = "filedlg";
  wxArrayString paths;
  // A cancelled dialog or an empty path exports nothing.
  if (ShowFileDialog(request, paths) != wxID_OK || paths.empty() || paths[0].empty()) return;
  ExportTo(paths[0].utf8_string());
}

bool JobLogDialog::ExportTo(const std::string& path) {
  ReplacingFileOutput output(path);
  CsvExportResult result = CsvExportResult::Failed;
  std::string unreadable;
  // If the output cannot be opened, result stays Failed and the create-folder message is shown.
  if (output.Open()) {
    JobHistoryReverseReader history;
    if (!history.Open()) {
      unreadable = history.FailedPath().empty() ? JobHistoryFilePath(0) : history.FailedPath();
    } else {
      // The progress range is 0..1000, the same scale as the reading gauge.
      wxProgressDialog progress(Text(TextId::EXPORT_PROGRESS_LBL_TITLE), wxString(), 1000, nullptr,
                                wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_SMOOTH);
      // The cancel button is the dialog's own and goes with it.
      if (wxWindow* cancel = progress.FindWindow(wxID_CANCEL))
        m_translations->TranslateControl(cancel, TextId::PROGRESS_BTN_CANCEL);
      bool cancelled = false;
      CsvExportCallbacks callbacks;
      callbacks.progress = [&](double done) {
        // The fraction done becomes per mille with a percent label: for example, 0.4567 gives 457
        // and "45.7%". Update returns false once cancel is pressed.
        const int value = static_cast<int>(std::lround(1000.0 * done));
        if (!progress.Update(value, wxString::Format("%.1f%%", 100.0 * done))) cancelled = true;
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        // Yielding lets the progress dialog repaint and take clicks during the write. It is
        // skipped while a yield is already running, so yields never nest.
        if (loop && !loop->IsYielding()) loop->YieldFor(wxEVT_CATEGORY_ALL);
      };
      // The writer polls this to stop early.
      callbacks.cancelled = [&] { return cancelled || progress.WasCancelled(); };
      result = WriteJobHistoryCsv(history, output, callbacks);
      // A read failure during the write counts as unreadable history, even if some output was
      // written.
      if (history.Failed()) unreadable = history.FailedPath();
    }
  }
  // An unreadable history is reported in place of a write failure.
  if (!unreadable.empty()) {
    ShowError(WideToWx(FormatText(TextId::MSG_LBL_JOBLOG_UNREADABLE, Utf8ToWide(unreadable))));
  } else if (result == CsvExportResult::Failed) {
    ShowError(WideToWx(FormatText(TextId::MSG_LBL_ERROR_CREATEFOLDER, Utf8ToWide(path))));
  }
  // Any result other than Written gives false.
  return result == CsvExportResult::Written;
}

void JobLogDialog::TakeFocusBack() {
  // Does nothing while the dialog is hidden or being deleted.
  if (!IsShown() || IsBeingDeleted()) return;
  Raise();
  if (m_exportButton && m_exportButton->IsEnabled()) m_exportButton->SetFocus();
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
  // The owner is re-enabled before the modal loop ends.
  ReenableOwner();
  EndModalOnCloseId(wxID_CLOSE);
}

void JobLogDialog::OnClose(wxCommandEvent&) { CloseWithId(); }

void JobLogDialog::OnCloseWindow(wxCloseEvent& event) {
  CloseWithId();
  // Skip lets the default close handling go on after the modal end.
  event.Skip();
}

void JobLogDialog::OnCharHook(wxKeyEvent& event) {
  // All keys other than Escape pass on to the controls.
  if (event.GetKeyCode() != WXK_ESCAPE) {
    event.Skip();
    return;
  }
  CloseWithId();
}

int ShowJobLogDialog(wxWindow* parent, AppServices* app, TranslationRegistry* translations) {
  if (!parent || !app || !translations) return 0;
  // While this scope holds g_dialogOpen, a second call returns 0 at once.
  DialogOpenScope scope(g_dialogOpen);
  if (!scope.Acquired()) return 0;
  DialogPtr<JobLogDialog> dialog(new JobLogDialog(parent, app, translations));
  // Returns the modal result, or 0 when the dialog was not fully created.
  return dialog->IsCreated() ? dialog->ShowModal() : 0;
}

int ShowJobLogDialog(wxWindow* parent, DravoApp* app) {
  // Uses the application's own translation registry.
  return app ? ShowJobLogDialog(parent, app, &app->GetTranslations()) : 0;
}

}  // namespace corvada
