// The job queue and its workers on loopback printers, and what happens to a
// file after it was sent.
#include "engine/print_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/event.h>
#include <wx/init.h>

#include "engine/processed_files.h"
#include "tests/engine/hot_folder_support.h"
#include "tests/support/loopback_printer.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ---- Unique names and moving files away ----

TEST(PrintQueueFiles, UniqueTargetNames) {
  struct Case {
    std::vector<std::string> files;  // already in the folder
    std::vector<std::string> folders;
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {{}, {}, "report.pdf", "report.pdf"},
      {{"report.pdf"}, {}, "report.pdf", "report - Copy.pdf"},
      {{"report.pdf", "report - Copy.pdf"}, {}, "report.pdf", "report - Copy (2).pdf"},
      {{"report.pdf", "report - Copy.pdf", "report - Copy (2).pdf"},
       {},
       "report.pdf",
       "report - Copy (3).pdf"},
      {{"a.b.pdf"}, {}, "a.b.pdf", "a.b - Copy.pdf"},
      {{"noext"}, {}, "noext", "noext - Copy"},
      // Any entry takes a name: a move onto a folder of that name could never succeed.
      {{}, {"report.pdf"}, "report.pdf", "report - Copy.pdf"},
      {{"a.pdf~"}, {}, "a.pdf~", "a - Copy.pdf~"},
      {{" blank.pdf "}, {}, " blank.pdf ", " blank - Copy.pdf "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " among " + std::to_string(c.files.size()) + " files");
    ScratchDir dir;
    for (const auto& file : c.files) dir.Write(file, "x");
    for (const auto& folder : c.folders) fs::create_directory(dir / folder);
    EXPECT_EQ(MakeUniqueTargetName("/elsewhere/" + c.name, dir.path(), "Copy"), dir / c.expected);
  }
}

TEST(PrintQueueFiles, SentFilesMoveIntoTheSubFolderUnderNamesThatDoNotCollide) {
  ScratchDir hot;
  for (int i = 0; i < 3; ++i) {
    const std::string file = hot.Write("a.pdf", "round " + std::to_string(i));
    EXPECT_EQ(PostProcessFile(false, "Sent Files", "Copy", file, hot.path()), PostProcessResult::Moved);
    EXPECT_FALSE(fs::exists(file));
  }
  EXPECT_EQ(FileNames(hot / "Sent Files"),
            (std::set<std::string>{"a.pdf", "a - Copy.pdf", "a - Copy (2).pdf"}));
  EXPECT_EQ(ReadWhole(hot / "Sent Files/a - Copy (2).pdf"), "round 2");

  // An absolute target is used as it is and made when missing.
  ScratchDir elsewhere;
  const std::string target = elsewhere / "deep/er";
  EXPECT_EQ(PostProcessFile(false, target, "Copy", hot.Write("b.prn", "b"), hot.path()),
            PostProcessResult::Moved);
  EXPECT_EQ(ReadWhole(target + "/b.prn"), "b");
}

// A batch makes its sub-folder once; one removed meanwhile is made again.
TEST(PrintQueueFiles, SubFolderMadeOncePerBatchIsMadeAgainWhenRemoved) {
  ScratchDir hot;
  std::string made;
  for (int round = 0; round < 2; ++round) {
    const std::string file = hot.Write("r" + std::to_string(round) + ".prn", "x");
    EXPECT_EQ(PostProcessFile(false, "Sent Files", "Copy", file, hot.path(), &made),
              PostProcessResult::Moved);
    EXPECT_EQ(made, hot / "Sent Files");
    EXPECT_EQ(FileNames(hot / "Sent Files"), (std::set<std::string>{"r" + std::to_string(round) + ".prn"}));
    fs::remove_all(hot / "Sent Files");
  }
}

