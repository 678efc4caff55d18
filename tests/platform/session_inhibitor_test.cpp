// The shutdown inhibitor against a private message bus on which the test
// plays logind.
#include "platform/session_inhibitor.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/common/scratch_dir.h"
#include "tests/support/fake_logind.h"

namespace corvada {

namespace {

using corvada_test::FakeLogind;
using corvada_test::IsReleased;

TEST(ShutdownInhibitor, HoldsLogindsLockUntilReleased) {
  ScratchDir dir;
  PrivateBus bus(dir.path());
  // The variable must be set before any inhibitor connects, so that it reaches the private bus
  // instead of the real system bus.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.c_str(), 1);

  ShutdownInhibitor inhibitor;
  // Acquire fails cleanly when nothing on the bus answers as logind.
  EXPECT_FALSE(inhibitor.Acquire("Corvada Hot Folder", "printing")) << "no logind on the bus yet";

  FakeLogind logind(bus.address);
  ASSERT_TRUE(inhibitor.Acquire("Corvada Hot Folder", "Hot Folders are still printing."));
  EXPECT_TRUE(inhibitor.IsHeld());
  // While the lock is held, Acquire returns true without asking again, as the single recorded call
  // below shows.
  EXPECT_TRUE(inhibitor.Acquire("Corvada Hot Folder", "again")) << "held already";
  {
    std::lock_guard<std::mutex> hold(logind.mutex);
    ASSERT_EQ(logind.calls.size(), 1u) << "one lock, asked for once";
    // The recorded arguments are, in order, what is inhibited, who asks, why, and the mode.
    EXPECT_EQ(logind.calls[0], (std::vector<std::string>{"shutdown", "Corvada Hot Folder",
                                                         "Hot Folders are still printing.", "block"}));
  }
  inhibitor.Release();
  EXPECT_FALSE(inhibitor.IsHeld());
  std::lock_guard<std::mutex> hold(logind.mutex);
  // The first descriptor handed out by the fake must be closed by the time Release returns.
  EXPECT_TRUE(IsReleased(logind.readEnds[0]));
}

TEST(ShutdownInhibitor, WithoutSystemBusNothingIsHeld) {
  ScratchDir dir;
  // The socket path does not exist inside the scratch folder, so the bus connection fails.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir / "none").c_str(), 1);
  ShutdownInhibitor inhibitor;
  EXPECT_FALSE(inhibitor.Acquire("Corvada Hot Folder", "printing"));
  EXPECT_FALSE(inhibitor.IsHeld());
}

// Whatever sends holds one lock for the whole process: asked for by the
// first holder, once, and let go by the last.
TEST(SessionEndHold, OverlappingHoldersShareOneLockAskedForOnce) {
  ScratchDir dir;
  PrivateBus bus(dir.path());
  setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.c_str(), 1);
  FakeLogind logind(bus.address);
  {
    SessionEndHold run("Corvada Hot Folder", "sending");
    EXPECT_TRUE(SessionEndHold::IsLockHeld());
    { SessionEndHold worker("Corvada Hot Folder", "sending too"); }
    EXPECT_TRUE(SessionEndHold::IsLockHeld()) << "held while any holder lives";
  }
  EXPECT_FALSE(SessionEndHold::IsLockHeld());
  {
    std::lock_guard<std::mutex> hold(logind.mutex);
    ASSERT_EQ(logind.calls.size(), 1u);
    // Only the first holder asks, so its reason is the one sent.
    EXPECT_EQ(logind.calls[0][2], "sending");
    EXPECT_TRUE(IsReleased(logind.readEnds[0]));
  }
  // The user let the session end: the lock goes at once and is not asked for
  // again before every holder has gone.
  {
    SessionEndHold run("Corvada Hot Folder", "sending");
    // After LetSessionEnd, new holders do not ask for the lock again until every current holder
    // has ended.
    SessionEndHold::LetSessionEnd();
    EXPECT_FALSE(SessionEndHold::IsLockHeld());
    SessionEndHold worker("Corvada Hot Folder", "sending");
    EXPECT_FALSE(SessionEndHold::IsLockHeld());
  }
  std::lock_guard<std::mutex> hold(logind.mutex);
  // One call from the first block and one from the second block's first holder; the later worker
  // adds none.
  EXPECT_EQ(logind.calls.size(), 2u);
}

TEST(SessionEndHold, RefusedLockIsAskedForOncePerPeriodOfHolding) {
  ScratchDir dir;
  PrivateBus bus(dir.path());
  setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.c_str(), 1);
  FakeLogind logind(bus.address);
  // The fake refuses every request, so no lock is ever held.
  logind.refuse = true;
  for (int period = 1; period <= 2; ++period) {
    SessionEndHold first("Corvada Hot Folder", "sending");
    for (int job = 0; job < 20; ++job) SessionEndHold next("Corvada Hot Folder", "sending");
    EXPECT_FALSE(SessionEndHold::IsLockHeld());
    std::lock_guard<std::mutex> hold(logind.mutex);
    // Although each period has 21 holders, the refused lock is asked for only once per period, so
    // after period n the count is n.
    EXPECT_EQ(logind.calls.size(), static_cast<std::size_t>(period));
  }
}

}  // namespace

}  // namespace corvada
