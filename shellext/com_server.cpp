// The handler library's class factory, handler objects and exports.
#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <new>
#include <unordered_set>

#include "shellext/com.h"
#include "shellext/context_menu.h"
#include "shellext/menu_model.h"
#include "shellext/registration.h"

namespace corvada {

namespace {

// What every object the library hands out shares: one reference count for
// all its interfaces, created at 1, and a place in the module count while it
// lives. The last Release deletes the object.
template <typename Object>
class CountedObject {
 public:
  CountedObject(const CountedObject&) = delete;
  CountedObject& operator=(const CountedObject&) = delete;

 protected:
  CountedObject() { ModuleAddRef(); }
  ~CountedObject() { ModuleRelease(); }

  std::uint32_t AddReference() { return ++m_references; }
  std::uint32_t ReleaseReference() {
    const std::uint32_t count = --m_references;
    if (count == 0) delete static_cast<Object*>(this);
    return count;
  }

 private:
  std::atomic<std::uint32_t> m_references{1};
};

class ContextMenuHandler final : public IShellExtInit,
                                 public IContextMenu,
                                 CountedObject<ContextMenuHandler> {
 public:
  ContextMenuHandler() = default;

  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IShellExtInit)
      *object = static_cast<IShellExtInit*>(this);
    else if (iid == IID_IContextMenu)
      *object = static_cast<IContextMenu*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return AddReference(); }
  std::uint32_t Release() override { return ReleaseReference(); }

  HRESULT Initialize(const char* /*folder*/, const ShellSelection* selection, void* /*key*/) override {
    if (!selection) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    m_files.clear();
    m_knownFiles.reset();
    if (selection->isFile) m_knownFiles.emplace();
    for (std::size_t i = 0; i < selection->count; ++i) {
      const char* path = selection->paths ? selection->paths[i] : nullptr;
      if (!path || !*path) continue;
      m_files.emplace_back(path);
      if (selection->isFile && selection->isFile[i]) m_knownFiles->insert(path);
    }
    return !m_files.empty() || selection->count == 0 ? S_OK : E_FAIL;
  }

  // Answers from the model the library keeps: no file is read, no lock of the
  // settings taken, the print server not asked. Before the first refresh, or
  // without a program that can be started, there is no item.
  HRESULT QueryContextMenu(PopupMenuModel* menu, unsigned position, unsigned firstId, unsigned lastId,
                           unsigned flags) override {
    if (flags & CMF_DEFAULTONLY) return S_OK;
    std::lock_guard guard(m_lock);
    if (m_files.empty()) return S_OK;
    if ((flags & 0xF) != 0 && (flags & (CMF_VERBSONLY | CMF_EXPLORE)) == 0) return S_OK;
    if (!menu || firstId > lastId || lastId > static_cast<unsigned>(INT_MAX)) return E_INVALIDARG;

    const MenuModelPtr model = CurrentMenuModel();
    if (!model || model->program.empty()) return E_FAIL;
    PrintableFileTest test;
    if (m_knownFiles) {
      test = [this](const std::string& path, const FileTypeList& types) {
        return m_knownFiles->count(path) != 0 && types.IsSupported(path);
      };
    }
    PopupMenuItem item;
    PopupMenuMap map;
    int lastUsed = 0;
    if (!BuildContextMenuItem(model->printers, m_files, static_cast<int>(firstId), item, map, lastUsed, test))
      return E_FAIL;
    // Ids past the last one given belong to other handlers.
    if (static_cast<unsigned>(lastUsed) > lastId) return E_FAIL;

    m_firstId = static_cast<int>(firstId);
    m_commands = std::move(map);
    m_program = model->program;
    menu->items.insert(menu->items.begin() + std::min<std::size_t>(position, menu->items.size()),
                       std::move(item));
    return MakeSuccessCode(static_cast<unsigned>(lastUsed) - firstId + 1);
  }