// Between file systems the file is copied and the original removed, still
// without replacing anything.
TEST(PrintQueueFiles, MoveToAnotherFileSystemCopiesWithoutReplacing) {
  ScratchDir hot;
  struct stat here, there;
  if (stat(hot.path().c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  std::string pattern = "/dev/shm/corvada-move-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string target = pattern;
  for (const char* content : {"first", "second"}) {
    const std::string file = hot.Write("a.pdf", content);
    chmod(file.c_str(), 0640);
    EXPECT_EQ(PostProcessFile(false, target, "Copy", file, hot.path()), PostProcessResult::Moved);
    EXPECT_FALSE(fs::exists(file));
  }
  EXPECT_EQ(ReadWhole(target + "/a.pdf"), "first");
  EXPECT_EQ(ReadWhole(target + "/a - Copy.pdf"), "second");
  EXPECT_EQ(fs::status(target + "/a.pdf").permissions(), static_cast<fs::perms>(0640));
  fs::remove_all(target);
}

// An empty target never means the working folder of the process.
TEST(PrintQueueFiles, EmptyTargetUsesTheDefaultSubFolder) {
  ScratchDir hot, cwd;
  const fs::path previous = fs::current_path();
  fs::current_path(cwd.path());
  const PostProcessResult result = PostProcessFile(false, "", "Copy", hot.Write("c.pdf", "c"), hot.path());
  fs::current_path(previous);
  EXPECT_EQ(result, PostProcessResult::Moved);
  EXPECT_TRUE(FileNames(cwd.path()).empty());
  EXPECT_EQ(ReadWhole(hot / (GeneralSettings{}.MoveProcessedFilesPath + "/c.pdf")), "c");
}

// A target that cannot be made (a file stands in its place): the file gets
// "~" in place, so the watcher does not take it again, and nothing is lost.
TEST(PrintQueueFiles, ImpossibleMoveRenamesInPlace) {
  ScratchDir hot;
  hot.Write("blocker", "not a folder");
  const std::string first = hot.Write("a.pdf", "first");
  EXPECT_EQ(PostProcessFile(false, "blocker", "Copy", first, hot.path()), PostProcessResult::RenamedInPlace);
  const std::string second = hot.Write("a.pdf", "second");
  EXPECT_EQ(PostProcessFile(false, "blocker/inner", "Copy", second, hot.path()),
            PostProcessResult::RenamedInPlace);
  EXPECT_EQ(FileNames(hot.path()), (std::set<std::string>{"blocker", "a.pdf~", "a - Copy.pdf~"}));
  EXPECT_EQ(ReadWhole(hot / "a.pdf~"), "first");
  EXPECT_EQ(ReadWhole(hot / "a - Copy.pdf~"), "second");
}

TEST(PrintQueueFiles, RecycledFilesGoToTheTrash) {
  ScratchDir hot;
  const std::string file = hot.Write("trash me.pdf", "bin");
  EXPECT_EQ(PostProcessFile(true, "Sent Files", "Copy", file, hot.path()), PostProcessResult::Recycled);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(hot / "Sent Files"));
  EXPECT_EQ(ReadWhole(TrashFilesFolder() + "/trash me.pdf"), "bin");
}

// Workers of different printers move files of the same name into one folder
// at the same moment: each lands under a name of its own.
TEST(PrintQueueFiles, SimultaneousMovesNeverOverwrite) {
  constexpr int kFiles = 24;
  ScratchDir target;
  std::vector<std::unique_ptr<ScratchDir>> hots;
  for (int i = 0; i < kFiles; ++i) {
    hots.push_back(std::make_unique<ScratchDir>());
    hots.back()->Write("same.pdf", "from " + std::to_string(i));
  }
  std::atomic<bool> go{false};
  std::vector<std::thread> movers;
  for (int i = 0; i < kFiles; ++i) {
    movers.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      (void)PostProcessFile(false, target.path(), "Copy", *hots[i] / "same.pdf", hots[i]->path());
    });
  }
  go = true;
  for (auto& mover : movers) mover.join();
  std::set<std::string> contents;
  for (const std::string& name : FileNames(target.path())) contents.insert(ReadWhole(target / name));
  EXPECT_EQ(contents.size(), static_cast<std::size_t>(kFiles));
  for (auto& hot : hots) EXPECT_TRUE(FileNames(hot->path()).empty());
}

// ---- Workers ----

