/*
 * Runs a command-line print off the GUI thread. The constructor starts a worker that fetches the
 * printers (or takes the given list), filters the files and parses the /P, /S and /U options into
 * a CommandLinePlan. When that plan names exactly one usable printer and setting, the worker sends
 * at once. m_mutex and m_changed guard the flags m_planned, m_sendStarted, m_sendDone and
 * m_underWay, which the Wait functions and IsSending read from other threads. Send starts a
 * deferred send once the plan is known, and TakeSendResult waits for the send to end and hands
 * over its result and items.
 */
#include "app/headless/command_line_run.h"

#include <algorithm>
#include <system_error>

#include "engine/config_persistence.h"
#include "engine/local_printers.h"

namespace corvada {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Whether the options name network printers only: such a print needs no
// printer of the print server, and must not wait for one that is silent.
bool NamesNetworkPrintersOnly(const std::vector<std::string>& options) {
  // False when there is no /P option at all, and as soon as any /P does not start with NTWRK_; for
  // example, "/P:NTWRK_a /P:q" gives false.
  bool any = false;
  for (const std::string& option : options) {
    if (!StartsWith(option, "/P:")) continue;
    if (!StartsWith(std::string_view(option).substr(3), "NTWRK_")) return false;
    any = true;
  }
  return any;
}

}  // namespace

void ParseCommandLineTargets(const std::vector<std::string>& options, const PrinterEntryList& printers,
                             std::vector<PrintTarget>& targets) {
  // Without printers no target is produced, whatever the options say.
  if (printers.empty()) return;
  PrintTarget current;
  // emit keeps only targets that have a printer id and resets current after each one, so a /S or
  // /U before a /P attaches to that /P.
  const auto emit = [&] {
    if (current.printerId.empty()) return;
    targets.push_back(current);
    current = PrintTarget{};
  };
  for (const std::string& option : options) {
    // Only the exact text "/U:" counts: it marks the target under way for editing and closes it,
    // so "/P:a /S:x /U: /P:b" gives {a, x, edit} and {b}.
    if (option == "/U:") {
      current.editFlag = 1;
      emit();
    } else if (StartsWith(option, "/P:")) {
      emit();
      current.printerId = option.substr(3);
    } else if (StartsWith(option, "/S:")) {
      current.settingId = option.substr(3);
    }
  }
  emit();
}

void PlanTarget(CommandLinePlan& plan, const PrintTarget& target) {
  plan.target = target;
  plan.printer = FindPrinterById(target.printerId, plan.printers);
  // A printer without a plugin counts as not found.
  if (plan.printer && !plan.printer->GetPlugin()) plan.printer = nullptr;
  if (!plan.printer) return;
  // An unknown setting ends the planning before any file is split, and settingKnown being false
  // blocks the immediate send.
  if (!target.settingId.empty() && !plan.printer->FindSetting(target.settingId)) {
    plan.settingKnown = false;
    return;
  }
  const std::shared_ptr<FileTypeList> types = plan.printer->GetPlugin()->GetFileTypes();
  plan.accepted.clear();
  plan.unsupported.clear();
  // beep is whatever SplitFilesForPrinter returns; when the plugin gives no types, the files are
  // split against FileTypeList(0).
  plan.beep = SplitFilesForPrinter(PathList(plan.printable.begin(), plan.printable.end()),
                                   types ? *types : FileTypeList(0), plan.accepted, plan.unsupported);
  // The driver data and setting name are taken only for an edit target or a named setting; for an
  // edit target even an empty setting id is looked up.
  if (target.editFlag == 1 || !target.settingId.empty()) {
    if (const NamedSettingPtr setting = plan.printer->FindSetting(target.settingId)) {
      plan.driverData = setting->GetDriverData();
      plan.settingName = setting->GetName();
    }
  }
}

CommandLineRun::CommandLineRun(std::vector<std::string> files, std::vector<std::string> options,
                               Settings settings)
    : m_files(std::move(files)), m_options(std::move(options)), m_settings(std::move(settings)) {
  Start([this] { PlanAndMaybeSend(true); });
}

CommandLineRun::CommandLineRun(PrinterEntryList printers, std::vector<std::string> files,
                               std::vector<std::string> options, Settings settings)
    : m_files(std::move(files)), m_options(std::move(options)), m_settings(std::move(settings)) {
  m_plan.printers = std::move(printers);
  Start([this] { PlanAndMaybeSend(false); });
}

CommandLineRun::~CommandLineRun() {
  // Raises the cancel flag, which SendFiles receives as externalCancel and Update returns, then
  // waits for the worker.
  m_cancel = true;
  if (m_thread.joinable()) m_thread.join();
}

void CommandLineRun::Start(std::function<void()> work) {
  // Joins the finished planning thread before the send starts on a new one.
  if (m_thread.joinable()) m_thread.join();
  try {
    m_thread = std::thread(std::move(work));
  } catch (const std::system_error&) {
    work();  // no thread to spare: the work runs here, the caller waits
  }
}