  // A start that fails carries the system's error number (facility 7), so the
  // caller can tell the user why.
  HRESULT InvokeCommand(const CommandInvokeInfo* info) override {
    if (!info) return E_INVALIDARG;
    const auto verb = reinterpret_cast<std::uintptr_t>(info->verb);
    if (verb > 0xFFFF) return E_FAIL;  // a verb text: this handler serves none
    std::lock_guard guard(m_lock);
    auto entry = m_commands.find(m_firstId + static_cast<int>(verb));
    if (entry == m_commands.end() || entry->second.printerId.empty() || m_program.empty()) return E_FAIL;
    const auto lists = BuildProgramArguments(m_program, m_files, entry->second, ProgramArgumentSpace());
    return HResultFromErrno(StartProgram(lists));
  }

  HRESULT GetCommandString(std::uintptr_t, unsigned, unsigned*, char*, unsigned) override {
    return E_INVALIDARG;
  }

 private:
  friend class CountedObject<ContextMenuHandler>;
  ~ContextMenuHandler() = default;

  std::mutex m_lock;
  PathList m_files;
  // The files among them, when the caller said which are.
  std::optional<std::unordered_set<std::string>> m_knownFiles;
  int m_firstId = 0;
  PopupMenuMap m_commands;
  std::string m_program;  // of the model the menu was built from
};

class ContextMenuHandlerFactory final : public IClassFactory,
                                        public IMenuModelSource,
                                        CountedObject<ContextMenuHandlerFactory> {
 public:
  ContextMenuHandlerFactory() = default;

  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IClassFactory)
      *object = static_cast<IClassFactory*>(this);
    else if (iid == IID_IMenuModelSource)
      *object = static_cast<IMenuModelSource*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return AddReference(); }
  std::uint32_t Release() override { return ReleaseReference(); }

  HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* handler = new (std::nothrow) ContextMenuHandler;
    if (!handler) return E_OUTOFMEMORY;
    const HRESULT result = static_cast<IShellExtInit*>(handler)->QueryInterface(iid, object);
    static_cast<IShellExtInit*>(handler)->Release();
    return result;
  }
  HRESULT LockServer(bool lock) override {
    if (lock)
      ModuleAddRef();
    else
      ModuleRelease();
    return S_OK;
  }

  HRESULT Advise(MenuModelChanged changed, void* context) override {
    if (!changed) return E_POINTER;
    AdviseMenuModel(changed, context);
    return S_OK;
  }
  HRESULT WaitForFirstRefresh(unsigned timeoutMs) override {
    return WaitForFirstMenuRefresh(static_cast<int>(std::min<unsigned>(timeoutMs, INT_MAX))) ? S_OK : S_FALSE;
  }
  std::uint64_t ContentVersion() override { return MenuModelVersion(); }

 private:
  friend class CountedObject<ContextMenuHandlerFactory>;
  ~ContextMenuHandlerFactory() = default;
};

}  // namespace

#define CORVADA_EXPORT extern "C" __attribute__((visibility("default")))

CORVADA_EXPORT HRESULT DllGetClassObject(const Guid& clsid, const Guid& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(clsid == CLSID_CorvadaContextMenuHandler)) return CLASS_E_CLASSNOTAVAILABLE;
  StartMenuModel();
  auto* factory = new (std::nothrow) ContextMenuHandlerFactory;
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT result = factory->QueryInterface(iid, object);
  factory->Release();
  return result;
}

// With nothing alive the refresh is stopped, so the library can go; a
// refresh thread stuck in a wait of its own keeps it loaded.
CORVADA_EXPORT HRESULT DllCanUnloadNow() {
  constexpr int kStopLimitMs = 10000;
  if (ModuleCount() > 0) return S_FALSE;
  return StopMenuModel(kStopLimitMs) ? S_OK : S_FALSE;
}

CORVADA_EXPORT HRESULT DllRegisterServer() { return RegisterFileManagerExtension(); }

CORVADA_EXPORT HRESULT DllUnregisterServer() { return UnregisterFileManagerExtension(); }

}  // namespace corvada
