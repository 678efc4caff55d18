// The application's printer and hot-folder operations against a private store,
// real hot folders and printers on loopback.
#include "app/gui/dravo_app_core.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <set>

#include "app/gui/task_bar_icon.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/text_table.h"
#include "controls/message_box.h"
#include "engine/accepted_files.h"
#include "engine/job_history.h"
#include "engine/plugin_host.h"
#include "tests/engine/fake_plugin_handle.h"
#include "tests/engine/hot_folder_support.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/loopback_printer.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;

// Passes the name as both of the identity's first two arguments, so a local printer needs only one
// string here.
PrinterEntryPtr LocalPrinter(const std::u16string& name, PluginHandlePtr plugin) {
  return MakeLocalPrinterEntry(PrinterIdentity(name, name, PrinterKind::Local), std::move(plugin));
}

// Copies the characters of the text, with no terminator, into a new buffer; the tests compare
// driver data against such buffers with ==.
ByteBuffer Bytes(std::string_view text) {
  ByteBuffer buffer;
  buffer.Assign(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return buffer;
}

// Keeps the order in which GetSettings returns the settings, so a test can check where a setting
// was placed as well as whether it is there.
std::vector<std::string> SettingIds(const PrinterEntry& printer) {
  std::vector<std::string> ids;
  for (const NamedSettingPtr& setting : printer.GetSettings()) ids.push_back(setting->GetId());
  return ids;
}

// While it lives, no file of this process grows past a few bytes: the store
// cannot be written, even by root, yet reads as before.
class ScopedFullDisk {
 public:
  // Saves the current limit and the SIGXFSZ disposition before anything changes, so the destructor
  // can restore both exactly.
  ScopedFullDisk() {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    // With SIGXFSZ ignored, a write past the limit fails with an error in the writing call instead
    // of ending the test process.
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops to 16 bytes; the hard limit stays, so the process may raise the
    // soft limit back without privileges, which the destructor relies on.
    const rlimit tiny{16, m_saved.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &tiny);
  }
  // Raises the limit before restoring the handler, so no write can meet the original SIGXFSZ
  // disposition while the 16-byte limit still holds.
  ~ScopedFullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_handler);
  }
  // Copies are deleted so that exactly one object restores the saved limit and handler.
  ScopedFullDisk(const ScopedFullDisk&) = delete;
  ScopedFullDisk& operator=(const ScopedFullDisk&) = delete;

 private:
  // The file-size limit in force before construction, put back by the destructor.
  rlimit m_saved{};
  // The SIGXFSZ disposition that std::signal returned, put back by the destructor.
  void (*m_handler)(int) = SIG_DFL;
};

// Each test gets its own scratch folder, and the core is built only after the environment points
// into it, so what one test stores cannot leak into the next.
class DravoAppCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The third argument 1 overwrites any value already set, including one left by an earlier test
    // in the same process.
    setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (m_dir / "config-dirs").c_str(), 1);
    setenv("CORVADA_SHARED_DIR", (m_dir / "shared").c_str(), 1);
    std::filesystem::create_directories(m_dir / "shared");
    // An exit sequence of an earlier test in this process switched it off.
    SetJobHistoryEnabled(true);
    // The fixture keeps a pointer to the host, so tests can change its timings after the core is
    // built.
    m_host = std::make_shared<TestWorkerHost>();
    m_core = std::make_unique<DravoAppCore>(m_host);
    // Fast timings let a new file settle in a hot folder within a fraction of a second, which the
    // waits in these tests count on.
    m_core->SetHotFolderTimings(FastHotFolderTimings());
  }
  // The core is destroyed only after its print queue's workers are idle, so no worker runs on into
  // the next test or outlives the core.
  void TearDown() override {
    if (m_core) WaitForIdleWorkers(m_core->GetPrintQueue());
    m_core.reset();
  }

  // Makes printers the application's list.
  void UsePrinters(PrinterEntryList printers) {
    // The lambda captures the list by value, so the snapshot stays valid after this function
    // returns; ReconcilePrinters then takes it in.
    m_core->SetSnapshotSource([printers] { return printers; });
    m_core->ReconcilePrinters();
  }

  // The path is normalised but no folder is created here. The setting is always the printer's
  // default one, and the last member is left empty.
  HotFolderEntry Folder(const std::string& name, const PrinterEntryPtr& printer, bool enabled = true) {
    return {NormalizePath(m_dir / name),
            printer->GetIdentity().ToIdString(),
            std::string(kDefaultSettingId),
            enabled,
            {}};
  }

  ScratchDir m_dir;
  std::shared_ptr<TestWorkerHost> m_host;
  std::unique_ptr<DravoAppCore> m_core;
};

