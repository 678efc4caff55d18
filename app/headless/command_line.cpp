/*
 * Walks the arguments once: each one is unquoted, then taken as the tray switch, an option or a
 * file, and any file switches the mode to Print.
 */
#include "app/headless/command_line.h"

#include <string_view>

namespace corvada {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

CommandLineScan ScanCommandLine(const std::vector<std::string>& arguments) {
  CommandLineScan scan;
  // Taken by value, so the quotes can be stripped without touching the caller's vector.
  for (std::string argument : arguments) {
    // A lone '"' has size 1 and is kept as it is; '""' becomes empty and is skipped.
    if (argument.size() > 1 && argument.front() == '"' && argument.back() == '"')
      argument = argument.substr(1, argument.size() - 2);
    if (argument.empty()) continue;
    if (argument == "-StartToTray") {
      scan.startMode = StartMode::Tray;
      // An earlier file's Print mode is replaced by Tray, and later arguments are never read.
      break;
    }
    if (StartsWith(argument, "/P:") || StartsWith(argument, "/S:") || StartsWith(argument, "/U:")) {
      scan.options.push_back(std::move(argument));
    } else {
      scan.files.push_back(std::move(argument));
      scan.startMode = StartMode::Print;
    }
  }
  return scan;
}

}  // namespace corvada
