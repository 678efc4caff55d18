/*
 * Keeps the program's printer list and its running hot folders in step with the print server, the
 * stored hot folder list and the user's edits. ReconcilePrinters merges a printer snapshot into
 * m_printers. The printer operations save that list through SavePrinters, and they change hot
 * folders that name an affected printer or setting through UpdateHotFolderEntry or
 * ApplyHotFolders. ApplyHotFolders stores a new hot folder list first. Only when the enabled
 * entries, or a running setting's driver data, differ does it stop every watcher in m_running
 * through StopRunning and rebuild them with StartMonitoring. Questions about active jobs go to the
 * window that GetQuestionParent gives, and the tray state follows m_queue and m_running after each
 * change.
 */
#include "app/gui/dravo_app_core.h"

#include <wx/msgdlg.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <system_error>
#include <thread>

#include "common/paths.h"
#include "common/system_services.h"
#include "common/text.h"
#include "common/text_table.h"
#include "controls/message_box.h"
#include "engine/accepted_files.h"
#include "engine/job_history.h"
#include "engine/local_printers.h"
#include "engine/plugin_host.h"
#include "engine/spooler_monitor.h"

namespace corvada {

// All five fields must match, and paths go through PathsEqual, so two spellings of one folder
// count as equal; ApplyHotFolders uses this with std::equal on lists sorted by HotFolderLess.
bool HotFolderEqual(const HotFolderEntry& a, const HotFolderEntry& b) {
  return PathsEqual(a.path, b.path) && a.printerId == b.printerId && a.settingsId == b.settingsId &&
         a.owner == b.owner && a.enabled == b.enabled;
}

namespace {

// The text table gives wide strings; they reach the toolkit through UTF-8.
wxString Text(TextId id) { return wxString::FromUTF8(WideToUtf8(GetText(id))); }

// The order in which two lists of enabled hot folders are compared.
bool HotFolderLess(const HotFolderEntry& a, const HotFolderEntry& b) {
  // Fields are taken in the same order HotFolderEqual checks them, so two sorted lists with the
  // same entries line up position by position; paths that PathsEqual calls equal fall through to
  // the next field instead of being ordered by PathLess.
  if (!PathsEqual(a.path, b.path)) return PathLess(a.path, b.path);
  if (a.printerId != b.printerId) return a.printerId < b.printerId;
  if (a.settingsId != b.settingsId) return a.settingsId < b.settingsId;
  if (a.owner != b.owner) return a.owner < b.owner;
  // Orders a disabled entry before an enabled one; in SortedEnabled every entry is enabled, so
  // this returns false there.
  return !a.enabled && b.enabled;
}

// Dropping disabled entries and sorting means the order of the stored list never matters: the same
// enabled folders in another order compare equal.
std::vector<HotFolderEntry> SortedEnabled(const HotFolderList& list) {
  std::vector<HotFolderEntry> enabled;
  for (const HotFolderEntry& entry : list)
    if (entry.enabled) enabled.push_back(entry);
  std::sort(enabled.begin(), enabled.end(), HotFolderLess);
  return enabled;
}

// Only CancelJobs cancels the worker; FinishJobs and every other mode map to DropFolderJobs.
WorkerStopMode ToWorkerStopMode(StopMode mode) {
  return mode == StopMode::CancelJobs ? WorkerStopMode::CancelWorker : WorkerStopMode::DropFolderJobs;
}

// A folder to start, gathered on the calling thread; the side-by-side build only fills hotFolder,
// each thread writing the record for its own index.
struct StartRecord {
  PrinterEntryPtr printer;
  std::string settingsId;
  std::string path;
  bool sendExisting = false;
  std::shared_ptr<ActiveHotFolder> hotFolder;
};

// Runs work(i) for every i below count, side by side on as many threads as the
// machine has cores (this thread among them): a thread per item would cost
// more to make than the work on a thousand small folders.
void ForEachSideBySide(std::size_t count, const std::function<void(std::size_t)>& work) {
  // The shared counter hands out each index exactly once, whichever thread asks first.
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    // A thread stops as soon as its fetched index reaches count; the counter may run past count,
    // which no thread then uses.
    for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
  // At least two workers even when hardware_concurrency reports 0, and never more than count: for
  // count 3 on eight cores that is 3 (two threads plus this one); for count 0 it is none, and run
  // returns at once.
  const std::size_t workers = std::min<std::size_t>(count, std::max(2u, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  threads.reserve(workers);
  // Counting starts at 1 because the calling thread is one of the workers.
  for (std::size_t t = 1; t < workers; ++t) {
    try {
      threads.emplace_back(run);
    } catch (const std::system_error&) {
      // A thread that cannot be made ends the spawning; the threads already made and this one
      // share the remaining indices, so every item is still done.
      break;
    }
  }
  // The caller works too and returns only after every thread has joined, so work must bear being
  // called from several threads at once.
  run();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

// The worker host is handed to every ActiveHotFolder that StartMonitoring builds.
DravoAppCore::DravoAppCore(PrintWorkerHostPtr host) : m_host(std::move(host)) {}

DravoAppCore::~DravoAppCore() { m_running.clear(); }

// An empty source makes ReconcilePrinters() fall back to AcquirePrinterSnapshot.
void DravoAppCore::SetSnapshotSource(SnapshotSource source) { m_snapshotSource = std::move(source); }

// ---- Printers ----

bool DravoAppCore::ReconcilePrinters() {
  // Returns whether the list changed; nothing is saved here.
  return ReconcilePrinters(m_snapshotSource ? m_snapshotSource() : AcquirePrinterSnapshot());
}

// Printers are matched by their identity's id string. The result is true when a printer was
// removed or added, or when a kept printer changed its name or settings.
bool DravoAppCore::ReconcilePrinters(const PrinterEntryList& snapshot) {
  bool changed = false;

  // A null entry never counts as in the snapshot, so it is removed with the absent ones.
  const auto inSnapshot = [&](const PrinterEntryPtr& entry) {
    return entry && FindPrinterById(entry->GetIdentity().ToIdString(), snapshot) != nullptr;
  };
  const auto before = m_printers.size();
  // Hot folders that name a removed printer are left as stored; StartMonitoring skips any entry
  // whose printer is not found.
  std::erase_if(m_printers, [&](const PrinterEntryPtr& entry) { return !inSnapshot(entry); });
  changed |= m_printers.size() != before;

  for (const PrinterEntryPtr& found : snapshot) {
    if (!found) continue;
    // A printer already listed is updated in place; a new one is cloned, so m_printers never
    // shares an entry with the snapshot.
    PrinterEntryPtr entry = FindPrinterById(found->GetIdentity().ToIdString(), m_printers);
    if (!entry) {
      m_printers.push_back(ClonePrinterEntry(*found));
      changed = true;
      continue;
    }
    // A queue described anew keeps its identifier, settings and hot folders.
    changed |= entry->TakeDisplayName(found->GetIdentity());
    const std::vector<NamedSettingPtr>& wanted = found->GetSettings();
    // Settings the printer no longer has.
    std::vector<std::string> gone;
    // Ids to drop are gathered before any removal, so RemoveSetting never runs while the entry's
    // settings are being walked.
    for (const NamedSettingPtr& setting : entry->GetSettings())
      if (!found->FindSetting(setting->GetId())) gone.push_back(setting->GetId());
    for (const std::string& id : gone) changed |= entry->RemoveSetting(id);
    // Settings updated in place, and new ones before the next one the entry has.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      const NamedSetting& setting = *wanted[i];
      std::optional<std::string_view> insertBefore;
      // Only a setting the entry lacks gets a position: before the first later snapshot setting
      // the entry already has. Snapshot A, B, C with entry A, C puts B before C; with no such
      // later setting, insertBefore stays empty.
      if (!entry->FindSetting(setting.GetId())) {
        for (std::size_t j = i + 1; j < wanted.size() && !insertBefore; ++j)
          if (entry->FindSetting(wanted[j]->GetId())) insertBefore = wanted[j]->GetId();
      }
      changed |= entry->AddOrUpdateSetting(setting.GetId(), setting.GetName(), setting.GetOwner(),
                                           setting.GetDriverData(), setting.GetKind(), insertBefore);
    }
  }
  // Sorting on every call keeps the list's order independent of the snapshot's; sorting alone
  // never sets changed.
  std::sort(m_printers.begin(), m_printers.end(), PrinterEntryLess);
  return changed;
}

// True only when the setting itself changed and every save succeeded. A setting saved unchanged
// gives false even though the saves ran; an unknown printer gives false with nothing saved.
bool DravoAppCore::SaveNamedSetting(std::string_view printerId, std::string_view settingId,
                                    std::u16string_view name, std::u16string_view owner,
                                    const ByteBuffer& driverData, SettingKind kind) {
  PrinterEntryPtr printer = FindPrinterById(printerId, m_printers);
  if (!printer) return false;
  const bool changed = printer->AddOrUpdateSetting(settingId, name, owner, driverData, kind);
  std::vector<HotFolderUse> uses;
  // Looked up after the update, so a newly added setting is found too; only enabled hot folders on
  // this printer count.
  FindHotFoldersUsing(*printer, settingId, uses);
  bool saved = true;
  // Each use reloads and reapplies the stored list; ApplyHotFolders restarts a folder whose
  // running driver data differs from the new data, letting its active jobs finish. Positions stay
  // valid between calls because UpdateHotFolderEntry removes no entry.
  for (const HotFolderUse& use : uses)
    saved &= UpdateHotFolderEntry(use.position, StopMode::FinishJobs, std::nullopt, std::string(settingId),
                                  &driverData, std::nullopt);
  // The printers are saved even when a hot folder update failed; &= keeps every call running.
  saved &= SavePrinters(m_printers);
  return changed && saved;
}

// Only network printers can be deleted, and only after the user confirms; false on a refusal, a
// cancelled question or a failed save.
bool DravoAppCore::DeletePrinter(const PrinterEntryPtr& printer) {
  if (!printer || !printer->IsNetwork()) return false;
  std::vector<HotFolderUse> uses;
  // Uses are gathered across all of the printer's settings, so every enabled hot folder on it is
  // found.
  for (const NamedSettingPtr& setting : printer->GetSettings())
    FindHotFoldersUsing(*printer, setting->GetId(), uses);

  MessageBoxRequest request;
  request.parent = GetQuestionParent();
  request.style = wxOK | wxCANCEL | wxCANCEL_DEFAULT | wxICON_EXCLAMATION;
  if (!uses.empty()) {
    request.message = wxString::FromUTF8(
        WideToUtf8(FormatText(TextId::MSG_LBL_DELETE_NETWORKPRINTER_USED_WITH_HOTFOLDER_TEXT,
                              printer->GetIdentity().GetDisplayName())));
    request.caption = Text(TextId::MSG_LBL_DELETE_NETWORKPRINTER_USED_WITH_HOTFOLDER_DIALOGTITLE);
    request.okLabel = Text(TextId::MSG_LBL_DELETE_NETWORKPRINTER_USED_WITH_HOTFOLDER_DISABLE);
    request.cancelLabel = Text(TextId::MSG_LBL_DELETE_NETWORKPRINTER_USED_WITH_HOTFOLDER_CANCEL);
    if (ShowMessageBox(request) != wxID_OK) return false;

    // The first other listed printer that has a plug-in takes over the folders, disabled; the
    // setting id is the deleted printer's default setting id, or kDefaultSettingId when it has
    // none.
    PrinterEntryPtr replacement;
    for (const PrinterEntryPtr& other : m_printers)
      if (other && !other->HasSameId(*printer) && other->GetPlugin()) {
        replacement = other;
        break;
      }
    const NamedSettingPtr defaultSetting = printer->GetDefaultSetting();
    const std::string settingId = defaultSetting ? defaultSetting->GetId() : std::string(kDefaultSettingId);

    // One pass over the list, so exactly the entries found are changed or
    // removed, whatever their positions.
    HotFolderList list = LoadHotFolders();
    // The set orders the positions and leaves out any past the end of the freshly loaded list.
    std::set<std::size_t> positions;
    for (const HotFolderUse& use : uses)
      if (use.position < list.size()) positions.insert(use.position);
    if (replacement) {
      for (std::size_t position : positions) {
        list[position].printerId = replacement->GetIdentity().ToIdString();
        list[position].settingsId = settingId;
        list[position].enabled = false;
      }
    } else {
      // Erasing from the highest position down keeps the lower positions valid: with {1, 3}, entry
      // 3 goes before entry 1.
      for (auto it = positions.rbegin(); it != positions.rend(); ++it)
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    // The printer stays while its hot folders still name it.
    if (!ApplyHotFolders(list, StopMode::CancelJobs)) return false;
  } else {
    request.message = Text(TextId::MSG_LBL_DELETE_NETWORKPRINTER);
    request.caption = Text(TextId::MSG_LBL_DELETE_NETWORKPRINTER_DIALOGTITLE);
    request.okLabel = Text(TextId::MSG_LBL_DELETE_NETWORKPRINTER_OK);
    request.cancelLabel = Text(TextId::MSG_LBL_DELETE_NETWORKPRINTER_CANCEL);
    if (ShowMessageBox(request) != wxID_OK) return false;
  }

  // Every entry with the printer's id is removed, only after its hot folders were stored.
  std::erase_if(m_printers,
                [&](const PrinterEntryPtr& entry) { return entry && entry->HasSameId(*printer); });
  return SavePrinters(m_printers);
}

// Fails on an empty display name or key, or on an id already listed; the current user becomes the
// entry's owner.
bool DravoAppCore::AddNetworkPrinter(const PrinterIdentity& identity, PluginHandlePtr plugin,
                                     std::uint32_t rawPort, std::uint32_t wakeTimeoutSeconds,
                                     const MacAddress& mac, std::u16string modelName) {
  if (identity.GetDisplayName().empty() || identity.GetKey().empty()) return false;
  if (FindPrinterById(identity.ToIdString(), m_printers)) return false;
  m_printers.push_back(MakeNetworkPrinterEntry(identity, std::move(plugin), Utf8ToWide(GetCurrentUserName()),
                                               rawPort, wakeTimeoutSeconds, mac, std::move(modelName)));
  // Sorted as ReconcilePrinters sorts, so the list keeps one order whichever way a printer joined
  // it.
  std::sort(m_printers.begin(), m_printers.end(), PrinterEntryLess);
  return SavePrinters(m_printers);
}

// ---- Hot folders ----

void DravoAppCore::StartMonitoring() {
  // Safe to call again: only enabled folders not already running are started, so repeated calls
  // add what is missing and leave running watchers alone.
  const HotFolderList entries = LoadHotFolders();
  // Files of folders that are no hot folder any more are not printed later.
  std::vector<std::string> configured;
  for (const HotFolderEntry& entry : entries)
    if (entry.enabled) configured.push_back(NormalizePath(entry.path));
  // Accepted files are forgotten for every folder not enabled, whether or not its watcher starts
  // below.
  ForgetAcceptedFilesOutside(configured);
  // The one general setting applies to every folder started in this call.
  const bool sendExisting = LoadGeneralSettings().SendExistingFilesInHotFolder;

  // One folder, one watcher, however its path is spelled ("a/", "a/../a").
  const auto pathLess = [](const std::string& a, const std::string& b) { return PathLess(a, b); };
  // Seeded with the running folders, so a second call never starts a folder twice.
  std::set<std::string, decltype(pathLess)> started(pathLess);
  for (const auto& running : m_running) started.insert(NormalizePath(running->GetPath()));
  std::vector<StartRecord> records;
  for (const HotFolderEntry& entry : entries) {
    if (!entry.enabled) continue;
    PrinterEntryPtr printer = FindPrinterById(entry.printerId, m_printers);
    if (!printer) continue;
    // Silent, so a missing folder that cannot be made is skipped without asking.
    if (EnsureFolderExists(entry.path, EnsureFolderMode::Silent) != EnsureFolderResult::Exists) continue;
    if (!printer->FindSetting(entry.settingsId)) continue;
    if (!IsExistingDirectory(CanonicalPath(entry.path))) continue;
    // The path is claimed only after all other checks pass, so an entry that fails them does not
    // block a later entry for the same folder; of two valid entries on one folder, the first in
    // the list wins.
    if (!started.insert(NormalizePath(entry.path)).second) continue;
    records.push_back({printer, entry.settingsId, entry.path, sendExisting, nullptr});
  }

  // Building a watcher scans its folder, so folders are built side by side.
  ForEachSideBySide(records.size(), [&](std::size_t i) {
    StartRecord& record = records[i];
    record.hotFolder =
        std::make_shared<ActiveHotFolder>(m_queue, m_host, record.printer, record.settingsId, record.path,
                                          record.sendExisting, m_hotFolderTimings);
  });
  // Watchers join m_running in list order, on this thread; a record whose hotFolder stayed empty
  // is skipped.
  for (StartRecord& record : records)
    if (record.hotFolder) m_running.push_back(std::move(record.hotFolder));
  UpdateTrayState();
}

// Each watcher gets its own stop mode: KeepJobs when continuing has an enabled entry with the same
// path, printer id and setting id, unless mode is CancelJobs.
void DravoAppCore::StopRunning(StopMode mode, const HotFolderList* continuing) {
  std::vector<WorkerStopMode> modes;
  modes.reserve(m_running.size());
  for (const std::shared_ptr<ActiveHotFolder>& running : m_running) {
    // A watcher without a printer has an empty id, which matches only entries whose printer id is
    // empty.
    const std::string printerId =
        running->GetPrinter() ? running->GetPrinter()->GetIdentity().ToIdString() : "";
    const bool continues =
        continuing && mode != StopMode::CancelJobs &&
        std::any_of(continuing->begin(), continuing->end(), [&](const HotFolderEntry& entry) {
          return entry.enabled && PathsEqual(entry.path, running->GetPath()) &&
                 entry.printerId == printerId && entry.settingsId == running->GetSettingsId();
        });
    modes.push_back(continues ? WorkerStopMode::KeepJobs : ToWorkerStopMode(mode));
  }
  // Every watcher is asked first, so their threads end together. Then each
  // is joined and gives its folder back (its watch, its picture, its thread's
  // stack): side by side on a few threads, as they were started, since one
  // after another that takes seconds for thousands of folders.
  for (const std::shared_ptr<ActiveHotFolder>& running : m_running) running->RequestStop();
  // modes was filled in m_running's order, so index i pairs each watcher with its mode.
  ForEachSideBySide(m_running.size(), [&](std::size_t i) { m_running[i]->Stop(modes[i]); });
  // Every watcher is gone afterwards; StartMonitoring rebuilds from the stored list.
  m_running.clear();
  if (mode == StopMode::CancelJobs) m_queue.CancelAllPrinterWorkers();
}

// Returns 0 when the watchers stopped and 1 when they keep running. An asking mode asks only when
// jobs are active and otherwise becomes FinishJobs.
int DravoAppCore::StopMonitoring(StopMode mode) {
  if (mode == StopMode::AskToStop || mode == StopMode::AskToExit) {
    if (m_queue.AreJobsActive()) {
      const StopMode answer = AskCancelActiveJobs(mode == StopMode::AskToStop ? ActiveJobsQuestion::Stop
                                                                              : ActiveJobsQuestion::Exit);
      if (answer == StopMode::Keep) return 1;
      mode = answer;
    } else {
      mode = StopMode::FinishJobs;
    }
  }
  // Keep, or any mode that is neither CancelJobs nor FinishJobs, stops nothing.
  if (mode != StopMode::CancelJobs && mode != StopMode::FinishJobs) return 1;
  StopRunning(mode, nullptr);
  UpdateTrayState();
  return 0;
}

// Without a parent window no question is shown and the answer is Keep. Stop offers cancel, finish
// or continue; LogOff and Exit offer only cancel or continue, and continuing is the default
// everywhere.
StopMode DravoAppCore::AskCancelActiveJobs(ActiveJobsQuestion question) {
  wxWindow* parent = GetQuestionParent();
  if (!parent) return StopMode::Keep;
  MessageBoxRequest request;
  request.parent = parent;
  request.caption = Text(TextId::MSG_LBL_HOTFOLDERSUSPENDTITLE);
  switch (question) {
    case ActiveJobsQuestion::Stop: {
      request.message = Text(TextId::MSG_LBL_HOTFOLDERSUSPEND);
      request.style = wxYES_NO | wxCANCEL | wxCANCEL_DEFAULT | wxICON_NONE;
      request.yesLabel = Text(TextId::MSG_LBL_CANCELACTIVEJOBS);
      request.noLabel = Text(TextId::MSG_LBL_FINISHEACTIVEJOBS);
      request.cancelLabel = Text(TextId::MSG_LBL_CONTINUE);
      const int answer = ShowMessageBox(request);
      if (answer == wxID_YES) return StopMode::CancelJobs;
      if (answer == wxID_NO) return StopMode::FinishJobs;
      return StopMode::Keep;
    }
    case ActiveJobsQuestion::LogOff:
    case ActiveJobsQuestion::Exit:
      request.message =
          Text(question == ActiveJobsQuestion::LogOff ? TextId::MSG_LBL_HOTFOLDERSUSPENDFORSHUTDOWN
                                                      : TextId::MSG_LBL_HOTFOLDERSUSPENDFOREXIT);
      request.style = wxOK | wxCANCEL | wxCANCEL_DEFAULT | wxICON_NONE;
      request.okLabel = Text(TextId::MSG_LBL_CANCELACTIVEJOBS);
      request.cancelLabel = Text(TextId::MSG_LBL_CONTINUE);
      return ShowMessageBox(request) == wxID_OK ? StopMode::CancelJobs : StopMode::Keep;
  }
  // A question value outside the cases also keeps the jobs.
  return StopMode::Keep;
}

// Returns false only when the list cannot be saved.
bool DravoAppCore::ApplyHotFolders(const HotFolderList& list, StopMode mode) {
  const std::vector<HotFolderEntry> wanted = SortedEnabled(list);
  const std::vector<HotFolderEntry> stored = SortedEnabled(LoadHotFolders());
  bool differ = wanted.size() != stored.size() ||
                !std::equal(wanted.begin(), wanted.end(), stored.begin(), HotFolderEqual);
  // With the same enabled folders, any running watcher whose printer and setting are in the list
  // is compared with the setting's current driver data; one mismatch forces the restart.
  if (!differ) {
    // Same folders, but a setting in use may carry new data.
    for (const std::shared_ptr<ActiveHotFolder>& running : m_running) {
      const ActiveHotFolder::SettingSnapshot snapshot = running->GetSettingSnapshot();
      const std::string runningPrinter =
          running->GetPrinter() ? running->GetPrinter()->GetIdentity().ToIdString() : "";
      for (const HotFolderEntry& entry : wanted) {
        if (entry.settingsId != snapshot.settingsId || entry.printerId != runningPrinter) continue;
        const PrinterEntryPtr printer = FindPrinterById(entry.printerId, m_printers);
        const NamedSettingPtr setting = printer ? printer->FindSetting(entry.settingsId) : nullptr;
        if (setting && !(setting->GetDriverData() == snapshot.driverData)) differ = true;
      }
    }
  }

  // Saved before anything stops: a restart reads the stored list, and when
  // the save fails the running folders stay as they are.
  if (!SaveHotFolders(list)) return false;
  bool restart = false;
  // With Keep, the new list is stored but nothing restarts; it takes effect at the next
  // StartMonitoring.
  if (differ && mode != StopMode::Keep) {
    if (mode == StopMode::AskToStop || mode == StopMode::AskToExit) {
      if (m_queue.AreJobsActive()) {
        mode = AskCancelActiveJobs(mode == StopMode::AskToStop ? ActiveJobsQuestion::Stop
                                                               : ActiveJobsQuestion::Exit);
      } else {
        mode = StopMode::FinishJobs;
      }
    }
    // A Keep answer to the question leaves the running folders as they are.
    if (mode == StopMode::CancelJobs || mode == StopMode::FinishJobs) {
      // Passing the list lets folders that stay, with the same printer and setting, keep their
      // jobs.
      StopRunning(mode, &list);
      restart = true;
    }
  }
  // Every folder is rebuilt from the stored list, unchanged ones included.
  if (restart) StartMonitoring();
  UpdateTrayState();
  return true;
}

// An empty id counts as no change; the list is reloaded, so an edit made elsewhere meanwhile is
// kept.
bool DravoAppCore::UpdateHotFolderEntry(std::size_t position, StopMode mode,
                                        std::optional<std::string> printerId,
                                        std::optional<std::string> settingId,
                                        const ByteBuffer* /*driverData*/, std::optional<bool> enabled) {
  HotFolderList list = LoadHotFolders();
  if (position >= list.size()) return false;
  HotFolderEntry& entry = list[position];
  if (printerId && !printerId->empty()) entry.printerId = *printerId;
  if (settingId && !settingId->empty()) entry.settingsId = *settingId;
  if (enabled) entry.enabled = *enabled;
  return ApplyHotFolders(list, mode);
}

// Removal asks about active jobs before anything stops.
bool DravoAppCore::RemoveHotFolder(std::size_t position) {
  HotFolderList list = LoadHotFolders();
  if (position >= list.size()) return false;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
  return ApplyHotFolders(list, StopMode::AskToStop);
}

// Appends to out and returns whether anything was appended; a printer without the setting gives
// false without loading the list. Disabled entries are not counted.
bool DravoAppCore::FindHotFoldersUsing(const PrinterEntry& printer, std::string_view settingId,
                                       std::vector<HotFolderUse>& out) {
  if (!printer.FindSetting(settingId)) return false;
  const std::string printerId = printer.GetIdentity().ToIdString();
  const HotFolderList list = LoadHotFolders();
  const std::size_t before = out.size();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].enabled && list[i].printerId == printerId && list[i].settingsId == settingId)
      out.push_back({i, list[i].enabled});
  return out.size() > before;
}

// ---- Tray ----

TrayState DravoAppCore::ComputeTrayState() const {
  // Busy wins over everything; otherwise Off means no watcher runs and Idle means at least one
  // does.
  if (m_queue.AreJobsActive() || GetPrintingCount() > 0) return TrayState::Busy;
  return m_running.empty() ? TrayState::Off : TrayState::Idle;
}

void DravoAppCore::UpdateTrayState() { ApplyTrayState(ComputeTrayState()); }

// Returns true only when StopAndExit stopped the watchers, in which case the main loop is asked to
// end.
bool DravoAppCore::OnTrayCommand(TrayCommand command) {
  bool exit = false;
  switch (command) {
    case TrayCommand::Start:
      StartMonitoring();
      break;
    case TrayCommand::Stop:
      // Without active jobs nothing needs finishing, so the watchers stop at once without a
      // question.
      StopMonitoring(m_queue.AreJobsActive() ? StopMode::AskToStop : StopMode::CancelJobs);
      break;
    case TrayCommand::StopAndExit:
      exit = StopMonitoring(m_queue.AreJobsActive() ? StopMode::AskToExit : StopMode::CancelJobs) == 0;
      break;
  }
  if (exit) EndMainLoop();
  UpdateTrayState();
  return exit;
}

// ---- Exit ----

void DravoAppCore::RunExitSequence(std::optional<std::chrono::milliseconds> jobLimit) {
  // The file being printed may finish within the exit window; queued files
  // stay in the journal of accepted files and print at the next start, as
  // does a file whose job the window cuts short.
  struct ExitScope {
    // The queue's exit flag is set for the whole sequence and cleared on every way out of the
    // scope.
    PrintQueue& queue;
    explicit ExitScope(PrintQueue& exiting) : queue(exiting) { queue.SetExitInProgress(true); }
    ~ExitScope() { queue.SetExitInProgress(false); }
  } exiting(m_queue);
  // FinishJobs never asks, so the exit cannot wait on a question.
  StopMonitoring(StopMode::FinishJobs);

  Stopwatch stopwatch(true);
  while (m_queue.AreJobsActive()) {
    // The given limit wins over the configured one: with 3000 ms left of an exit signal's
    // allowance, the loop polls every jobPoll and stops waiting after 3000 ms even if jobs remain.
    if (stopwatch.ElapsedMs() >= jobLimit.value_or(m_exitTimings.jobLimit).count()) break;
    std::this_thread::sleep_for(m_exitTimings.jobPoll);
  }
  // Workers use the plug-ins, the spooler monitor and the job history: they
  // must have returned before any of those goes away.
  if (m_queue.AreJobsActive()) m_queue.CancelAllPrinterWorkers();
  // The wait is bounded by workerLimit; its result decides whether the plug-ins may go.
  const bool workersEnded = m_queue.WaitForPrintWorkersToEnd(m_exitTimings.workerLimit);

  (void)StopSpoolerMonitor();  // a thread past its limit ends by itself
  SetJobHistoryEnabled(false);
  // The user's changes were stored as they were made; what reconciling found
  // is found again at the next start.
  (void)SavePrinters(m_printers);
  // Plug-ins stay loaded when a worker had not ended, since it may still use them.
  if (workersEnded) UnloadAllPlugins();
}

}  // namespace corvada
