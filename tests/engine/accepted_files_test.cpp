// The journal of accepted files as the next process reads it: the states its
// files were left in and the order they arrived in, a record torn by a crash,
// a disk that fills and is freed, the older form of the file, and a file that
// stays small however many files passed through it.
#include "engine/accepted_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/notices.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/descriptors_used_up.h"

namespace corvada {

namespace {

namespace fs = std::filesystem;

class AcceptedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetAcceptedFilesJournalPath(m_journal);
    ForgetReportedNotices();
    m_previousHandler = SetNoticeHandler(
        [this](NoticeKind kind, const std::string&) { m_notices += kind == NoticeKind::JournalNotWritten; });
  }
  void TearDown() override {
    SetNoticeHandler(m_previousHandler);
    SetAcceptedFilesSpaceForTesting(std::nullopt);
    SetAcceptedFilesJournalPath("");
  }

  // What a new process finds for folder, in the order it hands them back:
  // "path" accepted, "path?" noticed.
  std::vector<std::string> RestartInOrder(const std::string& folder) {
    SetAcceptedFilesJournalPath(m_journal);
    std::vector<std::string> found;
    for (const UnfinishedFile& file : TakeUnfinishedFiles(folder))
      found.push_back(file.path + (file.accepted ? "" : "?"));
    return found;
  }
  // The same, sorted.
  std::vector<std::string> Restart(const std::string& folder) {
    std::vector<std::string> found = RestartInOrder(folder);
    std::sort(found.begin(), found.end());
    return found;
  }

  NoticeHandler m_previousHandler;
  std::atomic<int> m_notices{0};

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

// A disk that is full lets a write end part way. What follows must never go
// behind that torn record: a kill while the disk is full finds what was
// written before, and once there is room again the file holds everything,
// also what the failed writes carried. The user is told once.
TEST_F(AcceptedFilesTest, AFullDiskLosesNothingOnceThereIsRoomAgain) {
  const std::vector<std::string> before = {"/hot/1", "/hot/2"};
  const std::vector<std::string> everything = {"/hot/1", "/hot/2", "/hot/3?", "/hot/4", "/hot/5?", "/hot/6?"};
  for (const bool roomAgain : {false, true}) {
    SCOPED_TRACE(roomAgain ? "room again, then a kill" : "a kill while the disk is full");
    fs::remove(m_journal);
    SetAcceptedFilesJournalPath(m_journal);
    ForgetReportedNotices();
    m_notices = 0;
    ASSERT_TRUE(JournalAcceptFiles("/hot", before));
    const auto whole = fs::file_size(m_journal);
    SetAcceptedFilesSpaceForTesting(10);  // part of the next record
    EXPECT_FALSE(JournalNoticeFiles("/hot", {"/hot/3", "/hot/4"}));
    EXPECT_EQ(fs::file_size(m_journal), whole) << "cut back to the whole records";
    EXPECT_FALSE(JournalAcceptFiles("/hot", {"/hot/4"}));
    JournalNoticeFiles("/hot", {"/hot/5"});
    EXPECT_EQ(m_notices, 1) << "told once";
    if (!roomAgain) {
      EXPECT_EQ(Restart("/hot"), before);
      SetAcceptedFilesSpaceForTesting(std::nullopt);
      continue;
    }
    SetAcceptedFilesSpaceForTesting(std::nullopt);
    EXPECT_TRUE(JournalNoticeFiles("/hot", {"/hot/6"}));
    EXPECT_EQ(Restart("/hot"), everything);
    ASSERT_TRUE(JournalAcceptFiles("/hot", {"/hot/7"}));
    EXPECT_EQ(Restart("/hot").size(), everything.size() + 1) << "appended after the rewrite";
  }
}

// A file the next start must rewrite or cut back (a torn tail, the older
// form) while the disk is full: nothing written later goes behind the part
// it could not read.
TEST_F(AcceptedFilesTest, ARepairThatFindsNoRoomIsDoneBeforeTheNextWrite) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"a torn tail",
       [&] {
         ASSERT_TRUE(JournalAcceptFiles("/hot", {"/hot/1", "/hot/2"}));
         ASSERT_TRUE(JournalAcceptFiles("/hot", {"/hot/3"}));
         fs::resize_file(m_journal, fs::file_size(m_journal) - 3);
       },
       {"/hot/1", "/hot/2", "/hot/new"}},
      {"the older form",
       [&] {
         std::ofstream(m_journal, std::ios::binary) << std::string_view("/hot\0/hot/1\0/hot\0/hot/2\0", 24);
       },
       {"/hot/1", "/hot/2", "/hot/new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(m_journal);
    SetAcceptedFilesJournalPath(m_journal);
    c.prepare();
    SetAcceptedFilesSpaceForTesting(0);
    SetAcceptedFilesJournalPath(m_journal);  // the next start, on a full disk
    EXPECT_EQ(GetAcceptedFilesCounts().files, 2u);
    // A rewrite the full disk cut short leaves no temporary file beside it.
    for (const auto& entry : fs::directory_iterator(fs::path(m_journal).parent_path()))
      EXPECT_EQ(entry.path().filename(), fs::path(m_journal).filename());
    SetAcceptedFilesSpaceForTesting(std::nullopt);
    EXPECT_TRUE(JournalAcceptFiles("/hot", {"/hot/new"}));
    EXPECT_EQ(Restart("/hot"), c.found);
  }
}

