// The main road end to end: hot folders bound to a raw queue of the private
// cupsd and to a network printer on loopback, with the real settle time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/hot_folder.h"
#include "engine/spooler_monitor.h"
#include "tests/engine/hot_folder_support.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

PrinterEntryPtr QueuePrinter(const std::string& queue, PluginHandlePtr plugin) {
  PrinterIdentity identity(Utf8ToWide(queue), Utf8ToWide(queue), PrinterKind::Local);
  return MakeLocalPrinterEntry(identity, std::move(plugin));
}

// The stored General options, read by the application's default host.
class StoredSettings {
 public:
  StoredSettings() {
    setenv("XDG_CONFIG_DIRS", (m_dir / "machine").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_dir / "user").c_str(), 1);
  }
  ~StoredSettings() {
    unsetenv("XDG_CONFIG_DIRS");
    unsetenv("XDG_CONFIG_HOME");
  }

 private:
  ScratchDir m_dir;
};

class StoreHost : public PrintWorkerHost {
 public:
  void PostWorkerState() override {}
};

// Appends one piece and closes the file again, as a slow copy over the
// network does: between pieces nobody holds the file, so only the settle
// time keeps it from being taken half-written.
void AppendPiece(const std::string& path, const std::string& piece) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
  close(fd);
}

TEST(HotFolderCups, SlowlyCopiedFilesPrintOnceWholeAfterTheySettle) {
  ASSERT_TRUE(UsePrivateCupsd()) << "the private cupsd fixture is not running";
  HistoryFolder history;
  PrintQueue printQueue;
  StoredSettings stored;
  ScratchDir spooled, direct;
  LoopbackPrinter queuePrinter, networkPrinter;
  const std::string queue = UniqueQueueName("HotFolder");
  std::string error;
  ASSERT_TRUE(AddRawQueue(queue, queuePrinter.DeviceUri(), &error)) << error;

  // The spooler's folder recycles; the network printer's folder moves files
  // into "Done", as the stored options say.
  auto recycling = std::make_shared<TestWorkerHost>();
  recycling->general.DeleteProcessedFiles = true;
  GeneralSettings general;
  general.MoveProcessedFilesPath = "Done";
  ASSERT_TRUE(SaveGeneralSettings(general));
  auto storeHost = std::make_shared<StoreHost>();

  ActiveHotFolder toQueue(printQueue, recycling, QueuePrinter(queue, HeaderPlugin()),
                          std::string(kDefaultSettingId), spooled.path(), false);
  ActiveHotFolder toNetwork(printQueue, storeHost,
                            NetworkPrinter("127.0.0.1", networkPrinter.port(), HeaderPlugin()),
                            std::string(kDefaultSettingId), direct.path(), false);

  const std::string spooledFile = spooled / "slow spooled.prn";
  const std::string directFile = direct / "slow direct.pdf";
  std::string whole;
  for (int piece = 0; piece < 4; ++piece) {
    const std::string bytes = PatternBytes(100'000 + piece);
    whole += bytes;
    AppendPiece(spooledFile, bytes);
    AppendPiece(directFile, bytes);
    std::this_thread::sleep_for(900ms);
  }

  ASSERT_TRUE(WaitUntil([&] { return !fs::exists(spooledFile) && !fs::exists(directFile); }));
  ASSERT_TRUE(queuePrinter.WaitForClosedConnections(1));
  ASSERT_TRUE(networkPrinter.WaitForClosedConnections(1));
  toQueue.Stop(WorkerStopMode::KeepJobs);
  toNetwork.Stop(WorkerStopMode::KeepJobs);
  ASSERT_TRUE(WaitForIdleWorkers(printQueue));
  ASSERT_TRUE(StopSpoolerMonitorWhenIdle(std::chrono::seconds(60)));

  ASSERT_EQ(queuePrinter.Connections().size(), 1u);
  EXPECT_TRUE(queuePrinter.Connections()[0] == HeaderFor(spooledFile) + whole);
  ASSERT_EQ(networkPrinter.Connections().size(), 1u);
  EXPECT_TRUE(networkPrinter.Connections()[0] == HeaderFor(directFile) + whole);
  EXPECT_TRUE(ReadWhole(TrashFilesFolder() + "/slow spooled.prn") == whole);
  EXPECT_TRUE(ReadWhole(direct / "Done/slow direct.pdf") == whole);

  const auto records = history.Records();
  ASSERT_EQ(records.size(), 2u);
  std::set<std::string> files;
  for (const auto& record : records) {
    EXPECT_EQ(record.result, kJobPrinted);
    files.insert(record.file);
  }
  EXPECT_EQ(files, (std::set<std::string>{spooledFile, directFile}));
  RemoveQueue(queue);
}

// A queue the spooler does not know and a network printer nobody answers
// for: the files stay, each failure is recorded, nothing is recycled.
TEST(HotFolderCups, PrinterThatIsDownLeavesFilesInPlace) {
  ASSERT_TRUE(UsePrivateCupsd()) << "the private cupsd fixture is not running";
  HistoryFolder history;
  PrintQueue printQueue;
  ScratchDir toQueue, toNetwork, staging;
  auto host = std::make_shared<TestWorkerHost>();
  host->general.DeleteProcessedFiles = true;
  HotFolderTimings timings = FastHotFolderTimings();
  timings.idleWait = 60s;  // no rescans: each file is tried once
  ActiveHotFolder queueFolder(printQueue, host, QueuePrinter(UniqueQueueName("Missing"), HeaderPlugin()),
                              std::string(kDefaultSettingId), toQueue.path(), false, timings);
  ActiveHotFolder networkFolder(printQueue, host,
                                NetworkPrinter("127.0.0.1", ClosedLoopbackPort(), HeaderPlugin()),
                                std::string(kDefaultSettingId), toNetwork.path(), false, timings);
  std::set<std::string> dropped;
  for (int i = 0; i < 3; ++i) {
    for (const ScratchDir* folder : {&toQueue, &toNetwork}) {
      const std::string name = "down-" + std::to_string(i) + ".prn";
      fs::rename(staging.Write(name, "data"), *folder / name);
      dropped.insert(*folder / name);
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return history.Records().size() >= dropped.size(); }));
  queueFolder.Stop(WorkerStopMode::KeepJobs);
  networkFolder.Stop(WorkerStopMode::KeepJobs);
  ASSERT_TRUE(WaitForIdleWorkers(printQueue));

  const auto records = history.Records();
  std::set<std::string> recorded;
  for (const auto& record : records) {
    EXPECT_EQ(record.result, kJobNotPrinted);
    recorded.insert(record.file);
  }
  EXPECT_EQ(records.size(), dropped.size());
  EXPECT_EQ(recorded, dropped);
  for (const std::string& file : dropped) EXPECT_TRUE(fs::exists(file)) << file;
  for (const std::string& name : FileNames(TrashFilesFolder()))
    EXPECT_EQ(name.rfind("down-", 0), std::string::npos);
}

}  // namespace

}  // namespace corvada
