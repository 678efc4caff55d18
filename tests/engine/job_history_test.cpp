#include "engine/job_history.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/notices.h"
#include "tests/support/job_history_records.h"

namespace corvada {

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteAll(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

std::string Line(std::int64_t time, const std::string& file, std::uint8_t result = kJobPrinted) {
  JobHistoryRecord record;
  record.Set(time, "u", file, "P", "", result);
  return record.Serialise() + "\n";
}

std::vector<JobHistoryRecord> ReadRecords() {
  bool ok = false;
  std::vector<JobHistoryRecord> records = ReadJobHistoryRecords(&ok);
  EXPECT_TRUE(ok);
  return records;
}

class JobHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/corvada-history-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    m_shared = m_root / "shared";
    fs::create_directory(m_shared);
    setenv("CORVADA_SHARED_DIR", m_shared.c_str(), 1);
    setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    SetJobHistoryLimits(JobHistoryLimits{});
    SetJobHistoryEnabled(true);
  }
  void TearDown() override {
    SetJobHistoryLimits(JobHistoryLimits{});
    SetJobHistoryEnabled(true);
    unsetenv("CORVADA_SHARED_DIR");
    fs::remove_all(m_root);
  }
  fs::path HistoryPath() const { return m_shared / "Job History.log"; }

  fs::path m_root;
  fs::path m_shared;
};

TEST_F(JobHistoryTest, RecordBytesFollowTheLineFormat) {
  JobHistoryRecord record;
  record.Set(0x0102030405060708, "u", "/a/b.pdf", "P", "", kJobPrinted);
  const std::string bytes = record.Serialise();
  ASSERT_EQ(bytes.size(), 27u);
  EXPECT_EQ(bytes.substr(0, 12), std::string("\x00\xAD\x00\x01\x08\x07\x06\x05\x04\x03\x02\x01", 12));
  EXPECT_EQ(bytes.substr(12), std::string("u\0/a/b.pdf\0P\0\0\x01", 15));

  EXPECT_EQ(JobHistoryRecord().Serialise(), "");
  // "Submitted" is kept; any other result that is not "printed" is stored as
  // 0, never as a byte that ends the line.
  record.result = kJobSubmitted;
  EXPECT_EQ(record.Serialise().back(), '\x02');
  record.result = '\n';
  EXPECT_EQ(record.Serialise().back(), '\0');
}

TEST_F(JobHistoryTest, AppendedRecordsReadBackInOrder) {
  // 0x0A in the time bytes must not end the line.
  ASSERT_TRUE(AppendJobHistory("alice", "/in/a.pdf", 0x0A0A0A0A, "Office", "/in", kJobPrinted));
  ASSERT_TRUE(AppendJobHistory("bob", "/in/b.pdf", -1, "Lab \"2\"", "", kJobNotPrinted));

  const auto records = ReadRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].valid);
  EXPECT_EQ(records[0].time, 0x0A0A0A0A);
  EXPECT_EQ(records[0].user, "alice");
  EXPECT_EQ(records[0].file, "/in/a.pdf");
  EXPECT_EQ(records[0].printer, "Office");
  EXPECT_EQ(records[0].hotFolder, "/in");
  EXPECT_EQ(records[0].result, kJobPrinted);
  EXPECT_EQ(records[1].time, -1);
  EXPECT_EQ(records[1].printer, "Lab \"2\"");
  EXPECT_EQ(records[1].result, kJobNotPrinted);
}

// The folder is made once, not per record, and again when it went away.
TEST_F(JobHistoryTest, FolderRemovedBetweenRecordsIsMadeAgain) {
  fs::remove_all(m_shared);  // records go to the user's own folder
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(AppendJobHistory("u", "/in/" + std::to_string(i) + ".pdf", i, "P", "", kJobPrinted));
    EXPECT_EQ(ReadRecords().size(), 1u);
    fs::remove_all(m_root / "data");
  }
}

