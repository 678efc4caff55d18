#include "engine/plugin_context.h"

#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "common/settings_store.h"
#include "common/text.h"
#include "common/text_table.h"
#include "common/thread_value.h"
#include "engine/printer_model.h"

namespace corvada {

namespace {

constexpr const char* kStoreApplication = "Corvada Hot Folder";
constexpr const char* kStoreVendor = "Tessaly Ombrel";

std::mutex g_seamLock;  // guards the two functions below, never held during a call
PluginStoreLocator g_storeLocator;
PluginPrinterLookup g_printerLookup;

const char16_t* OrNull(const std::u16string& text) { return text.empty() ? nullptr : text.c_str(); }

// The entry of the job this thread sends; kept alive by its ScopedJobPrinter.
thread_local const PrinterEntry* t_jobPrinter = nullptr;
// The job scope this thread is in (0: none), and the last one it began.
thread_local std::uint64_t t_jobScope = 0;
thread_local std::uint64_t t_lastJobScope = 0;

}  // namespace

PluginStoreLocator SetPluginStoreLocator(PluginStoreLocator locator) {
  std::lock_guard lock(g_seamLock);
  return std::exchange(g_storeLocator, std::move(locator));
}

PluginPrinterLookup SetPluginPrinterLookup(PluginPrinterLookup lookup) {
  std::lock_guard lock(g_seamLock);
  return std::exchange(g_printerLookup, std::move(lookup));
}

ScopedJobPrinter::ScopedJobPrinter(std::shared_ptr<const PrinterEntry> entry)
    : m_entry(std::move(entry)), m_outer(t_jobPrinter), m_outerScope(t_jobScope) {
  t_jobPrinter = m_entry.get();
  t_jobScope = ++t_lastJobScope;
}

ScopedJobPrinter::~ScopedJobPrinter() {
  t_jobPrinter = m_outer;
  t_jobScope = m_outerScope;
}

std::optional<PluginPrinterDetails> LookupJobPrinterDetails(std::string_view printerIdText) {
  const PrinterEntry* entry = t_jobPrinter;
  if (!entry || !entry->IsNetwork() || printerIdText.empty() ||
      entry->GetIdentity().ToIdString() != printerIdText)
    return std::nullopt;
  return PluginPrinterDetails{entry->GetMac().bytes, entry->GetDeviceModelName()};
}

void InstallJobPrinterLookup() { SetPluginPrinterLookup(LookupJobPrinterDetails); }

namespace {

// Where each stored printer's DriverConfig group is, read once per content of
// the store: every plug-in call asks, and the main window alone makes one
// call per named setting.
struct DriverConfigIndex {
  std::uint64_t generation = 0;
  bool valid = false;
  std::map<std::string, std::u16string> paths;  // printer identifier text -> group
};
std::mutex g_indexLock;
DriverConfigIndex g_index;

std::map<std::string, std::u16string> ReadDriverConfigPaths(SettingsHandle& handle) {
  static constexpr ConfigKeyPair kPrinterCount{"JobSettings", "PrinterCount"};
  static constexpr ConfigKeyPair kPrinterId{"JobSettings/Printer%%%", "PrinterId"};
  static constexpr ConfigKeyPair kDriverConfig{"JobSettings/Printer%%%/DriverConfig", nullptr};
  std::map<std::string, std::u16string> paths;
  const std::uint32_t count = handle.ReadUInt(0, kPrinterCount, -1, -1);
  for (std::uint32_t i = 0; i < count && i <= INT32_MAX; ++i) {
    const int position = static_cast<int>(i);
    std::string id = handle.ReadUtf8String("", kPrinterId, position, -1);
    if (id.empty() || paths.count(id)) continue;  // the first position with the id counts
    SettingsKeyScope scope(handle, kDriverConfig, position);
    paths.emplace(std::move(id), Utf8ToWide(scope.CurrentPath()));
  }
  return paths;
}

// The last answer of this thread with the state of the store file it came
// from: a worker's plug-in calls ask for every file, and one look at the file
// (a write puts a new file in place) tells whether the store changed since.
struct KnownLocation {
  std::string printerIdText;
  std::string stores;  // where the stores are looked for
  std::string file;
  struct stat state {};
  std::chrono::steady_clock::time_point taken;
  std::uint64_t jobScope = 0;  // the job it was last checked in
  PluginStoreLocation location;
};
thread_local ThreadValue<std::optional<KnownLocation>> t_known;

bool SameFileState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

PluginStoreLocation LocateInOpenStore(SettingsHandle& handle, std::string_view printerIdText);

std::string StoreFolders() {
  std::string folders;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "HOME"}) {
    const char* value = std::getenv(name);
    folders.append(value ? value : "").push_back('\0');
  }
  return folders;
}

}  // namespace

