/*
 * Finds printer-model plug-in libraries in three places: the files a local queue's PPD names
 * inside the driver directory, the files directly in that directory, and the *.so files of
 * companion install folders named by drop-in .conf files. Folder locations come from environment
 * variables, with built-in fallbacks. FindPluginLibraries merges the printers' own plug-in paths
 * with those candidates and loads each path at most once through LoadDiscoveredPlugin. It then
 * filters the plug-ins by model and keeps, for each identical model list, the newest file version.
 * LoadDiscoveredPlugin rechecks that a path is one discovery itself would produce before the
 * replaceable loader sees it. The loader is copied out under g_loaderMutex, so the lock is never
 * held while a library loads.
 */
#include "engine/plugin_discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "common/file_descriptor.h"
#include "common/file_version.h"
#include "common/paths.h"
#include "common/plugin_interface.h"
#include "common/text.h"
#include "common/trusted_location.h"
#include "engine/plugin_host.h"
#include "platform/spooler_queues.h"

#ifndef CORVADA_DRIVER_DIR_DEFAULT
#define CORVADA_DRIVER_DIR_DEFAULT "/usr/local/lib/corvada-hot-folder/drivers"
#endif

namespace corvada {

namespace {

constexpr const char* kCompanionDirDefault = "/etc/corvada-hot-folder/companions.d";
// A drop-in file names a folder; anything this large is not one.
constexpr std::size_t kMaxCompanionFileBytes = 64 * 1024;

// Guards g_loader only; an empty g_loader makes LoadDiscoveredPlugin fall back to
// GetPluginForLibrary.
std::mutex g_loaderMutex;
DiscoveryPluginLoader g_loader;

// An unset or empty variable gives the fallback, so CORVADA_DRIVER_DIR="" still means the built-in
// folder; the result is normalized and then canonicalized, so callers can compare it with other
// canonical paths.
std::string FolderFromEnvironment(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  std::string folder = value && *value ? value : fallback;
  return CanonicalPath(NormalizePath(folder));
}

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// realpath with a null buffer allocates the result, which unique_ptr frees with free; a path that
// does not resolve, such as a missing one, gives nullopt.
std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// "/a/b.so" gives "/a", "/b.so" gives "/", and "b.so" gives an empty text.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Entries of a folder that are not hidden and end with suffix, in name order.
std::vector<std::string> ListFolder(const std::string& folder, std::string_view suffix) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    // Hidden names, "." and ".." included, never pass; with an empty suffix every other entry
    // passes, folders too, so callers filter with IsExistingFile.
    if (name.empty() || name.front() == '.' || !EndsWith(name, suffix) || name.size() == suffix.size())
      continue;
    names.emplace_back(name);
  }
  // readdir returns entries in no fixed order; sorting makes discovery and the drop-in reading
  // order repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::string_view Trim(std::string_view text) {
  // Only spaces, tabs and carriage returns are stripped, so lines of files with CRLF endings
  // compare the same as LF ones.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The install folders one drop-in file names. Lines are "key=value"; comments
// ("#", ";"), section heads and other keys are skipped.
void ReadCompanionFile(const std::string& path, std::vector<std::string>& folders) {
  std::string bytes;
  // An unreadable file, or one over kMaxCompanionFileBytes, adds no folder at all.
  if (ReadWholeFile(path, bytes, kMaxCompanionFileBytes) != ReadWholeResult::Ok) return;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = Trim(rest.substr(0, end));
    // A last line without '\n' has end == npos: substr takes the whole rest and the loop then ends
    // on an empty rest.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::size_t equals = line.find('=');
    if (line.empty() || line.front() == '#' || line.front() == ';' || equals == std::string_view::npos)
      continue;
    // The key is matched exactly, case included, after trimming both sides of '='.
    if (Trim(line.substr(0, equals)) != kCompanionInstallKey) continue;
    std::string_view value = Trim(line.substr(equals + 1));
    // One surrounding pair of double quotes is dropped: "\"/opt/x\"" gives /opt/x, while a lone
    // quote stays in the value.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // Only absolute folders: a relative one would depend on where the program runs.
    if (!IsAbsolutePath(value) || value.find('\0') != std::string_view::npos) continue;
    folders.push_back(CanonicalPath(NormalizePath(value)));
  }
}

// Whether a file of that name may be a plug-in at all.
bool IsPlainPluginName(std::string_view name) {
  // Rejecting every '/' keeps a PPD value inside the driver directory: "../x.so" and "sub/x.so"
  // both fail here.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool PassesFileChecks(const std::string& path) {
  return IsPluginDllFile(path) && IsTrustedPluginLocation(path);
}

