// The folder watch: what it reports, re-arming after the folder was removed
// or moved away and made again, and waking.
#include "platform/dir_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/common/scratch_dir.h"
#include "tests/support/descriptors_used_up.h"
#include "tests/support/inotify_overflow.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Collects names until want has arrived (or a guard time passed).
std::vector<std::string> WaitForNames(DirWatch& watch, const std::vector<std::string>& want) {
  std::vector<std::string> names;
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < giveUp) {
    (void)watch.Wait(200ms, names);  // what came is in names, whatever the result
    if (std::all_of(want.begin(), want.end(), [&](const std::string& name) {
          return std::find(names.begin(), names.end(), name) != names.end();
        }))
      break;
  }
  return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(DirWatch, ReportsFilesCreatedWrittenAndMovedInButNotFoldersOrRemovals) {
  ScratchDir dir;
  ScratchDir outside;
  const std::string folder = dir / "watched";
  fs::create_directory(folder);
  std::ofstream(folder + "/old.prn") << "x";
  DirWatch watch(folder);
  ASSERT_TRUE(watch.HasNotifications() && watch.IsArmed() && !watch.IsRefused());

  std::ofstream(folder + "/new.prn") << "data";
  const std::string staged = outside.Write("moved in.pdf", "pdf");
  fs::rename(staged, folder + "/moved in.pdf");
  fs::create_directory(folder + "/sub");
  fs::remove(folder + "/old.prn");
  std::ofstream(folder + "/sub/deep.prn") << "deep";

  const auto names = WaitForNames(watch, {"new.prn", "moved in.pdf"});
  EXPECT_TRUE(Contains(names, "new.prn"));
  EXPECT_TRUE(Contains(names, "moved in.pdf"));
  EXPECT_FALSE(Contains(names, "sub"));
  EXPECT_FALSE(Contains(names, "old.prn"));
  EXPECT_FALSE(Contains(names, "deep.prn"));
}

// The watch follows the path: after the folder goes (removed, or moved away)
// and a new one takes its place, changes in the new folder are reported.
TEST(DirWatch, RearmsWhenTheFolderIsMadeAgain) {
  for (const bool moveAway : {false, true}) {
    SCOPED_TRACE(moveAway ? "moved away" : "removed");
    ScratchDir dir;
    const std::string folder = dir / "hot";
    fs::create_directory(folder);
    DirWatch watch(folder);
    watch.SetRearmInterval(20ms);
    ASSERT_TRUE(watch.IsArmed());

    if (moveAway) {
      fs::rename(folder, dir / "elsewhere");
    } else {
      fs::remove_all(folder);
    }
    // The thread reading the kernel's queue may be slow to hand out the drop.
    std::vector<std::string> names;
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (watch.IsArmed() && std::chrono::steady_clock::now() < giveUp)
      ASSERT_EQ(watch.Wait(100ms, names), DirWatch::WaitResult::Timeout);
    EXPECT_FALSE(watch.IsArmed());

    fs::create_directory(folder);
    // The folder comes back between waits; the next wait arms it and says
    // so at once, since it was made without notifications.
    EXPECT_EQ(watch.Wait(10s, names), DirWatch::WaitResult::Rearmed);
    EXPECT_TRUE(watch.IsArmed());
    EXPECT_EQ(watch.Wait(100ms, names), DirWatch::WaitResult::Timeout) << "once";
    std::ofstream(folder + "/after.prn") << "x";
    if (moveAway) std::ofstream(dir / "elsewhere/stale.prn") << "x";
    names = WaitForNames(watch, {"after.prn"});
    EXPECT_TRUE(Contains(names, "after.prn"));
    EXPECT_FALSE(Contains(names, "stale.prn"));
  }
}

TEST(DirWatch, MissingFolderIsArmedOnceItExists) {
  ScratchDir dir;
  const std::string folder = dir / "later";
  DirWatch watch(folder);
  watch.SetRearmInterval(20ms);
  EXPECT_FALSE(watch.IsArmed());
  EXPECT_FALSE(watch.IsRefused()) << "a missing folder is not refused";
  std::thread maker([&] {
    std::this_thread::sleep_for(100ms);
    fs::create_directory(folder);
    std::this_thread::sleep_for(200ms);
    std::ofstream(folder + "/late.prn") << "x";
  });
  const auto names = WaitForNames(watch, {"late.prn"});
  maker.join();
  EXPECT_TRUE(Contains(names, "late.prn"));
}

// Lost notifications are told apart from the ones that arrived, and the
// watch goes on reporting changes after them.
TEST(DirWatch, OverflowOfTheKernelsQueueIsReported) {
  ScratchDir dir;
  DirWatch watch(dir.path());
  ASSERT_TRUE(watch.IsArmed());
  // Every watch shares one kernel queue, read in order: once a later change
  // in another folder is heard of, each filler's has been handed out (or the
  // kernel's queue overflowed), whatever the pace of the thread reading it.
  ScratchDir other;
  DirWatch marker(other.path());
  ASSERT_TRUE(marker.IsArmed());
  if (!OverflowInotifyQueue(dir.path(), "filler"))
    GTEST_SKIP() << "the kernel's queue limit is unknown or huge";
  std::ofstream(other / "marker") << "x";
  std::vector<std::string> markerNames;
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  for (DirWatch::WaitResult result{}; result != DirWatch::WaitResult::Overflowed &&
                                      !Contains(markerNames, "marker") &&
                                      std::chrono::steady_clock::now() < giveUp;)
    result = marker.Wait(200ms, markerNames);

  std::vector<std::string> names;
  EXPECT_EQ(watch.Wait(10s, names), DirWatch::WaitResult::Overflowed);
  EXPECT_TRUE(Contains(names, "filler-0.txt"));

  std::ofstream(dir / "after.prn") << "x";
  names.clear();
  EXPECT_EQ(watch.Wait(10s, names), DirWatch::WaitResult::Changes);
  EXPECT_TRUE(Contains(names, "after.prn"));
}

