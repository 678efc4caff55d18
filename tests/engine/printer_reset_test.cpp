// A printer that aborts a job and resets the connection has not printed it,
// even when its network stack had already taken every byte of the job: a
// hot-folder file sent to it is neither recorded printed nor moved.
#include <gtest/gtest.h>

#include "engine/accepted_files.h"
#include "engine/hot_folder.h"
#include "tests/engine/hot_folder_support.h"
#include "tests/support/loopback_printer.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(PrinterResetTest, HotFolderFileIsNotPrintedWhenThePrinterResetsTheJob) {
  ScratchDir journal;
  SetAcceptedFilesJournalPath(journal / "accepted-files.journal");
  HistoryFolder history;
  auto host = std::make_shared<TestWorkerHost>();
  host->general.DeleteProcessedFiles = false;
  constexpr std::size_t kReadBeforeReset = 100'000;
  struct Case {
    std::chrono::milliseconds pause;  // between the printer's last read and its reset
    std::size_t size;
    bool printed;
  };
  // Files of a few hundred KB fit the loopback buffers whole: the sender has
  // written everything and waits for the printer when the reset comes. A
  // file shorter than what the printer reads ends as a job should.
  const Case cases[] = {
      {0ms, 200'000, false},   {0ms, 300'000, false},     {100ms, 250'000, false}, {500ms, 200'000, false},
      {500ms, 300'000, false}, {500ms, 3'000'000, false}, {500ms, 50'000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, reset " << c.pause.count() << " ms after");
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.ok());
    printer.ResetAfter(kReadBeforeReset, c.pause);
    ScratchDir hot, staging;
    const std::string name = "job-" + std::to_string(c.size) + ".prn";
    const std::string path = hot / name;
    {
      ActiveHotFolder folder(host, NetworkPrinter("127.0.0.1", printer.port(), HeaderPlugin()),
                             std::string(kDefaultSettingId), hot.path(), false, FastHotFolderTimings());
      fs::rename(staging.Write(name, std::string(c.size, 'x')), path);
      ASSERT_TRUE(WaitUntil([&] {
        for (const JobHistoryRecord& record : history.Records())
          if (record.file == path) return true;
        return false;
      }));
    }
    ASSERT_TRUE(WaitForIdleWorkers());
    std::size_t printedRecords = 0;
    for (const JobHistoryRecord& record : history.Records())
      printedRecords += record.file == path && record.result == kJobPrinted;
    EXPECT_EQ(printedRecords, c.printed ? 1u : 0u);
    EXPECT_EQ(fs::exists(path), !c.printed) << "a file the printer did not take stays";
    EXPECT_EQ(fs::exists(hot / ("Sent Files/" + name)), c.printed);
    if (!c.printed) {
      EXPECT_GE(printer.ResetConnections(), 1u);
    }
  }
  SetAcceptedFilesJournalPath("");
}

}  // namespace
