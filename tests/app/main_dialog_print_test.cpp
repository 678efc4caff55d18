// Printing through the main window to a spooler queue and to printers that
// fail, Edit & Print, and a delete that waits on running jobs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/dravo_app_core.h"
#include "app/main_dialog.h"
#include "common/system_services.h"
#include "common/text.h"
#include "controls/message_box.h"
#include "engine/config_persistence.h"
#include "engine/job_history.h"
#include "engine/local_printers.h"
#include "engine/plugin_host.h"
#include "engine/print_queue.h"
#include "tests/app/main_dialog_fixture.h"
#include "tests/app/main_dialog_support.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/job_history_records.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_cupsd.h"

namespace {

using namespace std::chrono_literals;

// Pumps the window's events until condition holds; a guard against hangs, not a goal.
template <typename Condition>
bool PumpUntil(Condition condition, std::chrono::seconds limit = 60s) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    PumpEvents();
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The plug-in's job header, the file's bytes once, its end of job.
void ExpectPjlJobOf(const std::string& received, const std::string& content) {
  EXPECT_EQ(received.rfind("\x1b%-12345X@PJL", 0), 0u) << received;
  const std::size_t at = received.find(content);
  ASSERT_NE(at, std::string::npos) << received;
  EXPECT_EQ(received.find(content, at + 1), std::string::npos) << "sent once";
  EXPECT_NE(received.find("@PJL EOJ", at + content.size()), std::string::npos);
}

// The bytes of a listed file.
std::string Contents(const std::string& path) {
  return "%!PS " + std::filesystem::path(path).filename().string() + "\n";
}

class MainDialogPrintRunTest : public MainDialogPrintTest {
 protected:
  PathList ListFiles(MainDialog* dialog, const std::vector<std::string>& names) {
    PathList paths;
    for (const std::string& name : names) paths.push_back(m_dir.Write(name, "%!PS " + name + "\n"));
    dialog->AddFiles(paths);
    return paths;
  }
};

TEST_F(MainDialogPrintRunTest, SpoolerQueueGetsEachFileOnceInOrderWithThePluginsData) {
  LoopbackPrinter device;
  ASSERT_TRUE(device.ok());
  const std::string ppdFile = PluginQueuePpd(GENERIC_PJL_PLUGIN, "libmain-print-");
  const std::string queue = UniqueQueueName("MainPrint");
  std::string output;
  ASSERT_EQ(RunProgram({"lpadmin", "-h", PrivateCupsdServer(), "-p", queue, "-v", device.DeviceUri(), "-P",
                        ppdFile, "-E"},
                       &output),
            0)
      << output;
  struct QueueGuard {
    std::string name;
    ~QueueGuard() {
      RemoveQueue(name);
      SetDiscoveredPluginLookup({});
    }
  } guard{queue};
  m_host.core.SetSnapshotSource([] { return AcquirePrinterSnapshot(); });
  m_host.core.ReconcilePrinters();

  MainDialog* dialog = Open();
  const PathList paths = ListFiles(dialog, {"one.ps", "two.ps", "three.ps"});
  const int row = RowOf(PrinterIdentity(u"", Utf8ToWide(queue), PrinterKind::Local).ToIdString());
  ASSERT_GE(row, 0);
  ASSERT_TRUE(dialog->GetRowPrinter(row)->GetPlugin()) << "the queue's PPD names the plug-in";
  SelectOnly(row);
  PumpEvents();
  Click("MAIN_BTN_PRINT");
  EXPECT_TRUE(m_boxes.empty()) << (m_boxes.empty() ? "" : m_boxes[0].message);
  EXPECT_EQ(dialog->GetFilesList()->GetRowCount(), 0);

  ASSERT_TRUE(device.WaitForClosedConnections(3, 90s));
  const std::vector<std::string> received = device.Connections();
  ASSERT_EQ(received.size(), 3u);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectPjlJobOf(received[i], Contents(paths[i]));
  }
  ASSERT_TRUE(PumpUntil([] { return ReadJobHistoryRecords().size() >= 3; }));
  const std::vector<JobHistoryRecord> history = ReadJobHistoryRecords();
  ASSERT_EQ(history.size(), 3u);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(history[i].file, paths[i]);
    EXPECT_EQ(history[i].printer, queue);
    EXPECT_EQ(history[i].hotFolder, "");
  }
}

