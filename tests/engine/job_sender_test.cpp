// The job sender over raw TCP against printers on the loopback interface.
#include "engine/job_sender.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <netdb.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_descriptor.h"
#include "engine/plugin_host.h"
#include "plugins/generic_pjl_core.h"
#include "tests/engine/job_sender_support.h"
#include "tests/support/loopback_printer.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMiB = 1'048'576;

class JobSenderTest : public ::testing::Test {
 protected:
  SendFilesRequest Request(int port, std::shared_ptr<PluginHandle> plugin, std::uint32_t wakeSeconds = 0) {
    PrinterIdentity identity(u"Office", u"127.0.0.1", PrinterKind::Network);
    SendFilesRequest request;
    request.printer = identity;
    request.plugin = plugin;
    request.entry = MakeNetworkPrinterEntry(identity, plugin, u"", static_cast<std::uint32_t>(port),
                                            wakeSeconds, MacAddress{}, u"");
    request.mode = SendMode::Worker;
    request.hotFolderPath = m_dir / "hot";
    request.timings = FastTimings();
    return request;
  }

  HistoryFolder m_history;
  ScratchDir m_dir;
};

TEST_F(JobSenderTest, PrinterReceivesJobDataThenTheFileForEverySize) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kMiB, 3 * kMiB + 1}) {
    SCOPED_TRACE(size);
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.ok());
    const std::string content = PatternBytes(size);
    const std::string path = m_dir.Write("job-" + std::to_string(size) + ".prn", content);
    auto files = Items({path});
    const SendFilesResult result = SendFiles(Request(printer.port(), HeaderPlugin()), files);
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(files.empty());
    ASSERT_TRUE(printer.WaitForClosedConnections(1));
    ASSERT_EQ(printer.Connections().size(), 1u);
    EXPECT_TRUE(printer.Connections()[0] == HeaderFor(path) + content);
  }
  const auto records = m_history.Records();
  ASSERT_EQ(records.size(), 4u);
  for (const auto& record : records) {
    EXPECT_EQ(record.result, kJobPrinted);
    EXPECT_EQ(record.printer, "Office / 127.0.0.1");
    EXPECT_EQ(record.hotFolder, m_dir / "hot");
  }
}

// The reference plug-in sends its header, the whole file and its footer, also
// for a one-byte file and an empty one.
TEST_F(JobSenderTest, ReferencePluginJobHoldsHeaderFileAndFooter) {
  PluginHandlePtr plugin = GetPluginForLibrary(GENERIC_PJL_PLUGIN);
  ASSERT_TRUE(plugin);
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, 3 * kMiB}) {
    SCOPED_TRACE(size);
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.ok());
    const std::string content = PatternBytes(size);
    const std::string path = m_dir.Write("ref-" + std::to_string(size) + ".prn", content);
    auto files = Items({path});
    EXPECT_TRUE(SendFiles(Request(printer.port(), plugin), files).ok);
    ASSERT_TRUE(printer.WaitForClosedConnections(1));
    const std::string header = MakeGenericPjlHeader({}, Utf8ToWide(GetFileNameWithExt(path)));
    EXPECT_TRUE(printer.Connections()[0] == header + content + MakeGenericPjlFooter());
  }
  // Left loaded: the toolkit libraries the plug-in pulls in keep their start-up
  // allocations in static data, which unloading would report as leaks.
}

// The job carries the file's own name, also when the name is not UTF-8 and
// the plug-in reads the file through the descriptor the sender holds.
TEST_F(JobSenderTest, JobIsNamedAfterItsFileWhateverBytesTheNameHolds) {
  PluginHandlePtr plugin = GetPluginForLibrary(GENERIC_PJL_PLUGIN);
  ASSERT_TRUE(plugin);
  const struct {
    std::string file;
    std::string jobName;  // printable ASCII in the PJL line, '_' for the rest
  } cases[] = {
      {"caf\xE9 menu.prn", "caf_ menu.prn"},  // a Latin-1 byte
      {"B\xC3\xBCro.prn", "B_ro.prn"},
      {"plain.prn", "plain.prn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jobName);
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.ok());
    auto files = Items({m_dir.Write(c.file, "data")});
    EXPECT_TRUE(SendFiles(Request(printer.port(), plugin), files).ok);
    ASSERT_TRUE(printer.WaitForClosedConnections(1));
    EXPECT_NE(printer.Connections()[0].find("@PJL JOB NAME=\"" + c.jobName + "\"\r\n"), std::string::npos)
        << printer.Connections()[0];
  }
  // What the plug-in is told: the name with U+FFFD for the stray byte.
  LoopbackPrinter printer;
  auto scripted = HeaderPlugin();
  auto files = Items({m_dir / cases[0].file});
  EXPECT_TRUE(SendFiles(Request(printer.port(), scripted), files).ok);
  EXPECT_EQ(scripted->lastDocumentName, "caf\xEF\xBF\xBD menu.prn");
}

