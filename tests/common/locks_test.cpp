#include "common/locks.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/buffers.h"

namespace corvada {

namespace {

TEST(OnceLock, ConcurrentFirstUseBuildsOneMutex) {
  static OnceLock locks[50];  // static, as every process-wide lock is
  for (auto& l : locks) {
    OnceLock* lock = &l;
    std::vector<std::recursive_mutex*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &lock->Initialize(); });
    for (auto& t : threads) t.join();
    for (auto* m : seen) EXPECT_EQ(m, seen[0]);
  }
}

TEST(OnceLock, GuardsSharedCounterAndIsRecursive) {
  static OnceLock lock;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 10000; ++k) {
        ScopedLock outer(lock);
        ScopedLock inner(lock);  // the settings store re-enters its lock
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

TEST(LockRef, LastCopyReleases) {
  static OnceLock lock;
  LockRef a(lock);
  LockRef b = a;
  a.Release();
  bool freeInOtherThread = true;
  std::thread([&] {
    freeInOtherThread = lock.try_lock();
    if (freeInOtherThread) lock.unlock();
  }).join();
  EXPECT_FALSE(freeInOtherThread);
  b.Release();
  std::thread([&] {
    freeInOtherThread = lock.try_lock();
    if (freeInOtherThread) lock.unlock();
  }).join();
  EXPECT_TRUE(freeInOtherThread);
}

}  // namespace

// A moved-from buffer is empty: its size never outlives its data.
TEST(Buffers, MoveLeavesTheSourceEmpty) {
  ByteBuffer bytes(16);
  bytes[3] = 7;
  ByteBuffer taken(std::move(bytes));
  EXPECT_EQ(taken.size(), 16u);
  EXPECT_EQ(taken[3], 7);
  EXPECT_EQ(bytes.size(), 0u);  // NOLINT(bugprone-use-after-move): the point of the test
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(bytes.span().empty());

  WideBuffer text(u"abc", 3);
  WideBuffer target(5);
  target = std::move(text);
  EXPECT_EQ(target.size(), 3u);
  EXPECT_EQ(target[2], u'c');
  EXPECT_EQ(text.size(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(text.data(), nullptr);
  // Reused after the move, it behaves as a new buffer.
  text.Resize(2);
  EXPECT_EQ(text.size(), 2u);
  EXPECT_EQ(text[1], u'\0');
}

}  // namespace corvada
