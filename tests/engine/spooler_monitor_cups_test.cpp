// The monitor against the private cupsd: real jobs that complete, are
// cancelled, or are aborted by the server, each recorded in the job history.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/job_history.h"
#include "engine/spooler_monitor.h"
#include "tests/support/job_history_records.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A loopback port nobody listens on.
int ClosedPort() {
  // Binding to port 0 lets the kernel pick a free loopback port; getsockname reads it back and
  // closing the socket leaves that port with no listener.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  close(fd);
  return ntohs(addr.sin_port);
}

// Each test gets its own temporary root as CORVADA_SHARED_DIR and its own queues on the private
// cupsd; TearDown deletes both.
class SpoolerMonitorCupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UsePrivateCupsd()) << "the private cupsd fixture is not running";
    char pattern[] = "/tmp/corvada-monitor-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    setenv("CORVADA_SHARED_DIR", m_root.c_str(), 1);
    m_document = m_root / "page.prn";
    std::ofstream(m_document) << "raw page data\n";
  }
  void TearDown() override {
    for (const auto& queue : m_queues) RemoveQueue(queue);
    fs::remove_all(m_root);
  }

  // The name is recorded even when adding fails, so TearDown still tries to remove the queue.
  std::string AddQueue(const std::string& deviceUri) {
    std::string name = UniqueQueueName("Monitor");
    std::string error;
    EXPECT_TRUE(AddRawQueue(name, deviceUri, &error)) << error;
    m_queues.push_back(name);
    return name;
  }
  // Puts "-h <server>" right after the program name, so the command goes to the private cupsd; for
  // example {"cancel", "12"} becomes {"cancel", "-h", server, "12"}. argv must not be empty.
  int Admin(const std::vector<std::string>& argv) {
    std::vector<std::string> full{argv[0], "-h", PrivateCupsdServer()};
    full.insert(full.end(), argv.begin() + 1, argv.end());
    std::string output;
    int rc = RunProgram(full, &output);
    EXPECT_EQ(rc, 0) << argv[0] << ": " << output;
    return rc;
  }
  // Submits the document with lp; returns the job id (0 on failure).
  std::uint32_t Submit(const std::string& queue) {
    std::string output;
    int rc = RunProgram({"lp", "-h", PrivateCupsdServer(), "-d", queue, m_document.string()}, &output);
    EXPECT_EQ(rc, 0) << output;
    // "request id is <queue>-<id> (1 file(s))"
    auto dash = output.rfind('-', output.find(" ("));
    return dash == std::string::npos ? 0 : static_cast<std::uint32_t>(std::atoi(output.c_str() + dash + 1));
  }
  // Job states come from the live cupsd through GetSpoolerJobState, and every outcome goes to the
  // job history that History() reads back.
  SpoolerJobMonitor MakeMonitor() {
    return SpoolerJobMonitor(
        GetSpoolerJobState,
        [](const std::string& document, const std::string& printer, const std::string& hotFolder,
           std::uint8_t result) { RecordJobHistory(document, printer, hotFolder, result); },
        SpoolerJobMonitor::Timings{100ms, 5000ms});
  }
  std::vector<JobHistoryRecord> History() {
    bool ok = false;
    std::vector<JobHistoryRecord> records = ReadJobHistoryRecords(&ok);
    EXPECT_TRUE(ok);
    return records;
  }

  fs::path m_root;
  fs::path m_document;
  std::vector<std::string> m_queues;
};

TEST_F(SpoolerMonitorCupsTest, CompletedJobIsRecordedAsPrinted) {
  LoopbackPrinter printer;
  ASSERT_TRUE(printer.ok());
  const std::string queue = AddQueue(printer.DeviceUri());
  const std::uint32_t id = Submit(queue);
  ASSERT_NE(id, 0u);

  SpoolerJobMonitor monitor = MakeMonitor();
  ASSERT_TRUE(monitor.Register(queue, id, m_document.string(), "/hot"));
  // StopWhenIdle returns true only after the watched job has ended and been recorded within the
  // limit.
  ASSERT_TRUE(monitor.StopWhenIdle(60s));

  const auto records = History();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].file, m_document.string());
  EXPECT_EQ(records[0].printer, queue);
  EXPECT_EQ(records[0].hotFolder, "/hot");
  EXPECT_EQ(records[0].result, kJobPrinted);
  ASSERT_TRUE(printer.WaitForClosedConnections(1));
  // The queue is raw, so the printer receives the document bytes unchanged.
  EXPECT_EQ(printer.Connections()[0], "raw page data\n");
}

TEST_F(SpoolerMonitorCupsTest, JobCancelledOnDisabledQueueIsRecordedAsNotPrinted) {
  LoopbackPrinter printer;
  ASSERT_TRUE(printer.ok());
  const std::string queue = AddQueue(printer.DeviceUri());
  // With the queue disabled the job stays queued and never reaches the printer, so it is still
  // unfinished when it is cancelled.
  Admin({"cupsdisable", queue});
  const std::uint32_t id = Submit(queue);
  ASSERT_NE(id, 0u);

  SpoolerJobMonitor monitor = MakeMonitor();
  ASSERT_TRUE(monitor.Register(queue, id, m_document.string(), ""));
  // The job waits on the stopped queue until it is cancelled.
  std::this_thread::sleep_for(500ms);
  // After 500 ms the job is still watched and has no record, which shows that waiting is not taken
  // as an outcome.
  EXPECT_EQ(monitor.WatchedJobCount(), 1u);
  EXPECT_TRUE(History().empty());
  Admin({"cancel", std::to_string(id)});
  ASSERT_TRUE(monitor.StopWhenIdle(60s));

  const auto records = History();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result, kJobNotPrinted);
  EXPECT_TRUE(printer.Connections().empty());
}

TEST_F(SpoolerMonitorCupsTest, JobAbortedByUnreachableDeviceIsRecordedAsNotPrinted) {
  // contimeout=1 makes the socket backend give up on the closed port after one second.
  const std::string queue = AddQueue("socket://127.0.0.1:" + std::to_string(ClosedPort()) + "/?contimeout=1");
  // The abort-job policy makes a backend failure end the job as aborted instead of stopping the
  // queue.
  Admin({"lpadmin", "-p", queue, "-o", "printer-error-policy=abort-job"});
  const std::uint32_t id = Submit(queue);
  ASSERT_NE(id, 0u);

  SpoolerJobMonitor monitor = MakeMonitor();
  ASSERT_TRUE(monitor.Register(queue, id, m_document.string(), "/hot"));
  // The limit is longer than in the other tests because the job only ends after the backend has
  // failed.
  ASSERT_TRUE(monitor.StopWhenIdle(120s));

  const auto records = History();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result, kJobNotPrinted);
  // CUPS still reports the finished job as Aborted, which ties the "not printed" record to a
  // server abort.
  EXPECT_EQ(GetSpoolerJobState(id), SpoolerJobState::Aborted);
}

}  // namespace

}  // namespace corvada