TEST_F(DravoAppCoreTest, ReconcileFollowsThePrintersAndSettingsFoundNow) {
  auto plugin = std::make_shared<FakePluginHandle>(0x3FF);
  PrinterEntryPtr office = LocalPrinter(u"Office", plugin);
  PrinterEntryPtr lab = LocalPrinter(u"Lab", plugin);
  office->AddOrUpdateSetting("{A}", u"A", u"me", Bytes("a"), SettingKind::User);
  office->AddOrUpdateSetting("{C}", u"C", u"me", Bytes("c"), SettingKind::User);
  // Captures by reference, so each reconcile sees the entries as they are at that moment.
  m_core->SetSnapshotSource([&] { return PrinterEntryList{office, lab}; });
  // The first reconcile brings in both printers and returns true; the second finds the same
  // snapshot and returns false.
  EXPECT_TRUE(m_core->ReconcilePrinters());
  EXPECT_FALSE(m_core->ReconcilePrinters()) << "nothing new";

  // Lab is gone; Office lost A, got B between A's place and C, and C's data changed.
  PrinterEntryPtr now = ClonePrinterEntry(*office);
  ASSERT_TRUE(now->RemoveSetting("{A}"));
  // The last argument names the setting that B is placed before.
  now->AddOrUpdateSetting("{B}", u"B", u"me", Bytes("b"), SettingKind::User, "{C}");
  now->AddOrUpdateSetting("{C}", u"C", u"me", Bytes("c2"), SettingKind::User);
  m_core->SetSnapshotSource([&] { return PrinterEntryList{now}; });
  EXPECT_TRUE(m_core->ReconcilePrinters());
  ASSERT_EQ(m_core->GetPrinters().size(), 1u);
  const PrinterEntry& office2 = *m_core->GetPrinters()[0];
  // The default setting leads the list even though the test never added it, and A's removal leaves
  // no gap.
  EXPECT_EQ(SettingIds(office2), (std::vector<std::string>{std::string(kDefaultSettingId), "{B}", "{C}"}));
  EXPECT_TRUE(office2.FindSetting("{C}")->GetDriverData() == Bytes("c2"));
  // Once the new snapshot is taken in, reconciling again reports no change.
  EXPECT_FALSE(m_core->ReconcilePrinters());
}

