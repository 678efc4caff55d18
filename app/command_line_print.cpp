/*
 * Prints the files named on the command line to a single printer. RunCommandLinePrint splits the
 * arguments into printable and rejected paths. It then settles on one target from the "/P:", "/S:"
 * and "/U:" options or from the printer pop-up menu, checks that target's plug-in and setting, can
 * open the plug-in's settings dialog, and sends the accepted files with a progress dialog. Each
 * file that does not go out is recorded in the result's notPrinted list with an UnprintedReason,
 * and once a printer with a plug-in is settled they are listed in one report box.
 * CommandLinePrintExitCode turns the outcome into the exit code, and FormatUnprintedLines turns
 * the result into lines for scripts.
 */
#include "app/command_line_print.h"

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

#include "app/popup_menu.h"
#include "app/print_progress_dialog.h"
#include "app/shell_helpers.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/trusted_location.h"
#include "controls/message_box.h"
#include "engine/config_persistence.h"
#include "engine/job_history.h"
#include "engine/job_sender.h"
#include "engine/plugin_discovery.h"
#include "engine/spooler_monitor.h"
#include "platform/spooler.h"

namespace {

// substr clips to the text's length, so a text shorter than the prefix compares unequal and never
// throws.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The single target: the one the options name or the user's menu choice.
std::optional<PrintTarget> ChooseTarget(const PrinterEntryList& printers,
                                        const std::vector<std::string>& options,
                                        const std::vector<std::string>& files) {
  // Exactly one parsed target is used as it is; two or more give no target and no menu; none at
  // all opens the menu.
  std::vector<PrintTarget> targets;
  ParseCommandLineTargets(options, printers, targets);
  if (targets.size() == 1) return targets.front();
  if (!targets.empty()) return std::nullopt;
  const std::optional<PopupMenuEntry> chosen =
      ChooseFromPrinterPopupMenu(printers, PathList(files.begin(), files.end()));
  if (!chosen) return std::nullopt;
  // Aggregate order puts the entry's kind into editFlag, so a kind of 1 opens the settings dialog
  // before sending.
  return PrintTarget{chosen->kind, chosen->printerId, chosen->settingId};
}

// Why the printable-file test turned path down.
UnprintedReason RejectionReason(const std::string& path) {
  // errno is read straight after stat, before any other call can change it; ENOENT or ENOTDIR mean
  // NotFound, and any other error, such as no permission, means Unreadable.
  struct stat info {};
  if (::stat(CanonicalPath(path).c_str(), &info) != 0)
    return errno == ENOENT || errno == ENOTDIR ? UnprintedReason::NotFound : UnprintedReason::Unreadable;
  if (S_ISDIR(info.st_mode)) return UnprintedReason::Folder;
  // The path exists and is no folder, so it was turned down for its type.
  return UnprintedReason::UnsupportedType;
}

// The first failure whose path matches wins; a path absent from the failures is taken as NotFound.
UnprintedReason SendFailureReason(const std::vector<SendFileFailure>& failures, const std::string& path) {
  for (const SendFileFailure& failure : failures)
    if (failure.path == path) return UnprintedReasonOf(failure.failure);
  // Left out by the sender: gone, or no longer of a supported type.
  return UnprintedReason::NotFound;
}

// The reason beside path in the report, in the current language.
std::string ReasonFor(const std::vector<UnprintedFile>& notPrinted, const std::string& path) {
  // The first entry with this path supplies the reason; a path that is not listed gets an empty
  // string.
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
  // Octal with at least four digits, e.g. mode 0775 gives "0775"; the eight bytes hold up to seven
  // digits and the terminator.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(untrusted.mode));
  TextId text;
  // World-writable gets the any-user text; every other mode reported here gets the group text.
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
TargetProblem NamedPrinterProblem(const PrinterEntryList& printers, const std::vector<std::string>& options) {
  // Every "/P:" value is collected, so "/P:A /P:A" counts as two and already gives
  // SEVERALPRINTERS, whether or not the printers are known.
  std::vector<std::string> named;
  for (const std::string& option : options)
    if (StartsWith(option, "/P:")) named.push_back(option.substr(3));
  if (named.size() > 1) return {TextId::MSG_LBL_UNPRINTED_SEVERALPRINTERS, {}};
  // With no printer named, the only complaint is that no listed printer has a plug-in; null
  // entries are skipped.
  if (named.empty()) {
    const bool anyPlugin = std::any_of(printers.begin(), printers.end(),
                                       [](const PrinterEntryPtr& p) { return p && p->GetPlugin(); });
    return anyPlugin ? TargetProblem() : TargetProblem{TextId::MSG_LBL_UNPRINTED_NOPLUGINPRINTER, {}};
  }
  PrinterEntryPtr printer = FindPrinterById(named.front(), printers);
  const bool listed = printer != nullptr;
  // A printer whose plug-in is missing is left out of the list, but still stored.
  if (!printer) printer = FindPrinterById(named.front(), LoadPrinters());
  // A printer found in either list is shown by its display name; otherwise the raw identifier is
  // used.
  const std::string name = printer ? WideToUtf8(printer->GetIdentity().GetDisplayName()) : named.front();
  // Only an unlisted "LOCAL_" printer asks the spooler library; when that reports nothing, the
  // checks below go on.
  if (!listed && StartsWith(named.front(), "LOCAL_")) {
    // Local printers are queues of the print server, which cannot be asked.
    if (const std::string problem = SpoolerLibraryProblem(); !problem.empty())
      return {TextId::MSG_LBL_UNPRINTED_PRINTERNOTAVAILABLE, {name, problem}};
  }
  // Neither the list nor the stored printers know the identifier.
  if (!printer) return {TextId::MSG_LBL_UNPRINTED_PRINTERNOTKNOWN, {named.front()}};
  // Without a plug-in, a stored library path is first tested for trust; an empty path gives the
  // plain not-found text, and a trusted but missing file names the file and the driver directory.
  if (!printer->GetPlugin()) {
    const std::string library = printer->GetStoredLibraryPath();
    if (const auto untrusted = library.empty() ? std::nullopt : FindUntrustedCodeFile(library))
      return UntrustedPluginProblem(name, *untrusted);
    if (library.empty()) return {TextId::MSG_LBL_UNPRINTED_PLUGINNOTFOUND, {name}};
    return {TextId::MSG_LBL_UNPRINTED_PLUGINNOTFOUND_FILE,
            {name, QuotePath(library), QuotePath(GetDriverDirectory())}};
  }
  // The named printer is listed and has its plug-in, or is stored with one, so there is nothing to
  // report.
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
  // Reached only for a value outside the listed cases.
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
  }
  // A value outside the listed cases has no text.
  return TextId::NO_TEXT;
}

}  // namespace

