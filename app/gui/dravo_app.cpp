#include "app/gui/dravo_app.h"

#include <unistd.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>
#include <wx/imagtiff.h>
#include <wx/msgdlg.h>
#include <wx/notifmsg.h>
#include <wx/progdlg.h>
#include <wx/thread.h>
#include <wx/xrc/xmlres.h>

#include <cstdio>
#include <future>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/gui/command_line_print.h"
#include "app/gui/hot_folder_panel.h"
#include "app/gui/layout_report.h"
#include "app/gui/main_dialog.h"
#include "app/gui/print_progress_dialog.h"
#include "app/gui/task_bar_icon.h"
#include "app/gui/xrc_registration.h"
#include "app/headless/program_start.h"
#include "common/language_file.h"
#include "common/notices.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/text_table.h"
#include "controls/control_xml_handlers.h"
#include "controls/dialog_helpers.h"
#include "controls/message_box.h"
#include "controls/xrc_image.h"
#include "controls/xrc_resources.h"
#include "engine/config_persistence.h"
#include "engine/local_printers.h"
#include "engine/plugin_context.h"
#include "engine/plugin_host.h"
#include "platform/gui/open_dialogs.h"
#include "platform/gui/toolkit_translations.h"
#include "platform/spooler.h"

namespace corvada {

namespace {

constexpr const char* kAppName = "Corvada Hot Folder";

// The C library's locale is process-wide and read by every thread: it only
// changes on the GUI thread, where the language is chosen.
// The toolkit's own words (the help viewer's) follow the locale.
void ApplyLocale(const std::string& locale) {
  // A locale that is not installed leaves the current one; without a catalog
  // the toolkit's words stay English.
  (void)ApplyCLocale(locale);
  (void)UseToolkitTranslations(locale);
}

void ApplyLocaleOnGuiThread(const std::string& locale) {
  if (wxThread::IsMain()) {
    ApplyLocale(locale);
  } else if (wxTheApp) {
    wxTheApp->CallAfter([locale] { ApplyLocale(locale); });
  }
}

// How long a second start tries to reach the running instance before it says
// that it waits for it: the running one may still be starting, or ending.
constexpr std::chrono::milliseconds kInstanceWaitNotice{2000};

// How long the start waits for the print server's printers before it shows
// the window without them: a server that answers does so well within it.
constexpr std::chrono::milliseconds kPrinterFetchWait{1000};

// How often the GUI thread looks whether an exit signal came.
constexpr int kExitWatchInterval = 250;

// Acquires the single-instance lock or hands over to the running instance;
// while that takes longer than a moment, the user sees that this start waits
// for it, and may give up.
SingleInstance::Result AcquireInstance(SingleInstance& instance) {
  std::promise<SingleInstance::Result> done;
  std::future<SingleInstance::Result> result = done.get_future();
  std::thread worker;
  try {
    worker = std::thread([&] { done.set_value(instance.Acquire()); });
  } catch (const std::system_error&) {
    return instance.Acquire();
  }
  if (result.wait_for(kInstanceWaitNotice) == std::future_status::timeout) {
    const std::string text = WideToUtf8(GetText(TextId::MSG_LBL_INSTANCE_WAITING));
    std::fprintf(stderr, "%s: %s\n", kAppName, text.c_str());
    const StartupEventLoop loop;
    wxProgressDialog waiting(kAppName, wxString::FromUTF8(text), 100, nullptr,
                             wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_AUTO_HIDE);
    // Left alone, GTK's stock button speaks the locale's language, not the program's.
    if (wxWindow* cancel = waiting.FindWindow(wxID_CANCEL);
        SetLabelIfChanged(cancel, wxString::FromUTF8(WideToUtf8(GetText(TextId::PROGRESS_BTN_CANCEL)))))
      RelayoutWindow(cancel);
    while (result.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout)
      if (!instance.Cancelled() && !waiting.Pulse()) instance.Cancel();
  }
  worker.join();
  return result.get();
}

void AddImageHandler(wxImageHandler* handler) {
  if (wxImage::FindHandler(handler->GetType())) {
    delete handler;
    return;
  }
  wxImage::AddHandler(handler);
}

}  // namespace

void LoadProgramResources() {
  wxXmlResource::Get()->AddHandler(new wxImageXmlHandler);
  wxXmlResource::Get()->InitAllHandlers();
  // The project's own controls and windows, in front of the standard handlers.
  RegisterProgramXrcClasses();
  RegisterDialogResources();
  RegisterBitmapResources();
  RegisterAboutResources();
}

bool AnswerFolderPrompt(const FolderPrompt& prompt) {
  MessageBoxRequest request;
  request.parent = prompt.parent;
  request.message = wxString::FromUTF8(prompt.message);
  request.caption = wxString::FromUTF8(prompt.caption);
  request.style =
      prompt.kind == FolderPrompt::Kind::Question ? (wxYES_NO | wxICON_QUESTION) : (wxOK | wxICON_ERROR);
  return ShowMessageBox(request) == wxID_YES;
}

DravoApp::DravoApp()
    : DravoAppCore(std::make_shared<EventPrintWorkerHost>(this)),
      m_translations([this] { UpdateTrayState(); }) {
  // Kept typed so that the exit sequence can detach it.
  m_workerHost = std::static_pointer_cast<EventPrintWorkerHost>(GetWorkerHost());
  // The start steps read the store, found the plug-ins and the language, and
  // started a command-line print: this object takes over what they started.
  ProgramStart* start = ProgramStart::Current();
  if (!start) return;
  start->SetNoticeSink([this](const std::string& text) { QueueNotice(text); });
  m_exitRequest = start->GetExitRequest();
  m_commandLineRun = start->TakeCommandLineRun();
  // A box or dialog waiting for the user ends as its close box would.
  start->SetExitFollowUp([this] { CallAfter([] { EndOpenDialogs(); }); });
}

DravoApp::~DravoApp() {
  // Its thread queues calls to this object.
  m_printerFetch.reset();
  if (ProgramStart* start = ProgramStart::Current()) {
    start->SetNoticeSink({});
    start->SetExitFollowUp({});
  }
  if (GetAppServices() == this) SetAppServices(nullptr);
}

wxWindow* DravoApp::GetAppTopWindow() const { return GetTopWindow(); }

bool DravoApp::OnInit() {
  SetAppName(kAppName);
  SetAppServices(this);
  InstallLayoutReport();
  // The toolkit's start-up took the locale from the environment: the chosen
  // language's locale goes on again, where installed.
  SetLocaleApplier(ApplyLocaleOnGuiThread);
  SelectLanguage(SelectLanguage());

  AddImageHandler(new wxPNGHandler);
  AddImageHandler(new wxJPEGHandler);
  AddImageHandler(new wxTIFFHandler);

  LoadProgramResources();
  SetFolderPromptHandler(AnswerFolderPrompt);

  // The arguments as the user gave them: the GUI library's copy is converted
  // through the locale, which loses names that are not in its encoding.
  const ProgramStart* start = ProgramStart::Current();
  CommandLineScan scan = ScanCommandLine(start ? start->Arguments() : std::vector<std::string>());
  m_startMode = scan.startMode;
  m_commandLineFiles = std::move(scan.files);
  m_commandLineOptions = std::move(scan.options);
  if (m_startMode == StartMode::Print) {
    PrintCommandLineFiles();
    return false;
  }

  m_instance = std::make_unique<SingleInstance>(GetInstanceRuntimeDirectory());
  switch (AcquireInstance(*m_instance)) {
    case SingleInstance::Result::First:
      break;
    case SingleInstance::Result::Forwarded:
      m_startupExitCode = ExitCode::Success;
      return false;
    case SingleInstance::Result::Failed:
      m_startupExitCode = ExitCode::InstanceCheckFailed;
      return false;
    case SingleInstance::Result::NotReached: {
      m_startupExitCode = ExitCode::InstanceNotReached;
      // The user stopped waiting, and knows why it ended.
      if (m_instance->Cancelled()) return false;
      // Started from a menu, the user would otherwise see nothing at all.
      const std::string text = WideToUtf8(GetText(TextId::MSG_LBL_INSTANCE_NOTANSWERING));
      std::fprintf(stderr, "%s: %s\n", kAppName, text.c_str());
      MessageBoxRequest request;
      request.message = wxString::FromUTF8(text);
      request.style = wxOK | wxICON_EXCLAMATION;
      ShowMessageBox(request);
      return false;
    }
  }
  // From here on the end of the session or a kill request runs the normal
  // exit sequence.
  // Without the watcher a signal ends the process as by default; the journal
  // resumes its files at the next start.
  (void)m_exitSignals.Start([this](int) {
    m_exitAllowance.Request();
    m_exitSignalled = true;
    CallAfter(&DravoApp::RequestExit);
  });
  // The queued call may be held back (a wait that lets only some events
  // through); the signal is also looked for on a timer, so it is never lost.
  m_exitWatch.SetOwner(this);
  Bind(
      wxEVT_TIMER,
      [this](wxTimerEvent&) {
        if (m_exitSignalled && !m_exitRequested) RequestExit();
        if (m_exitRequested) m_exitWatch.Stop();
      },
      m_exitWatch.GetId());
  m_exitWatch.Start(kExitWatchInterval);

  // The print server is asked on a thread: one that takes the connection and
  // never answers must not keep the window away. Its printers join the list
  // once it answers; until then it is not asked on this thread either.
  m_printerFetch = std::make_unique<PrinterFetch>([this](PrinterFetch::Result result) {
    CallAfter([this, result = std::move(result)] { OnPrintersFetched(result); });
  });
  if (const std::optional<PrinterFetch::Result> first = m_printerFetch->WaitForFirst(kPrinterFetchWait)) {
    OnPrintersFetched(*first);
  } else {
    // Slow or silent: the window says which once the server answered or the
    // request's time ran out.
    ReconcilePrinters(PrintersWithoutServer());
  }
  SetSnapshotSource(
      [this] { return MayAskPrintServer() ? AcquirePrinterSnapshot() : PrintersWithoutServer(); });

  // The hot folders are watched before the main window is built: a large
  // printer list takes a while to lay out, and files dropped meanwhile must
  // not wait for it.
  Bind(EVT_WORKER_STATE, &DravoApp::OnWorkerEvent, this);
  StartMonitoring();

  m_mainDialog = new MainDialog(this);
  if (!m_mainDialog->IsCreated()) {
    m_mainDialog->Destroy();
    m_mainDialog = nullptr;
    m_printerFetch.reset();
    StopMonitoring(StopMode::CancelJobs);
    m_startupExitCode = ExitCode::StartupFailed;
    return false;
  }
  m_mainDialog->Bind(wxEVT_DESTROY, &DravoApp::OnMainDialogDestroyed, this);
  SetTopWindow(m_mainDialog);

  // Made even without a tray: a tray host started later embeds it.
  m_taskBarIcon = new TaskBarIcon;
  m_taskBarIcon->SetUp(wxXmlResource::Get()->LoadIcon("appicon"), this);

  m_printerChanges = std::make_unique<PrinterChangeFollower>([this] {
    if (m_mainDialog) m_mainDialog->OnPrintersChanged();
  });
  m_printerChanges->Start();

  if (m_startMode == StartMode::Tray) {
    m_mainDialog->MinimizeToTray();
  } else {
    m_mainDialog->Show();
  }

  UpdateTrayState();
  m_noticesShown = true;
  CallAfter(&DravoApp::ShowQueuedNotices);
  // Answer later starts only now that the window and the hot folders exist.
  // Without a listener a later start is not answered and tells its user so.
  (void)m_instance->StartListening([this] { CallAfter(&DravoApp::ShowMainDialog); });
  return true;
}

int DravoApp::OnExit() {
  // Nothing may queue calls to this object once it is going away; a signal
  // from now on finds the exit under way, which must not die half way.
  m_exitSignals.StopCalls();
  m_exitWatch.Stop();
  m_exitTimer.Stop();
  m_printerFetch.reset();
  if (m_instance) m_instance->StopListening();
  // Cancels the subscription while the server may still be asked.
  m_printerChanges.reset();

  // Jobs of hot folders share the allowance that an exit signal started.
  RunExitSequence(m_exitAllowance.Requested() ? std::optional(m_exitAllowance.Left()) : std::nullopt);
  // Everything is saved: a start waiting for the lock may take over now.
  m_instance.reset();
  m_workerHost->Detach();
  if (m_taskBarIcon) {
    m_taskBarIcon->Destroy();
    m_taskBarIcon = nullptr;
  }
  return wxApp::OnExit();
}

void DravoApp::OnPrintersFetched(const PrinterFetch::Result& result) {
  // The first result comes twice at start: waited for, and queued.
  if (result.sequence <= m_fetchedSequence) return;
  const bool wasWaiting = !MayAskPrintServer();
  // Until the first result, the list is built from nothing or from the store
  // alone: only the server's answer tells whether the store needs to change.
  const bool first = m_fetchedSequence == 0;
  m_fetchedSequence = result.sequence;
  m_silentPrintServer = result.silentServer;
  const bool changed = ReconcilePrinters(result.printers);
  // Without the silent server's queues the list is not stored: its printers
  // would count as gone. Not stored, the reconciled list is found again at the
  // next start. The first list is stored only where it differs from the
  // store: a start writes nothing of its own.
  if (changed && !(first && result.storedAsIs) && m_silentPrintServer.empty())
    (void)SavePrinters(GetPrinters());
  if (!m_mainDialog) return;  // the start goes on with these printers
  m_mainDialog->SetSilentPrintServer(m_silentPrintServer);
  if (changed) m_mainDialog->OnPrinterListChanged();
  if (wasWaiting && m_silentPrintServer.empty()) StartMonitoring();
}

void DravoApp::ShowMainDialog() {
  if (m_mainDialog) m_mainDialog->ShowAndRaise();
}

void DravoApp::RequestExit() {
  if (m_exitRequested) {
    // Asked again: the exit goes on from where it is, unless its timer drives it.
    if (!m_exitTimer.IsRunning()) ContinueExit();
    return;
  }
  m_exitRequested = true;
  m_exitAllowance.Request();
  // Kept first, whatever the windows still do: the session may not wait.
  if (m_mainDialog) {
    const wxRect frame = m_mainDialog->GetRect();
    // Not kept, the next window opens where the toolkit puts it.
    (void)WriteMainWindowRect(WindowRect{frame.x, frame.y, frame.width, frame.height});
  }
  m_exitStarted = std::chrono::steady_clock::now();
  m_exitTimer.SetOwner(this);
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { ContinueExit(); }, m_exitTimer.GetId());
  ContinueExit();
}