TEST(DirWatch, WakeEndsTheCurrentAndEveryLaterWait) {
  ScratchDir dir;
  DirWatch watch(dir.path());
  std::vector<std::string> names;
  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    watch.Wake();
  });
  EXPECT_EQ(watch.Wait(60s, names), DirWatch::WaitResult::Woken);
  waker.join();
  EXPECT_EQ(watch.Wait(60s, names), DirWatch::WaitResult::Woken);
}

// The kernel gives a user few inotify instances (shared with every program of
// the user): more hot folders than that are still watched, on one instance.
TEST(DirWatch, MoreWatchesThanTheUsersInotifyInstancesAllReport) {
  long limit = -1;
  std::ifstream("/proc/sys/fs/inotify/max_user_instances") >> limit;
  if (limit <= 0 || limit > 2000) GTEST_SKIP() << "the instance limit is unknown or huge";
  ScratchDir dir;
  std::vector<std::unique_ptr<DirWatch>> watches;
  for (long i = 0; i < limit + 8; ++i) {
    const std::string folder = dir / ("hot-" + std::to_string(i));
    fs::create_directory(folder);
    watches.push_back(std::make_unique<DirWatch>(folder));
  }
  for (DirWatch* watch : {watches.front().get(), watches.back().get()}) {
    ASSERT_TRUE(watch->HasNotifications() && watch->IsArmed());
  }
  std::ofstream(dir / "hot-0/first.prn") << "x";
  std::ofstream(dir / ("hot-" + std::to_string(limit + 7) + "/last.prn")) << "x";
  EXPECT_TRUE(Contains(WaitForNames(*watches.front(), {"first.prn"}), "first.prn"));
  const auto last = WaitForNames(*watches.back(), {"last.prn"});
  EXPECT_TRUE(Contains(last, "last.prn"));
  EXPECT_FALSE(Contains(last, "first.prn"));

  int instances = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error).string() == "anon_inode:inotify") ++instances;
  }
  EXPECT_EQ(instances, 1);
}

// Two watches on one folder share the kernel's watch: each hears every change,
// and one that ends leaves the other watching.
TEST(DirWatch, TwoWatchesOnOneFolderEachReportAndOutliveTheOther) {
  ScratchDir dir;
  DirWatch kept(dir.path());
  auto ended = std::make_unique<DirWatch>(dir.path());
  std::ofstream(dir / "both.prn") << "x";
  EXPECT_TRUE(Contains(WaitForNames(kept, {"both.prn"}), "both.prn"));
  EXPECT_TRUE(Contains(WaitForNames(*ended, {"both.prn"}), "both.prn"));
  ended.reset();
  std::ofstream(dir / "after.prn") << "x";
  EXPECT_TRUE(Contains(WaitForNames(kept, {"after.prn"}), "after.prn"));
}

// A desktop allows a program 1,024 descriptors: thousands of hot folders
// must leave them to printing.
TEST(DirWatch, WatchesHoldNoDescriptorsOfTheirOwn) {
  const auto descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  ScratchDir dir;
  DirWatch first(dir.path());  // opens the process's one instance
  const auto before = descriptors();
  std::vector<std::unique_ptr<DirWatch>> watches;
  for (int i = 0; i < 2000; ++i) {
    const std::string folder = dir / ("hot-" + std::to_string(i));
    fs::create_directory(folder);
    watches.push_back(std::make_unique<DirWatch>(folder));
  }
  EXPECT_EQ(descriptors(), before);
  ASSERT_TRUE(watches.back()->IsArmed());
  std::ofstream(dir / "hot-1999/last.prn") << "x";
  EXPECT_TRUE(Contains(WaitForNames(*watches.back(), {"last.prn"}), "last.prn"));
}

// A process without a descriptor for the inotify instance has watches that
// are refused, but still wait and wake.
TEST(DirWatch, WithoutAnInstanceTheWatchIsRefusedAndStillWaits) {
  ScratchDir dir;
  std::unique_ptr<DirWatch> watch;
  {
    DescriptorsUsedUp usedUp;
    ASSERT_TRUE(usedUp.ok());
    watch = std::make_unique<DirWatch>(dir.path());
  }
  EXPECT_FALSE(watch->HasNotifications());
  EXPECT_TRUE(watch->IsRefused());
  std::vector<std::string> names;
  EXPECT_EQ(watch->Wait(50ms, names), DirWatch::WaitResult::Timeout);
  watch->Wake();
  EXPECT_EQ(watch->Wait(10s, names), DirWatch::WaitResult::Woken);
}

}  // namespace

}  // namespace corvada