PluginStoreLocation LocatePluginStoreInSettings(std::string_view printerIdText) {
  // Asked again at least every second: which store is used may change too.
  const auto now = std::chrono::steady_clock::now();
  struct stat state {};
  std::string stores = StoreFolders();
  std::optional<KnownLocation>& kept = t_known.Get();
  // Within one job the file is looked at once: its calls see one store.
  if (kept && kept->printerIdText == printerIdText && kept->stores == stores &&
      now - kept->taken < std::chrono::seconds(1) &&
      ((t_jobScope != 0 && kept->jobScope == t_jobScope) ||
       (::stat(kept->file.c_str(), &state) == 0 && SameFileState(state, kept->state)))) {
    kept->jobScope = t_jobScope;
    return kept->location;
  }
  kept.reset();
  SettingsHandlePtr handle = OpenSettings(kStoreApplication, kStoreVendor, "/");
  if (!handle || !handle->config()) return {};
  const bool known = ::stat(handle->config()->FilePath().c_str(), &state) == 0;
  PluginStoreLocation location = LocateInOpenStore(*handle, printerIdText);
  if (known)
    kept = KnownLocation{std::string(printerIdText),
                         std::move(stores),
                         handle->config()->FilePath(),
                         state,
                         now,
                         t_jobScope,
                         location};
  return location;
}

namespace {

PluginStoreLocation LocateInOpenStore(SettingsHandle& openHandle, std::string_view printerIdText) {
  PluginStoreLocation location;
  SettingsHandle* handle = &openHandle;
  const std::uint32_t style = handle->Style();
  if (style & kSettingsMachineStore)
    location.flags = PLUGIN_STORE_MACHINE;
  else if (style & kSettingsLocalStore)
    location.flags = PLUGIN_STORE_USER;
  if (style & kSettingsFirstChoice) location.flags |= PLUGIN_STORE_FIRST_CHOICE;
  location.applicationName = Utf8ToWide(handle->config()->AppName());
  location.vendorName = Utf8ToWide(handle->config()->VendorName());
  if (printerIdText.empty()) return location;

  const std::uint64_t generation = handle->config()->Generation();
  std::lock_guard lock(g_indexLock);
  if (!g_index.valid || g_index.generation != generation) {
    g_index.paths = ReadDriverConfigPaths(*handle);
    g_index.generation = generation;
    g_index.valid = true;
  }
  auto it = g_index.paths.find(std::string(printerIdText));
  if (it != g_index.paths.end()) location.driverConfigPath = it->second;
  return location;
}

// What a job's calls for its printer share: a send makes several calls per
// file, and each would otherwise find the store and the printer's details
// again, which its calls must see unchanged anyway.
struct JobContext {
  std::uint64_t jobScope = 0;
  PrinterKind kind = PrinterKind::Invalid;
  std::u16string key;
  std::u16string displayName;
  PluginCallContext context;  // without document name
};
thread_local ThreadValue<JobContext> t_jobContext;

bool SamePrinter(const JobContext& known, const PrinterIdentity& printer) {
  return known.kind == printer.GetKind() && known.key == printer.GetKey() &&
         known.displayName == printer.GetDisplayName();
}

}  // namespace

PluginCallContext PluginCallContext::Build(const PrinterIdentity* printer, std::u16string documentName) {
  JobContext& jobContext = t_jobContext.Get();
  if (printer && t_jobScope != 0 && jobContext.jobScope == t_jobScope && SamePrinter(jobContext, *printer)) {
    PluginCallContext context = jobContext.context;
    context.documentName = std::move(documentName);
    context.languageLcid = GetCurrentLanguageLcid();
    return context;
  }
  PluginStoreLocator locator;
  PluginPrinterLookup lookup;
  {
    std::lock_guard lock(g_seamLock);
    locator = g_storeLocator;
    lookup = g_printerLookup;
  }
  const std::string idText = printer ? printer->ToIdString() : std::string();

  PluginCallContext context;
  context.documentName = std::move(documentName);
  context.languageLcid = GetCurrentLanguageLcid();
  // The store is opened and closed again here, so nothing of it is held
  // while the plug-in runs.
  PluginStoreLocation store = locator ? locator(idText) : LocatePluginStoreInSettings(idText);
  context.storeApplicationName = std::move(store.applicationName);
  context.storeVendorName = std::move(store.vendorName);
  context.driverConfigPath = std::move(store.driverConfigPath);
  context.storeFlags = store.flags;
  if (idText.empty()) return context;

  context.displayName = printer->GetDisplayName();
  if (printer->GetKind() == PrinterKind::Network) {
    context.networkAddress = printer->GetKey();
    if (lookup) {
      if (std::optional<PluginPrinterDetails> details = lookup(idText)) {
        context.mac = details->mac;
        context.deviceModelName = std::move(details->deviceModelName);
      }
    }
  } else {
    context.localPrinterName = printer->GetKey();
  }
  if (t_jobScope != 0) {
    jobContext =
        JobContext{t_jobScope, printer->GetKind(), printer->GetKey(), printer->GetDisplayName(), context};
    jobContext.context.documentName.clear();
  }
  return context;
}

void PluginCallContext::Pack(PluginContextRecord& record) const {
  record = PluginContextRecord{};
  record.tag = PLUGIN_CONTEXT_TAG;
  record.displayName = OrNull(displayName);
  record.localPrinterName = OrNull(localPrinterName);
  record.networkAddress = OrNull(networkAddress);
  record.documentName = OrNull(documentName);
  record.languageLcid = languageLcid;
  bool anyMac = false;
  for (std::uint8_t byte : mac) anyMac = anyMac || byte != 0;
  record.mac = anyMac ? mac.data() : nullptr;
  record.deviceModelName = OrNull(deviceModelName);
  record.storeApplicationName = OrNull(storeApplicationName);
  record.storeVendorName = OrNull(storeVendorName);
  record.driverConfigPath = OrNull(driverConfigPath);
  record.storeFlags = storeFlags;
}

}  // namespace corvada
