#include "engine/config_persistence.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/mac_address.h"
#include "common/notices.h"
#include "common/paths.h"
#include "common/system_services.h"
#include "common/text.h"

namespace corvada {

namespace {

constexpr const char* kPrinterPath = "JobSettings/Printer%%%";

const std::array<ConfigKeyInfo, kConfigKeyRowCount> kKeyTable{{
    {{kPrinterPath, "SettingsId%%%"}, ConfigValueKind::EncodedText},
    {{kPrinterPath, "SettingsOwner%%%"}, ConfigValueKind::EncodedText},
    {{kPrinterPath, "PrinterDriverData%%%"}, ConfigValueKind::Binary},
    {{"JobSettings/Printer%%%/DriverConfig", nullptr}, ConfigValueKind::Group},
    {{kPrinterPath, "SettingsCount"}, ConfigValueKind::UInt},
    {{kPrinterPath, "DeviceModelName"}, ConfigValueKind::EncodedText},
    {{kPrinterPath, "HiddenSinceDate"}, ConfigValueKind::Int64},
    {{kPrinterPath, "SettingsName%%%"}, ConfigValueKind::EncodedText},
    {{kPrinterPath, "SupportedFileTypes"}, ConfigValueKind::UInt},
    {{kPrinterPath, "MacAddress"}, ConfigValueKind::EncodedText},
    {{kPrinterPath, "RawPort"}, ConfigValueKind::UInt},
    {{kPrinterPath, "WoLTimeout"}, ConfigValueKind::UInt},
    {{kPrinterPath, "PrinterId"}, ConfigValueKind::EncodedText},
    {{kPrinterPath, "PrinterOwner"}, ConfigValueKind::EncodedText},
    {{kPrinterPath, "NetworkPrinter"}, ConfigValueKind::Bool},
    {{kPrinterPath, "LibraryPath"}, ConfigValueKind::EncodedText},
    {{"JobSettings", nullptr}, ConfigValueKind::Group},
    {{"JobSettings", "PrinterCount"}, ConfigValueKind::UInt},
    {{kPrinterPath, nullptr}, ConfigValueKind::Group},
    {{kPrinterPath, "DisplayName"}, ConfigValueKind::EncodedText},
    {{"HotFolder", "PrinterId%%%"}, ConfigValueKind::EncodedText},
    {{"HotFolder", "SettingsId%%%"}, ConfigValueKind::EncodedText},
    {{"HotFolder", "Enabled%%%"}, ConfigValueKind::Bool},
    {{"HotFolder", "Owner%%%"}, ConfigValueKind::EncodedText},
    {{"General", "SaveSentPdlPath"}, ConfigValueKind::EncodedText},
    {{"General", "SaveSentPdlLimitInMb"}, ConfigValueKind::UInt},
    {{"HotFolder", "Count"}, ConfigValueKind::UInt},
    {{"HotFolder", "Path%%%"}, ConfigValueKind::EncodedText},
    {{"General", "SendExistingFilesInHotFolder"}, ConfigValueKind::Bool},
    {{"General", "MainWindowPositions"}, ConfigValueKind::Binary},
    {{"General", "ReplaceModelName"}, ConfigValueKind::PlainText},
    {{"General", "SaveSentPdl"}, ConfigValueKind::Bool},
    {{"General", "Language"}, ConfigValueKind::UInt},
    {{"General", "RemoveSubmittedFiles"}, ConfigValueKind::Bool},
    {{"General", "DeleteProcessedFiles"}, ConfigValueKind::Bool},
    {{"General", "MoveProcessedFilesPath"}, ConfigValueKind::EncodedText},
}};

constexpr std::int64_t kLocalPrinterGraceSeconds = 2592000;  // 30 days

std::mutex g_seamMutex;
DiscoveredPluginLookup g_pluginLookup;
ConfigClock g_clock;

PluginHandlePtr FindDiscoveredPlugin(const std::string& libraryPath) {
  DiscoveredPluginLookup lookup;
  {
    std::lock_guard<std::mutex> guard(g_seamMutex);
    lookup = g_pluginLookup;
  }
  return lookup ? lookup(libraryPath) : nullptr;
}

std::int64_t Now() {
  ConfigClock clock;
  {
    std::lock_guard<std::mutex> guard(g_seamMutex);
    clock = g_clock;
  }
  if (clock) return clock();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::u16string CurrentUser() { return Utf8ToWide(GetCurrentUserName()); }

int Pos(std::uint32_t n) { return static_cast<int>(n); }

// The number after prefix in name when it is written the way ExpandConfigName
// writes it (no sign, no leading zero) and is below limit.
std::optional<std::uint32_t> NumberAfter(std::string_view name, std::string_view prefix,
                                         std::uint32_t limit) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  if (name.empty() || (name.size() > 1 && name.front() == '0')) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
  if (ec != std::errc() || end != name.data() + name.size() || value >= limit) return std::nullopt;
  return value;
}

// The one text by which a stored identifier names its printer: a hand-edited
// one (base64 with blanks, bytes after a NUL unit) names the same printer as
// the text the program writes. Empty when it names none.
std::string CanonicalPrinterId(std::string_view idText) {
  return PrinterIdentity::FromIdString({}, idText).ToIdString();
}

// Full path of a row's group for one position ("/JobSettings/Printer3").
std::string GroupPath(SettingsHandle& handle, ConfigKeyRow row, int pathNumber) {
  SettingsKeyScope scope(handle, ConfigKey(row), pathNumber);
  return scope.CurrentPath();
}

// The positions below limit that a stored count could reach, taken from the
// names that exist, so that a huge count in a damaged file costs nothing.
// Sorted and without repeats.
std::vector<std::uint32_t> StoredPositions(const std::vector<std::string>& names,
                                           std::initializer_list<std::string_view> prefixes,
                                           std::uint32_t limit) {
  std::set<std::uint32_t> found;
  for (const std::string& name : names)
    for (std::string_view prefix : prefixes)
      if (auto n = NumberAfter(name, prefix, limit)) found.insert(*n);
  return {found.begin(), found.end()};
}

// Prefix of a numbered key ("SettingsId" of "SettingsId%%%").
std::string_view KeyPrefix(ConfigKeyRow row) {
  std::string_view key = ConfigKey(row).key;
  return key.substr(0, key.find("%%%"));
}

std::vector<std::uint32_t> PrinterGroupPositions(SettingsHandle& handle, std::uint32_t limit) {
  return StoredPositions(handle.GroupNames(GroupPath(handle, kKeyJobSettings, -1)), {"Printer"}, limit);
}

// ---- Printers ----

// A stored printer's settings, added in stored order; refused ones are dropped.
void LoadSettings(SettingsHandle& handle, int i, PrinterEntry& entry) {
  const std::uint32_t count = handle.ReadUInt(0, ConfigKey(kKeySettingsCount), i, -1);
  const auto positions = StoredPositions(handle.EntryNames(GroupPath(handle, kKeyPrinterGroup, i)),
                                         {KeyPrefix(kKeySettingsName)}, count);
  for (std::uint32_t n : positions) {
    const int j = Pos(n);
    const std::u16string name = handle.ReadWideString(u"", ConfigKey(kKeySettingsName), i, j);
    if (name.empty()) continue;
    const std::u16string owner = handle.ReadWideString(CurrentUser(), ConfigKey(kKeySettingsOwner), i, j);
    if (owner.empty()) continue;
    const std::string id = handle.ReadUtf8String("", ConfigKey(kKeySettingsId), i, j);
    if (id.empty()) continue;
    ByteBuffer data;
    // Without readable driver data the setting keeps the driver's defaults.
    (void)handle.ReadPrinterDriverData(nullptr, 0, data, i, j);
    entry.AddOrUpdateSetting(id, name, owner, data, SettingKind::User);
  }
}

// A stored printer, or null when its record lacks a value it needs; missing
// then names that value.
PrinterEntryPtr LoadPrinter(SettingsHandle& handle, int i, std::int64_t& hiddenSince, std::string& missing) {
  auto lacks = [&](ConfigKeyRow row) {
    missing = ConfigKey(row).key;
    return nullptr;
  };
  const std::u16string displayName = handle.ReadWideString(u"", ConfigKey(kKeyDisplayName), i, -1);
  if (displayName.empty()) return lacks(kKeyDisplayName);
  const std::string idText = handle.ReadUtf8String("", ConfigKey(kKeyPrinterId), i, -1);
  if (idText.empty()) return lacks(kKeyPrinterId);
  hiddenSince = handle.ReadHiddenSinceDate(i);
  const std::string libraryPath = handle.ReadUtf8String("", ConfigKey(kKeyLibraryPath), i, -1);
  if (libraryPath.empty()) return lacks(kKeyLibraryPath);

  // An identifier that does not parse could never be saved back under its
  // own name; the record is skipped like any other incomplete one.
  const PrinterIdentity identity = PrinterIdentity::FromIdString(displayName, idText);
  if (identity.GetKind() == PrinterKind::Invalid) return lacks(kKeyPrinterId);

  PluginHandlePtr plugin = FindDiscoveredPlugin(libraryPath);
  PrinterEntryPtr entry;
  if (handle.ReadBool(false, ConfigKey(kKeyNetworkPrinter), i, -1)) {
    const std::u16string owner = handle.ReadWideString(CurrentUser(), ConfigKey(kKeyPrinterOwner), i, -1);
    if (owner.empty()) return lacks(kKeyPrinterOwner);
    const std::string mac = handle.ReadUtf8String("", ConfigKey(kKeyMacAddress), i, -1);
    if (mac.empty()) return lacks(kKeyMacAddress);
    const std::uint32_t rawPort = handle.ReadUInt(0, ConfigKey(kKeyRawPort), i, -1);
    if (rawPort == 0) return lacks(kKeyRawPort);
    // A wake-up time-out of 0 (no waiting) is a valid choice, not a missing value.
    const std::uint32_t wakeTimeout = handle.ReadUInt(0, ConfigKey(kKeyWoLTimeout), i, -1);
    const std::u16string model = handle.ReadWideString(u"", ConfigKey(kKeyDeviceModelName), i, -1);
    entry =
        MakeNetworkPrinterEntry(identity, plugin, owner, rawPort, wakeTimeout, ParseMacAddress(mac), model);
  } else {
    entry = MakeLocalPrinterEntry(identity, plugin);
  }
  entry->SetStoredPlugin(libraryPath, handle.ReadUInt(0, ConfigKey(kKeySupportedFileTypes), i, -1));
  LoadSettings(handle, i, *entry);
  return entry;
}

// Whether the printer group at position p holds a record that does not load.
// Such a record is never deleted or moved: the program cannot tell what it
// would lose.
bool IsUnreadablePrinter(SettingsHandle& handle, int p) {
  std::int64_t hiddenSince = 0;
  std::string missing;
  return !LoadPrinter(handle, p, hiddenSince, missing);
}

PrinterEntryList LoadPrintersWith(SettingsHandle& handle, HiddenSinceMap* hidden) {
  PrinterEntryList list;
  const std::uint32_t count = handle.ReadUInt(0, ConfigKey(kKeyPrinterCount), -1, -1);
  std::set<std::string> seen;
  for (std::uint32_t n : PrinterGroupPositions(handle, count)) {
    std::int64_t hiddenSince = 0;
    std::string missing;
    PrinterEntryPtr entry = LoadPrinter(handle, Pos(n), hiddenSince, missing);
    if (!entry) {
      const std::string where = handle.config() ? handle.config()->FilePath() : std::string();
      ReportNotice(NoticeKind::RecordSkipped, TextId::MSG_LBL_NOTICE_RECORD_SKIPPED,
                   {GroupPath(handle, kKeyPrinterGroup, Pos(n)), where, missing});
      continue;
    }
    // A second record of the same printer would share its groups on save.
    if (!seen.insert(entry->GetIdentity().ToIdString()).second) continue;
    if (hidden && hiddenSince != 0) (*hidden)[entry->GetIdentity().ToIdString()] = hiddenSince;
    list.push_back(std::move(entry));
  }
  return list;
}

// Library path and file types to store for an entry: its plug-in's, else
// what the configuration named for it.
std::pair<std::string, std::uint32_t> PluginRecord(
    const PrinterEntry& entry, const std::map<std::string, std::pair<std::string, std::uint32_t>>& kept) {
  if (const PluginHandlePtr& plugin = entry.GetPlugin()) {
    auto types = plugin->GetFileTypes();
    return {plugin->GetLibraryPath(), types ? types->GetMask() : 0};
  }
  if (!entry.GetStoredLibraryPath().empty())
    return {entry.GetStoredLibraryPath(), entry.GetStoredFileTypes()};
  auto it = kept.find(entry.GetIdentity().ToIdString());
  return it != kept.end() ? it->second : std::pair<std::string, std::uint32_t>{};
}

void DeletePrinterValues(SettingsHandle& handle, int i) {
  static constexpr ConfigKeyRow kFixed[] = {kKeyDisplayName,        kKeyPrinterId,      kKeyHiddenSinceDate,
                                            kKeyPrinterOwner,       kKeyNetworkPrinter, kKeyLibraryPath,
                                            kKeySupportedFileTypes, kKeyRawPort,        kKeyWoLTimeout,
                                            kKeyMacAddress,         kKeyDeviceModelName};
  for (ConfigKeyRow row : kFixed) handle.DeleteEntry(ConfigKey(row), i, -1);
  const std::uint32_t count = handle.ReadUInt(0, ConfigKey(kKeySettingsCount), i, -1);
  static constexpr ConfigKeyRow kNumbered[] = {kKeySettingsId, kKeySettingsName, kKeySettingsOwner,
                                               kKeyPrinterDriverData};
  const auto positions = StoredPositions(handle.EntryNames(GroupPath(handle, kKeyPrinterGroup, i)),
                                         {KeyPrefix(kKeySettingsId), KeyPrefix(kKeySettingsName),
                                          KeyPrefix(kKeySettingsOwner), KeyPrefix(kKeyPrinterDriverData)},
                                         count);
  for (std::uint32_t n : positions)
    for (ConfigKeyRow row : kNumbered) handle.DeleteEntry(ConfigKey(row), i, Pos(n));
  handle.DeleteEntry(ConfigKey(kKeySettingsCount), i, -1);
}

bool WritePrinter(SettingsHandle& handle, int i, const PrinterEntry& entry, std::int64_t hiddenSince,
                  const std::pair<std::string, std::uint32_t>& plugin) {
  bool ok = handle.WriteWideString(entry.GetIdentity().GetDisplayName(), ConfigKey(kKeyDisplayName), i, -1);
  ok &= handle.WriteUtf8String(entry.GetIdentity().ToIdString(), ConfigKey(kKeyPrinterId), i, -1);
  ok &= handle.WriteHiddenSinceDate(hiddenSince, i);
  ok &= handle.WriteUtf8String(plugin.first, ConfigKey(kKeyLibraryPath), i, -1);
  ok &= handle.WriteUInt(plugin.second, ConfigKey(kKeySupportedFileTypes), i, -1);
  ok &= handle.WriteBool(entry.IsNetwork(), ConfigKey(kKeyNetworkPrinter), i, -1);
  if (entry.IsNetwork()) {
    ok &= handle.WriteWideString(entry.GetOwner(), ConfigKey(kKeyPrinterOwner), i, -1);
    ok &= handle.WriteUInt(entry.GetRawPort(), ConfigKey(kKeyRawPort), i, -1);
    ok &= handle.WriteUInt(entry.GetWakeTimeoutSeconds(), ConfigKey(kKeyWoLTimeout), i, -1);
    ok &= handle.WriteWideString(entry.FormatMacAddress(), ConfigKey(kKeyMacAddress), i, -1);
    ok &= handle.WriteWideString(entry.GetDeviceModelName(), ConfigKey(kKeyDeviceModelName), i, -1);
  }
  const NamedSettingPtr defaultSetting = entry.GetDefaultSetting();
  int j = 0;
  for (const NamedSettingPtr& setting : entry.GetSettings()) {
    if (defaultSetting && setting->HasId(defaultSetting->GetId())) continue;
    ok &= handle.WriteWideString(setting->GetDisplayName(), ConfigKey(kKeySettingsName), i, j);
    ok &= handle.WriteUtf8String(setting->GetId(), ConfigKey(kKeySettingsId), i, j);
    ok &= handle.WriteWideString(setting->GetOwner(), ConfigKey(kKeySettingsOwner), i, j);
    const ByteBuffer& data = setting->GetDriverData();
    ok &= handle.WriteBinary(std::span<const std::uint8_t>(data.data(), data.size()),
                             ConfigKey(kKeyPrinterDriverData), i, j);
    ++j;
  }
  if (j > 0) ok &= handle.WriteUInt(static_cast<std::uint32_t>(j), ConfigKey(kKeySettingsCount), i, -1);
  return ok;
}

// The positions the printers of list are stored at: the lowest numbers that no
// unreadable record holds, in list order.
std::vector<int> PrinterSlots(std::size_t count, const std::set<int>& unreadable) {
  std::vector<int> slots;
  for (int p = 0; slots.size() < count; ++p)
    if (!unreadable.count(p)) slots.push_back(p);
  return slots;
}

// Moves the stored printer groups so that each printer of list stands at its
// slot, with its DriverConfig group, and deletes the groups of printers that
// list does not hold (and repeated records of one printer). Groups whose
// record does not load stay where they are, untouched; their positions are
// returned. ok turns false when a group could not be moved.
std::set<int> ArrangePrinterGroups(SettingsHandle& handle, const PrinterEntryList& list, bool& ok) {
  // Every stored group counts, not only those below PrinterCount: a group left
  // beyond it would otherwise hand its DriverConfig to a later printer.
  const auto positions = PrinterGroupPositions(handle, UINT32_MAX);
  std::set<int> unreadable;
  for (std::uint32_t n : positions)
    if (IsUnreadablePrinter(handle, Pos(n))) unreadable.insert(Pos(n));
  const std::vector<int> slots = PrinterSlots(list.size(), unreadable);
  // Each printer's first place in list, found by its identifier: thousands of
  // printers are not searched for one by one.
  std::unordered_map<std::string_view, std::size_t> places;
  for (std::size_t i = 0; i < list.size(); ++i) places.emplace(list[i]->GetIdentity().IdText(), i);
  std::set<std::string> claimed;
  std::vector<std::pair<int, int>> moves;  // from, to
  for (std::uint32_t n : positions) {
    const int p = Pos(n);
    if (unreadable.count(p)) continue;
    const std::string idText = CanonicalPrinterId(handle.ReadUtf8String("", ConfigKey(kKeyPrinterId), p, -1));
    auto place = idText.empty() ? places.end() : places.find(idText);
    if (place == places.end() || !claimed.insert(idText).second) {
      handle.DeleteGroup(ConfigKey(kKeyPrinterGroup), p);
      continue;
    }
    const int q = slots[place->second];
    if (q != p) moves.emplace_back(p, q);
  }
  // Through free numbers above every group in use, so that no move meets a
  // group that has yet to move away.
  std::uint32_t spare = positions.empty() ? 0 : positions.back() + 1;
  if (!slots.empty()) spare = std::max(spare, static_cast<std::uint32_t>(slots.back()) + 1);
  for (auto& [from, to] : moves) {
    const int temp = Pos(spare++);
    if (handle.RenamePrinter(from, temp))
      from = temp;
    else
      ok = false;
  }
  for (const auto& [from, to] : moves) ok &= handle.RenamePrinter(from, to);
  return unreadable;
}

// ---- Hot folders ----

constexpr ConfigKeyRow kHotFolderRows[] = {kKeyHotFolderPath, kKeyHotFolderPrinterId, kKeyHotFolderSettingsId,
                                           kKeyHotFolderEnabled, kKeyHotFolderOwner};

std::vector<std::uint32_t> HotFolderPositions(SettingsHandle& handle, std::uint32_t count) {
  SettingsKeyScope scope(handle, ConfigKey(kKeyHotFolderCount), -1);
  return StoredPositions(
      handle.EntryNames(scope.CurrentPath()),
      {KeyPrefix(kKeyHotFolderPath), KeyPrefix(kKeyHotFolderPrinterId), KeyPrefix(kKeyHotFolderSettingsId),
       KeyPrefix(kKeyHotFolderEnabled), KeyPrefix(kKeyHotFolderOwner)},
      count);
}

}  // namespace

// ---- Key table ----

const std::array<ConfigKeyInfo, kConfigKeyRowCount>& GetConfigKeyTable() { return kKeyTable; }

const ConfigKeyPair& ConfigKey(ConfigKeyRow row) { return kKeyTable[static_cast<std::size_t>(row)].pair; }

// ---- Seams ----

DiscoveredPluginLookup SetDiscoveredPluginLookup(DiscoveredPluginLookup lookup) {
  std::lock_guard<std::mutex> guard(g_seamMutex);
  return std::exchange(g_pluginLookup, std::move(lookup));
}

ConfigClock SetConfigClock(ConfigClock clock) {
  std::lock_guard<std::mutex> guard(g_seamMutex);
  return std::exchange(g_clock, std::move(clock));
}

// ---- Operations ----

SettingsHandlePtr OpenAppSettings(SettingsConfig* external) {
  return OpenSettings(kAppSettingsName, kAppVendorName, "/", external);
}

GeneralSettings LoadGeneralSettings(const GeneralSettings& defaults, SettingsConfig* external) {
  SettingsHandlePtr handle = OpenAppSettings(external);
  if (!handle) return defaults;
  SettingsHandle& h = *handle;
  // Printer workers ask for every file: the store's content is read once per change.
  struct Kept {
    std::uint64_t generation = 0;
    GeneralSettings defaults, settings;
  };
  static std::mutex keptLock;
  static std::optional<Kept> kept;
  const std::uint64_t generation = !external && h.config() ? h.config()->Generation() : 0;
  if (generation != 0) {
    std::lock_guard guard(keptLock);
    if (kept && kept->generation == generation && kept->defaults == defaults) return kept->settings;
  }
  GeneralSettings s;
  s.RemoveSubmittedFiles =
      h.ReadBool(defaults.RemoveSubmittedFiles, ConfigKey(kKeyRemoveSubmittedFiles), -1, -1);
  s.DeleteProcessedFiles =
      h.ReadBool(defaults.DeleteProcessedFiles, ConfigKey(kKeyDeleteProcessedFiles), -1, -1);
  s.MoveProcessedFilesPath = NormalizePath(
      h.ReadUtf8String(defaults.MoveProcessedFilesPath, ConfigKey(kKeyMoveProcessedFilesPath), -1, -1));
  s.SendExistingFilesInHotFolder =
      h.ReadBool(defaults.SendExistingFilesInHotFolder, ConfigKey(kKeySendExistingFilesInHotFolder), -1, -1);
  s.SaveSentPdl = h.ReadBool(defaults.SaveSentPdl, ConfigKey(kKeySaveSentPdl), -1, -1);
  s.SaveSentPdlPath =
      NormalizePath(h.ReadUtf8String(defaults.SaveSentPdlPath, ConfigKey(kKeySaveSentPdlPath), -1, -1));
  s.SaveSentPdlLimitInMb = h.ReadUInt(defaults.SaveSentPdlLimitInMb, ConfigKey(kKeySaveSentPdlLimitInMb), -1);
  if (generation != 0) {
    std::lock_guard guard(keptLock);
    kept = Kept{generation, defaults, s};
  }
  (void)handle.Release();  // only read: nothing of ours to flush
  return s;
}

bool SaveGeneralSettings(const GeneralSettings& s, SettingsConfig* external) {
  SettingsHandlePtr handle = OpenAppSettings(external);
  // A store that cannot be written is a failed save, even when nothing was to change.
  if (!handle || !handle->IsConfigOk()) return false;
  SettingsHandle& h = *handle;
  for (ConfigKeyRow row :
       {kKeyRemoveSubmittedFiles, kKeyDeleteProcessedFiles, kKeyMoveProcessedFilesPath,
        kKeySendExistingFilesInHotFolder, kKeySaveSentPdl, kKeySaveSentPdlPath, kKeySaveSentPdlLimitInMb})
    h.DeleteEntry(ConfigKey(row), -1, -1);
  bool ok = h.WriteBool(s.RemoveSubmittedFiles, ConfigKey(kKeyRemoveSubmittedFiles), -1, -1);
  ok &= h.WriteBool(s.DeleteProcessedFiles, ConfigKey(kKeyDeleteProcessedFiles), -1, -1);
  ok &= h.WriteUtf8String(s.MoveProcessedFilesPath, ConfigKey(kKeyMoveProcessedFilesPath), -1, -1);
  ok &= h.WriteBool(s.SendExistingFilesInHotFolder, ConfigKey(kKeySendExistingFilesInHotFolder), -1, -1);
  ok &= h.WriteBool(s.SaveSentPdl, ConfigKey(kKeySaveSentPdl), -1, -1);
  ok &= h.WriteUtf8String(s.SaveSentPdlPath, ConfigKey(kKeySaveSentPdlPath), -1, -1);
  ok &= h.WriteUInt(s.SaveSentPdlLimitInMb, ConfigKey(kKeySaveSentPdlLimitInMb), -1);
  return handle.Release() && ok;
}

HotFolderList LoadHotFolders(const HotFolderEntry& defaults, SettingsConfig* external) {
  HotFolderList list;
  SettingsHandlePtr handle = OpenAppSettings(external);
  if (!handle) return list;
  SettingsHandle& h = *handle;
  const std::uint32_t count = h.ReadUInt(0, ConfigKey(kKeyHotFolderCount), -1);
  for (std::uint32_t n : HotFolderPositions(h, count)) {
    const int i = Pos(n);
    HotFolderEntry entry = defaults;
    entry.path = NormalizePath(h.ReadUtf8String(defaults.path, ConfigKey(kKeyHotFolderPath), -1, i));
    if (entry.path.empty()) continue;
    entry.printerId = h.ReadUtf8String(defaults.printerId, ConfigKey(kKeyHotFolderPrinterId), -1, i);
    if (entry.printerId.empty()) continue;
    if (std::string canonical = CanonicalPrinterId(entry.printerId); !canonical.empty())
      entry.printerId = std::move(canonical);
    entry.settingsId = h.ReadUtf8String(defaults.settingsId, ConfigKey(kKeyHotFolderSettingsId), -1, i);
    if (entry.settingsId.empty()) continue;
    entry.enabled = h.ReadBool(defaults.enabled, ConfigKey(kKeyHotFolderEnabled), -1, i);
    entry.owner = h.ReadWideString(defaults.owner, ConfigKey(kKeyHotFolderOwner), -1, i);
    list.push_back(std::move(entry));
  }
  (void)handle.Release();  // only read: nothing of ours to flush
  return list;
}

bool SaveHotFolders(const HotFolderList& folders, SettingsConfig* external) {
  SettingsHandlePtr handle = OpenAppSettings(external);
  // A store that cannot be written is a failed save, even when nothing was to change.
  if (!handle || !handle->IsConfigOk()) return false;
  SettingsHandle& h = *handle;
  if (h.HasHotFolderCount()) {
    const std::uint32_t count = h.ReadUInt(0, ConfigKey(kKeyHotFolderCount), -1);
    for (std::uint32_t n : HotFolderPositions(h, count))
      for (ConfigKeyRow row : kHotFolderRows) h.DeleteEntry(ConfigKey(row), -1, Pos(n));
    h.DeleteEntry(ConfigKey(kKeyHotFolderCount), -1, -1);
  }
  bool ok = true;
  int i = 0;
  for (const HotFolderEntry& entry : folders) {
    ok &= h.WriteUtf8String(entry.path, ConfigKey(kKeyHotFolderPath), -1, i);
    ok &= h.WriteUtf8String(entry.printerId, ConfigKey(kKeyHotFolderPrinterId), -1, i);
    ok &= h.WriteUtf8String(entry.settingsId, ConfigKey(kKeyHotFolderSettingsId), -1, i);
    ok &= h.WriteBool(entry.enabled, ConfigKey(kKeyHotFolderEnabled), -1, i);
    ok &= h.WriteWideString(entry.owner, ConfigKey(kKeyHotFolderOwner), -1, i);
    ++i;
  }
  if (i > 0) ok &= h.WriteUInt(static_cast<std::uint32_t>(i), ConfigKey(kKeyHotFolderCount), -1);
  return handle.Release() && ok;
}

PrinterEntryList LoadPrinters(HiddenSinceMap* hidden, SettingsConfig* external) {
  if (hidden) hidden->clear();
  SettingsHandlePtr handle = OpenAppSettings(external);
  if (!handle) return {};
  PrinterEntryList list = LoadPrintersWith(*handle, hidden);
  (void)handle.Release();  // only read: nothing of ours to flush
  return list;
}

bool SavePrinters(const PrinterEntryList& current, SettingsConfig* external) {
  SettingsHandlePtr handle = OpenAppSettings(external);
  // A store that cannot be written is a failed save, even when nothing was to change.
  if (!handle || !handle->IsConfigOk()) return false;
  SettingsHandle& h = *handle;
  const std::int64_t now = Now();

  // The stored list always comes from the store, also when writing a file.
  HiddenSinceMap hidden;
  PrinterEntryList stored = LoadPrinters(&hidden, nullptr);

  // What the store named for each printer, for entries of current that carry
  // neither a plug-in nor a stored path of their own.
  std::map<std::string, std::pair<std::string, std::uint32_t>> kept;
  for (const PrinterEntryPtr& entry : stored)
    kept[entry->GetIdentity().ToIdString()] = {entry->GetStoredLibraryPath(), entry->GetStoredFileTypes()};

  // Where each printer stands in stored, by its identifier.
  std::unordered_map<std::string, std::size_t> places;
  for (std::size_t i = 0; i < stored.size(); ++i) places.emplace(stored[i]->GetIdentity().IdText(), i);
  std::set<std::string> currentIds;
  for (const PrinterEntryPtr& entry : current) {
    if (!entry) continue;
    const std::string idText = entry->GetIdentity().ToIdString();
    currentIds.insert(idText);
    if (auto [place, added] = places.emplace(idText, stored.size()); !added) {
      stored[place->second] = entry;
    } else {
      stored.push_back(ClonePrinterEntry(*entry));
    }
    hidden[idText] = 0;
  }
  for (const PrinterEntryPtr& entry : stored) {
    const std::string idText = entry->GetIdentity().ToIdString();
    if (currentIds.count(idText)) continue;
    std::int64_t& since = hidden[idText];
    if (since == 0) since = now;
  }
  std::erase_if(stored, [&](const PrinterEntryPtr& entry) {
    auto it = hidden.find(entry->GetIdentity().ToIdString());
    if (it == hidden.end() || it->second == 0) return false;
    // A network printer that leaves the list was removed by the user, unless
    // it has no plug-in: such a printer is never shown, so it was only left
    // out, and waits like a missing local printer.
    if (entry->IsNetwork() && entry->GetPlugin()) return true;
    return now - it->second > kLocalPrinterGraceSeconds;
  });

  bool ok = true;
  const std::set<int> unreadable = ArrangePrinterGroups(h, stored, ok);
  const std::vector<int> slots = PrinterSlots(stored.size(), unreadable);

  h.DeleteEntry(ConfigKey(kKeyPrinterCount), -1, -1);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const PrinterEntry& entry = *stored[i];
    const int p = slots[i];
    DeletePrinterValues(h, p);
    auto since = hidden.find(entry.GetIdentity().ToIdString());
    ok &= WritePrinter(h, p, entry, since == hidden.end() ? 0 : since->second, PluginRecord(entry, kept));
  }
  // The count covers the records kept unread too, so that they are still seen.
  int last = slots.empty() ? -1 : slots.back();
  if (!unreadable.empty()) last = std::max(last, *unreadable.rbegin());
  if (last >= 0) ok &= h.WriteUInt(static_cast<std::uint32_t>(last + 1), ConfigKey(kKeyPrinterCount), -1);
  return handle.Release() && ok;
}