TEST_F(MainDialogPrintRunTest, RunThatFailsAfterTheFirstFileKeepsAndReportsTheOthers) {
  m_loopback.RefuseAfter(1);
  MainDialog* dialog = Open();
  const PathList paths = ListFiles(dialog, {"one.ps", "two.ps", "three.ps"});
  SelectOnly(RowOf(m_loop->GetIdentity().ToIdString()));
  PumpEvents();
  Click("MAIN_BTN_PRINT");

  ASSERT_TRUE(m_loopback.WaitForClosedConnections(1));
  const std::vector<std::string> received = m_loopback.Connections();
  ASSERT_EQ(received.size(), 1u);
  ExpectPjlJobOf(received[0], Contents(paths[0]));
  QvCcListCtrl* files = dialog->GetFilesList();
  ASSERT_EQ(files->GetRowCount(), 2);
  EXPECT_EQ(files->GetCellText(0, 0).BeforeFirst('\n'), "two.ps");
  EXPECT_EQ(files->GetCellText(1, 0).BeforeFirst('\n'), "three.ps");
  // The refusal first, then the files left unprinted.
  ASSERT_EQ(m_boxes.size(), 2u);
  EXPECT_EQ(m_boxes[1].caption, Text(TextId::MSG_LBL_ERROR_UNPRINTED_FILES_TITLE));
  const wxString& report = m_boxes[1].message;
  EXPECT_TRUE(report.StartsWith("2 ")) << report;
  EXPECT_EQ(report.Find(wxString::FromUTF8("one.ps")), wxNOT_FOUND) << report;
  EXPECT_NE(report.Find(wxString::FromUTF8("\"" + paths[1] + "\"")), wxNOT_FOUND) << report;
  EXPECT_NE(report.Find(wxString::FromUTF8("\"" + paths[2] + "\"")), wxNOT_FOUND) << report;
}

TEST_F(MainDialogPrintRunTest, EditAndPrintSendsTheEditedDataUntilTheSelectionChanges) {
  const PluginHandlePtr echo = GetPluginForLibrary(PLUGIN_ECHO);
  ASSERT_TRUE(echo);
  auto printer = MakeNetworkPrinterEntry(PrinterIdentity(u"Echo", u"127.0.0.1", PrinterKind::Network), echo,
                                         Me(), static_cast<std::uint32_t>(m_loopback.port()), 0, MacAddress{},
                                         u"Generic PJL Printer");
  printer->AddOrUpdateSetting("{ECHO}", u"Echo", Me(), Bytes("<setting>"), SettingKind::User);
  UsePrinters({});
  UsePrinters({printer});
  GeneralSettings general = LoadGeneralSettings();
  general.RemoveSubmittedFiles = false;  // the row stays for the prints that follow
  ASSERT_TRUE(SaveGeneralSettings(general));
  MainDialog* dialog = Open();
  Expand(RowOf(printer->GetIdentity().ToIdString()));
  ListFiles(dialog, {"doc.ps"});
  SelectOnly(RowOf("{ECHO}"));
  PumpEvents();

  // The echo plug-in's dialog turns the data round and marks it; its job
  // data is the driver data.
  const std::string edited = ">gnittes<\xEE";
  Click("MAIN_BTN_EDITPRINT");
  ASSERT_TRUE(m_loopback.WaitForClosedConnections(1));
  EXPECT_NE(m_loopback.Connections()[0].find(edited), std::string::npos) << m_loopback.Connections()[0];
  EXPECT_EQ(m_loopback.Connections()[0].find("<setting>"), std::string::npos);

  // A selection change drops the edited data: the setting's own goes out.
  dialog->GetFilesList()->SelectRow(0, ListSelect::Deselect, false);
  PumpEvents();
  dialog->GetFilesList()->SelectRow(0, ListSelect::Focus, true);
  PumpEvents();
  Click("MAIN_BTN_PRINT");
  ASSERT_TRUE(m_loopback.WaitForClosedConnections(2));
  EXPECT_NE(m_loopback.Connections()[1].find("<setting>"), std::string::npos) << m_loopback.Connections()[1];
  EXPECT_EQ(m_loopback.Connections()[1].find(edited), std::string::npos);
  EXPECT_TRUE(m_boxes.empty());
}