// A file that breaks off while it is read fails as a file that cannot be
// read, not as the plug-in's failure, and is never reported printed.
TEST_F(JobSenderTest, ReadErrorWhileSendingFailsTheFileAsUnreadable) {
  LoopbackPrinter printer;
  ASSERT_TRUE(printer.ok());
  // A folder's descriptor opens, and every read of it fails.
  FileDescriptor folder(::open(m_dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.valid());
  auto plugin = std::make_shared<ScriptedPlugin>(
      [](const std::string&, PluginPrintRange& range, ByteBuffer& out, ByteBuffer&) {
        SetBytes(out, "@HDR\n");
        range = PluginPrintRange{0, 99};
        return PluginProcessJobDataStatus{1};
      });
  std::deque<SendFileItem> files{{m_dir / "broken.prn", {}, folder.get()}};
  const SendFilesResult result = SendFiles(Request(printer.port(), plugin), files);
  EXPECT_FALSE(result.ok);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].failure, SendFailure::Unreadable);
  EXPECT_EQ(files.size(), 1u);
  const auto records = m_history.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result, kJobNotPrinted);
}

// Printing with the reference plug-in never brings the GUI toolkit into the
// process: only its settings dialog needs it.
TEST_F(JobSenderTest, ReferencePluginPrintsWithoutTheGuiToolkit) {
  const auto toolkitLoaded = [] {
    return dl_iterate_phdr(
               [](dl_phdr_info* info, std::size_t, void*) {
                 const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
                 return name.find("libgtk-3") != name.npos || name.find("libwx_gtk3") != name.npos ? 1 : 0;
               },
               nullptr) != 0;
  };
  ASSERT_FALSE(toolkitLoaded());
  PluginHandlePtr plugin = GetPluginForLibrary(GENERIC_PJL_PLUGIN);
  ASSERT_TRUE(plugin);
  LoopbackPrinter printer;
  ASSERT_TRUE(printer.ok());
  auto files = Items({m_dir.Write("headless.prn", PatternBytes(kMiB + 1))});
  EXPECT_TRUE(SendFiles(Request(printer.port(), plugin), files).ok);
  ASSERT_TRUE(printer.WaitForClosedConnections(1));
  EXPECT_FALSE(toolkitLoaded());
}

