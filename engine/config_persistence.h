// The layout of the program's configuration and the operations that load and
// save it: general options, hot folders, the printer list with its named
// settings, the model-name replacement list and the main window's position.
//
// Every operation opens the settings store for one read or write and releases
// it at once. With an external configuration (an export file made with
// SettingsConfig::NewFile or LoadFile) it works on that file instead of the
// store. Saves return false when anything could not be written; loads of a
// missing or damaged configuration give defaults or empty lists and skip
// incomplete records.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/settings_store.h"
#include "engine/plugin_handle.h"
#include "engine/printer_model.h"

namespace corvada {

inline constexpr std::string_view kAppSettingsName = "Corvada Hot Folder";
inline constexpr std::string_view kAppVendorName = "Tessaly Ombrel";

// ---- Key table ----

enum class ConfigValueKind {
  Group,        // a group only, no value
  EncodedText,  // base64 of the UTF-8 bytes
  PlainText,
  UInt,  // unsigned 32-bit
  Bool,
  Int64,  // decimal text
  Binary,
};

// Rows of the key table, in table order.
enum ConfigKeyRow : int {
  kKeySettingsId = 0,
  kKeySettingsOwner,
  kKeyPrinterDriverData,
  kKeyDriverConfig,
  kKeySettingsCount,
  kKeyDeviceModelName,
  kKeyHiddenSinceDate,
  kKeySettingsName,
  kKeySupportedFileTypes,
  kKeyMacAddress,
  kKeyRawPort,
  kKeyWoLTimeout,
  kKeyPrinterId,
  kKeyPrinterOwner,
  kKeyNetworkPrinter,
  kKeyLibraryPath,
  kKeyJobSettings,
  kKeyPrinterCount,
  kKeyPrinterGroup,
  kKeyDisplayName,
  kKeyHotFolderPrinterId,
  kKeyHotFolderSettingsId,
  kKeyHotFolderEnabled,
  kKeyHotFolderOwner,
  kKeySaveSentPdlPath,
  kKeySaveSentPdlLimitInMb,
  kKeyHotFolderCount,
  kKeyHotFolderPath,
  kKeySendExistingFilesInHotFolder,
  kKeyMainWindowPositions,
  kKeyReplaceModelName,
  kKeySaveSentPdl,
  kKeyLanguage,
  kKeyRemoveSubmittedFiles,
  kKeyDeleteProcessedFiles,
  kKeyMoveProcessedFilesPath,
  kConfigKeyRowCount
};

struct ConfigKeyInfo {
  ConfigKeyPair pair;  // group relative to "/" and entry name (null for a group row)
  ConfigValueKind kind;
};

[[nodiscard]] const std::array<ConfigKeyInfo, kConfigKeyRowCount>& GetConfigKeyTable();
[[nodiscard]] const ConfigKeyPair& ConfigKey(ConfigKeyRow row);

// ---- Records ----

// The options of the group General. Field names are the keys they are stored under.
struct GeneralSettings {
  bool RemoveSubmittedFiles = true;
  bool DeleteProcessedFiles = false;
  std::string MoveProcessedFilesPath = "Sent Files";  // relative to the hot folder, or absolute
  bool SendExistingFilesInHotFolder = false;
  bool SaveSentPdl = false;
  std::string SaveSentPdlPath;
  std::uint32_t SaveSentPdlLimitInMb = 100;

  friend bool operator==(const GeneralSettings&, const GeneralSettings&) = default;
};

// Hot folders in configuration order.
using HotFolderList = std::deque<HotFolderEntry>;

// Printer identifier text -> seconds since 1970 from which the printer was missing.
using HiddenSinceMap = std::map<std::string, std::int64_t>;

// x, y, width, height; stored as 16 little-endian bytes.
struct WindowRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// What a plug-in's call context needs to find its printer's own group.
struct PrinterSettingsLocation {
  std::string appName;
  std::string vendorName;
  std::string driverConfigPath;  // "/JobSettings/Printer<n>/DriverConfig"; empty when not stored
  std::uint32_t storeFlags = 0;  // 2 machine store, else 1 local store; +4 first choice
};

// ---- Seams ----

// Gives the plug-in that discovery found at a library path, or null. A path
// read from a configuration is only a hint: nothing here loads a library by
// itself. The default finds nothing. Called with the settings store open.
using DiscoveredPluginLookup = std::function<PluginHandlePtr(const std::string& libraryPath)>;
// Installs lookup (an empty one restores the default) and returns the previous one.
DiscoveredPluginLookup SetDiscoveredPluginLookup(DiscoveredPluginLookup lookup);

// Seconds since 1970 for the hidden-since dates; the default is the system clock.
using ConfigClock = std::function<std::int64_t()>;
// Installs clock (an empty one restores the default) and returns the previous one.
ConfigClock SetConfigClock(ConfigClock clock);

// ---- Operations ----

// A handle over the program's store, or over external when given.
[[nodiscard]] SettingsHandlePtr OpenAppSettings(SettingsConfig* external = nullptr);

// The seven options, each defaulting to the field of defaults; both folders
// normalised.
[[nodiscard]] GeneralSettings LoadGeneralSettings(const GeneralSettings& defaults = {},
                                                  SettingsConfig* external = nullptr);
[[nodiscard]] bool SaveGeneralSettings(const GeneralSettings& settings, SettingsConfig* external = nullptr);

// Entries start as copies of defaults; a position without a path, printer or
// setting is skipped (the others keep their numbers).
[[nodiscard]] HotFolderList LoadHotFolders(const HotFolderEntry& defaults = {},
                                           SettingsConfig* external = nullptr);
// Replaces the stored list; an empty list leaves no Count.
[[nodiscard]] bool SaveHotFolders(const HotFolderList& folders, SettingsConfig* external = nullptr);

// The stored printers in stored order, each with its settings. A printer's
// plug-in comes from the discovered-plug-in lookup for its stored library
// path; without one the printer still loads and keeps the stored path. When
// hidden is given, it receives every non-zero hidden-since date.
// A record that lacks a value it needs is skipped and reported (ReportNotice).
[[nodiscard]] PrinterEntryList LoadPrinters(HiddenSinceMap* hidden = nullptr,
                                            SettingsConfig* external = nullptr);

// Stores current merged with the printers already in the store: a stored
// printer missing from current stays, marked hidden since now, for 30 days
// when local or without a plug-in, and not at all when network. Groups move
// with their printers (the plug-in's DriverConfig group included). A printer
// without a plug-in keeps the library path and file types the store named.
// A record that does not load is left as it is, at its own position; the
// printers are stored around it.
[[nodiscard]] bool SavePrinters(const PrinterEntryList& current, SettingsConfig* external = nullptr);

// The stored user-interface language (General/Language); none when the store
// does not open or holds no value.
[[nodiscard]] std::optional<std::uint32_t> ReadStoredLanguage();

[[nodiscard]] std::string ReadReplaceModelName(std::string_view def, SettingsConfig* external = nullptr);
[[nodiscard]] bool WriteReplaceModelName(std::string_view text, SettingsConfig* external = nullptr);

// Always the store. The read fails unless exactly 16 bytes are stored.
[[nodiscard]] bool ReadMainWindowRect(WindowRect& rect);
[[nodiscard]] bool WriteMainWindowRect(const WindowRect& rect);

// Where the store keeps the group of the printer with idText.
[[nodiscard]] PrinterSettingsLocation LocatePrinterSettings(std::string_view idText);

}  // namespace corvada
