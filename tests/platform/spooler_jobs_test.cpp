#include "platform/spooler_jobs.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/loopback_printer.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace {

// A job the server never had is gone for good; a server that does not answer
// is a condition to retry, not an outcome of the job.
TEST(SpoolerJobState, UnknownJobIsGone) {
  ASSERT_TRUE(UsePrivateCupsd()) << "the private cupsd fixture is not running";
  EXPECT_EQ(GetSpoolerJobState(999999), SpoolerJobState::Gone);
}

TEST(SpoolerJobState, SilentServerIsUnreachable) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  close(fd);
  setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(ntohs(addr.sin_port))).c_str(), 1);
  EXPECT_EQ(GetSpoolerJobState(1), SpoolerJobState::Unreachable);
  EXPECT_FALSE(IsFinalJobState(SpoolerJobState::Unreachable));
}

// A job on a paused queue waits for someone to resume it, which the job's own
// state does not tell; resumed, it prints.
TEST(SpoolerJobState, JobOnPausedQueueIsPausedUntilTheQueueResumes) {
  ASSERT_TRUE(UsePrivateCupsd()) << "the private cupsd fixture is not running";
  LoopbackPrinter printer;
  ASSERT_TRUE(printer.ok());
  const std::string queue = UniqueQueueName("Paused");
  std::string output;
  ASSERT_TRUE(AddRawQueue(queue, printer.DeviceUri(), &output)) << output;
  const std::string server = PrivateCupsdServer();
  ASSERT_EQ(RunProgram({"cupsdisable", "-h", server, queue}, &output), 0) << output;
  char file[] = "/tmp/corvada-paused-XXXXXX";
  const int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(file) << "paused page\n";
  ASSERT_EQ(RunProgram({"lp", "-h", server, "-d", queue, file}, &output), 0) << output;
  unlink(file);
  // "request id is <queue>-<id> (1 file(s))"
  const auto dash = output.rfind('-', output.find(" ("));
  ASSERT_NE(dash, std::string::npos) << output;
  const auto id = static_cast<std::uint32_t>(std::atoi(output.c_str() + dash + 1));

  EXPECT_EQ(GetSpoolerJobState(id), SpoolerJobState::Paused);
  EXPECT_TRUE(IsWaitingForSomeone(SpoolerJobState::Paused));
  EXPECT_FALSE(IsFinalJobState(SpoolerJobState::Paused));

  ASSERT_EQ(RunProgram({"cupsenable", "-h", server, queue}, &output), 0) << output;
  ASSERT_TRUE(printer.WaitForClosedConnections(1));
  SpoolerJobState state = SpoolerJobState::Pending;
  for (int i = 0; i < 600 && !IsFinalJobState(state); ++i) {
    state = GetSpoolerJobState(id);
    if (!IsFinalJobState(state)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(state, SpoolerJobState::Completed);
  EXPECT_FALSE(IsWaitingForSomeone(SpoolerJobState::Pending));
  RemoveQueue(queue);
}

}  // namespace

}  // namespace corvada
