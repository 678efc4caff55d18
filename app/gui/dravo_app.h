// The program's application object: the start-up sequence, the single
// instance, the main window and the tray icon, and the exit sequence. The
// printer list, the hot folders and the list operations are DravoAppCore's.
#pragma once

#include <wx/app.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/gui/dravo_app_core.h"
#include "app/gui/main_dialog.h"
#include "app/gui/print_progress_dialog.h"
#include "app/gui/printer_change_follower.h"
#include "app/gui/printer_fetch.h"
#include "app/gui/task_bar_icon.h"
#include "app/gui/translation_registry.h"
#include "app/headless/command_line.h"
#include "app/headless/command_line_run.h"
#include "app/headless/exit_codes.h"
#include "common/paths.h"
#include "controls/app_services.h"
#include "platform/exit_signals.h"
#include "platform/session_inhibitor.h"
#include "platform/single_instance.h"

namespace corvada {

class DravoApp : public wxApp,
                 public DravoAppCore,
                 public AppServices,
                 public TrayIconHost,
                 public MainWindowHost {
 public:
  DravoApp();
  ~DravoApp() override;

  bool OnInit() override;

  // What the dialog bases need of the application.
  wxWindow* GetAppTopWindow() const override;
  bool HasMainWindow() const override { return m_mainDialog != nullptr; }
  int OnExit() override;

  // How the process ends when OnInit returned false.
  ExitCode GetStartupExitCode() const { return m_startupExitCode; }
  StartMode GetStartMode() const { return m_startMode; }
  // Null once the window is destroyed.
  MainDialog* GetMainDialog() const { return m_mainDialog; }

  // Shows and raises the main window (a second start asked for it).
  void ShowMainDialog();
  // Ends the program as the end of a session does (an exit signal asks for
  // it): stores the main window's position at once, ends every open dialog,
  // then closes the main window without a question; the exit sequence follows.
  void RequestExit();
  // Prints the files of the command line and returns; the process then ends.
  void PrintCommandLineFiles();
  // Whether the session may end now; asks when jobs are active.
  bool ConfirmEndSession();

  // The window translation registry (see translation_registry.h).
  wxWindow* TranslateControl(wxWindow* window, TextId id) {
    return m_translations.TranslateControl(window, id);
  }
  wxString TranslateByCallback(std::unique_ptr<TranslationCallback> callback, bool callNow, TextId id) {
    return m_translations.TranslateByCallback(std::move(callback), callNow, id);
  }
  int AddTranslatedColumn(QvCcListCtrl* list, TextId id) {
    return m_translations.AddTranslatedColumn(list, id);
  }
  void SetLanguage() { m_translations.SetLanguage(); }
  void RegisterTranslation(TranslationEntry entry) { m_translations.RegisterTranslation(std::move(entry)); }
  void SetWrappedLabel(wxStaticText* text, TextId id) { m_translations.SetWrappedLabel(text, id); }
  TranslationRegistry& GetTranslations() override { return m_translations; }

  // What the main window asks.
  DravoAppCore& GetAppCore() override { return *this; }
  void EndProgram() override { EndMainLoop(); }
  void OnPrintRunEnded() override;
  const ExitAllowance* GetExitAllowance() const override { return &m_exitAllowance; }
  std::string GetSilentPrintServer() const override { return m_silentPrintServer; }
  bool MayAskPrintServer() const override { return m_fetchedSequence > 0 && m_silentPrintServer.empty(); }

  // What the tray icon asks.
  void RunTrayCommand(TrayCommand command) override { OnTrayCommand(command); }
  void ShowMainWindow() override { ShowMainDialog(); }

 protected:
  wxWindow* GetQuestionParent() const override;
  int GetPrintingCount() const override;
  void ApplyTrayState(TrayState state) override;
  // During the main window's print run the exit waits for the run's end: the
  // run's frames and windows are on the stack.
  void EndMainLoop() override;

 private:
  void OnWorkerEvent(wxThreadEvent& event);
  void OnQueryEndSession(wxCloseEvent& event);
  void OnMainDialogDestroyed(wxWindowDestroyEvent& event);
  // Problems met away from any window: logged at once, shown to the user once
  // the main window is up (from any thread).
  void QueueNotice(const std::string& text);
  void ShowQueuedNotices();
  // A step of the exit a signal asked for: ends open dialogs, then closes the
  // main window as the end of a session does; runs again until it could.
  void ContinueExit();
  // A result of the printer fetch: the printers join the list, the hot
  // folders on them start, and the window says whether the server answers.
  void OnPrintersFetched(const PrinterFetch::Result& result);

  std::shared_ptr<EventPrintWorkerHost> m_workerHost;
  TranslationRegistry m_translations;
  MainDialog* m_mainDialog = nullptr;
  // Follows the print server's printers while the program runs, window shown or not.
  std::unique_ptr<PrinterChangeFollower> m_printerChanges;
  // Asks the print server for its printers at start, until it answers.
  std::unique_ptr<PrinterFetch> m_printerFetch;
  std::uint64_t m_fetchedSequence = 0;
  // The print server that does not answer; empty when it does (GUI thread).
  std::string m_silentPrintServer;
  // Handed to the toolkit's deferred deletion at exit: its events may still be queued.
  TaskBarIcon* m_taskBarIcon = nullptr;
  StartMode m_startMode = StartMode::Normal;
  std::vector<std::string> m_commandLineFiles;
  std::vector<std::string> m_commandLineOptions;
  // Command-line printing starts with the process, before the toolkit
  // (ProgramStart): the end of the session it may meet, and the run itself.
  std::shared_ptr<ExitRequest> m_exitRequest = std::make_shared<ExitRequest>();
  std::unique_ptr<CommandLineRun> m_commandLineRun;
  std::unique_ptr<SingleInstance> m_instance;
  ExitSignalWatcher m_exitSignals;
  bool m_exitRequested = false;
  // Started by an exit signal on the watcher's thread: a print run of the
  // main window learns of it at once, not only once the run ends.
  ExitAllowance m_exitAllowance{ExitTimings{}.jobLimit};
  std::chrono::steady_clock::time_point m_exitStarted;
  wxTimer m_exitTimer;
  // Set on the signal watcher's thread; read by m_exitWatch on the GUI thread.
  std::atomic<bool> m_exitSignalled{false};
  wxTimer m_exitWatch;
  ExitCode m_startupExitCode = ExitCode::Success;
  bool m_exitAfterPrintRun = false;
  std::mutex m_noticeMutex;
  std::vector<std::string> m_notices;       // guarded by m_noticeMutex
  std::atomic<bool> m_noticesShown{false};  // set once notices can be shown

  wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(DravoApp);

// The XRC handlers (the image handler, the standard ones, the project's
// controls in front) and the program's XRC documents and pictures. Once, at
// start-up, after the image handlers.
void LoadProgramResources();

// EnsureFolderExists asks and reports through message boxes of the program
// (the folder prompt handler start-up installs).
bool AnswerFolderPrompt(const FolderPrompt& prompt);

}  // namespace corvada
