#include "engine/hot_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "common/paths.h"
#include "common/text.h"
#include "engine/accepted_files.h"
#include "engine/job_history.h"
#include "platform/dir_watch.h"
#include "platform/folder_icon.h"

namespace {

std::mutex g_iconFileMutex;
std::optional<std::string> g_iconFile;

std::string JoinName(const std::string& folder, const std::string& name) {
  std::string joined = CanonicalPath(folder);
  if (joined.empty() || joined.back() != '/') joined += '/';
  return joined + name;
}

// A regular file, not a link to one.
bool IsPlainFile(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class DirStream {
 public:
  explicit DirStream(const std::string& path) : m_dir(opendir(path.c_str())) {}
  ~DirStream() {
    if (m_dir) closedir(m_dir);
  }
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  DIR* get() const { return m_dir; }

 private:
  DIR* m_dir;
};

// Size and modification time of a regular file (not a link); false when
// there is none.
bool FileState(const std::string& path, std::int64_t& size, std::int64_t& modifiedNs) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = st.st_size;
  modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return true;
}

bool PluginSupports(const PrinterEntryPtr& printer, const std::string& path) {
  if (!printer || !printer->GetPlugin()) return false;
  const auto types = printer->GetPlugin()->GetFileTypes();
  return types && types->IsSupported(path);
}

}  // namespace

void SetHotFolderIconFile(std::string path) {
  std::lock_guard<std::mutex> hold(g_iconFileMutex);
  g_iconFile = std::move(path);
}

std::string GetHotFolderIconFile() {
  std::lock_guard<std::mutex> hold(g_iconFileMutex);
  if (g_iconFile) return *g_iconFile;
  const std::string folder = GetModulePath(false);
  return folder.empty() ? std::string() : folder + "corvada-hot-folder.png";
}

// ---- Folder icon ----

FolderIconState::FolderIconState(std::string folder, std::string iconFile)
    : m_folder(std::move(folder)), m_iconUri(FileUriOfPath(iconFile)) {}

FolderIconState::~FolderIconState() {
  if (!m_iconSet) return;
  // Someone else's icon since then is left alone.
  if (GetFolderIcon(m_folder) == m_iconUri) WriteFolderIcon(m_folder, m_previous.value_or(std::string()));
}

void FolderIconState::Apply() {
  if (m_iconSet || m_iconUri.empty() || !CanSetFolderIcon(m_folder)) return;
  std::optional<std::string> current = GetFolderIcon(m_folder);
  // Already showing our icon: not ours to take away later.
  if (current == m_iconUri) return;
  m_previous = std::move(current);
  m_iconSet = WriteFolderIcon(m_folder, m_iconUri);
}

// ---- Watcher ----

HotFolderWatcher::HotFolderWatcher(ActiveHotFolder& hotFolder, bool sendExisting,
                                   const HotFolderTimings& timings)
    : m_hotFolder(hotFolder),
      m_folderPath(NormalizePath(hotFolder.GetPath())),
      m_timings(timings),
      m_iconState(m_folderPath, GetHotFolderIconFile()),
      m_watch(std::make_unique<DirWatch>(CanonicalPath(m_folderPath))) {
  m_iconState.Apply();
  m_watch->SetRearmInterval(timings.rearmInterval);
  RegisterWatchedFolder(m_folderPath);
  // What an earlier run accepted goes first, once; it settled back then.
  std::vector<std::string> resumed;
  const PrinterEntryPtr& printer = m_hotFolder.GetPrinter();
  for (std::string& file : TakeUnfinishedFiles(m_folderPath)) {
    if (IsPlainFile(file)) {
      resumed.push_back(std::move(file));
      continue;
    }
    WriteJobHistory(file, printer ? WideToUtf8(printer->GetIdentity().GetDisplayName()) : std::string(),
                    m_folderPath, false);
    JournalFinishFile(m_folderPath, file);
  }
  SubmitFiles(resumed);
  std::vector<std::string> existing;
  ScanFolder(existing);
  if (sendExisting)
    for (std::string& file : existing)
      if (std::none_of(resumed.begin(), resumed.end(), [&](const std::string& r) { return PathsEqual(r, file); }))
        m_startFiles.push_back(std::move(file));
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // Without a thread the folder is simply not watched.
  }
}

