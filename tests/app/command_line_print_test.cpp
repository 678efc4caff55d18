// Command-line printing inside the test process: how options become one
// target, the pop-up menu in their place, the plug-in's dialog, and what ends
// up in the report and the outcome. Printers are on loopback.
#include "app/gui/command_line_print.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/timer.h>
#include <wx/xrc/xmlres.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "app/gui/popup_menu.h"
#include "app/gui/print_progress_dialog.h"
#include "app/gui/translation_registry.h"
#include "common/text.h"
#include "common/text_table.h"
#include "controls/control_xml_handlers.h"
#include "controls/xrc_resources.h"
#include "engine/job_history.h"
#include "engine/plugin_host.h"
#include "tests/common/scratch_dir.h"
#include "tests/engine/fake_plugin_handle.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/job_history_records.h"
#include "tests/support/loopback_printer.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;
using Outcome = CommandLinePrintOutcome;

// File-type masks handed to MakeFileTypeList: kPs sets only the lowest bit, which the fixture uses
// as PostScript, and kAllTypes sets the ten lowest bits.
constexpr std::uint32_t kPs = 0x001;
constexpr std::uint32_t kAllTypes = 0x3FF;

// The reference plug-in with the file types and settings dialog a test wants.
class SteeredPlugin : public PluginHandle {
 public:
  // Forwards everything but the file types and the settings dialog to the real plug-in; the type
  // list is built once from the mask, and every call returns that same list.
  SteeredPlugin(PluginHandlePtr real, std::uint32_t mask)
      : m_real(std::move(real)), m_types(MakeFileTypeList(mask)) {}
  bool IsUsable() const override { return true; }
  std::shared_ptr<FileTypeList> GetFileTypes() const override { return m_types; }
  std::string GetLibraryPath() const override { return m_real->GetLibraryPath(); }
  std::vector<std::u16string> GetSupportedModelNames() override { return {}; }
  // Shows no window: it records what the dialog was handed and returns dialogAnswer, so a test
  // decides whether the user confirmed or cancelled.
  bool ShowSettingsDialog(const PrinterIdentity&, PluginWindowHandle, std::u16string&, ByteBuffer& data,
                          bool readOnly) override {
    ++dialogs;
    dataShown = data;
    shownReadOnly = readOnly;
    return dialogAnswer;
  }
  bool GetSettings(const PrinterIdentity& p, const std::u16string& n, ByteBuffer& d) override {
    return m_real->GetSettings(p, n, d);
  }
  void BeginPrint(const PrinterIdentity& p) override { m_real->BeginPrint(p); }
  std::u16string MakeFeatureInfoString(const PrinterIdentity& p, const ByteBuffer& d) override {
    return m_real->MakeFeatureInfoString(p, d);
  }
  PluginJobDataAnswer ProcessJobData(const PrinterIdentity& p, const std::string& path,
                                     const std::string& name, const ByteBuffer& data, PluginPrintRange& range,
                                     ByteBuffer& out, ByteBuffer& state) override {
    return m_real->ProcessJobData(p, path, name, data, range, out, state);
  }

  // Set by a test before a run and read after it; dialogs counts every dialog, while dataShown and
  // shownReadOnly keep only the last one's values.
  bool dialogAnswer = false;
  int dialogs = 0;
  ByteBuffer dataShown;
  bool shownReadOnly = true;

 private:
  PluginHandlePtr m_real;
  std::shared_ptr<FileTypeList> m_types;
};

// A network printer at the given address and port with the given plug-in; the other arguments are
// the same for every printer made here.
PrinterEntryPtr NetworkPrinter(const std::u16string& name, const std::string& address, int port,
                               PluginHandlePtr plugin) {
  return MakeNetworkPrinterEntry(PrinterIdentity(name, Utf8ToWide(address), PrinterKind::Network),
                                 std::move(plugin), u"tester", static_cast<std::uint32_t>(port), 0,
                                 MacAddress{}, u"Model");
}

