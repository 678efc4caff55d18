// The plug-in host: loading printer-model plug-ins and calling them.
//
// A plug-in is a shared object that passes the file check, exports
// DravoCallFunctionEx and agrees with the host on an interface revision. It is
// loaded once per library path and kept in a cache; printers share it through
// a PluginHandle.
//
// No lock of the host is held while a plug-in is loaded or called, so a
// plug-in's calls may reach the settings store (through their contexts) while
// another thread holds the store and looks up plug-ins. The program unloads
// every plug-in with UnloadAllPlugins before it ends, never during static
// destruction.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/plugin_abi.h"
#include "engine/file_types.h"
#include "engine/plugin_context.h"
#include "engine/plugin_handle.h"

namespace corvada {

class DllHandle;
class PluginParameters;

// One loaded plug-in library. Its revision is -1 when it is unusable.
class Plugin {
 public:
  // Checks the file, loads it and agrees on a revision (Initialize is called
  // at revision 1). An empty path, a file the check refuses, a library the
  // loader refuses, a missing entry point or no matching revision leave the
  // plug-in unusable and the library unloaded.
  explicit Plugin(std::string libraryPath);
  // Unloads (see Unload).
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  [[nodiscard]] int GetRevision() const { return m_revision.load(); }
  [[nodiscard]] bool IsUsable() const { return m_revision.load() >= 0; }
  [[nodiscard]] const std::string& GetLibraryPath() const { return m_libraryPath; }

  // Calls the function of that index through the entry point. False when the
  // plug-in is not loaded or answers false. params and context may be null.
  [[nodiscard]] bool Call(int index, PluginParameterList* params, const PluginContextRecord* context);

  // Uninitialize (revision 1), then the library is closed once no call is
  // running in it any more. The plug-in is unusable afterwards. Idempotent.
  void Unload();

  [[nodiscard]] std::shared_ptr<FileTypeList> GetFileTypes() const;
  void SetFileTypes(std::shared_ptr<FileTypeList> types);

  // The cached model names, and setting them when none are cached yet.
  [[nodiscard]] std::vector<std::u16string> GetModelNames() const;
  void CacheModelNames(std::vector<std::u16string> names);

 private:
  struct Module;
  [[nodiscard]] std::shared_ptr<Module> TakeModule() const;

  std::string m_libraryPath;
  std::atomic<int> m_revision{-1};
  // Guards the members below; held only to copy or swap them, never while
  // the plug-in runs.
  mutable std::mutex m_lock;
  std::shared_ptr<Module> m_module;
  std::shared_ptr<FileTypeList> m_fileTypes;
  std::vector<std::u16string> m_modelNames;
};

// The handle of a plug-in library that the host loads and calls.
class LibraryPluginHandle : public PluginHandle {
 public:
  // Loads the plug-in and asks it for its file types (revision 1; a revision-0
  // plug-in, a failed call or an answer that is not 4 bytes gives 0xFF; an
  // unusable plug-in gets mask 0).
  explicit LibraryPluginHandle(std::string libraryPath);
  // The same for a plug-in already loaded (which may be null).
  explicit LibraryPluginHandle(std::shared_ptr<Plugin> plugin);

  [[nodiscard]] const std::shared_ptr<Plugin>& GetPlugin() const { return m_plugin; }

  [[nodiscard]] bool IsUsable() const override;
  [[nodiscard]] std::shared_ptr<FileTypeList> GetFileTypes() const override;
  [[nodiscard]] std::string GetLibraryPath() const override;
  [[nodiscard]] std::vector<std::u16string> GetSupportedModelNames() override;
  [[nodiscard]] bool ShowSettingsDialog(const PrinterIdentity& printer, PluginWindowHandle parent,
                                        std::u16string& settingName, ByteBuffer& driverData,
                                        bool readOnly) override;
  [[nodiscard]] bool GetSettings(const PrinterIdentity& printer, const std::u16string& settingName,
                                 ByteBuffer& driverData) override;
  void BeginPrint(const PrinterIdentity& printer) override;
  [[nodiscard]] std::u16string MakeFeatureInfoString(const PrinterIdentity& printer,
                                                     const ByteBuffer& driverData) override;
  [[nodiscard]] PluginJobDataAnswer ProcessJobData(const PrinterIdentity& printer,
                                                   const std::string& filePath,
                                                   const std::string& documentName,
                                                   const ByteBuffer& driverData, PluginPrintRange& range,
                                                   ByteBuffer& outData, ByteBuffer& state) override;

 private:
  // Builds the context (unless context is false), packs it and calls.
  [[nodiscard]] bool CallWithContext(int index, PluginParameters* params, const PrinterIdentity* printer,
                                     std::u16string documentName = {});
  [[nodiscard]] std::uint32_t AskFileTypeMask();

  std::shared_ptr<Plugin> m_plugin;
};

// A handle that carries only a stored file-type mask and never loads its
// library: for code that must show a printer's file types without running its
// plug-in. It always counts as usable; every call answers negatively.
class StoredMaskPluginHandle : public PluginHandle {
 public:
  StoredMaskPluginHandle(std::string libraryPath, std::uint32_t mask);

  [[nodiscard]] bool IsUsable() const override { return true; }
  [[nodiscard]] std::shared_ptr<FileTypeList> GetFileTypes() const override { return m_fileTypes; }
  [[nodiscard]] std::string GetLibraryPath() const override { return m_libraryPath; }
  [[nodiscard]] std::vector<std::u16string> GetSupportedModelNames() override { return {}; }
  [[nodiscard]] bool ShowSettingsDialog(const PrinterIdentity&, PluginWindowHandle, std::u16string&,
                                        ByteBuffer&, bool) override {
    return false;
  }
  [[nodiscard]] bool GetSettings(const PrinterIdentity&, const std::u16string&, ByteBuffer&) override {
    return false;
  }
  void BeginPrint(const PrinterIdentity&) override {}
  [[nodiscard]] std::u16string MakeFeatureInfoString(const PrinterIdentity&, const ByteBuffer&) override {
    return {};
  }
  [[nodiscard]] PluginJobDataAnswer ProcessJobData(const PrinterIdentity&, const std::string&,
                                                   const std::string&, const ByteBuffer&, PluginPrintRange&,
                                                   ByteBuffer&, ByteBuffer&) override {
    return std::nullopt;
  }

 private:
  std::string m_libraryPath;
  std::shared_ptr<FileTypeList> m_fileTypes;
};

// The cached handle of the plug-in at libraryPath (compared byte for byte), or
// null when it cannot be used. A failed load is not remembered: the next
// request tries again. Loading happens outside the cache lock, by one thread
// per path: others asking for the same path meanwhile wait for its result, so
// a library is initialised once.
[[nodiscard]] PluginHandlePtr GetPluginForLibrary(const std::string& libraryPath);

// The cached stored-mask handle of libraryPath; the mask of the first request
// for a path stays with it.
[[nodiscard]] PluginHandlePtr GetStoredMaskPluginForLibrary(const std::string& libraryPath,
                                                            std::uint32_t mask);

// Unloads every plug-in the host loaded (Uninitialize, then the library is
// closed) and empties the caches. Handles still held elsewhere become
// unusable. Call it once the program no longer prints, before it ends: the
// caches are never destroyed by static destruction.
void UnloadAllPlugins();

// Model names from a GetSupportedModelNames answer: NUL-ended UTF-16 names up
// to the first empty one or the end of the bytes (an odd last byte ignored).
[[nodiscard]] std::vector<std::u16string> ParseModelNameBuffer(const std::uint8_t* bytes, std::size_t size);

}  // namespace corvada