// Restarting keeps the jobs of hot folders that stay, and a start while a
// folder runs gives it no second watcher.
TEST_F(DravoAppCoreTest, RestartKeepsQueuedFilesOfFoldersThatStay) {
  LoopbackPrinter loopback;
  ASSERT_TRUE(loopback.ok());
  // With this many attempts per file, the job for the open file keeps retrying for as long as the
  // test holds the descriptor.
  m_host->timings.attemptsPerFile = 1000000;  // waits as long as the test holds the file
  PluginHandlePtr plugin = GetPluginForLibrary(GENERIC_PJL_PLUGIN);
  ASSERT_TRUE(plugin);
  PrinterEntryPtr printer = NetworkPrinter("127.0.0.1", loopback.port(), plugin);
  UsePrinters({printer});
  const HotFolderEntry first = Folder("first", printer);
  ASSERT_TRUE(SaveHotFolders({first}));
  m_core->StartMonitoring();
  // A second start while the folder is already running must not add another watcher.
  m_core->StartMonitoring();
  ASSERT_EQ(m_core->GetRunningHotFolders().size(), 1u) << "no second watcher";

  // A file still open for writing stays queued.
  const std::string path = m_dir.Write("first/busy.prn", "busy file");
  // Holding this descriptor open is what keeps the file unfinished; closing it further down
  // releases the job.
  const int writer = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // Waits until the busy file has become an active job before the second file arrives.
  ASSERT_TRUE(WaitUntil([&] { return m_core->GetPrintQueue().AreJobsActive(); }, 30s));
  // A second file queues behind it; the watcher hands it over once it has
  // settled (150 ms here), well within the pause.
  m_dir.Write("first/queued.prn", "queued file");
  std::this_thread::sleep_for(2s);

  // The first entry is passed unchanged beside a new one, so the restart keeps that folder and
  // must keep its queued file.
  m_core->ApplyHotFolders({first, Folder("second", printer)}, StopMode::FinishJobs);
  EXPECT_EQ(m_core->GetRunningHotFolders().size(), 2u) << "restarted with the new folder";
  EXPECT_TRUE(m_core->GetPrintQueue().AreJobsActive()) << "the queued file is still waiting";

  ::close(writer);
  // After the writer closes, the busy file goes out first and the queued file second, each on its
  // own connection.
  ASSERT_TRUE(loopback.WaitForClosedConnections(2, 30s));
  EXPECT_NE(loopback.Connections()[0].find("busy file"), std::string::npos);
  EXPECT_NE(loopback.Connections()[1].find("queued file"), std::string::npos);
  // Both sent files end up in the "Sent Files" sub-folder of the first hot folder.
  EXPECT_TRUE(WaitUntil([&] { return FileNames(m_dir / "first/Sent Files").size() == 2; }, 30s));
}

// A trailing slash, a detour through "..", and the plain normalised form all name the same folder,
// which must get exactly one watcher.
TEST_F(DravoAppCoreTest, OneFolderHasOneWatcherHoweverItIsSpelled) {
  PrinterEntryPtr printer = NetworkPrinter("10.0.3.1", 9100, std::make_shared<FakePluginHandle>(0x3FF));
  UsePrinters({printer});
  HotFolderEntry slash = Folder("same", printer);
  HotFolderEntry dotted = slash;
  HotFolderEntry plain = slash;
  // The two paths below are assigned without normalisation, so the core itself must treat them as
  // the same folder.
  slash.path = m_dir / "same/";
  dotted.path = m_dir / "other/../same";
  ASSERT_TRUE(SaveHotFolders({slash, dotted, plain}));
  m_core->StartMonitoring();
  m_core->StartMonitoring();
  EXPECT_EQ(m_core->GetRunningHotFolders().size(), 1u);
}

