/*
 * Finds the handler library's folder and the program beside it, turns stored and queued printers
 * into a context submenu without loading any plug-in, and starts the program for a chosen entry.
 * Plug-in lookups and the language file are installed once per process through call_once, before
 * menus are built. BuildProgramArguments splits the files into argument vectors that fit
 * ProgramArgumentSpace, and StartProgram spawns one process per vector. An atomic module count
 * rises for each spawned program and falls only after a detached thread has reaped it.
 */
#include "shellext/context_menu.h"

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/language_file.h"
#include "common/text_table.h"
#include "engine/config_persistence.h"
#include "engine/local_printers.h"
#include "engine/plugin_discovery.h"
#include "engine/plugin_host.h"
#include "platform/spooler.h"

extern char** environ;

namespace corvada {

namespace {

// Atomic because the detached reaper threads decrement it while other threads may read or change
// it.
std::atomic<long> g_moduleCount{0};

constexpr int kSpoolerTimeLimitMs = 2000;

PluginHandlePtr MakeRecord(const std::string& path, std::uint32_t mask) {
  return std::make_shared<StoredMaskPluginHandle>(path, mask);
}

// Depth-first walk; the result is never below item.id, so an item without children yields its own
// id.
int HighestId(const PopupMenuItem& item) {
  int highest = item.id;
  for (const PopupMenuItem& child : item.children) highest = std::max(highest, HighestId(child));
  return highest;
}

// A file in "/" named like an option ("P:...", "S:...", "U:...") would be
// read as one; "/./" names the same file.
std::string ProgramFileArgument(const std::string& file) {
  // Example: "/P:x" becomes "/./P:x", while "/tmp/P:x" lacks the prefix and stays unchanged.
  for (const char* option : {"/P:", "/S:", "/U:"})
    if (file.starts_with(option)) return "/." + file;
  return file;
}

// An argument costs its bytes, its NUL and its argv pointer; with 8-byte pointers "/P:7" costs 4 +
// 1 + 8 = 13.
std::size_t ArgumentCost(const std::string& argument) { return argument.size() + 1 + sizeof(char*); }

}  // namespace

std::string HandlerLibraryFolder() {
  Dl_info info{};
  // dladdr on a function of this library names the shared object that holds it, not the executable
  // that loaded it.
  if (!::dladdr(reinterpret_cast<void*>(&HandlerLibraryFolder), &info) || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  // realpath follows links, so the folder is the one the library file really lies in.
  if (!::realpath(info.dli_fname, resolved)) return {};
  std::string path = resolved;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash);
}

std::string FindRunnableProgram(const std::string& folder) {
  const std::string path = folder + "/" + kMainProgramName;
  struct stat st {};
  // stat follows links, so a link to an executable regular file passes; access checks against the
  // real user.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return {};
  return path;
}

void ModuleAddRef() { ++g_moduleCount; }
void ModuleRelease() { --g_moduleCount; }
long ModuleCount() { return g_moduleCount.load(); }

void InstallMenuPluginRecords() {
  static std::once_flag once;
  std::call_once(once, [] {
    SetDiscoveredPluginLookup(
        [](const std::string& path) { return IsDiscoveredPluginPath(path) ? MakeRecord(path, 0) : nullptr; });
    SetDiscoveryPluginLoader([](const std::string& path) { return MakeRecord(path, 0); });
    SetSpoolerTimeLimit(kSpoolerTimeLimitMs);
  });
}

PrinterEntryList ComposeMenuPrinters(const std::deque<LocalPrinterInfo>& queues,
                                     const PrinterEntryList& stored) {
  std::map<std::string, std::uint32_t> storedTypes;
  for (const PrinterEntryPtr& entry : stored)
    if (entry) storedTypes.emplace(entry->GetIdentity().ToIdString(), entry->GetStoredFileTypes());
  PrinterEntryList printers;
  for (const PrinterEntryPtr& printer : BuildPrinterSnapshot(queues, stored)) {
    const PluginHandlePtr& plugin = printer->GetPlugin();
    auto types = storedTypes.find(printer->GetIdentity().ToIdString());
    // A record of its own per printer, so one printer's stored types never
    // stand for another's, and a model once handed out never changes.
    printers.push_back(
        ClonePrinterEntryWithPlugin(*printer, MakeRecord(plugin ? plugin->GetLibraryPath() : std::string(),
                                                         types == storedTypes.end() ? 0 : types->second)));
  }
  return printers;
}

void SelectMenuLanguage(std::optional<std::uint32_t> stored) {
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string folder = HandlerLibraryFolder();
    if (!folder.empty())
      SetExtraLanguageColumns(std::make_shared<LanguageFile>(folder + "/" + kMainProgramName + ".lng"));
  });
  // Runs on every call, so a changed stored language takes effect even though the language file is
  // read only once.
  SelectStartupLanguage(GetDefaultLanguage(), stored);
}

