/*
 * Moves the configuration between the store and an INI export file. Export copies the stored
 * printers and hot folders, gives each user setting a new id in those copies, writes them and
 * every count into a new file, and only then flushes it to disk. Import refuses any file
 * IsWholeExport finds cut short, reads the rest, makes the current user own every hot folder and
 * picks each printer's plug-in anew from the print server's queues or the model-name pairs.
 * Storing merges the stored printers and hot folders into the imported ones, but writes only the
 * printers, general options and replacements.
 */
#include "app/headless/settings_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/fileconf.h>

#include <algorithm>
#include <optional>

#include "app/headless/printer_search_model.h"
#include "common/paths.h"
#include "common/system_services.h"
#include "common/text.h"
#include "engine/plugin_discovery.h"
#include "platform/spooler.h"
#include "platform/spooler_queues.h"

namespace corvada {

namespace {

// The plug-in discovery finds now for a printer read from a file.
PluginHandlePtr DiscoverPlugin(const PrinterEntry& printer, const PrinterEntryList& known,
                               const std::vector<ModelNamePair>& pairs) {
  // A local printer's plug-in follows from its identity alone; the model-name pairs apply only to
  // network printers.
  if (!printer.IsNetwork()) {
    std::string path;
    return FindDriverPluginFile(printer.GetIdentity(), path) ? LoadDiscoveredPlugin(path) : nullptr;
  }
  const std::u16string& model = printer.GetDeviceModelName();
  if (model.empty()) return nullptr;
  // names holds the reported model first, then the to of each pair whose from is that model: model
  // X with pairs X=Y,X=Z gives {X, Y, Z}. Only the first library found is loaded.
  std::vector<std::u16string> names{model};
  for (std::u16string& name : MapToReplacedNames(pairs, model)) names.push_back(std::move(name));
  const std::vector<std::string> libraries = FindPluginLibraries(known, names);
  return libraries.empty() ? nullptr : LoadDiscoveredPlugin(libraries.front());
}

// Whether queues holds the queue named key (CUPS compares queue names
// without regard to ASCII case).
bool HasQueue(const std::vector<SpoolerQueue>& queues, const std::u16string& key) {
  const std::string name = WideToUtf8(key);
  // Only ASCII letters are folded; every other byte, UTF-8 ones included, must match exactly. The
  // four-iterator std::equal also requires equal lengths, so "Lab" matches "LAB" but not "Lab2".
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::any_of(queues.begin(), queues.end(), [&](const SpoolerQueue& queue) {
    return std::equal(queue.name.begin(), queue.name.end(), name.begin(), name.end(),
                      [&](char a, char b) { return lower(a) == lower(b); });
  });
}

// All four fields must match; the enabled flag is not compared.
bool SameFolder(const HotFolderEntry& a, const HotFolderEntry& b) {
  return a.printerId == b.printerId && a.settingsId == b.settingsId && PathsEqual(a.path, b.path) &&
         a.owner == b.owner;
}

// The full path of a key of the key table, its "%%%" replaced by the
// numbers of its group and of the key.
wxString KeyPath(ConfigKeyRow row, int groupNumber = -1, int keyNumber = -1) {
  const ConfigKeyPair& pair = ConfigKey(row);
  std::string path = "/";
  path += ExpandConfigName(pair.path, groupNumber);
  if (pair.key) {
    path += '/';
    path += ExpandConfigName(pair.key, keyNumber);
  }
  return wxString::FromUTF8(path);
}

// A count as an export writes it: decimal digits only.
bool ReadCount(wxFileConfig& config, const wxString& path, unsigned long& count) {
  wxString text;
  // A missing, empty or non-numeric value fails. The bound keeps the count within the 32-bit range
  // WriteExportCounts writes counts in.
  if (!config.Read(path, &text) || text.empty() || !text.IsNumber()) return false;
  return text.ToULong(&count) && count <= 0xFFFFFFFFul;
}

bool HasAll(wxFileConfig& config, std::initializer_list<ConfigKeyRow> rows, int groupNumber, int keyNumber) {
  for (ConfigKeyRow row : rows)
    if (!config.HasEntry(KeyPath(row, groupNumber, keyNumber))) return false;
  return true;
}

bool EndsWithLineEnd(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A UTF-16 file ends with the line feed's two bytes.
  char tail[2] = {};
  struct stat st {};
  bool ends = false;
  // An empty file, or one whose size cannot be read, counts as cut.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    const off_t size = st.st_size;
    // At most the last two bytes are read; a one-byte file yields just that byte.
    const off_t from = size >= 2 ? size - 2 : 0;
    const ssize_t got = ::pread(fd, tail, static_cast<std::size_t>(size - from), from);
    if (got == size - from) {
      const char last = tail[got - 1];
      // A last byte '\n' covers 8-bit text and big-endian UTF-16 ("\0\n"); the pair "\n\0" is the
      // little-endian UTF-16 line feed.
      ends = last == '\n' ||
             (got == 2 && ((tail[0] == '\n' && last == '\0') || (tail[0] == '\0' && last == '\n')));
    }
  }
  ::close(fd);
  return ends;
}

}  // namespace

