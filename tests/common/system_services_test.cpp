#include "common/system_services.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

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

// Callers test "above 3" for the newer facilities; this platform must pass that test.
static_assert(GetOsVersionCode() > kOsVersionCodeXp);
static_assert(!IsWow64());

}  // namespace corvada