// A job goes whole to the printer while another thread loads a library and
// holds the loader's lock meanwhile, as a command-line print goes on while the
// user interface loads: nothing on the way to the printer, from the first use
// of a thread's values to the plug-in's calls, waits for that lock.
TEST_F(JobSenderTest, SendsWhileAnotherThreadLoadsALibrary) {
  // Loaded before the lock is taken, as a print's plug-in is.
  PluginHandlePtr plugin = GetPluginForLibrary(GENERIC_PJL_PLUGIN);
  ASSERT_TRUE(plugin);
  LoopbackPrinter printer;
  ASSERT_TRUE(printer.ok());
  const std::string content = PatternBytes(10 * 1024);
  const std::string path = m_dir.Write("beside-loader.prn", content);
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
  const FileDescriptor readyRead(ready[0]), readyWrite(ready[1]), releaseRead(release[0]),
      releaseWrite(release[1]);
  ASSERT_EQ(
      setenv("CORVADA_LOADER_HOLD", (std::to_string(ready[1]) + " " + std::to_string(release[0])).c_str(), 1),
      0);
  std::thread loading([] {
    if (void* module = dlopen(LOADER_HOLD_MODULE, RTLD_NOW | RTLD_LOCAL)) dlclose(module);
  });
  // The loading ends however the test does.
  bool loadingLetGo = false;
  const auto letLoadingEnd = [&] {
    if (loadingLetGo) return;
    loadingLetGo = true;
    const char byte = 1;
    EXPECT_EQ(write(releaseWrite.get(), &byte, 1), 1);
    loading.join();
  };
  struct AtEnd {
    std::function<void()> run;
    ~AtEnd() { run(); }
  } atEnd{letLoadingEnd};
  pollfd held{readyRead.get(), POLLIN, 0};
  ASSERT_EQ(poll(&held, 1, 30000), 1) << "the library's constructor did not run";

  SendFilesRequest request = Request(printer.port(), plugin);
  request.mode = SendMode::CommandLine;
  request.hotFolderPath.clear();
  std::promise<SendFilesResult> sent;
  std::future<SendFilesResult> result = sent.get_future();
  // A thread of its own: each thread makes its values at their first use.
  std::thread sending([&] {
    auto files = Items({path});
    sent.set_value(SendFiles(request, files));
  });
  const bool sentWhileHeld = result.wait_for(60s) == std::future_status::ready;
  EXPECT_TRUE(sentWhileHeld) << "the job waited for the library's loading";
  letLoadingEnd();
  sending.join();
  EXPECT_TRUE(result.get().ok);
  ASSERT_TRUE(printer.WaitForClosedConnections(1));
  const std::string header = MakeGenericPjlHeader({}, Utf8ToWide(GetFileNameWithExt(path)));
  EXPECT_TRUE(printer.Connections()[0] == header + content + MakeGenericPjlFooter());
}

// Several rounds: data only, a range inside the file larger than one piece,
// a one-byte range, and an empty range with the last round's data.
TEST_F(JobSenderTest, RoundsSendTheirDataAndExactlyTheirRanges) {
  LoopbackPrinter printer;
  const std::string content = PatternBytes(3 * kMiB);
  const std::string path = m_dir.Write("rounds.prn", content);
  const std::uint64_t first = 1000, last = first + kMiB + kMiB / 2 - 1;
  auto plugin = std::make_shared<ScriptedPlugin>(
      [&](const std::string&, PluginPrintRange& range, ByteBuffer& out, ByteBuffer& state) {
        const int round = state.empty() ? 0 : state[0];
        SetBytes(state, std::string(1, static_cast<char>(round + 1)));
        switch (round) {
          case 0:
            SetBytes(out, "<start>");
            return PluginProcessJobDataStatus{0};
          case 1:
            range = PluginPrintRange{first, last};
            return PluginProcessJobDataStatus{0};
          case 2:
            SetBytes(out, "<one>");
            range = PluginPrintRange{5, 5};
            return PluginProcessJobDataStatus{0};
          default:
            SetBytes(out, "<end>");
            return PluginProcessJobDataStatus{7};
        }
      });
  auto files = Items({path});
  ASSERT_TRUE(SendFiles(Request(printer.port(), plugin), files).ok);
  ASSERT_TRUE(printer.WaitForClosedConnections(1));
  const std::string expected =
      "<start>" + content.substr(first, last - first + 1) + "<one>" + content.substr(5, 1) + "<end>";
  EXPECT_TRUE(printer.Connections()[0] == expected);
  EXPECT_EQ(plugin->rounds, 4);
}

// Each failing printer: the job ends within its limits, the file stays in the
// queue (never reported printed) and the history says "not printed".
TEST_F(JobSenderTest, FailingPrintersFailTheFileCleanly) {
  const std::string path = m_dir.Write("big.prn", PatternBytes(3 * kMiB));
  struct Case {
    const char* name;
    std::function<int()> port;
  };
  std::unique_ptr<BadPrinter> closing;
  std::unique_ptr<BadPrinter> stalling;
  const Case cases[] = {
      {"refuses", [] { return ClosedLoopbackPort(); }},
      {"closes mid-job",
       [&] {
         closing = std::make_unique<BadPrinter>(64 * 1024, true);
         return closing->port();
       }},
      {"stops reading",
       [&] {
         stalling = std::make_unique<BadPrinter>(64 * 1024, false);
         return stalling->port();
       }},
  };
  std::size_t expectedRecords = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto files = Items({path});
    SendFilesRequest request = Request(c.port(), HeaderPlugin());
    request.timings.ioTimeout = 400ms;  // the printer that stops reading is given up on
    const SendFilesResult result = SendFiles(request, files);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(result.errorText.empty());  // a worker is not shown messages
    ASSERT_EQ(files.size(), 1u);
    const auto records = m_history.Records();
    ASSERT_EQ(records.size(), ++expectedRecords);
    EXPECT_EQ(records.back().result, kJobNotPrinted);
    EXPECT_EQ(records.back().file, path);
  }
  EXPECT_GE(stalling->received(), 64u * 1024);
}