bool IsWholeExport(const std::string& path, wxFileConfig& config) {
  // The cheap tail check runs before any key is looked up.
  if (!EndsWithLineEnd(path)) return false;
  if (!HasAll(config,
              {kKeyReplaceModelName, kKeyRemoveSubmittedFiles, kKeyDeleteProcessedFiles,
               kKeyMoveProcessedFilesPath, kKeySendExistingFilesInHotFolder, kKeySaveSentPdl,
               kKeySaveSentPdlPath, kKeySaveSentPdlLimitInMb},
              -1, -1))
    return false;
  // Each missing key ends a loop, so a huge count costs nothing.
  unsigned long folders = 0;
  if (!ReadCount(config, KeyPath(kKeyHotFolderCount), folders)) return false;
  // A hot folder's keys take its number as key number and no group number; the printer keys below
  // take the printer's number as group number instead.
  for (unsigned long n = 0; n < folders; ++n) {
    if (!HasAll(config,
                {kKeyHotFolderPath, kKeyHotFolderPrinterId, kKeyHotFolderSettingsId, kKeyHotFolderEnabled,
                 kKeyHotFolderOwner},
                -1, static_cast<int>(n)))
      return false;
  }
  unsigned long printers = 0;
  if (!ReadCount(config, KeyPath(kKeyPrinterCount), printers)) return false;
  for (unsigned long p = 0; p < printers; ++p) {
    const int i = static_cast<int>(p);
    if (!HasAll(config,
                {kKeyDisplayName, kKeyPrinterId, kKeyLibraryPath, kKeySupportedFileTypes, kKeyNetworkPrinter},
                i, -1))
      return false;
    bool network = false;
    // A flag that does not read as a bool refuses the file; only a network printer must carry the
    // five network keys.
    if (!config.Read(KeyPath(kKeyNetworkPrinter, i), &network)) return false;
    if (network &&
        !HasAll(config, {kKeyPrinterOwner, kKeyRawPort, kKeyWoLTimeout, kKeyMacAddress, kKeyDeviceModelName},
                i, -1))
      return false;
    unsigned long settings = 0;
    if (!ReadCount(config, KeyPath(kKeySettingsCount, i), settings)) return false;
    // Settings are numbered within their printer: group i, key n.
    for (unsigned long n = 0; n < settings; ++n) {
      if (!HasAll(config, {kKeySettingsId, kKeySettingsName, kKeySettingsOwner, kKeyPrinterDriverData}, i,
                  static_cast<int>(n)))
        return false;
    }
  }
  return true;
}

// ---- Export ----

bool WriteExportCounts(SettingsConfig* file) {
  SettingsHandlePtr handle = OpenAppSettings(file);
  if (!handle) return false;
  SettingsHandle& h = *handle;
  bool ok = true;
  // Counts already present stay; only absent ones are written as 0.
  if (!h.HasHotFolderCount()) ok &= h.WriteUInt(0, ConfigKey(kKeyHotFolderCount), -1);
  // kNone is the default ReadUInt returns for a missing key, so getting it back marks an absent
  // count.
  constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  const std::uint32_t printers = h.ReadUInt(kNone, ConfigKey(kKeyPrinterCount), -1);
  if (printers == kNone) {
    ok &= h.WriteUInt(0, ConfigKey(kKeyPrinterCount), -1);
  } else {
    // Each printer's settings count is checked only when the printer count exists, for printers 0
    // to count-1.
    for (std::uint32_t p = 0; p < printers; ++p) {
      const int i = static_cast<int>(p);
      if (h.ReadUInt(kNone, ConfigKey(kKeySettingsCount), i, -1) == kNone)
        ok &= h.WriteUInt(0, ConfigKey(kKeySettingsCount), i, -1);
    }
  }
  // Release is evaluated first, so it runs even after a failed write; the result is false if
  // either failed.
  return handle.Release() && ok;
}

