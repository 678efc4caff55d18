// Local printers (the queues of the CUPS server that have a plug-in) and the
// shared printer snapshot: the printers as they are now, stored printers that
// are still usable plus new queues.
//
// A local printer's key is its queue name; its display name is the queue's
// description (printer-info), or the queue name when it has none, so a
// printer renamed on the desktop keeps its identifier and settings here.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "engine/config_persistence.h"
#include "engine/printer_model.h"

namespace corvada {

struct LocalPrinterInfo {
  PrinterIdentity identity;  // kind Local
  std::string pluginPath;    // found by FindDriverPluginFile
};

// Queues on USB devices are not served, as printers on USB ports are not.
[[nodiscard]] bool IsUsbDeviceUri(std::string_view deviceUri);

// The queues with a plug-in, not on USB, in the server's order. printers is
// replaced; defaultIndex becomes the default queue's position, and is left as
// it was when the default is not listed. When the print server library cannot
// be loaded, or the server does not answer within the spooler layer's time
// limit, the list is empty and the user is told once (ReportNotice). When the
// server cannot be asked, serverProblem (when given) receives why, naming it;
// LastSpoolerProblem on the same thread says which problem it is.
// False when the server could not be asked (it refused the connection, failed
// or did not answer): the empty list then says nothing about its queues.
// Without the library there are no local printers at all, which is true.
bool EnumerateLocalPrinters(std::deque<LocalPrinterInfo>& printers, int& defaultIndex,
                            std::string* serverProblem = nullptr);

// The printer list made of the queues local lists (with their plug-ins) and
// the stored printers, as AcquirePrinterSnapshot makes it: for a caller that
// keeps both itself and refreshes each on its own. When the server could not
// be asked (serverAnswered false), the stored local printers that were there
// when last stored (no date in hidden) stay as stored, with their stored
// plug-in: a server that is away is no printer that went.
[[nodiscard]] PrinterEntryList BuildPrinterSnapshot(const std::deque<LocalPrinterInfo>& local,
                                                    const PrinterEntryList& stored,
                                                    bool serverAnswered = true,
                                                    const HiddenSinceMap& hidden = {});

// The printers as they are now, sorted with PrinterEntryLess: stored network
// printers whose plug-in loads, stored local printers whose queue is there
// (under its current display name, with the plug-in found now when the stored
// one no longer loads), then queues not stored yet. While a holder is active
// the list is built once and later calls get copies of it. serverProblem, when
// given, receives why the print server could not be asked (empty when it was);
// its stored local printers then stay (see BuildPrinterSnapshot).
[[nodiscard]] PrinterEntryList AcquirePrinterSnapshot(std::string* serverProblem = nullptr);

// The stored network printers whose plug-in loads, sorted: the printers a
// raw-TCP print needs, found without asking the print server.
[[nodiscard]] PrinterEntryList StoredNetworkPrinters();

// Keeps the snapshot for its lifetime: the first holder's first
// AcquirePrinterSnapshot builds the list, every other call while a holder
// lives copies it; the last holder to go drops it.
class PrinterSnapshotHolder {
 public:
  PrinterSnapshotHolder();
  ~PrinterSnapshotHolder();
  PrinterSnapshotHolder(const PrinterSnapshotHolder&) = delete;
  PrinterSnapshotHolder& operator=(const PrinterSnapshotHolder&) = delete;

  [[nodiscard]] PrinterEntryList Get() const { return AcquirePrinterSnapshot(); }
};

// How many holders are alive.
[[nodiscard]] int GetPrinterSnapshotUseCount();

// Lets the stored configuration load a printer's plug-in only from a path
// discovery vouches for (see plugin_discovery.h). The program calls it once
// at start, before it reads the printers.
void InstallDiscoveredPluginLookup();

}  // namespace corvada