TEST_F(JobSenderTest, PrinterThatWakesUpLateIsReachedByRetrying) {
  const int port = ClosedLoopbackPort();
  int listenPort = port;
  std::thread late([&] {
    std::this_thread::sleep_for(300ms);
    int fd = LoopbackListener(0, &listenPort);
    if (fd < 0) return;
    int client = accept(fd, nullptr, nullptr);
    char buffer[256];
    while (recv(client, buffer, sizeof buffer, 0) > 0) {
    }
    close(client);
    close(fd);
  });
  const std::string path = m_dir.Write("late.prn", "late");
  auto plugin = HeaderPlugin();
  auto files = Items({path});
  EXPECT_TRUE(SendFiles(Request(port, plugin, 20), files).ok);
  late.join();
  EXPECT_GE(plugin->beginPrints, 2);  // the plug-in hears of every attempt
}

TEST_F(JobSenderTest, CancelStopsTheWakeUpWaitAndTheSend) {
  const std::string path = m_dir.Write("cancel.prn", PatternBytes(3 * kMiB));
  {
    // A worker's cancel while a printer that never answers is being woken.
    std::atomic<bool> cancel{false};
    SendFilesRequest request = Request(ClosedLoopbackPort(), HeaderPlugin(), 600);
    request.externalCancel = &cancel;
    std::thread canceller([&] {
      std::this_thread::sleep_for(200ms);
      cancel = true;
    });
    auto files = Items({path});
    const SendFilesResult result = SendFiles(request, files);
    canceller.join();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(files.size(), 1u);
  }
  {
    // The user's cancel in the progress display during the file's bytes.
    struct CancelAtHalf : SendProgress {
      bool Update(int value, const std::u16string&) override {
        values.push_back(value);
        return value >= 5000;
      }
      std::vector<int> values;
    } progress;
    LoopbackPrinter printer;
    SendFilesRequest request = Request(printer.port(), HeaderPlugin());
    request.mode = SendMode::CommandLine;
    request.progress = &progress;
    auto files = Items({path});
    const SendFilesResult result = SendFiles(request, files);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(files.size(), 1u);
    EXPECT_NE(progress.values.back(), 10000);  // no final 100 % after a cancel
    ASSERT_TRUE(printer.WaitForClosedConnections(1));
    EXPECT_LT(printer.Connections()[0].size(), HeaderFor(path).size() + 3 * kMiB);
  }
  const auto records = m_history.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].result, kJobNotPrinted);
  EXPECT_EQ(records[1].result, kJobNotPrinted);
}

TEST_F(JobSenderTest, MainWindowIsToldWhenThePrinterCannotBeReached) {
  const std::string path = m_dir.Write("a.prn", "a");
  {
    SendFilesRequest request = Request(ClosedLoopbackPort(), HeaderPlugin());
    request.mode = SendMode::MainWindow;
    auto files = Items({path});
    const SendFilesResult result = SendFiles(request, files);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorText, GetText(TextId::MSG_ERR_OPENPRINTER));
  }
  {
    // The printer says its raw port is disabled; the connection itself works.
    LoopbackPrinter printer;
    SendFilesRequest request = Request(printer.port(), HeaderPlugin());
    request.mode = SendMode::MainWindow;
    int probes = 0;
    request.probe = [&](const std::string& address, std::vector<RawPortState>& ports) {
      ++probes;
      EXPECT_EQ(address, "127.0.0.1");
      ports = {{9100, true}, {static_cast<std::uint16_t>(printer.port()), false}};
      return true;
    };
    auto files = Items({path});
    const SendFilesResult result = SendFiles(request, files);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.errorText.find(u"Office"), std::u16string::npos);
    EXPECT_NE(result.errorText.find(Utf8ToWide(std::to_string(printer.port()))), std::u16string::npos);
    EXPECT_EQ(probes, 1);
    // A worker sends anyway while the connection is open.
    request.mode = SendMode::Worker;
    EXPECT_TRUE(SendFiles(request, files).ok);
    EXPECT_TRUE(files.empty());
  }
  // The main window's failures are shown, not recorded; the worker's job is.
  const auto records = m_history.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result, kJobPrinted);
}

