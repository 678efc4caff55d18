// The in-memory model of printers and their named print settings.
//
// Printers and settings cross between windows, processes and the configuration
// only by their identifier texts: a printer's "LOCAL_"/"NTWRK_" text and a
// setting's GUID text. Nothing here locks: owners of a PrinterEntryList
// serialise access to it themselves.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/buffers.h"
#include "common/mac_address.h"
#include "engine/file_types.h"
#include "engine/plugin_handle.h"

namespace corvada {

// ---- Printer identity ----

enum class PrinterKind : int {
  Local = 0,    // a spooler queue
  Network = 1,  // a printer reached over raw TCP
  Invalid = 2,  // what a failed parse yields
};

class PrinterIdentity {
 public:
  PrinterIdentity() = default;
  // For a network printer the key is lower-cased (A-Z), and a display name that
  // differs from it other than in case becomes "<display name> / <key>".
  PrinterIdentity(std::u16string displayName, std::u16string key, PrinterKind kind);

  // Parses an identifier text. Anything but a known prefix followed by base64
  // of a non-empty UTF-16LE key gives an invalid identity (empty key).
  [[nodiscard]] static PrinterIdentity FromIdString(std::u16string displayName, std::string_view idText);

  // "LOCAL_" or "NTWRK_" + base64 of the key's UTF-16LE bytes; empty for an
  // invalid identity or an empty key.
  [[nodiscard]] std::string ToIdString() const { return m_idText; }
  // The same without a copy: lists of printers are searched by it.
  [[nodiscard]] const std::string& IdText() const { return m_idText; }

  [[nodiscard]] const std::u16string& GetDisplayName() const { return m_displayName; }
  [[nodiscard]] const std::u16string& GetKey() const { return m_key; }
  [[nodiscard]] PrinterKind GetKind() const { return m_kind; }

  // Same object or equal identifier texts; display names do not count.
  friend bool operator==(const PrinterIdentity& a, const PrinterIdentity& b);

 private:
  std::u16string m_displayName;
  [[nodiscard]] std::string EncodeIdText() const;

  std::u16string m_key;
  PrinterKind m_kind = PrinterKind::Invalid;
  std::string m_idText;  // ToIdString, made once: the key and kind never change
};

// ---- Named settings ----

// The printer's default setting, which every printer carries.
inline constexpr std::string_view kDefaultSettingId = "00000000-0000-0000-0000-000000000001";
// Reserved; no setting carries it.
inline constexpr std::string_view kNullSettingId = "00000000-0000-0000-0000-000000000000";

[[nodiscard]] bool IsReservedSettingId(std::string_view id);

enum class SettingKind : int {
  Unmodified = 0,  // send the file unchanged
  Default = 1,     // the printer's default settings
  User = 2,        // a setting the user named
};

inline constexpr std::size_t kMaxSettingNameLength = 1024;

using FeaturePair = std::pair<std::u16string, std::u16string>;

class NamedSetting {
 public:
  NamedSetting(std::string id, std::u16string name, std::u16string owner, ByteBuffer driverData,
               SettingKind kind);
  NamedSetting(const NamedSetting&) = default;  // the feature cache travels too
  NamedSetting& operator=(const NamedSetting&) = default;

  [[nodiscard]] const std::string& GetId() const { return m_id; }
  [[nodiscard]] bool HasId(std::string_view id) const { return m_id == id; }
  [[nodiscard]] SettingKind GetKind() const { return m_kind; }
  [[nodiscard]] const std::u16string& GetName() const { return m_name; }
  [[nodiscard]] const ByteBuffer& GetDriverData() const { return m_driverData; }

  // "Unmodified" or "Default Settings" in the current language, the user's
  // name for a user setting, empty for an unknown kind.
  [[nodiscard]] std::u16string GetDisplayName() const;
  // The owner of a user setting; empty (everybody's) for the other kinds.
  [[nodiscard]] std::u16string GetOwner() const;
  [[nodiscard]] bool IsOwnedByCurrentUser() const;
  // False for a user setting without a name and for a setting without driver data.
  [[nodiscard]] bool IsValid() const;