void DravoApp::ContinueExit() {
  // Dialogs with loops of their own end first: the main window closes only
  // once every loop above the main one has returned.
  const bool dialogs = EndOpenDialogs() > 0 || CountOpenDialogs() > 0;
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  const bool nested = active && active != GetMainLoop();
  if (dialogs || nested) {
    // A loop that no dialog owns (an export's progress) is left to end by
    // itself for a while, then made to.
    if (nested && std::chrono::steady_clock::now() - m_exitStarted > std::chrono::seconds(5)) active->Exit();
    if (!m_exitTimer.IsRunning()) m_exitTimer.Start(50);
    return;
  }
  m_exitTimer.Stop();
  if (m_mainDialog && !m_mainDialog->IsBeingDeleted()) {
    // The main window's own close path, as at the end of a session: no question.
    m_mainDialog->SetSessionEnding(true);
    m_mainDialog->Close(true);
  }
  EndMainLoop();
}

void DravoApp::EndMainLoop() {
  if (m_mainDialog && m_mainDialog->GetPrintingCount() > 0) {
    m_exitAfterPrintRun = true;
    return;
  }
  ExitMainLoop();
}

void DravoApp::OnPrintRunEnded() {
  if (!m_exitAfterPrintRun) return;
  m_exitAfterPrintRun = false;
  CallAfter(&DravoApp::EndMainLoop);
}