TEST_F(JobSenderTest, NothingAcceptedMeansNoConnection) {
  LoopbackPrinter printer;
  auto files = Items({m_dir.Write("notes.txt", "text"), m_dir / "missing.prn", m_dir.path()});
  const SendFilesResult result = SendFiles(Request(printer.port(), HeaderPlugin()), files);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.errorText.empty());
  EXPECT_EQ(files.size(), 3u);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(printer.Connections().empty());
  EXPECT_TRUE(m_history.Records().empty());
}

// The second of three files fails (its plug-in never stops asking for
// rounds): the first is sent, the second and third stay queued.
TEST_F(JobSenderTest, FailureEndsTheRunAndKeepsTheRestQueued) {
  LoopbackPrinter printer;
  const std::string one = m_dir.Write("one.prn", "1"), two = m_dir.Write("two.prn", "2"),
                    three = m_dir.Write("three.prn", "3");
  auto plugin = std::make_shared<ScriptedPlugin>(
      [&](const std::string& path, PluginPrintRange& range, ByteBuffer& out, ByteBuffer&) {
        SetBytes(out, "x");
        range = PluginPrintRange{0, 0};
        return path == two ? PluginProcessJobDataStatus{0} : PluginProcessJobDataStatus{1};
      });
  SendFilesRequest request = Request(printer.port(), plugin);
  request.timings.maxPasses = 50;
  auto files = Items({one, two, three});
  EXPECT_FALSE(SendFiles(request, files).ok);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path, two);
  EXPECT_EQ(files[1].path, three);
  ASSERT_TRUE(printer.WaitForClosedConnections(2));
  EXPECT_EQ(printer.Connections()[0], "x1");
  const auto records = m_history.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].file, two);
  EXPECT_EQ(records[1].result, kJobNotPrinted);
}

// A caller that records printed files itself (a worker, as it moves them)
// is handed them; a file that failed is still recorded here, as not printed.
TEST_F(JobSenderTest, PrintedFilesAreLeftToACallerThatRecordsThem) {
  LoopbackPrinter printer;
  const std::string one = m_dir.Write("one.prn", "1"), two = m_dir.Write("two.prn", "2");
  auto plugin = std::make_shared<ScriptedPlugin>(
      [&](const std::string& path, PluginPrintRange& range, ByteBuffer&, ByteBuffer&) {
        range = PluginPrintRange{0, 0};
        return path == two ? PluginProcessJobDataStatus{0} : PluginProcessJobDataStatus{1};
      });
  SendFilesRequest request = Request(printer.port(), plugin);
  request.timings.maxPasses = 50;
  request.callerRecordsPrinted = true;
  auto files = Items({one, two});
  const SendFilesResult result = SendFiles(request, files);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.printedToRecord, std::vector<std::string>{one});
  const auto records = m_history.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].file, two);
  EXPECT_EQ(records[0].result, kJobNotPrinted);
}

// A file that vanishes after it was accepted is skipped: it stays queued, is
// recorded as not printed, the run goes on, and the run is not "all sent".
TEST_F(JobSenderTest, UnreadableFileIsNeverReportedPrinted) {
  LoopbackPrinter printer;
  const std::string one = m_dir.Write("one.prn", "1"), two = m_dir.Write("two.prn", "2"),
                    three = m_dir.Write("three.prn", "3");
  auto plugin = std::make_shared<ScriptedPlugin>(
      [&](const std::string& path, PluginPrintRange& range, ByteBuffer&, ByteBuffer&) {
        if (path == one) std::filesystem::remove(two);
        range = PluginPrintRange{0, 0};
        return PluginProcessJobDataStatus{1};
      });
  auto files = Items({one, two, three});
  EXPECT_FALSE(SendFiles(Request(printer.port(), plugin), files).ok);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, two);
  ASSERT_TRUE(printer.WaitForClosedConnections(2));
  EXPECT_EQ(printer.Connections()[1], "3");
  const auto records = m_history.Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].file, two);
  EXPECT_EQ(records[1].result, kJobNotPrinted);
}

