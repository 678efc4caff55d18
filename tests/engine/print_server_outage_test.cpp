// A print server that goes away and comes back: hot-folder files dropped
// while it is away wait for it and print once it answers; a job it refuses
// fails as before. The test runs a cupsd of its own, which it stops and
// starts again on the same port (the shared fixture serves other tests).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "engine/accepted_files.h"
#include "engine/hot_folder.h"
#include "engine/spooler_monitor.h"
#include "tests/engine/hot_folder_support.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A cupsd of the test's own, shared by the tests of this program: every CUPS
// client of the process talks to it, and a test may stop it and start it again.
class OutageServer {
 public:
  OutageServer() : m_cupsd(m_state.path()) {
    if (m_cupsd.ok()) setenv("CUPS_SERVER", m_cupsd.Server().c_str(), 1);
  }
  const std::string& server() const { return m_cupsd.Server(); }

  // Stops the server; its queues and port stay for Resume.
  bool Halt() {
    m_halted = true;
    return m_cupsd.Pause();
  }
  bool Resume() {
    if (!m_halted) return true;
    m_halted = !m_cupsd.Resume();
    return !m_halted;
  }

  // A raw queue printing to deviceUri; a refusing one takes no jobs.
  bool AddQueue(const std::string& name, const std::string& deviceUri, bool refusing = false) {
    std::string output;
    if (RunProgram({"lpadmin", "-h", server(), "-p", name, "-E", "-v", deviceUri}, &output) != 0) {
      ADD_FAILURE() << output;
      return false;
    }
    return !refusing || RunProgram({"cupsreject", "-h", server(), name}) == 0;
  }

 private:
  ScratchDir m_state;
  OwnCupsd m_cupsd;
  bool m_halted = false;
};

OutageServer& Cupsd() {
  static OutageServer cupsd;
  return cupsd;
}

PrinterEntryPtr QueuePrinter(const std::string& queue) {
  PrinterIdentity identity(Utf8ToWide(queue), Utf8ToWide(queue), PrinterKind::Local);
  return MakeLocalPrinterEntry(identity, HeaderPlugin());
}

class PrintServerOutage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Cupsd().server().empty()) << "the test's own cupsd did not start";
    ASSERT_TRUE(m_printer.ok());
    SetAcceptedFilesJournalPath(m_journal / "accepted-files.journal");
    m_host->timings.serverRetryFirst = 50ms;
    m_host->timings.serverRetryMax = 500ms;
  }
  void TearDown() override {
    // Whatever failed, the next test finds the server running.
    (void)Cupsd().Resume();
    m_queue.SetExitInProgress(false);
    EXPECT_TRUE(WaitForIdleWorkers(m_queue));
    SetAcceptedFilesJournalPath("");
  }

  // Moves a new file into folder and returns its path there.
  std::string Drop(const ScratchDir& folder, const std::string& name) {
    const std::string path = folder / name;
    fs::rename(m_staging.Write(name, "%% " + name + " %%\n"), path);
    return path;
  }

  std::size_t Accepted() const { return GetAcceptedFilesCounts().accepted; }

  HistoryFolder m_history;
  ScratchDir m_journal, m_staging;
  LoopbackPrinter m_printer;
  std::shared_ptr<TestWorkerHost> m_host = std::make_shared<TestWorkerHost>();
  PrintQueue m_queue;
};

