// The end-of-session signals become calls on the watcher's thread, and the
// previous handling comes back when the watcher stops.
#include "platform/exit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace corvada {

TEST(ExitSignalWatcher, DeliversEachSignalAndRestoresThePreviousAction) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &ignore, nullptr);

  std::mutex mutex;
  std::vector<int> received;
  {
    ExitSignalWatcher watcher;
    ASSERT_TRUE(watcher.Start([&](int signal) {
      std::lock_guard<std::mutex> hold(mutex);
      received.push_back(signal);
    }));
    ExitSignalWatcher second;
    EXPECT_FALSE(second.Start([](int) {})) << "one watcher per process";
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) ::raise(signal);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < giveUp) {
      {
        std::lock_guard<std::mutex> hold(mutex);
        if (received.size() == 3) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGHUP, SIGINT}));
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << signal;
  }
  ::raise(SIGTERM);  // ignored again: the test goes on
}

// Once the calls stopped, as the exit begins, a signal neither ends the
// process by default nor reaches anyone; a later watcher hears signals again.
TEST(ExitSignalWatcher, AfterStopCallsSignalsAreDroppedUntilTheNextWatcher) {
  std::atomic<int> calls{0};
  ExitSignalWatcher watcher;
  ASSERT_TRUE(watcher.Start([&](int) { ++calls; }));
  watcher.StopCalls();
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) ::raise(signal);  // the default would end the test
  EXPECT_EQ(calls.load(), 0);

  std::atomic<int> later{0};
  ExitSignalWatcher next;
  ASSERT_TRUE(next.Start([&](int signal) { later = signal; }));
  ::raise(SIGHUP);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (later.load() == 0 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(later.load(), SIGHUP);
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace corvada
