// The printer and setting pop-up menu as a wxMenu, and showing it where the
// pointer is when files are printed from the command line without a printer.
#pragma once

#include <wx/menu.h>
#include <wx/string.h>

#include <functional>
#include <optional>
#include <string_view>

#include "app/headless/popup_menu_model.h"

namespace corvada {

// The label of a menu item that shows text as it is: "&" is doubled so the
// menu does not take it for a mnemonic.
wxString MenuItemLabel(std::u16string_view text);

// Appends the pop-up menu for printers and files to menu and fills map; the
// main program's numbering (the first id is 1). Beeps once for each printer
// whose file test turned a file down. Returns the last command id, 0 when
// nothing was added (see FillPrinterPopupMenu).
int BuildPrinterPopupMenu(const PrinterEntryList& printers, const PathList& files, wxMenu* menu,
                          PopupMenuMap& map);

// Shows menu at the pointer and returns the chosen id, or wxID_NONE.
using PopupMenuChooser = std::function<int(wxMenu& menu)>;
// Tests choose in place of the user; an empty chooser shows the menu again.
// Returns the previous one.
PopupMenuChooser SetPopupMenuChooser(PopupMenuChooser chooser);

// Builds the menu, lets the user choose and returns the entry of the chosen
// command; none when nothing was chosen or the menu could not be shown.
std::optional<PopupMenuEntry> ChooseFromPrinterPopupMenu(const PrinterEntryList& printers,
                                                         const PathList& files);

}  // namespace corvada