// A loopback port with nobody listening.
int ClosedPort() {
  // Binding to port 0 lets the kernel pick a free loopback port, getsockname reads which one, and
  // the socket is closed without ever listening, so a connection to that port is refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The printer's identity string, the form the /P: option takes.
std::string Id(const PrinterEntryPtr& printer) { return printer->GetIdentity().ToIdString(); }

// Each test gets a scratch folder, a loopback printer and two printers: Office, served by the
// loopback through its steered plug-in, and Archive, on a closed port with a fake plug-in that
// takes every type. Every message box is answered OK and recorded.
class CommandLinePrintTest : public ::testing::Test {
 protected:
  // The windows' resources, as the program loads them at start.
  static void SetUpTestSuite() {
    // The static flag keeps the handlers and dialog resources from being registered a second time
    // in the same process.
    static bool loaded = false;
    if (loaded) return;
    wxXmlResource::Get()->InitAllHandlers();
    InsertControlXmlHandlers();
    RegisterDialogResources();
    loaded = true;
  }
  void SetUp() override {
    ASSERT_TRUE(m_loopback.ok());
    std::filesystem::create_directories(m_dir / "shared");
    // The shared and configuration folders point into the scratch folder, so whatever a run reads
    // and writes under them, the job history included, starts empty for each test.
    setenv("CORVADA_SHARED_DIR", (m_dir / "shared").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (m_dir / "config-dirs").c_str(), 1);
    // The fixture needs this plug-in usable because Office forwards settings and job data to it.
    m_real = GetPluginForLibrary(GENERIC_PJL_PLUGIN);
    ASSERT_TRUE(m_real && m_real->IsUsable());
    // Office takes PostScript only; Archive (never reached) takes everything.
    m_officePlugin = std::make_shared<SteeredPlugin>(m_real, kPs);
    m_office = NetworkPrinter(u"Office", "127.0.0.1", m_loopback.port(), m_officePlugin);
    m_archive =
        NetworkPrinter(u"Archive", "127.0.0.9", ClosedPort(), std::make_shared<FakePluginHandle>(kAllTypes));
    m_printers = {m_archive, m_office};
    // A short connect timeout and retry pause keep the tests with an unreachable printer quick.
    m_settings.send.connectTimeout = 500ms;
    m_settings.send.maxRetryPause = 100ms;
    m_settings.stopServices = false;
  }

  // Uses the fixture's current printer list and settings, so a test may change either before
  // calling.
  CommandLinePrintResult Run(const std::vector<std::string>& files, const std::vector<std::string>& options) {
    return RunCommandLinePrint(m_printers, files, options, m_settings);
  }

  // A failed read fails the test, but the records read are still returned.
  std::vector<JobHistoryRecord> History() {
    bool ok = false;
    std::vector<JobHistoryRecord> records = ReadJobHistoryRecords(&ok);
    EXPECT_TRUE(ok);
    return records;
  }

  ScratchDir m_dir;
  LoopbackPrinter m_loopback;
  PluginHandlePtr m_real;
  std::shared_ptr<SteeredPlugin> m_officePlugin;
  PrinterEntryPtr m_office;
  PrinterEntryPtr m_archive;
  PrinterEntryList m_printers;
  CommandLinePrintSettings m_settings;
  std::vector<MessageBoxRequest> m_boxes;
  // Every message box is answered OK without being shown; the request is kept so a test can check
  // its caption and message.
  ScopedMessageBoxAnswerer m_answerer{[this](const MessageBoxRequest& request) {
    m_boxes.push_back(request);
    return wxID_OK;
  }};
};

TEST(CommandLineTargetsTest, OptionsBecomeTargets) {
  const PrinterEntryList printers = {
      MakeLocalPrinterEntry(PrinterIdentity(u"A", u"A", PrinterKind::Local), nullptr)};
  struct Case {
    std::vector<std::string> options;
    std::vector<PrintTarget> targets;
  };
  // Traced: "/P:a" with "/U:", in either order, gives one target for a with 1 in its first field.
  // A "/S:" joins the printer before it, and with two the last wins. "/S:" alone or an empty "/P:"
  // gives no target. "/U:" with a value leaves the first field at 0.
  const Case cases[] = {
      {{"/P:a", "/U:"}, {{1, "a", ""}}},
      {{"/U:", "/P:a"}, {{1, "a", ""}}},
      {{"/P:a", "/S:x", "/P:b"}, {{0, "a", "x"}, {0, "b", ""}}},
      {{"/P:a", "/S:x", "/S:y"}, {{0, "a", "y"}}},
      {{"/S:x"}, {}},
      {{"/U:x", "/P:a"}, {{0, "a", ""}}},
      {{"/P:"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<PrintTarget> targets;
    ParseCommandLineTargets(c.options, printers, targets);
    EXPECT_EQ(targets, c.targets) << ::testing::PrintToString(c.options);
  }
  // With an empty printer list even a well-formed /P: yields no target.
  std::vector<PrintTarget> none;
  ParseCommandLineTargets({"/P:a"}, {}, none);
  EXPECT_TRUE(none.empty()) << "no printers, no targets";

  // Only "/P:" and "/S:" count, with the slash and in capitals; an empty value still counts, "/U:"
  // does not.
  for (const auto& [argument, expected] : std::vector<std::pair<std::string, bool>>{
           {"/P:x", true}, {"/S:", true}, {"/U:", false}, {"/p:x", false}, {"P:x", false}})
    EXPECT_EQ(IsPrinterOrSettingOption(argument), expected) << argument;
}

// Sends what Office takes, in order, and reports everything else in one box.
TEST_F(CommandLinePrintTest, SendsToTheTargetAndReportsWhatWasNotPrinted) {
  // The NUL, the 0xFF byte and the CR LF check that the file reaches the printer byte for byte;
  // sizeof minus one drops only the literal's closing NUL.
  constexpr char kBinary[] = "%!PS first\0\xff\r\n";
  const std::string firstContent(kBinary, sizeof kBinary - 1);
  const std::string first = m_dir.Write("first.ps", firstContent);
  const std::string second = m_dir.Write("second.ps", "%!PS second");
  const std::string text = m_dir.Write("notes.txt", "for the archive only");
  // A folder named like a PostScript file, a missing path and a text file are each refused for a
  // different reason, while the two PostScript files are sent in the order given.
  std::filesystem::create_directory(m_dir / "folder.ps");
  const int beeps = BeepCount();

  const CommandLinePrintResult result = Run({first, m_dir / "folder.ps", second, m_dir / "missing.ps", text},
                                            {"/P:" + Id(m_office), "/S:" + std::string(kDefaultSettingId)});

  EXPECT_EQ(result.outcome, Outcome::NotAllSent);
  // Both connections must be closed before they are read, so each holds a whole job.
  ASSERT_TRUE(m_loopback.WaitForClosedConnections(2, 30s));
  const std::vector<std::string> received = m_loopback.Connections();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_NE(received[0].find(firstContent), std::string::npos);
  EXPECT_NE(received[1].find("%!PS second"), std::string::npos);

  // The refused files are listed in argument order, and the box gives the same three in that
  // order, each with its reason.
  EXPECT_EQ(result.unprinted, (PathList{m_dir / "folder.ps", m_dir / "missing.ps", text}));
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].caption, "Error");
  EXPECT_EQ(m_boxes[0].message, "3 files could not be printed: \n\"" + m_dir / "folder.ps" +
                                    "\": a folder\n\"" + m_dir / "missing.ps" + "\": not found\n\"" + text +
                                    "\": unsupported type");
  EXPECT_EQ(BeepCount() - beeps, 2) << "one for the arguments, one for what Office does not take";

  // Only the two sent files have records; files refused before sending leave none.
  const std::vector<JobHistoryRecord> history = History();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].file, first);
  EXPECT_EQ(history[1].file, second);
  EXPECT_EQ(history[1].result, kJobPrinted);
}