TEST_F(DravoAppCoreTest, DeletingANetworkPrinterChangesExactlyItsHotFolders) {
  auto plugin = std::make_shared<FakePluginHandle>(0x3FF);
  // Each pass uses its own address range, so the printers of the first pass cannot be confused
  // with those of the second.
  for (bool withReplacement : {true, false}) {
    SCOPED_TRACE(withReplacement ? "another printer takes them" : "no other printer");
    const std::string net = withReplacement ? "10.0.1." : "10.0.2.";
    PrinterEntryPtr gone = NetworkPrinter(net + "1", 9100, plugin);
    // In the second pass the other printer has no plugin. The expected result is then that the
    // deleted printer's enabled folders are dropped instead of being handed over.
    PrinterEntryPtr other = NetworkPrinter(net + "2", 9100, withReplacement ? plugin : nullptr);
    UsePrinters({gone, other});
    // Stored order is x, p1, y, p2, p3. The deleted printer owns p1 and p2, which are enabled, and
    // p3, which is disabled; x and y belong to the other printer.
    const HotFolderList stored = {Folder("x", other, false), Folder("p1", gone), Folder("y", other, false),
                                  Folder("p2", gone), Folder("p3", gone, false)};
    ASSERT_TRUE(SaveHotFolders(stored));

    {
      // Cancel declines the confirmation, so DeletePrinter returns false and must change nothing.
      ScopedMessageBoxAnswerer no([](const MessageBoxRequest&) { return static_cast<int>(wxID_CANCEL); });
      EXPECT_FALSE(m_core->DeletePrinter(gone));
    }
    EXPECT_EQ(LoadHotFolders().size(), stored.size()) << "declined: nothing changed";

    ScopedMessageBoxAnswerer yes([](const MessageBoxRequest&) { return static_cast<int>(wxID_OK); });
    EXPECT_TRUE(m_core->DeletePrinter(gone));
    EXPECT_EQ(FindPrinterById(gone->GetIdentity().ToIdString(), m_core->GetPrinters()), nullptr);

    const HotFolderList now = LoadHotFolders();
    std::vector<std::string> paths;
    for (const HotFolderEntry& entry : now)
      paths.push_back(std::filesystem::path(entry.path).filename().string());
    if (withReplacement) {
      EXPECT_EQ(paths, (std::vector<std::string>{"x", "p1", "y", "p2", "p3"}));
      // Indexes 1 and 3 are p1 and p2. They now point to the other printer with its default
      // setting and are disabled. p3 at index 4 was already disabled.
      for (std::size_t i : {1u, 3u}) {
        EXPECT_EQ(now[i].printerId, other->GetIdentity().ToIdString());
        EXPECT_EQ(now[i].settingsId, kDefaultSettingId);
        EXPECT_FALSE(now[i].enabled);
      }
    } else {
      // The enabled folders of the printer go, nothing else does.
      EXPECT_EQ(paths, (std::vector<std::string>{"x", "y", "p3"}));
    }
  }
  // DeletePrinter returns false for a local printer, even with confirmations answered OK.
  EXPECT_FALSE(m_core->DeletePrinter(LocalPrinter(u"Queue", plugin))) << "local printers stay";
}

// A list operation whose save fails says so and leaves the running hot
// folders as they were, instead of restarting them from the old stored list.
TEST_F(DravoAppCoreTest, FailedSavesAreReportedAndChangeNoRunningFolder) {
  auto plugin = std::make_shared<FakePluginHandle>(0x3FF);
  PrinterEntryPtr printer = NetworkPrinter("10.0.3.1", 9100, plugin);
  PrinterEntryPtr spare = NetworkPrinter("10.0.3.2", 9100, plugin);
  UsePrinters({printer, spare});
  const HotFolderList stored = {Folder("a", printer), Folder("b", printer)};
  ASSERT_TRUE(SaveHotFolders(stored));
  m_core->StartMonitoring();
  // Collects only the folder names, in a set, so the comparisons below ignore the order in which
  // folders are running.
  const auto runningNames = [&] {
    std::set<std::string> names;
    for (const auto& running : m_core->GetRunningHotFolders())
      names.insert(std::filesystem::path(running->GetPath()).filename().string());
    return names;
  };
  ASSERT_EQ(runningNames(), (std::set<std::string>{"a", "b"}));

  // Answering OK to every question lets each operation get as far as its save.
  ScopedMessageBoxAnswerer yes([](const MessageBoxRequest&) { return static_cast<int>(wxID_OK); });
  const PrinterIdentity added(u"Printer 10.0.3.3", u"10.0.3.3", PrinterKind::Network);
  const struct {
    const char* what;
    std::function<bool()> operation;
  } cases[] = {
      {"remove a hot folder", [&] { return m_core->RemoveHotFolder(0); }},
      {"disable a hot folder",
       [&] { return m_core->UpdateHotFolderEntry(1, StopMode::FinishJobs, {}, {}, nullptr, false); }},
      {"apply a list", [&] { return m_core->ApplyHotFolders({Folder("c", printer)}, StopMode::CancelJobs); }},
      {"delete a used printer", [&] { return m_core->DeletePrinter(printer); }},
      {"delete an unused printer", [&] { return m_core->DeletePrinter(spare); }},
      {"add a printer",
       [&] { return m_core->AddNetworkPrinter(added, plugin, 9100, 0, MacAddress{}, u"Model"); }},
      {"save a setting",
       [&] {
         return m_core->SaveNamedSetting(printer->GetIdentity().ToIdString(), "{N}", u"N", u"me", Bytes("n"),
                                         SettingKind::User);
       }},
  };
  // Each operation runs alone under the full disk. The limit is lifted at the closing brace,
  // before the checks below read the store.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool result = true;
    {
      ScopedFullDisk full;
      result = c.operation();
    }
    // Every operation, including deleting the unused printer and adding or saving a setting, must
    // report the failed save.
    EXPECT_FALSE(result);
    EXPECT_EQ(LoadHotFolders().size(), stored.size()) << "the store is unchanged";
    EXPECT_EQ(runningNames(), (std::set<std::string>{"a", "b"}));
  }
  // The failed delete of the used printer must leave it in the core's list as well.
  EXPECT_NE(FindPrinterById(printer->GetIdentity().ToIdString(), m_core->GetPrinters()), nullptr)
      << "a printer whose hot folders could not be saved stays";

  // Once the store can be written again, the same removal works.
  EXPECT_TRUE(m_core->RemoveHotFolder(0));
  EXPECT_EQ(runningNames(), (std::set<std::string>{"b"}));
}

