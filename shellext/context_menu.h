// The context-menu handler's core: where the library and the program lie, the
// menu for a selection, and starting the program for a chosen command. Free
// of GUI toolkit code: a file manager loads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/headless/popup_menu_model.h"
#include "engine/local_printers.h"

namespace corvada {

// The program the menu starts, beside the handler library.
inline constexpr const char* kMainProgramName = "Corvada Hot Folder";
// The top item's text, the program's name in every language.
inline constexpr const char16_t* kContextMenuItemText = u"Corvada Hot Folder";

// The folder of the library this code is linked into, links resolved and
// without a trailing "/"; empty when it cannot be told.
std::string HandlerLibraryFolder();

// The program in folder when it is a file (links followed) that may be run;
// empty otherwise.
std::string FindRunnableProgram(const std::string& folder);

// ---- Module count: live factories, handler objects, server locks and
// programs not yet waited for. The library may be unloaded only at 0. ----
void ModuleAddRef();
void ModuleRelease();
long ModuleCount();

// ---- The menu ----

// Makes the settings store and discovery give each printer a record of its
// plug-in instead of loading it, and keeps the print server's answers short.
// Once per process; the refresh threads call it.
void InstallMenuPluginRecords();

// The printers as the main program would list them from the queues (with
// their plug-ins) and the stored printers, but without loading any plug-in:
// each printer's plug-in is a record of its library path and of the file
// types the configuration stores for that very printer (none for a queue not
// stored yet, so its items are disabled).
PrinterEntryList ComposeMenuPrinters(const std::deque<LocalPrinterInfo>& queues,
                                     const PrinterEntryList& stored);

// Selects the stored language, or the default one, and makes the language
// file beside the library the text table's extra languages (read once per
// process).
void SelectMenuLanguage(std::optional<std::uint32_t> stored);

// The top item "Corvada Hot Folder" with id firstId holding the printer menu
// for files (ids from firstId + 2), and the command map; lastUsed receives the
// highest id in the item. False when there is no printer.
// test judges the files; without one the file system is asked.
bool BuildContextMenuItem(const PrinterEntryList& printers, const PathList& files, int firstId,
                          PopupMenuItem& item, PopupMenuMap& map, int& lastUsed,
                          const PrintableFileTest& test = {});

// ---- Starting the program ----

// The argument vectors that start program for files and the chosen entry:
// [program, files..., "/P:<id>", "/S:<id>"] or [program, file, "/P:<id>", "/U:"].
// A file in "/" whose name the program would read as an option becomes
// "/./<name>". Files go in order; when a vector would need more than space
// bytes (each argument with its NUL and pointer), the rest go to further
// vectors with the same options, so no file is left out.
std::vector<std::vector<std::string>> BuildProgramArguments(const std::string& program, const PathList& files,
                                                            const PopupMenuEntry& entry, std::size_t space);

// The bytes of the system's argument limit left for a new program's arguments
// once the environment is counted.
std::size_t ProgramArgumentSpace();

// Starts the program once per argument vector (no shell) and waits for each
// in the background, so none is left a zombie. 0 when every start succeeded,
// else the system error number of the first that failed.
int StartProgram(const std::vector<std::vector<std::string>>& argumentLists);

}  // namespace corvada
