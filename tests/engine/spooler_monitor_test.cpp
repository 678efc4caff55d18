#include "engine/spooler_monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/job_history.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;
using S = SpoolerJobState;

// A spooler whose jobs run through scripted states; the last state repeats.
class FakeSpooler {
 public:
  void Script(std::uint32_t id, std::vector<S> states) {
    std::lock_guard lock(m_mutex);
    m_scripts[id] = std::move(states);
  }
  S Query(std::uint32_t id) {
    std::lock_guard lock(m_mutex);
    ++m_queries[id];
    auto it = m_scripts.find(id);
    if (it == m_scripts.end()) return S::Gone;
    S state = it->second.front();
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return state;
  }
  int Queries(std::uint32_t id) {
    std::lock_guard lock(m_mutex);
    return m_queries[id];
  }

 private:
  std::mutex m_mutex;
  std::map<std::uint32_t, std::vector<S>> m_scripts;
  std::map<std::uint32_t, int> m_queries;
};

struct Record {
  std::string document, printer, hotFolder;
  std::uint8_t result;
  bool printed() const { return result == kJobPrinted; }
};

class SpoolerMonitorTest : public ::testing::Test {
 protected:
  std::unique_ptr<SpoolerJobMonitor> MakeMonitor(std::chrono::milliseconds poll = 1ms) {
    return std::make_unique<SpoolerJobMonitor>([this](std::uint32_t id) { return m_spooler.Query(id); },
                                               [this](const std::string& document, const std::string& printer,
                                                      const std::string& hotFolder, std::uint8_t result) {
                                                 std::lock_guard lock(m_mutex);
                                                 m_records.push_back({document, printer, hotFolder, result});
                                               },
                                               SpoolerJobMonitor::Timings{poll, 5000ms});
  }
  std::vector<Record> Records() {
    std::lock_guard lock(m_mutex);
    return m_records;
  }

  FakeSpooler m_spooler;
  std::mutex m_mutex;
  std::vector<Record> m_records;
};

TEST_F(SpoolerMonitorTest, EachJobIsRecordedOnceWithItsOutcome) {
  struct Case {
    const char* label;
    std::vector<S> states;
    bool printed;
  };
  const Case cases[] = {
      {"prints normally", {S::Pending, S::Processing, S::Completed}, true},
      {"cancelled by a user", {S::Pending, S::Canceled}, false},
      {"aborted after an error", {S::Processing, S::Aborted}, false},
      {"held, stopped, then cancelled", {S::Held, S::Stopped, S::Canceled}, false},
      {"server away for a while, then printed",
       {S::Unreachable, S::Unreachable, S::Processing, S::Completed},
       true},
      {"vanished from the spooler", {S::Pending, S::Gone}, false},
  };
  auto monitor = MakeMonitor();
  std::uint32_t id = 1;
  for (const auto& c : cases) {
    m_spooler.Script(id, c.states);
    ASSERT_TRUE(monitor->Register("Queue", id, std::string("/in/") + c.label, "/in"));
    ++id;
  }
  ASSERT_TRUE(monitor->StopWhenIdle(30s));
  EXPECT_EQ(monitor->WatchedJobCount(), 0u);

  const auto records = Records();
  ASSERT_EQ(records.size(), std::size(cases));
  for (const auto& c : cases) {
    int found = 0;
    for (const auto& r : records) {
      if (r.document != std::string("/in/") + c.label) continue;
      ++found;
      EXPECT_EQ(r.printed(), c.printed) << c.label;
      EXPECT_NE(r.result, kJobSubmitted) << c.label;
      EXPECT_EQ(r.printer, "Queue");
      EXPECT_EQ(r.hotFolder, "/in");
    }
    EXPECT_EQ(found, 1) << c.label;
  }
  // A finished job is not asked about again.
  EXPECT_EQ(m_spooler.Queries(2), 2);
}

TEST_F(SpoolerMonitorTest, StopNowEndsAWaitingThreadAndLeavesPendingJobsUnrecorded) {
  auto monitor = MakeMonitor(1h);
  m_spooler.Script(1, {S::Pending});
  ASSERT_TRUE(monitor->Register("Queue", 1, "/in/a.pdf", ""));
  EXPECT_TRUE(monitor->StopNow());
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(monitor->WatchedJobCount(), 0u);

  // After a stop nothing more is followed, and waiting for idle returns at once.
  m_spooler.Script(2, {S::Completed});
  EXPECT_FALSE(monitor->Register("Queue", 2, "/in/b.pdf", ""));
  EXPECT_TRUE(monitor->StopWhenIdle());
  EXPECT_TRUE(monitor->StopNow());
  EXPECT_TRUE(Records().empty());
}