bool RenewUserSettingIds(PrinterEntryList& printers, HotFolderList& folders) {
  for (const PrinterEntryPtr& printer : printers) {
    if (!printer) continue;
    const std::string printerId = printer->GetIdentity().ToIdString();
    // The ids are gathered first, so the renaming loop does not walk the list it changes.
    std::vector<std::string> ids;
    for (const NamedSettingPtr& setting : printer->GetSettings())
      if (setting->GetKind() == SettingKind::User) ids.push_back(setting->GetId());
    for (const std::string& id : ids) {
      const std::string newId = NewGuidText();
      // An empty GUID stops at once; printers and folders handled before keep their new ids, so
      // the copies may be partly renewed.
      if (newId.empty()) return false;
      // A setting the printer would not rename leaves its hot folders on the old id.
      if (!printer->ChangeSettingId(id, newId)) continue;
      // A setting id is only unique within its printer.
      for (HotFolderEntry& folder : folders)
        if (folder.printerId == printerId && folder.settingsId == id) folder.settingsId = newId;
    }
  }
  return true;
}

bool ExportSettings(const std::string& path, const GeneralSettings& general, const HotFolderList* rows) {
  const std::string replaceModelName = ReadReplaceModelName("");
  // rows is copied, so the caller's list keeps its old setting ids.
  HotFolderList folders = rows ? *rows : LoadHotFolders();
  PrinterEntryList printers = LoadPrinters();
  if (!RenewUserSettingIds(printers, folders)) return false;

  std::unique_ptr<SettingsConfig> file = SettingsConfig::NewFile(path);
  if (!file) return false;
  // Each step runs only if all before it succeeded; the first failure skips the rest and the
  // Flush.
  bool ok = WriteReplaceModelName(replaceModelName, file.get());
  ok = ok && SaveGeneralSettings(general, file.get());
  ok = ok && SaveHotFolders(folders, file.get());
  ok = ok && SavePrinters(printers, file.get());
  ok = ok && WriteExportCounts(file.get());
  // Nothing reaches the disk before Flush, which replaces the target whole.
  if (!ok || !file->Flush()) return false;
  // A read-only file that was overwritten stays writable for the next export.
  struct stat st {};
  // Only the owner's write bit is added and the other permission bits stay; a failing chmod does
  // not fail the export.
  if (::stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR))
    ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
  return true;
}

// ---- Import ----

ImportStatus ReadSettingsFile(const std::string& path, const PrinterEntryList& known, ImportedSettings& out) {
  // out is cleared first, so every refused file leaves it empty.
  out = {};
  std::unique_ptr<SettingsConfig> file = SettingsConfig::LoadFile(path);
  if (!file) return ImportStatus::Unreadable;
  wxFileConfig& config = file->Config();
  // A file with none of the three groups is refused before the costlier whole-file check.
  if (!config.HasGroup(wxS("/General")) && !config.HasGroup(wxS("/HotFolder")) &&
      !config.HasGroup(wxS("/JobSettings")))
    return ImportStatus::NotConfiguration;
  // Keys a cut file lacks would take their defaults and overwrite the store.
  if (!IsWholeExport(path, config)) return ImportStatus::Incomplete;

  out.replaceModelName = ReadReplaceModelName("", file.get());
  out.general = LoadGeneralSettings({}, file.get());
  out.hotFolders = LoadHotFolders({}, file.get());
  const std::u16string user = Utf8ToWide(GetCurrentUserName());
  for (HotFolderEntry& folder : out.hotFolders) folder.owner = user;

  const std::vector<ModelNamePair> pairs = ParseReplaceModelName(out.replaceModelName);
  // The server's queues, asked once and only for a local printer of the
  // file; none when the server could not be asked.
  bool asked = false;
  std::optional<std::vector<SpoolerQueue>> queues;
  for (const PrinterEntryPtr& printer : LoadPrinters(nullptr, file.get())) {
    // The queues are asked for at the first local printer only; a file of network printers never
    // contacts the server.
    if (!printer->IsNetwork() && !asked) {
      asked = true;
      std::vector<SpoolerQueue> listed;
      if (ListSpoolerQueues(listed)) queues = std::move(listed);
    }
    // Without the library no queue ever serves: that printer is unserved.
    const bool away = !queues && SpoolerLibraryProblem().empty();
    // A local printer lands in awaitingServer when away, else in awaitingQueue when the listed
    // queues lack its key: queues {"lab"} and a printer keyed "Office" gives awaitingQueue.
    if (!printer->IsNetwork() && (away || (queues && !HasQueue(*queues, printer->GetIdentity().GetKey())))) {
      (away ? out.awaitingServer : out.awaitingQueue).push_back(printer->GetIdentity().GetDisplayName());
      const PrinterEntryPtr same = FindPrinterById(printer->GetIdentity().ToIdString(), known);
      // Such a printer keeps the plug-in of the known printer with the same id when that has one;
      // otherwise the file's record is cloned as it is.
      out.printers.push_back(same && same->GetPlugin()
                                 ? ClonePrinterEntryWithPlugin(*printer, same->GetPlugin())
                                 : ClonePrinterEntry(*printer));
      continue;
    }
    // Network printers, local ones whose queue exists, and local ones when the spooler library has
    // a problem get a newly discovered plug-in; without one the printer is left out and only its
    // name is reported.
    if (PluginHandlePtr plugin = DiscoverPlugin(*printer, known, pairs))
      out.printers.push_back(ClonePrinterEntryWithPlugin(*printer, std::move(plugin)));
    else
      out.unserved.push_back(printer->GetIdentity().GetDisplayName());
  }
  return ImportStatus::Ok;
}

