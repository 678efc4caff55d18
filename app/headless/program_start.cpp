#include "app/headless/program_start.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "app/headless/exit_codes.h"
#include "common/language_file.h"
#include "common/text_table.h"
#include "engine/config_persistence.h"
#include "engine/local_printers.h"
#include "engine/plugin_context.h"

namespace corvada {

namespace {

// How long loading the user interface waits for a command-line print to get
// under way: the loader's lock would hold the plug-in's loading back for the
// whole of the toolkit's. A print that waits for a print server or a printer
// waking up does not hold the interface back for long.
constexpr std::chrono::milliseconds kRunHeadStart{500};

std::atomic<ProgramStart*> g_current{nullptr};
std::atomic<bool> g_toolkitGlKeptOff{false};

}  // namespace

void KeepToolkitGlOff() {
  if (std::getenv("GDK_GL")) return;
  g_toolkitGlKeptOff = setenv("GDK_GL", "disable", 0) == 0;
}

bool ToolkitGlKeptOff() { return g_toolkitGlKeptOff; }

ProgramStart::ProgramStart(std::vector<std::string> arguments) : m_arguments(std::move(arguments)) {
  g_current = this;
  // Before the first read of the store, which may already find it damaged.
  SetNoticeHandler([this](NoticeKind kind, const std::string& text) { OnNotice(kind, text); });
  // Printers get plug-ins only from paths discovery vouches for.
  InstallDiscoveredPluginLookup();
  // A plug-in that wakes a network printer needs its hardware address.
  InstallJobPrinterLookup();
  {
    // A store that is locked or damaged says so in the language it names.
    const HeldNotices held;
    InstallLanguageFile();
    SelectStartupLanguage(GetDefaultLanguage(), ReadStoredLanguage());
  }
  CommandLineScan scan = ScanCommandLine(m_arguments);
  if (scan.startMode == StartMode::Print) StartCommandLineRun(std::move(scan));
}

ProgramStart::~ProgramStart() {
  // The process ends next: a signal from now on must not cut that short.
  m_exitSignals.StopCalls();
  m_run.reset();
  SetNoticeHandler({});
  g_current = nullptr;
}

ProgramStart* ProgramStart::Current() { return g_current.load(); }

void ProgramStart::StartCommandLineRun(CommandLineScan scan) {
  // The end of the session may come at any time of a print, also while the
  // interface loads: it ends the print in order, not by the default death.
  // Without the watcher (another runs, or no thread) a signal ends the
  // process as by default: there is no other way to run the print on.
  (void)m_exitSignals.Start([this](int) { OnExitSignal(); });
  CommandLineRun::Settings runSettings;
  runSettings.exit = m_exitRequest;
  // A print that went whole to its printer and is recorded has nothing left
  // to show: the process ends with it, whether or not the interface is up.
  runSettings.onSendEnded = [exit = m_exitRequest](bool allRecorded) {
    if (!allRecorded || exit->Requested()) return;
    std::fflush(nullptr);
    ::_exit(ToInt(ExitCode::Success));
  };
  m_run = std::make_unique<CommandLineRun>(std::move(scan.files), std::move(scan.options),
                                           std::move(runSettings));
  m_run->WaitUntilUnderWay(kRunHeadStart);
}

void ProgramStart::OnNotice(NoticeKind kind, const std::string& text) {
  std::fprintf(stderr, "Corvada Hot Folder: %s\n", text.c_str());
  // A skipped record is for the log; the rest cost the user settings or records.
  if (kind == NoticeKind::RecordSkipped) return;
  std::lock_guard lock(m_mutex);
  if (m_noticeSink) {
    m_noticeSink(text);
  } else {
    m_heldNotices.push_back(text);
  }
}

void ProgramStart::SetNoticeSink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(m_mutex);
  m_noticeSink = std::move(sink);
  if (!m_noticeSink) return;
  for (const std::string& text : m_heldNotices) m_noticeSink(text);
  m_heldNotices.clear();
}

void ProgramStart::SetExitFollowUp(std::function<void()> followUp) {
  std::lock_guard lock(m_mutex);
  m_exitFollowUp = std::move(followUp);
}

void ProgramStart::OnExitSignal() {
  m_exitRequest->Request();
  std::lock_guard lock(m_mutex);
  if (m_exitFollowUp) m_exitFollowUp();
}

}  // namespace corvada