HotFolderWatcher::~HotFolderWatcher() {
  RequestStop();
  Join();
  UnregisterWatchedFolder(m_folderPath);
}

void HotFolderWatcher::RequestStop() {
  m_stopFlag = true;
  m_watch->Wake();
}

void HotFolderWatcher::Join() {
  if (m_thread.joinable()) m_thread.join();
}

bool HotFolderWatcher::IsNotifiable(const std::string& path) {
  if (!IsPlainFile(path)) return false;
  const std::int64_t size = GetFileSize64(path);
  return size > 0;
}

void HotFolderWatcher::ScanFolder(std::vector<std::string>& out) {
  if (!IsExistingDirectory(m_folderPath)) {
    m_knownFiles.clear();
    return;
  }
  std::vector<std::string> current;
  {
    DirStream dir(CanonicalPath(m_folderPath));
    if (!dir.get()) return;
    while (dirent* entry = readdir(dir.get())) {
      if (entry->d_name[0] == '.') continue;  // hidden, and "." / ".."
      std::string path = JoinName(m_folderPath, entry->d_name);
      if (IsPlainFile(path)) current.push_back(std::move(path));
    }
  }
  std::sort(current.begin(), current.end(),
            [](const std::string& a, const std::string& b) { return PathLess(a, b); });
  const PrinterEntryPtr& printer = m_hotFolder.GetPrinter();
  if (!printer || !printer->GetPlugin()) return;
  for (const std::string& path : current) {
    const bool known =
        std::binary_search(m_knownFiles.begin(), m_knownFiles.end(), path,
                           [](const std::string& a, const std::string& b) { return PathLess(a, b); });
    if (!known && PluginSupports(printer, path)) out.push_back(path);
  }
  m_knownFiles = std::move(current);
}

void HotFolderWatcher::SubmitFiles(const std::vector<std::string>& paths) {
  const PrinterEntryPtr& printer = m_hotFolder.GetPrinter();
  std::vector<std::string> accepted;
  for (const std::string& path : paths) {
    if (!IsPlainFile(path) || !PluginSupports(printer, path)) continue;
    if (std::any_of(accepted.begin(), accepted.end(),
                    [&](const std::string& a) { return PathsEqual(a, path); }))
      continue;
    accepted.push_back(path);
  }
  const auto less = [](const std::string& a, const std::string& b) { return PathLess(a, b); };
  if (!accepted.empty()) JournalAcceptFiles(m_folderPath, accepted);
  for (const std::string& path : accepted) {
    QueuePrintJob(MakePrintJob(m_folderPath, *printer, m_hotFolder.GetSettingsId(), {path}),
                  m_hotFolder.GetHost());
    // Handed over once: a file that stays after printing (a folder it cannot
    // be moved out of) is not new to the next scan.
    auto at = std::lower_bound(m_knownFiles.begin(), m_knownFiles.end(), path, less);
    if (at == m_knownFiles.end() || less(path, *at)) m_knownFiles.insert(at, path);
  }
}

void HotFolderWatcher::NoteChange(std::deque<PendingFile>& pending, std::string path,
                                  std::chrono::steady_clock::time_point now) {
  // Most notifications repeat the file noticed last.
  auto found = !pending.empty() && PathsEqual(pending.back().path, path)
                   ? std::prev(pending.end())
                   : std::find_if(pending.begin(), pending.end(),
                                  [&](const PendingFile& file) { return PathsEqual(file.path, path); });
  if (found == pending.end()) {
    pending.push_back({std::move(path), m_nextSequence++, now});
    found = std::prev(pending.end());
  }
  found->lastChange = now;
  FileState(found->path, found->size, found->modifiedNs);
}