// What ends the run before anything is sent, without a message.
TEST_F(CommandLinePrintTest, WithoutOneKnownPrinterNothingIsSent) {
  const std::string file = m_dir.Write("a.ps", "%!PS");
  int menus = 0;
  int choice = wxID_NONE;
  // The chooser replaces showing the menu and the previous one is put back at the end; choice
  // stays wxID_NONE, so every menu counts as dismissed.
  PopupMenuChooser previous = SetPopupMenuChooser([&](wxMenu&) {
    ++menus;
    return choice;
  });
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> options;
    Outcome outcome;
    int menus;
  };
  // Two printers, an unknown id, a printer without plug-in, and a setting with no printer whose
  // menu is dismissed all end in NoTarget; a missing file or a folder end in NothingToPrint
  // without any menu.
  const Case cases[] = {
      {"two printers", {file}, {"/P:" + Id(m_office), "/P:" + Id(m_archive)}, Outcome::NoTarget, 0},
      {"unknown printer", {file}, {"/P:NTWRK_MTI3LjAuMC4y"}, Outcome::NoTarget, 0},
      {"printer without plug-in", {file}, {"/P:LOCAL_QQA="}, Outcome::NoTarget, 0},
      {"setting alone, menu dismissed",
       {file},
       {"/S:" + std::string(kDefaultSettingId)},
       Outcome::NoTarget,
       1},
      {"missing file", {m_dir / "missing.ps"}, {"/P:" + Id(m_office)}, Outcome::NothingToPrint, 0},
      {"folder", {m_dir.path()}, {"/P:" + Id(m_office)}, Outcome::NothingToPrint, 0},
  };
  // Printer A, without a plug-in, is added only for these cases and dropped again below.
  m_printers.push_back(MakeLocalPrinterEntry(PrinterIdentity(u"A", u"A", PrinterKind::Local), nullptr));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    menus = 0;
    EXPECT_EQ(Run(c.files, c.options).outcome, c.outcome);
    EXPECT_EQ(menus, c.menus);
  }
  m_printers.clear();
  const int beeps = BeepCount();
  // With no printers nothing takes the file; this run beeps exactly once.
  EXPECT_EQ(Run({file}, {}).outcome, Outcome::NothingToPrint) << "no printer takes any file";
  EXPECT_EQ(BeepCount() - beeps, 1);
  SetPopupMenuChooser(std::move(previous));

  // None of these runs shows a box or opens a connection.
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_TRUE(m_loopback.Connections().empty());
}