// Accepts one connection and reads nothing until opened; a small receive
// buffer makes a large job wait in the sender.
class GatedPrinter {
 public:
  GatedPrinter() {
    m_listen = LoopbackListener(4096, &m_port);
    m_thread = std::thread([this] { Run(); });
  }
  ~GatedPrinter() {
    Open();
    m_stop = true;
    m_thread.join();
    close(m_listen);
  }
  int port() const { return m_port; }
  void Open() { m_open = true; }
  bool connected() const { return m_connected; }
  bool finished() const { return m_finished; }
  std::string bytes() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_bytes;
  }

 private:
  void Run() {
    pollfd listenFd{m_listen, POLLIN, 0};
    while (!m_stop && poll(&listenFd, 1, 20) <= 0) {
    }
    if (m_stop) return;
    const int client = accept(m_listen, nullptr, nullptr);
    m_connected = true;
    while (!m_open && !m_stop) std::this_thread::sleep_for(5ms);
    char buffer[65536];
    for (;;) {
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      std::lock_guard<std::mutex> hold(m_mutex);
      m_bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(client);
    m_finished = true;
  }

  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_open{false}, m_stop{false}, m_connected{false}, m_finished{false};
  mutable std::mutex m_mutex;
  std::string m_bytes;
  std::thread m_thread;
};

class PrintQueueTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(WaitForIdleWorkers(m_queue)); }

  PrintJobPtr Job(const PrinterEntryPtr& printer, const std::string& folder, const std::string& file,
                  std::string_view setting = kDefaultSettingId) {
    return MakePrintJob(folder, *printer, setting, {file});
  }

  HistoryFolder m_history;
  std::shared_ptr<TestWorkerHost> m_host = std::make_shared<TestWorkerHost>();
  PrintQueue m_queue;
};

// A printer that blocks its sender does not hold up another printer.
TEST_F(PrintQueueTest, TwoPrintersPrintInParallel) {
  ScratchDir hot;
  GatedPrinter slow;
  LoopbackPrinter fast;
  const std::string big = PatternBytes(16 * 1'048'576);
  const std::string bigFile = hot.Write("big.prn", big);
  const std::string smallFile = hot.Write("small.prn", "small");
  auto slowPrinter = NetworkPrinter("127.0.0.1", slow.port(), HeaderPlugin());
  auto fastPrinter = NetworkPrinter("127.1", fast.port(), HeaderPlugin());

  ASSERT_TRUE(m_queue.QueuePrintJob(Job(slowPrinter, hot.path(), bigFile), m_host));
  ASSERT_TRUE(WaitUntil([&] { return slow.connected(); }));
  ASSERT_TRUE(m_queue.QueuePrintJob(Job(fastPrinter, hot.path(), smallFile), m_host));
  ASSERT_TRUE(fast.WaitForClosedConnections(1));
  EXPECT_FALSE(slow.finished());
  EXPECT_TRUE(m_queue.AreJobsActive());

  slow.Open();
  ASSERT_TRUE(WaitForIdleWorkers(m_queue));
  EXPECT_TRUE(slow.bytes() == HeaderFor(bigFile) + big);
  EXPECT_EQ(fast.Connections().at(0), HeaderFor(smallFile) + "small");
  EXPECT_EQ(FileNames(hot / "Sent Files"), (std::set<std::string>{"big.prn", "small.prn"}));
  EXPECT_FALSE(m_queue.AreJobsActive());
}

