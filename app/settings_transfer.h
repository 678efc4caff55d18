// Export of the whole configuration into a file, and its import back into
// the store (".hfcfg": the store's groups, keys and encodings in an INI file).
// Links no GUI toolkit; the dialog steps around an import live with the page.
#pragma once

#include <string>
#include <vector>

#include "engine/config_persistence.h"
#include "engine/printer_model.h"

// ---- Export ----

// Gives every user setting of printers a new GUID; the hot folders of the
// same printer that used the old id take the new one. Only these copies
// change. False when no GUID could be had.
bool RenewUserSettingIds(PrinterEntryList& printers, HotFolderList& folders);

// Writes the stored model-name replacements, general, the hot folders (rows,
// or the stored ones when rows is null) and the stored printers, each user
// setting under a new id, into a new file at path. The store does not change.
// False when the file could not be written; no file, or the file that was
// there before, is then left at path.
bool ExportSettings(const std::string& path, const GeneralSettings& general, const HotFolderList* rows);

// ---- Import ----

enum class ImportStatus {
  Ok,
  Unreadable,        // the file does not open or does not parse
  NotConfiguration,  // none of the groups General, HotFolder and JobSettings
  StoreFailed,       // the store could not be written
};

struct ImportedSettings {
  std::string replaceModelName;
  GeneralSettings general;
  HotFolderList hotFolders;              // every entry owned by the current user
  PrinterEntryList printers;             // each with the plug-in discovery finds now
  std::vector<std::u16string> unserved;  // display names of printers no plug-in serves, left out
};

// Reads an export file. A printer's plug-in is never taken from the file: a
// local printer gets the plug-in its queue names, a network printer the one
// that serves its model (with the file's model-name replacements), chosen
// among the plug-ins of known and those of companion products.
ImportStatus ReadSettingsFile(const std::string& path, const PrinterEntryList& known, ImportedSettings& out);

// Puts the stored hot folders before the imported ones: a stored entry equal
// to an imported one (printer, setting, path, owner) is dropped; one on the
// path of an enabled imported entry is kept disabled.
void MergeStoredHotFolders(HotFolderList& imported, const HotFolderList& stored);

// Adds the stored printers to the imported ones: an imported printer gets the
// stored settings it lacks (before its own user settings), a stored printer
// the file lacks is kept, ahead of the imported ones. Owners stay.
void MergeStoredPrinters(PrinterEntryList& imported, const PrinterEntryList& stored);

// Merges the stored printers and hot folders into settings, then stores its
// model-name replacements, general options and printers. The hot folders are
// left to the caller, which applies them once the printers are known.
ImportStatus StoreImportedSettings(ImportedSettings& settings);