void CommandLineRun::PlanAndMaybeSend(bool fetchPrinters) {
  CommandLinePlan& plan = m_plan;
  if (fetchPrinters) {
    // A raw-TCP print asks only the store; the rest need the print server.
    plan.printers = NamesNetworkPrintersOnly(m_options) ? StoredNetworkPrinters()
                                                        : AcquirePrinterSnapshot(&plan.serverProblem);
    // The stored queues the snapshot keeps while the server is away cannot
    // take a print now: naming one says why, as for any queue the server
    // cannot tell about.
    if (!plan.serverProblem.empty())
      std::erase_if(plan.printers,
                    [](const PrinterEntryPtr& entry) { return !entry || !entry->IsNetwork(); });
  }
  // Folders and files no printer prints are turned down here; the GUI thread
  // beeps for them.
  PathList printable;
  // Here the combined file types of all printers decide what is printable; PlanTarget narrows this
  // with the chosen printer's own types.
  FilterPrintableFiles(ToLongPaths(m_files), printable, *GetCombinedFileTypes(plan.printers), &plan.rejected);
  plan.printable.assign(printable.begin(), printable.end());
  ParseCommandLineTargets(m_options, plan.printers, plan.targets);
  // A send starts straight away only for a single target without the edit flag and at least one
  // printable file; anything else, such as two /P options, waits for Send.
  const bool determined =
      !plan.printable.empty() && plan.targets.size() == 1 && plan.targets[0].editFlag == 0;
  if (determined) PlanTarget(plan, plan.targets[0]);
  const bool sendNow = determined && plan.printer && plan.settingKnown && !plan.accepted.empty() &&
                       !(m_settings.exit && m_settings.exit->Requested());
  {
    // The flags are set under the lock before notifying, so the waiting functions see them.
    std::lock_guard lock(m_mutex);
    m_planned = true;
    m_sendStarted = sendNow;
  }
  m_changed.notify_all();
  if (sendNow) SendNow();
}

void CommandLineRun::SendNow() {
  const CommandLinePlan& plan = m_plan;
  m_items.clear();
  // Each accepted path is queued with the setting's driver data; m_items goes to SendFiles and
  // later, through TakeSendResult, back to its caller.
  for (const std::string& path : plan.accepted) m_items.push_back({path, plan.driverData});
  const GeneralSettings general = LoadGeneralSettings();
  SendFilesRequest request;
  request.printer = plan.printer->GetIdentity();
  request.plugin = plan.printer->GetPlugin();
  request.entry = ClonePrinterEntry(*plan.printer);
  request.mode = SendMode::CommandLine;
  request.externalCancel = &m_cancel;
  request.progress = this;
  request.savedCopies.enabled = general.SaveSentPdl;
  request.savedCopies.folder = general.SaveSentPdlPath;
  request.savedCopies.limitMb = general.SaveSentPdlLimitInMb;
  request.timings = m_settings.timings;
  m_result = SendFiles(request, m_items);
  if (m_settings.onSendEnded) {
    // Spooler jobs are recorded only once the spooler monitor saw them end.
    const bool allRecorded = m_result.ok && m_items.empty() && plan.rejected.empty() &&
                             plan.unsupported.empty() && plan.printer->IsNetwork();
    m_settings.onSendEnded(allRecorded);
  }
  {
    std::lock_guard lock(m_mutex);
    m_sendDone = true;
  }
  m_changed.notify_all();
}

bool CommandLineRun::Update(int value, const std::u16string& text) {
  // True only for the first non-negative progress value; m_reportedUnderWay limits the
  // notification to that first call.
  const bool underWay = value >= 0 && !m_reportedUnderWay;
  {
    std::lock_guard lock(m_mutex);
    m_progress.position = value;
    if (m_progress.text != text) m_progress.text = text;
    if (underWay) m_underWay = true;
  }
  if (underWay) {
    m_reportedUnderWay = true;
    m_changed.notify_all();
  }
  // The end of the session leaves the file its allowance, then cuts it.
  if (m_settings.exit && m_settings.exit->AllowanceOver(m_settings.exitAllowance)) CancelForExit();
  // Returns the cancel flag, which the destructor also raises.
  return m_cancel;
}

CommandLineRun::Progress CommandLineRun::LastProgress() const {
  std::lock_guard lock(m_mutex);
  return m_progress;
}

bool CommandLineRun::WaitForPlan(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, limit, [this] { return m_planned; });
}

void CommandLineRun::WaitUntilUnderWay(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  // Returns once planning is done and either no send started, the send ended or the first progress
  // arrived, or else once limit has passed.
  m_changed.wait_for(lock, limit,
                     [this] { return m_planned && (!m_sendStarted || m_sendDone || m_underWay); });
}

void CommandLineRun::Send() {
  {
    std::lock_guard lock(m_mutex);
    // Only one send per run: a second call, or a call before the plan is ready, does nothing.
    if (!m_planned || m_sendStarted) return;
    m_sendStarted = true;
  }
  // Having nothing to send still counts as a finished send, so WaitForSend and TakeSendResult
  // return.
  if (!m_plan.printer || m_plan.accepted.empty()) {
    std::lock_guard lock(m_mutex);
    m_sendDone = true;
    return;
  }
  Start([this] { SendNow(); });
}

bool CommandLineRun::IsSending() const {
  std::lock_guard lock(m_mutex);
  return m_sendStarted && !m_sendDone;
}

bool CommandLineRun::WaitForSend(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  // True at once when no send was started.
  return m_changed.wait_for(lock, limit, [this] { return !m_sendStarted || m_sendDone; });
}

SendFilesResult CommandLineRun::TakeSendResult(std::deque<SendFileItem>& left) {
  {
    std::unique_lock lock(m_mutex);
    // Waits without a time limit.
    m_changed.wait(lock, [this] { return !m_sendStarted || m_sendDone; });
  }
  // Joining the worker makes its writes to m_items and m_result visible before they are moved out.
  if (m_thread.joinable()) m_thread.join();
  left = std::move(m_items);
  // Cleared so that the moved-from deque is left empty.
  m_items.clear();
  return std::move(m_result);
}

}  // namespace corvada