bool BuildContextMenuItem(const PrinterEntryList& printers, const PathList& files, int firstId,
                          PopupMenuItem& item, PopupMenuMap& map, int& lastUsed,
                          const PrintableFileTest& test) {
  // Cleared first, so a false return leaves no stale commands in map.
  map.clear();
  if (printers.empty()) return false;
  PopupMenuModel submenu;
  FillPrinterPopupMenu(printers, files, firstId, &submenu, map, test);
  item = {PopupMenuItem::Type::Submenu, firstId, kContextMenuItemText, true, std::move(submenu.items)};
  // Taken from the tree because FillPrinterPopupMenu decides how many ids the submenu uses.
  lastUsed = HighestId(item);
  return true;
}

std::vector<std::vector<std::string>> BuildProgramArguments(const std::string& program, const PathList& files,
                                                            const PopupMenuEntry& entry, std::size_t space) {
  std::vector<std::string> options = {"/P:" + entry.printerId};
  // Kind 1 gets "/U:" and ignores settingId; otherwise "/S:" is added only when a setting id
  // exists.
  if (entry.kind == 1)
    options.push_back("/U:");
  else if (!entry.settingId.empty())
    options.push_back("/S:" + entry.settingId);

  std::size_t fixed = ArgumentCost(program) + sizeof(char*);  // the list's closing null
  for (const std::string& option : options) fixed += ArgumentCost(option);

  std::vector<std::vector<std::string>> lists;
  std::vector<std::string> current;
  std::size_t used = fixed;
  auto finish = [&] {
    std::vector<std::string> list = {program};
    list.insert(list.end(), std::make_move_iterator(current.begin()), std::make_move_iterator(current.end()));
    list.insert(list.end(), options.begin(), options.end());
    lists.push_back(std::move(list));
    current.clear();
    used = fixed;
  };
  for (const std::string& file : files) {
    std::string argument = ProgramFileArgument(file);
    const std::size_t cost = ArgumentCost(argument);
    // A list holds at least one file, or that file could never be passed.
    if (!current.empty() && used + cost > space) finish();
    used += cost;
    current.push_back(std::move(argument));
  }
  if (!current.empty()) finish();
  return lists;
}

std::size_t ProgramArgumentSpace() {
  long limit = ::sysconf(_SC_ARG_MAX);
  // 128 KiB is assumed when sysconf reports no limit.
  if (limit <= 0) limit = 128 * 1024;
  std::size_t environment = 0;
  for (char** variable = environ; variable && *variable; ++variable) environment += ArgumentCost(*variable);
  // Room for what the kernel and the loader add (the program's path again, the auxiliary vector).
  constexpr std::size_t kMargin = 8192;
  const std::size_t total = static_cast<std::size_t>(limit);
  // Yields 0 rather than wrapping when the environment and margin exceed the limit; every vector
  // then holds a single file.
  return total > environment + kMargin ? total - environment - kMargin : 0;
}

int StartProgram(const std::vector<std::vector<std::string>>& argumentLists) {
  // EINVAL for an empty list, since nothing would be started.
  int failure = argumentLists.empty() ? EINVAL : 0;
  for (const std::vector<std::string>& arguments : argumentLists) {
    std::vector<char*> argv;
    // argv points into the strings of arguments, which outlive the spawn call.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The program starts with the signal state of a fresh process, not the
    // file manager's.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so argv[0] must be a path to the program.
    const int error = ::posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
      // Only the first error is kept, and the remaining vectors are still started.
      if (failure == 0) failure = error;
      continue;
    }
    // The library stays loaded until the program has been waited for.
    ModuleAddRef();
    std::thread([pid] {
      // Retries only when a signal interrupts waitpid; any other failure ends the loop, so the
      // count still drops.
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      ModuleRelease();
    }).detach();
  }
  return failure;
}

}  // namespace corvada
