// The road of a hot-folder file from the watcher through the worker, the
// sender and the plug-in to the printer and the history, where it must be
// printed exactly once: failed plug-in calls, names that are not UTF-8, move
// targets inside watched folders, renames during a send, a second engine on
// the same folder, writers the watcher cannot see, and files resumed from
// the journal of accepted files.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "engine/accepted_files.h"
#include "engine/hot_folder.h"
#include "engine/plugin_host.h"
#include "tests/engine/hot_folder_support.h"
#include "tests/support/loopback_printer.h"

extern char** environ;

namespace corvada {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class RefusalCountingHost : public TestWorkerHost {
 public:
  void ReportRefusedMoveTarget(const std::string& target) override {
    std::lock_guard<std::mutex> hold(mutex);
    refused.push_back(target);
  }
  std::vector<std::string> refused;  // guarded by mutex
};

class PrintRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetAcceptedFilesJournalPath(m_journalDir / "accepted-files.journal");
    m_host->general.DeleteProcessedFiles = false;
  }
  void TearDown() override {
    EXPECT_TRUE(WaitForIdleWorkers(m_queue));
    SetAcceptedFilesJournalPath("");
  }

  // Starts print_road_engine on folder with its own journal and returns its
  // process id once it watches the folder.
  pid_t SpawnEngine(const std::string& folder, const std::string& journal) {
    // The engines' leaks are not what these tests look at (GIO and the
    // unloaded plug-in keep a few blocks for the life of the process).
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("ASAN_OPTIONS=", 0) != 0) environment.emplace_back(*e);
    environment.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    fs::remove(journal + ".ready");
    std::vector<std::string> argv = {PRINT_ROAD_ENGINE, folder, std::to_string(m_printer.port()), journal};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()), 0);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(journal + ".ready"); }));
    return pid;
  }

  // How many closed connections carry needle.
  std::size_t JobsWith(const std::string& needle) const {
    std::size_t n = 0;
    for (const std::string& bytes : m_printer.Connections()) n += bytes.find(needle) != std::string::npos;
    return n;
  }

  ScratchDir m_journalDir;
  HistoryFolder m_history;
  LoopbackPrinter m_printer{4096};  // a held connection stalls its job
  std::shared_ptr<RefusalCountingHost> m_host = std::make_shared<RefusalCountingHost>();
  PrintQueue m_queue;
};

// A failed plug-in call fails the file; a status the plug-in returns keeps
// its meaning; a name that is not UTF-8 (Latin-1, an encoded surrogate, an
// overlong form) reaches the plug-in through the descriptor.
TEST_F(PrintRoadTest, PluginCallFailuresAreNotPrinted) {
  struct Case {
    const char* what;
    const char* plugin;
    std::string name;
    bool printed;
    std::string expected;  // what the printer receives (driver data + range, or the whole file)
  };
  const std::string content = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const Case cases[] = {
      {"the call answers false", PLUGIN_REFUSE, "refused.prn", false, ""},
      {"the status is missing", PLUGIN_NO_STATUS, "no-status.prn", false, ""},
      {"the plug-in returns status 2 with data", PLUGIN_STATUS2, "status2.prn", true, "ABCDEFGHIJK"},
      {"a Latin-1 name", GENERIC_PJL_PLUGIN, "caf\xE9.ps", true, content},
      {"an encoded surrogate in the name", GENERIC_PJL_PLUGIN, "sur\xED\xA0\x80.ps", true, content},
      {"an overlong form in the name", GENERIC_PJL_PLUGIN, "over\xE0\x80\xAFlong.ps", true, content},
  };
  ScratchDir hot;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PluginHandlePtr plugin = GetPluginForLibrary(c.plugin);
    ASSERT_TRUE(plugin);
    PrinterEntryPtr printer = NetworkPrinter("127.0.0.1", m_printer.port(), plugin);
    const std::string path = hot.Write(c.name, content);
    const std::size_t before = m_printer.Connections().size();
    const std::size_t records = m_history.Records().size();
    ASSERT_TRUE(m_queue.QueuePrintJob(MakePrintJob(hot.path(), *printer, kDefaultSettingId, {path}), m_host));
    ASSERT_TRUE(WaitForIdleWorkers(m_queue));

    const auto history = m_history.Records();
    ASSERT_EQ(history.size(), records + 1);
    EXPECT_EQ(history.back().file, WideToUtf8(Utf8ToWide(path))) << "names are UTF-8 in the history";
    EXPECT_EQ(history.back().result, c.printed ? kJobPrinted : kJobNotPrinted);
    EXPECT_EQ(fs::exists(path), !c.printed) << "a file that was not printed stays";
    EXPECT_EQ(fs::exists(hot / ("Sent Files/" + c.name)), c.printed);
    if (c.printed) {
      ASSERT_EQ(m_printer.Connections().size(), before + 1);
      EXPECT_NE(m_printer.Connections().back().find(c.expected), std::string::npos);
    }
  }
}

