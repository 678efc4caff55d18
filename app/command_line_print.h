// Printing the files given on the command line, in the process that received
// them: by desktop shortcuts, the file-manager extension and other programs.
// Runs on the GUI thread during start-up, before any main loop.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "app/exit_codes.h"
#include "app/file_lists.h"
#include "engine/print_device.h"
#include "engine/printer_model.h"

// One print request built from "/P:", "/S:" and "/U:".
struct PrintTarget {
  int editFlag = 0;       // 1: open the plug-in's settings dialog first
  std::string printerId;  // the printer's identifier text
  std::string settingId;  // may be empty
  friend bool operator==(const PrintTarget&, const PrintTarget&) = default;
};

// Whether argument begins with "/P:" or "/S:" (case-sensitive).
bool IsPrinterOrSettingOption(std::string_view argument);

// Sorts the options into targets: "/P:" starts a target, "/S:" names its
// setting, exactly "/U:" asks for the settings dialog. A target is only taken
// once it names a printer. Nothing at all when printers is empty.
void ParseCommandLineTargets(const std::vector<std::string>& options, const PrinterEntryList& printers,
                             std::vector<PrintTarget>& targets);

struct CommandLinePrintSettings {
  SendTimings send;
  // How long the process waits for its spooler jobs to end and be recorded.
  std::chrono::milliseconds spoolerWaitLimit{std::chrono::minutes(5)};
  // Ends the spooler monitor and the job history once the jobs are recorded,
  // as the process is about to end. Tests that print again keep them.
  bool stopServices = true;
};

enum class CommandLinePrintOutcome {
  AllSent,         // every file given was sent
  NothingToPrint,  // no printable file among the arguments
  NoTarget,        // no, an unknown or an ambiguous printer, no plug-in, or no menu choice
  NotAllSent,      // a printer was chosen, but some file was not sent (or the user cancelled)
};

struct CommandLinePrintResult {
  CommandLinePrintOutcome outcome = CommandLinePrintOutcome::NothingToPrint;
  // What was listed in the unprinted-files report.
  PathList unprinted;
};

// Prints files to the one target the options name, or to what the user picks
// from the printer pop-up menu when they name none, with the progress dialog.
// Files no printer or not this printer supports, folders and files not sent
// are reported in one box at the end, once a printer with a plug-in was found.
// Messages and the report go through the message-box seam.
CommandLinePrintResult RunCommandLinePrint(const PrinterEntryList& printers,
                                           const std::vector<std::string>& files,
                                           const std::vector<std::string>& options,
                                           const CommandLinePrintSettings& settings = {});

// The process's exit code for an outcome: Success only when all was sent.
ExitCode CommandLinePrintExitCode(CommandLinePrintOutcome outcome);
