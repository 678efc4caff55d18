// The handler library loaded into a test process, as a file manager loads
// it: through its exports and the interfaces they hand out.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/popup_menu_model.h"
#include "shellext/com.h"
#include "tests/shellext/handler_folder.h"

struct Library {
  DllGetClassObjectFunction getClassObject = nullptr;
  DllCanUnloadNowFunction canUnloadNow = nullptr;
  DllRegisterServerFunction registerServer = nullptr;
  DllUnregisterServerFunction unregisterServer = nullptr;
};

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
  return library;
}

inline IClassFactory* Factory(const Library& library) {
  IClassFactory* factory = nullptr;
  EXPECT_EQ(library.getClassObject(CLSID_CorvadaContextMenuHandler, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
            S_OK);
  return factory;
}

// A handler object initialised with files, as its menu interface.
inline IContextMenu* Handler(const Library& library, const std::vector<std::string>& files) {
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

// The command item labelled label in the tree below item; null when none.
inline const PopupMenuItem* FindItem(const PopupMenuItem& item, std::u16string_view label) {
  if (item.type == PopupMenuItem::Type::Command && item.label == label) return &item;
  for (const PopupMenuItem& child : item.children)
    if (const PopupMenuItem* found = FindItem(child, label)) return found;
  return nullptr;
}