// The menu stands in for missing options; its printer item opens the
// plug-in's dialog first, with empty data, and cancelling it prints nothing.
TEST_F(CommandLinePrintTest, MenuChoiceAndSettingsDialogDecideWhatIsSent) {
  const std::string file = m_dir.Write("a.ps", "%!PS menu");
  PopupMenuMap map;
  wxMenu menu;
  // The menu is built as the run builds it, so the map tells which id is Office's printer item
  // (kind 1); the chooser then returns that id as if the user picked it.
  BuildPrinterPopupMenu(m_printers, {file}, &menu, map);
  int printerItem = 0;
  for (const auto& [id, entry] : map)
    if (entry.kind == 1 && entry.printerId == Id(m_office)) printerItem = id;
  ASSERT_NE(printerItem, 0);

  PopupMenuChooser previous = SetPopupMenuChooser([&](wxMenu&) { return printerItem; });
  // Cancelled: the dialog was shown once with empty data and editable, and the run ends NotAllSent
  // without a box.
  m_officePlugin->dialogAnswer = false;
  CommandLinePrintResult result = Run({file}, {});
  EXPECT_EQ(result.outcome, Outcome::NotAllSent) << "the user cancelled";
  EXPECT_EQ(m_officePlugin->dialogs, 1);
  EXPECT_TRUE(m_officePlugin->dataShown.empty());
  EXPECT_FALSE(m_officePlugin->shownReadOnly);
  EXPECT_TRUE(m_boxes.empty()) << "nothing else to report";

  m_officePlugin->dialogAnswer = true;
  result = Run({file}, {});
  EXPECT_EQ(result.outcome, Outcome::AllSent);
  EXPECT_EQ(m_officePlugin->dialogs, 2);
  SetPopupMenuChooser(std::move(previous));

  // The same from the options: "/P:" and "/U:".
  result = Run({file}, {"/P:" + Id(m_office), "/U:"});
  // "/P:" with "/U:" opens the dialog just as the menu's printer item did, so the count reaches
  // three.
  EXPECT_EQ(result.outcome, Outcome::AllSent);
  EXPECT_EQ(m_officePlugin->dialogs, 3);
  // Two connections in all, because the cancelled run sent nothing; the second comes from the run
  // with options.
  ASSERT_TRUE(m_loopback.WaitForClosedConnections(2, 30s));
  EXPECT_NE(m_loopback.Connections()[1].find("%!PS menu"), std::string::npos);
}