std::optional<std::uint32_t> ReadStoredLanguage() {
  SettingsHandlePtr settings = OpenAppSettings();
  // A store that cannot be written (locked by another program) is still read
  // as it stands, as the printers are; one that cannot be read gives nothing.
  if (!settings) return std::nullopt;
  constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  const std::uint32_t stored = settings->ReadUInt(kNone, ConfigKey(kKeyLanguage), -1);
  if (stored == kNone) return std::nullopt;
  return stored;
}

std::string ReadReplaceModelName(std::string_view def, SettingsConfig* external) {
  SettingsHandlePtr handle = OpenAppSettings(external);
  if (!handle) return std::string(def);
  std::string text = handle->ReadString(def, ConfigKey(kKeyReplaceModelName), -1, -1, false);
  (void)handle.Release();  // only read: nothing of ours to flush
  return text;
}

bool WriteReplaceModelName(std::string_view text, SettingsConfig* external) {
  SettingsHandlePtr handle = OpenAppSettings(external);
  // A store that cannot be written is a failed save, even when nothing was to change.
  if (!handle || !handle->IsConfigOk()) return false;
  const bool ok = handle->WriteString(text, ConfigKey(kKeyReplaceModelName), -1, -1, false);
  return handle.Release() && ok;
}

bool ReadMainWindowRect(WindowRect& rect) {
  SettingsHandlePtr handle = OpenAppSettings();
  if (!handle) return false;
  static constexpr std::uint8_t kNone[16] = {};
  ByteBuffer bytes;
  const bool found = handle->ReadMainWindowPositions(kNone, bytes);
  (void)handle.Release();  // only read: nothing of ours to flush
  if (!found || bytes.size() != 16) return false;
  auto at = [&](std::size_t k) {
    std::uint32_t v = 0;
    for (int b = 3; b >= 0; --b) v = (v << 8) | bytes.data()[k * 4 + static_cast<std::size_t>(b)];
    return static_cast<std::int32_t>(v);
  };
  rect = WindowRect{at(0), at(1), at(2), at(3)};
  return true;
}