  // The plug-in's feature text for the driver data, asked once and cached
  // (also when it answers nothing) until the language plug-ins are told
  // changes. Without a plug-in, the cache as it is.
  [[nodiscard]] const std::u16string& GetFeatureInfo(const PrinterIdentity& printer, PluginHandle* plugin);
  // Key/value pairs of the feature text; none when it is not of format 10.
  void ParseFeatureInfo(const PrinterIdentity& printer, PluginHandle* plugin,
                        std::vector<FeaturePair>& pairs);
  // "key: value, key: value" (the value alone where the key is empty).
  [[nodiscard]] std::u16string FormatFeatureInfo(const PrinterIdentity& printer, PluginHandle* plugin);

  [[nodiscard]] bool IsFeatureInfoLoaded() const { return m_featureInfoLoaded; }

 private:
  friend class PrinterEntry;

  std::string m_id;
  std::u16string m_name;
  std::u16string m_owner;
  std::u16string m_featureInfo;
  bool m_featureInfoLoaded = false;
  std::uint16_t m_featureInfoLcid = 0;  // the language the cached text was asked in
  ByteBuffer m_driverData;
  SettingKind m_kind;
};

using NamedSettingPtr = std::shared_ptr<NamedSetting>;

// False for a missing setting too.
[[nodiscard]] bool IsValidSetting(const NamedSettingPtr& setting);

// Pairs of a feature text, without asking a plug-in: "JSIV=10" first, then
// hex-encoded UTF-8 keys and values separated by ";".
[[nodiscard]] std::vector<FeaturePair> ParseFeatureText(std::u16string_view text);

// ---- Printers ----

class PrinterEntry;
using PrinterEntryPtr = std::shared_ptr<PrinterEntry>;

class PrinterEntry {
 public:
  [[nodiscard]] const PrinterIdentity& GetIdentity() const { return m_identity; }
  [[nodiscard]] const PluginHandlePtr& GetPlugin() const { return m_plugin; }
  [[nodiscard]] bool IsNetwork() const { return m_network; }
  [[nodiscard]] std::uint32_t GetRawPort() const { return m_rawPort; }
  [[nodiscard]] std::uint32_t GetWakeTimeoutSeconds() const { return m_wakeTimeoutSeconds; }
  [[nodiscard]] const MacAddress& GetMac() const { return m_mac; }
  // "AA:BB:CC:DD:EE:FF", upper-case hex.
  [[nodiscard]] std::u16string FormatMacAddress() const;
  [[nodiscard]] const std::u16string& GetDeviceModelName() const { return m_deviceModelName; }
  [[nodiscard]] const std::vector<NamedSettingPtr>& GetSettings() const { return m_settings; }

  // The user who added a network printer; empty for a local one.
  [[nodiscard]] std::u16string GetOwner() const;
  [[nodiscard]] bool IsOwnedByCurrentUser() const;
  [[nodiscard]] bool HasSameId(const PrinterEntry& other) const { return m_identity == other.m_identity; }

  // First setting of the default kind, or null.
  [[nodiscard]] NamedSettingPtr GetDefaultSetting() const;
  // First setting with the id, of any kind, or null.
  [[nodiscard]] NamedSettingPtr FindSetting(std::string_view id) const;

  // Adds a setting, or updates the one with this id. Refuses the reserved ids,
  // an invalid new setting and an update of another kind. Only a user setting
  // takes a new name (cut to kMaxSettingNameLength) or new driver data; the
  // result says whether anything differed or moved. With insertBefore the
  // setting stands just before the first setting with that id (at the end when
  // none has it).
  bool AddOrUpdateSetting(std::string_view id, std::u16string_view name, std::u16string_view owner,
                          const ByteBuffer& driverData, SettingKind kind,
                          std::optional<std::string_view> insertBefore = std::nullopt);

  // Gives a user setting a new id. False when the old id is reserved or not
  // found, and when the new id is empty, reserved or already taken (the old id
  // itself included). Default and unmodified settings keep their id; the
  // result is then still true.
  [[nodiscard]] bool ChangeSettingId(std::string_view oldId, std::string_view newId);

  // Removes the first user setting with the id; false when there is none.
  [[nodiscard]] bool RemoveSetting(std::string_view id);

  // Takes the display name of identity when it names this printer (a queue
  // described anew); false when it names another printer or nothing changed.
  [[nodiscard]] bool TakeDisplayName(const PrinterIdentity& identity);

