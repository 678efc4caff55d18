// The printer and setting pop-up menu as plain data: one item per printer that
// opens the plug-in's settings dialog first (only for a single file) and a
// submenu per printer with its named settings. Free of GUI code, so the main
// program (as a wxMenu) and the file-manager extension build the same menu.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/headless/file_lists.h"
#include "engine/printer_model.h"

namespace corvada {

// What a menu command stands for; the same fields as a command-line target.
struct PopupMenuEntry {
  // 1: the printer item (open the plug-in's settings dialog, then print);
  // 0: a named setting.
  int kind = 0;
  std::string printerId;  // the printer's identifier text
  std::string settingId;  // empty for kind 1

  void Assign(const PopupMenuEntry& other) { *this = other; }
  friend bool operator==(const PopupMenuEntry&, const PopupMenuEntry&) = default;
};

// Menu id -> entry; owned by the caller, cleared by the builder.
using PopupMenuMap = std::map<int, PopupMenuEntry>;

struct PopupMenuItem {
  enum class Type { Command, Separator, Submenu };
  Type type = Type::Command;
  int id = 0;  // 0 for a separator
  // The text as it is shown (no mnemonics: an "&" is a character).
  std::u16string label;
  bool enabled = true;
  std::vector<PopupMenuItem> children;  // a submenu's items
};

struct PopupMenuModel {
  std::vector<PopupMenuItem> items;
  // How many printers' file tests turned a file down; the GUI beeps once for each.
  int rejectingFilters = 0;
};

// Whether a file can go to a printer that accepts types.
using PrintableFileTest = std::function<bool(const std::string& path, const FileTypeList& types)>;

// Fills menu (cleared first) and map for printers and files. Ids start at
// start + 2 and grow by one per item; a separator between printers uses up a
// number. A printer without plug-in adds only its separator. Returns the last
// number used: start when menu is null or there are no printers.
int FillPrinterPopupMenu(const PrinterEntryList& printers, const PathList& files, int start,
                         PopupMenuModel* menu, PopupMenuMap& map);
// The same with the caller's test of each file in place of asking the file
// system (FilterFilesForPrinter), for a caller that knows the files already.
int FillPrinterPopupMenu(const PrinterEntryList& printers, const PathList& files, int start,
                         PopupMenuModel* menu, PopupMenuMap& map, const PrintableFileTest& test);

}  // namespace corvada
