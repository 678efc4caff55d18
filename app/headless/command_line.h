// Sorting the program's arguments into the start mode, the files to print and
// the print options.
#pragma once

#include <string>
#include <vector>

namespace corvada {

enum class StartMode {
  Normal,  // main window shown
  Print,   // file arguments: print them and end
  Tray,    // "-StartToTray": main window hidden
};

struct CommandLineScan {
  StartMode startMode = StartMode::Normal;
  std::vector<std::string> files;
  std::vector<std::string> options;  // "/P:", "/S:" and "/U:" arguments, in order
};

// Scans the arguments after the program name. Enclosing double quotes are
// taken off, empty arguments skipped; "-StartToTray" ends the scan.
CommandLineScan ScanCommandLine(const std::vector<std::string>& arguments);

}  // namespace corvada
