// An import of an export file into the store and the running application,
// and the messages that tell the user how an export or import went.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/headless/settings_transfer.h"

namespace corvada {

class DravoAppCore;

struct ImportReport {
  ImportStatus status = ImportStatus::Ok;
  std::vector<std::u16string> unserved;  // printers left out: no plug-in serves them
  // Local printers imported before their queue could be looked at.
  std::vector<std::u16string> awaitingServer;
  std::vector<std::u16string> awaitingQueue;
};

// Reads the file and, unless it is refused, stores its model-name
// replacements, general options and printers merged with the stored ones,
// brings the application's printer list in line at once, hands the merged
// hot folders to showRows (the Hot Folders page shows and applies them) or,
// without it, applies them, and stores them. A refused file changes nothing.
ImportReport ImportSettingsFile(const std::string& path, DravoAppCore& core,
                                const std::function<void(const HotFolderList&)>& showRows);

// Reads the file as ReadSettingsFile does, on a thread of its own: the calling
// GUI thread shows a busy cursor and keeps its windows drawn, but takes no
// input, until the read ends. known is copied for the reading thread.
ImportStatus ReadSettingsFileAside(const std::string& path, const PrinterEntryList& known,
                                   ImportedSettings& out);

// The storing half of ImportSettingsFile, for a file read already with status.
ImportReport ApplyImportedSettings(ImportStatus status, ImportedSettings& settings, DravoAppCore& core,
                                   const std::function<void(const HotFolderList&)>& showRows);

// The one message an import gives; empty when there is nothing to say.
std::u16string DescribeImport(const ImportReport& report, const std::string& path);
// The message of a failed export.
std::u16string DescribeFailedExport(const std::string& path);

}  // namespace corvada
