#include "common/system_services.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <thread>
#include <vector>

namespace corvada {

TEST(SystemServices, CurrentUserIsTheLoginName) {
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(GetCurrentUserName(), entry->pw_name);
}

TEST(SystemServices, DomainPartIsCutAtTheLastBackslash) {
  const struct {
    const char* name;
    const char* user;
  } cases[] = {
      {"alice", "alice"}, {"CORP\\alice", "alice"}, {"A\\B\\carol", "carol"}, {"CORP\\", ""}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StripUserDomain(c.name), c.user) << c.name;
}

// Workers that end together give memory back together. Where the allocator
// was never used before (a sanitizer's process), the first trims set it up,
// and two at once crashed. Each round is a fresh process.
TEST(SystemServices, FreedMemoryIsReturnedFromManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  int crashed = 0;
  for (int round = 0; round < 40; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::barrier start(kThreads);
      std::vector<std::thread> threads;
      for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&start] {
          start.arrive_and_wait();
          ReturnFreedMemory();
        });
      for (std::thread& thread : threads) thread.join();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++crashed;
  }
  EXPECT_EQ(crashed, 0);
}

// Callers test "above 3" for the newer facilities; this platform must pass that test.
static_assert(GetOsVersionCode() > kOsVersionCodeXp);
static_assert(!IsWow64());

}  // namespace corvada
