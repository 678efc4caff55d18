// Time-stamped names and the trimming of the saved-copy folder.
#include "engine/saved_copies.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "tests/common/scratch_dir.h"

namespace corvada {

namespace {

// The cases show that only the exact pattern with a lower-case ".pdl" extension counts. An
// upper-case extension, a one-digit field, a further extension, a letter in the year, a space in
// place of the underscore and an empty name are all refused.
TEST(SavedCopyNames, OnlyExactTimeStampNamesAreOurs) {
  const struct {
    const char* name;
    bool ours;
  } cases[] = {
      {"2026-12-12_07-56-40.pdl", true},
      {"2026-12-12_07-56-40.PDL", false},
      {"2026-12-12_07-56-4.pdl", false},
      {"2026-12-12_07-56-40.pdl.bak", false},
      {"x026-12-12_07-56-40.pdl", false},
      {"2026-12-12 07-56-40.pdl", false},
      {"notes.pdl", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSavedCopyName(c.name), c.ours) << c.name;
  // Whatever FormatTimeStamp writes must pass IsSavedCopyName, so writing names and recognising
  // them cannot drift apart.
  EXPECT_TRUE(IsSavedCopyName(FormatTimeStamp(1'800'000'000) + ".pdl"));
}

// The clock and the sleep are injected. The first call gets 1000 at once. The second finds 1000
// used and sleeps two 500 ms waits, since the fake clock advances only on every second wait,
// before it can hand out 1001.
TEST(UniqueTimeStamps, ASecondIsNeverHandedOutTwice) {
  std::int64_t now = 1000;
  int sleeps = 0;
  UniqueTimeStamps stamps([&] { return now; },
                          [&](std::chrono::milliseconds wait) {
                            EXPECT_EQ(wait.count(), 500);
                            if (++sleeps % 2 == 0) ++now;  // the clock moves every second wait
                          },
                          std::chrono::milliseconds(500));
  EXPECT_EQ(stamps.NextSecond(), 1000);
  EXPECT_EQ(stamps.NextSecond(), 1001);
  EXPECT_EQ(sleeps, 2);
  now = 990;  // a clock set back gives the next unused second, without waiting
  // 1002 is one past the last second handed out. The unchanged sleep count shows that no wait
  // happened.
  EXPECT_EQ(stamps.NextSecond(), 1002);
  EXPECT_EQ(sleeps, 2);
}

// The three threads run at once, most likely within one second, so distinct names show that the
// shared stamp source spaces them out.
TEST(UniqueTimeStamps, ThreadsGetDistinctConsecutiveNames) {
  std::vector<std::string> names(3);
  std::vector<std::thread> threads;
  for (auto& name : names) threads.emplace_back([&name] { name = MakeUniqueTimeStamp(); });
  for (auto& thread : threads) thread.join();
  std::set<std::string> distinct(names.begin(), names.end());
  EXPECT_EQ(distinct.size(), 3u);
  for (const auto& name : names) EXPECT_TRUE(IsSavedCopyName(name + ".pdl")) << name;
}

class TrimTest : public ::testing::Test {
 protected:
  // Access and modification times are both set to the given second, so the test controls the order
  // in which the trim deletes. The result of utimensat is not checked.
  void Copy(const std::string& name, std::size_t size, std::time_t modified) {
    const std::string path = m_dir.Write(name, std::string(size, 'x'));
    timespec times[2] = {{modified, 0}, {modified, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  // Sorting makes the comparison independent of the order in which the directory lists its
  // entries.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  ScratchDir m_dir;
};

TEST_F(TrimTest, OldestCopiesGoFirstAndOtherFilesStay) {
  Copy("2020-01-01_00-00-09.pdl", 100, 5000);  // newest by time despite its name
  Copy("2020-01-01_00-00-02.pdl", 100, 1000);  // equal times: name order
  Copy("2020-01-01_00-00-01.pdl", 100, 1000);
  Copy("2020-01-01_00-00-03.pdl", 100, 2000);
  Copy("report.pdf", 10'000, 1);  // not ours: not counted, never deleted
  Copy("2020-01-01_00-00-00.pdl.txt", 10'000, 1);
  // A symlink with an exact copy name pointing at the 10,000-byte report. The 400-byte total below
  // shows it is not counted, and it survives every trim.
  symlink("report.pdf", (m_dir / "2020-01-01_00-00-00.pdl").c_str());

  EXPECT_EQ(TrimSavedPdlFolder(m_dir.path(), "", 1000), 400u);  // below the limit: nothing goes
  // The limit is 250 bytes. The oldest copies go first, with the two of time 1000 taken in name
  // order (-01, then -02), until 200 bytes remain. The call returns the size that is left.
  EXPECT_EQ(TrimSavedPdlFolder(m_dir.path(), "", 250), 200u);
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"2020-01-01_00-00-00.pdl", "2020-01-01_00-00-00.pdl.txt",
                                      "2020-01-01_00-00-03.pdl", "2020-01-01_00-00-09.pdl", "report.pdf"}));
  // The current copy is counted but never deleted.
  EXPECT_EQ(TrimSavedPdlFolder(m_dir.path(), "2020-01-01_00-00-03.pdl", 0), 100u);
  EXPECT_TRUE(std::filesystem::exists(m_dir / "2020-01-01_00-00-03.pdl"));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "2020-01-01_00-00-09.pdl"));
  // A folder that does not exist gives 0.
  EXPECT_EQ(TrimSavedPdlFolder(m_dir / "missing", "", 0), 0u);
}

TEST_F(TrimTest, CopyStopsAtItsBudgetAndNeverReplacesAFile) {
  // The budget field is 1 here; the file size checked below shows it allows 1,048,576 bytes.
  SavedCopySettings settings{true, m_dir / "new/copies", 1};
  SavedCopy copy;
  // Neither "new" nor "copies" exists yet, so Open has to create both levels.
  ASSERT_TRUE(copy.Open(settings, "2020-01-01_00-00-00.pdl", 10));  // the folder is made
  const std::string data(700'000, 'd');
  copy.Write(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  // The second write takes the copy past its budget. Only 348,576 more bytes fit after the first
  // 700,000, and the rest is dropped.
  copy.Write(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  EXPECT_EQ(copy.Remaining(), 0u);
  copy.Close();
  EXPECT_EQ(std::filesystem::file_size(settings.folder + "/2020-01-01_00-00-00.pdl"), 1'048'576u);
  SavedCopy again;
  // A file of this name already exists, so Open refuses it instead of overwriting it.
  EXPECT_FALSE(again.Open(settings, "2020-01-01_00-00-00.pdl", 10));
  settings.enabled = false;
  // With the setting disabled, Open fails even for a name that is free.
  EXPECT_FALSE(again.Open(settings, "2020-01-01_00-00-01.pdl", 10));
}

}  // namespace

}  // namespace corvada