// The exit sequence returns only after every worker has, even when a job
// never finishes.
TEST_F(DravoAppCoreTest, ExitSequenceEndsWorkersBeforeItReturns) {
  LoopbackPrinter loopback;
  m_host->timings.attemptsPerFile = 1000000;
  PrinterEntryPtr printer =
      NetworkPrinter("127.0.0.1", loopback.port(), std::make_shared<FakePluginHandle>(0x3FF));
  UsePrinters({printer});
  ASSERT_TRUE(SaveHotFolders({Folder("hot", printer)}));
  m_core->StartMonitoring();
  // The file stays open for the rest of the test, so its job can never finish by itself.
  const std::string path = m_dir.Write("hot/stuck.prn", "never ready");
  const int writer = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(WaitUntil([&] { return m_core->GetPrintQueue().AreJobsActive(); }, 30s));

  // The polling and job limits are set in milliseconds to keep the test quick, while the worker
  // limit is set generously at 30 seconds.
  ExitTimings timings;
  timings.jobPoll = 20ms;
  timings.jobLimit = 200ms;
  timings.workerLimit = 30s;
  m_core->SetExitTimings(timings);
  m_core->RunExitSequence();
  EXPECT_FALSE(m_core->GetPrintQueue().AreJobsActive());
  // A zero timeout only checks that every worker has already ended; it does not wait for any.
  EXPECT_TRUE(m_core->GetPrintQueue().WaitForPrintWorkersToEnd(0ms)) << "no worker thread left";
  EXPECT_TRUE(m_core->GetRunningHotFolders().empty());
  // Ending a job during the exit sequence leaves its source file where it was.
  EXPECT_TRUE(std::filesystem::exists(path)) << "the unsent file stays";
  ::close(writer);
  // Loading printers from the store after the exit sequence must find this printer again.
  EXPECT_EQ(FindPrinterById(printer->GetIdentity().ToIdString(), LoadPrinters()) != nullptr, true)
      << "printers saved";
}

