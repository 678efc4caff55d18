#include "app/gui/command_line_print.h"

#include <sys/stat.h>
#include <unistd.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>

#include "app/gui/popup_menu.h"
#include "app/gui/print_progress_dialog.h"
#include "app/gui/shell_helpers.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/trusted_location.h"
#include "controls/message_box.h"
#include "engine/config_persistence.h"
#include "engine/job_history.h"
#include "engine/job_sender.h"
#include "engine/local_printers.h"
#include "engine/plugin_discovery.h"
#include "engine/spooler_monitor.h"
#include "platform/spooler.h"

namespace corvada {

namespace {

// How often the GUI thread looks at a run it shows.
constexpr std::chrono::milliseconds kFollowInterval{50};
// How long the end of the session waits for spooler jobs to be recorded, as
// the program's exit waits for the spooler monitor.
constexpr std::chrono::milliseconds kExitSpoolerWait{5000};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Why the printable-file test turned path down.
UnprintedReason RejectionReason(const std::string& path) {
  struct stat info {};
  if (::stat(CanonicalPath(path).c_str(), &info) != 0)
    return errno == ENOENT || errno == ENOTDIR ? UnprintedReason::NotFound : UnprintedReason::Unreadable;
  if (S_ISDIR(info.st_mode)) return UnprintedReason::Folder;
  return UnprintedReason::UnsupportedType;
}

UnprintedReason SendFailureReason(const std::vector<SendFileFailure>& failures, const std::string& path) {
  for (const SendFileFailure& failure : failures)
    if (failure.path == path) return UnprintedReasonOf(failure.failure);
  // Left out by the sender: gone, or no longer of a supported type.
  return UnprintedReason::NotFound;
}

// The reason beside path in the report, in the current language.
std::string ReasonFor(const std::vector<UnprintedFile>& notPrinted, const std::string& path) {
  for (const UnprintedFile& file : notPrinted)
    if (file.path == path) return DescribeUnprintedReason(file.reason, SelectLanguage());
  return {};
}

// Why a plug-in file or folder is not trusted: whose it is or who may change it.
TargetProblem UntrustedPluginProblem(const std::string& printerName, const UntrustedCodeFile& untrusted) {
  if (untrusted.otherOwner)
    return {untrusted.isFolder ? TextId::MSG_LBL_UNPRINTED_PLUGINUNTRUSTED_FOLDEROWNER
                               : TextId::MSG_LBL_UNPRINTED_PLUGINUNTRUSTED_FILEOWNER,
            {printerName, QuotePath(untrusted.path), std::to_string(untrusted.owner)}};
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(untrusted.mode));
  TextId text;
  if (untrusted.mode & S_IWOTH)
    text = untrusted.isFolder ? TextId::MSG_LBL_UNPRINTED_PLUGINUNTRUSTED_FOLDERANYUSER
                              : TextId::MSG_LBL_UNPRINTED_PLUGINUNTRUSTED_FILEANYUSER;
  else
    text = untrusted.isFolder ? TextId::MSG_LBL_UNPRINTED_PLUGINUNTRUSTED_FOLDERGROUP
                              : TextId::MSG_LBL_UNPRINTED_PLUGINUNTRUSTED_FILEGROUP;
  return {text, {printerName, QuotePath(untrusted.path), mode}};
}

// What is wrong with the printers the options name: none known, several, or
// one without its plug-in. Empty when there is nothing to say about them.
TargetProblem NamedPrinterProblem(const PrinterEntryList& printers, const std::vector<std::string>& options,
                                  const std::string& serverProblem) {
  std::vector<std::string> named;
  for (const std::string& option : options)
    if (StartsWith(option, "/P:")) named.push_back(option.substr(3));
  if (named.size() > 1) return {TextId::MSG_LBL_UNPRINTED_SEVERALPRINTERS, {}};
  if (named.empty()) {
    const bool anyPlugin = std::any_of(printers.begin(), printers.end(),
                                       [](const PrinterEntryPtr& p) { return p && p->GetPlugin(); });
    return anyPlugin ? TargetProblem() : TargetProblem{TextId::MSG_LBL_UNPRINTED_NOPLUGINPRINTER, {}};
  }
  PrinterEntryPtr printer = FindPrinterById(named.front(), printers);
  const bool listed = printer != nullptr;
  // A printer whose plug-in is missing is left out of the list, but still stored.
  if (!printer) printer = FindPrinterById(named.front(), LoadPrinters());
  const PrinterIdentity named0 = PrinterIdentity::FromIdString({}, named.front());
  const bool local = named0.GetKind() == PrinterKind::Local && !named0.GetKey().empty();
  // A local printer nobody stored is named by its queue.
  const std::string name = printer ? WideToUtf8(printer->GetIdentity().GetDisplayName())
                           : local ? WideToUtf8(named0.GetKey())
                                   : named.front();
  if (!listed && local) {
    // Local printers are queues of the print server: one that cannot be asked,
    // or that has no such queue (deleted, or on another server), makes the
    // printer unavailable.
    std::string problem = SpoolerLibraryProblem();
    if (problem.empty()) problem = serverProblem;
    if (problem.empty())
      problem = WideToUtf8(FormatText(TextId::MSG_LBL_UNPRINTED_QUEUENOTFOUND, named0.GetKey()));
    return {TextId::MSG_LBL_UNPRINTED_PRINTERNOTAVAILABLE, {name, problem}};
  }
  if (!printer) return {TextId::MSG_LBL_UNPRINTED_PRINTERNOTKNOWN, {named.front()}};
  if (!printer->GetPlugin()) {
    const std::string library = printer->GetStoredLibraryPath();
    if (const auto untrusted = library.empty() ? std::nullopt : FindUntrustedCodeFile(library))
      return UntrustedPluginProblem(name, *untrusted);
    if (library.empty()) return {TextId::MSG_LBL_UNPRINTED_PLUGINNOTFOUND, {name}};
    return {TextId::MSG_LBL_UNPRINTED_PLUGINNOTFOUND_FILE,
            {name, QuotePath(library), QuotePath(GetDriverDirectory())}};
  }
  return {};
}

}  // namespace

