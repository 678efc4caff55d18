// The handler library loaded into a test process, as a file manager loads
// it: through its exports and the interfaces they hand out.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/headless/popup_menu_model.h"
#include "shellext/com.h"
#include "tests/shellext/handler_folder.h"

namespace corvada {

struct Library {
  DllGetClassObjectFunction getClassObject = nullptr;
  DllCanUnloadNowFunction canUnloadNow = nullptr;
  DllRegisterServerFunction registerServer = nullptr;
  DllUnregisterServerFunction unregisterServer = nullptr;
};

// Every library loaded, so that a test can stop their refresh threads before
// the next one changes the environment they read.
inline std::vector<Library>& LoadedLibraries() {
  static std::vector<Library> libraries;
  return libraries;
}

// Each folder's copy is a library of its own, with its own module state.
// Never closed: a program started from it is waited for by its thread.
inline Library Load(const HandlerFolder& folder) {
  Library library;
  void* handle = ::dlopen((folder.lib() + "/" + kHandlerLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle, nullptr) << ::dlerror();
  if (!handle) return library;
  library.getClassObject = reinterpret_cast<DllGetClassObjectFunction>(::dlsym(handle, "DllGetClassObject"));
  library.canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(::dlsym(handle, "DllCanUnloadNow"));
  library.registerServer = reinterpret_cast<DllRegisterServerFunction>(::dlsym(handle, "DllRegisterServer"));
  library.unregisterServer =
      reinterpret_cast<DllUnregisterServerFunction>(::dlsym(handle, "DllUnregisterServer"));
  LoadedLibraries().push_back(library);
  return library;
}

// Lets every library loaded so far go: with nothing of theirs alive, their
// refresh threads end.
inline void StopLoadedLibraries() {
  for (const Library& library : LoadedLibraries()) {
    // A program started from it is waited for first.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (library.canUnloadNow() != S_OK && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(library.canUnloadNow(), S_OK);
  }
  LoadedLibraries().clear();
}

inline IClassFactory* Factory(const Library& library) {
  IClassFactory* factory = nullptr;
  EXPECT_EQ(library.getClassObject(CLSID_CorvadaContextMenuHandler, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
            S_OK);
  return factory;
}

inline IMenuModelSource* ModelSource(const Library& library) {
  IMenuModelSource* source = nullptr;
  EXPECT_EQ(library.getClassObject(CLSID_CorvadaContextMenuHandler, IID_IMenuModelSource,
                                   reinterpret_cast<void**>(&source)),
            S_OK);
  return source;
}

// A handler object initialised with files, as its menu interface, once the
// library has read the settings and asked the print server.
inline IContextMenu* Handler(const Library& library, const std::vector<std::string>& files) {
  IMenuModelSource* source = ModelSource(library);
  EXPECT_EQ(source->WaitForFirstRefresh(60000), S_OK);
  source->Release();
  IClassFactory* factory = Factory(library);
  IShellExtInit* init = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init)), S_OK);
  factory->Release();
  std::vector<const char*> paths;
  for (const std::string& file : files) paths.push_back(file.c_str());
  const ShellSelection selection{paths.data(), paths.size()};
  EXPECT_EQ(init->Initialize(nullptr, &selection, nullptr), S_OK);
  IContextMenu* menu = nullptr;
  EXPECT_EQ(init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
  init->Release();
  return menu;
}

inline HRESULT Invoke(IContextMenu* menu, unsigned offset) {
  const CommandInvokeInfo info{sizeof(CommandInvokeInfo), 0, CommandOffsetVerb(offset)};
  return menu->InvokeCommand(&info);
}

// The items a query for files gives (none when it fails).
inline PopupMenuModel Query(const Library& library, const std::vector<std::string>& files) {
  IContextMenu* menu = Handler(library, files);
  PopupMenuModel model;
  if (menu->QueryContextMenu(&model, 0, 1, 1000, CMF_NORMAL) < 0) model.items.clear();
  menu->Release();
  return model;
}

// Queries again and again, each answering at once from what the library
// knows, until shows(model) holds; false when it did not within a minute.
template <typename Predicate>
bool QueryUntil(const Library& library, const std::vector<std::string>& files, Predicate shows) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!shows(Query(library, files))) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The command item labelled label in the tree below item; null when none.
inline const PopupMenuItem* FindItem(const PopupMenuItem& item, std::u16string_view label) {
  if (item.type == PopupMenuItem::Type::Command && item.label == label) return &item;
  for (const PopupMenuItem& child : item.children)
    if (const PopupMenuItem* found = FindItem(child, label)) return found;
  return nullptr;
}

}  // namespace corvada
