// The job history window: the shared job history as a read-only list, newest
// first, and its export to a CSV file. What it shows and writes is
// job_log_export's; this file is the window. GUI thread only.
#pragma once

#include <string>

#include "controls/common_dialog.h"

class DravoApp;
class QvCcBitmapButton;
class QvCcListCtrl;
class TranslationRegistry;

class JobLogDialog : public CommonDialog {
 public:
  // Builds the window from the XRC panel "JobLogDialog" and fills the list;
  // IsCreated() says whether every control was found. Texts go through
  // translations, so they follow language changes.
  JobLogDialog(wxWindow* parent, AppServices* app, TranslationRegistry* translations);

  QvCcListCtrl* GetHistoryList() const { return m_historyList; }
  QvCcBitmapButton* GetExportButton() const { return m_exportButton; }

  // Asks for a file (through the file-dialog seam) and exports into it.
  void OnExport(wxCommandEvent& event);
  // Exports the history into path, with a progress dialog; a failure is told
  // in one message naming the file, a cancel leaves no file and says nothing.
  // Returns whether the file was written.
  bool ExportTo(const std::string& path);

 private:
  void BuildList();
  void FillList();
  void ShowError(const wxString& message);
  void OnClose(wxCommandEvent& event);
  void OnCloseWindow(wxCloseEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void CloseWithId();

  TranslationRegistry* m_translations;
  QvCcListCtrl* m_historyList = nullptr;
  QvCcBitmapButton* m_exportButton = nullptr;
  int m_columns[6] = {-1, -1, -1, -1, -1, -1};
};

// Opens the job history window modally over parent, unless one is open
// already or parent or app is missing. Returns how the window ended
// (wxID_CLOSE), or 0 when it was not shown.
int ShowJobLogDialog(wxWindow* parent, AppServices* app, TranslationRegistry* translations);
// The same with the application's own registry.
int ShowJobLogDialog(wxWindow* parent, DravoApp* app);