// A move target that is the hot folder itself, or another watched folder,
// would print the file for ever: it is renamed in place, and the host is told.
TEST_F(PrintRoadTest, MoveTargetInsideAWatchedFolderIsRefused) {
  ScratchDir hot, other, staging;
  PrinterEntryPtr printer = NetworkPrinter("127.0.0.1", m_printer.port(), HeaderPlugin());
  ActiveHotFolder watchedToo(m_queue, m_host, printer, std::string(kDefaultSettingId), other.path(), false,
                             FastHotFolderTimings());
  const std::string targets[] = {".", hot.path(), hot.path() + "/", other.path()};
  ActiveHotFolder folder(m_queue, m_host, printer, std::string(kDefaultSettingId), hot.path(), false,
                         FastHotFolderTimings());
  int n = 0;
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    {
      std::lock_guard<std::mutex> hold(m_host->mutex);
      m_host->general.MoveProcessedFilesPath = target;
    }
    const std::string name = "doc-" + std::to_string(++n) + ".prn";
    fs::rename(staging.Write(name, "content " + name), hot / name);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(hot / (name + "~")); })) << FileNames(hot.path()).size();
  }
  // Several idle scans pass; nothing is printed again.
  std::this_thread::sleep_for(4 * FastHotFolderTimings().idleWait);
  ASSERT_TRUE(WaitForIdleWorkers(m_queue));
  EXPECT_EQ(m_printer.Connections().size(), std::size(targets));
  for (int i = 1; i <= n; ++i) EXPECT_EQ(JobsWith("content doc-" + std::to_string(i) + ".prn"), 1u);
  EXPECT_TRUE(FileNames(other.path()).empty());
  std::lock_guard<std::mutex> hold(m_host->mutex);
  EXPECT_EQ(m_host->refused.size(), std::size(targets));
}

// The next file gets no byte to the printer until the file sent before has
// left its folder (here the move is held up while its refused target is
// reported): a crash finds at most one printed file still in its folder,
// which the next start prints again.
TEST_F(PrintRoadTest, NextFileWaitsUntilTheFileBeforeHasLeftItsFolder) {
  struct HeldUpHost : RefusalCountingHost {
    void ReportRefusedMoveTarget(const std::string& target) override {
      std::unique_lock<std::mutex> hold(mutex);
      refused.push_back(target);
      released.wait(hold, [this] { return goOn; });
    }
    void Release() {
      {
        std::lock_guard<std::mutex> hold(mutex);
        goOn = true;
      }
      released.notify_all();
    }
    std::condition_variable released;
    bool goOn = false;
  };
  auto host = std::make_shared<HeldUpHost>();
  host->general.DeleteProcessedFiles = false;
  host->general.MoveProcessedFilesPath = ".";
  struct ReleaseAtEnd {
    HeldUpHost& host;
    ~ReleaseAtEnd() { host.Release(); }
  } releaseAtEnd{*host};
  ScratchDir hot;
  PrinterEntryPtr printer = NetworkPrinter("127.0.0.1", m_printer.port(), HeaderPlugin());
  const std::string first = hot.Write("first.prn", "@first@"), second = hot.Write("second.prn", "@second@");
  ASSERT_TRUE(
      m_queue.QueuePrintJob(MakePrintJob(hot.path(), *printer, kDefaultSettingId, {first, second}), host));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> hold(host->mutex);
    return !host->refused.empty();
  }));
  std::this_thread::sleep_for(500ms);  // the second file would have been sent by now
  EXPECT_EQ(JobsWith("@first@"), 1u);
  EXPECT_EQ(JobsWith("@second@"), 0u);
  host->Release();
  ASSERT_TRUE(WaitForIdleWorkers(m_queue));
  EXPECT_EQ(JobsWith("@second@"), 1u);
  EXPECT_TRUE(fs::exists(first + "~") && fs::exists(second + "~"));
}