UnprintedReason UnprintedReasonOf(SendFailure failure) {
  switch (failure) {
    case SendFailure::Unreadable:
      return UnprintedReason::Unreadable;
    case SendFailure::CutShort:
      return UnprintedReason::CutShort;
    case SendFailure::Refused:
      return UnprintedReason::PrinterRefused;
    case SendFailure::TimedOut:
      return UnprintedReason::TimedOut;
    case SendFailure::PluginFailed:
      return UnprintedReason::PluginFailed;
    case SendFailure::Cancelled:
      return UnprintedReason::Cancelled;
    case SendFailure::NotTried:
      return UnprintedReason::NotSent;
  }
  return UnprintedReason::NotSent;
}

namespace {

TextId UnprintedReasonText(UnprintedReason reason) {
  switch (reason) {
    case UnprintedReason::NotFound:
      return TextId::MSG_LBL_UNPRINTED_REASON_NOTFOUND;
    case UnprintedReason::Unreadable:
      return TextId::MSG_LBL_UNPRINTED_REASON_UNREADABLE;
    case UnprintedReason::CutShort:
      return TextId::MSG_LBL_UNPRINTED_REASON_CUTSHORT;
    case UnprintedReason::Folder:
      return TextId::MSG_LBL_UNPRINTED_REASON_FOLDER;
    case UnprintedReason::UnsupportedType:
      return TextId::MSG_LBL_UNPRINTED_REASON_UNSUPPORTEDTYPE;
    case UnprintedReason::NoPrinter:
      return TextId::MSG_LBL_UNPRINTED_REASON_NOPRINTER;
    case UnprintedReason::UnknownSetting:
      return TextId::MSG_LBL_UNPRINTED_REASON_UNKNOWNSETTING;
    case UnprintedReason::Cancelled:
      return TextId::MSG_LBL_UNPRINTED_REASON_CANCELLED;
    case UnprintedReason::PrinterRefused:
      return TextId::MSG_LBL_UNPRINTED_REASON_PRINTERREFUSED;
    case UnprintedReason::TimedOut:
      return TextId::MSG_LBL_UNPRINTED_REASON_TIMEDOUT;
    case UnprintedReason::PluginFailed:
      return TextId::MSG_LBL_UNPRINTED_REASON_PLUGINFAILED;
    case UnprintedReason::NotSent:
      return TextId::MSG_LBL_UNPRINTED_REASON_NOTSENT;
    case UnprintedReason::SessionEnded:
      return TextId::MSG_LBL_UNPRINTED_REASON_SESSIONENDED;
  }
  return TextId::NO_TEXT;
}

}  // namespace