// The progress dialog is the program's own window, in the language chosen
// now; while it is up the other windows are disabled, and its Cancel stops
// the run, which reports the file as cancelled.
TEST_F(CommandLinePrintTest, ProgressDialogIsTranslatedAndCancelStopsTheRun) {
  // The printer takes the connection but never reads, so the run stalls.
  m_loopback.Hold(true);
  // 64 << 20 is 67108864 bytes, far more than the socket buffers of a printer that never reads can
  // hold, so the run is still sending when the timer finds the dialog.
  const std::string file = m_dir.Write("large.ps", "%!PS\n" + std::string(64 << 20, 'x'));

  // Called without an argument it returns the current language, which is restored after the run.
  const int language = SelectLanguage();
  SelectLanguage(kLanguageGerman);
  TranslationRegistry registry;
  m_settings.translations = &registry;
  // A second top-level window; its enabled state shows whether the progress dialog is
  // application-modal.
  TestFrame other;
  wxString title, cancelLabel;
  bool gauge = false, otherEnabled = true;
  wxTimer timer;
  // Fires every 50 ms inside the run's own event loop. Until the progress dialog is shown it
  // returns and fires again; then it stops, records the title, the gauge and the other window's
  // state, and clicks Cancel by processing the button event directly.
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    wxDialog* dialog = nullptr;
    for (wxWindow* window : wxTopLevelWindows)
      if (window->GetName() == "ID_PROGRESSDIALOG" && window->IsShown())
        dialog = wxDynamicCast(window, wxDialog);
    if (!dialog) return;
    timer.Stop();
    title = dialog->GetTitle();
    gauge = XRCCTRL(*dialog, "PROGRESS_GAUGE", wxGauge) != nullptr;
    otherEnabled = other.frame()->IsEnabled();
    wxWindow* cancel = dialog->FindWindow(wxID_CANCEL);
    if (!cancel) return;
    cancelLabel = cancel->GetLabel();
    wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
    click.SetEventObject(cancel);
    cancel->GetEventHandler()->ProcessEvent(click);
  });
  timer.Start(50);
  const CommandLinePrintResult result = Run({file}, {"/P:" + Id(m_office)});
  timer.Stop();
  SelectLanguage(language);
  // The held connection is let go only after the run has returned.
  m_loopback.DropHeld();

  EXPECT_EQ(title, "Wird gedruckt");
  EXPECT_EQ(cancelLabel, "Abbrechen");
  EXPECT_TRUE(gauge);
  EXPECT_FALSE(otherEnabled) << "application-modal";
  EXPECT_TRUE(other.frame()->IsEnabled()) << "enabled again after the run";
  EXPECT_EQ(result.outcome, Outcome::NotAllSent);
  // The file carries exactly one reason, Cancelled.
  EXPECT_EQ(result.notPrinted, (std::vector<UnprintedFile>{{file, UnprintedReason::Cancelled}}));
  for (wxWindow* window : wxTopLevelWindows)
    EXPECT_NE(window->GetName(), "ID_PROGRESSDIALOG") << "the dialog ends with the run";
}

// A printer that cannot be reached: the files stay unprinted, each with its
// reason and its own history record, and the run is no success.
TEST_F(CommandLinePrintTest, FilesThatCannotBeSentAreReportedAndRecorded) {
  const std::string file = m_dir.Write("a.ps", "%!PS");
  const std::string next = m_dir.Write("b.ps", "%!PS");
  // Away shares Office's plug-in but lies on a closed port.
  PrinterEntryPtr away = NetworkPrinter(u"Away", "127.0.0.1", ClosedPort(), m_officePlugin);
  m_printers = {away};
  const CommandLinePrintResult result = Run({file, next}, {"/P:" + Id(away)});
  EXPECT_EQ(result.outcome, Outcome::NotAllSent);
  EXPECT_EQ(result.unprinted, (PathList{file, next}));
  // The first file is tried and refused, and the second is then not sent at all; each still gets
  // its own not-printed record.
  EXPECT_EQ(result.notPrinted, (std::vector<UnprintedFile>{{file, UnprintedReason::PrinterRefused},
                                                           {next, UnprintedReason::NotSent}}));
  ASSERT_FALSE(m_boxes.empty());
  EXPECT_TRUE(m_boxes.back().message.StartsWith("2 files could not be printed")) << m_boxes.back().message;
  EXPECT_TRUE(m_boxes.back().message.Contains("\": printer refused\n")) << m_boxes.back().message;
  const std::vector<JobHistoryRecord> history = History();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].file, file);
  EXPECT_EQ(history[0].result, kJobNotPrinted);
  EXPECT_EQ(history[1].file, next);
  EXPECT_EQ(history[1].result, kJobNotPrinted);
}

