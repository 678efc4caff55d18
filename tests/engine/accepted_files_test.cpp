// The journal of accepted files as the next process reads it: the states its
// files were left in, a record torn by a crash, the older form of the file,
// and a file that stays small however many files passed through it.
#include "engine/accepted_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/common/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

class AcceptedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { SetAcceptedFilesJournalPath(m_journal); }
  void TearDown() override { SetAcceptedFilesJournalPath(""); }

  // What a new process finds for folder, sorted: "path" accepted, "path?" noticed.
  std::vector<std::string> Restart(const std::string& folder) {
    SetAcceptedFilesJournalPath(m_journal);
    std::vector<std::string> found;
    for (const UnfinishedFile& file : TakeUnfinishedFiles(folder))
      found.push_back(file.path + (file.accepted ? "" : "?"));
    std::sort(found.begin(), found.end());
    return found;
  }

  ScratchDir m_dir;
  const std::string m_journal = m_dir / "accepted-files.journal";
};

TEST_F(AcceptedFilesTest, NextStartFindsWhatWasLeftInTheStateItWasLeftIn) {
  ASSERT_TRUE(JournalNoticeFiles("/hot", {"/hot/a", "/hot/b", "/hot/c", "/hot/d"}));
  ASSERT_TRUE(JournalAcceptFiles("/hot", {"/hot/b", "/hot/c", "/hot/e"}));
  JournalFinishFile("/hot", "/hot/c");
  ASSERT_TRUE(JournalNoticeFiles("/hot", {"/hot/b"})) << "noticed again: stays accepted";
  ASSERT_TRUE(JournalAcceptFiles("/other/", {"/other/x"}));
  JournalFinishFiles("/hot", {"/hot/d", "/hot/never"});

  EXPECT_EQ(TakeUnfinishedFiles("/hot").size(), 0u) << "this run follows them";
  JournalReleaseFiles("/hot", {"/hot/a"});
  ASSERT_EQ(TakeUnfinishedFiles("/hot/").size(), 1u) << "a released file goes to the next watcher";

  EXPECT_EQ(Restart("/hot"), (std::vector<std::string>{"/hot/a?", "/hot/b", "/hot/e"}));
  EXPECT_TRUE(TakeUnfinishedFiles("/hot").empty()) << "resumed once";
  EXPECT_EQ(Restart("/other"), (std::vector<std::string>{"/other/x"})) << "folders compare canonically";

  ForgetAcceptedFilesOutside({"/other"});
  EXPECT_TRUE(Restart("/hot").empty()) << "a folder that is no hot folder any more";
  EXPECT_EQ(Restart("/other").size(), 1u);
}

// A crash may tear the last record: what came before it counts, and what is
// appended afterwards is read too. Damage inside a record ends the log there.
TEST_F(AcceptedFilesTest, TornLastRecordIsIgnoredAndNothingBeforeItIsLost) {
  ASSERT_TRUE(JournalAcceptFiles("/hot", {"/hot/1", "/hot/2"}));
  const auto whole = fs::file_size(m_journal);
  ASSERT_TRUE(JournalAcceptFiles("/hot", {"/hot/3"}));
  fs::resize_file(m_journal, fs::file_size(m_journal) - 3);
  EXPECT_EQ(Restart("/hot"), (std::vector<std::string>{"/hot/1", "/hot/2"}));
  ASSERT_TRUE(JournalAcceptFiles("/hot", {"/hot/4"}));
  EXPECT_EQ(Restart("/hot"), (std::vector<std::string>{"/hot/1", "/hot/2", "/hot/4"}));

  // A flipped byte in the last record's path.
  {
    std::fstream file(m_journal, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto at = bytes.find("/hot/4");
    ASSERT_NE(at, std::string::npos);
    file.seekp(static_cast<std::streamoff>(at + 5));
    file.put('9');
  }
  EXPECT_EQ(Restart("/hot"), (std::vector<std::string>{"/hot/1", "/hot/2"}));
  EXPECT_LE(fs::file_size(m_journal), whole);
}

// An upgrade from the journal's older form keeps every pending file.
TEST_F(AcceptedFilesTest, OlderFormIsReadAndRewritten) {
  {
    std::ofstream file(m_journal, std::ios::binary);
    file << std::string_view("/hot\0/hot/a.pdf\0/hot\0/hot/b c.pdf\0/x\0/x/y\0/hot\0/hot/torn", 56);
  }
  EXPECT_EQ(Restart("/hot"), (std::vector<std::string>{"/hot/a.pdf", "/hot/b c.pdf"}));
  EXPECT_EQ(Restart("/x"), (std::vector<std::string>{"/x/y"}));
  JournalFinishFile("/x", "/x/y");
  EXPECT_EQ(Restart("/hot").size(), 2u) << "still there after the rewrite";
  EXPECT_TRUE(Restart("/x").empty());
}

// The file grows with records and is rewritten once it holds several times
// its entries: many files passing through leave it small.
TEST_F(AcceptedFilesTest, FileStaysBoundedByItsLiveEntries) {
  ASSERT_TRUE(JournalAcceptFiles("/hot", {"/hot/stays"}));
  for (int batch = 0; batch < 100; ++batch) {
    std::vector<std::string> files;
    for (int i = 0; i < 200; ++i) files.push_back("/hot/file-" + std::to_string(batch) + "-" + std::to_string(i));
    ASSERT_TRUE(JournalNoticeFiles("/hot", files));
    ASSERT_TRUE(JournalAcceptFiles("/hot", files));
    JournalFinishFiles("/hot", files);
  }
  const AcceptedFilesCounts counts = GetAcceptedFilesCounts();
  EXPECT_EQ(counts.files, 1u);
  EXPECT_LT(counts.records, 4096u + 3 * 200u);
  EXPECT_LT(fs::file_size(m_journal), 300'000u) << "60,000 records were written";
  EXPECT_EQ(Restart("/hot"), (std::vector<std::string>{"/hot/stays"}));
}

}  // namespace