// A printer's jobs count as active until its last sent file has left the
// hot folder: the application must not show it idle, or let the process end,
// while a printed file could still be printed again.
TEST_F(PrintQueueTest, JobsStayActiveUntilTheLastSentFileWasMoved) {
  ScratchDir hot;
  // A target on another file system makes every move a copy, slow enough to
  // be seen from here.
  std::string target = "/dev/shm/corvada-test-XXXXXX";
  if (!fs::is_directory("/dev/shm") || !::mkdtemp(target.data())) GTEST_SKIP() << "no /dev/shm";
  struct Remove {
    std::string path;
    ~Remove() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } removeTarget{target};
  struct stat hotState {
  }, targetState{};
  ASSERT_EQ(::stat(hot.path().c_str(), &hotState), 0);
  ASSERT_EQ(::stat(target.c_str(), &targetState), 0);
  if (hotState.st_dev == targetState.st_dev)
    GTEST_SKIP() << "/dev/shm is on the temporary folder's file system";
  m_host->general.MoveProcessedFilesPath = target;
  LoopbackPrinter printer;
  auto entry = NetworkPrinter("127.0.0.1", printer.port(), HeaderPlugin());
  const std::string content = PatternBytes(4 * 1'048'576);
  for (int i = 0; i < 6; ++i)
    ASSERT_TRUE(m_queue.QueuePrintJob(
        Job(entry, hot.path(), hot.Write("file-" + std::to_string(i) + ".prn", content)), m_host));
  // No pause between looks: the moment the jobs end is what counts.
  const auto giveUp = std::chrono::steady_clock::now() + 60s;
  while (m_queue.AreJobsActive() && std::chrono::steady_clock::now() < giveUp) {
  }
  EXPECT_EQ(FileNames(target).size(), 6u);
  EXPECT_TRUE(FileNames(hot.path()).empty());
  ASSERT_TRUE(WaitForIdleWorkers(m_queue));
  EXPECT_EQ(printer.Connections().size(), 6u);
}

// Two hot folders on one printer feed one worker in queue order; a file
// queued twice prints once.
TEST_F(PrintQueueTest, OnePrinterPrintsInQueueOrderAndEachFileOnce) {
  ScratchDir first, second;
  LoopbackPrinter printer;
  auto entry = NetworkPrinter("127.0.0.1", printer.port(), HeaderPlugin());
  const std::string a = first.Write("a.prn", "A"), b = second.Write("b.prn", "B"),
                    c = first.Write("c.prn", "C");
  {
    // Held while queueing, so the worker sees all four jobs at once.
    auto hold = m_queue.Lock();
    for (const auto& [folder, file] : {std::pair{&first, a}, {&second, b}, {&first, a}, {&first, c}})
      ASSERT_TRUE(m_queue.QueuePrintJob(Job(entry, folder->path(), file), m_host));
    EXPECT_TRUE(m_queue.AreJobsActive());
  }
  ASSERT_TRUE(WaitForIdleWorkers(m_queue));
  const auto received = printer.Connections();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0], HeaderFor(a) + "A");
  EXPECT_EQ(received[1], HeaderFor(b) + "B");
  EXPECT_EQ(received[2], HeaderFor(c) + "C");
  EXPECT_EQ(m_history.Records().size(), 3u);
  // One event as the worker took its first job and one as it ended: none per
  // job in between.
  EXPECT_EQ(m_host->states.load(), 2);
}

// A file that someone keeps writing is given up after its waits: it stays,
// the history says it was not printed, and the worker goes on.
TEST_F(PrintQueueTest, FileInUseIsLeftAndRecorded) {
  ScratchDir hot;
  LoopbackPrinter printer;
  auto entry = NetworkPrinter("127.0.0.1", printer.port(), HeaderPlugin());
  m_host->timings.attemptsPerFile = 3;
  const std::string busy = hot.Write("busy.prn", "partial");
  FileDescriptor writer(open(busy.c_str(), O_WRONLY | O_APPEND));
  ASSERT_TRUE(writer.valid());
  const std::string free = hot.Write("free.prn", "free");
  ASSERT_TRUE(m_queue.QueuePrintJob(Job(entry, hot.path(), busy), m_host));
  ASSERT_TRUE(m_queue.QueuePrintJob(Job(entry, hot.path(), free), m_host));
  ASSERT_TRUE(WaitForIdleWorkers(m_queue));

  EXPECT_EQ(FileNames(hot.path()), std::set<std::string>{"busy.prn"});
  const auto received = printer.Connections();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], HeaderFor(free) + "free");
  const auto records = m_history.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].file, busy);
  EXPECT_EQ(records[0].result, kJobNotPrinted);
  EXPECT_EQ(records[0].hotFolder, hot.path());
  EXPECT_EQ(records[1].result, kJobPrinted);
}

