// Hot folders with short waits, printing to loopback printers: many files at
// once, files present at start, links, and a folder that is made again.
#include "engine/hot_folder.h"

#include <gtest/gtest.h>

#include "common/notices.h"
#include "engine/accepted_files.h"
#include "tests/engine/hot_folder_support.h"
#include "tests/support/descriptors_used_up.h"
#include "tests/support/inotify_overflow.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class HotFolderTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(WaitForIdleWorkers(m_queue)); }

  std::set<std::string> Printed() const {
    std::set<std::string> names;
    for (const auto& [name, bytes] : JobsByFileName(m_printer.Connections())) names.insert(name);
    return names;
  }
  // Drops a file and waits until it was printed: everything noticed before
  // it has been dealt with by then.
  void Barrier(const std::string& folder) {
    ScratchDir staging;
    const std::string name = "barrier-" + std::to_string(++m_barriers) + ".prn";
    fs::rename(staging.Write(name, "barrier"), folder + "/" + name);
    ASSERT_TRUE(WaitUntil([&] { return Printed().count(name) == 1; })) << name;
  }

  HistoryFolder m_history;
  LoopbackPrinter m_printer;
  std::shared_ptr<TestWorkerHost> m_host = std::make_shared<TestWorkerHost>();
  PrinterEntryPtr m_entry = NetworkPrinter("127.0.0.1", m_printer.port(), HeaderPlugin());
  int m_barriers = 0;
  PrintQueue m_queue;
};

TEST_F(HotFolderTest, FiveHundredFilesDroppedAtOnceArePrintedExactlyOnce) {
  constexpr int kFiles = 500;
  ScratchDir hot, staging;
  std::map<std::string, std::string> expected;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "file-" + std::to_string(i) + ".prn";
    expected[name] = "content of " + name;
    staging.Write(name, expected[name]);
  }
  ActiveHotFolder folder(m_queue, m_host, m_entry, std::string(kDefaultSettingId), hot.path(), false,
                         FastHotFolderTimings());
  for (const auto& [name, content] : expected) fs::rename(staging / name, hot / name);

  ASSERT_TRUE(WaitUntil([&] { return FileNames(hot / "Sent Files").size() == kFiles; }))
      << FileNames(hot / "Sent Files").size() << " of " << kFiles << " files were moved";
  folder.Stop(WorkerStopMode::KeepJobs);
  ASSERT_TRUE(WaitForIdleWorkers(m_queue));

  int duplicates = 0;
  const auto jobs = JobsByFileName(m_printer.Connections(), &duplicates);
  EXPECT_EQ(duplicates, 0);
  EXPECT_TRUE(jobs == expected);
  EXPECT_TRUE(FileNames(hot.path()).empty());
  const auto records = m_history.Records();
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kFiles));
  for (const auto& record : records) EXPECT_EQ(record.result, kJobPrinted);
}

// Files present at start are printed only when asked for; hidden files,
// links and unsupported files never are, present at start or arriving later.
// So also where the folder's first listing found no descriptor free.
TEST_F(HotFolderTest, FilesPresentAtStartAndFilesThatAreNeverTaken) {
  for (const bool descriptorsUsedUp : {false, true})
    for (const bool sendExisting : {false, true}) {
      SCOPED_TRACE(sendExisting ? "send existing" : "leave existing");
      SCOPED_TRACE(descriptorsUsedUp ? "no descriptor free at the start" : "descriptors free");
      ScratchDir hot, outside;
      const std::string existing = std::string(descriptorsUsedUp ? "unlisted-" : "") +
                                   (sendExisting ? "existing-sent.prn" : "existing-left.prn");
      hot.Write(existing, "existing");
      hot.Write(".hidden.prn", "hidden");
      hot.Write("notes.txt", "unsupported");
      fs::create_symlink(outside.Write("target.prn", "outside"), hot / "link.prn");
      std::optional<DescriptorsUsedUp> usedUp;
      if (descriptorsUsedUp) usedUp.emplace();
      ActiveHotFolder folder(m_queue, m_host, m_entry, std::string(kDefaultSettingId), hot.path(),
                             sendExisting, FastHotFolderTimings());
      if (usedUp) {
        ASSERT_TRUE(usedUp->ok());
        usedUp.reset();  // the watcher's first listing failed
      }
      fs::create_symlink(outside.Write("later-target.prn", "outside later"), hot / "later-link.prn");
      hot.Write("later.txt", "unsupported later");
      Barrier(hot.path());
      // Two idle scans of the folder pass as well.
      std::this_thread::sleep_for(2 * FastHotFolderTimings().idleWait);
      Barrier(hot.path());

      const std::set<std::string> printed = Printed();
      EXPECT_EQ(printed.count(existing), sendExisting ? 1u : 0u);
      for (const char* never : {".hidden.prn", "notes.txt", "link.prn", "later-link.prn", "later.txt",
                                "target.prn", "later-target.prn"})
        EXPECT_EQ(printed.count(never), 0u) << never;
      EXPECT_TRUE(fs::exists(outside / "target.prn") && fs::exists(outside / "later-target.prn"));
      folder.Stop(WorkerStopMode::KeepJobs);
      EXPECT_FALSE(folder.IsWatching());
    }
}