void DravoApp::PrintCommandLineFiles() {
  std::vector<std::string> files = std::move(m_commandLineFiles);
  m_commandLineFiles.clear();
  CommandLinePrintSettings settings;
  settings.translations = &m_translations;
  settings.boxWhenNoTerminal = true;
  settings.exit = m_exitRequest;
  // The run found the printers (and is sending when the options named all):
  // they are not saved, this process only prints and ends.
  if (!m_commandLineRun)
    m_commandLineRun = std::make_unique<CommandLineRun>(std::move(files), m_commandLineOptions,
                                                        CommandLineRunSettings(settings));
  const CommandLinePrintResult result = RunCommandLinePrint(*m_commandLineRun, settings);
  m_commandLineRun.reset();
  // No worker ran in this process: the plug-ins can go at once.
  UnloadAllPlugins();
  // A script that started the program learns why, not only that, it failed.
  std::istringstream lines(FormatUnprintedLines(result));
  for (std::string line; std::getline(lines, line);) std::fprintf(stderr, "%s: %s\n", kAppName, line.c_str());
  m_startupExitCode = CommandLinePrintExitCode(result.outcome);
}

bool DravoApp::ConfirmEndSession() {
  // The workers hold the session's end off while they run.
  if (!GetPrintQueue().AreJobsActive()) return true;
  if (AskCancelActiveJobs(ActiveJobsQuestion::LogOff) != StopMode::CancelJobs) return false;
  SessionEndHold::LetSessionEnd();
  return true;
}