// Records go through a file kept open between them: one replaced or removed
// meanwhile gets no record, and another writer's torn line is still ended.
TEST_F(JobHistoryTest, KeptFileFollowsReplacementAndOtherWriters) {
  ASSERT_TRUE(AppendJobHistory("u", "/a", 1, "P", "", kJobPrinted));
  const fs::path aside = m_root / "aside.log";
  fs::rename(HistoryPath(), aside);
  WriteAll(HistoryPath(), Line(2, "/b"));
  ASSERT_TRUE(AppendJobHistory("u", "/c", 3, "P", "", kJobPrinted));
  EXPECT_EQ(ReadAll(HistoryPath()), Line(2, "/b") + Line(3, "/c"));
  EXPECT_EQ(ReadAll(aside), Line(1, "/a"));

  fs::remove(HistoryPath());
  ASSERT_TRUE(AppendJobHistory("u", "/d", 4, "P", "", kJobPrinted));
  EXPECT_EQ(ReadAll(HistoryPath()), Line(4, "/d"));

  std::string torn = Line(5, "/e");
  torn.resize(torn.size() - 3);
  std::ofstream(HistoryPath(), std::ios::binary | std::ios::app) << torn;
  ASSERT_TRUE(AppendJobHistory("u", "/f", 6, "P", "", kJobPrinted));
  const auto records = ReadRecords();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_FALSE(records[1].valid);
  EXPECT_EQ(records[2].file, "/f");

  // Another session trimmed the file in place and died in the middle of a
  // record, which ends exactly where this process's last record did.
  const auto size = static_cast<std::size_t>(fs::file_size(HistoryPath()));
  const std::string trimmed = Line(7, "/" + std::string(size, 'g')).substr(0, size);
  WriteAll(HistoryPath(), trimmed);
  ASSERT_TRUE(AppendJobHistory("u", "/h", 8, "P", "", kJobPrinted));
  EXPECT_EQ(ReadAll(HistoryPath()), trimmed + "\n" + Line(8, "/h"));
}

TEST_F(JobHistoryTest, ParseRejectsDamagedLinesAndCleansTexts) {
  struct Case {
    const char* label;
    std::string line;
    bool valid;
  };
  const std::string head("\x00\xAD\x00\x01", 4);
  const std::string time(8, '\0');
  const Case cases[] = {
      {"empty", "", false},
      {"head and time only", head + time, false},
      {"three texts", head + time + std::string("u\0f\0p\0", 6), false},
      {"four texts, no result", head + time + std::string("u\0f\0p\0h\0", 8), false},
      {"smallest whole record", head + time + std::string("\0\0\0\0\x01", 5), true},
      {"head is not checked", std::string(12, 'x') + std::string("\0\0\0\0\x01", 5), true},
  };
  for (const auto& c : cases) {
    JobHistoryRecord record;
    EXPECT_EQ(record.Parse(c.line), c.valid) << c.label;
    EXPECT_EQ(record.valid, c.valid) << c.label;
  }

  JobHistoryRecord record;
  ASSERT_TRUE(record.Parse(head + time + std::string("b\xFFy\0 /in//x.pdf \0P\0/in//\0\x02", 26)));
  EXPECT_EQ(record.user, "b\xEF\xBF\xBDy");
  EXPECT_EQ(record.file, "/in/x.pdf");
  EXPECT_EQ(record.hotFolder, "/in/");
  EXPECT_EQ(record.result, 2);
}

TEST_F(JobHistoryTest, LineBreaksAndTabsInNamesStayInsideTheirRecord) {
  ASSERT_TRUE(AppendJobHistory("u", "/in/evil\nname\t.pdf", 100, "P\r", "/in", kJobPrinted));
  ASSERT_TRUE(AppendJobHistory("u", "/in/next.pdf", 200, "P", "/in", kJobPrinted));
  const auto records = ReadRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].file, "/in/evil\xEF\xBF\xBDname\xEF\xBF\xBD.pdf");
  EXPECT_EQ(records[0].printer, "P\xEF\xBF\xBD");
  EXPECT_EQ(records[1].file, "/in/next.pdf");
  EXPECT_EQ(records[1].time, 200);
}

TEST_F(JobHistoryTest, TornLastLineDoesNotSwallowTheNextRecord) {
  std::string content = Line(1, "/a") + Line(2, "/b");
  content.resize(content.size() - 5);  // a writer died in the middle of its record
  WriteAll(HistoryPath(), content);
  ASSERT_TRUE(AppendJobHistory("u", "/c", 3, "P", "", kJobPrinted));
  const auto records = ReadRecords();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_TRUE(records[0].valid);
  EXPECT_FALSE(records[1].valid);
  EXPECT_TRUE(records[2].valid);
  EXPECT_EQ(records[2].file, "/c");
}

