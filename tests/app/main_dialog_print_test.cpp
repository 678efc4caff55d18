// Printing through the main window to a spooler queue and to printers that
// fail, Edit & Print, and a delete that waits on running jobs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/xrc/xmlres.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/gui/dravo_app_core.h"
#include "app/gui/main_dialog.h"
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

namespace corvada {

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

// The report is in the window's language, the reason beside the file too.
TEST_F(MainDialogPrintRunTest, ReportGivesTheReasonInTheChosenLanguage) {
  SelectLanguage(kLanguageGerman);
  m_loopback.RefuseAfter(0);
  MainDialog* dialog = Open();
  const PathList paths = ListFiles(dialog, {"one.ps"});
  SelectOnly(RowOf(m_loop->GetIdentity().ToIdString()));
  PumpEvents();
  Click("MAIN_BTN_PRINT");

  ASSERT_FALSE(m_boxes.empty());
  EXPECT_EQ(m_boxes.back().caption, "Fehler");
  EXPECT_EQ(m_boxes.back().message, wxString::FromUTF8("1 Dateien konnten nicht gedruckt werden: \n\"" +
                                                       paths[0] + "\": vom Drucker abgelehnt"));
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

// The shown window of a name, or null.
wxDialog* ShownDialog(const char* name) {
  for (wxWindow* window : wxTopLevelWindows)
    if (window->GetName() == name && window->IsShown()) return wxDynamicCast(window, wxDialog);
  return nullptr;
}

// Acts once on the reference plug-in's dialog from inside its modal loop,
// unless the watch is gone first.
class PluginDialogWatch {
 public:
  explicit PluginDialogWatch(std::function<void(wxDialog&)> act)
      : m_act(std::make_shared<std::function<void(wxDialog&)>>(std::move(act))) {
    Look(m_act);
  }

 private:
  static void Look(std::weak_ptr<std::function<void(wxDialog&)>> act) {
    wxTheApp->CallAfter([act] {
      const auto live = act.lock();
      if (!live) return;
      if (wxDialog* dialog = ShownDialog("PLUGIN_DLG_GENERICPJL"))
        (*live)(*dialog);
      else
        Look(act);
    });
  }
  std::shared_ptr<std::function<void(wxDialog&)>> m_act;
};

// OK in the plug-in's dialog goes on with the setting as it is: Edit & Print
// prints once, New creates the setting, Edit renames a setting whose name
// was changed, and another user's setting (read-only) prints too.
TEST_F(MainDialogPrintRunTest, PluginDialogOkGoesOnWithTheSettingAsItIs) {
  ByteBuffer defaults;
  ASSERT_TRUE(m_pjl->GetSettings(m_loop->GetIdentity(), u"", defaults));
  m_loop->AddOrUpdateSetting("{MINE}", u"Mine", Me(), defaults, SettingKind::User);
  m_loop->AddOrUpdateSetting("{THEIRS}", u"Theirs", u"someone-else", defaults, SettingKind::User);
  UsePrinters({});
  UsePrinters({m_loop});
  MainDialog* dialog = Open();
  const std::string printerId = m_loop->GetIdentity().ToIdString();
  Expand(RowOf(printerId));
  const auto settingNamed = [&](const std::u16string& name) -> NamedSettingPtr {
    const PrinterEntryPtr stored = FindPrinterById(printerId, m_host.core.GetPrinters());
    for (const NamedSettingPtr& setting : stored->GetSettings())
      if (setting && setting->GetName() == name) return setting;
    return nullptr;
  };

  wxString shownName;
  bool editable = false;
  wxString typedName;  // empty: OK without a change
  // Clicks button and answers the plug-in's dialog with OK.
  const auto clickThroughDialog = [&](const char* button) {
    shownName = "(not shown)";
    const PluginDialogWatch watch([&](wxDialog& plugin) {
      auto* name = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("PLUGIN_TXT_NAME", &plugin));
      shownName = name->GetValue();
      editable = name->IsEnabled();
      if (!typedName.empty()) name->SetValue(typedName);
      plugin.EndModal(wxID_OK);
    });
    Click(button);
  };

  struct PrintCase {
    const char* what;
    const char* row;  // a setting, or null for the printer
    wxString name;    // shown in the dialog
    bool editable;
  };
  const PrintCase prints[] = {
      {"printer's own settings", nullptr, "", true},
      {"another user's setting", "{THEIRS}", "Theirs", false},
  };
  std::size_t jobs = 0;
  for (const PrintCase& c : prints) {
    SCOPED_TRACE(c.what);
    const PathList paths = ListFiles(dialog, {std::string("doc") + std::to_string(jobs) + ".ps"});
    SelectOnly(RowOf(c.row ? std::string(c.row) : printerId));
    dialog->GetFilesList()->SelectRow(0, ListSelect::Focus, true);
    PumpEvents();
    clickThroughDialog("MAIN_BTN_EDITPRINT");
    ++jobs;
    ASSERT_TRUE(m_loopback.WaitForClosedConnections(jobs));
    ASSERT_EQ(m_loopback.Connections().size(), jobs);
    ExpectPjlJobOf(m_loopback.Connections()[jobs - 1], Contents(paths[0]));
    EXPECT_EQ(shownName, c.name);
    EXPECT_EQ(editable, c.editable);
    EXPECT_EQ(dialog->GetFilesList()->GetRowCount(), 0);
  }

  // Edit with a new name renames; New with OK alone creates "New Settings".
  typedName = "Drafts";
  SelectOnly(RowOf("{MINE}"));
  clickThroughDialog("MAIN_BTN_EDIT");
  EXPECT_EQ(shownName, "Mine");
  EXPECT_TRUE(settingNamed(u"Drafts"));
  EXPECT_FALSE(settingNamed(u"Mine"));
  typedName.clear();
  SelectOnly(RowOf(printerId));
  clickThroughDialog("MAIN_BTN_NEW");
  const NamedSettingPtr created = settingNamed(u"New Settings");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->GetDriverData(), defaults);
  EXPECT_EQ(m_loopback.Connections().size(), jobs) << "nothing more printed";
  EXPECT_TRUE(m_boxes.empty()) << (m_boxes.empty() ? "" : m_boxes[0].message);
}

