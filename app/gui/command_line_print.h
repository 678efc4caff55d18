// Printing the files given on the command line, in the process that received
// them: by desktop shortcuts, the file-manager extension and other programs.
// Runs on the GUI thread during start-up, before any main loop.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "app/headless/command_line_run.h"
#include "app/headless/exit_codes.h"
#include "app/headless/file_lists.h"
#include "common/text_table.h"
#include "engine/job_sender.h"
#include "engine/print_device.h"
#include "engine/printer_model.h"

namespace corvada {

class TranslationRegistry;

// Whether argument begins with "/P:" or "/S:" (case-sensitive).
bool IsPrinterOrSettingOption(std::string_view argument);

struct CommandLinePrintSettings {
  SendTimings send;
  // How long the process waits for its spooler jobs to end and be recorded;
  // jobs on a paused queue are recorded as submitted without waiting.
  std::chrono::milliseconds spoolerWaitLimit{std::chrono::minutes(5)};
  // Ends the spooler monitor and the job history once the jobs are recorded,
  // as the process is about to end. Tests that print again keep them.
  bool stopServices = true;
  // Where the progress dialog registers its texts for a language switch;
  // null: they are set once.
  TranslationRegistry* translations = nullptr;
  // When stderr is not a terminal (a desktop launcher or the file manager
  // started the program and drops its error output), failures the report
  // does not show (no printer, an unknown setting, files that cannot be
  // printed) are also shown in a message box.
  bool boxWhenNoTerminal = false;
  // The end of the session: the file being sent gets exitAllowance, then it
  // is cut short; nothing more is asked or shown.
  std::shared_ptr<const ExitRequest> exit;
  std::chrono::milliseconds exitAllowance{10000};
  // How long the printers may take to be found before the run shows its
  // progress (and Cancel) meanwhile.
  std::chrono::milliseconds showRunAfter{250};
};

enum class CommandLinePrintOutcome {
  AllSent,         // every file given was sent
  NothingToPrint,  // no printable file among the arguments
  NoTarget,        // no, an unknown or an ambiguous printer, no plug-in, or no menu choice
  NotAllSent,      // a printer was chosen, but some file was not sent (or the user cancelled)
};

// Why a file of the command line was not printed.
enum class UnprintedReason {
  NotFound,         // no such file
  Unreadable,       // the file could not be opened or read
  CutShort,         // the file became shorter while it was sent
  Folder,           // a folder, which is not searched
  UnsupportedType,  // no printer, or not the chosen one, prints its type
  NoPrinter,        // no single known printer with a plug-in was named or chosen
  UnknownSetting,   // the named setting is not one of the printer's
  Cancelled,        // the user cancelled the plug-in's dialog or the sending
  PrinterRefused,   // the printer could not be reached, or refused or broke off the job
  TimedOut,         // the printer did not answer in time
  PluginFailed,     // the plug-in could not make the job's data
  NotSent,          // not tried: an earlier file failed
  SessionEnded,     // the end of the session cut the send short or came before it
};

// The reason as the program writes it beside the path ("not found"), in
// language: English on the error output, the user's language in a box.
std::string DescribeUnprintedReason(UnprintedReason reason, int language = kLanguageUsEnglish);
// Why the sender did not send a file, as a reason of the report.
UnprintedReason UnprintedReasonOf(SendFailure failure);

struct UnprintedFile {
  std::string path;
  UnprintedReason reason;
  friend bool operator==(const UnprintedFile&, const UnprintedFile&) = default;
};

// Why no target was reached: a sentence of the text table and its arguments
// (UTF-8, as given or stored), said in any language when it is shown.
struct TargetProblem {
  TextId text = TextId::NO_TEXT;
  std::vector<std::string> arguments;
  bool empty() const { return text == TextId::NO_TEXT; }
  friend bool operator==(const TargetProblem&, const TargetProblem&) = default;
};

// The problem as the box shows it, in the current language: a sentence.
std::string DescribeTargetProblem(const TargetProblem& problem);

struct CommandLinePrintResult {
  CommandLinePrintOutcome outcome = CommandLinePrintOutcome::NothingToPrint;
  // What was listed in the unprinted-files report.
  PathList unprinted;
  // Every file given that was not printed, with its reason, in the order
  // given; also when no printer was reached and no report was shown.
  std::vector<UnprintedFile> notPrinted;
  // Why no target was reached (unknown printer, ...); empty when one was.
  TargetProblem targetProblem;
};

// Prints files to the one target the options name, or to what the user picks
// from the printer pop-up menu when they name none, with the progress dialog.
// Files no printer or not this printer supports, folders and files not sent
// are reported in one box at the end, with the reason beside each, once a
// printer with a plug-in was found. A setting the printer does not have ends
// the run as an unknown printer does. Every file that reached the printer's
// turn and was not printed has a "not printed" history record. Messages and
// the report go through the message-box seam.
CommandLinePrintResult RunCommandLinePrint(const PrinterEntryList& printers,
                                           const std::vector<std::string>& files,
                                           const std::vector<std::string>& options,
                                           const CommandLinePrintSettings& settings = {});
// The same for a run that started earlier (and may be sending already).
CommandLinePrintResult RunCommandLinePrint(CommandLineRun& run, const CommandLinePrintSettings& settings);
// The run's settings that follow from settings.
CommandLineRun::Settings CommandLineRunSettings(const CommandLinePrintSettings& settings);

// The process's exit code for an outcome: Success only when all was sent.
ExitCode CommandLinePrintExitCode(CommandLinePrintOutcome outcome);

// The lines for the error output, in English whatever the language: the
// target problem (without a capital or a final period), then one line per
// file not printed ("<path>": <reason>), each ending in a line feed.
std::string FormatUnprintedLines(const CommandLinePrintResult& result);

}  // namespace corvada