TEST_F(JobSenderTest, SavedCopiesHoldWhatWasSentWithinTheLimit) {
  LoopbackPrinter printer;
  const std::string copies = m_dir / "copies";
  std::filesystem::create_directories(copies);
  std::ofstream(copies + "/2001-01-01_00-00-00.pdl") << std::string(600 * 1024, 'o');
  std::ofstream(copies + "/2001-01-01_00-00-01.pdl") << std::string(600 * 1024, 'o');
  std::ofstream(copies + "/keep.txt") << "not ours";

  const std::string small = m_dir.Write("small.prn", PatternBytes(100));
  const std::string big = m_dir.Write("big.prn", PatternBytes(3 * kMiB));
  SendFilesRequest request = Request(printer.port(), HeaderPlugin());
  request.savedCopies = {true, copies, 1};
  auto files = Items({small, big});
  ASSERT_TRUE(SendFiles(request, files).ok);

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(copies))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // The 3 MiB job leaves room for nothing else: every older copy went, the
  // other file stayed, and the new copy is the first MiB of what was sent.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(IsSavedCopyName(names[0]));
  EXPECT_EQ(names[1], "keep.txt");
  const std::string sent = HeaderFor(big) + PatternBytes(3 * kMiB);
  EXPECT_TRUE(ReadWhole(copies + "/" + names[0]) == sent.substr(0, kMiB));

  // Without a limit every copy is kept whole.
  request.savedCopies.limitMb = 0;
  files = Items({small, big});
  ASSERT_TRUE(SendFiles(request, files).ok);
  names.clear();
  for (const auto& entry : std::filesystem::directory_iterator(copies))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 4u);
  EXPECT_TRUE(ReadWhole(copies + "/" + names[1]) == HeaderFor(small) + PatternBytes(100));
  EXPECT_TRUE(ReadWhole(copies + "/" + names[2]) == sent);
}

// The saved copies of one folder, in name order.
std::vector<std::string> CopiesIn(const std::string& folder) {
  std::vector<std::string> copies;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) copies.push_back(entry.path());
  std::sort(copies.begin(), copies.end());
  return copies;
}

// A range that starts inside the file and runs past its end: the printer and
// the saved copy both get the bytes from first to the end of the file.
TEST_F(JobSenderTest, RangeFromInsideTheFileToPastItsEndReachesPrinterAndCopy) {
  LoopbackPrinter printer;
  const std::string content = PatternBytes(2 * kMiB + 5);
  const std::string path = m_dir.Write("inside.prn", content);
  const std::uint64_t first = kMiB / 2 + 3;
  auto plugin = std::make_shared<ScriptedPlugin>(
      [&](const std::string&, PluginPrintRange& range, ByteBuffer& out, ByteBuffer&) {
        SetBytes(out, "<hdr>");
        range = PluginPrintRange{first, content.size() + 4 * kMiB};
        return PluginProcessJobDataStatus{1};
      });
  SendFilesRequest request = Request(printer.port(), plugin);
  request.savedCopies = {true, m_dir / "copies", 0};
  auto files = Items({path});
  ASSERT_TRUE(SendFiles(request, files).ok);
  ASSERT_TRUE(printer.WaitForClosedConnections(1));
  const std::string expected = "<hdr>" + content.substr(first);
  EXPECT_TRUE(printer.Connections()[0] == expected);
  const auto copies = CopiesIn(m_dir / "copies");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(ReadWhole(copies[0]) == expected);
}

