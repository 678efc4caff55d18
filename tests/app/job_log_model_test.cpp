// The job history list and CSV export without a window: exact bytes, the
// caps over damaged histories, and what failures and cancels leave behind.
#include "app/headless/job_log_model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include "common/text.h"
#include "common/text_table.h"
#include "tests/common/scratch_dir.h"

namespace corvada {

namespace fs = std::filesystem;

namespace {

// Sorted so the comparison does not depend on directory iteration order; tests use it to check
// that a failed or cancelled export leaves no stray file beside the target.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Only the titles: tests put the same three leading bytes before it and "\r\n" after it to build a
// whole expected CSV.
constexpr char kEnglishHeader[] = "Date/Time,User Name,File Name,Printer Name,Hot Folder,Result";

// One extra language whose "Date/Time" title holds a comma and a quote.
class CommaLanguage : public ExtraLanguageColumns {
 public:
  // A single extra column, so SelectLanguage(kBuiltInLanguageCount) at the header test picks this
  // language as the first index after the built-in ones.
  int ColumnCount() const override { return 1; }
  std::optional<std::u16string> ColumnText(int, TextId id) const override {
    // Only the date/time title is given; the other ids return nullopt, and the expected header in
    // that test shows those titles in English.
    if (id == TextId::JOBLOG_LBL_DATETIMER) return u"Datum, \"Zeit\"";
    return std::nullopt;
  }
};

// A private shared folder holding the history, English texts.
class JobLogModelTest : public ::testing::Test {
 protected:
  // Each test gets its own shared folder and so its own history file; English is selected so that
  // result texts such as "OK" and "Deleted" match the literals below.
  void SetUp() override {
    setenv("CORVADA_SHARED_DIR", m_shared.path().c_str(), 1);
    SetJobHistoryEnabled(true);
    SelectLanguage(kLanguageUsEnglish);
  }
  // Undoes any switch to CommaLanguage so that a later test does not start with the extra language
  // still selected.
  void TearDown() override {
    SelectLanguage(kLanguageUsEnglish);
    SetExtraLanguageColumns(nullptr);
  }

  static void Append(const std::string& user, const std::string& file, std::int64_t time,
                     std::uint8_t result = kJobPrinted, const std::string& hotFolder = "/srv/in") {
    // The printer is always "Office", which is why every expected row carries it.
    ASSERT_TRUE(AppendJobHistory(user, file, time, "Office", hotFolder, result));
  }
  // Appends raw bytes to the history file, as a torn write would leave them.
  void AppendRaw(const std::string& bytes) {
    // Opened in append mode, so these bytes land after whatever AppendJobHistory wrote before.
    std::ofstream(m_shared / "Job History.log", std::ios::binary | std::ios::app) << bytes;
  }
  // The history opened for a walk from its newest record.
  static JobHistoryReverseReader History() {
    JobHistoryReverseReader history;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(history.Open());
    return history;
  }
  std::string Export(const CsvExportCallbacks& callbacks = {}, std::size_t cap = kJobLogExportRecords) {
    ReplacingFileOutput output(m_out / "jobs.csv");
    EXPECT_TRUE(output.Open());
    JobHistoryReverseReader history = History();
    // Bytes come back only from the file, so a wrong result still returns whatever was written for
    // the byte comparison to show.
    EXPECT_EQ(WriteJobHistoryCsv(history, output, callbacks, cap), CsvExportResult::Written);
    return m_out.Read("jobs.csv");
  }