void MergeStoredHotFolders(HotFolderList& imported, const HotFolderList& stored) {
  // Stored entries come first, then every imported one in its own order.
  HotFolderList merged;
  for (const HotFolderEntry& entry : stored) {
    const auto same = [&](const HotFolderEntry& other) { return SameFolder(entry, other); };
    // A stored entry equal to an imported one is dropped; the imported copy stays.
    if (std::any_of(imported.begin(), imported.end(), same)) continue;
    HotFolderEntry kept = entry;
    // Two enabled entries on one folder would both take its files.
    if (std::any_of(imported.begin(), imported.end(), [&](const HotFolderEntry& other) {
          return other.enabled && PathsEqual(other.path, entry.path);
        }))
      kept.enabled = false;
    merged.push_back(std::move(kept));
  }
  merged.insert(merged.end(), imported.begin(), imported.end());
  imported.swap(merged);
}

void MergeStoredPrinters(PrinterEntryList& imported, const PrinterEntryList& stored) {
  PrinterEntryList merged;
  for (const PrinterEntryPtr& printer : stored) {
    if (!printer) continue;
    PrinterEntryPtr target = FindPrinterById(printer->GetIdentity().ToIdString(), imported);
    // A stored printer absent from the import is cloned ahead of the imported ones.
    if (!target) {
      merged.push_back(ClonePrinterEntry(*printer));
      continue;
    }
    // anchor is the imported printer's first user setting, taken before any is added; with none,
    // nullopt is passed.
    std::optional<std::string> anchor;
    for (const NamedSettingPtr& setting : target->GetSettings()) {
      if (setting->GetKind() == SettingKind::User) {
        anchor = setting->GetId();
        break;
      }
    }
    for (const NamedSettingPtr& setting : printer->GetSettings()) {
      // Only stored user settings are added, and only those whose id the imported printer lacks,
      // so on equal ids the imported setting wins.
      if (setting->GetKind() != SettingKind::User || target->FindSetting(setting->GetId())) continue;
      target->AddOrUpdateSetting(setting->GetId(), setting->GetName(), setting->GetOwner(),
                                 setting->GetDriverData(), setting->GetKind(),
                                 anchor ? std::optional<std::string_view>(*anchor) : std::nullopt);
    }
  }
  // A matched stored printer is not added itself: its settings went into the imported entry,
  // changed in place.
  merged.insert(merged.end(), imported.begin(), imported.end());
  imported.swap(merged);
}

ImportStatus StoreImportedSettings(ImportedSettings& settings) {
  // The hot folders are merged into settings only; nothing here saves them.
  MergeStoredHotFolders(settings.hotFolders, LoadHotFolders());
  HiddenSinceMap hidden;
  PrinterEntryList stored = LoadPrinters(&hidden);
  // A printer missing since a date stays in the store as it is, with its
  // date; handed over as current it would count as present again.
  std::erase_if(stored, [&](const PrinterEntryPtr& printer) {
    const std::string id = printer->GetIdentity().ToIdString();
    // A hidden printer the import also holds stays and is merged like any other.
    return hidden.count(id) && !FindPrinterById(id, settings.printers);
  });
  MergeStoredPrinters(settings.printers, stored);
  // With &= each of the three writes is tried even after an earlier one failed.
  bool ok = WriteReplaceModelName(settings.replaceModelName);
  ok &= SaveGeneralSettings(settings.general);
  ok &= SavePrinters(settings.printers);
  return ok ? ImportStatus::Ok : ImportStatus::StoreFailed;
}

}  // namespace corvada
