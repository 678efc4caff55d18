#include "shellext/menu_model.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/file_descriptor.h"
#include "common/paths.h"
#include "common/settings_store.h"
#include "common/text.h"
#include "engine/config_persistence.h"
#include "engine/local_printers.h"
#include "engine/plugin_discovery.h"
#include "platform/spooler_queues.h"
#include "shellext/context_menu.h"

namespace corvada {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kQueuePollInterval = 2s;
// Every so many rounds each queue's PPD is read again, so a queue that
// changed its driver is seen without a restart.
constexpr int kPpdRereadRounds = 15;
// A round of the print server that takes longer is abandoned.
constexpr auto kQueueRoundLimit = 15s;
// Events that come together (a save writes, renames, touches the lock file)
// make one refresh.
constexpr int kSettleMs = 50;

struct QueuePpd {
  std::vector<std::string> values;
  std::optional<std::string> plugin;  // resolved in the driver folder; none when not yet
};

bool SameQueues(const std::deque<LocalPrinterInfo>& a, const std::deque<LocalPrinterInfo>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i].identity == b[i].identity) || a[i].pluginPath != b[i].pluginPath ||
        a[i].identity.GetDisplayName() != b[i].identity.GetDisplayName())
      return false;
  }
  return true;
}

class MenuModelService {
 public:
  static MenuModelService& Get() {
    static auto* service = new MenuModelService;  // threads may outlive static destruction
    return *service;
  }

  void Start() {
    std::lock_guard runGuard(m_runLock);
    {
      std::lock_guard guard(m_lock);
      if (m_running || m_threadsAlive != 0) return;
      m_running = true;
      m_stop = false;
      m_storeDirty = true;
      m_driversChanged = false;
      m_storeDone = m_queuesTried = false;
      m_stored.reset();
      m_queues.reset();
      m_model.reset();
      m_threadsAlive = 2;
    }
    m_wake = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::thread([this] { WatchThread(); }).detach();
    std::thread([this] { QueueThread(); }).detach();
  }

  bool Stop(int limitMs) {
    std::lock_guard runGuard(m_runLock);
    std::unique_lock guard(m_lock);
    if (!m_running) return m_threadsAlive == 0;
    m_stop = true;
    const std::uint64_t one = 1;
    if (m_wake.valid()) (void)!::write(m_wake.get(), &one, sizeof one);
    m_wakeQueues.notify_all();
    if (!m_ended.wait_for(guard, std::chrono::milliseconds(limitMs), [this] { return m_threadsAlive == 0; }))
      return false;
    m_running = false;
    m_model.reset();
    guard.unlock();
    m_wake = FileDescriptor();
    return true;
  }

  MenuModelPtr Current() {
    std::lock_guard guard(m_lock);
    return m_model;
  }