TEST_F(SpoolerMonitorTest, IdleMonitorStopsAndStartsAgain) {
  auto monitor = MakeMonitor();
  // No thread yet: nothing to wait for.
  EXPECT_TRUE(monitor->StopWhenIdle());
  EXPECT_TRUE(monitor->StopWhenIdle());

  // The idle stop ended the thread; a new registration starts another one.
  m_spooler.Script(1, {S::Completed});
  ASSERT_TRUE(monitor->Register("Queue", 1, "/in/a.pdf", ""));
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (Records().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_TRUE(monitor->StopNow());
}

TEST_F(SpoolerMonitorTest, WaitingForIdleGivesUpAtItsLimit) {
  auto monitor = MakeMonitor();
  m_spooler.Script(1, {S::Held});
  ASSERT_TRUE(monitor->Register("Queue", 1, "/in/a.pdf", ""));
  EXPECT_FALSE(monitor->StopWhenIdle(20ms));
  EXPECT_EQ(monitor->WatchedJobCount(), 1u);
  // Still followed: when the job ends it is recorded and the thread ends.
  m_spooler.Script(1, {S::Canceled});
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (Records().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_FALSE(Records()[0].printed());
}

// A process about to end waits for the jobs that end by themselves; one that
// waits for someone is recorded as submitted at once, and so is whatever is
// still open when the wait runs out.
TEST_F(SpoolerMonitorTest, SettlingRecordsJobsThatWaitForSomeoneAsSubmitted) {
  struct Case {
    const char* label;
    std::vector<S> states;
    std::uint8_t result;
  };
  const Case cases[] = {
      {"prints", {S::Pending, S::Processing, S::Completed}, kJobPrinted},
      {"cancelled", {S::Pending, S::Canceled}, kJobNotPrinted},
      {"paused queue", {S::Pending, S::Paused}, kJobSubmitted},
      {"held", {S::Held}, kJobSubmitted},
      {"stopped while printing", {S::Processing, S::Stopped}, kJobSubmitted},
      {"server away, then printed", {S::Unreachable, S::Completed}, kJobPrinted},
  };
  auto monitor = MakeMonitor();
  std::uint32_t id = 1;
  for (const auto& c : cases) {
    m_spooler.Script(id, c.states);
    ASSERT_TRUE(monitor->Register("Office Laser", id++, std::string("/in/") + c.label, ""));
  }
  ASSERT_TRUE(monitor->StopWhenSettled(30s));
  EXPECT_EQ(monitor->WatchedJobCount(), 0u);
  const auto records = Records();
  ASSERT_EQ(records.size(), std::size(cases));
  for (const auto& c : cases) {
    const auto found = std::find_if(records.begin(), records.end(), [&](const Record& r) {
      return r.document == std::string("/in/") + c.label;
    });
    ASSERT_NE(found, records.end()) << c.label;
    EXPECT_EQ(found->result, c.result) << c.label;
    EXPECT_EQ(found->printer, "Office Laser");
  }

  // A job that stays pending on a running queue is waited for until the limit.
  auto slow = MakeMonitor();
  {
    std::lock_guard lock(m_mutex);
    m_records.clear();
  }
  m_spooler.Script(50, {S::Processing});
  ASSERT_TRUE(slow->Register("Queue", 50, "/in/slow.pdf", ""));
  EXPECT_FALSE(slow->StopWhenSettled(50ms));
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].result, kJobSubmitted);
  EXPECT_FALSE(slow->Register("Queue", 51, "/in/late.pdf", "")) << "nothing is followed after the stop";
}

// The application's exit stops at once; a job still watched gets a record the
// user can read instead of none.
TEST_F(SpoolerMonitorTest, StopNowCanHandOverWatchedJobsAsSubmitted) {
  auto monitor = MakeMonitor(1h);
  m_spooler.Script(1, {S::Paused});
  ASSERT_TRUE(monitor->Register("Queue", 1, "/in/a.pdf", "/in"));
  EXPECT_TRUE(monitor->StopNow(SpoolerJobMonitor::Unfinished::Submitted));
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].result, kJobSubmitted);
  EXPECT_EQ(Records()[0].hotFolder, "/in");
  EXPECT_EQ(monitor->WatchedJobCount(), 0u);
}

// A job handed to the spooler after the exit's stop is past the sender, which
// leaves spooler jobs to the monitor: it still gets its record.
TEST(ProcessSpoolerMonitorTest, JobRegisteredAfterTheStopIsRecordedAsSubmitted) {
  char pattern[] = "/tmp/corvada-monitor-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path root = pattern;
  std::filesystem::create_directory(root / "shared");
  setenv("CORVADA_SHARED_DIR", (root / "shared").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  SetJobHistoryEnabled(true);

  EXPECT_TRUE(StopSpoolerMonitor());
  RegisterSpoolerJob("Office Laser", 7, "/in/late.pdf", "/in");

  JobHistoryFile history;
  ASSERT_TRUE(history.Read());
  ASSERT_EQ(history.GetLineCount(), 1u);
  const JobHistoryRecord record = history.GetRecord(0);
  EXPECT_EQ(record.result, kJobSubmitted);
  EXPECT_EQ(record.printer, "Office Laser");
  unsetenv("CORVADA_SHARED_DIR");
  std::filesystem::remove_all(root);
}

}  // namespace

}  // namespace corvada