std::string DescribeUnprintedReason(UnprintedReason reason, int language) {
  return WideToUtf8(TranslateText(language, UnprintedReasonText(reason)));
}

// Arguments go to FormatText as UTF-16 and the formatted text comes back as UTF-8.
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
    // E.g. an English text "Abc def." becomes "abc def" before its arguments are put in; only the
    // first byte is lowered, and only one trailing period is dropped.
    if (!line.empty() && line.back() == '.') line.pop_back();
    if (!line.empty()) line[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
    text += SubstituteArguments(line, result.targetProblem.arguments) + "\n";
  }
  for (const UnprintedFile& file : result.notPrinted)
    text += QuotePath(file.path) + ": " + DescribeUnprintedReason(file.reason) + "\n";
  return text;
}

// Case-sensitive: "/p:" and "/s:" do not match.
bool IsPrinterOrSettingOption(std::string_view argument) {
  return StartsWith(argument, "/P:") || StartsWith(argument, "/S:");
}

void ParseCommandLineTargets(const std::vector<std::string>& options, const PrinterEntryList& printers,
                             std::vector<PrintTarget>& targets) {
  // With no printers there are no targets even when "/P:" is given, so ChooseTarget falls back to
  // the menu.
  if (printers.empty()) return;
  // Fields set before a printer is named carry over to it: "/U: /S:x /P:A" yields {1, A, x},
  // because emit keeps current while printerId is empty.
  PrintTarget current;
  const auto emit = [&] {
    if (current.printerId.empty()) return;
    targets.push_back(current);
    current = PrintTarget{};
  };
  for (const std::string& option : options) {
    // E.g. "/P:A /S:x /U: /P:B" yields {1, A, x} at "/U:" and {0, B, ""} at the end; "/P:B" itself
    // emits nothing because "/U:" already reset current.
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
  // Takes the last target when no "/U:" closed it.
  emit();
}

namespace {

// What the run's report did not show, in a box of its own: started from a
// desktop launcher or the file manager, stderr goes nowhere the user looks.
// A cancel in the plug-in's dialog is the user's own doing and not repeated,
// and so is a printer menu closed without a choice.
void ShowUnseenFailures(const CommandLinePrintResult& result) {
  // Only runs that ended before the report was filled get here: no printable file, no printer, an
  // unknown setting, or a cancelled dialog.
  if (!result.unprinted.empty()) return;  // the report said it all
  if (result.targetProblem.text == TextId::MSG_LBL_UNPRINTED_NOPRINTERCHOSEN) return;
  PathList paths;
  std::vector<std::string> reasons;
  for (const UnprintedFile& file : result.notPrinted) {
    if (file.reason == UnprintedReason::Cancelled) continue;
    paths.push_back(file.path);
    reasons.push_back(DescribeUnprintedReason(file.reason, SelectLanguage()));
  }
  // Only cancellations and no target problem: nothing to tell.
  if (paths.empty() && result.targetProblem.empty()) return;
  ShowUnprintedFilesReport(nullptr, paths, reasons, DescribeTargetProblem(result.targetProblem));
}

CommandLinePrintResult RunCommandLinePrintOnce(const PrinterEntryList& printers,
                                               const std::vector<std::string>& files,
                                               const std::vector<std::string>& options,
                                               const CommandLinePrintSettings& settings) {
  CommandLinePrintResult result;
  PathList rejected;
  std::vector<std::string> printable;
  // Files are first checked against the types of all printers together; paths that fail this check
  // land in rejected.
  ExpandCommandLineFiles(files, *GetCombinedFileTypes(printers), printable, &rejected);
  for (const std::string& path : rejected) result.notPrinted.push_back({path, RejectionReason(path)});
  const auto notPrintedAll = [&](UnprintedReason reason) {
    for (const std::string& path : printable) result.notPrinted.push_back({path, reason});
  };
  // Nothing printable: the only target problem is the one the options name, and no report box is
  // shown here.
  if (printable.empty()) {
    result.outcome = CommandLinePrintOutcome::NothingToPrint;
    result.targetProblem = NamedPrinterProblem(printers, options);
    return result;
  }

  result.outcome = CommandLinePrintOutcome::NoTarget;
  const std::optional<PrintTarget> target = ChooseTarget(printers, options, printable);
  // The target's identifier is looked up again in the list, so an unlisted identifier gives a null
  // printer.
  const PrinterEntryPtr printer = target ? FindPrinterById(target->printerId, printers) : nullptr;
  if (!printer || !printer->GetPlugin()) {
    result.targetProblem = NamedPrinterProblem(printers, options);
    // With no problem in the options, the menu was closed without a choice.
    if (result.targetProblem.empty()) result.targetProblem = {TextId::MSG_LBL_UNPRINTED_NOPRINTERCHOSEN, {}};
    notPrintedAll(UnprintedReason::NoPrinter);
    return result;
  }
  // An empty settingId needs no check; a named one must exist on this printer.
  if (!target->settingId.empty() && !printer->FindSetting(target->settingId)) {
    result.targetProblem = {TextId::MSG_LBL_UNPRINTED_SETTINGNOTKNOWN,
                            {target->settingId, WideToUtf8(printer->GetIdentity().GetDisplayName())}};
    notPrintedAll(UnprintedReason::UnknownSetting);
    return result;
  }

  // From here on everything not printed is listed in one report at the end.
  result.outcome = CommandLinePrintOutcome::NotAllSent;
  // rejected is not read after this move.
  result.unprinted = std::move(rejected);
  const PluginHandlePtr& plugin = printer->GetPlugin();
  PathList accepted;
  PathList unsupported;
  const std::shared_ptr<FileTypeList> types = plugin->GetFileTypes();
  // A plug-in without a type list is checked against an empty one.
  if (SplitFilesForPrinter(PathList(printable.begin(), printable.end()), types ? *types : FileTypeList(0),
                           accepted, unsupported))
    MessageBeep();
  for (const std::string& path : unsupported) {
    result.notPrinted.push_back({path, UnprintedReason::UnsupportedType});
    result.unprinted.push_back(path);
  }

  bool send = !accepted.empty();
  ByteBuffer driverData;
  // Driver data is loaded only when the dialog opens or a setting is named; otherwise the files go
  // with an empty buffer.
  if (send && (target->editFlag == 1 || !target->settingId.empty())) {
    std::u16string settingName;
    // When no setting is found, the dialog starts with an empty name and empty data.
    if (const NamedSettingPtr setting = printer->FindSetting(target->settingId)) {
      driverData = setting->GetDriverData();
      settingName = setting->GetName();
    }
    // OK prints with the values as they are, changed or not.
    if (target->editFlag == 1) {
      send = plugin->ShowSettingsDialog(printer->GetIdentity(), PluginWindowHandle{0}, settingName,
                                        driverData, false);
      // The user knows what they cancelled: the report leaves these out.
      if (!send)
        for (const std::string& path : accepted) result.notPrinted.push_back({path, UnprintedReason::Cancelled});
    }
  }

  if (send) {
    std::deque<SendFileItem> items;
    // Each accepted file goes with the same driver data.
    for (const std::string& path : accepted) items.push_back({path, driverData});
    const SendFilesResult sent = SendFilesWithProgress(*printer, items, SendMode::CommandLine, settings.send, settings.translations);
    // Items still in the deque after the call are taken as not sent, each with the reason its
    // failure gives.
    for (const SendFileItem& item : items) {
      result.unprinted.push_back(item.path);
      result.notPrinted.push_back({item.path, SendFailureReason(sent.failures, item.path)});
    }
    // The sender records the file it failed on; the ones after it get their
    // own record too.
    const std::string printerName = WideToUtf8(printer->GetIdentity().GetDisplayName());
    for (const SendFileFailure& failure : sent.failures)
      if (failure.failure == SendFailure::NotTried) WriteJobHistory(failure.path, printerName, {}, false);
    ShowSendError(nullptr, sent.errorText);
    // AllSent also needs no rejected or unsupported file, since those are already in unprinted.
    if (sent.ok && result.unprinted.empty()) result.outcome = CommandLinePrintOutcome::AllSent;

    // The process waits for its spooler jobs to be recorded, but not for a
    // paused queue, nor forever: such jobs are recorded as submitted.
    StopSpoolerMonitorWhenSettled(settings.spoolerWaitLimit);
    // Must come after the wait above, so that the jobs are recorded before the monitor and history
    // stop.
    if (settings.stopServices) {
      StopSpoolerMonitor();
      SetJobHistoryEnabled(false);
    }
  }

  std::vector<std::string> reasons;
  // reasons is kept index for index with unprinted for the report.
  for (const std::string& path : result.unprinted) reasons.push_back(ReasonFor(result.notPrinted, path));
  ShowUnprintedFilesReport(nullptr, result.unprinted, reasons);
  return result;
}

}  // namespace

CommandLinePrintResult RunCommandLinePrint(const PrinterEntryList& printers,
                                           const std::vector<std::string>& files,
                                           const std::vector<std::string>& options,
                                           const CommandLinePrintSettings& settings) {
  CommandLinePrintResult result = RunCommandLinePrintOnce(printers, files, options, settings);
  // The extra box is shown only when the settings ask for it and stderr is not a terminal.
  if (settings.boxWhenNoTerminal && ::isatty(STDERR_FILENO) == 0) ShowUnseenFailures(result);
  return result;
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
  // NotAllSent, and any value outside the listed cases, end as incomplete.
  return ExitCode::PrintIncomplete;
}