// A file renamed while its send is stalled is the same file: the worker
// moves it under its new name, and the job queued for that name finds
// nothing left to print.
TEST_F(PrintRoadTest, FileRenamedDuringAStalledSendIsPrintedOnce) {
  ScratchDir hot, staging;
  PrinterEntryPtr printer = NetworkPrinter("127.0.0.1", m_printer.port(), HeaderPlugin());
  ActiveHotFolder folder(m_queue, m_host, printer, std::string(kDefaultSettingId), hot.path(), false,
                         FastHotFolderTimings());
  m_printer.Hold(true);
  const std::string content = "the one document" + std::string(256 << 10, '.');
  fs::rename(staging.Write("first.prn", content), hot / "first.prn");
  ASSERT_TRUE(WaitUntil([&] { return m_printer.HeldConnections() == 1; }));
  fs::rename(hot / "first.prn", hot / "second.prn");
  // The new name settles and is handed over behind the stalled job.
  std::this_thread::sleep_for(4 * FastHotFolderTimings().idleWait);
  m_printer.Hold(false);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(hot / "Sent Files/second.prn"); }));
  std::this_thread::sleep_for(4 * FastHotFolderTimings().idleWait);
  ASSERT_TRUE(WaitForIdleWorkers(m_queue));
  EXPECT_EQ(JobsWith(content), 1u);
  EXPECT_EQ(m_printer.Connections().size(), 1u);
  EXPECT_TRUE(FileNames(hot.path()).empty());
}

// Two processes watch one folder: a file is printed by whichever claims it.
// One of them is killed while both print and started again: what its journal
// still holds was printed by the other meanwhile, which is no failure to
// record.
TEST_F(PrintRoadTest, TwoEnginesOnOneFolderPrintEachFileOnceThoughOneIsKilled) {
  constexpr int kFiles = 200;
  ScratchDir hot, staging;
  const auto journalOf = [&](int i) { return m_journalDir / ("engine-" + std::to_string(i) + ".journal"); };
  const auto spawn = [&](int i) { return SpawnEngine(hot.path(), journalOf(i)); };
  std::vector<pid_t> engines = {spawn(0), spawn(1)};
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "shared-" + std::to_string(i) + ".prn";
    fs::rename(staging.Write(name, "@" + name + "@"), hot / name);
  }
  ASSERT_TRUE(WaitUntil([&] { return m_printer.Connections().size() >= kFiles / 4; }));
  ::kill(engines[0], SIGKILL);
  ::waitpid(engines[0], nullptr, 0);
  engines[0] = spawn(0);
  const bool moved = WaitUntil([&] { return FileNames(hot / "Sent Files").size() == kFiles; }, 120s);
  std::this_thread::sleep_for(1s);  // a second print would be under way by now
  for (pid_t pid : engines) {
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ASSERT_TRUE(moved) << FileNames(hot / "Sent Files").size();
  // The file on the wire at the kill may have reached the printer whole.
  int twice = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::size_t jobs = JobsWith("@shared-" + std::to_string(i) + ".prn@");
    EXPECT_TRUE(jobs == 1 || (jobs == 2 && ++twice == 1)) << i << ": " << jobs;
  }
  EXPECT_TRUE(FileNames(hot.path()).empty());
  std::size_t printed = 0;
  for (const auto& record : m_history.Records()) {
    EXPECT_EQ(record.result, kJobPrinted) << record.file;
    printed += record.result == kJobPrinted;
  }
  EXPECT_GE(printed, static_cast<std::size_t>(kFiles) - 1) << "the killed engine may not have recorded one";
}