// A worker's cancel that comes while a piece is on its way ends the job
// after that whole piece; the saved copy holds exactly what was sent.
TEST_F(JobSenderTest, CancelBetweenPiecesEndsAfterTheWholePiece) {
  LoopbackPrinter printer;
  const std::string content = PatternBytes(3 * kMiB);
  const std::string path = m_dir.Write("pieces.prn", content);
  std::atomic<bool> cancel{false};
  struct CancelAfterFirstPiece : SendProgress {
    explicit CancelAfterFirstPiece(std::atomic<bool>& flag) : cancel(flag) {}
    bool Update(int value, const std::u16string&) override {
      if (value >= 3333) cancel = true;  // the first of three pieces is out
      return false;
    }
    std::atomic<bool>& cancel;
  } progress(cancel);
  SendFilesRequest request = Request(printer.port(), HeaderPlugin());
  request.externalCancel = &cancel;
  request.progress = &progress;
  request.savedCopies = {true, m_dir / "copies", 0};
  auto files = Items({path});
  const SendFilesResult result = SendFiles(request, files);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(files.size(), 1u);
  const std::string sent = HeaderFor(path) + content.substr(0, kMiB);
  const auto copies = CopiesIn(m_dir / "copies");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(ReadWhole(copies[0]) == sent);
  ASSERT_TRUE(printer.WaitForClosedConnections(1));
  const std::string received = printer.Connections()[0];
  EXPECT_LE(received.size(), sent.size());
  EXPECT_TRUE(sent.compare(0, received.size(), received) == 0);
  const auto records = m_history.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result, kJobNotPrinted);
}

// Every byte is written but the printer takes no more: a cancel then ends the
// wait for it at once, and the job counts as not printed.
// Once every byte is handed over, a printer that reads slowly is still taking
// the job: the display says so, with the bar full, until the printer has it;
// only then does the run end at 100 %.
TEST_F(JobSenderTest, SlowPrinterIsShownTakingTheJobAfterTheLastByte) {
  LoopbackPrinter printer;
  printer.ReadAtRate(512 * 1024);
  const std::string path = m_dir.Write("slow.prn", PatternBytes(kMiB));
  struct Record : SendProgress {
    bool Update(int value, const std::u16string& text) override {
      updates.emplace_back(value, text);
      return false;
    }
    std::vector<std::pair<int, std::u16string>> updates;
  } progress;
  SendFilesRequest request = Request(printer.port(), HeaderPlugin());
  request.mode = SendMode::CommandLine;
  request.progress = &progress;
  auto files = Items({path});
  const SendFilesResult result = SendFiles(request, files);
  ASSERT_TRUE(result.ok);
  ASSERT_TRUE(printer.WaitForClosedConnections(1));
  EXPECT_EQ(printer.Connections()[0], HeaderFor(path) + PatternBytes(kMiB));

  const std::u16string taking = GetText(TextId::SEND_LBL_PRINTER_TAKING_JOB);
  const auto first = std::find_if(progress.updates.begin(), progress.updates.end(),
                                  [&](const auto& update) { return update.second == taking; });
  ASSERT_NE(first, progress.updates.end()) << "nothing said that the printer was still taking the job";
  for (auto it = first; it != progress.updates.end() - 1; ++it) {
    EXPECT_EQ(it->second, taking) << "a percentage while the printer was taking the job";
    EXPECT_EQ(it->first, 10000);
  }
  for (auto it = progress.updates.begin(); it != first; ++it) EXPECT_NE(it->second, taking);
  EXPECT_EQ(progress.updates.back(), std::make_pair(10000, std::u16string(u"100.0%")));
}

TEST_F(JobSenderTest, CancelEndsTheWaitForThePrinterToTakeTheRest) {
  BadPrinter stalled(0, false);
  const std::string path = m_dir.Write("drain.prn", PatternBytes(256 * 1024));
  std::atomic<bool> cancel{false};
  std::atomic<bool> allWritten{false};
  struct WatchForAll : SendProgress {
    explicit WatchForAll(std::atomic<bool>& flag) : all(flag) {}
    bool Update(int value, const std::u16string&) override {
      if (value == 10000) all = true;
      return false;
    }
    std::atomic<bool>& all;
  } progress(allWritten);
  SendFilesRequest request = Request(stalled.port(), HeaderPlugin());
  request.timings.ioTimeout = std::chrono::minutes(5);
  request.externalCancel = &cancel;
  request.progress = &progress;
  std::thread canceller([&] {
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (!allWritten && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    cancel = true;
  });
  auto files = Items({path});
  const auto start = std::chrono::steady_clock::now();
  const SendFilesResult result = SendFiles(request, files);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  canceller.join();
  EXPECT_TRUE(allWritten) << "the printer's buffers did not take the whole job; no drain was reached";
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(files.size(), 1u);
  // Far below the five minutes the printer would otherwise be given.
  EXPECT_LT(elapsed, std::chrono::minutes(1));
  const auto records = m_history.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result, kJobNotPrinted);
}