// Returns a copy, so the loader runs without g_loaderMutex held and can be swapped meanwhile.
DiscoveryPluginLoader CurrentLoader() {
  std::lock_guard guard(g_loaderMutex);
  return g_loader;
}

}  // namespace

std::string GetDriverDirectory() {
  return FolderFromEnvironment("CORVADA_DRIVER_DIR", CORVADA_DRIVER_DIR_DEFAULT);
}

std::string GetCompanionConfigDirectory() {
  return FolderFromEnvironment("CORVADA_COMPANION_DIR", kCompanionDirDefault);
}

bool IsTrustedPluginLocation(const std::string& path) { return IsTrustedCodeFile(path); }

bool FindDriverPluginFile(const PrinterIdentity& identity, std::string& path) {
  // Only local printers have a queue to read; network printers and empty keys give false.
  if (identity.GetKind() != PrinterKind::Local || identity.GetKey().empty()) return false;
  return FindDriverPluginFileIn(ReadQueuePpdValues(WideToUtf8(identity.GetKey()), kPluginPpdKeyword), path);
}

bool FindDriverPluginFileIn(const std::vector<std::string>& ppdValues, std::string& path) {
  const std::string driverDir = GetDriverDirectory();
  // PPD order decides: the first name that is plain and passes the file checks wins, and later
  // names are not looked at.
  for (const std::string& name : ppdValues) {
    // A PPD may come from another server: it names files in our driver
    // directory, never a path of its own choosing.
    if (!IsPlainPluginName(name)) continue;
    std::string candidate = CombinePath(driverDir, name);
    if (PassesFileChecks(candidate)) {
      path = std::move(candidate);
      return true;
    }
  }
  return false;
}

std::vector<std::string> FindCompanionInstallFolders() {
  std::vector<std::string> folders;
  const std::string configDir = GetCompanionConfigDirectory();
  for (const std::string& name : ListFolder(configDir, ".conf"))
    ReadCompanionFile(CombinePath(configDir, name), folders);
  return folders;
}

std::vector<std::string> FindCompanionPluginDlls() {
  std::vector<std::string> result;
  for (const std::string& folder : FindCompanionInstallFolders()) {
    if (!IsExistingDirectory(folder)) continue;
    for (const std::string& name : ListFolder(folder, ".so")) {
      // Duplicate install folders are kept by FindCompanionInstallFolders, so comparing canonical
      // paths here lists a file reached twice only once.
      std::string path = CanonicalPath(CombinePath(folder, name));
      if (std::find(result.begin(), result.end(), path) != result.end()) continue;
      if (IsExistingFile(path) && PassesFileChecks(path)) result.push_back(std::move(path));
    }
  }
  return result;
}

std::vector<std::string> FindDriverDirectoryPlugins() {
  std::vector<std::string> result;
  const std::string folder = GetDriverDirectory();
  // The empty suffix takes every non-hidden entry; IsExistingFile below drops folders.
  for (const std::string& name : ListFolder(folder, "")) {
    std::string path = CombinePath(folder, name);
    if (IsExistingFile(path) && PassesFileChecks(path)) result.push_back(std::move(path));
  }
  return result;
}

void CollectPrinterPluginPaths(const PrinterEntryList& printers, std::vector<std::string>& paths) {
  for (const PrinterEntryPtr& printer : printers) {
    if (!printer || !printer->GetPlugin()) continue;
    std::string path = printer->GetPlugin()->GetLibraryPath();
    // Printers sharing one library add its path once; entries with no plug-in or an empty path add
    // nothing.
    if (path.empty() || std::find(paths.begin(), paths.end(), path) != paths.end()) continue;
    paths.push_back(std::move(path));
  }
}