  bool WaitForFirstRefresh(int timeoutMs) {
    std::unique_lock guard(m_lock);
    return m_ended.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                            [this] { return m_storeDone && m_queuesTried; });
  }

  void Advise(MenuModelChanged changed, void* context) {
    std::lock_guard guard(m_lock);
    m_advised.emplace_back(changed, context);
  }

  std::uint64_t Version() { return m_version.load(); }

 private:
  MenuModelService() = default;

  bool Stopping() {
    std::lock_guard guard(m_lock);
    return m_stop;
  }

  void ThreadEnded() {
    std::lock_guard guard(m_lock);
    --m_threadsAlive;
    m_ended.notify_all();
  }

  // ---- The settings, the driver folder and the program ----

  void WatchThread() {
    InstallMenuPluginRecords();
    m_folder = HandlerLibraryFolder();
    FileDescriptor inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    bool rearm = true;
    bool programDirty = true;
    while (!Stopping()) {
      if (rearm) {
        Arm(inotify.get());
        rearm = false;
      }
      bool storeDirty = false;
      {
        std::lock_guard guard(m_lock);
        storeDirty = std::exchange(m_storeDirty, false);
      }
      bool changed = false;
      if (programDirty) {
        programDirty = false;
        std::string program;
        if (!m_folder.empty()) program = FindRunnableProgram(m_folder);
        std::lock_guard guard(m_lock);
        changed = program != m_program || !m_programKnown;
        m_program = std::move(program);
        m_programKnown = true;
      }
      if (storeDirty) {
        ReadStore();
        changed = true;
      }
      if (changed) Compose();
      if (storeDirty) {
        // Only now, with the model handed out, has the first refresh of the settings ended.
        std::lock_guard guard(m_lock);
        m_storeDone = true;
        m_ended.notify_all();
      }

      // Wait for the next change.
      // Without inotify the settings are read again now and then.
      constexpr int kRereadWithoutInotifyMs = 5000;
      pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, inotify.valid() ? -1 : kRereadWithoutInotifyMs);
      if (ready < 0) continue;
      if (fds[0].revents & POLLIN) {
        ::poll(nullptr, 0, kSettleMs);
        Drain(inotify.get(), rearm, programDirty);
      }
      if (!inotify.valid()) {
        std::lock_guard guard(m_lock);
        m_storeDirty = true;
      }
    }
    ThreadEnded();
  }

  // Watches the folders of both possible settings files, the driver folder
  // and the library's folder; a folder that does not exist yet is watched
  // through the nearest one above it that does.
  void Arm(int inotify) {
    if (inotify < 0) return;
    for (const auto& [wd, watch] : m_watches) ::inotify_rm_watch(inotify, wd);
    m_watches.clear();
    const std::string vendor(kAppVendorName);
    std::vector<std::pair<std::string, Role>> targets = {
        {CombinePath(MachineConfigFolder(), vendor), Role::Store},
        {CombinePath(UserConfigFolder(), vendor), Role::Store},
        {GetDriverDirectory(), Role::Drivers},
    };
    if (!m_folder.empty()) targets.emplace_back(m_folder, Role::Library);
    constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                       IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    for (const auto& [target, role] : targets) {
      std::string folder = target;
      Watch watch{role, {}};
      while (!folder.empty()) {
        const int wd = ::inotify_add_watch(inotify, folder.c_str(), kChanges | IN_ONLYDIR);
        if (wd >= 0) {
          // Two targets may share a folder: the first stays, Drain looks at names.
          m_watches.emplace(wd, watch);
          break;
        }
        const std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos || folder == "/") break;
        watch = {Role::Above, folder.substr(slash + 1)};
        folder = slash == 0 ? "/" : folder.substr(0, slash);
      }
    }
  }

  void Drain(int inotify, bool& rearm, bool& programDirty) {
    const std::string settingsName = std::string(kAppSettingsName) + ".conf";
    alignas(inotify_event) char buffer[16 * 1024];
    bool store = false, drivers = false;
    for (;;) {
      const ssize_t length = ::read(inotify, buffer, sizeof buffer);
      if (length <= 0) break;
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        const std::string name = event->len ? event->name : "";
        if (event->mask & IN_Q_OVERFLOW) {
          rearm = store = drivers = programDirty = true;
          continue;
        }
        // Watches removed by Arm report once more; they no longer count.
        auto watch = m_watches.find(event->wd);
        if (watch == m_watches.end()) continue;
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          rearm = store = drivers = programDirty = true;
          continue;
        }
        switch (watch->second.role) {
          case Role::Above:
            // The next folder on the way to a watched one came or went.
            if (name == watch->second.next) rearm = store = drivers = programDirty = true;
            break;
          case Role::Drivers:
            drivers = true;
            break;
          case Role::Store:
          case Role::Library:
            // A folder may be both (the driver folder apart): look at names.
            if (name == settingsName) store = true;
            if (name == kMainProgramName) programDirty = true;
            break;
        }
      }
    }
    std::lock_guard guard(m_lock);
    if (store || drivers) m_storeDirty = true;
    if (drivers) {
      m_driversChanged = true;
      m_wakeQueues.notify_all();
    }
  }

  // Reads the settings once: one handle is held while the printers and the
  // language are read, so the file is parsed once.
  void ReadStore() {
    PrinterEntryList stored;
    std::optional<std::uint32_t> language;
    {
      SettingsHandlePtr handle = OpenAppSettings();
      stored = LoadPrinters();
      language = ReadStoredLanguage();
    }
    SelectMenuLanguage(language);
    std::lock_guard guard(m_lock);
    m_stored = std::move(stored);
  }

  // ---- The print server ----

  void QueueThread() {
    InstallMenuPluginRecords();
    std::map<std::string, QueuePpd> ppds;
    for (int round = 0; !Stopping(); ++round) {
      bool driversChanged = false;
      {
        std::lock_guard guard(m_lock);
        driversChanged = std::exchange(m_driversChanged, false);
      }
      if (driversChanged)
        for (auto& [name, ppd] : ppds) ppd.plugin.reset();
      PollQueues(ppds, round % kPpdRereadRounds == 0);
      {
        std::lock_guard guard(m_lock);
        if (!m_queuesTried) {
          m_queuesTried = true;
          m_ended.notify_all();
        }
      }
      std::unique_lock guard(m_lock);
      m_wakeQueues.wait_for(guard, kQueuePollInterval, [this] { return m_stop || m_driversChanged; });
    }
    ThreadEnded();
  }

  void PollQueues(std::map<std::string, QueuePpd>& ppds, bool rereadPpds) {
    const Clock::time_point giveUp = Clock::now() + kQueueRoundLimit;
    std::vector<SpoolerQueue> queues;
    // No answer: the last list stays.
    if (!ListSpoolerQueues(queues)) return;
    std::deque<LocalPrinterInfo> local;
    std::map<std::string, QueuePpd> seen;
    for (const SpoolerQueue& queue : queues) {
      if (IsUsbDeviceUri(queue.deviceUri)) continue;
      auto known = ppds.find(queue.name);
      QueuePpd ppd;
      if (known != ppds.end() && !rereadPpds) {
        ppd = known->second;
      } else {
        if (Clock::now() > giveUp || Stopping()) return;  // abandoned: the last list stays
        ppd.values = ReadQueuePpdValues(queue.name, kPluginPpdKeyword);
      }
      if (!ppd.plugin) {
        std::string path;
        ppd.plugin = FindDriverPluginFileIn(ppd.values, path) ? path : std::string();
      }
      const std::u16string key = Utf8ToWide(queue.name);
      if (!ppd.plugin->empty())
        local.push_back({PrinterIdentity(queue.description.empty() ? key : Utf8ToWide(queue.description), key,
                                         PrinterKind::Local),
                         *ppd.plugin});
      seen.emplace(queue.name, std::move(ppd));
    }
    ppds = std::move(seen);
    {
      std::lock_guard guard(m_lock);
      if (m_queues && SameQueues(*m_queues, local)) return;
      m_queues = std::move(local);
    }
    Compose();
  }

  // ---- The model ----

  // Builds a new model from the latest of each source and hands it out.
  // Only the refresh threads come here.
  void Compose() {
    std::lock_guard composeGuard(m_composeLock);
    std::optional<PrinterEntryList> stored;
    std::optional<std::deque<LocalPrinterInfo>> queues;
    std::string program;
    {
      std::lock_guard guard(m_lock);
      if (!m_stored) return;  // nothing to show before the settings were read
      stored = m_stored;
      queues = m_queues;
      program = m_program;
    }
    if (!queues) {
      // The print server has not answered yet: the stored printers only,
      // local ones as stored.
      queues.emplace();
      for (const PrinterEntryPtr& entry : *stored)
        if (entry && !entry->IsNetwork())
          queues->push_back({entry->GetIdentity(), entry->GetStoredLibraryPath()});
    }
    auto model = std::make_shared<MenuModel>();
    model->printers = ComposeMenuPrinters(*queues, *stored);
    model->program = std::move(program);

    std::vector<std::pair<MenuModelChanged, void*>> advised;
    {
      std::lock_guard guard(m_lock);
      if (m_stop) return;
      model->version = ++m_version;
      m_model = std::move(model);
      advised = m_advised;
    }
    for (const auto& [changed, context] : advised) changed(context);
  }

  enum class Role { Store, Drivers, Library, Above };
  struct Watch {
    Role role;
    std::string next;  // for Above: the name of the folder on the way
  };

  std::mutex m_runLock;      // Start and Stop one at a time
  std::mutex m_composeLock;  // one Compose at a time, so versions follow content
  std::mutex m_lock;         // what follows; held only for work in memory
  std::condition_variable m_ended;
  std::condition_variable m_wakeQueues;
  bool m_running = false;
  bool m_stop = false;
  int m_threadsAlive = 0;
  bool m_storeDirty = false;
  bool m_driversChanged = false;
  bool m_storeDone = false;
  bool m_queuesTried = false;
  bool m_programKnown = false;
  std::optional<PrinterEntryList> m_stored;
  std::optional<std::deque<LocalPrinterInfo>> m_queues;
  std::string m_program;
  MenuModelPtr m_model;
  std::atomic<std::uint64_t> m_version{0};  // changed under m_lock, read without it
  std::vector<std::pair<MenuModelChanged, void*>> m_advised;

  // The watch thread's own.
  FileDescriptor m_wake;
  std::string m_folder;
  std::map<int, Watch> m_watches;
};

}  // namespace

void StartMenuModel() { MenuModelService::Get().Start(); }
bool StopMenuModel(int limitMs) { return MenuModelService::Get().Stop(limitMs); }
MenuModelPtr CurrentMenuModel() { return MenuModelService::Get().Current(); }
bool WaitForFirstMenuRefresh(int timeoutMs) { return MenuModelService::Get().WaitForFirstRefresh(timeoutMs); }
void AdviseMenuModel(MenuModelChanged changed, void* context) {
  MenuModelService::Get().Advise(changed, context);
}
std::uint64_t MenuModelVersion() { return MenuModelService::Get().Version(); }

}  // namespace corvada