TEST_F(PrintQueueTest, FailedOrUnsentFilesStayWhereTheyAre) {
  ScratchDir hot;
  LoopbackPrinter printer;
  // The printer is down.
  m_host->general.DeleteProcessedFiles = true;
  auto down = NetworkPrinter("127.0.0.1", ClosedLoopbackPort(), HeaderPlugin());
  const std::string failed = hot.Write("failed.prn", "f");
  ASSERT_TRUE(m_queue.QueuePrintJob(Job(down, hot.path(), failed), m_host));
  // The hot folder's setting no longer exists.
  auto entry = NetworkPrinter("127.0.0.1", printer.port(), HeaderPlugin());
  const std::string orphan = hot.Write("orphan.prn", "o");
  ASSERT_TRUE(
      m_queue.QueuePrintJob(Job(entry, hot.path(), orphan, "5A1C0E2B-0000-4000-8000-000000000000"), m_host));
  ASSERT_TRUE(WaitForIdleWorkers(m_queue));

  EXPECT_EQ(FileNames(hot.path()), (std::set<std::string>{"failed.prn", "orphan.prn"}));
  EXPECT_TRUE(printer.Connections().empty());
  EXPECT_TRUE(FileNames(TrashFilesFolder()).count("failed.prn") == 0);
  const auto records = m_history.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].file, failed);
  EXPECT_EQ(records[0].result, kJobNotPrinted);
}

// The worker waits on a file held open; meanwhile a hot folder stops.
TEST_F(PrintQueueTest, StopModesDropQueuedJobsOrCancelTheWorker) {
  for (const WorkerStopMode mode : {WorkerStopMode::DropFolderJobs, WorkerStopMode::CancelWorker}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ScratchDir stopped, other;
    LoopbackPrinter printer;
    auto entry = NetworkPrinter("127.0.0.1", printer.port(), HeaderPlugin());
    m_host->timings.attemptsPerFile = 1'000'000;
    const std::string held = stopped.Write("held.prn", "held");
    auto writer = std::make_unique<FileDescriptor>(open(held.c_str(), O_WRONLY | O_APPEND));
    const std::string queued = stopped.Write("queued.prn", "queued");
    const std::string kept = other.Write("kept.prn", "kept");
    const int started = m_host->states;
    ASSERT_TRUE(m_queue.QueuePrintJob(Job(entry, stopped.path(), held), m_host));
    ASSERT_TRUE(WaitUntil([&] { return m_host->states > started; }));  // held.prn is in hand
    ASSERT_TRUE(m_queue.QueuePrintJob(Job(entry, stopped.path(), queued), m_host));
    ASSERT_TRUE(m_queue.QueuePrintJob(Job(entry, other.path(), kept), m_host));

    m_queue.ApplyToPrinterWorkers(mode, entry->GetIdentity().ToIdString(), stopped.path() + "/");
    writer.reset();
    ASSERT_TRUE(WaitForIdleWorkers(m_queue));

    std::set<std::string> printed;
    for (const auto& [name, bytes] : JobsByFileName(printer.Connections())) printed.insert(name);
    if (mode == WorkerStopMode::DropFolderJobs) {
      // The file in hand finishes; the other folder's job still prints.
      EXPECT_EQ(printed, (std::set<std::string>{"held.prn", "kept.prn"}));
      EXPECT_EQ(FileNames(stopped.path()), std::set<std::string>{"queued.prn"});
    } else {
      EXPECT_TRUE(printed.empty());
      EXPECT_EQ(FileNames(stopped.path()), (std::set<std::string>{"held.prn", "queued.prn"}));
      EXPECT_EQ(FileNames(other.path()), std::set<std::string>{"kept.prn"});
    }
  }
}