  ScratchDir m_shared;
  ScratchDir m_out;
};

TEST_F(JobLogModelTest, CsvHoldsEveryRecordNewestFirstWithExactBytesInAnyTimeZone) {
  Append("u1", "/srv/in/a\"b.pdf", 1709647629);
  Append("u2", "/home/u2/b.ps", 1709647630, kJobNotPrinted, "");
  Append("u3", "/srv/in/c.pdf", std::numeric_limits<std::int64_t>::max(), 7);
  const std::string expected =
      std::string("\xEF\xBB\xBF") + kEnglishHeader +
      "\r\n"
      "\"\",\"u3\",\"/srv/in/c.pdf\",\"Office\",\"/srv/in\",\"Deleted\"\r\n"
      "\"2024-03-05 14:07:10\",\"u2\",\"/home/u2/b.ps\",\"Office\",\"\",\"Deleted\"\r\n"
      "\"2024-03-05 14:07:09\",\"u1\",\"/srv/in/a\"\"b.pdf\",\"Office\",\"/srv/in\",\"OK\"\r\n";
  const char* saved = std::getenv("TZ");
  // Keeps unset apart from set, so the restore at the end can unset TZ instead of setting it to an
  // empty value.
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  for (const char* zone : {"UTC", "Asia/Tokyo"}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    // tzset makes the C library read the new TZ before the export formats any time.
    tzset();
    // Both zones must give the same bytes: the third record's huge time gives an empty date cell,
    // result 7 reads "Deleted", and the quote in a"b is doubled.
    EXPECT_EQ(Export(), expected);
  }
  previous ? setenv("TZ", previous->c_str(), 1) : unsetenv("TZ");
  tzset();
}

TEST_F(JobLogModelTest, CellsThatASpreadsheetWouldRunGetALeadingApostrophe) {
  const struct {
    std::string user;
    std::string cell;
  } cases[] = {{"=1+2", "\"'=1+2\""}, {"+x", "\"'+x\""},   {"-x", "\"'-x\""},  {"@SUM(A1)", "\"'@SUM(A1)\""},
               {"\tx", "\"'\tx\""},   {"\rx", "\"'\rx\""}, {"a=b", "\"a=b\""}, {"=\"q", "\"'=\"\"q\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    // Written raw: the program's own appends turn control characters into
    // U+FFFD, but the file is shared and any writer can put a tab there.
    std::string line("\x00\xAD\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00", 12);
    // Both raw parts pass an explicit length because the literals hold NUL bytes that would
    // otherwise end the string early.
    line += c.user + std::string("\0/f\0P\0\0\x01\n", 9);
    // Truncating leaves a history of exactly one record for each case.
    std::ofstream(m_shared / "Job History.log", std::ios::binary | std::ios::trunc) << line;
    JobHistoryRecord record;
    JobHistoryReverseReader history = History();
    ASSERT_TRUE(history.Next(record));
    // The row comes back without a line end, unlike the rows inside a whole CSV.
    EXPECT_EQ(JobHistoryCsvRow(record), "\"1970-01-01 00:00:00\"," + c.cell + ",\"/f\",\"P\",\"\",\"OK\"");
  }
}

TEST_F(JobLogModelTest, ListAndCsvTakeTheNewestValidRecordsUpToTheirCaps) {
  // Eight records with a damaged line after the third; times count up from 1.
  for (int i = 1; i <= 8; ++i) {
    Append("u" + std::to_string(i), "/srv/in/" + std::to_string(i) + ".pdf", i);
    // Written right after record 6, so a walk from the newest record meets it between 7 and 6; the
    // cases show that it is skipped and does not count toward a cap: a cap of 3 still yields 8, 7,
    // 6.
    if (i == 6) AppendRaw("damaged line without texts\n");
  }
  const struct {
    std::size_t listCap, exportCap;
    std::vector<int> listed, exported;
  } cases[] = {
      {3, 5, {8, 7, 6}, {8, 7, 6, 5, 4}},
      {6, 6, {8, 7, 6, 5, 4, 3}, {8, 7, 6, 5, 4, 3}},
      {100, 100, {8, 7, 6, 5, 4, 3, 2, 1}, {8, 7, 6, 5, 4, 3, 2, 1}},
      {0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listCap);
    std::vector<int> listed;
    JobHistoryReverseReader history = History();
    for (const auto& record : NewestJobRecords(history, c.listCap))
      listed.push_back(static_cast<int>(record.time));
    EXPECT_EQ(listed, c.listed);

    std::string expected = std::string("\xEF\xBB\xBF") + kEnglishHeader + "\r\n";
    for (int i : c.exported) {
      JobHistoryRecord record;
      record.Set(i, "u" + std::to_string(i), "/srv/in/" + std::to_string(i) + ".pdf", "Office", "/srv/in", 1);
      // The expected time comes from FormatCsvTime on an equal record, so this test needs no time
      // literal.
      expected += "\"" + record.FormatCsvTime() + "\",\"u" + std::to_string(i) + "\",\"/srv/in/" +
                  std::to_string(i) + ".pdf\",\"Office\",\"/srv/in\",\"OK\"\r\n";
    }
    EXPECT_EQ(Export({}, c.exportCap), expected);
  }
}

TEST_F(JobLogModelTest, ListCellsShowTheResultTextAndAnEmptyTimeWhenItCannotBeBrokenDown) {
  JobHistoryRecord record;
  record.Set(std::numeric_limits<std::int64_t>::min(), "u", "/f", "P", "", 1);
  // The smallest int64 time cannot be broken down, so the time cell is empty while the other cells
  // still fill.
  EXPECT_EQ(JobLogListCells(record), (std::vector<std::string>{"", "u", "/f", "P", "", "OK"}));
  record.Set(0, "u", "/f", "P", "/h", 0);
  const std::vector<std::string> cells = JobLogListCells(record);
  EXPECT_EQ(cells[0], record.FormatListTime());
  EXPECT_FALSE(cells[0].empty());
  EXPECT_EQ(cells[5], "Deleted");
  // Handed to the print server, outcome not followed; other values are not printed.
  for (const auto& [result, text] :
       {std::pair<std::uint8_t, const char*>{kJobSubmitted, "Submitted"}, {7, "Deleted"}}) {
    record.Set(0, "u", "/f", "P", "/h", result);
    EXPECT_EQ(JobLogListCells(record)[5], text);
  }
}

// Fails the write with the given number (1 = the first).
class FailingOutput : public CsvExportOutput {
 public:
  FailingOutput(CsvExportOutput& inner, int failAt) : m_inner(inner), m_failAt(failAt) {}
  // The write with number m_failAt returns false without reaching the inner output; with failAt 2
  // the first write reaches the file and the second fails.
  bool Write(std::string_view bytes) override { return ++m_writes != m_failAt && m_inner.Write(bytes); }
  bool Commit() override { return m_inner.Commit(); }
  void Discard() override {
    ++discards;
    m_inner.Discard();
  }
  int discards = 0;

 private:
  CsvExportOutput& m_inner;
  int m_failAt;
  int m_writes = 0;
};

TEST_F(JobLogModelTest, AFailedOrCancelledExportLeavesTheEarlierFileAsItWas) {
  // 3000 records, so the CSV is large enough for a write to fail part of the way through.
  for (int i = 0; i < 3000; ++i) Append("u", "/srv/in/f.pdf", i);
  const std::string target = m_out / "jobs.csv";
  std::ofstream(target) << "earlier";
  {
    // A write failing part-way, after some of the CSV went out.
    ReplacingFileOutput file(target);
    ASSERT_TRUE(file.Open());
    FailingOutput failing(file, 2);
    CsvExportCallbacks callbacks;
    callbacks.interval = std::chrono::milliseconds(0);
    JobHistoryReverseReader history = History();
    EXPECT_EQ(WriteJobHistoryCsv(history, failing, callbacks), CsvExportResult::Failed);
    // A failure must discard exactly once, so the partly written copy never takes the target's
    // place.
    EXPECT_EQ(failing.discards, 1);
  }
  EXPECT_EQ(m_out.Read("jobs.csv"), "earlier");
  // Checks that no temporary file is left next to jobs.csv.
  EXPECT_EQ(FolderEntries(m_out.path()), std::vector<std::string>{"jobs.csv"});

  {
    // A cancel at the first progress report.
    ReplacingFileOutput file(target);
    ASSERT_TRUE(file.Open());
    int reports = 0;
    CsvExportCallbacks callbacks;
    callbacks.progress = [&](double done) {
      EXPECT_EQ(done, 0.0);
      ++reports;
    };
    // Reports cancellation just after the first progress report, so reports must stay at 1, with
    // no report after the cancel.
    callbacks.cancelled = [&] { return reports == 1; };
    JobHistoryReverseReader history = History();
    EXPECT_EQ(WriteJobHistoryCsv(history, file, callbacks), CsvExportResult::Cancelled);
    EXPECT_EQ(reports, 1);
  }
  EXPECT_EQ(m_out.Read("jobs.csv"), "earlier");
  EXPECT_EQ(FolderEntries(m_out.path()), std::vector<std::string>{"jobs.csv"});

  // A folder that does not exist: nothing can be created.
  ReplacingFileOutput missing(m_out / "no such folder/jobs.csv");
  // Open fails because the folder is missing, and the export must then report Failed without
  // creating anything in m_out.
  EXPECT_FALSE(missing.Open());
  JobHistoryReverseReader history = History();
  EXPECT_EQ(WriteJobHistoryCsv(history, missing), CsvExportResult::Failed);
  EXPECT_EQ(FolderEntries(m_out.path()), std::vector<std::string>{"jobs.csv"});
}

TEST_F(JobLogModelTest, ProgressRisesToTheEndAndTheFileReplacesALinkWithoutFollowingIt) {
  for (int i = 0; i < 2000; ++i) Append("u", "/srv/in/f.pdf", i);
  const std::string elsewhere = m_out / "elsewhere.txt";
  std::ofstream(elsewhere) << "keep";
  const std::string target = m_out / "jobs.csv";
  // The target is a symlink to another file: the export must replace the link itself and leave
  // "keep" untouched.
  fs::create_symlink(elsewhere, target);

  std::vector<double> reports;
  CsvExportCallbacks callbacks;
  callbacks.progress = [&](double done) { reports.push_back(done); };
  callbacks.interval = std::chrono::milliseconds(0);
  // The umask is pinned so that the expected 0644 mode does not depend on the umask the test runs
  // under; it is restored right after.
  const mode_t previousMask = umask(022);
  const std::string csv = Export(callbacks);
  umask(previousMask);

  EXPECT_EQ(m_out.Read("elsewhere.txt"), "keep");
  EXPECT_FALSE(fs::is_symlink(target));
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // 2001 line ends: the header plus one line for each of the 2000 records.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2001);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front(), 0.0);
  // Progress must never fall; it starts at exactly 0.0 and stays at or below 1.0.
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_LE(reports.back(), 1.0);
}

TEST_F(JobLogModelTest, AHeaderTitleHoldingACommaIsQuotedAndTheEnglishHeaderIsPlain) {
  EXPECT_EQ(JobHistoryCsvHeader(), kEnglishHeader);
  SetExtraLanguageColumns(std::make_shared<CommaLanguage>());
  // The assert checks that the extra language was actually selected before its header is read.
  ASSERT_EQ(SelectLanguage(kBuiltInLanguageCount), kBuiltInLanguageCount);
  EXPECT_EQ(JobHistoryCsvHeader(),
            "\"Datum, \"\"Zeit\"\"\",User Name,File Name,Printer Name,Hot Folder,Result");
}

// Columns that give way for the window's room: the widest first, down to a
// common width, never below a floor, and none when nothing is too wide.
TEST_F(JobLogModelTest, ColumnsGiveWayWidestFirstDownToTheirFloors) {
  // Worked case: widths 500 and 300 with excess 300 first narrow 500 to 300, which takes 200, then
  // both share the remaining 100 down to 250 each; with floors 80 and 280 and excess 380, the
  // second stops at 280, so the first alone goes on down to 140.
  const struct {
    const char* what;
    std::vector<int> widths, floors;
    int excess;
    std::vector<int> expected;
  } cases[] = {
      {"nothing to give", {500, 300}, {80, 80}, 0, {500, 300}},
      {"the widest alone", {500, 300}, {80, 80}, 150, {350, 300}},
      {"both to a common width", {500, 300}, {80, 80}, 300, {250, 250}},
      {"one at its floor", {500, 300}, {80, 280}, 380, {140, 280}},
      {"all at their floors", {500, 300}, {80, 90}, 1000, {80, 90}},
      {"a floor wider than its column", {500, 60}, {80, 90}, 100, {400, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<int> narrowed = NarrowWidestColumns(c.widths, c.floors, c.excess);
    EXPECT_EQ(narrowed, c.expected);
  }
}

}  // namespace

}  // namespace corvada