TEST_F(HotFolderTest, FolderRemovedAndMadeAgainIsStillWatched) {
  ScratchDir root;
  const std::string hot = root / "hot";
  fs::create_directory(hot);
  ActiveHotFolder folder(m_queue, m_host, m_entry, std::string(kDefaultSettingId), hot, false,
                         FastHotFolderTimings());
  Barrier(hot);
  // The worker moves the printed file away after the printer has it; removing
  // the folder meanwhile would race with that move.
  ASSERT_TRUE(WaitUntil([&] { return FileNames(hot).empty(); }));
  fs::remove_all(hot);
  std::this_thread::sleep_for(2 * FastHotFolderTimings().idleWait);
  fs::create_directory(hot);
  Barrier(hot);
  // The file is moved away after the printer has it: wait for that too.
  EXPECT_TRUE(WaitUntil([&] { return FileNames(hot).empty(); }));
}

// `rm -rf hot && mkdir hot && cp label.prn hot/` with a name printed before:
// the copy sends no notification when it comes before the watch is back, and
// the name printed before must not count as seen.
TEST_F(HotFolderTest, FolderMadeAgainAtOnceWithANamePrintedBeforePrintsIt) {
  ScratchDir root, staging;
  const std::string hot = root / "hot";
  fs::create_directory(hot);
  HotFolderTimings timings = FastHotFolderTimings();
  timings.idleWait = 60s;  // no idle scan helps
  ActiveHotFolder folder(m_queue, m_host, m_entry, std::string(kDefaultSettingId), hot, false, timings);
  fs::rename(staging.Write("label.prn", "first label"), hot + "/label.prn");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(hot + "/Sent Files/label.prn"); }));
  fs::remove_all(hot);
  fs::create_directory(hot);
  fs::copy_file(staging.Write("label.prn", "second label"), hot + "/label.prn");
  ASSERT_TRUE(WaitUntil(
      [&] { return Printed().count("label.prn") && fs::exists(hot + "/Sent Files/label.prn"); }, 30s));
  const auto jobs = m_printer.Connections();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_NE(jobs[1].find("second label"), std::string::npos);
}

TEST_F(HotFolderTest, PassiveRecordWatchesNothing) {
  ScratchDir hot;
  ActiveHotFolder folder(m_queue, nullptr, m_entry, std::string(kDefaultSettingId), hot.path(), true);
  EXPECT_FALSE(folder.IsWatching());
  // Stopping a folder that never started touches nothing.
  folder.Stop(WorkerStopMode::CancelWorker);
  const auto snapshot = folder.GetSettingSnapshot();
  EXPECT_EQ(snapshot.settingsId, kDefaultSettingId);
}

// Files whose notifications the kernel's full queue lost are found by a look
// at the folder soon after, not only at the next idle scan.
TEST_F(HotFolderTest, FilesWhoseNotificationsWereLostArePrintedSoon) {
  ScratchDir hot, staging;
  HotFolderTimings timings = FastHotFolderTimings();
  timings.idleWait = 120s;
  ActiveHotFolder folder(m_queue, m_host, m_entry, std::string(kDefaultSettingId), hot.path(), false,
                         timings);
  std::vector<std::string> late;
  {
    // The watcher is held while it hands over a first file, so the changes
    // after it queue up in the kernel until they overflow.
    const std::size_t acceptedBefore = GetAcceptedFilesCounts().accepted;
    auto hold = m_queue.Lock();
    fs::rename(staging.Write("first.prn", "first"), hot / "first.prn");
    ASSERT_TRUE(WaitUntil([&] { return GetAcceptedFilesCounts().accepted == acceptedBefore + 1; }));
    if (!OverflowInotifyQueue(hot.path(), "filler"))
      GTEST_SKIP() << "the kernel's queue limit is unknown or huge";
    for (int i = 0; i < 5; ++i) late.push_back(hot.Write("late-" + std::to_string(i) + ".prn", "late"));
  }
  ASSERT_TRUE(WaitUntil([&] { return Printed().size() == 1 + late.size(); }, 30s))
      << Printed().size() << " of " << 1 + late.size() << " files were printed";
  folder.Stop(WorkerStopMode::KeepJobs);
  int duplicates = 0;
  JobsByFileName(m_printer.Connections(), &duplicates);
  EXPECT_EQ(duplicates, 0);
}