TEST_F(PrintQueueTest, WorkerStateReachesTheApplicationUntilDetached) {
  ScratchDir hot;
  LoopbackPrinter printer;
  auto entry = NetworkPrinter("127.0.0.1", printer.port(), HeaderPlugin());
  wxInitializer initializer;  // events are queued through the application object
  ASSERT_TRUE(initializer.IsOk());
  wxEvtHandler application;
  int events = 0;
  application.Bind(EVT_WORKER_STATE, [&](wxThreadEvent& event) {
    EXPECT_EQ(event.GetId(), 0);
    ++events;
  });
  auto host = std::make_shared<EventPrintWorkerHost>(&application);
  struct Host : TestWorkerHost {
    std::shared_ptr<EventPrintWorkerHost> events;
    void PostWorkerState() override { events->PostWorkerState(); }
  };
  auto steered = std::make_shared<Host>();
  steered->events = host;
  ASSERT_TRUE(m_queue.QueuePrintJob(Job(entry, hot.path(), hot.Write("one.prn", "1")), steered));
  ASSERT_TRUE(WaitForIdleWorkers(m_queue));
  wxAppConsole::GetInstance()->ProcessPendingEvents();  // a handler alone hands out one event per call
  EXPECT_EQ(events, 2);

  host->Detach();
  ASSERT_TRUE(m_queue.QueuePrintJob(Job(entry, hot.path(), hot.Write("two.prn", "2")), steered));
  ASSERT_TRUE(WaitForIdleWorkers(m_queue));
  wxAppConsole::GetInstance()->ProcessPendingEvents();
  EXPECT_EQ(events, 2);
}

}  // namespace

namespace {

// A job handed over while the printer's cancelled worker is still winding
// down (a hot-folder restart that cancelled jobs) is printed by a new worker.
TEST_F(PrintQueueTest, JobQueuedRightAfterCancelIsPrinted) {
  ScratchDir hot;
  LoopbackPrinter printer;
  auto entry = NetworkPrinter("127.0.0.1", printer.port(), HeaderPlugin());
  m_host->timings.attemptsPerFile = 1'000'000;
  // The first file is held open, so its worker waits and is still there.
  const std::string held = hot.Write("held.prn", "held");
  auto writer = std::make_unique<FileDescriptor>(open(held.c_str(), O_WRONLY | O_APPEND));
  const int started = m_host->states;
  ASSERT_TRUE(m_queue.QueuePrintJob(Job(entry, hot.path(), held), m_host));
  ASSERT_TRUE(WaitUntil([&] { return m_host->states > started; }));
  m_queue.CancelAllPrinterWorkers();
  const std::string fresh = hot.Write("fresh.prn", "fresh");
  ASSERT_TRUE(m_queue.QueuePrintJob(Job(entry, hot.path(), fresh), m_host));
  writer.reset();
  ASSERT_TRUE(WaitForIdleWorkers(m_queue));
  std::set<std::string> printed;
  for (const auto& [name, bytes] : JobsByFileName(printer.Connections())) printed.insert(name);
  EXPECT_EQ(printed, std::set<std::string>{"fresh.prn"});
  EXPECT_EQ(FileNames(hot.path()).count("fresh.prn"), 0u);
}

// A cancel reaches a worker whose printer has stopped reading, long before
// the I/O time-out (60 s here) would end the send.
TEST_F(PrintQueueTest, CancelReachesAStalledRawSend) {
  ScratchDir hot;
  GatedPrinter slow;
  auto entry = NetworkPrinter("127.0.0.1", slow.port(), HeaderPlugin());
  const std::string big = hot.Write("big.prn", PatternBytes(64 * 1'048'576));
  ASSERT_TRUE(m_queue.QueuePrintJob(Job(entry, hot.path(), big), m_host));
  ASSERT_TRUE(WaitUntil([&] { return slow.connected(); }));
  std::this_thread::sleep_for(500ms);  // the socket buffers are full by now
  m_queue.CancelAllPrinterWorkers();
  EXPECT_TRUE(WaitForIdleWorkers(m_queue, std::chrono::seconds(30)));
  slow.Open();
}

// A file another engine has claimed (another session on the same folder
// holds its lock) waits here rather than being dropped: once its holder is
// gone and the file is still there, the kernel has released the lock and the
// file prints here; a file the holder printed and moved away prints nowhere
// else.
TEST_F(PrintQueueTest, FileClaimedElsewhereIsTakenOverOnceItsHolderIsGone) {
  ScratchDir hot, elsewhere;
  LoopbackPrinter printer;
  auto entry = NetworkPrinter("127.0.0.1", printer.port(), HeaderPlugin());
  m_host->timings.claimRetry = 50ms;
  const std::string orphaned = hot.Write("orphaned.prn", "orphaned");
  const std::string taken = hot.Write("taken.prn", "taken");
  auto holdOrphaned = std::make_unique<FileDescriptor>(open(orphaned.c_str(), O_RDONLY));
  auto holdTaken = std::make_unique<FileDescriptor>(open(taken.c_str(), O_RDONLY));
  ASSERT_EQ(flock(holdOrphaned->get(), LOCK_EX), 0);
  ASSERT_EQ(flock(holdTaken->get(), LOCK_EX), 0);
  const int started = m_host->states;
  ASSERT_TRUE(m_queue.QueuePrintJob(Job(entry, hot.path(), orphaned), m_host));
  ASSERT_TRUE(m_queue.QueuePrintJob(Job(entry, hot.path(), taken), m_host));
  ASSERT_TRUE(WaitUntil([&] { return m_host->states > started; }));  // the worker runs
  std::this_thread::sleep_for(300ms);  // both jobs were started, and several retries meet the claims
  EXPECT_TRUE(printer.Connections().empty());
  EXPECT_TRUE(m_queue.AreJobsActive()) << "claimed files are waited for";

  fs::rename(taken, elsewhere / "taken.prn");  // its holder printed it
  holdTaken.reset();
  holdOrphaned.reset();  // this holder died
  ASSERT_TRUE(WaitForIdleWorkers(m_queue));
  const auto received = printer.Connections();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], HeaderFor(orphaned) + "orphaned");
  EXPECT_EQ(FileNames(hot / "Sent Files"), std::set<std::string>{"orphaned.prn"});
  const auto records = m_history.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].file, orphaned);
  EXPECT_EQ(records[0].result, kJobPrinted);
}

