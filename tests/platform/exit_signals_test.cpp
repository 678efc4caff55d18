// The end-of-session signals become calls on the watcher's thread, and the
// previous handling comes back when the watcher stops.
#include "platform/exit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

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
