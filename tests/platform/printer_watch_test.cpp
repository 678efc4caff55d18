// The printer watcher against the private cupsd: queues added, described anew
// and removed are reported, through the subscription and through polling, and
// so is a server's first answer after it was away.
#include "platform/printer_watch.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "tests/common/scratch_dir.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;

PrinterWatchTimings FastTimings() {
  PrinterWatchTimings timings;
  timings.notifyInterval = 50ms;
  timings.pollInterval = 50ms;
  timings.resubscribeInterval = 200ms;
  timings.requestLimit = 5000ms;
  return timings;
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = 30000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Whether the private server still holds the subscription.
bool ServerHasSubscription(int id) {
  http_t* http =
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
  if (!http) return false;
  ipp_t* request = ippNewRequest(IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", id);
  ipp_t* response = cupsDoRequest(http, request, "/");
  const bool found = response && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
  ippDelete(response);
  httpClose(http);
  return found;
}

int Lpadmin(std::vector<std::string> args) {
  args.insert(args.begin(), {"lpadmin", "-h", PrivateCupsdServer()});
  return RunProgram(args);
}

class PrinterWatchTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ASSERT_TRUE(UsePrivateCupsd()) << "the private cupsd fixture is not running"; }
  void TearDown() override { RemoveQueue(m_queue); }

  std::string m_queue;
};

// Each of the three changes reaches the callback; the parameter forces polling.
TEST_P(PrinterWatchTest, ReportsAddedDescribedAndRemovedQueues) {
  const bool polling = GetParam();
  std::atomic<int> changes{0};
  PrinterWatchTimings timings = FastTimings();
  // Renewed at half of it, so the test outlives several leases.
  timings.lease = 4s;
  PrinterWatch watch([&] { ++changes; }, timings);
  watch.Start(polling);
  const auto started = std::chrono::steady_clock::now();
  const PrinterWatch::Mode settled = polling ? PrinterWatch::Mode::Polling : PrinterWatch::Mode::Subscribed;
  ASSERT_TRUE(WaitFor([&] { return watch.GetMode() == settled; }));
  const int firstId = watch.GetSubscriptionId();
  // The first comparison only learns the queues.
  std::this_thread::sleep_for(200ms);

  m_queue = UniqueQueueName("Watch");
  int before = changes;
  ASSERT_TRUE(AddRawQueue(m_queue, "socket://127.0.0.1:9"));
  EXPECT_TRUE(WaitFor([&] { return changes > before; })) << "added";

  before = changes;
  ASSERT_EQ(Lpadmin({"-p", m_queue, "-D", "Front Desk"}), 0);
  EXPECT_TRUE(WaitFor([&] { return changes > before; })) << "described";

  before = changes;
  ASSERT_TRUE(RemoveQueue(m_queue));
  EXPECT_TRUE(WaitFor([&] { return changes > before; })) << "removed";

  const int id = watch.GetSubscriptionId();
  if (polling) {
    EXPECT_EQ(id, 0) << "never subscribed";
  } else {
    std::this_thread::sleep_until(started + 9s);
    ASSERT_GT(id, 0);
    EXPECT_EQ(watch.GetSubscriptionId(), firstId) << "renewed, never lost";
    EXPECT_TRUE(ServerHasSubscription(id));
  }
  watch.Stop();
  EXPECT_EQ(watch.GetMode(), PrinterWatch::Mode::Stopped);
  if (!polling) {
    EXPECT_FALSE(ServerHasSubscription(id)) << "cancelled at the end";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, PrinterWatchTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Polling" : "Subscription"; });

// A server that does not answer: the watcher polls, reports nothing, and
// stops without waiting for it.
TEST(PrinterWatchUnreachable, PollsQuietlyAndStops) {
  int port = 0;
  {
    LoopbackPrinter gone;  // a loopback port that was free a moment ago
    port = gone.port();
  }
  const char* previous = std::getenv("CUPS_SERVER");
  const std::string saved = previous ? previous : "";
  setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);

  std::atomic<int> changes{0};
  PrinterWatch watch([&] { ++changes; }, FastTimings());
  watch.Start();
  EXPECT_TRUE(WaitFor([&] { return watch.GetMode() == PrinterWatch::Mode::Polling; }));
  std::this_thread::sleep_for(300ms);
  watch.Stop();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(watch.GetSubscriptionId(), 0);
  if (previous) setenv("CUPS_SERVER", saved.c_str(), 1);
}

// A server that is away when the watcher starts and comes back on the same
// port: what its owner listed meanwhile lacks its queues, so the first answer
// is a change, reported once.
TEST(PrinterWatchOutage, TheServersReturnIsAChange) {
  ScratchDir dir;
  OwnCupsd cupsd(dir / "cupsd");
  ASSERT_TRUE(cupsd.ok());
  ASSERT_TRUE(cupsd.Pause());
  const char* previous = std::getenv("CUPS_SERVER");
  const std::string saved = previous ? previous : "";
  setenv("CUPS_SERVER", cupsd.Server().c_str(), 1);

  std::atomic<int> changes{0};
  PrinterWatch watch([&] { ++changes; }, FastTimings());
  watch.Start();
  EXPECT_TRUE(WaitFor([&] { return watch.GetMode() == PrinterWatch::Mode::Polling; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(changes, 0) << "nothing to tell while it is away";

  ASSERT_TRUE(cupsd.Resume());
  EXPECT_TRUE(WaitFor([&] { return changes > 0; })) << "its return";
  EXPECT_TRUE(WaitFor([&] { return watch.GetMode() == PrinterWatch::Mode::Subscribed; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(changes, 1) << "once";
  watch.Stop();
  if (previous) setenv("CUPS_SERVER", saved.c_str(), 1);
}

}  // namespace

}  // namespace corvada