// The user's cancel ends the jobs for good: their files stay, unprinted and
// recorded so, and the next start does not print them after all.
TEST_F(DravoAppCoreTest, FilesOfJobsTheUserCancelledAreNotPrintedAtTheNextStart) {
  namespace fs = std::filesystem;
  // While the loopback holds connections, a job sending to it stalls.
  LoopbackPrinter loopback{4096};  // a held connection stalls its job
  ASSERT_TRUE(loopback.ok());
  // Collects the job history records that the final check reads.
  HistoryFolder history;
  const std::string journal = m_dir / "accepted-files.journal";
  // Files accepted by the hot folders are recorded in this journal; it is read again further down
  // as a restarted process would read it.
  SetAcceptedFilesJournalPath(journal);
  PluginHandlePtr plugin = GetPluginForLibrary(GENERIC_PJL_PLUGIN);
  ASSERT_TRUE(plugin);
  PrinterEntryPtr printer = NetworkPrinter("127.0.0.1", loopback.port(), plugin);
  UsePrinters({printer});
  ASSERT_TRUE(SaveHotFolders({Folder("hot", printer)}));
  m_core->StartMonitoring();
  // From here on, new connections are held, so the first job stalls mid-send.
  loopback.Hold(true);
  ScratchDir staging;
  const std::vector<std::string> names = {"on-the-wire.prn", "queued-1.prn", "queued-2.prn"};
  // Each file is written in a staging folder and renamed in, so it appears in the hot folder
  // whole. 4 << 20 is 4,194,304 bytes, so the job cannot complete while its connection is held.
  fs::rename(staging.Write(names[0], "cancelled\n" + std::string(4 << 20, 'x')), m_dir / ("hot/" + names[0]));
  // Waits until the first file is on the wire before the other two arrive, so those two can only
  // queue behind it.
  ASSERT_TRUE(WaitUntil([&] { return loopback.HeldConnections() == 1; }, 30s));
  for (std::size_t i = 1; i < names.size(); ++i)
    fs::rename(staging.Write(names[i], "cancelled " + names[i]), m_dir / ("hot/" + names[i]));
  // All three files must be recorded as accepted before the cancel, so the journal holds them when
  // the jobs are cancelled.
  ASSERT_TRUE(WaitUntil([&] { return GetAcceptedFilesCounts().accepted == names.size(); }, 30s));

  // Stopping with CancelJobs is the user's cancel, covering both the stalled job and the two
  // queued ones.
  m_core->StopMonitoring(StopMode::CancelJobs);
  ASSERT_TRUE(WaitForIdleWorkers(m_core->GetPrintQueue()));
  // The held connection is dropped only after the workers are idle; then holding is switched off
  // so the later file can print.
  loopback.DropHeld();
  loopback.Hold(false);

  SetAcceptedFilesJournalPath(journal);  // as the next process reads it
  // After the cancel, the re-read journal holds no pending files, so the next start has nothing
  // left to print from it.
  EXPECT_EQ(GetAcceptedFilesCounts().files, 0u);
  // The same host serves the new core; assigning it destroys the old one.
  m_core = std::make_unique<DravoAppCore>(m_host);
  m_core->SetHotFolderTimings(FastHotFolderTimings());
  UsePrinters({printer});
  m_core->StartMonitoring();
  fs::rename(staging.Write("after.prn", "after the restart"), m_dir / "hot/after.prn");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_dir / "hot/Sent Files/after.prn"); }, 30s));
  ASSERT_TRUE(WaitForIdleWorkers(m_core->GetPrintQueue()));
  // The core is destroyed before the journal path is cleared.
  m_core.reset();
  SetAcceptedFilesJournalPath("");

  // No recorded connection may contain the text with which each cancelled file begins.
  for (const std::string& bytes : loopback.Connections())
    EXPECT_EQ(bytes.find("cancelled"), std::string::npos);
  // The cancelled files stay in the hot folder; none was moved to "Sent Files".
  for (const std::string& name : names) EXPECT_TRUE(fs::exists(m_dir / ("hot/" + name))) << name;
  std::map<std::string, std::uint8_t> results;
  for (const JobHistoryRecord& record : history.Records())
    results[fs::path(record.file).filename()] = record.result;
  EXPECT_EQ(results, (std::map<std::string, std::uint8_t>{{"after.prn", kJobPrinted},
                                                          {"on-the-wire.prn", kJobNotPrinted},
                                                          {"queued-1.prn", kJobNotPrinted},
                                                          {"queued-2.prn", kJobNotPrinted}}));
}

// The application as the tray icon sees it: the icon's commands run on the
// core, which ends the main loop for a stop-and-exit once monitoring stopped.
class TrayApp : public DravoAppCore, public TrayIconHost {
 public:
  // The question parent is kept so that the dialogs raised by tray commands have a window to
  // belong to.
  TrayApp(PrintWorkerHostPtr host, wxWindow* questionParent)
      : DravoAppCore(std::move(host)), m_questionParent(questionParent) {}
  // Passes the icon's command straight to the core's handler.
  void RunTrayCommand(TrayCommand command) override { OnTrayCommand(command); }
  void ShowMainWindow() override {}
  // Counts the ends of the main loop, so the test can tell whether a stop-and-exit finished.
  int loopEnds = 0;

