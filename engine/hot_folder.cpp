#include "engine/hot_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <mutex>

#include "common/notices.h"
#include "common/paths.h"
#include "common/system_services.h"
#include "common/text.h"
#include "engine/accepted_files.h"
#include "engine/job_history.h"
#include "engine/watched_folders.h"
#include "platform/dir_watch.h"
#include "platform/folder_icon.h"

namespace corvada {

namespace {

constexpr std::size_t kWatcherStackBytes = 1024 * 1024;

std::mutex g_iconFileMutex;
std::optional<std::string> g_iconFile;

// One notice for every folder whose watch is refused: when the system's
// watches run out, thousands of folders meet it at once.
std::atomic<bool> g_toldUnwatched{false};

void TellUnwatched(const std::string& folder) {
  if (!g_toldUnwatched.exchange(true))
    ReportNotice(NoticeKind::HotFolderUnwatched, TextId::MSG_LBL_NOTICE_HOTFOLDERUNWATCHED, {folder});
}

// The folder's path as its files' paths begin: canonical, ending in "/".
std::string FolderPrefix(const std::string& folder) {
  std::string prefix = CanonicalPath(folder);
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  return prefix;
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

// The canonical form of a path without a copy of it.
std::string_view CanonicalView(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The name of a file of the watched folder: what the watcher remembers of it.
std::string_view NameOf(std::string_view path) {
  path = CanonicalView(path);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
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
  if (!m_iconSet && !m_foundOurs) return;
  // Someone else's icon since then is left alone. Ours goes whoever put it
  // there: a run that crashed left it behind, and no other run restores it.
  if (GetFolderIcon(m_folder) != m_iconUri) return;
  WriteFolderIcon(m_folder, m_iconSet ? m_previous.value_or(std::string()) : std::string());
}

void FolderIconState::Apply() {
  if (m_iconSet || m_iconUri.empty() || !CanSetFolderIcon(m_folder)) return;
  std::optional<std::string> current = GetFolderIcon(m_folder);
  // Already showing our icon: what it replaced is not known any more.
  if (current == m_iconUri) {
    m_foundOurs = true;
    return;
  }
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
      m_watch(std::make_unique<DirWatch>(CanonicalPath(m_folderPath))),
      m_sendExisting(sendExisting) {
  m_iconState.Apply();
  m_watch->SetRearmInterval(timings.rearmInterval);
  m_hotFolder.GetQueue().GetWatchedFolders().Register(m_folderPath);
  // What an earlier run accepted goes first, once; it settled back then.
  // What it had only noticed settles again. A file gone since may have been
  // printed by another session watching the folder: it leaves quietly.
  std::vector<std::string> resumed, gone;
  for (UnfinishedFile& file : TakeUnfinishedFiles(m_folderPath)) {
    if (!IsPlainFile(file.path)) {
      gone.push_back(std::move(file.path));
      continue;
    }
    m_resumedAtStart.insert(CanonicalPath(file.path));
    (file.accepted ? resumed : m_startFiles).push_back(std::move(file.path));
  }
  if (!gone.empty()) JournalFinishFiles(m_folderPath, gone);
  SubmitFiles(std::move(resumed));
  // Without a descriptor free, the watcher's thread lists it again.
  (void)ListStartFiles();
  // A thousand folders mean a thousand threads: each gets 1 MiB of stack,
  // ample for a watcher's shallow work and the plug-in's file-type check, and
  // cheaper to make than the default 8 MiB. Without a thread the folder is
  // simply not watched.
  (void)m_thread.Start(kWatcherStackBytes, [this] { Run(); });
}

HotFolderWatcher::~HotFolderWatcher() {
  RequestStop();
  Join();
  // Noticed but not handed over: the next watcher of the folder resumes them.
  std::vector<std::string> settling;
  for (const PendingFile& file : m_pending) settling.push_back(file.path);
  settling.insert(settling.end(), m_startFiles.begin(), m_startFiles.end());
  // So are accepted files no worker took yet.
  for (const PrintJobPtr& job : m_unqueued)
    settling.insert(settling.end(), job->files.begin(), job->files.end());
  if (!settling.empty()) JournalReleaseFiles(m_folderPath, settling);
  m_hotFolder.GetQueue().GetWatchedFolders().Unregister(m_folderPath);
}

void HotFolderWatcher::RequestStop() {
  m_stopFlag = true;
  m_watch->Wake();
}

void HotFolderWatcher::Join() { m_thread.Join(); }

bool HotFolderWatcher::ListStartFiles() {
  std::vector<std::string> existing;
  if (!ScanFolder(existing)) return false;
  m_startListed = true;
  if (m_sendExisting)
    for (std::string& file : existing)
      if (!m_resumedAtStart.count(CanonicalPath(file))) m_startFiles.push_back(std::move(file));
  m_resumedAtStart = {};
  return true;
}

bool HotFolderWatcher::ScanFolder(std::vector<std::string>& out) {
  DirStream dir(CanonicalPath(m_folderPath));
  if (!dir.get()) {
    if (errno == ENOENT || errno == ENOTDIR) {
      m_knownFiles = {};
      return true;
    }
    // No descriptor free: asked again soon. Anything else waits for the
    // next idle scan, as a folder without access does.
    return errno != EMFILE && errno != ENFILE;
  }
  const PrinterEntryPtr& printer = m_hotFolder.GetPrinter();
  if (!printer || !printer->GetPlugin()) return true;
  // Names only: a large folder costs the scan one short text per file.
  std::unordered_set<std::string> now;
  const std::size_t first = out.size();
  const std::string folder = FolderPrefix(m_folderPath);
  while (dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;  // hidden, and "." / ".."
    std::string path = folder + entry->d_name;
    // The listing's type where it tells, so a scan costs no call per file.
    if (entry->d_type == DT_UNKNOWN ? !IsPlainFile(path) : entry->d_type != DT_REG) continue;
    if (!m_knownFiles.count(entry->d_name) && PluginSupports(printer, path)) out.push_back(std::move(path));
    now.emplace(entry->d_name);
  }
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
            [](const std::string& a, const std::string& b) { return PathLess(a, b); });
  m_knownFiles = std::move(now);
  return true;
}

void HotFolderWatcher::SubmitFiles(std::vector<std::string> paths) {
  const PrinterEntryPtr& printer = m_hotFolder.GetPrinter();
  std::vector<std::string> accepted, dropped;
  accepted.reserve(paths.size());  // never moves: seen views its texts
  std::unordered_set<std::string_view> seen;
  for (std::string& path : paths) {
    if (!PluginSupports(printer, path)) {
      dropped.push_back(std::move(path));
      continue;
    }
    if (seen.count(CanonicalView(path))) continue;
    accepted.push_back(std::move(path));
    seen.insert(CanonicalView(accepted.back()));
  }
  paths = {};
  seen = {};
  // Noticed files that are gone (or were replaced by a link) end here.
  if (!dropped.empty()) JournalFinishFiles(m_folderPath, dropped);
  // A journal that cannot be written was told to the user, and costs only
  // the resumption after an exit: the files are printed all the same.
  if (!accepted.empty()) JournalAcceptFiles(m_folderPath, accepted);
  // The jobs share the hot folder's own copy of the printer: nobody changes it.
  const NamedSettingPtr setting = printer ? printer->FindSetting(m_hotFolder.GetSettingsId()) : nullptr;
  std::vector<PrintJobPtr> jobs;
  jobs.reserve(accepted.size());
  for (std::string& path : accepted) {
    // Handed over once: a file that stays after printing (a folder it cannot
    // be moved out of) is not new to the next scan.
    m_knownFiles.emplace(NameOf(path));
    jobs.push_back(MakeSharedPrintJob(m_folderPath, printer, setting, std::move(path)));
  }
  accepted = {};
  m_unqueued.insert(m_unqueued.end(), std::make_move_iterator(jobs.begin()),
                    std::make_move_iterator(jobs.end()));
  QueueJobs();
}

void HotFolderWatcher::QueueJobs() {
  if (m_unqueued.empty()) return;
  std::vector<PrintJobPtr> jobs;
  jobs.swap(m_unqueued);
  // Jobs no worker thread could start for come back: they stay accepted and
  // are queued again soon, not left waiting for the next start.
  m_queueRefused = !m_hotFolder.GetQueue().QueuePrintJobs(jobs, m_hotFolder.GetHost(), &m_unqueued);
}

void HotFolderWatcher::NoteChanges(std::vector<std::string> paths, std::chrono::steady_clock::time_point now,
                                   NoticedBy source) {
  const PrinterEntryPtr& printer = m_hotFolder.GetPrinter();
  std::vector<std::string> noticed;
  for (std::string& path : paths) {
    std::int64_t size = -1, modifiedNs = 0;
    const bool plain = FileState(path, size, modifiedNs);
    // A notification of a file still empty is its making: its writing follows.
    // What a scan found and is gone again leaves through the settle check,
    // which also ends its place in the journal.
    if (source == NoticedBy::Notification && (!plain || size <= 0)) continue;
    auto found = m_pendingIndex.find(CanonicalView(path));
    if (found == m_pendingIndex.end()) {
      // Files the plug-in cannot print are never handed over: not kept.
      if (!PluginSupports(printer, path)) continue;
      noticed.push_back(path);
      m_pending.push_back({std::move(path), m_nextSequence++, now});
      // Keyed by the node's own text, which stays put while it is pending.
      found = m_pendingIndex.emplace(CanonicalView(m_pending.back().path), std::prev(m_pending.end())).first;
    } else if (source == NoticedBy::Scan) {
      // Being in the folder is no change: its settle check still sees one.
      continue;
    } else {
      m_pending.splice(m_pending.end(), m_pending, found->second);  // changed last
    }
    PendingFile& file = *found->second;
    file.lastChange = now;
    file.size = size;
    file.modifiedNs = modifiedNs;
  }
  // In the journal before it can settle: an exit or a crash from now on
  // leaves it to the next start (unless the journal cannot be written, which
  // the user was told; the file is followed all the same).
  if (!noticed.empty()) JournalNoticeFiles(m_folderPath, noticed);
}

void HotFolderWatcher::SubmitSettledFiles(std::chrono::steady_clock::time_point now) {
  std::vector<PendingFile> ready;
  std::vector<std::string> gone;
  // Oldest change first: the walk ends at the first file that changed too
  // recently, so each check costs only what settles or changed.
  PendingList changed;
  while (!m_pending.empty()) {
    PendingFile& file = m_pending.front();
    if (file.lastChange >= now || now - file.lastChange <= m_timings.settle) break;
    std::int64_t size = 0, modifiedNs = 0;
    const bool exists = FileState(file.path, size, modifiedNs);
    if (exists && (size != file.size || modifiedNs != file.modifiedNs)) {
      file.size = size;
      file.modifiedNs = modifiedNs;
      file.lastChange = now;
      changed.splice(changed.end(), m_pending, m_pending.begin());
      continue;
    }
    // Out of the index before its text moves: the index views it.
    m_pendingIndex.erase(CanonicalView(file.path));
    if (exists) {
      ready.push_back(std::move(file));
    } else {
      gone.push_back(std::move(file.path));  // gone: nothing to hand over
    }
    m_pending.pop_front();
  }
  m_pending.splice(m_pending.end(), changed);
  // A drained queue gives its table back.
  if (m_pending.empty()) m_pendingIndex = {};
  if (!gone.empty()) JournalFinishFiles(m_folderPath, gone);
  if (ready.empty()) return;
  std::sort(ready.begin(), ready.end(),
            [](const PendingFile& a, const PendingFile& b) { return a.sequence < b.sequence; });
  std::vector<std::string> paths;
  paths.reserve(ready.size());
  for (PendingFile& file : ready) paths.push_back(std::move(file.path));
  ready = {};
  SubmitFiles(std::move(paths));
}

void HotFolderWatcher::Run() {
  using Clock = std::chrono::steady_clock;
  std::vector<std::string> names;
  // Notifications lost to the kernel's full queue leave files only a scan
  // finds. A drop that overflows it again and again is scanned once per
  // pending wait, not once per overflow: each scan reads the whole folder.
  bool scanDue = false;
  Clock::time_point lastScan{};
  // Until the folder was listed once, a later listing would take the files
  // there at the start for new ones. What is notified meanwhile is new.
  while (!m_startListed && !ListStartFiles()) {
    std::vector<std::string> more;
    const DirWatch::WaitResult result = m_watch->Wait(m_timings.pendingWait, more);
    if (result == DirWatch::WaitResult::Woken || m_stopFlag) return;
    // The folder went away and is back: every file in it is new.
    if (result == DirWatch::WaitResult::Rearmed) m_startListed = scanDue = true;
    std::move(more.begin(), more.end(), std::back_inserter(names));
    QueueJobs();
  }
  NoteChanges(std::move(m_startFiles), Clock::now(), NoticedBy::Scan);
  m_startFiles.clear();
  const auto noteNotified = [this](const std::vector<std::string>& notified, Clock::time_point now) {
    // A file written at once is made, written and closed: one look for all three.
    const std::string folder = FolderPrefix(m_folderPath);
    std::vector<std::string> paths;
    std::unordered_set<std::string_view> seen;
    for (const std::string& name : notified)
      if (seen.insert(name).second) paths.push_back(folder + name);
    seen = {};
    NoteChanges(std::move(paths), now, NoticedBy::Notification);
  };
  if (!names.empty()) noteNotified(names, Clock::now());
  const auto scanForNewFiles = [&] {
    // Found files settle like notified ones: a scan cannot tell a file that
    // is still being written.
    std::vector<std::string> found;
    const std::size_t known = m_knownFiles.size();
    // A listing that failed (no descriptor free) is due again at the next
    // pending wait, not only once the watcher has been idle again.
    const bool listed = ScanFolder(found);
    NoteChanges(std::move(found), Clock::now(), NoticedBy::Scan);
    scanDue = !listed;
    lastScan = Clock::now();
    // The names of a drop that left the folder are forgotten now: give them back.
    if (m_knownFiles.size() + 4096 < known) ReturnFreedMemory();
  };
  while (!m_stopFlag) {
    names.clear();
    auto wait = m_pending.empty() && !m_queueRefused ? m_timings.idleWait : m_timings.pendingWait;
    if (scanDue)
      wait = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(
                            lastScan + m_timings.pendingWait - Clock::now()),
                        std::chrono::milliseconds(0), wait);
    // A refused watch is tried again by every wait; meanwhile the idle
    // scans find the folder's files.
    if (m_watch->IsRefused()) TellUnwatched(m_folderPath);
    const DirWatch::WaitResult result = m_watch->Wait(wait, names);
    if (result == DirWatch::WaitResult::Woken) {
      m_stopFlag = true;
      break;
    }
    if (result == DirWatch::WaitResult::Rearmed) {
      // The folder went away and is back: every file in it is new, even
      // under a name printed before.
      m_knownFiles.clear();
      scanForNewFiles();
      continue;
    }
    if (result == DirWatch::WaitResult::Changes || result == DirWatch::WaitResult::Overflowed) {
      noteNotified(names, Clock::now());
      if (result == DirWatch::WaitResult::Overflowed) scanDue = true;
    } else if (m_pending.empty()) {
      scanForNewFiles();
    }
    if (scanDue && Clock::now() - lastScan >= m_timings.pendingWait) scanForNewFiles();
    QueueJobs();
    SubmitSettledFiles(Clock::now());
    if (result == DirWatch::WaitResult::Timeout) m_iconState.Apply();
  }
}

// ---- Active hot folder ----

ActiveHotFolder::ActiveHotFolder(PrintQueue& queue, PrintWorkerHostPtr host, const PrinterEntryPtr& printer,
                                 std::string settingsId, std::string path, bool sendExisting,
                                 const HotFolderTimings& timings)
    : m_queue(queue),
      m_host(std::move(host)),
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
  m_queue.ApplyToPrinterWorkers(mode, m_printer->GetIdentity().ToIdString(), folder);
}

void ActiveHotFolder::RequestStop() {
  if (m_watcher) m_watcher->RequestStop();
}

ActiveHotFolder::SettingSnapshot ActiveHotFolder::GetSettingSnapshot() const {
  SettingSnapshot snapshot;
  snapshot.settingsId = m_settingsId;
  if (m_printer)
    if (NamedSettingPtr setting = m_printer->FindSetting(m_settingsId))
      snapshot.driverData = setting->GetDriverData();
  return snapshot;
}

}  // namespace corvada