// A run is one job until the printer has taken the job's end: the progress
// stays up with Cancel while the printer holds back the last megabyte for
// 5 s, the window's print commands do nothing meanwhile, and a close asked
// for then comes only after the run.
TEST_F(MainDialogPrintRunTest, RunHoldsItsProgressUntilThePrinterTookTheEnd) {
  constexpr std::size_t kMiB = 1 << 20;
  constexpr std::size_t kSize = 4 * kMiB;
  LoopbackPrinter slow(65536);
  ASSERT_TRUE(slow.ok());
  slow.PauseAfter(kSize - kMiB, 5s);
  auto printer = MakeNetworkPrinterEntry(PrinterIdentity(u"Slow", u"127.0.0.1", PrinterKind::Network), m_pjl,
                                         Me(), static_cast<std::uint32_t>(slow.port()), 0, MacAddress{},
                                         u"Generic PJL Printer");
  UsePrinters({});
  UsePrinters({printer});
  MainDialog* dialog = Open();
  const std::string file = m_dir.Write("large.ps", "%!PS\n" + std::string(kSize - 5, 'x'));
  dialog->AddFiles({file});
  SelectOnly(RowOf(printer->GetIdentity().ToIdString()));
  PumpEvents();
  // "Exit" to the close question.
  m_answerer.emplace([this](const MessageBoxRequest& request) {
    m_boxes.push_back(request);
    return static_cast<int>(request.yesLabel.empty() ? wxID_OK : wxID_YES);
  });

  bool waited = false, cancelEnabled = false, windowEnabled = true, stayedAfterClose = false;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    wxDialog* progress = ShownDialog("ID_PROGRESSDIALOG");
    if (slow.PausedConnections() == 0 || !progress) return;
    auto* gauge = XRCCTRL(*progress, "PROGRESS_GAUGE", wxGauge);
    // Everything is written; the printer has not taken the end yet.
    if (!gauge || gauge->GetValue() < gauge->GetRange()) return;
    timer.Stop();
    waited = true;
    wxWindow* cancel = progress->FindWindow(wxID_CANCEL);
    cancelEnabled = cancel && cancel->IsEnabled();
    windowEnabled = dialog->IsEnabled();
    Click("MAIN_BTN_PRINT");
    Click("MAIN_BTN_EDITPRINT");
    dialog->Close();
    stayedAfterClose = dialog->IsShown() && m_host.ended == 0;
  });
  timer.Start(20);
  Click("MAIN_BTN_PRINT");
  timer.Stop();

  EXPECT_TRUE(waited) << "the run reached 100 % and then waited for the printer";
  EXPECT_TRUE(cancelEnabled);
  EXPECT_FALSE(windowEnabled);
  EXPECT_TRUE(stayedAfterClose);
  ASSERT_TRUE(slow.WaitForClosedConnections(1));
  ASSERT_EQ(slow.Connections().size(), 1u) << "one run, one connection";
  ExpectPjlJobOf(slow.Connections()[0], "%!PS\n" + std::string(kSize - 5, 'x'));
  EXPECT_EQ(ShownDialog("ID_PROGRESSDIALOG"), nullptr);
  // The close asked for during the run: its question, then the end.
  ASSERT_TRUE(PumpUntil([&] { return m_host.ended == 1; }));
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].yesLabel, Text(TextId::EXIT_BTN_EXIT));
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
    m_asking.asking.GetPrintQueue().CancelAllPrinterWorkers();
    if (m_writer >= 0) ::close(m_writer);
    EXPECT_TRUE(m_asking.asking.GetPrintQueue().WaitForPrintWorkersToEnd(30s));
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
  ASSERT_TRUE(m_asking.asking.GetPrintQueue().QueuePrintJob(
      MakePrintJob(folder.path, *m_press, "{MINE}", {busy}), std::make_shared<StalledWorkerHost>()));
  ASSERT_TRUE(m_asking.asking.GetPrintQueue().AreJobsActive());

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
  EXPECT_TRUE(m_asking.asking.GetPrintQueue().AreJobsActive()) << "the running job goes on";
}

}  // namespace

}  // namespace corvada
