// The program's application object: the start-up sequence, the single
// instance, the main window and the tray icon, and the exit sequence. The
// printer list, the hot folders and the list operations are DravoAppCore's.
#pragma once

#include <wx/app.h>

#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/dravo_app_core.h"
#include "app/exit_codes.h"
#include "controls/app_services.h"
#include "platform/exit_signals.h"
#include "platform/session_inhibitor.h"
#include "platform/single_instance.h"

class MainDialog;
class TaskBarIcon;

class DravoApp : public wxApp, public DravoAppCore, public AppServices {
 public:
  DravoApp();
  ~DravoApp() override;

  bool OnInit() override;

  // What the dialog bases need of the application.
  wxWindow* GetAppTopWindow() const override;
  bool HasMainWindow() const override { return m_mainDialog != nullptr; }
  int OnExit() override;

  // The program's arguments after its name, byte for byte as main() received
  // them; OnInit scans these.
  static void SetProgramArguments(std::vector<std::string> arguments);

  // How the process ends when OnInit returned false.
  ExitCode GetStartupExitCode() const { return m_startupExitCode; }
  StartMode GetStartMode() const { return m_startMode; }
  // Null once the window is destroyed.
  MainDialog* GetMainDialog() const { return m_mainDialog; }

  // Shows and raises the main window (a second start asked for it).
  void ShowMainDialog();
  // Ends the main loop, after which the exit sequence runs.
  void RequestExit();
  // Prints the files of the command line and returns; the process then ends.
  void PrintCommandLineFiles();
  // Whether the session may end now; asks when jobs are active.
  bool ConfirmEndSession();

 protected:
  wxWindow* GetQuestionParent() const override;
  int GetPrintingCount() const override;
  void ApplyTrayState(TrayState state) override;

 private:
  void OnWorkerEvent(wxThreadEvent& event);
  void OnQueryEndSession(wxCloseEvent& event);
  void OnMainDialogDestroyed(wxWindowDestroyEvent& event);

  std::shared_ptr<EventPrintWorkerHost> m_workerHost;
  MainDialog* m_mainDialog = nullptr;
  std::unique_ptr<TaskBarIcon> m_taskBarIcon;
  StartMode m_startMode = StartMode::Normal;
  std::vector<std::string> m_commandLineFiles;
  std::vector<std::string> m_commandLineOptions;
  std::unique_ptr<SingleInstance> m_instance;
  ExitSignalWatcher m_exitSignals;
  ShutdownInhibitor m_inhibitor;
  ExitCode m_startupExitCode = ExitCode::Success;

  wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(DravoApp);
