/*
 * Moves settings between the store and a file. Export renews user setting ids, then writes the
 * replace-model-name text, general settings, hot folders and printers into a new file that
 * replaces the target only on Flush. Import reads the same sections, makes the current user the
 * owner of every hot folder, and keeps only printers for which a plug-in is found; the others are
 * listed as unserved. StoreImportedSettings then merges stored hot folders and printers into the
 * import and saves.
 */
#include "app/settings_transfer.h"

#include <sys/stat.h>
#include <wx/fileconf.h>

#include <algorithm>
#include <optional>

#include "app/printer_search_logic.h"
#include "common/paths.h"
#include "common/system_services.h"
#include "common/text.h"
#include "engine/plugin_discovery.h"

namespace {

// The plug-in discovery finds now for a printer read from a file.
PluginHandlePtr DiscoverPlugin(const PrinterEntry& printer, const PrinterEntryList& known,
                               const std::vector<ModelNamePair>& pairs) {
  // A local printer is served by a driver plug-in file found from its identity, a network printer
  // by its model name and any replaced names.
  if (!printer.IsNetwork()) {
    std::string path;
    return FindDriverPluginFile(printer.GetIdentity(), path) ? LoadDiscoveredPlugin(path) : nullptr;
  }
  const std::u16string& model = printer.GetDeviceModelName();
  if (model.empty()) return nullptr;
  std::vector<std::u16string> names{model};
  for (std::u16string& name : MapToReplacedNames(pairs, model)) names.push_back(std::move(name));
  const std::vector<std::string> libraries = FindPluginLibraries(known, names);
  // Only the first library found is loaded.
  return libraries.empty() ? nullptr : LoadDiscoveredPlugin(libraries.front());
}

// Two entries are the same folder only when printer, setting, path and owner all match.
bool SameFolder(const HotFolderEntry& a, const HotFolderEntry& b) {
  return a.printerId == b.printerId && a.settingsId == b.settingsId && PathsEqual(a.path, b.path) &&
         a.owner == b.owner;
}

}  // namespace

// ---- Export ----