wxWindow* DravoApp::GetQuestionParent() const { return m_mainDialog; }

int DravoApp::GetPrintingCount() const { return m_mainDialog ? m_mainDialog->GetPrintingCount() : 0; }

void DravoApp::ApplyTrayState(TrayState state) {
  if (m_taskBarIcon) m_taskBarIcon->SetState(state);
}

void DravoApp::OnWorkerEvent(wxThreadEvent&) { UpdateTrayState(); }

void DravoApp::QueueNotice(const std::string& text) {
  {
    std::lock_guard<std::mutex> guard(m_noticeMutex);
    m_notices.push_back(text);
  }
  if (m_noticesShown) CallAfter(&DravoApp::ShowQueuedNotices);
}

void DravoApp::ShowQueuedNotices() {
  std::vector<std::string> notices;
  {
    std::lock_guard<std::mutex> guard(m_noticeMutex);
    notices.swap(m_notices);
  }
  // A desktop notification, never a modal box: nothing may wait for an answer
  // while hot folders run or the session ends.
  for (const std::string& text : notices) {
    wxNotificationMessage message(kAppName, wxString::FromUTF8(text), m_mainDialog, wxICON_WARNING);
    message.Show(wxNotificationMessage::Timeout_Auto);
  }
}

void DravoApp::OnQueryEndSession(wxCloseEvent& event) {
  if (!m_mainDialog) {
    event.Skip();
    return;
  }
  if (ConfirmEndSession()) {
    // The session ends: the main window closes without asking.
    m_mainDialog->SetSessionEnding(true);
    event.Skip();
  } else if (event.CanVeto()) {
    event.Veto();
  }
}

void DravoApp::OnMainDialogDestroyed(wxWindowDestroyEvent& event) {
  event.Skip();
  if (event.GetEventObject() == m_mainDialog) m_mainDialog = nullptr;
}

// The event table stays last, out of clang-format's reach.
// clang-format off
wxBEGIN_EVENT_TABLE(DravoApp, wxApp)
  EVT_QUERY_END_SESSION(DravoApp::OnQueryEndSession)
wxEND_EVENT_TABLE()

}  // namespace corvada
