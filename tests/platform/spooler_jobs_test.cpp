#include "platform/spooler_jobs.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/private_cupsd.h"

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

}  // namespace