// A writer that died within the head and time of its record left a tail of
// 1 to 11 bytes, which may hold 0x0A; the next record is read whole after it.
TEST_F(JobHistoryTest, TornTailOfEveryShortLengthIsSkippedAlone) {
  JobHistoryRecord torn;
  torn.Set(0x0A0A0A0A, "u", "/b", "P", "", kJobPrinted);  // 0x0A in the time as well
  const std::string tornLine = torn.Serialise();
  for (std::size_t length = 1; length <= 11; ++length) {
    SCOPED_TRACE(length);
    WriteAll(HistoryPath(), Line(1, "/a") + tornLine.substr(0, length));
    ASSERT_TRUE(AppendJobHistory("u", "/c", 3, "P", "/hot", kJobPrinted));
    ASSERT_TRUE(AppendJobHistory("u", "/d", 4, "P", "", kJobNotPrinted));
    const auto records = ReadRecords();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].file, "/a");
    EXPECT_FALSE(records[1].valid);
    ASSERT_TRUE(records[2].valid);
    EXPECT_EQ(records[2].file, "/c");
    EXPECT_EQ(records[2].hotFolder, "/hot");
    EXPECT_EQ(records[2].time, 3);
    EXPECT_EQ(records[3].file, "/d");
  }
}

// A shared folder on a full disk: the record goes to the user's data folder;
// when that cannot take it either, the user is told once, not per record.
// Runs in a child with a mount namespace of its own, so the machine's mounts
// stay untouched.
TEST_F(JobHistoryTest, FullDiskFallsBackAndTellsOnceWhenBothFail) {
  const fs::path full = m_root / "full";
  const fs::path fallback = m_root / "data" / "corvada-hot-folder" / "Job History.log";
  fs::create_directory(full);
  const pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", full.c_str(), "tmpfs", 0, "size=16k") != 0)
      _exit(77);
    {
      std::ofstream filler(full / "filler", std::ios::binary);
      const std::string block(4096, 'x');
      for (int i = 0; i < 64 && filler; ++i) filler << block << std::flush;
    }
    setenv("CORVADA_SHARED_DIR", full.c_str(), 1);
    ForgetReportedNotices();
    int notices = 0;
    SetNoticeHandler(
        [&](NoticeKind kind, const std::string&) { notices += kind == NoticeKind::HistoryNotWritten; });
    if (JobHistoryFilePath(1) != full.string()) _exit(2);
    if (!AppendJobHistory("u", "/a", 1, "P", "", kJobPrinted)) _exit(3);
    if (fs::exists(full / "Job History.log") && fs::file_size(full / "Job History.log") != 0) _exit(4);
    if (notices != 0) _exit(5);
    // Now the user's folder cannot be made either: its parent is a file.
    std::ofstream(m_root / "blocker") << "x";
    setenv("XDG_DATA_HOME", (m_root / "blocker" / "data").c_str(), 1);
    if (AppendJobHistory("u", "/b", 2, "P", "", kJobPrinted)) _exit(6);
    if (AppendJobHistory("u", "/c", 3, "P", "", kJobPrinted)) _exit(7);
    _exit(notices == 1 ? 0 : 8);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no tmpfs can be mounted here (no mount namespace allowed)";
  ASSERT_EQ(WEXITSTATUS(status), 0) << "failed step";
  // The record in the fallback file, whole.
  JobHistoryRecord record;
  std::string content = ReadAll(fallback);
  ASSERT_FALSE(content.empty());
  ASSERT_EQ(content.back(), '\n');
  ASSERT_TRUE(record.Parse(std::string_view(content).substr(0, content.size() - 1)));
  EXPECT_EQ(record.file, "/a");
}