std::string DescribeUnprintedReason(UnprintedReason reason, int language) {
  return WideToUtf8(TranslateText(language, UnprintedReasonText(reason)));
}

std::string DescribeTargetProblem(const TargetProblem& problem) {
  std::vector<std::u16string> arguments;
  for (const std::string& argument : problem.arguments) arguments.push_back(Utf8ToWide(argument));
  return WideToUtf8(FormatText(problem.text, arguments));
}

std::string FormatUnprintedLines(const CommandLinePrintResult& result) {
  std::string text;
  if (!result.targetProblem.empty()) {
    // Scripts read the line as it always was: the English sentence without
    // its capital and final period, with the arguments' bytes as given.
    std::string line = WideToUtf8(TranslateText(kLanguageUsEnglish, result.targetProblem.text));
    if (!line.empty() && line.back() == '.') line.pop_back();
    if (!line.empty()) line[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
    text += SubstituteArguments(line, result.targetProblem.arguments) + "\n";
  }
  for (const UnprintedFile& file : result.notPrinted)
    text += QuotePath(file.path) + ": " + DescribeUnprintedReason(file.reason) + "\n";
  return text;
}

bool IsPrinterOrSettingOption(std::string_view argument) {
  return StartsWith(argument, "/P:") || StartsWith(argument, "/S:");
}

namespace {

// What the run's report did not show, in a box of its own: started from a
// desktop launcher or the file manager, stderr goes nowhere the user looks.
// A cancel in the plug-in's dialog is the user's own doing and not repeated,
// and so is a printer menu closed without a choice.
void ShowUnseenFailures(const CommandLinePrintResult& result) {
  if (!result.unprinted.empty()) return;  // the report said it all
  if (result.targetProblem.text == TextId::MSG_LBL_UNPRINTED_NOPRINTERCHOSEN) return;
  PathList paths;
  std::vector<std::string> reasons;
  for (const UnprintedFile& file : result.notPrinted) {
    if (file.reason == UnprintedReason::Cancelled) continue;
    paths.push_back(file.path);
    reasons.push_back(DescribeUnprintedReason(file.reason, SelectLanguage()));
  }
  if (paths.empty() && result.targetProblem.empty()) return;
  ShowUnprintedFilesReport(nullptr, paths, reasons, DescribeTargetProblem(result.targetProblem));
}

// Waits for the printers, showing the run (its progress pulsing, with Cancel)
// when they take a while: a print server that does not answer keeps nobody
// guessing. False when the user cancelled or the session ends.
bool WaitForPlan(CommandLineRun& run, const CommandLinePrintSettings& settings) {
  if (run.WaitForPlan(settings.showRunAfter)) return true;
  const StartupEventLoop loop;
  PrintProgressDialog progress(settings.translations);
  while (!run.WaitForPlan(kFollowInterval)) {
    if (progress.Update(-1, {})) return false;
    if (settings.exit && settings.exit->Requested()) return false;
  }
  return true;
}

// Shows the run's send until it ends; Cancel and the end of the session
// reach the sending thread.
SendFilesResult FollowSend(CommandLineRun& run, std::deque<SendFileItem>& left,
                           const CommandLinePrintSettings& settings) {
  // A send that ended while the toolkit started has nothing left to show.
  if (!run.WaitForSend(std::chrono::milliseconds(0))) {
    const StartupEventLoop loop;
    PrintProgressDialog progress(settings.translations);
    while (!run.WaitForSend(kFollowInterval)) {
      // The sender's own words, as the main window's run shows them: after
      // the last byte a slow printer is still taking the job, not done.
      const CommandLineRun::Progress shown = run.LastProgress();
      if (progress.Update(shown.position, shown.text)) run.Cancel();
      if (settings.exit && settings.exit->AllowanceOver(settings.exitAllowance)) run.CancelForExit();
    }
  }
  return run.TakeSendResult(left);
}

CommandLinePrintResult RunCommandLinePrintOnce(CommandLineRun& run,
                                               const CommandLinePrintSettings& settings) {
  CommandLinePrintResult result;
  const auto exiting = [&] { return settings.exit && settings.exit->Requested(); };
  if (!WaitForPlan(run, settings)) {
    result.outcome = CommandLinePrintOutcome::NoTarget;
    return result;
  }
  CommandLinePlan& plan = run.Plan();
  const PrinterEntryList& printers = plan.printers;
  const std::vector<std::string>& options = run.Options();
  if (!plan.rejected.empty()) MessageBeep();
  PathList rejected = plan.rejected;
  const std::vector<std::string>& printable = plan.printable;
  for (const std::string& path : rejected) result.notPrinted.push_back({path, RejectionReason(path)});
  const auto notPrintedAll = [&](UnprintedReason reason) {
    for (const std::string& path : printable) result.notPrinted.push_back({path, reason});
  };
  if (printable.empty()) {
    result.outcome = CommandLinePrintOutcome::NothingToPrint;
    result.targetProblem = NamedPrinterProblem(printers, options, plan.serverProblem);
    // The named printer could not be had (a print server that does not
    // answer lists no printer at all): the files' types were held against
    // the printers left, which says nothing about them.
    if (result.targetProblem.text == TextId::MSG_LBL_UNPRINTED_PRINTERNOTAVAILABLE) {
      result.outcome = CommandLinePrintOutcome::NoTarget;
      for (UnprintedFile& file : result.notPrinted)
        if (file.reason == UnprintedReason::UnsupportedType) file.reason = UnprintedReason::NoPrinter;
    }
    return result;
  }

  result.outcome = CommandLinePrintOutcome::NoTarget;
  if (!plan.target && plan.targets.size() == 1) PlanTarget(plan, plan.targets.front());
  if (!plan.target && plan.targets.empty() && !exiting()) {
    const std::optional<PopupMenuEntry> chosen =
        ChooseFromPrinterPopupMenu(printers, PathList(printable.begin(), printable.end()));
    if (chosen && !exiting())
      PlanTarget(plan, PrintTarget{chosen->kind, chosen->printerId, chosen->settingId});
  }
  const PrinterEntryPtr printer = plan.printer;
  if (!printer) {
    result.targetProblem = NamedPrinterProblem(printers, options, plan.serverProblem);
    if (result.targetProblem.empty()) result.targetProblem = {TextId::MSG_LBL_UNPRINTED_NOPRINTERCHOSEN, {}};
    notPrintedAll(UnprintedReason::NoPrinter);
    return result;
  }
  const PrintTarget& target = *plan.target;
  if (!plan.settingKnown) {
    result.targetProblem = {TextId::MSG_LBL_UNPRINTED_SETTINGNOTKNOWN,
                            {target.settingId, WideToUtf8(printer->GetIdentity().GetDisplayName())}};
    notPrintedAll(UnprintedReason::UnknownSetting);
    return result;
  }

  // From here on everything not printed is listed in one report at the end.
  result.outcome = CommandLinePrintOutcome::NotAllSent;
  result.unprinted = std::move(rejected);
  const PluginHandlePtr& plugin = printer->GetPlugin();
  const PathList& accepted = plan.accepted;
  if (plan.beep) MessageBeep();
  for (const std::string& path : plan.unsupported) {
    result.notPrinted.push_back({path, UnprintedReason::UnsupportedType});
    result.unprinted.push_back(path);
  }

  bool send = !accepted.empty() || run.IsSending();
  // OK prints with the values as they are, changed or not.
  if (send && !run.IsSending() && target.editFlag == 1) {
    send = !exiting() && plugin->ShowSettingsDialog(printer->GetIdentity(), PluginWindowHandle{0},
                                                    plan.settingName, plan.driverData, false);
    // The user knows what they cancelled: the report leaves these out.
    if (!send)
      for (const std::string& path : accepted)
        result.notPrinted.push_back(
            {path, exiting() ? UnprintedReason::SessionEnded : UnprintedReason::Cancelled});
  }

  if (send) {
    run.Send();
    std::deque<SendFileItem> items;
    const SendFilesResult sent = FollowSend(run, items, settings);
    for (const SendFileItem& item : items) {
      UnprintedReason reason = SendFailureReason(sent.failures, item.path);
      // Neither the user nor a failure stopped these: the session's end did.
      if (run.CutByExit() && (reason == UnprintedReason::Cancelled || reason == UnprintedReason::NotSent))
        reason = UnprintedReason::SessionEnded;
      result.unprinted.push_back(item.path);
      result.notPrinted.push_back({item.path, reason});
    }
    // The sender records the file it failed on; the ones after it get their
    // own record too.
    const std::string printerName = WideToUtf8(printer->GetIdentity().GetDisplayName());
    for (const SendFileFailure& failure : sent.failures)
      if (failure.failure == SendFailure::NotTried) WriteJobHistory(failure.path, printerName, {}, false);
    if (!exiting()) ShowSendError(nullptr, sent.errorText);
    if (sent.ok && result.unprinted.empty()) result.outcome = CommandLinePrintOutcome::AllSent;

    // The process waits for its spooler jobs to be recorded, but not for a
    // paused queue, nor forever: such jobs are recorded as submitted. The end
    // of the session waits as the program's exit does.
    (void)StopSpoolerMonitorWhenSettled(exiting() ? std::min(settings.spoolerWaitLimit, kExitSpoolerWait)
                                                  : settings.spoolerWaitLimit);
    if (settings.stopServices) {
      (void)StopSpoolerMonitor();  // a thread past its limit ends by itself
      SetJobHistoryEnabled(false);
    }
  }

  // The session is ending: nobody will answer a box.
  if (exiting()) return result;
  std::vector<std::string> reasons;
  for (const std::string& path : result.unprinted) reasons.push_back(ReasonFor(result.notPrinted, path));
  ShowUnprintedFilesReport(nullptr, result.unprinted, reasons);
  return result;
}

}  // namespace

CommandLineRun::Settings CommandLineRunSettings(const CommandLinePrintSettings& settings) {
  CommandLineRun::Settings run;
  run.timings = settings.send;
  run.exitAllowance = settings.exitAllowance;
  run.exit = settings.exit;
  return run;
}

CommandLinePrintResult RunCommandLinePrint(CommandLineRun& run, const CommandLinePrintSettings& settings) {
  CommandLinePrintResult result = RunCommandLinePrintOnce(run, settings);
  const bool exiting = settings.exit && settings.exit->Requested();
  if (settings.boxWhenNoTerminal && !exiting && ::isatty(STDERR_FILENO) == 0) ShowUnseenFailures(result);
  return result;
}

CommandLinePrintResult RunCommandLinePrint(const PrinterEntryList& printers,
                                           const std::vector<std::string>& files,
                                           const std::vector<std::string>& options,
                                           const CommandLinePrintSettings& settings) {
  CommandLineRun run(printers, files, options, CommandLineRunSettings(settings));
  return RunCommandLinePrint(run, settings);
}

ExitCode CommandLinePrintExitCode(CommandLinePrintOutcome outcome) {
  switch (outcome) {
    case CommandLinePrintOutcome::AllSent:
      return ExitCode::Success;
    case CommandLinePrintOutcome::NothingToPrint:
      return ExitCode::PrintNothingPrintable;
    case CommandLinePrintOutcome::NoTarget:
      return ExitCode::PrintNoTarget;
    case CommandLinePrintOutcome::NotAllSent:
      break;
  }
  return ExitCode::PrintIncomplete;
}

}  // namespace corvada
