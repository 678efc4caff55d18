// One instance per user: the lock holder hears a later start and nobody else.
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "tests/common/scratch_dir.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;

SingleInstanceOptions ShortLimits() {
  SingleInstanceOptions options;
  options.connectLimit = 500ms;
  options.replyLimit = 500ms;
  options.readLimit = 200ms;
  return options;
}

template <typename Condition>
bool WaitUntil(Condition condition) {
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(SingleInstance, SecondStartReachesTheFirstAndEndsIt) {
  ScratchDir dir;
  std::atomic<int> shown{0};
  {
    SingleInstance first(dir.path(), ShortLimits());
    ASSERT_EQ(first.Acquire(), SingleInstance::Result::First);
    // A start before the listener runs waits for it instead of failing.
    std::thread early([&] {
      SingleInstanceOptions options = ShortLimits();
      options.replyLimit = 5s;
      SingleInstance second(dir.path(), options);
      EXPECT_EQ(second.Acquire(), SingleInstance::Result::Forwarded);
    });
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(first.StartListening([&] { ++shown; }));
    early.join();
    SingleInstance third(dir.path(), ShortLimits());
    EXPECT_EQ(third.Acquire(), SingleInstance::Result::Forwarded);
    EXPECT_TRUE(WaitUntil([&] { return shown == 2; }));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "corvada-hot-folder.socket")) << "removed at the end";
  // Once the first has ended, the next start is the first again.
  SingleInstance next(dir.path(), ShortLimits());
  EXPECT_EQ(next.Acquire(), SingleInstance::Result::First);
}

// A start while the lock holder is ending (it no longer answers, or never
// did) waits for the lock and carries on as the first instance.
TEST(SingleInstance, StartWhileTheHolderEndsBecomesTheFirst) {
  for (const bool listened : {true, false}) {
    SCOPED_TRACE(listened ? "stopped listening" : "never answered");
    ScratchDir dir;
    std::optional<SingleInstance> first(std::in_place, dir.path(), ShortLimits());
    ASSERT_EQ(first->Acquire(), SingleInstance::Result::First);
    if (listened) {
      ASSERT_TRUE(first->StartListening([] {}));
      first->StopListening();
    }
    SingleInstanceOptions options = ShortLimits();
    options.connectLimit = 10s;
    options.replyLimit = 100ms;
    SingleInstance second(dir.path(), options);
    std::atomic<bool> done{false};
    SingleInstance::Result result = SingleInstance::Result::Failed;
    std::thread start([&] {
      result = second.Acquire();
      done = true;
    });
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(done) << "still waiting while the holder ends";
    first.reset();
    start.join();
    ASSERT_EQ(result, SingleInstance::Result::First);
    // It really took over: it listens at a socket of its own.
    std::atomic<int> shown{0};
    ASSERT_TRUE(second.StartListening([&] { ++shown; }));
    SingleInstance third(dir.path(), ShortLimits());
    EXPECT_EQ(third.Acquire(), SingleInstance::Result::Forwarded);
    EXPECT_TRUE(WaitUntil([&] { return shown == 1; }));
  }
}

// The runtime folder is used only when it is this user's alone; a folder
// left named after su (another user's, or one others may enter) is not.
TEST(SingleInstance, RuntimeFolderOnlyWhenPrivate) {
  const std::string fallback = "/tmp/corvada-hot-folder-" + std::to_string(::getuid());
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  ScratchDir dir;
  const std::string mine = dir / "mine", open = dir / "open", foreign = dir / "foreign", link = dir / "link";
  for (const std::string& folder : {mine, open, foreign}) ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
  // Tests run as root, which may give a folder away.
  ASSERT_EQ(::chown(foreign.c_str(), ::getuid() + 1, ::getgid()), 0);
  ASSERT_EQ(::symlink(mine.c_str(), link.c_str()), 0);
  const struct {
    const char* what;
    std::optional<std::string> variable;
    std::string expected;
  } cases[] = {
      {"private folder", mine, mine},
      {"others may enter", open, fallback},
      {"another user's", foreign, fallback},
      {"a link", link, fallback},
      {"relative", std::string("mine"), fallback},
      {"unset", std::nullopt, fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.variable) {
      setenv("XDG_RUNTIME_DIR", c.variable->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_EQ(GetInstanceRuntimeDirectory(), c.expected);
  }
  if (previous) {
    setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

// Sends message to the socket and returns the answer ("" for none).
std::string Talk(const std::string& socketPath, const std::string& message) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char buffer[16];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got > 0) reply.assign(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return reply;
}

TEST(SingleInstance, ListenerHearsOnlyItsUserAndOnlyTheShowMessage) {
  // Tests run as root: a listener that expects another user id stands for a
  // peer of another user.
  const struct {
    const char* what;
    uid_t allowed;
    std::string message;
    bool heard;
  } cases[] = {
      {"show message", ::getuid(), "DRAVO_SHOW_MAINDIALOG\n", true},
      {"without line end", ::getuid(), "DRAVO_SHOW_MAINDIALOG", true},
      {"peer of another user", ::getuid() + 1, "DRAVO_SHOW_MAINDIALOG\n", false},
      {"longer message", ::getuid(), "DRAVO_SHOW_MAINDIALOGX\n", false},
      {"other message", ::getuid(), "show\n", false},
      {"nothing", ::getuid(), "", false},
      {"endless line", ::getuid(), std::string(5000, 'D'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    SingleInstanceOptions options = ShortLimits();
    options.allowedUid = c.allowed;
    SingleInstance first(dir.path(), options);
    ASSERT_EQ(first.Acquire(), SingleInstance::Result::First);
    std::atomic<int> shown{0};
    ASSERT_TRUE(first.StartListening([&] { ++shown; }));
    EXPECT_EQ(Talk(first.SocketPath(), c.message), c.heard ? "OK\n" : "");
    if (c.heard) {
      EXPECT_TRUE(WaitUntil([&] { return shown == 1; }));
    }
    // The listener goes on serving after a refused peer.
    if (!c.heard && c.allowed == ::getuid()) {
      EXPECT_EQ(Talk(first.SocketPath(), "DRAVO_SHOW_MAINDIALOG\n"), "OK\n");
    }
    first.StopListening();
    EXPECT_EQ(shown, c.heard || c.allowed == ::getuid() ? 1 : 0);
  }
  // A second start that meets a listener of another user gives up.
  ScratchDir dir;
  SingleInstanceOptions other = ShortLimits();
  other.allowedUid = ::getuid() + 1;
  SingleInstance first(dir.path(), other);
  ASSERT_EQ(first.Acquire(), SingleInstance::Result::First);
  ASSERT_TRUE(first.StartListening([] {}));
  SingleInstance second(dir.path(), ShortLimits());
  EXPECT_EQ(second.Acquire(), SingleInstance::Result::NotReached);
}

// A socket file left by an instance that was killed does not stop the next start.
TEST(SingleInstance, LeftoverSocketOfAnEndedInstanceIsReplaced) {
  ScratchDir dir;
  std::ofstream(dir / "corvada-hot-folder.socket") << "stale";
  SingleInstance first(dir.path(), ShortLimits());
  ASSERT_EQ(first.Acquire(), SingleInstance::Result::First);
  std::atomic<int> shown{0};
  ASSERT_TRUE(first.StartListening([&] { ++shown; }));
  SingleInstance second(dir.path(), ShortLimits());
  EXPECT_EQ(second.Acquire(), SingleInstance::Result::Forwarded);
  EXPECT_TRUE(WaitUntil([&] { return shown == 1; }));
}

}  // namespace

}  // namespace corvada