// Records the shared folder did not take live in the user's own file: a read
// takes both, merged by time, and a torn last line of one never swallows the
// other's first record.
TEST_F(JobHistoryTest, ReadMergesTheUsersOwnHistoryByTime) {
  const fs::path own = m_root / "data" / "corvada-hot-folder" / "Job History.log";
  fs::create_directories(own.parent_path());
  WriteAll(HistoryPath(),
           Line(10, "/s10") + Line(30, "/s30") + Line(50, "/s50") + Line(60, "/s60").substr(0, 9));
  WriteAll(own, Line(20, "/o20") + Line(30, "/o30") + Line(70, "/o70"));
  EXPECT_EQ(JobHistoryFilePaths(), (std::vector<std::string>{HistoryPath().string(), own.string()}));
  std::vector<double> shares;
  JobHistoryFile history;
  ASSERT_TRUE(history.Read([&](double done) {
    shares.push_back(done);
    return true;
  }));
  std::vector<std::string> files;
  for (std::size_t i = 0; i < history.GetLineCount(); ++i) {
    const JobHistoryRecord record = history.GetRecord(i);
    files.push_back(record.valid ? record.file : "damaged");
  }
  EXPECT_EQ(files, (std::vector<std::string>{"/s10", "/o20", "/s30", "/o30", "/s50", "damaged", "/o70"}));
  ASSERT_GE(shares.size(), 2u);
  EXPECT_EQ(shares.front(), 0.0);
  EXPECT_DOUBLE_EQ(shares.back(), 1.0);

  // The shared folder missing: the user's own file is the history, read once.
  setenv("CORVADA_SHARED_DIR", (m_root / "absent").c_str(), 1);
  EXPECT_EQ(JobHistoryFilePaths(), std::vector<std::string>{own.string()});
  ASSERT_TRUE(history.Read());
  EXPECT_EQ(history.GetLineCount(), 3u);
}

// The valid records of a whole read, newest first: what the reader from the
// end must give.
std::vector<std::string> NewestFirstByWholeRead() {
  JobHistoryFile history;
  EXPECT_TRUE(history.Read());
  std::vector<std::string> lines;
  for (std::size_t i = history.GetLineCount(); i-- > 0;)
    if (history.GetRecord(i).valid) lines.push_back(JobHistoryCsvRow(history.GetRecord(i)));
  return lines;
}

std::vector<std::string> NewestFirstFromTheEnd(bool* failed = nullptr) {
  JobHistoryReverseReader reader;
  EXPECT_TRUE(reader.Open());
  std::vector<std::string> lines;
  for (JobHistoryRecord record; reader.Next(record);) lines.push_back(JobHistoryCsvRow(record));
  if (failed) *failed = reader.Failed();
  EXPECT_DOUBLE_EQ(reader.Done(), 1.0);
  return lines;
}