// OK in the reference plug-in's own dialog, without a change, prints with the
// setting as it is: once.
TEST_F(CommandLinePrintTest, SettingsDialogOkWithoutChangesPrintsOnce) {
  const PrinterEntryPtr pjl = NetworkPrinter(u"Pjl", "127.0.0.1", m_loopback.port(), m_real);
  m_printers = {pjl};
  const std::string file = m_dir.Write("a.ps", "%!PS unchanged");
  int shown = 0;
  // The answer re-posts itself with CallAfter until the plug-in's dialog is shown, then ends it
  // with OK. It holds itself only weakly, so once the test returns and answer is destroyed,
  // pending calls find nothing and stop.
  const auto answer = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> weak = answer;
  *answer = [&shown, weak] {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = wxDynamicCast(window, wxDialog);
      if (dialog && window->GetName() == "PLUGIN_DLG_GENERICPJL" && window->IsShown()) {
        ++shown;
        dialog->EndModal(wxID_OK);
        return;
      }
    }
    wxTheApp->CallAfter([weak] {
      if (const auto again = weak.lock()) (*again)();
    });
  };
  wxTheApp->CallAfter([weak] {
    if (const auto first = weak.lock()) (*first)();
  });
  // "/U:" opens the reference plug-in's own dialog, which the posted answer confirms unchanged.
  const CommandLinePrintResult result = Run({file}, {"/P:" + Id(pjl), "/U:"});
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(result.outcome, Outcome::AllSent);
  ASSERT_TRUE(m_loopback.WaitForClosedConnections(1, 30s));
  ASSERT_EQ(m_loopback.Connections().size(), 1u);
  const std::string received = m_loopback.Connections()[0];
  // A second search after the first match checks that the content was sent once, not twice.
  const std::size_t at = received.find("%!PS unchanged");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(received.find("%!PS unchanged", at + 1), std::string::npos) << "once";
  EXPECT_TRUE(m_boxes.empty());
}

// Fd 2 of the process made a terminal or a file while the object lives.
class ScopedStderr {
 public:
  // Saves the current fd 2 for the destructor. For a terminal it opens a pseudo-terminal pair and
  // puts its slave side on fd 2; otherwise fd 2 appends to the file. If nothing opens, fd 2 stays
  // as it was.
  explicit ScopedStderr(bool terminal, const std::string& file) : m_saved(::dup(STDERR_FILENO)) {
    int fd = -1;
    if (terminal) {
      m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
      if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
        fd = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
    } else {
      fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    }
    if (fd >= 0) {
      ::dup2(fd, STDERR_FILENO);
      ::close(fd);
    }
  }
  // The saved descriptor goes back first; the master is closed only after fd 2 no longer refers to
  // its slave.
  ~ScopedStderr() {
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
    if (m_master >= 0) ::close(m_master);
  }
  ScopedStderr(const ScopedStderr&) = delete;
  ScopedStderr& operator=(const ScopedStderr&) = delete;

 private:
  int m_saved;
  int m_master = -1;
};