// A ten-second outage: the files dropped meanwhile stay in their folder and
// in the journal, without a record, and print once each after the server is
// back. A queue that refuses jobs still fails its file with a record.
TEST_F(PrintServerOutage, FilesDroppedWhileTheServerIsAwayPrintOnceItAnswers) {
  const std::string queue = UniqueQueueName("Outage");
  const std::string refusing = UniqueQueueName("Refusing");
  ASSERT_TRUE(Cupsd().AddQueue(queue, m_printer.DeviceUri()));
  ASSERT_TRUE(Cupsd().AddQueue(refusing, m_printer.DeviceUri(), true));
  ScratchDir toQueue, toRefusing;
  ActiveHotFolder queueFolder(m_queue, m_host, QueuePrinter(queue), std::string(kDefaultSettingId),
                              toQueue.path(), false, FastHotFolderTimings());
  ActiveHotFolder refusingFolder(m_queue, m_host, QueuePrinter(refusing), std::string(kDefaultSettingId),
                                 toRefusing.path(), false, FastHotFolderTimings());

  // One file before: the worker's connection to the server is in use when
  // the server goes.
  std::set<std::string> printed{Drop(toQueue, "before.prn")};
  ASSERT_TRUE(m_printer.WaitForClosedConnections(1, 60s));

  ASSERT_TRUE(Cupsd().Halt());
  const auto outageEnds = std::chrono::steady_clock::now() + 10s;
  for (int i = 0; i < 10; ++i) printed.insert(Drop(toQueue, "during-" + std::to_string(i) + ".prn"));
  const std::string refused = Drop(toRefusing, "refused.prn");
  // Handed to the workers (which find no server), or, as before, failed.
  EXPECT_TRUE(WaitUntil([&] { return Accepted() >= 11 || m_history.Records().size() >= 11; }));
  std::this_thread::sleep_until(outageEnds);  // the outage's length, not a condition
  for (const std::string& file : printed)
    EXPECT_TRUE(file.find("during-") == std::string::npos || fs::exists(file)) << file;
  ASSERT_TRUE(Cupsd().Resume());

  EXPECT_TRUE(m_printer.WaitForClosedConnections(printed.size(), 120s))
      << m_printer.ClosedConnections() << " of " << printed.size() << " printed";
  EXPECT_TRUE(WaitUntil([&] { return m_history.Records().size() >= printed.size() + 1; }, 120s));
  queueFolder.Stop(WorkerStopMode::KeepJobs);
  refusingFolder.Stop(WorkerStopMode::KeepJobs);
  ASSERT_TRUE(WaitForIdleWorkers(m_queue));
  ASSERT_TRUE(StopSpoolerMonitorWhenIdle(60s));

  int duplicates = 0;
  const auto jobs = JobsByFileName(m_printer.Connections(), &duplicates);
  EXPECT_EQ(duplicates, 0);
  for (const std::string& file : printed) {
    const std::string name = fs::path(file).filename();
    EXPECT_EQ(jobs.count(name), 1u) << name;
    EXPECT_FALSE(fs::exists(file)) << file << " left in its folder";
  }
  EXPECT_EQ(FileNames(toQueue / "Sent Files").size(), printed.size());
  std::map<std::string, std::vector<int>> results;
  for (const auto& record : m_history.Records()) results[record.file].push_back(record.result);
  for (const std::string& file : printed) EXPECT_EQ(results[file], std::vector<int>{kJobPrinted}) << file;
  EXPECT_EQ(results[refused], std::vector<int>{kJobNotPrinted});
  EXPECT_TRUE(fs::exists(refused));
  EXPECT_EQ(GetAcceptedFilesCounts().files, 0u);
}

// A file waiting for the server: the user's cancel ends it with its record
// and lets the journal go; the exit's cancel leaves it to the next start.
TEST_F(PrintServerOutage, CancelWhileWaitingForTheServerBehavesAsBefore) {
  const std::string queue = UniqueQueueName("Waiting");
  ASSERT_TRUE(Cupsd().AddQueue(queue, m_printer.DeviceUri()));
  ASSERT_TRUE(Cupsd().Halt());
  for (const bool exiting : {false, true}) {
    SCOPED_TRACE(exiting ? "exit" : "user cancel");
    ScratchDir folder;
    const std::size_t recordsBefore = m_history.Records().size();
    ActiveHotFolder hotFolder(m_queue, m_host, QueuePrinter(queue), std::string(kDefaultSettingId),
                              folder.path(), false, FastHotFolderTimings());
    const std::string file = Drop(folder, "waiting.prn");
    ASSERT_TRUE(WaitUntil([&] { return Accepted() >= 1 || m_history.Records().size() > recordsBefore; }));
    ASSERT_TRUE(WaitUntil([&] { return m_queue.AreJobsActive(); }));
    m_queue.SetExitInProgress(exiting);
    hotFolder.Stop(WorkerStopMode::CancelWorker);
    ASSERT_TRUE(WaitForIdleWorkers(m_queue));
    m_queue.SetExitInProgress(false);
    const auto records = m_history.Records();
    EXPECT_TRUE(fs::exists(file));
    if (exiting) {
      EXPECT_EQ(records.size(), recordsBefore);
      EXPECT_EQ(Accepted(), 1u);
      ForgetAcceptedFilesOutside({});
    } else {
      ASSERT_EQ(records.size(), recordsBefore + 1);
      EXPECT_EQ(records.back().file, file);
      EXPECT_EQ(records.back().result, kJobNotPrinted);
      EXPECT_EQ(GetAcceptedFilesCounts().files, 0u);
    }
  }
  EXPECT_EQ(m_printer.ClosedConnections(), 0u);
}

}  // namespace

}  // namespace corvada