// Folders whose watch is refused (the user's inotify watches are used up:
// the test runs itself again in a user namespace that allows none) still
// print what lands in them, found by their idle scans, and the user is told
// once for all of them.
TEST_F(HotFolderTest, FoldersWhoseWatchIsRefusedArePrintedAndToldOnce) {
  if (!std::getenv("CORVADA_TEST_NO_WATCHES")) {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string command =
        "echo 0 > /proc/sys/user/max_inotify_watches || exit 77; "
        "exec env CORVADA_TEST_NO_WATCHES=1 \"$0\" --gtest_filter=HotFolderTest." +
        name;
    std::string output;
    const int code = RunProgram({"unshare", "--user", "--map-root-user", "sh", "-c", command,
                                 fs::read_symlink("/proc/self/exe").string()},
                                &output);
    if (code == 77 || output.find("unshare failed") != std::string::npos)
      GTEST_SKIP() << "no user namespace of the test's own: " << output;
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  std::mutex mutex;
  std::vector<std::string> told;
  const NoticeHandler previous = SetNoticeHandler([&](NoticeKind kind, const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex);
    if (kind == NoticeKind::HotFolderUnwatched) told.push_back(text);
  });
  ScratchDir first, second, staging;
  std::vector<std::unique_ptr<ActiveHotFolder>> folders;
  for (const ScratchDir* hot : {&first, &second})
    folders.push_back(std::make_unique<ActiveHotFolder>(m_queue, m_host, m_entry,
                                                        std::string(kDefaultSettingId), hot->path(), false,
                                                        FastHotFolderTimings()));
  fs::rename(staging.Write("a.prn", "A"), first / "a.prn");
  fs::rename(staging.Write("b.prn", "B"), second / "b.prn");
  EXPECT_TRUE(WaitUntil([&] { return Printed() == std::set<std::string>{"a.prn", "b.prn"}; }, 30s));
  for (auto& folder : folders) folder->Stop(WorkerStopMode::KeepJobs);
  SetNoticeHandler(previous);
  ASSERT_EQ(told.size(), 1u);
  // The watches start on a pool in no set order: the notice names whichever
  // folder met the refusal first.
  const bool namesFirst = told[0].find(NormalizePath(first.path())) != std::string::npos;
  const bool namesSecond = told[0].find(NormalizePath(second.path())) != std::string::npos;
  EXPECT_TRUE(namesFirst != namesSecond) << told[0];
}

}  // namespace

namespace {

// A file that cannot be moved away after printing (here the sub-folder name
// is taken by a file and the "~" name by a folder) is not printed again by
// the next idle scan.
TEST_F(HotFolderTest, UnmovableFileIsPrintedOnce) {
  ScratchDir hot, staging;
  hot.Write("blocker", "not a folder");
  fs::create_directory(hot / "a.prn~");
  {
    std::lock_guard<std::mutex> hold(m_host->mutex);
    m_host->general.DeleteProcessedFiles = false;
    m_host->general.MoveProcessedFilesPath = "blocker";
  }
  ActiveHotFolder folder(m_queue, m_host, m_entry, std::string(kDefaultSettingId), hot.path(), false,
                         FastHotFolderTimings());
  fs::rename(staging.Write("a.prn", "A"), hot / "a.prn");
  ASSERT_TRUE(WaitUntil([&] { return Printed().count("a.prn") == 1; }));
  // Several idle scans pass.
  std::this_thread::sleep_for(4 * FastHotFolderTimings().idleWait);
  ASSERT_TRUE(WaitForIdleWorkers(m_queue));
  folder.Stop(WorkerStopMode::KeepJobs);
  EXPECT_EQ(m_printer.Connections().size(), 1u);
  EXPECT_EQ(m_history.Records().size(), 1u);
}

}  // namespace

}  // namespace corvada