// Started from a desktop launcher or the file manager, the error output goes
// nowhere: what the report does not show is said in a box, with the reason
// per file. From a terminal, the error output says it.
// The box speaks the chosen language; the error output stays English for
// scripts and logs.
TEST_F(CommandLinePrintTest, FailuresAreShownInABoxWhenStderrIsNoTerminal) {
  const std::string file = m_dir.Write("a.ps", "%!PS");
  const std::string missing = m_dir / "missing.ps";
  const std::string office = WideToUtf8(m_office->GetIdentity().GetDisplayName());
  const std::string setting = "00000000-0000-0000-0000-0000000000AB";
  // The run then decides by whether fd 2 is a terminal, which ScopedStderr sets per case.
  m_settings.boxWhenNoTerminal = true;
  struct Case {
    const char* name;
    bool terminal;
    int language;
    std::vector<std::string> files;
    std::vector<std::string> options;
    wxString message;   // empty: no box
    std::string lines;  // for the error output
  };
  // The error-output lines are English in every case, the German one included, while the box
  // follows the selected language; the terminal case expects lines but no box.
  const Case cases[] = {
      {"unknown printer",
       false,
       kLanguageUsEnglish,
       {file},
       {"/P:NTWRK_MTI3LjAuMC4y"},
       wxString::FromUTF8(
           "The printer \"NTWRK_MTI3LjAuMC4y\" is not known.\n\n1 files could not be printed: \n\"" + file +
           "\": no printer"),
       "the printer \"NTWRK_MTI3LjAuMC4y\" is not known\n\"" + file + "\": no printer\n"},
      {"unknown setting",
       false,
       kLanguageUsEnglish,
       {file},
       {"/P:" + Id(m_office), "/S:" + setting},
       wxString::FromUTF8("The setting \"" + setting + "\" is not known for printer \"" + office +
                          "\".\n\n1 files could not be printed: \n\"" + file + "\": unknown setting"),
       "the setting \"" + setting + "\" is not known for printer \"" + office + "\"\n\"" + file +
           "\": unknown setting\n"},
      {"unknown setting in German",
       false,
       kLanguageGerman,
       {file},
       {"/P:" + Id(m_office), "/S:" + setting},
       wxString::FromUTF8("Die Einstellung „" + setting + "“ ist für den Drucker „" + office +
                          "“ nicht bekannt.\n\n1 Dateien konnten nicht gedruckt werden: \n\"" + file +
                          "\": unbekannte Einstellung"),
       "the setting \"" + setting + "\" is not known for printer \"" + office + "\"\n\"" + file +
           "\": unknown setting\n"},
      {"file that cannot be printed",
       false,
       kLanguageUsEnglish,
       {missing},
       {"/P:" + Id(m_office)},
       wxString::FromUTF8("1 files could not be printed: \n\"" + missing + "\": not found"),
       "\"" + missing + "\": not found\n"},
      {"from a terminal",
       true,
       kLanguageUsEnglish,
       {file},
       {"/P:NTWRK_MTI3LjAuMC4y"},
       wxString(),
       "the printer \"NTWRK_MTI3LjAuMC4y\" is not known\n\"" + file + "\": no printer\n"},
  };
  // Restores the language on any way out of the test, an ASSERT that returns early included.
  struct LanguageGuard {
    int kept = SelectLanguage();
    ~LanguageGuard() { SelectLanguage(kept); }
  } guard;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectLanguage(c.language);
    m_boxes.clear();
    CommandLinePrintResult result;
    {
      // The redirection lasts only for the run, so the test framework's own output reaches the
      // real fd 2 again before the checks.
      const ScopedStderr redirected(c.terminal, m_dir / "stderr.log");
      ASSERT_EQ(::isatty(STDERR_FILENO), c.terminal ? 1 : 0);
      result = Run(c.files, c.options);
    }
    EXPECT_EQ(FormatUnprintedLines(result), c.lines);
    if (c.message.empty()) {
      EXPECT_TRUE(m_boxes.empty());
      continue;
    }
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].caption, c.language == kLanguageGerman ? "Fehler" : "Error");
    EXPECT_EQ(m_boxes[0].message, c.message);
  }
  EXPECT_TRUE(m_loopback.Connections().empty());
}

// A printer menu closed without a choice is the user's own doing, like a
// cancelled plug-in dialog: no box, though the error output still says why.
TEST_F(CommandLinePrintTest, DismissedMenuEndsWithoutABox) {
  const std::string file = m_dir.Write("a.ps", "%!PS");
  m_settings.boxWhenNoTerminal = true;
  int menus = 0;
  PopupMenuChooser previous = SetPopupMenuChooser([&](wxMenu&) {
    ++menus;
    // Returning wxID_NONE stands for a menu closed without a choice.
    return static_cast<int>(wxID_NONE);
  });
  CommandLinePrintResult result;
  {
    const ScopedStderr redirected(false, m_dir / "stderr.log");
    result = Run({file}, {});
  }
  SetPopupMenuChooser(std::move(previous));
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(result.outcome, Outcome::NoTarget);
  // The error output still says why, though no box is shown.
  EXPECT_EQ(FormatUnprintedLines(result), "no printer was chosen\n\"" + file + "\": no printer\n");
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_TRUE(m_loopback.Connections().empty());
}

// Every outcome other than AllSent maps to an exit code other than success.
TEST(CommandLinePrintExitCodeTest, OnlyAllSentIsSuccess) {
  EXPECT_EQ(CommandLinePrintExitCode(Outcome::AllSent), ExitCode::Success);
  for (Outcome outcome : {Outcome::NothingToPrint, Outcome::NoTarget, Outcome::NotAllSent})
    EXPECT_NE(CommandLinePrintExitCode(outcome), ExitCode::Success);
}

}  // namespace

}  // namespace corvada
