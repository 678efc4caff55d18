// The exit codes of the program and of its launcher. The GUI library has no
// exit code for a start that ends during initialisation, so the program's own
// main() maps every way of ending onto one of these.
#pragma once

namespace corvada {

enum class ExitCode : int {
  Success = 0,              // ran and ended normally, or handed over to the running instance
  GuiInitFailed = 1,        // the GUI library could not start (no display)
  StartupFailed = 2,        // the main window could not be built
  InstanceCheckFailed = 3,  // no lock file or socket for the single-instance test
  InstanceNotReached = 4,   // another instance holds the lock but did not answer
  UnhandledError = 5,       // an exception reached main()
  // Printing the files of the command line:
  PrintNothingPrintable = 6,  // no argument named a printable file
  PrintNoTarget = 7,          // no, an unknown or an ambiguous printer, no plug-in, or nothing chosen
  PrintIncomplete = 8,        // some file was not sent, or the user cancelled

  // The launcher's own failures; otherwise it ends with the program's code
  // (128 + signal number when the program was killed by a signal).
  LauncherNoProgram = 10,    // no embedded program
  LauncherTempFile = 11,     // the temporary program file could not be made or written
  LauncherStartFailed = 12,  // the program could not be started
  LauncherWaitFailed = 13,   // the program's end could not be learnt
};

constexpr int ToInt(ExitCode code) { return static_cast<int>(code); }

}  // namespace corvada
