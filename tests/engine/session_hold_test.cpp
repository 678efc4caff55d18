// What holds the end of the session off while files are sent: a print run
// from the window or the command line while it sends, the printer workers
// once for a run of jobs, against logind played on a private message bus.
#include <gtest/gtest.h>

#include "common/text.h"
#include "common/text_table.h"
#include "engine/job_sender.h"
#include "engine/print_queue.h"
#include "tests/engine/hot_folder_support.h"
#include "tests/engine/job_sender_support.h"
#include "tests/support/fake_logind.h"
#include "tests/support/loopback_printer.h"

namespace corvada {

namespace {

using corvada_test::FakeLogind;
using corvada_test::IsReleased;

// Notes whether the lock was held while the run sent.
class HeldCheck : public SendProgress {
 public:
  bool Update(int, const std::u16string&) override {
    updates += 1;
    heldEveryTime &= SessionEndHold::IsLockHeld();
    return false;
  }
  int updates = 0;
  bool heldEveryTime = true;
};

class SessionHoldTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus.address.c_str(), 1); }
  void TearDown() override {
    EXPECT_TRUE(WaitForIdleWorkers(m_queue));
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  std::size_t Calls() {
    std::lock_guard<std::mutex> hold(m_logind.mutex);
    return m_logind.calls.size();
  }

  ScratchDir m_dir;
  PrivateBus m_bus{m_dir.path()};
  FakeLogind m_logind{m_bus.address};
  HistoryFolder m_history;
  PrintQueue m_queue;
};

TEST_F(SessionHoldTest, PrintRunsHoldTheLockWhileTheySend) {
  for (const SendMode mode : {SendMode::MainWindow, SendMode::CommandLine}) {
    SCOPED_TRACE(static_cast<int>(mode));
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.ok());
    const std::size_t before = Calls();
    PrinterIdentity identity(u"Office", u"127.0.0.1", PrinterKind::Network);
    HeldCheck progress;
    SendFilesRequest request;
    request.printer = identity;
    request.plugin = HeaderPlugin();
    request.entry = MakeNetworkPrinterEntry(identity, request.plugin, u"",
                                            static_cast<std::uint32_t>(printer.port()), 0, MacAddress{}, u"");
    request.mode = mode;
    request.progress = &progress;
    request.timings = FastTimings();
    auto files = Items({m_dir.Write("a.prn", "first"), m_dir.Write("b.prn", "second")});
    EXPECT_TRUE(SendFiles(request, files).ok);
    EXPECT_GT(progress.updates, 0);
    EXPECT_TRUE(progress.heldEveryTime);
    EXPECT_FALSE(SessionEndHold::IsLockHeld()) << "let go once the run ends";
    std::lock_guard<std::mutex> hold(m_logind.mutex);
    ASSERT_EQ(m_logind.calls.size(), before + 1) << "one lock for the run";
    EXPECT_EQ(m_logind.calls.back(),
              (std::vector<std::string>{
                  "shutdown", "Corvada Hot Folder",
                  WideToUtf8(GetText(TextId::MSG_SHUTDOWNBLOCKREASON_HOTFOLDERSPRINTING)), "block"}));
    EXPECT_TRUE(IsReleased(m_logind.readEnds.back()));
  }
}

// Where logind refuses (or there is none), a drop of many files costs one
// attempt, not one per job.
TEST_F(SessionHoldTest, WorkersAskForTheLockOncePerRunOfJobs) {
  m_logind.refuse = true;
  LoopbackPrinter printer;
  ASSERT_TRUE(printer.ok());
  printer.Hold(true);  // every job is queued before the first is sent
  auto host = std::make_shared<TestWorkerHost>();
  auto entry = NetworkPrinter("127.0.0.1", printer.port(), HeaderPlugin());
  ScratchDir hot;
  constexpr int kJobs = 20;
  for (int i = 0; i < kJobs; ++i) {
    const std::string file = hot.Write("job-" + std::to_string(i) + ".prn", "data");
    ASSERT_TRUE(m_queue.QueuePrintJob(MakePrintJob(hot.path(), *entry, kDefaultSettingId, {file}), host));
  }
  printer.Hold(false);
  ASSERT_TRUE(printer.WaitForClosedConnections(kJobs));
  ASSERT_TRUE(WaitForIdleWorkers(m_queue));
  EXPECT_EQ(Calls(), 1u);
}

}  // namespace

}  // namespace corvada