// An application core whose questions are asked over the window, as the
// program's is.
class AskingCore : public DravoAppCore {
 public:
  AskingCore() : DravoAppCore(nullptr) {}
  wxWindow* GetQuestionParent() const override { return parent; }
  wxWindow* parent = nullptr;
};

class AskingHost : public TestHost {
 public:
  DravoAppCore& GetAppCore() override { return asking; }
  AskingCore asking;
};

// A worker that waits for a file still being written, so jobs stay active.
class StalledWorkerHost : public PrintWorkerHost {
 public:
  void PostWorkerState() override {}
  WorkerTimings GetTimings() override {
    WorkerTimings timings;
    timings.ready.total = 30ms;
    timings.ready.retry = 5ms;
    timings.ready.jitter = 1ms;
    timings.attemptsPerFile = 1'000'000;
    return timings;
  }
};

class MainDialogDeleteWhileJobsRunTest : public MainDialogTest {
 protected:
  void SetUp() override {
    MainDialogTest::SetUp();
    std::filesystem::create_directories(m_dir / "shared");
    setenv("CORVADA_SHARED_DIR", (m_dir / "shared").c_str(), 1);
  }
  void TearDown() override {
    CancelAllPrinterWorkers();
    if (m_writer >= 0) ::close(m_writer);
    EXPECT_TRUE(WaitForPrintWorkersToEnd(30s));
    MainDialogTest::TearDown();
  }

  AskingHost m_asking;
  int m_writer = -1;
};

TEST_F(MainDialogDeleteWhileJobsRunTest, ContinueLeavesTheFoldersAndTheSetting) {
  m_press->AddOrUpdateSetting(std::string(kDefaultSettingId), u"", u"", Bytes("d"), SettingKind::Default);
  m_asking.asking.SetSnapshotSource([printers = PrinterEntryList{m_office, m_press}] { return printers; });
  m_asking.asking.ReconcilePrinters();
  const std::string pressId = m_press->GetIdentity().ToIdString();
  std::filesystem::create_directory(m_dir / "hot");
  const HotFolderEntry folder{m_dir / "hot", pressId, "{MINE}", true, {}};
  ASSERT_TRUE(SaveHotFolders({folder}));

  // A job of the folder waits for a file that is still being written.
  const std::string busy = m_dir.Write("hot/busy.ps", "%!PS busy");
  m_writer = ::open(busy.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(m_writer, 0);
  ASSERT_TRUE(QueuePrintJob(MakePrintJob(folder.path, *m_press, "{MINE}", {busy}),
                            std::make_shared<StalledWorkerHost>()));
  ASSERT_TRUE(AreJobsActive());

  auto* dialog = new MainDialog(&m_asking);
  m_dialog = dialog;
  ASSERT_TRUE(dialog->IsCreated());
  dialog->Show();
  PumpEvents();
  m_asking.asking.parent = dialog;
  Expand(RowOf(pressId));
  std::vector<MessageBoxRequest> asked;
  ScopedMessageBoxAnswerer answerer([&](const MessageBoxRequest& request) {
    asked.push_back(request);
    // "Disable" to the folders' question, "Continue" to the running jobs'.
    return static_cast<int>(asked.size() == 1 ? wxID_OK : wxID_CANCEL);
  });
  SelectOnly(RowOf("{MINE}"));
  Click("MAIN_BTN_DELETE");

  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].caption, Text(TextId::MSG_LBL_HOTFOLDERSUSPENDTITLE));
  EXPECT_EQ(asked[1].cancelLabel, Text(TextId::MSG_LBL_CONTINUE));
  EXPECT_GE(RowOf("{MINE}"), 0);
  const PrinterEntryPtr stored = FindPrinterById(pressId, m_asking.asking.GetPrinters());
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->FindSetting("{MINE}"));
  const HotFolderList folders = LoadHotFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].settingsId, "{MINE}");
  EXPECT_TRUE(folders[0].enabled);
  EXPECT_TRUE(AreJobsActive()) << "the running job goes on";
}

}  // namespace
