// What a plug-in call is told about its printer and the settings store.
//
// Each call builds its context afresh. The store fields tell the plug-in where
// the program keeps its configuration and which group belongs to the printer,
// so the plug-in reaches its part of the store without the host holding the
// store while the plug-in runs: the store is opened and closed again while
// the context is built, before the call.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/plugin_abi.h"

namespace corvada {

class PrinterEntry;
class PrinterIdentity;

// The store fields of a context.
struct PluginStoreLocation {
  std::u16string applicationName;
  std::u16string vendorName;
  std::u16string driverConfigPath;  // the printer's DriverConfig group; empty when not stored
  std::uint32_t flags = 0;          // PLUGIN_STORE_* bits
};

// What the printer list knows of a network printer beyond its identity.
struct PluginPrinterDetails {
  std::array<std::uint8_t, 6> mac{};
  std::u16string deviceModelName;
};

// Finds the store fields for a printer identifier text (empty: no printer).
using PluginStoreLocator = std::function<PluginStoreLocation(std::string_view printerIdText)>;
// Finds a printer's details by identifier text; nothing when it is not known.
using PluginPrinterLookup =
    std::function<std::optional<PluginPrinterDetails>(std::string_view printerIdText)>;

// Replace how contexts find their store fields and printer details; an empty
// function puts the built-in one back. Each returns the one it replaced. The
// built-in store locator reads the settings store; the built-in printer
// lookup knows no printer.
PluginStoreLocator SetPluginStoreLocator(PluginStoreLocator locator);
PluginPrinterLookup SetPluginPrinterLookup(PluginPrinterLookup lookup);

// While it lives, plug-in calls made on this thread for entry's printer learn
// a network printer's hardware address and model name from entry: the job's
// own copy of the printer's entry, which the sender holds while it sends.
// Its calls also find the store where the scope's first call found it.
// Scopes nest; a null entry hides the outer one.
class ScopedJobPrinter {
 public:
  explicit ScopedJobPrinter(std::shared_ptr<const PrinterEntry> entry);
  ~ScopedJobPrinter();
  ScopedJobPrinter(const ScopedJobPrinter&) = delete;
  ScopedJobPrinter& operator=(const ScopedJobPrinter&) = delete;

 private:
  std::shared_ptr<const PrinterEntry> m_entry;
  const PrinterEntry* m_outer;
  std::uint64_t m_outerScope;
};

// The printer lookup of the program: the details of the network printer whose
// job this thread is sending (ScopedJobPrinter) when printerIdText names it;
// nothing otherwise.
[[nodiscard]] std::optional<PluginPrinterDetails> LookupJobPrinterDetails(std::string_view printerIdText);

// Makes LookupJobPrinterDetails the printer lookup of every context.
void InstallJobPrinterLookup();

// The built-in locator: opens the store of this program, takes its flags and
// names, and finds the identifier's DriverConfig group among the stored
// printers (looked through once for each content of the store).
[[nodiscard]] PluginStoreLocation LocatePluginStoreInSettings(std::string_view printerIdText);

// The host's side of a context record: owns the texts the record points to.
class PluginCallContext {
 public:
  PluginCallContext() = default;
  // The context of a printer (null or an invalid identity: without printer).
  // documentName is set for ProcessJobData only.
  [[nodiscard]] static PluginCallContext Build(const PrinterIdentity* printer,
                                               std::u16string documentName = {});

  // Writes the record; its pointers stay valid while this object lives and is
  // not changed. Empty texts become null pointers, a MAC of zeros too.
  void Pack(PluginContextRecord& record) const;

  std::u16string displayName;
  std::u16string localPrinterName;
  std::u16string networkAddress;
  std::u16string documentName;
  std::uint16_t languageLcid = 0;
  std::u16string storeApplicationName;
  std::u16string storeVendorName;
  std::u16string driverConfigPath;
  std::uint32_t storeFlags = 0;
  std::array<std::uint8_t, 6> mac{};
  std::u16string deviceModelName;
};

}  // namespace corvada