std::vector<std::string> FindPluginLibraries(const PrinterEntryList& printers,
                                             const std::vector<std::u16string>& filter) {
  std::vector<std::string> candidates;
  CollectPrinterPluginPaths(printers, candidates);
  // The program's own driver directory serves network printers too, also
  // before any printer uses one of its plug-ins.
  for (std::string& path : FindDriverDirectoryPlugins())
    if (std::find(candidates.begin(), candidates.end(), path) == candidates.end())
      candidates.push_back(std::move(path));
  // Companion paths are not checked against earlier candidates; the known map loads a repeat only
  // once, and the result is deduplicated at the end.
  for (std::string& path : FindCompanionPluginDlls()) candidates.push_back(std::move(path));

  // Every path is loaded and asked at most once per call.
  struct Known {
    PluginHandlePtr plugin;
    std::vector<std::u16string> models;
    std::optional<FileVersion> version;
  };
  std::map<std::string, Known> known;
  // Loads a path on first use and remembers the outcome, a failed load included, so each path is
  // loaded and asked for models and version at most once.
  auto lookup = [&](const std::string& path) -> Known& {
    auto [it, inserted] = known.try_emplace(path);
    if (inserted) {
      it->second.plugin = LoadDiscoveredPlugin(path);
      if (it->second.plugin) {
        it->second.models = it->second.plugin->GetSupportedModelNames();
        FileVersion version;
        // When the version cannot be read, version stays empty and the path can never be chosen
        // below.
        if (GetFileVersion(path, version)) it->second.version = version;
      }
    }
    return it->second;
  };

  std::vector<std::string> selected;
  for (const std::string& path : candidates) {
    const Known& candidate = lookup(path);
    if (!candidate.plugin) continue;
    if (filter.empty()) {
      selected.push_back(path);
      continue;
    }
    for (const std::u16string& model : candidate.models)
      if (std::find(filter.begin(), filter.end(), model) != filter.end()) selected.push_back(path);
  }

  // The trailing slash keeps "/drivers2/x.so" from counting as inside "/drivers"; a driver
  // directory of "/" stays "/".
  const std::string driverPrefix = GetDriverDirectory() + (GetDriverDirectory() == "/" ? "" : "/");
  std::vector<std::string> result;
  for (const std::string& p : selected) {
    const Known& first = lookup(p);
    if (!first.version) continue;  // a plug-in without a version never wins
    const std::string* best = &p;
    FileVersion bestVersion = *first.version;
    for (const std::string& q : selected) {
      const Known& other = lookup(q);
      // Model lists must be equal as whole vectors, order included, to count as copies of one
      // plug-in.
      if (!other.version || other.models != first.models) continue;
      // Worked tie: p=/opt/c/a.so and q=<driver>/a.so, both version 1.2. Best moves to q because p
      // lies outside the driver prefix, and later equal copies no longer replace q.
      if (other.version->IsNewerThan(bestVersion) ||
          (*other.version == bestVersion && !PathStartsWith(*best, driverPrefix))) {
        best = &q;
        bestVersion = *other.version;
      }
    }
    // Every copy in a group picks the same best, so it is added only once.
    if (std::find(result.begin(), result.end(), *best) == result.end()) result.push_back(*best);
  }
  return result;
}

bool IsDiscoveredPluginPath(const std::string& path) {
  // The path must already be absolute and in canonical form; "a/../b" or a relative path is
  // refused, not resolved.
  if (!IsAbsolutePath(path) || path != CanonicalPath(NormalizePath(path))) return false;
  const std::string name = NameOf(path);
  if (!IsPlainPluginName(name) || name.front() == '.') return false;
  // Folders are compared after realpath on both sides, so a link to the driver directory or to a
  // companion folder still matches.
  std::optional<std::string> folder = RealPath(FolderOf(path));
  if (!folder) return false;
  auto isFolder = [&](const std::string& candidate) {
    std::optional<std::string> real = RealPath(candidate);
    return real && *real == *folder;
  };
  // Queues may name any file of the driver directory; companion folders
  // offer only their *.so files.
  bool listed = isFolder(GetDriverDirectory());
  // Companion folders count only for *.so names; any non-hidden file is allowed when the folder is
  // the driver directory.
  if (!listed && EndsWith(name, ".so")) {
    for (const std::string& candidate : FindCompanionInstallFolders()) {
      if ((listed = isFolder(candidate))) break;
    }
  }
  return listed && PassesFileChecks(path);
}

PluginHandlePtr LoadDiscoveredPlugin(const std::string& path) {
  if (!IsDiscoveredPluginPath(path)) return nullptr;
  DiscoveryPluginLoader loader = CurrentLoader();
  // A loader returning null, or a plug-in whose IsUsable is false, gives null to the caller.
  PluginHandlePtr plugin = loader ? loader(path) : GetPluginForLibrary(path);
  return plugin && plugin->IsUsable() ? plugin : nullptr;
}

DiscoveryPluginLoader SetDiscoveryPluginLoader(DiscoveryPluginLoader loader) {
  std::lock_guard guard(g_loaderMutex);
  return std::exchange(g_loader, std::move(loader));
}

}  // namespace corvada