// Read from the end a piece at a time, the history splits into the same
// lines as a whole read, whatever the pieces cut: line ends in the time,
// a line end followed by a head inside a record's time, torn and damaged
// lines (one that parses without a head), a long damaged stretch kept only
// in part, a last line without its end, and the user's own file merged in.
TEST_F(JobHistoryTest, NewestFirstFromTheEndGivesTheWholeReadsRecordsAtEveryPieceSize) {
  JobHistoryRecord headInTime;
  headInTime.Set(0x01'00AD'000A'0000, "u", "/head-in-time", "P", "", kJobPrinted);
  const std::string shared =
      Line(0x0A0A0A0A, "/a") + Line(10, "/b", kJobNotPrinted) + Line(11, "/c").substr(0, 7) + Line(12, "/d") +
      "garbage line\n" + headInTime.Serialise() + "\n" +
      std::string("NOHEAD-TIME:u\0/parses\0P\0\0\x01\n", 27) + Line(13, "/e") + std::string(5000, 'x') +
      "\n" + Line(14, "/f") + Line(15, "/g") + Line(16, "/h").substr(0, 20);
  const fs::path own = m_root / "data" / "corvada-hot-folder" / "Job History.log";
  fs::create_directories(own.parent_path());
  for (const std::size_t piece : {1, 3, 7, 13, 64, 4096, 256 * 1024}) {
    SCOPED_TRACE(piece);
    JobHistoryLimits limits;
    limits.readPiece = piece;
    limits.segmentLimit = 100;
    SetJobHistoryLimits(limits);
    WriteAll(HistoryPath(), shared);
    fs::remove(own);
    const std::vector<std::string> expected = NewestFirstByWholeRead();
    ASSERT_EQ(expected.size(), 7u);
    EXPECT_EQ(NewestFirstFromTheEnd(), expected);

    // Merged with the user's own records; equal times put the own one first.
    WriteAll(HistoryPath(), Line(10, "/s10") + Line(14, "/s14") + Line(15, "/s15"));
    WriteAll(own, Line(9, "/o9") + Line(14, "/o14") + Line(20, "/o20"));
    std::vector<std::string> files;
    for (const std::string& row : NewestFirstFromTheEnd())
      files.push_back(row.substr(27, row.find('"', 27) - 27));
    EXPECT_EQ(files, (std::vector<std::string>{"/o20", "/s15", "/o14", "/s14", "/s10", "/o9"}));
  }

  // A file rewritten shorter while it is walked (a trim) is not read on as
  // if nothing had happened.
  fs::remove(own);
  JobHistoryLimits limits;
  limits.readPiece = 16;
  SetJobHistoryLimits(limits);
  JobHistoryReverseReader reader;
  ASSERT_TRUE(reader.Open());
  JobHistoryRecord record;
  ASSERT_TRUE(reader.Next(record));
  WriteAll(HistoryPath(), Line(1, "/trimmed"));
  while (reader.Next(record)) {
  }
  EXPECT_TRUE(reader.Failed());
  EXPECT_EQ(reader.FailedPath(), HistoryPath().string());

  // Missing files are an empty history; one that cannot be read is named.
  fs::remove(HistoryPath());
  EXPECT_EQ(NewestFirstFromTheEnd(), std::vector<std::string>{});
  fs::create_directories(own);
  JobHistoryReverseReader unreadable;
  EXPECT_FALSE(unreadable.Open());
  EXPECT_EQ(unreadable.FailedPath(), own.string());
}

TEST_F(JobHistoryTest, AReadNamesTheFileItCouldNotReadAndCanBeStopped) {
  const fs::path own = m_root / "data" / "corvada-hot-folder" / "Job History.log";
  WriteAll(HistoryPath(), Line(10, "/s10"));
  fs::create_directories(own);  // a folder in the file's place
  JobHistoryFile history;
  EXPECT_FALSE(history.Read());
  EXPECT_EQ(history.FailedPath(), own.string());
  EXPECT_EQ(history.GetLineCount(), 0u);
  fs::remove(own);

  EXPECT_FALSE(history.Read([](double) { return false; }));
  EXPECT_TRUE(history.WasStopped());
  EXPECT_TRUE(history.FailedPath().empty());
  EXPECT_EQ(history.GetLineCount(), 0u);
  ASSERT_TRUE(history.Read());
  EXPECT_FALSE(history.WasStopped());
  EXPECT_EQ(history.GetLineCount(), 1u);
}

TEST_F(JobHistoryTest, CsvRowsAndTimes) {
  ASSERT_TRUE(AppendJobHistory("u", "/in/say \"hi\".pdf", 1700000000, "P,1", "", kJobPrinted));
  ASSERT_TRUE(AppendJobHistory("u", "/in/b.pdf", 0, "P", "/in", 7));
  ASSERT_TRUE(AppendJobHistory("u", "/in/c.pdf", std::numeric_limits<std::int64_t>::max(), "P", "", 1));
  WriteAll(HistoryPath(), ReadAll(HistoryPath()) + "garbage line\n");

  JobHistoryFile history;
  ASSERT_TRUE(history.Read());
  ASSERT_EQ(history.GetLineCount(), 4u);
  EXPECT_EQ(history.ToCsvRow(0),
            "\"2023-11-14 22:13:20\",\"u\",\"/in/say \"\"hi\"\".pdf\",\"P,1\",\"\",\"OK\"");
  EXPECT_EQ(history.ToCsvRow(1), "\"1970-01-01 00:00:00\",\"u\",\"/in/b.pdf\",\"P\",\"/in\",\"Deleted\"");
  EXPECT_EQ(history.ToCsvRow(2), "\"\",\"u\",\"/in/c.pdf\",\"P\",\"\",\"OK\"");
  EXPECT_EQ(history.ToCsvRow(3), "");
  EXPECT_EQ(history.ToCsvRow(99), "");
  EXPECT_EQ(history.GetRecord(1).FormatListTime(), "01/01/70 00:00:00");  // C locale
  EXPECT_EQ(history.GetRecord(2).FormatListTime(), "");
  EXPECT_EQ(JobHistoryCsvHeader(), "Date/Time,User Name,File Name,Printer Name,Hot Folder,Result");
}

TEST_F(JobHistoryTest, NothingIsWrittenWhenSwitchedOffOrIncomplete) {
  SetJobHistoryEnabled(false);
  EXPECT_FALSE(WriteJobHistory("/in/a.pdf", "P", "", true));
  SetJobHistoryEnabled(true);
  EXPECT_FALSE(WriteJobHistory("", "P", "", true));
  EXPECT_FALSE(WriteJobHistory("/in/a.pdf", "", "", true));
  EXPECT_FALSE(fs::exists(HistoryPath()));

  ASSERT_TRUE(WriteJobHistory("/in/a.pdf", "P", "/in", true));
  const auto records = ReadRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].user.empty());
  EXPECT_NEAR(static_cast<double>(records[0].time), static_cast<double>(std::time(nullptr)), 60.0);
}

