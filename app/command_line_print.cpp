#include "app/command_line_print.h"

#include <wx/evtloop.h>
#include <wx/msgdlg.h>

#include <deque>
#include <memory>
#include <optional>

#include "app/popup_menu.h"
#include "app/print_progress_dialog.h"
#include "app/shell_helpers.h"
#include "common/text.h"
#include "controls/message_box.h"
#include "engine/config_persistence.h"
#include "engine/job_history.h"
#include "engine/job_sender.h"
#include "engine/spooler_monitor.h"

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The single target: the one the options name or the user's menu choice.
std::optional<PrintTarget> ChooseTarget(const PrinterEntryList& printers,
                                        const std::vector<std::string>& options,
                                        const std::vector<std::string>& files) {
  std::vector<PrintTarget> targets;
  ParseCommandLineTargets(options, printers, targets);
  if (targets.size() == 1) return targets.front();
  if (!targets.empty()) return std::nullopt;
  const std::optional<PopupMenuEntry> chosen =
      ChooseFromPrinterPopupMenu(printers, PathList(files.begin(), files.end()));
  if (!chosen) return std::nullopt;
  return PrintTarget{chosen->kind, chosen->printerId, chosen->settingId};
}

void ShowSendError(const std::u16string& text) {
  if (text.empty()) return;
  MessageBoxRequest request;
  request.message = wxString::FromUTF8(WideToUtf8(text));
  request.style = wxOK | wxICON_EXCLAMATION;
  ShowMessageBox(request);
}

// Sends the files with the progress dialog; what was not sent stays in items.
SendFilesResult SendWithProgress(const PrinterEntry& printer, std::deque<SendFileItem>& items,
                                 const CommandLinePrintSettings& settings) {
  // No main loop runs yet: the dialog needs an active loop to handle events.
  std::unique_ptr<wxGUIEventLoop> loop;
  std::optional<wxEventLoopActivator> activator;
  if (!wxEventLoopBase::GetActive()) {
    loop = std::make_unique<wxGUIEventLoop>();
    activator.emplace(loop.get());
  }
  PrintProgressDialog progress;

  const GeneralSettings general = LoadGeneralSettings();
  SendFilesRequest request;
  request.printer = printer.GetIdentity();
  request.plugin = printer.GetPlugin();
  request.entry = ClonePrinterEntry(printer);
  request.mode = SendMode::CommandLine;
  request.progress = &progress;
  request.savedCopies.enabled = general.SaveSentPdl;
  request.savedCopies.folder = general.SaveSentPdlPath;
  request.savedCopies.limitMb = general.SaveSentPdlLimitInMb;
  request.timings = settings.send;
  return SendFiles(request, items);
}

}  // namespace

bool IsPrinterOrSettingOption(std::string_view argument) {
  return StartsWith(argument, "/P:") || StartsWith(argument, "/S:");
}

void ParseCommandLineTargets(const std::vector<std::string>& options, const PrinterEntryList& printers,
                             std::vector<PrintTarget>& targets) {
  if (printers.empty()) return;
  PrintTarget current;
  const auto emit = [&] {
    if (current.printerId.empty()) return;
    targets.push_back(current);
    current = PrintTarget{};
  };
  for (const std::string& option : options) {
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

CommandLinePrintResult RunCommandLinePrint(const PrinterEntryList& printers,
                                           const std::vector<std::string>& files,
                                           const std::vector<std::string>& options,
                                           const CommandLinePrintSettings& settings) {
  CommandLinePrintResult result;
  PathList rejected;
  std::vector<std::string> printable;
  ExpandCommandLineFiles(files, *GetCombinedFileTypes(printers), printable, &rejected);
  if (printable.empty()) {
    result.outcome = CommandLinePrintOutcome::NothingToPrint;
    return result;
  }

  result.outcome = CommandLinePrintOutcome::NoTarget;
  const std::optional<PrintTarget> target = ChooseTarget(printers, options, printable);
  if (!target) return result;
  const PrinterEntryPtr printer = FindPrinterById(target->printerId, printers);
  if (!printer || !printer->GetPlugin()) return result;

  // From here on everything not printed is listed in one report at the end.
  result.outcome = CommandLinePrintOutcome::NotAllSent;
  result.unprinted = std::move(rejected);
  const PluginHandlePtr& plugin = printer->GetPlugin();
  PathList accepted;
  const std::shared_ptr<FileTypeList> types = plugin->GetFileTypes();
  if (SplitFilesForPrinter(PathList(printable.begin(), printable.end()), types ? *types : FileTypeList(0),
                           accepted, result.unprinted))
    MessageBeep();

  bool send = !accepted.empty();
  ByteBuffer driverData;
  if (send && (target->editFlag == 1 || !target->settingId.empty())) {
    if (const NamedSettingPtr setting = printer->FindSetting(target->settingId))
      driverData = setting->GetDriverData();
    if (target->editFlag == 1) {
      std::u16string settingName;
      send = plugin->ShowSettingsDialog(printer->GetIdentity(), PluginWindowHandle{0}, settingName,
                                        driverData, false);
    }
  }

  if (send) {
    std::deque<SendFileItem> items;
    for (const std::string& path : accepted) items.push_back({path, driverData});
    const SendFilesResult sent = SendWithProgress(*printer, items, settings);
    for (const SendFileItem& item : items) result.unprinted.push_back(item.path);
    ShowSendError(sent.errorText);
    if (sent.ok && result.unprinted.empty()) result.outcome = CommandLinePrintOutcome::AllSent;

    // The process waits for its spooler jobs to be recorded, but not forever.
    StopSpoolerMonitorWhenIdle(settings.spoolerWaitLimit);
    if (settings.stopServices) {
      StopSpoolerMonitor();
      SetJobHistoryEnabled(false);
    }
  }

  ShowUnprintedFilesReport(nullptr, result.unprinted);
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
  return ExitCode::PrintIncomplete;
}