// A journal that cannot be read yet (no descriptor free) is not written over.
// Once it can be, it holds what it held and what this run did meanwhile; a
// file this run finished meanwhile is not resumed.
TEST_F(AcceptedFilesTest, AJournalNotReadYetIsNeitherLostNorWrittenOver) {
  ASSERT_TRUE(JournalAcceptFiles("/hot", {"/hot/left", "/hot/printed-meanwhile"}));
  ASSERT_TRUE(JournalAcceptFiles("/other", {"/other/x"}));
  ASSERT_TRUE(JournalNoticeFiles("/hot", {"/hot/noticed"}));
  SetAcceptedFilesJournalPath(m_journal);  // the next start
  {
    DescriptorsUsedUp usedUp;
    ASSERT_TRUE(usedUp.ok());
    EXPECT_TRUE(TakeUnfinishedFiles("/hot").empty());
    EXPECT_FALSE(JournalAcceptFiles("/hot", {"/hot/new"}));
    JournalFinishFile("/hot", "/hot/printed-meanwhile");
  }
  EXPECT_EQ(m_notices, 1) << "told that it is not saved";
  EXPECT_TRUE(JournalAcceptFiles("/hot", {"/hot/later"}));
  EXPECT_EQ(Restart("/hot"),
            (std::vector<std::string>{"/hot/later", "/hot/left", "/hot/new", "/hot/noticed?"}));
  EXPECT_EQ(Restart("/other"), (std::vector<std::string>{"/other/x"}));
}

// Files resume in the order they first entered the journal, also after the
// file was rewritten, whatever their names and however they were noticed.
TEST_F(AcceptedFilesTest, UnfinishedFilesResumeInTheOrderTheyArrived) {
  std::vector<std::string> arrived;
  for (int i = 0; i < 40; ++i) arrived.push_back("/hot/c" + std::to_string((i * 17) % 40));
  for (std::size_t i = 0; i < arrived.size(); i += 3) {
    const std::vector<std::string> batch(
        arrived.begin() + static_cast<std::ptrdiff_t>(i),
        arrived.begin() + static_cast<std::ptrdiff_t>(std::min(i + 3, arrived.size())));
    ASSERT_TRUE(JournalNoticeFiles("/hot", batch));
  }
  // Accepted later, in another order: still resumed where they arrived.
  ASSERT_TRUE(JournalAcceptFiles("/hot", {arrived[30], arrived[2], arrived[11]}));
  JournalFinishFiles("/hot", {arrived[5], arrived[6]});
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < arrived.size(); ++i) {
    if (i == 5 || i == 6) continue;
    expected.push_back(arrived[i] + (i == 30 || i == 2 || i == 11 ? "" : "?"));
  }
  EXPECT_EQ(RestartInOrder("/hot"), expected);
  // The older form is rewritten on reading; so is a torn tail cut off.
  ASSERT_TRUE(JournalAcceptFiles("/hot", {"/hot/last"}));
  fs::resize_file(m_journal, fs::file_size(m_journal) - 1);
  EXPECT_EQ(RestartInOrder("/hot"), expected) << "after the tail was cut";
  {
    std::ofstream file(m_journal, std::ios::binary);
    for (const char* name : {"/hot/z", "/hot/a", "/hot/m", "/hot/b", "/hot/y"})
      file << "/hot" << '\0' << name << '\0';
  }
  EXPECT_EQ(RestartInOrder("/hot"),
            (std::vector<std::string>{"/hot/z", "/hot/a", "/hot/m", "/hot/b", "/hot/y"}));
  EXPECT_EQ(RestartInOrder("/hot"),
            (std::vector<std::string>{"/hot/z", "/hot/a", "/hot/m", "/hot/b", "/hot/y"}))
      << "as rewritten";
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
    for (int i = 0; i < 200; ++i)
      files.push_back("/hot/file-" + std::to_string(batch) + "-" + std::to_string(i));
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

}  // namespace corvada