bool WriteMainWindowRect(const WindowRect& rect) {
  SettingsHandlePtr handle = OpenAppSettings();
  if (!handle) return false;
  std::uint8_t bytes[16];
  const std::int32_t values[4] = {rect.x, rect.y, rect.width, rect.height};
  for (std::size_t k = 0; k < 4; ++k)
    for (std::size_t b = 0; b < 4; ++b)
      bytes[k * 4 + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(values[k]) >> (8 * b));
  const bool ok = handle->WriteMainWindowPositions(bytes);
  return handle.Release() && ok;
}

PrinterSettingsLocation LocatePrinterSettings(std::string_view idText) {
  PrinterSettingsLocation location;
  SettingsHandlePtr handle = OpenAppSettings();
  if (!handle || !handle->config()) return location;
  SettingsHandle& h = *handle;
  const std::uint32_t style = h.Style();
  if (style & kSettingsMachineStore)
    location.storeFlags = 2;
  else if (style & kSettingsLocalStore)
    location.storeFlags = 1;
  if (style & kSettingsFirstChoice) location.storeFlags += 4;
  location.appName = h.config()->AppName();
  location.vendorName = h.config()->VendorName();
  const std::uint32_t count = h.ReadUInt(0, ConfigKey(kKeyPrinterCount), -1, -1);
  const std::string wanted = CanonicalPrinterId(idText);
  for (std::uint32_t n : wanted.empty() ? std::vector<std::uint32_t>() : PrinterGroupPositions(h, count)) {
    if (CanonicalPrinterId(h.ReadUtf8String("", ConfigKey(kKeyPrinterId), Pos(n), -1)) == wanted) {
      location.driverConfigPath = GroupPath(h, kKeyDriverConfig, Pos(n));
      break;
    }
  }
  (void)handle.Release();  // only read: nothing of ours to flush
  return location;
}

}  // namespace corvada