void HotFolderWatcher::SubmitSettledFiles(std::deque<PendingFile>& pending,
                                          std::chrono::steady_clock::time_point now) {
  std::stable_sort(pending.begin(), pending.end(),
                   [](const PendingFile& a, const PendingFile& b) { return a.sequence < b.sequence; });
  std::vector<std::string> ready;
  std::erase_if(pending, [&](PendingFile& file) {
    std::int64_t size = 0, modifiedNs = 0;
    if (!FileState(file.path, size, modifiedNs)) return true;  // gone: nothing to hand over
    if (size != file.size || modifiedNs != file.modifiedNs) {
      file.size = size;
      file.modifiedNs = modifiedNs;
      file.lastChange = now;
      return false;
    }
    if (file.lastChange >= now || now - file.lastChange <= m_timings.settle) return false;
    ready.push_back(file.path);
    return true;
  });
  if (!ready.empty()) SubmitFiles(ready);
}

void HotFolderWatcher::Run() {
  std::deque<PendingFile> pending;
  for (std::string& path : m_startFiles) NoteChange(pending, std::move(path), std::chrono::steady_clock::now());
  m_startFiles.clear();
  std::vector<std::string> names;
  while (!m_stopFlag) {
    names.clear();
    const auto wait = pending.empty() ? m_timings.idleWait : m_timings.pendingWait;
    switch (m_watch->Wait(wait, names)) {
      case DirWatch::WaitResult::Woken:
        m_stopFlag = true;
        break;
      case DirWatch::WaitResult::Changes: {
        const auto now = std::chrono::steady_clock::now();
        for (const std::string& name : names) {
          std::string path = JoinName(m_folderPath, name);
          if (IsNotifiable(path)) NoteChange(pending, std::move(path), now);
        }
        SubmitSettledFiles(pending, std::chrono::steady_clock::now());
        break;
      }
      case DirWatch::WaitResult::Timeout:
        if (pending.empty()) {
          // Found files settle like notified ones: a scan cannot tell a file
          // that is still being written.
          std::vector<std::string> found;
          ScanFolder(found);
          const auto now = std::chrono::steady_clock::now();
          for (std::string& path : found) NoteChange(pending, std::move(path), now);
        } else {
          SubmitSettledFiles(pending, std::chrono::steady_clock::now());
        }
        m_iconState.Apply();
        break;
      case DirWatch::WaitResult::Failed:
        return;
    }
  }
}

// ---- Active hot folder ----

ActiveHotFolder::ActiveHotFolder(PrintWorkerHostPtr host, const PrinterEntryPtr& printer,
                                 std::string settingsId, std::string path, bool sendExisting,
                                 const HotFolderTimings& timings)
    : m_host(std::move(host)),
      m_path(std::move(path)),
      m_printer(printer ? ClonePrinterEntry(*printer) : nullptr),
      m_settingsId(std::move(settingsId)) {
  if (m_host && m_printer) m_watcher = std::make_unique<HotFolderWatcher>(*this, sendExisting, timings);
}

ActiveHotFolder::~ActiveHotFolder() { Stop(WorkerStopMode::KeepJobs); }

void ActiveHotFolder::Stop(WorkerStopMode mode) {
  if (!m_watcher) return;
  // The watcher ends first, so it cannot queue a job after the stop mode
  // was applied to this folder's jobs.
  const std::string folder = m_watcher->GetFolderPath();
  m_watcher->RequestStop();
  m_watcher.reset();
  ApplyToPrinterWorkers(mode, m_printer->GetIdentity().ToIdString(), folder);
}

ActiveHotFolder::SettingSnapshot ActiveHotFolder::GetSettingSnapshot() const {
  SettingSnapshot snapshot;
  snapshot.settingsId = m_settingsId;
  if (m_printer)
    if (NamedSettingPtr setting = m_printer->FindSetting(m_settingsId))
      snapshot.driverData = setting->GetDriverData();
  return snapshot;
}
