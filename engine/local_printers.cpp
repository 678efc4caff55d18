#include "engine/local_printers.h"

#include <algorithm>
#include <vector>

#include "common/locks.h"
#include "common/notices.h"
#include "common/text.h"
#include "common/text_table.h"
#include "engine/config_persistence.h"
#include "engine/plugin_discovery.h"
#include "platform/spooler.h"
#include "platform/spooler_queues.h"

namespace corvada {

namespace {

// Guards the use count and the kept list. Recursive: building the list loads
// plug-ins, and a plug-in's call may ask for the snapshot on the same thread.
OnceLock g_snapshotLock;
int g_useCount = 0;
PrinterEntryList g_snapshot;

PrinterEntryList CloneList(const PrinterEntryList& list) {
  PrinterEntryList copy;
  copy.reserve(list.size());
  for (const PrinterEntryPtr& entry : list)
    if (entry) copy.push_back(ClonePrinterEntry(*entry));
  return copy;
}

bool IsUsable(const PluginHandlePtr& plugin) { return plugin && plugin->IsUsable(); }

// A stored local printer under the identifier it was stored with, carrying
// the queue's current display name and the given plug-in.
PrinterEntryPtr RebuildLocalEntry(const PrinterEntry& stored, const std::u16string& displayName,
                                  PluginHandlePtr plugin) {
  PrinterEntryPtr entry = MakeLocalPrinterEntry(
      PrinterIdentity::FromIdString(displayName, stored.GetIdentity().ToIdString()), std::move(plugin));
  for (const NamedSettingPtr& setting : stored.GetSettings()) {
    // The default setting comes with the new entry; reserved ids are refused.
    entry->AddOrUpdateSetting(setting->GetId(), setting->GetName(), setting->GetOwner(),
                              setting->GetDriverData(), setting->GetKind());
  }
  return entry;
}

PrinterEntryList BuildSnapshot(std::string* serverProblem) {
  std::deque<LocalPrinterInfo> local;
  int defaultIndex = -1;
  const bool answered = EnumerateLocalPrinters(local, defaultIndex, serverProblem);
  HiddenSinceMap hidden;
  const PrinterEntryList stored = LoadPrinters(&hidden);
  return BuildPrinterSnapshot(local, stored, answered, hidden);
}

}  // namespace

PrinterEntryList BuildPrinterSnapshot(const std::deque<LocalPrinterInfo>& local,
                                      const PrinterEntryList& stored, bool serverAnswered,
                                      const HiddenSinceMap& hidden) {
  PrinterEntryList result;
  for (const PrinterEntryPtr& entry : stored) {
    if (!entry) continue;
    if (entry->IsNetwork()) {
      if (IsUsable(entry->GetPlugin())) result.push_back(entry);
      continue;
    }
    if (!serverAnswered) {
      // Dropped, it would be stamped missing at the next save and its hot
      // folders would not run until the next start.
      auto since = hidden.find(entry->GetIdentity().ToIdString());
      if ((since == hidden.end() || since->second == 0) && IsUsable(entry->GetPlugin()))
        result.push_back(entry);
      continue;
    }
    auto queue = std::find_if(local.begin(), local.end(), [&](const LocalPrinterInfo& info) {
      return info.identity == entry->GetIdentity();
    });
    if (queue == local.end()) continue;
    PluginHandlePtr plugin = entry->GetPlugin();
    // A driver update may have moved the plug-in: the printer takes the one
    // its queue names now instead of disappearing.
    if (!IsUsable(plugin)) plugin = LoadDiscoveredPlugin(queue->pluginPath);
    if (!IsUsable(plugin)) continue;
    if (plugin != entry->GetPlugin() ||
        entry->GetIdentity().GetDisplayName() != queue->identity.GetDisplayName())
      result.push_back(RebuildLocalEntry(*entry, queue->identity.GetDisplayName(), std::move(plugin)));
    else
      result.push_back(entry);
  }
  for (const LocalPrinterInfo& info : local) {
    bool known = std::any_of(stored.begin(), stored.end(), [&](const PrinterEntryPtr& entry) {
      return entry && entry->GetIdentity() == info.identity;
    });
    if (known) continue;
    if (PluginHandlePtr plugin = LoadDiscoveredPlugin(info.pluginPath))
      result.push_back(MakeLocalPrinterEntry(info.identity, std::move(plugin)));
  }
  std::sort(result.begin(), result.end(), PrinterEntryLess);
  return result;
}

bool IsUsbDeviceUri(std::string_view deviceUri) { return deviceUri.starts_with("usb:"); }

bool EnumerateLocalPrinters(std::deque<LocalPrinterInfo>& printers, int& defaultIndex,
                            std::string* serverProblem) {
  printers.clear();
  std::vector<SpoolerQueue> queues;
  if (!ListSpoolerQueues(queues, serverProblem)) {
    // Without the library every local printer is missing, and with a server
    // that hangs every queue not stored yet: the user hears why. A server
    // that is not running is the usual case of a desktop without printers
    // and is not worth a word.
    if (const std::string problem = SpoolerLibraryProblem(); !problem.empty()) {
      ReportNotice(NoticeKind::NoPrintServer, TextId::MSG_LBL_NOTICE_NOLOCALPRINTERS, {problem});
      return true;
    }
    if (const SpoolerProblem hang = LastSpoolerProblem(); hang.status == SpoolerStatus::NotAnswering)
      ReportNotice(NoticeKind::PrintServerNotAnswering, TextId::MSG_LBL_NOTICE_NOLOCALPRINTERS, {hang.text});
    return false;
  }
  for (const SpoolerQueue& queue : queues) {
    if (IsUsbDeviceUri(queue.deviceUri)) continue;
    const std::u16string key = Utf8ToWide(queue.name);
    LocalPrinterInfo info{PrinterIdentity(queue.description.empty() ? key : Utf8ToWide(queue.description),
                                          key, PrinterKind::Local),
                          {}};
    if (!FindDriverPluginFile(info.identity, info.pluginPath)) continue;
    printers.push_back(std::move(info));
    if (queue.isDefault) defaultIndex = static_cast<int>(printers.size()) - 1;
  }
  return true;
}

PrinterEntryList AcquirePrinterSnapshot(std::string* serverProblem) {
  ScopedLock guard(g_snapshotLock);
  if (g_useCount != 0 && !g_snapshot.empty()) return CloneList(g_snapshot);
  PrinterEntryList result = BuildSnapshot(serverProblem);
  if (g_useCount == 1) g_snapshot = CloneList(result);
  return result;
}

PrinterEntryList StoredNetworkPrinters() {
  PrinterEntryList stored = LoadPrinters();
  std::erase_if(stored, [](const PrinterEntryPtr& entry) { return !entry || !entry->IsNetwork(); });
  return BuildPrinterSnapshot({}, stored);
}

PrinterSnapshotHolder::PrinterSnapshotHolder() {
  ScopedLock guard(g_snapshotLock);
  ++g_useCount;
}

PrinterSnapshotHolder::~PrinterSnapshotHolder() {
  ScopedLock guard(g_snapshotLock);
  if (g_useCount > 0 && --g_useCount == 0) g_snapshot.clear();
}

int GetPrinterSnapshotUseCount() {
  ScopedLock guard(g_snapshotLock);
  return g_useCount;
}

void InstallDiscoveredPluginLookup() { SetDiscoveredPluginLookup(LoadDiscoveredPlugin); }

}  // namespace corvada