// The probe's answer is kept: connected jobs take it (silence included), a
// failed connection asks again, and an answer past its keep time outside a
// run is asked for again. A port the kept answer lists as disabled still
// fails the main window's job.
// A printer entered by a name that resolves only once it is awake (a .local
// name it announces itself): the name is looked up on every attempt, within
// the wake-up time-out; a name that never resolves is tried until that ends.
TEST_F(JobSenderTest, PrinterNameThatResolvesOnlyOnceAwakeIsWaitedFor) {
  LoopbackPrinter printer;
  ASSERT_TRUE(printer.ok());
  int lookups = 0;
  int attempts = 0;
  RawSocketTarget target;
  target.host = "printer.local";
  target.port = static_cast<std::uint32_t>(printer.port());
  target.wakeTimeoutSeconds = 30;
  target.timings = FastTimings();
  target.afterAttempt = [&] { ++attempts; };
  target.resolve = [&](const std::string& host) {
    EXPECT_EQ(host, "printer.local");
    if (++lookups < 4) return SharedAddrInfo();  // asleep: nobody answers for the name yet
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    return ResolveHost("127.0.0.1", &hints);
  };
  DeviceOpenResult opened = ConnectRawSocketDevice(target);
  EXPECT_EQ(opened.code, kConnectOk);
  ASSERT_TRUE(opened.device);
  EXPECT_TRUE(opened.device->IsConnected());
  EXPECT_EQ(lookups, 4);
  EXPECT_EQ(attempts, 4) << "the plug-in hears of every attempt";
  opened.device->Abort();

  lookups = 0;
  target.wakeTimeoutSeconds = 1;
  target.resolve = [&](const std::string&) {
    ++lookups;
    return SharedAddrInfo();
  };
  opened = ConnectRawSocketDevice(target);
  EXPECT_EQ(opened.code, kConnectFailed);
  EXPECT_FALSE(opened.device && opened.device->IsConnected());
  EXPECT_GT(lookups, 1);
}

TEST_F(JobSenderTest, ProbeAnswersAreKeptForConnectedJobs) {
  LoopbackPrinter printer;
  const std::string path = m_dir.Write("kept.prn", "kept");
  const auto printerPort = static_cast<std::uint16_t>(printer.port());
  int probes = 0;
  bool identified = false;
  std::vector<RawPortState> answer;
  RawPortAnswers kept;
  auto request = [&](int port, SendMode mode) {
    SendFilesRequest r = Request(port, HeaderPlugin());
    r.mode = mode;
    r.probe = [&](const std::string&, std::vector<RawPortState>& ports) {
      ++probes;
      ports = answer;
      return identified;
    };
    r.keptRawPorts = {&kept, RawPortAnswers::Clock::now()};
    return r;
  };
  auto send = [&](const SendFilesRequest& r) {
    auto files = Items({path});
    return SendFiles(r, files);
  };

  for (int i = 0; i < 3; ++i) EXPECT_TRUE(send(request(printer.port(), SendMode::Worker)).ok);
  EXPECT_EQ(probes, 1);  // a printer silent over SNMP is asked once

  // The printer now lists its port as disabled; a failed connection learns it.
  identified = true;
  answer = {{printerPort, false}};
  EXPECT_FALSE(send(request(ClosedLoopbackPort(), SendMode::Worker)).ok);
  EXPECT_EQ(probes, 2);
  const SendFilesResult refused = send(request(printer.port(), SendMode::MainWindow));
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.errorText.find(Utf8ToWide(std::to_string(printerPort))), std::u16string::npos);
  EXPECT_EQ(probes, 2);  // served from the kept answer

  // Past the keep time, and outside the run that took it, the printer is asked again.
  RawPortAnswers shortLived(std::chrono::milliseconds(0));
  answer = {{printerPort, true}};
  for (int i = 0; i < 2; ++i) {
    SendFilesRequest r = request(printer.port(), SendMode::Worker);
    r.keptRawPorts = {&shortLived, RawPortAnswers::Clock::time_point::max()};
    EXPECT_TRUE(send(r).ok);
  }
  EXPECT_EQ(probes, 4);
}

}  // namespace

}  // namespace corvada