bool RenewUserSettingIds(PrinterEntryList& printers, HotFolderList& folders) {
  for (const PrinterEntryPtr& printer : printers) {
    if (!printer) continue;
    const std::string printerId = printer->GetIdentity().ToIdString();
    std::vector<std::string> ids;
    for (const NamedSettingPtr& setting : printer->GetSettings())
      if (setting->GetKind() == SettingKind::User) ids.push_back(setting->GetId());
    // The ids are collected first, so renaming does not happen inside the loop over the printer's
    // settings.
    for (const std::string& id : ids) {
      const std::string newId = NewGuidText();
      // An empty GUID aborts the whole export with false.
      if (newId.empty()) return false;
      // A setting whose id could not be changed leaves the hot folders on its old id.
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
  // Rows given by the caller are exported instead of the stored hot folders.
  HotFolderList folders = rows ? *rows : LoadHotFolders();
  PrinterEntryList printers = LoadPrinters();
  if (!RenewUserSettingIds(printers, folders)) return false;

  std::unique_ptr<SettingsConfig> file = SettingsConfig::NewFile(path);
  if (!file) return false;
  bool ok = WriteReplaceModelName(replaceModelName, file.get());
  ok = ok && SaveGeneralSettings(general, file.get());
  ok = ok && SaveHotFolders(folders, file.get());
  ok = ok && SavePrinters(printers, file.get());
  // Nothing reaches the disk before Flush, which replaces the target whole.
  if (!ok || !file->Flush()) return false;
  // A read-only file that was overwritten stays writable for the next export.
  struct stat st {};
  // Only the owner's write bit is added; the other mode bits are kept.
  if (::stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR))
    ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
  return true;
}

// ---- Import ----

ImportStatus ReadSettingsFile(const std::string& path, const PrinterEntryList& known, ImportedSettings& out) {
  // The output is reset first, so any failure leaves it empty.
  out = {};
  std::unique_ptr<SettingsConfig> file = SettingsConfig::LoadFile(path);
  if (!file) return ImportStatus::Unreadable;
  wxFileConfig& config = file->Config();
  // Any one of the three groups is enough to count as a configuration.
  if (!config.HasGroup(wxS("/General")) && !config.HasGroup(wxS("/HotFolder")) &&
      !config.HasGroup(wxS("/JobSettings")))
    return ImportStatus::NotConfiguration;

  out.replaceModelName = ReadReplaceModelName("", file.get());
  out.general = LoadGeneralSettings({}, file.get());
  out.hotFolders = LoadHotFolders({}, file.get());
  const std::u16string user = Utf8ToWide(GetCurrentUserName());
  for (HotFolderEntry& folder : out.hotFolders) folder.owner = user;

  const std::vector<ModelNamePair> pairs = ParseReplaceModelName(out.replaceModelName);
  for (const PrinterEntryPtr& printer : LoadPrinters(nullptr, file.get())) {
    // A printer without a plug-in is dropped and named in unserved by its display name.
    if (PluginHandlePtr plugin = DiscoverPlugin(*printer, known, pairs))
      out.printers.push_back(ClonePrinterEntryWithPlugin(*printer, std::move(plugin)));
    else
      out.unserved.push_back(printer->GetIdentity().GetDisplayName());
  }
  return ImportStatus::Ok;
}

void MergeStoredHotFolders(HotFolderList& imported, const HotFolderList& stored) {
  HotFolderList merged;
  // Stored entries come first and imported ones after them. A stored entry equal to an imported
  // one is dropped, because the imported entry wins.
  for (const HotFolderEntry& entry : stored) {
    const auto same = [&](const HotFolderEntry& other) { return SameFolder(entry, other); };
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
    // A stored printer missing from the import is kept as a clone.
    PrinterEntryPtr target = FindPrinterById(printer->GetIdentity().ToIdString(), imported);
    if (!target) {
      merged.push_back(ClonePrinterEntry(*printer));
      continue;
    }
    // The first user setting of the imported printer serves as anchor for the added settings, or
    // none if it has no user setting.
    std::optional<std::string> anchor;
    for (const NamedSettingPtr& setting : target->GetSettings()) {
      if (setting->GetKind() == SettingKind::User) {
        anchor = setting->GetId();
        break;
      }
    }
    for (const NamedSettingPtr& setting : printer->GetSettings()) {
      // Only stored user settings the imported printer lacks are added; settings with the same id
      // keep the imported version.
      if (setting->GetKind() != SettingKind::User || target->FindSetting(setting->GetId())) continue;
      target->AddOrUpdateSetting(setting->GetId(), setting->GetName(), setting->GetOwner(),
                                 setting->GetDriverData(), setting->GetKind(),
                                 anchor ? std::optional<std::string_view>(*anchor) : std::nullopt);
    }
  }
  merged.insert(merged.end(), imported.begin(), imported.end());
  imported.swap(merged);
}

ImportStatus StoreImportedSettings(ImportedSettings& settings) {
  MergeStoredHotFolders(settings.hotFolders, LoadHotFolders());
  HiddenSinceMap hidden;
  PrinterEntryList stored = LoadPrinters(&hidden);
  // A printer missing since a date stays in the store as it is, with its
  // date; handed over as current it would count as present again.
  std::erase_if(stored, [&](const PrinterEntryPtr& printer) {
    const std::string id = printer->GetIdentity().ToIdString();
    return hidden.count(id) && !FindPrinterById(id, settings.printers);
  });
  MergeStoredPrinters(settings.printers, stored);
  bool ok = WriteReplaceModelName(settings.replaceModelName);
  // &= runs every save even after one fails, unlike the && chain in ExportSettings; hot folders
  // are saved by the caller.
  ok &= SaveGeneralSettings(settings.general);
  ok &= SavePrinters(settings.printers);
  return ok ? ImportStatus::Ok : ImportStatus::StoreFailed;
}
