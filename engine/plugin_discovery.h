// Finding printer-model plug-ins: the plug-in a CUPS queue names, the plug-ins
// of companion products installed on the machine, and the choice among copies
// of one plug-in.
//
// Only a path that discovery vouches for is ever loaded: a file directly in
// the driver directory or in a companion install folder, that passes the
// plug-in file check, and that with its folder belongs to root or to the
// running user and is writable by nobody else. A path read from the
// configuration or an export file is only compared against that.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/plugin_handle.h"
#include "engine/printer_model.h"

namespace corvada {

// The PPD keyword by which a queue names its plug-in files, one file name per
// line: *CorvadaPlugin: "corvada-generic-pjl.so"
inline constexpr std::string_view kPluginPpdKeyword = "CorvadaPlugin";
// The value that names a companion's install folder in its drop-in file.
inline constexpr std::string_view kCompanionInstallKey = "DravoProInstallLocation";

// The driver directory: $CORVADA_DRIVER_DIR, else <prefix>/lib/corvada-hot-folder/drivers.
[[nodiscard]] std::string GetDriverDirectory();
// The companions' drop-in folder: $CORVADA_COMPANION_DIR, else /etc/corvada-hot-folder/companions.d.
[[nodiscard]] std::string GetCompanionConfigDirectory();

// Whether the file and the folder it is in (both after resolving links)
// belong to root or to the running user and neither is writable by group or
// others. A missing file is not trusted.
[[nodiscard]] bool IsTrustedPluginLocation(const std::string& path);

// The plug-in of a local printer: the first file its queue's PPD names in
// kPluginPpdKeyword that is a plain file name, lies in the driver directory,
// passes the plug-in file check and is trusted. False when there is none.
[[nodiscard]] bool FindDriverPluginFile(const PrinterIdentity& identity, std::string& path);
// The same choice among the kPluginPpdKeyword values of a PPD read before.
[[nodiscard]] bool FindDriverPluginFileIn(const std::vector<std::string>& ppdValues, std::string& path);

// The install folders named by kCompanionInstallKey in the *.conf files of the
// drop-in folder, files in name order (duplicates kept). Nothing when the
// folder does not exist.
[[nodiscard]] std::vector<std::string> FindCompanionInstallFolders();

// The *.so files of the companion folders (no hidden files, no folders) that
// pass the plug-in file check and are trusted, each once.
[[nodiscard]] std::vector<std::string> FindCompanionPluginDlls();

// The files directly in the driver directory (no hidden files, no folders)
// that pass the plug-in file check and are trusted, in name order.
[[nodiscard]] std::vector<std::string> FindDriverDirectoryPlugins();

// Appends each printer's plug-in library path that paths does not hold yet.
void CollectPrinterPluginPaths(const PrinterEntryList& printers, std::vector<std::string>& paths);

// The plug-ins that serve the printers' models: candidates are the printers'
// plug-ins, then those of the driver directory, then the companion plug-ins. With a filter, only plug-ins
// that support one of its model names are taken. Among plug-ins that report the same model list the highest
// file version wins, on a tie the copy in the driver directory; a plug-in without a readable file version
// never wins.
[[nodiscard]] std::vector<std::string> FindPluginLibraries(const PrinterEntryList& printers,
                                                           const std::vector<std::u16string>& filter = {});

// Whether path is one discovery would find now (see the top of this file).
[[nodiscard]] bool IsDiscoveredPluginPath(const std::string& path);

// The plug-in at a discovered path, through the plug-in host's cache; null for
// any other path or when it does not load.
[[nodiscard]] PluginHandlePtr LoadDiscoveredPlugin(const std::string& path);

// How discovered plug-ins are loaded; the default is the plug-in host's cache.
// Tests put in fakes. An empty function restores the default; returns the
// previous one.
using DiscoveryPluginLoader = std::function<PluginHandlePtr(const std::string& path)>;
DiscoveryPluginLoader SetDiscoveryPluginLoader(DiscoveryPluginLoader loader);

}  // namespace corvada