  // The plug-in library and file-type mask the configuration named for this
  // printer. Kept while no plug-in is loaded for it, so that saving writes
  // them back instead of losing the printer; never used to load anything.
  [[nodiscard]] const std::string& GetStoredLibraryPath() const { return m_storedLibraryPath; }
  [[nodiscard]] std::uint32_t GetStoredFileTypes() const { return m_storedFileTypes; }
  void SetStoredPlugin(std::string libraryPath, std::uint32_t fileTypes);

 private:
  friend PrinterEntryPtr MakeLocalPrinterEntry(const PrinterIdentity&, PluginHandlePtr);
  friend PrinterEntryPtr MakeNetworkPrinterEntry(const PrinterIdentity&, PluginHandlePtr, std::u16string,
                                                 std::uint32_t, std::uint32_t, const MacAddress&,
                                                 std::u16string);
  friend PrinterEntryPtr ClonePrinterEntry(const PrinterEntry&);
  friend PrinterEntryPtr ClonePrinterEntryWithOwner(const PrinterEntry&, std::u16string_view);
  friend PrinterEntryPtr ClonePrinterEntryWithPlugin(const PrinterEntry&, PluginHandlePtr);

  PrinterEntry(const PrinterIdentity& identity, PluginHandlePtr plugin);
  PrinterEntry(const PrinterEntry& other);  // deep: every setting is copied
  PrinterEntry& operator=(const PrinterEntry&) = delete;

  [[nodiscard]] std::vector<NamedSettingPtr>::iterator FindPosition(std::string_view id);
  void TakeOwner(std::u16string_view newOwner);

  PrinterIdentity m_identity;
  std::vector<NamedSettingPtr> m_settings;
  PluginHandlePtr m_plugin;
  bool m_network = false;
  std::uint32_t m_rawPort = 0;
  std::uint32_t m_wakeTimeoutSeconds = 0;
  MacAddress m_mac{};
  std::u16string m_owner;
  std::u16string m_deviceModelName;
  std::string m_storedLibraryPath;
  std::uint32_t m_storedFileTypes = 0;
};

// A printer with only its default setting (no driver data yet).
[[nodiscard]] PrinterEntryPtr MakeLocalPrinterEntry(const PrinterIdentity& identity, PluginHandlePtr plugin);
[[nodiscard]] PrinterEntryPtr MakeNetworkPrinterEntry(const PrinterIdentity& identity, PluginHandlePtr plugin,
                                                      std::u16string owner, std::uint32_t rawPort,
                                                      std::uint32_t wakeTimeoutSeconds, const MacAddress& mac,
                                                      std::u16string deviceModelName);
// Deep copy; the plug-in is shared.
[[nodiscard]] PrinterEntryPtr ClonePrinterEntry(const PrinterEntry& entry);
// Deep copy owned by newOwner (a local printer keeps no owner); every user
// setting of the copy gets the new owner.
[[nodiscard]] PrinterEntryPtr ClonePrinterEntryWithOwner(const PrinterEntry& entry,
                                                         std::u16string_view newOwner);
// Deep copy served by plugin; the library path and file types the
// configuration named are dropped.
[[nodiscard]] PrinterEntryPtr ClonePrinterEntryWithPlugin(const PrinterEntry& entry, PluginHandlePtr plugin);

// Kept in PrinterEntryLess order by its owners.
using PrinterEntryList = std::vector<PrinterEntryPtr>;

// Local printers first, then by identity kind, display name and key (each by
// UTF-16 code units). A null entry sorts last.
[[nodiscard]] bool PrinterEntryLess(const PrinterEntryPtr& a, const PrinterEntryPtr& b);

// First entry whose identifier text is idText, or null. An empty or malformed
// identifier finds nothing, not even an entry whose identity is invalid.
[[nodiscard]] PrinterEntryPtr FindPrinterById(std::string_view idText, const PrinterEntryList& list);

// File types of the union of all printers' plug-in masks.
[[nodiscard]] std::shared_ptr<FileTypeList> GetCombinedFileTypes(const PrinterEntryList& list);

// ---- Hot folders ----

struct HotFolderEntry {
  std::string path;       // the watched folder, normalised
  std::string printerId;  // printer identifier text
  std::string settingsId;
  bool enabled = false;
  std::u16string owner;  // empty: everybody's
};

}  // namespace corvada
