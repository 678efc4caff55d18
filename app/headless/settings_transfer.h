// Export of the whole configuration into a file, and its import back into
// the store (".hfcfg": the store's groups, keys and encodings in an INI file).
// Links no GUI toolkit; the dialog steps around an import live with the page.
#pragma once

#include <string>
#include <vector>

class wxFileConfig;

#include "engine/config_persistence.h"
#include "engine/printer_model.h"

namespace corvada {

// ---- Export ----

// Gives every user setting of printers a new GUID; the hot folders of the
// same printer that used the old id take the new one. Only these copies
// change. False when no GUID could be had.
bool RenewUserSettingIds(PrinterEntryList& printers, HotFolderList& folders);

// Writes the stored model-name replacements, general, the hot folders (rows,
// or the stored ones when rows is null) and the stored printers, each user
// setting under a new id, into a new file at path. Every count is written,
// also when it is 0, so that an import can tell a whole file from a cut one.
// The store does not change.
// False when the file could not be written; no file, or the file that was
// there before, is then left at path.
bool ExportSettings(const std::string& path, const GeneralSettings& general, const HotFolderList* rows);

// Writes into an export file the counts the store leaves out when they are 0
// (hot folders, printers, each printer's settings), so that every group of
// the file ends with its count. False when the file cannot be written.
bool WriteExportCounts(SettingsConfig* file);

// ---- Import ----

enum class ImportStatus {
  Ok,
  Unreadable,        // the file does not open or does not parse
  NotConfiguration,  // none of the groups General, HotFolder and JobSettings
  Incomplete,        // cut short: a key every export writes is missing, or the last line is torn
  StoreFailed,       // the store could not be written
};

struct ImportedSettings {
  std::string replaceModelName;
  GeneralSettings general;
  HotFolderList hotFolders;              // every entry owned by the current user
  PrinterEntryList printers;             // each with the plug-in discovery finds now
  std::vector<std::u16string> unserved;  // display names of printers no plug-in serves, left out
  // Local printers whose queue could not be looked at, because the print
  // server does not answer, or which the server has no queue for yet: they
  // are in printers all the same, as the store keeps a queue it misses, and
  // serve with the plug-in their queue names once it is there.
  std::vector<std::u16string> awaitingServer;
  std::vector<std::u16string> awaitingQueue;
};

// Whether the export file at path holds everything an export writes: the
// eight keys of General, the hot-folder count and the five keys of each hot
// folder below it, the printer count and a whole group for each printer below
// it (its fixed keys, those of a network printer, its settings count and the
// four keys of each setting below that), and a line end after its last line.
// Every group of an export ends with one of those keys, so a file cut at any
// point fails. False also when the file cannot be read.
bool IsWholeExport(const std::string& path, wxFileConfig& config);

// Reads an export file; a file that is not whole is refused and nothing of
// it is taken. A printer's plug-in is never taken from the file: a
// local printer gets the plug-in its queue names, a network printer the one
// that serves its model (with the file's model-name replacements), chosen
// among the plug-ins of known and those of companion products. A local
// printer whose queue cannot be looked at now keeps the plug-in known has
// for it, else the file's record, whose plug-in loads only where discovery
// vouches for its path here (until its queue names one).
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

}  // namespace corvada
