#include "common/locks.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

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
  std::thread([&] { freeInOtherThread = lock.try_lock(); if (freeInOtherThread) lock.unlock(); }).join();
  EXPECT_FALSE(freeInOtherThread);
  b.Release();
  std::thread([&] { freeInOtherThread = lock.try_lock(); if (freeInOtherThread) lock.unlock(); }).join();
  EXPECT_TRUE(freeInOtherThread);
}

}  // namespace
