#include "common/stack_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace corvada {

namespace {

std::size_t OwnStackSize() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  std::size_t size = 0;
  (void)pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

}  // namespace

// The thread gets the stack it asked for, not the process's default, and is
// waited for by Join and by the destructor alike.
TEST(StackThread, RunsWithTheStackItAskedForAndIsWaitedFor) {
  std::atomic<std::size_t> seen{0};
  {
    StackThread thread;
    ASSERT_TRUE(thread.Start(1024 * 1024, [&] { seen = OwnStackSize(); }));
    EXPECT_TRUE(thread.Joinable());
    EXPECT_FALSE(thread.Start(1024 * 1024, [] {})) << "one thread per object";
    thread.Join();
    EXPECT_FALSE(thread.Joinable());
    EXPECT_GE(seen.load(), 1024u * 1024u);
    EXPECT_LT(seen.load(), 2u * 1024u * 1024u);
  }
  std::atomic<bool> ran{false};
  {
    StackThread thread;
    // Below the system's minimum: the minimum.
    ASSERT_TRUE(thread.Start(1, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ran = true;
    }));
  }
  EXPECT_TRUE(ran) << "the destructor waited";
}

}  // namespace corvada
