#include "engine/plugin_host.h"

#include <dlfcn.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "common/plugin_interface.h"
#include "common/text.h"
#include "engine/plugin_params.h"
#include "engine/printer_model.h"
#include "platform/dynlib.h"

namespace corvada {

// ---- Plugin ----

struct Plugin::Module {
  DllHandle library;
  PluginEntryPoint entry = nullptr;
};

Plugin::Plugin(std::string libraryPath)
    : m_libraryPath(std::move(libraryPath)), m_fileTypes(MakeFileTypeList(0)) {
  if (m_libraryPath.empty() || !IsPluginDllFile(m_libraryPath)) return;
  auto module = std::make_shared<Module>();
  if (!module->library.Load(m_libraryPath, RTLD_NOW | RTLD_LOCAL)) return;
  module->entry = reinterpret_cast<PluginEntryPoint>(module->library.Symbol(PLUGIN_ENTRY_POINT_NAME));
  if (!module->entry) return;  // the library is closed with module
  {
    std::lock_guard lock(m_lock);
    m_module = module;
  }

  int agreed = -1;
  for (int revision = 0; revision <= static_cast<int>(PLUGIN_INTERFACE_REVISION_MAX); ++revision) {
    PluginParameters params;
    if (!params.AddValue<std::uint32_t>(1, static_cast<std::uint32_t>(revision))) break;
    if (!Call(PLUGIN_FN_GET_INTERFACE_REVISION_CRC, params.list(), nullptr)) break;
    std::optional<std::uint32_t> crc = params.Read<std::uint32_t>(0);
    if (!crc || *crc == PLUGIN_INTERFACE_REVISION_UNKNOWN || *crc != ComputeInterfaceRevisionCrc(revision))
      break;
    agreed = revision;
  }
  if (agreed < 0) {
    std::lock_guard lock(m_lock);
    m_module.reset();
    return;
  }
  m_revision = agreed;
  // Its answer is not asked for: the plug-in is used either way.
  if (agreed >= 1) (void)Call(PLUGIN_FN_INITIALIZE, nullptr, nullptr);
}

Plugin::~Plugin() { Unload(); }

std::shared_ptr<Plugin::Module> Plugin::TakeModule() const {
  std::lock_guard lock(m_lock);
  return m_module;
}

bool Plugin::Call(int index, PluginParameterList* params, const PluginContextRecord* context) {
  const char* name = PluginFunctionName(index);
  // The copy keeps the library open until this call has returned, even when
  // another thread unloads the plug-in meanwhile.
  std::shared_ptr<Module> module = TakeModule();
  if (!name || !module || !module->entry) return false;
  return module->entry(name, params, context);
}

void Plugin::Unload() {
  const int revision = m_revision.exchange(-1);
  std::shared_ptr<Module> module;
  {
    std::lock_guard lock(m_lock);
    module = std::move(m_module);
    m_module.reset();
  }
  if (module && revision >= 1 && module->entry)
    module->entry(PluginFunctionName(PLUGIN_FN_UNINITIALIZE), nullptr, nullptr);
}

std::shared_ptr<FileTypeList> Plugin::GetFileTypes() const {
  std::lock_guard lock(m_lock);
  return m_fileTypes;
}

void Plugin::SetFileTypes(std::shared_ptr<FileTypeList> types) {
  std::lock_guard lock(m_lock);
  m_fileTypes = std::move(types);
}

std::vector<std::u16string> Plugin::GetModelNames() const {
  std::lock_guard lock(m_lock);
  return m_modelNames;
}

void Plugin::CacheModelNames(std::vector<std::u16string> names) {
  std::lock_guard lock(m_lock);
  // Two threads may have asked at once: the first answer stays.
  if (m_modelNames.empty()) m_modelNames = std::move(names);
}

std::vector<std::u16string> ParseModelNameBuffer(const std::uint8_t* bytes, std::size_t size) {
  std::vector<std::u16string> names;
  if (!bytes) return names;
  const std::size_t units = size / sizeof(char16_t);
  std::u16string name;
  for (std::size_t i = 0; i < units; ++i) {
    char16_t unit;
    std::memcpy(&unit, bytes + i * sizeof(char16_t), sizeof(unit));
    if (unit != 0) {
      name.push_back(unit);
      continue;
    }
    if (name.empty()) return names;  // the empty name ends the list
    names.push_back(std::move(name));
    name.clear();
  }
  if (!name.empty()) names.push_back(std::move(name));
  return names;
}

// ---- LibraryPluginHandle ----

namespace {

bool ReadBool(const PluginParameters& params) {
  std::optional<PluginBoolResult> result = params.Read<PluginBoolResult>(0);
  return result && *result != 0;
}

}  // namespace

LibraryPluginHandle::LibraryPluginHandle(std::string libraryPath)
    : LibraryPluginHandle(std::make_shared<Plugin>(std::move(libraryPath))) {}

LibraryPluginHandle::LibraryPluginHandle(std::shared_ptr<Plugin> plugin) : m_plugin(std::move(plugin)) {
  if (!m_plugin || !m_plugin->IsUsable()) return;  // keeps the list of mask 0
  const std::uint32_t mask = m_plugin->GetRevision() >= 1 ? AskFileTypeMask() : kDefaultFileTypeMask;
  m_plugin->SetFileTypes(MakeFileTypeList(mask));
}

std::uint32_t LibraryPluginHandle::AskFileTypeMask() {
  PluginParameters params;
  if (!params.AddWritableBuffer(0, nullptr)) return kDefaultFileTypeMask;
  if (!CallWithContext(PLUGIN_FN_GET_SUPPORTED_FILE_TYPES, &params, nullptr)) return kDefaultFileTypeMask;
  std::optional<PluginWritableBuffer> answer = params.Read<PluginWritableBuffer>(0);
  if (!answer || !answer->data || answer->size != PLUGIN_FILE_TYPE_MASK_BYTES) return kDefaultFileTypeMask;
  const std::uint8_t* b = answer->data;
  return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
         static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

bool LibraryPluginHandle::CallWithContext(int index, PluginParameters* params, const PrinterIdentity* printer,
                                          std::u16string documentName) {
  const PluginCallContext context = PluginCallContext::Build(printer, std::move(documentName));
  PluginContextRecord record;
  context.Pack(record);
  return m_plugin->Call(index, params ? params->list() : nullptr, &record);
}

bool LibraryPluginHandle::IsUsable() const { return m_plugin && m_plugin->IsUsable(); }

std::shared_ptr<FileTypeList> LibraryPluginHandle::GetFileTypes() const {
  return IsUsable() ? m_plugin->GetFileTypes() : MakeFileTypeList(0);
}

std::string LibraryPluginHandle::GetLibraryPath() const { return m_plugin ? m_plugin->GetLibraryPath() : ""; }

std::vector<std::u16string> LibraryPluginHandle::GetSupportedModelNames() {
  if (!IsUsable()) return {};
  std::vector<std::u16string> cached = m_plugin->GetModelNames();
  if (!cached.empty()) return cached;

  PluginParameters params;
  if (!params.AddWritableBuffer(0, nullptr)) return {};
  if (!CallWithContext(PLUGIN_FN_GET_SUPPORTED_MODEL_NAMES, &params, nullptr)) return {};
  std::optional<PluginWritableBuffer> answer = params.Read<PluginWritableBuffer>(0);
  if (!answer) return {};
  std::vector<std::u16string> names = ParseModelNameBuffer(answer->data, answer->size);
  if (names.empty()) return {};  // not cached: the next request asks again
  m_plugin->CacheModelNames(std::move(names));
  return m_plugin->GetModelNames();
}

bool LibraryPluginHandle::ShowSettingsDialog(const PrinterIdentity& printer, PluginWindowHandle parent,
                                             std::u16string& settingName, ByteBuffer& driverData,
                                             bool readOnly) {
  if (!IsUsable()) return false;
  PluginParameters params;
  if (!params.AddValue<PluginWindowHandle>(1, parent) || !params.AddWritableString(2, &settingName) ||
      !params.AddWritableBuffer(3, &driverData) || !params.AddValue<std::uint32_t>(4, readOnly ? 1u : 0u))
    return false;
  if (!CallWithContext(PLUGIN_FN_SHOW_PLUGIN_AND_GET_CHANGED_SETTINGS, &params, &printer) ||
      !ReadBool(params))
    return false;
  if (auto name = params.Read<PluginWritableString>(2); name && name->text)
    settingName = CopyWritableString(*name);
  if (auto data = params.Read<PluginWritableBuffer>(3); data && data->data)
    driverData = CopyWritableBuffer(*data);
  return true;
}

bool LibraryPluginHandle::GetSettings(const PrinterIdentity& printer, const std::u16string& settingName,
                                      ByteBuffer& driverData) {
  if (!IsUsable()) return false;
  PluginParameters params;
  const PluginReadOnlyString name = settingName.c_str();
  if (!params.AddValue(1, name) || !params.AddWritableBuffer(2, &driverData)) return false;
  if (!CallWithContext(PLUGIN_FN_GET_SETTINGS, &params, &printer) || !ReadBool(params)) return false;
  if (auto data = params.Read<PluginWritableBuffer>(2)) driverData = CopyWritableBuffer(*data);
  return true;
}

void LibraryPluginHandle::BeginPrint(const PrinterIdentity& printer) {
  // A notice to the plug-in: the print goes on whatever it answers.
  if (IsUsable()) (void)CallWithContext(PLUGIN_FN_BEGIN_PRINT, nullptr, &printer);
}

std::u16string LibraryPluginHandle::MakeFeatureInfoString(const PrinterIdentity& printer,
                                                          const ByteBuffer& driverData) {
  if (!IsUsable()) return {};
  PluginParameters params;
  const PluginReadOnlyBuffer data{driverData.data(), driverData.size()};
  if (!params.AddValue(1, data) || !params.AddWritableString(2, nullptr)) return {};
  if (!CallWithContext(PLUGIN_FN_MAKE_FEATURE_INFO_STRING, &params, &printer) || !ReadBool(params)) return {};
  auto text = params.Read<PluginWritableString>(2);
  return text ? CopyWritableString(*text) : std::u16string();
}

PluginJobDataAnswer LibraryPluginHandle::ProcessJobData(const PrinterIdentity& printer,
                                                        const std::string& filePath,
                                                        const std::string& documentName,
                                                        const ByteBuffer& driverData, PluginPrintRange& range,
                                                        ByteBuffer& outData, ByteBuffer& state) {
  if (!IsUsable()) return std::nullopt;
  PluginParameters params;
  const std::u16string path = Utf8ToWide(filePath);
  const PluginReadOnlyString pathText = path.c_str();
  const PluginReadOnlyBuffer data{driverData.data(), driverData.size()};
  if (!params.AddValue(1, pathText) || !params.AddValue(2, data) || !params.AddValue(3, range) ||
      !params.AddWritableBuffer(4, nullptr) || !params.AddWritableBuffer(5, &state))
    return std::nullopt;
  if (!CallWithContext(PLUGIN_FN_PROCESS_JOB_DATA, &params, &printer, Utf8ToWide(documentName)))
    return std::nullopt;
  if (auto newRange = params.Read<PluginPrintRange>(3)) range = *newRange;
  if (auto out = params.Read<PluginWritableBuffer>(4); out && out->size != 0)
    outData = CopyWritableBuffer(*out);
  if (auto kept = params.Read<PluginWritableBuffer>(5); kept && kept->size != 0)
    state = CopyWritableBuffer(*kept);
  return params.Read<PluginProcessJobDataStatus>(0);
}

// ---- StoredMaskPluginHandle ----

StoredMaskPluginHandle::StoredMaskPluginHandle(std::string libraryPath, std::uint32_t mask)
    : m_libraryPath(std::move(libraryPath)), m_fileTypes(MakeFileTypeList(mask)) {}

// ---- The caches ----

namespace {

// A library being loaded: the one thread that loads it fills in the plug-in,
// every other thread that wants the same path waits for that.
struct PendingLoad {
  bool done = false;
  std::shared_ptr<Plugin> plugin;  // once done; null or unusable when the load failed
};

struct HostState {
  std::mutex lock;                   // held only to look up or change the maps, never during a load or call
  std::condition_variable loadDone;  // a pending load has its result
  std::map<std::string, std::shared_ptr<LibraryPluginHandle>> plugins;
  std::map<std::string, std::shared_ptr<PendingLoad>> pending;
  std::map<std::string, PluginHandlePtr> storedMasks;
  std::vector<std::weak_ptr<Plugin>> loaded;  // every plug-in the cache ever stored
};

// Never destroyed: plug-ins are unloaded by UnloadAllPlugins, not by static
// destructors that run after the libraries they need may be gone.
HostState& State() {
  static HostState* state = new HostState;
  return *state;
}

// Removes the path's pending load when it is still this one (UnloadAllPlugins
// may have dropped it, and another load may have begun since). Under the lock.
void ErasePending(HostState& state, const std::string& path, const std::shared_ptr<PendingLoad>& load) {
  auto found = state.pending.find(path);
  if (found != state.pending.end() && found->second == load) state.pending.erase(found);
}

}  // namespace

PluginHandlePtr GetPluginForLibrary(const std::string& libraryPath) {
  HostState& state = State();
  // One loader per path, so a library is initialised once however many
  // threads want it first. Only loading and the revision check (which need
  // no context, so no store) are waited for; the handle's first calls run in
  // each thread without any lock, as a thread that holds the store may be
  // among the waiters.
  std::shared_ptr<PendingLoad> load;
  bool loader = false;
  {
    std::unique_lock lock(state.lock);
    auto found = state.plugins.find(libraryPath);
    if (found != state.plugins.end() && found->second->IsUsable()) return found->second;
    std::shared_ptr<PendingLoad>& slot = state.pending[libraryPath];
    if (!slot) {
      slot = std::make_shared<PendingLoad>();
      loader = true;
    }
    load = slot;
    if (!loader) state.loadDone.wait(lock, [&] { return load->done; });
  }
  if (loader) {
    auto plugin = std::make_shared<Plugin>(libraryPath);
    std::lock_guard lock(state.lock);
    load->plugin = std::move(plugin);
    load->done = true;
    if (load->plugin->IsUsable()) {
      std::erase_if(state.loaded, [](const std::weak_ptr<Plugin>& p) { return p.expired(); });
      state.loaded.push_back(load->plugin);
    } else {
      ErasePending(state, libraryPath, load);  // a failed load is not remembered
    }
    state.loadDone.notify_all();
  }
  if (!load->plugin || !load->plugin->IsUsable()) return nullptr;

  auto fresh = std::make_shared<LibraryPluginHandle>(load->plugin);
  std::lock_guard lock(state.lock);
  std::shared_ptr<LibraryPluginHandle>& slot = state.plugins[libraryPath];
  if (!slot || !slot->IsUsable()) slot = fresh;
  // Late callers shared the pending plug-in until now; from here on they
  // find the cached handle.
  ErasePending(state, libraryPath, load);
  return slot;
}

PluginHandlePtr GetStoredMaskPluginForLibrary(const std::string& libraryPath, std::uint32_t mask) {
  HostState& state = State();
  std::lock_guard lock(state.lock);
  PluginHandlePtr& slot = state.storedMasks[libraryPath];
  if (!slot) slot = std::make_shared<StoredMaskPluginHandle>(libraryPath, mask);
  return slot;
}

void UnloadAllPlugins() {
  HostState& state = State();
  std::vector<std::shared_ptr<Plugin>> plugins;
  std::map<std::string, std::shared_ptr<LibraryPluginHandle>> handles;
  {
    std::lock_guard lock(state.lock);
    for (const std::weak_ptr<Plugin>& weak : state.loaded)
      if (std::shared_ptr<Plugin> plugin = weak.lock()) plugins.push_back(std::move(plugin));
    state.loaded.clear();
    handles.swap(state.plugins);
    state.pending.clear();
    state.storedMasks.clear();
  }
  for (const std::shared_ptr<Plugin>& plugin : plugins) plugin->Unload();
}

}  // namespace corvada
