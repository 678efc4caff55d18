// A printer that aborts a job and resets the connection has not printed it,
// even when its network stack had already taken every byte of the job: a
// hot-folder file sent to it is neither recorded printed nor moved. Nor has
// a printer that closed its side before the end of the job reached it.
#include <gtest/gtest.h>

#include "engine/accepted_files.h"
#include "engine/hot_folder.h"
#include "tests/engine/hot_folder_support.h"
#include "tests/support/loopback_printer.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class PrinterResetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetAcceptedFilesJournalPath(journalDir / "accepted-files.journal");
    host->general.DeleteProcessedFiles = false;
  }
  void TearDown() override { SetAcceptedFilesJournalPath(""); }

  ScratchDir journalDir;
  HistoryFolder history;
  std::shared_ptr<TestWorkerHost> host = std::make_shared<TestWorkerHost>();
  PrintQueue queue;
};

TEST_F(PrinterResetTest, HotFolderFileIsNotPrintedWhenThePrinterResetsTheJob) {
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
      ActiveHotFolder folder(queue, host, NetworkPrinter("127.0.0.1", printer.port(), HeaderPlugin()),
                             std::string(kDefaultSettingId), hot.path(), false, FastHotFolderTimings());
      fs::rename(staging.Write(name, std::string(c.size, 'x')), path);
      ASSERT_TRUE(WaitUntil([&] {
        for (const JobHistoryRecord& record : history.Records())
          if (record.file == path) return true;
        return false;
      }));
    }
    ASSERT_TRUE(WaitForIdleWorkers(queue));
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
}

// The printer reads 1,000 bytes and closes its side in order (it resets
// 3 s later); its network stack has taken the rest of each job. The plug-in's
// last round waits until the printer has closed, so its close comes before
// the end of the job for certain, as it does with a printer that hangs up
// while the sender is still busy.
TEST_F(PrinterResetTest, HotFolderFilesAreNotPrintedWhenThePrinterHangsUpBeforeTheEnd) {
  LoopbackPrinter printer;
  ASSERT_TRUE(printer.ok());
  printer.HalfCloseAfter(1000, 3s);
  std::atomic<std::size_t> started{0};
  auto plugin = std::make_shared<ScriptedPlugin>(
      [&](const std::string& path, PluginPrintRange& range, ByteBuffer& out, ByteBuffer& state) {
        if (state.empty()) {
          SetBytes(state, "1");
          SetBytes(out, HeaderFor(path));
          range = PluginPrintRange{0, static_cast<std::uint64_t>(GetFileSize64(path)) - 1};
          return PluginProcessJobDataStatus{0};
        }
        const std::size_t job = ++started;
        WaitUntil([&] { return printer.HalfClosedConnections() >= job; });
        SetBytes(out, "@END\n");
        return PluginProcessJobDataStatus{1};
      });
  constexpr int kFiles = 4;
  ScratchDir hot, staging;
  {
    ActiveHotFolder folder(queue, host, NetworkPrinter("127.0.0.1", printer.port(), plugin),
                           std::string(kDefaultSettingId), hot.path(), false, FastHotFolderTimings());
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "early-" + std::to_string(i) + ".prn";
      fs::rename(staging.Write(name, std::string(20'000, static_cast<char>('a' + i))), hot / name);
    }
    ASSERT_TRUE(WaitUntil([&] { return history.Records().size() >= kFiles; }));
  }
  ASSERT_TRUE(WaitForIdleWorkers(queue));
  for (const JobHistoryRecord& record : history.Records())
    EXPECT_EQ(record.result, kJobNotPrinted) << record.file;
  EXPECT_EQ(FileNames(hot.path()).size(), static_cast<std::size_t>(kFiles))
      << "files the printer did not take stay";
  EXPECT_TRUE(FileNames(hot / "Sent Files").empty());
  EXPECT_EQ(printer.HalfClosedConnections(), static_cast<std::size_t>(kFiles));
}

}  // namespace

}  // namespace corvada