// An engine of another session is killed while it sends a file, its claim
// still on the file: this engine, which found the file claimed, takes it over
// once the kernel has dropped the dead engine's claim and prints it whole.
// The dead engine's connection ends with a reset, so the printer throws away
// the part it had (a kernel that delivered the rest and ended the connection
// in order would have it printed twice).
TEST_F(PrintRoadTest, FileOfAnEngineKilledMidSendIsTakenOverAndPrintedOnce) {
  ScratchDir hot, staging;
  m_printer.Hold(true);  // the other engine's job stalls after a few KiB
  const pid_t other = SpawnEngine(hot.path(), m_journalDir / "other.journal");
  const std::string content = PatternBytes(512 << 10);
  fs::rename(staging.Write("taken-over.prn", content), hot / "taken-over.prn");
  ASSERT_TRUE(WaitUntil([&] { return m_printer.HeldConnections() == 1; }));

  m_host->timings.claimRetry = 100ms;
  PluginHandlePtr plugin = GetPluginForLibrary(GENERIC_PJL_PLUGIN);
  ASSERT_TRUE(plugin);
  ActiveHotFolder folder(m_queue, m_host, NetworkPrinter("127.0.0.1", m_printer.port(), plugin),
                         std::string(kDefaultSettingId), hot.path(), true, FastHotFolderTimings());
  ASSERT_TRUE(WaitUntil([&] { return m_queue.AreJobsActive(); }));
  std::this_thread::sleep_for(1s);  // it has met the claim by now
  EXPECT_EQ(m_printer.Connections().size(), 1u) << "only the holder sends";
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  m_printer.Hold(false);
  ASSERT_TRUE(m_printer.WaitForClosedConnections(1));
  EXPECT_EQ(m_printer.ResetBySender(), 1u) << "the killed engine's part is thrown away";
  EXPECT_EQ(JobsWith(content), 0u) << "the killed engine's part is no whole job";

  ASSERT_TRUE(WaitUntil([&] { return fs::exists(hot / "Sent Files/taken-over.prn"); }));
  ASSERT_TRUE(m_printer.WaitForClosedConnections(2));
  ASSERT_TRUE(WaitForIdleWorkers(m_queue));
  EXPECT_EQ(m_printer.Connections().size(), 2u);
  EXPECT_EQ(JobsWith(content), 1u);
  EXPECT_EQ(m_printer.ResetBySender(), 1u);
  EXPECT_TRUE(FileNames(hot.path()).empty());
  std::size_t records = 0;
  for (const auto& record : m_history.Records()) {
    EXPECT_EQ(record.result, kJobPrinted) << record.file;
    ++records;
  }
  EXPECT_EQ(records, 1u);
}

// A writer of another user: no lease, no /proc view of its descriptors. The
// file is there when the folder starts (a scan finds it) and grows every
// 500 ms; it is printed once, whole, after it stopped growing.
TEST_F(PrintRoadTest, FileGrowingUnderAnotherUserIsPrintedWhole) {
  ScratchDir hot;
  ::chmod(hot.path().c_str(), 0777);
  for (fs::path up = fs::path(hot.path()).parent_path(); up != up.root_path(); up = up.parent_path()) {
    struct stat st {};
    if (::stat(up.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH)) ::chmod(up.c_str(), st.st_mode | S_IXOTH);
  }
  const std::string path = hot / "growing.prn";
  const std::string script =
      "for i in 00 01 02 03 04 05 06 07 08 09 10 11 12; do printf 'part %s\\n' $i >> '" + path +
      "'; sleep 0.5; done";
  const char* argv[] = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh",
                        "-c",      script.c_str(),  nullptr};
  pid_t writer = -1;
  ASSERT_EQ(posix_spawnp(&writer, "setpriv", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(path) && fs::file_size(path) > 0; }));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_NE(st.st_uid, ::getuid()) << "written by another user";

  HotFolderTimings timings = FastHotFolderTimings();
  timings.settle = 1200ms;  // longer than the writer's pauses
  PrinterEntryPtr printer = NetworkPrinter("127.0.0.1", m_printer.port(), HeaderPlugin());
  ActiveHotFolder folder(m_queue, m_host, printer, std::string(kDefaultSettingId), hot.path(), true, timings);
  int status = 0;
  ::waitpid(writer, &status, 0);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(hot / "Sent Files/growing.prn"); }));
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(WaitForIdleWorkers(m_queue));
  std::string whole;
  for (const char* part : {"00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12"})
    whole += std::string("part ") + part + "\n";
  ASSERT_EQ(m_printer.Connections().size(), 1u);
  EXPECT_EQ(m_printer.Connections()[0], HeaderFor(path) + whole);
}

