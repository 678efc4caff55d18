// The job sender's spooler road through raw queues of the private cupsd.
#include <gtest/gtest.h>

#include "engine/job_sender.h"
#include "engine/spooler_monitor.h"
#include "tests/engine/job_sender_support.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace {

constexpr std::size_t kMiB = 1'048'576;

SendFilesRequest LocalRequest(const std::string& queue, std::shared_ptr<PluginHandle> plugin) {
  PrinterIdentity identity(Utf8ToWide(queue), Utf8ToWide(queue), PrinterKind::Local);
  SendFilesRequest request;
  request.printer = identity;
  request.plugin = plugin;
  request.entry = MakeLocalPrinterEntry(identity, plugin);
  request.mode = SendMode::Worker;
  request.timings = FastTimings();
  return request;
}

TEST(JobSenderCups, RawQueueDeliversJobDataThenTheFile) {
  ASSERT_TRUE(UsePrivateCupsd()) << "the private cupsd fixture is not running";
  HistoryFolder history;
  ScratchDir dir;
  LoopbackPrinter printer;
  const std::string queue = UniqueQueueName("Sender");
  std::string error;
  ASSERT_TRUE(AddRawQueue(queue, printer.DeviceUri(), &error)) << error;

  const std::size_t sizes[] = {0, 1, kMiB, 3 * kMiB + 1};
  std::vector<std::string> expected;
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string content = PatternBytes(size);
    const std::string path = dir.Write("job-" + std::to_string(size) + ".prn", content);
    expected.push_back(HeaderFor(path) + content);
    auto files = Items({path});
    EXPECT_TRUE(SendFiles(LocalRequest(queue, HeaderPlugin()), files).ok);
    EXPECT_TRUE(files.empty());
    // One job at a time keeps the printer's connections in job order.
    ASSERT_TRUE(printer.WaitForClosedConnections(expected.size()));
  }
  const auto received = printer.Connections();
  ASSERT_EQ(received.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(received[i] == expected[i]) << sizes[i];

  // The spooler monitor, not the sender, records spooler jobs.
  ASSERT_TRUE(StopSpoolerMonitorWhenIdle(std::chrono::seconds(60)));
  const auto records = history.Records();
  ASSERT_EQ(records.size(), expected.size());
  for (const auto& record : records) EXPECT_EQ(record.result, kJobPrinted);
  RemoveQueue(queue);
}

// A worker's cancel that arrives during the job data: no byte of the file goes
// out, and the spooler job is cancelled rather than printed.
TEST(JobSenderCups, CancelledJobIsCancelledInTheSpooler) {
  ASSERT_TRUE(UsePrivateCupsd()) << "the private cupsd fixture is not running";
  HistoryFolder history;
  ScratchDir dir;
  LoopbackPrinter printer;
  const std::string queue = UniqueQueueName("Cancel");
  std::string error;
  ASSERT_TRUE(AddRawQueue(queue, printer.DeviceUri(), &error)) << error;
  std::atomic<bool> cancel{false};
  auto plugin = std::make_shared<ScriptedPlugin>(
      [&](const std::string&, PluginPrintRange& range, ByteBuffer& out, ByteBuffer&) {
        SetBytes(out, "@HDR\n");
        range = PluginPrintRange{0, 3};
        cancel = true;
        return PluginProcessJobDataStatus{1};
      });
  SendFilesRequest request = LocalRequest(queue, plugin);
  request.externalCancel = &cancel;
  auto files = Items({dir.Write("stop.prn", "file")});
  const SendFilesResult result = SendFiles(request, files);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(files.size(), 1u);
  ASSERT_TRUE(StopSpoolerMonitorWhenIdle(std::chrono::seconds(60)));
  const auto records = history.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result, kJobNotPrinted);
  for (const auto& bytes : printer.Connections()) EXPECT_EQ(bytes.find("file"), std::string::npos);
  RemoveQueue(queue);
}

// Any name CUPS takes for a queue prints, a file name that is not UTF-8 too,
// and each job's record names the printer as the user sees it (the queue's
// description), not by its queue name.
TEST(JobSenderCups, QueueOfAnyNameCupsTakesPrintsAndIsRecordedByItsShownName) {
  ASSERT_TRUE(UsePrivateCupsd()) << "the private cupsd fixture is not running";
  HistoryFolder history;
  ScratchDir dir;
  LoopbackPrinter printer;
  std::vector<std::string> expected;
  std::vector<std::string> queues;
  for (const char* prefix : {"B\xC3\xBCro", "Rm&Co", "x%y", "a+b", "q;r=s@t"}) {
    SCOPED_TRACE(prefix);
    const std::string queue = UniqueQueueName(prefix);
    queues.push_back(queue);
    std::string error;
    ASSERT_TRUE(AddRawQueue(queue, printer.DeviceUri(), &error)) << error;
    SendFilesRequest request = LocalRequest(queue, HeaderPlugin());
    request.printer = PrinterIdentity(u"Office Laser", Utf8ToWide(queue), PrinterKind::Local);
    request.entry = MakeLocalPrinterEntry(request.printer, request.plugin);
    const std::string path = dir.Write(std::string("caf\xE9 ") + prefix + ".prn", prefix);
    auto files = Items({path});
    EXPECT_TRUE(SendFiles(request, files).ok);
    // The header names the path the plug-in read; the file's bytes follow it.
    expected.push_back(std::string("\n") + prefix);
    ASSERT_TRUE(printer.WaitForClosedConnections(expected.size()));
  }
  const auto received = printer.Connections();
  ASSERT_EQ(received.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(received[i].rfind("@HDR ", 0), 0u);
    EXPECT_TRUE(received[i].ends_with(expected[i])) << received[i];
  }
  ASSERT_TRUE(StopSpoolerMonitorWhenIdle(std::chrono::seconds(60)));
  for (const std::string& queue : queues) RemoveQueue(queue);
  const auto records = history.Records();
  ASSERT_EQ(records.size(), expected.size());
  for (const auto& record : records) {
    EXPECT_EQ(record.result, kJobPrinted);
    EXPECT_EQ(record.printer, "Office Laser");
  }
}

TEST(JobSenderCups, MissingQueueFailsWithARecordOrAMessage) {
  ASSERT_TRUE(UsePrivateCupsd()) << "the private cupsd fixture is not running";
  HistoryFolder history;
  ScratchDir dir;
  const std::string path = dir.Write("lost.prn", "lost");
  const std::string queue = UniqueQueueName("Nowhere");

  auto files = Items({path});
  SendFilesResult result = SendFiles(LocalRequest(queue, HeaderPlugin()), files);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(files.size(), 1u);

  SendFilesRequest request = LocalRequest(queue, HeaderPlugin());
  request.mode = SendMode::MainWindow;
  result = SendFiles(request, files);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.errorText, GetText(TextId::MSG_ERR_OPENPRINTER));

  // Only the worker's failure is recorded; the main window shows its own.
  const auto records = history.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result, kJobNotPrinted);
  EXPECT_EQ(records[0].printer, queue);
}

}  // namespace

}  // namespace corvada
