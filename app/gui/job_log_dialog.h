// The job history window: the shared job history as a read-only list, newest
// first, and its export to a CSV file. What it shows and writes is
// job_log_model's; this file is the window. GUI thread only.
#pragma once

#include <wx/timer.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/common_dialog.h"
#include "engine/job_history.h"

class wxGauge;
class wxStaticText;

namespace corvada {

class DravoApp;
class QvCcBitmapButton;
class QvCcListCtrl;
class TranslationRegistry;

class JobLogDialog : public CommonDialog {
 public:
  // Builds the window from the XRC panel "JobLogDialog" and starts reading
  // the history on a thread of its own; the list fills when the read ends,
  // and until then a progress bar below it shows how far it got. IsCreated()
  // says whether every control was found. Texts go through translations, so
  // they follow language changes.
  JobLogDialog(wxWindow* parent, AppServices* app, TranslationRegistry* translations);
  // Stops a read that still runs and waits for its thread.
  ~JobLogDialog() override;

  // Whether the read of the history still runs.
  bool IsReading() const { return m_reading; }

  QvCcListCtrl* GetHistoryList() const { return m_historyList; }
  QvCcBitmapButton* GetExportButton() const { return m_exportButton; }

  // Asks for a file (through the file-dialog seam) and exports into it.
  void OnExport(wxCommandEvent& event);
  // Exports the history into path, with a progress dialog; a failure is told
  // in one message naming what failed (the history that could not be read, or
  // the file), a cancel leaves no file and says nothing. Returns whether the
  // file was written.
  bool ExportTo(const std::string& path);

 private:
  // What the reading thread hands to the window.
  struct ReadState {
    std::atomic<bool> stop{false};
    std::atomic<int> permille{0};
  };
  void BuildList();
  void AddProgressRow();
  void StartReading();
  void OnReadTimer(wxTimerEvent& event);
  // GUI thread, when the read ended: failedPath names an unreadable file.
  void FinishReading(std::vector<JobHistoryRecord> records, bool read, const std::string& failedPath);
  void StopReading();
  // Widens the window to show every column as fitted to the records, as far
  // as the work area allows; the paths give way for the rest.
  void FitToColumns();
  void ShowError(const wxString& message);
  void OnClose(wxCommandEvent& event);
  void OnCloseWindow(wxCloseEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void CloseWithId();
  // Activates the dialog again after the windows an export opened: the
  // window manager may give the focus elsewhere when they close, and Escape
  // would not reach the dialog.
  void TakeFocusBack();

  TranslationRegistry* m_translations;
  QvCcListCtrl* m_historyList = nullptr;
  QvCcBitmapButton* m_exportButton = nullptr;
  int m_columns[6] = {-1, -1, -1, -1, -1, -1};
  wxGauge* m_readGauge = nullptr;
  wxStaticText* m_readLabel = nullptr;
  wxTimer m_readTimer;
  std::shared_ptr<ReadState> m_readState;
  std::thread m_reader;
  bool m_reading = false;
};

// Opens the job history window modally over parent, unless one is open
// already or parent or app is missing. Returns how the window ended
// (wxID_CLOSE), or 0 when it was not shown.
int ShowJobLogDialog(wxWindow* parent, AppServices* app, TranslationRegistry* translations);
// The same with the application's own registry.
int ShowJobLogDialog(wxWindow* parent, DravoApp* app);

}  // namespace corvada