TEST_F(JobHistoryTest, FileIsSharedAndNeverFollowsLinksOrFifos) {
  const mode_t old = umask(077);
  ASSERT_TRUE(AppendJobHistory("u", "/a", 1, "P", "", 1));
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(HistoryPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  // A file made narrower by someone else is opened up again by its owner's next append.
  ASSERT_EQ(chmod(HistoryPath().c_str(), 0600), 0);
  ASSERT_TRUE(AppendJobHistory("u", "/b", 2, "P", "", 1));
  ASSERT_EQ(stat(HistoryPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);

  // Someone put a link in the file's place: its target stays untouched, and
  // the record goes to the user's own folder instead.
  const fs::path fallback = m_root / "data" / "corvada-hot-folder" / "Job History.log";
  fs::remove(HistoryPath());
  const fs::path target = m_root / "target";
  WriteAll(target, "precious");
  fs::create_symlink(target, HistoryPath());
  EXPECT_TRUE(AppendJobHistory("u", "/a", 1, "P", "", 1));
  EXPECT_EQ(ReadAll(target), "precious");
  EXPECT_EQ(ReadAll(fallback), Line(1, "/a"));
  JobHistoryFile history;
  EXPECT_FALSE(history.Read());

  // A FIFO must neither block nor be written.
  fs::remove(HistoryPath());
  ASSERT_EQ(mkfifo(HistoryPath().c_str(), 0666), 0);
  EXPECT_TRUE(AppendJobHistory("u", "/b", 2, "P", "", 1));
  EXPECT_EQ(ReadAll(fallback), Line(1, "/a") + Line(2, "/b"));
  EXPECT_FALSE(history.Read());
}

TEST_F(JobHistoryTest, MissingSharedFolderFallsBackToUserDataFolder) {
  fs::remove_all(m_shared);
  const fs::path fallback = m_root / "data" / "corvada-hot-folder";
  EXPECT_EQ(JobHistoryFilePath(1), fallback.string());
  EXPECT_EQ(JobHistoryFilePath(0), (fallback / "Job History.log").string());
  ASSERT_TRUE(AppendJobHistory("u", "/a", 1, "P", "", 1));
  EXPECT_TRUE(fs::exists(fallback / "Job History.log"));
  EXPECT_EQ(ReadRecords().size(), 1u);
}

TEST_F(JobHistoryTest, AppendTrimsToTheNewestLines) {
  struct Case {
    const char* label;
    int linesBefore;
    std::uint64_t trimAtSize;
    std::uint64_t trimAtLines;
    std::uint64_t keepLines;
    int linesAfter;  // the new record included
  };
  const Case cases[] = {
      {"below the size limit nothing is counted", 12, 1'000'000, 7, 10, 13},
      {"too few lines to trim", 6, 1, 7, 10, 7},
      {"enough lines but all fit: same lines", 8, 1, 7, 10, 9},
      {"only the newest are kept", 12, 1, 7, 10, 11},
  };
  for (const auto& c : cases) {
    std::string content;
    for (int i = 0; i < c.linesBefore; ++i) content += Line(i, "/f" + std::to_string(i));
    WriteAll(HistoryPath(), content);
    SetJobHistoryLimits({c.trimAtSize, c.trimAtLines, c.keepLines, 1 << 20});
    ASSERT_TRUE(AppendJobHistory("u", "/new", 1000, "P", "", 1)) << c.label;

    const auto records = ReadRecords();
    ASSERT_EQ(static_cast<int>(records.size()), c.linesAfter) << c.label;
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
      ASSERT_TRUE(records[i].valid) << c.label;
      EXPECT_EQ(records[i].time, c.linesBefore - c.linesAfter + 1 + static_cast<int>(i)) << c.label;
    }
    EXPECT_EQ(records.back().file, "/new") << c.label;
  }
}

TEST_F(JobHistoryTest, OversizedFileIsCutDownNotDeleted) {
  std::string content;
  for (int i = 0; i < 200; ++i) content += Line(0x0A000A00 + i, "/f" + std::to_string(i));
  WriteAll(HistoryPath(), content);
  ASSERT_GT(content.size(), 4096u);
  SetJobHistoryLimits({1000, 1'000'000, 1'000'000, 4096});

  const auto records = ReadRecords();
  ASSERT_GT(records.size(), 5u);
  for (const auto& record : records) EXPECT_TRUE(record.valid);
  EXPECT_EQ(records.back().file, "/f199");
  EXPECT_EQ(records.front().time, 0x0A000A00 + 200 - static_cast<int>(records.size()));
  EXPECT_LT(fs::file_size(HistoryPath()), 1000u);

  // The same applies when an append finds the file oversized.
  WriteAll(HistoryPath(), content);
  ASSERT_TRUE(AppendJobHistory("u", "/new", 1, "P", "", 1));
  const auto after = ReadRecords();
  ASSERT_GT(after.size(), 5u);
  EXPECT_EQ(after[after.size() - 2].file, "/f199");
  EXPECT_EQ(after.back().file, "/new");
}

// Eight processes append at once; every record must arrive whole and once,
// each process's records in its own order.
void AppendFromEightProcesses(int perProcess) {
  std::vector<pid_t> children;
  for (int p = 0; p < 8; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < perProcess; ++i)
        ok &= AppendJobHistory("user" + std::to_string(p), "/in/" + std::to_string(p) + "/file.pdf", i,
                               "Printer " + std::to_string(p), "/in", 1);
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

std::map<std::string, std::vector<std::int64_t>> SequencesByUser(
    const std::vector<JobHistoryRecord>& records) {
  std::map<std::string, std::vector<std::int64_t>> byUser;
  for (const auto& record : records) {
    EXPECT_TRUE(record.valid);
    EXPECT_EQ(record.printer, "Printer " + record.user.substr(4));
    byUser[record.user].push_back(record.time);
  }
  return byUser;
}

TEST_F(JobHistoryTest, EightProcessesAppendWithoutLoss) {
  AppendFromEightProcesses(200);
  const auto records = ReadRecords();
  ASSERT_EQ(records.size(), 1600u);
  const auto byUser = SequencesByUser(records);
  ASSERT_EQ(byUser.size(), 8u);
  for (const auto& [user, times] : byUser) {
    ASSERT_EQ(times.size(), 200u) << user;
    for (int i = 0; i < 200; ++i) EXPECT_EQ(times[i], i) << user;
  }
}

TEST_F(JobHistoryTest, EightProcessesAppendWhileTrimming) {
  SetJobHistoryLimits({2000, 60, 50, 1 << 20});
  AppendFromEightProcesses(200);
  const auto records = ReadRecords();
  ASSERT_GE(records.size(), 50u);
  ASSERT_LE(records.size(), 60u);
  for (const auto& [user, times] : SequencesByUser(records)) {
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i], times[i - 1] + 1) << user;
  }
  // Records written after the last trim are all there: the newest of each process survived.
  bool sawLast = false;
  for (const auto& record : records) sawLast |= record.time == 199;
  EXPECT_TRUE(sawLast);
}

}  // namespace

}  // namespace corvada