 protected:
  wxWindow* GetQuestionParent() const override { return m_questionParent; }
  // Counts instead of ending a real loop, so the test process keeps running after each exit
  // command.
  void EndMainLoop() override { ++loopEnds; }

 private:
  wxWindow* m_questionParent;
};

TEST_F(DravoAppCoreTest, StopAndExitFromTheTrayEndsTheLoopOnlyOnceMonitoringStopped) {
  LoopbackPrinter loopback;
  m_host->timings.attemptsPerFile = 1000000;
  PrinterEntryPtr printer =
      NetworkPrinter("127.0.0.1", loopback.port(), std::make_shared<FakePluginHandle>(0x3FF));
  // The hot folders are stored before the app is built, so the first start command finds them.
  ASSERT_TRUE(SaveHotFolders({Folder("hot", printer)}));
  TestFrame window;
  TrayApp app(m_host, window.frame());
  app.SetHotFolderTimings(FastHotFolderTimings());
  // Copies the printer pointer into the lambda, so the snapshot does not depend on this scope.
  app.SetSnapshotSource([printer] { return PrinterEntryList{printer}; });
  app.ReconcilePrinters();
  TaskBarIcon icon;
  wxIcon picture;
  // A blank 16-by-16 bitmap is enough for the icon to be set up.
  picture.CopyFromBitmap(wxBitmap(16, 16));
  ASSERT_TRUE(icon.SetUp(picture, &app));
  // Sends a menu event with the given id straight to the icon, as a click on that menu entry
  // would.
  const auto menuCommand = [&](int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    icon.ProcessEvent(event);
  };

  menuCommand(TaskBarIcon::kStartId);
  ASSERT_EQ(app.GetRunningHotFolders().size(), 1u);
  const std::string path = m_dir.Write("hot/stuck.prn", "never ready");
  const int writer = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(WaitUntil([&] { return app.GetPrintQueue().AreJobsActive(); }, 30s));

  std::vector<wxString> asked;
  int answer = wxID_CANCEL;  // "Continue"
  // Records each message shown and returns the current answer, so the test can change its answer
  // between commands.
  ScopedMessageBoxAnswerer answerer([&](const MessageBoxRequest& request) {
    asked.push_back(request.message);
    return answer;
  });
  // With a job active, exiting asks once; Cancel means continue, so monitoring goes on and the
  // loop does not end.
  menuCommand(TaskBarIcon::kExitId);
  EXPECT_EQ(app.loopEnds, 0) << "the user chose to continue";
  EXPECT_EQ(app.GetRunningHotFolders().size(), 1u);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], wxString::FromUTF8(WideToUtf8(GetText(TextId::MSG_LBL_HOTFOLDERSUSPENDFOREXIT))));

  // Here OK means cancel the jobs, so monitoring stops and the loop ends exactly once.
  answer = wxID_OK;  // "Cancel" the jobs
  menuCommand(TaskBarIcon::kExitId);
  EXPECT_EQ(app.loopEnds, 1);
  EXPECT_TRUE(app.GetRunningHotFolders().empty());
  ::close(writer);
  ASSERT_TRUE(WaitUntil([&] { return !app.GetPrintQueue().AreJobsActive(); }, 30s));
  // Removes the stuck file, so the next start has no active job and exiting asks nothing.
  std::filesystem::remove(path);

  // Without active jobs nothing is asked.
  menuCommand(TaskBarIcon::kStartId);
  ASSERT_EQ(app.GetRunningHotFolders().size(), 1u);
  menuCommand(TaskBarIcon::kExitId);
  EXPECT_EQ(app.loopEnds, 2);
  // The third exit adds no question, so the count stays at the two messages recorded earlier.
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(app.GetRunningHotFolders().empty());
}

}  // namespace

}  // namespace corvada