// Many printers at once under a small limit of open files: the workers'
// sends share a budget of descriptors, so none fails for want of one. Each
// file prints once, and none is recorded as not printed.
TEST_F(PrintQueueTest, ManyPrintersUnderASmallOpenFileLimitPrintEveryFile) {
  constexpr int kPrinters = 300;
  ScratchDir hot;
  LoopbackPrinter printer;
  ASSERT_TRUE(printer.ok());
  std::vector<PrintJobPtr> jobs;
  std::set<std::string> names;
  for (int i = 0; i < kPrinters; ++i) {
    // Spellings of 127.0.0.1 with leading zeros: printers of their own.
    const std::string key = "127." + std::string(1 + i % 20, '0') + "." + std::string(1 + i / 20, '0') + ".1";
    const std::string name = "file-" + std::to_string(i) + ".prn";
    names.insert(name);
    jobs.push_back(
        Job(NetworkPrinter(key, printer.port(), HeaderPlugin()), hot.path(), hot.Write(name, name)));
  }
  struct SmallLimit {
    rlimit saved{};
    SmallLimit() {
      getrlimit(RLIMIT_NOFILE, &saved);
      rlimit low = saved;
      low.rlim_cur = 256;
      setrlimit(RLIMIT_NOFILE, &low);
    }
    ~SmallLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
  };
  {
    const SmallLimit limit;
    ASSERT_TRUE(m_queue.QueuePrintJobs(jobs, m_host));
    EXPECT_TRUE(printer.WaitForClosedConnections(kPrinters, 300s))
        << printer.ClosedConnections() << " of " << kPrinters << " printed";
    EXPECT_TRUE(WaitForIdleWorkers(m_queue, 300s));
  }
  int duplicates = 0;
  const auto printed = JobsByFileName(printer.Connections(), &duplicates);
  EXPECT_EQ(duplicates, 0);
  for (const std::string& name : names) EXPECT_EQ(printed.count(name), 1u) << name;
  EXPECT_EQ(FileNames(hot / "Sent Files"), names);
  for (const auto& record : m_history.Records()) EXPECT_EQ(record.result, kJobPrinted) << record.file;
}

}  // namespace

}  // namespace corvada