// What an earlier run noticed or accepted and did not finish is resumed by
// the hot folder that watches its folder, once, even with "send existing
// files" off; a file gone since leaves without a record (another session
// watching the folder may have printed it).
TEST_F(PrintRoadTest, UnfinishedFilesOfAnEarlierRunAreResumedOnce) {
  ScratchDir hot;
  const std::string kept = hot.Write("kept.prn", "kept document");
  const std::string settling = hot.Write("settling.prn", "noticed document");
  const std::string gone = hot / "gone.prn";
  const std::string untouched = hot.Write("untouched.prn", "never noticed");
  const std::string journal = m_journalDir / "accepted-files.journal";
  ASSERT_TRUE(JournalNoticeFiles(NormalizePath(hot.path()), {settling, kept, gone}));
  ASSERT_TRUE(JournalAcceptFiles(NormalizePath(hot.path()), {kept, gone}));
  SetAcceptedFilesJournalPath(journal);  // as a new process reads it

  PrinterEntryPtr printer = NetworkPrinter("127.0.0.1", m_printer.port(), HeaderPlugin());
  {
    ActiveHotFolder folder(m_queue, m_host, printer, std::string(kDefaultSettingId), hot.path(), false,
                           FastHotFolderTimings());
    ActiveHotFolder second(m_queue, m_host, printer, std::string(kDefaultSettingId), hot.path() + "/", false,
                           FastHotFolderTimings());
    ASSERT_TRUE(WaitUntil([&] {
      return fs::exists(hot / "Sent Files/kept.prn") && fs::exists(hot / "Sent Files/settling.prn");
    }));
    std::this_thread::sleep_for(2 * FastHotFolderTimings().idleWait);
    ASSERT_TRUE(WaitForIdleWorkers(m_queue));
  }
  EXPECT_EQ(m_printer.Connections().size(), 2u);
  EXPECT_EQ(JobsWith("kept document"), 1u);
  EXPECT_EQ(JobsWith("noticed document"), 1u);
  EXPECT_TRUE(fs::exists(untouched)) << "send existing files is off";
  const auto records = m_history.Records();
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) EXPECT_EQ(record.result, kJobPrinted) << record.file;
  SetAcceptedFilesJournalPath(journal);
  EXPECT_EQ(GetAcceptedFilesCounts().files, 0u) << "nothing is left unfinished";
}

// Files an earlier run left behind print in the order they arrived, not in
// the order of their names or of anything else.
TEST_F(PrintRoadTest, ResumedFilesPrintInTheOrderTheyArrived) {
  ScratchDir hot;
  const std::string folder = NormalizePath(hot.path());
  std::vector<std::string> arrived;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "c" + std::to_string((i * 5) % 12) + ".prn";
    arrived.push_back(name);
    const std::string path = hot.Write(name, "document " + name);
    ASSERT_TRUE(JournalNoticeFiles(folder, {path}));
    ASSERT_TRUE(JournalAcceptFiles(folder, {path}));
  }
  SetAcceptedFilesJournalPath(m_journalDir / "accepted-files.journal");  // as a new process reads it

  PrinterEntryPtr printer = NetworkPrinter("127.0.0.1", m_printer.port(), HeaderPlugin());
  {
    ActiveHotFolder active(m_queue, m_host, printer, std::string(kDefaultSettingId), hot.path(), false,
                           FastHotFolderTimings());
    ASSERT_TRUE(WaitUntil([&] { return FileNames(hot / "Sent Files").size() == arrived.size(); }));
    ASSERT_TRUE(WaitForIdleWorkers(m_queue));
  }
  std::vector<std::string> printed;
  for (const std::string& bytes : m_printer.Connections())
    if (bytes.rfind("@HDR ", 0) == 0) printed.push_back(bytes.substr(5, bytes.find('\n') - 5));
  EXPECT_EQ(printed, arrived);
}

}  // namespace

}  // namespace corvada
