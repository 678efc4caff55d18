// The handler library's binary interface: a small COM-shaped layer of the
// project's own (no system headers of another platform). Callers load
// libVeltrix.so, ask DllGetClassObject for the class factory and talk to
// handler objects through these abstract interfaces. Everything here is
// built by the same compiler on both sides, so C++ interfaces are fine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvada {

struct PopupMenuModel;

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);

inline constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
// A success code that carries a count, as a menu query reports the ids it used.
inline constexpr HRESULT MakeSuccessCode(unsigned code) { return static_cast<HRESULT>(code & 0xFFFFu); }
// A system error number as a failure code (facility 7, as for system errors).
inline constexpr HRESULT HResultFromErrno(int error) {
  return error == 0 ? S_OK : static_cast<HRESULT>(0x80070000u | (static_cast<unsigned>(error) & 0xFFFFu));
}

struct Guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};

// Compared as 16 bytes.
inline bool operator==(const Guid& a, const Guid& b) { return std::memcmp(&a, &b, sizeof(Guid)) == 0; }

inline constexpr Guid IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_IContextMenu = {0x000214E4, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_IShellExtInit = {0x000214E8, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// The only class the library serves: {B2643298-EDB6-4A9A-B565-6818CE79DF60}.
inline constexpr Guid CLSID_CorvadaContextMenuHandler = {
    0xB2643298, 0xEDB6, 0x4A9A, {0xB5, 0x65, 0x68, 0x18, 0xCE, 0x79, 0xDF, 0x60}};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const Guid& iid, void** object) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// The selection a file manager hands over: local paths in selection order.
// A caller that already knows which paths are files (links followed) passes
// isFile, one flag per path, so the menu is built without asking the file
// system; without it the handler looks.
struct ShellSelection {
  const char* const* paths;
  std::size_t count;
  const bool* isFile = nullptr;
};

class IShellExtInit : public IUnknown {
 public:
  // folder and key are accepted for the interface's shape and not used.
  virtual HRESULT Initialize(const char* folder, const ShellSelection* selection, void* key) = 0;

 protected:
  ~IShellExtInit() = default;
};

// Menu query flags (the low four bits and the two that still add the item).
inline constexpr unsigned CMF_NORMAL = 0x0;
inline constexpr unsigned CMF_DEFAULTONLY = 0x1;
inline constexpr unsigned CMF_VERBSONLY = 0x2;
inline constexpr unsigned CMF_EXPLORE = 0x4;
inline constexpr unsigned CMF_NOVERBS = 0x8;

// What to invoke: verb is a command offset (a value below 0x10000 cast to a
// pointer) or a verb text, which this handler does not serve.
struct CommandInvokeInfo {
  std::uint32_t size;  // sizeof(CommandInvokeInfo)
  std::uint32_t mask;
  const char* verb;
};

inline const char* CommandOffsetVerb(unsigned offset) {
  return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(offset));
}

class IContextMenu : public IUnknown {
 public:
  // Inserts one item at position into menu, using ids from firstId up to and
  // including lastId; a success code carries how many ids were used.
  virtual HRESULT QueryContextMenu(PopupMenuModel* menu, unsigned position, unsigned firstId, unsigned lastId,
                                   unsigned flags) = 0;
  virtual HRESULT InvokeCommand(const CommandInvokeInfo* info) = 0;
  virtual HRESULT GetCommandString(std::uintptr_t command, unsigned type, unsigned* reserved, char* name,
                                   unsigned size) = 0;

 protected:
  ~IContextMenu() = default;
};

// The menu's content (printers, their settings and file types, texts, the
// program) is kept by the library and refreshed in the background, so a menu
// query answers at once from what is known. The class factory serves this
// interface too.
inline constexpr Guid IID_IMenuModelSource = {
    0x5F0C2E7A, 0x41B3, 0x4C9D, {0x8E, 0x21, 0x7A, 0x64, 0x0B, 0x93, 0xD2, 0x5C}};

// Called on a background thread after the content changed; it must not call
// back into the library on that thread.
using MenuModelChanged = void (*)(void* context);

class IMenuModelSource : public IUnknown {
 public:
  // Adds a function called after every change of the content.
  virtual HRESULT Advise(MenuModelChanged changed, void* context) = 0;
  // Waits at most timeoutMs until the first refresh has ended (settings read
  // and the print server asked once): S_OK, or S_FALSE when it has not. For
  // callers that are not a file manager's user-interface thread.
  virtual HRESULT WaitForFirstRefresh(unsigned timeoutMs) = 0;
  // Counts the changes of the content; grows by one with each.
  virtual std::uint64_t ContentVersion() = 0;

 protected:
  ~IMenuModelSource() = default;
};

// The four exports, for callers that look them up with dlsym.
extern "C" {
using DllGetClassObjectFunction = HRESULT (*)(const Guid& clsid, const Guid& iid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
using DllUnregisterServerFunction = HRESULT (*)();
}

// The handler library's file name, beside the program.
inline constexpr const char* kHandlerLibraryName = "libVeltrix.so";
// The file-manager extension's file name, beside the handler library and
// (as a link) in the file manager's extension folder.
inline constexpr const char* kExtensionLibraryName = "libcorvada-hot-folder-nautilus.so";

}  // namespace corvada
