// A print run from the main window of the real program, driven with real X
// input on a display of the test's own: the file is chosen with Add, printed
// with Print to a printer that takes the last megabyte only after 5 s. The
// run keeps its progress with Cancel until then, a second Print meanwhile
// does nothing, and an end of the session during the wait ends the program
// cleanly with the file printed once. A close box clicked during a run is
// acted on after it; an exit while the printer has stopped reading cuts the
// job short within the exit allowance. Under a window manager, the progress
// says whole, in the language, that the printer is still taking the job, in
// the main window's run and in a command-line print alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/paths.h"
#include "common/system_services.h"
#include "common/text.h"
#include "common/text_table.h"
#include "engine/config_persistence.h"
#include "engine/job_history.h"
#include "engine/printer_model.h"
#include "plugins/generic_pjl_core.h"
#include "tests/app/program_windows.h"
#include "tests/support/job_history_records.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMiB = 1 << 20;
constexpr std::size_t kSize = 4 * kMiB;

struct ProgramUnderTest {
  const char* name;
  bool installed;  // the release build, installed; else the test build
};

class PrintRunProgramTest : public ProgramWindowsTest,
                            public ::testing::WithParamInterface<ProgramUnderTest> {
 protected:
  void SetUp() override {
    PrepareProgramSandbox(m_dir.path());
    // Plug-ins load from the driver folder only.
    std::string plugin = m_dir / "drivers/libcorvada-generic-pjl.so";
    std::filesystem::copy_file(GENERIC_PJL_PLUGIN, plugin);
    m_program = CORVADA_PROGRAM;
    if (GetParam().installed) {
      m_program = InstallReleaseBuild();
      ASSERT_FALSE(HasFailure());
      plugin = std::string(getenv("CORVADA_DRIVER_DIR")) + "/libcorvada-generic-pjl.so";
    }
    // No spooler: the window shows the network printer only.
    setenv("CUPS_SERVER", "127.0.0.1:1", 1);
    // The file chooser keeps its state in the desktop's settings; not the tester's.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    if (const char* pictures = std::getenv("CORVADA_SCREEN_PICTURES")) m_pictures = pictures;

    ASSERT_TRUE(m_printer.ok());
    m_printer.PauseAfter(kSize - kMiB, 5s);
    PrinterIdentity identity(u"Slow Office", u"127.0.0.1", PrinterKind::Network);
    m_printerId = identity.ToIdString();
    PrinterEntryPtr printer = MakeNetworkPrinterEntry(identity, nullptr, Utf8ToWide(GetCurrentUserName()),
                                                      static_cast<std::uint32_t>(m_printer.port()), 0,
                                                      MacAddress{}, u"Generic PJL Printer");
    printer->SetStoredPlugin(plugin, 0x3FF);
    const std::vector<std::uint8_t> defaults = EncodeGenericPjlSettings({});
    ByteBuffer data;
    data.Assign(defaults.data(), defaults.size());
    printer->AddOrUpdateSetting(std::string(kDefaultSettingId), u"", u"", data, SettingKind::Default);
    ASSERT_TRUE(SavePrinters({printer}));
    m_file = m_dir.Write("large.ps", m_content);
  }

  // Starts the program in language with arguments; whether it started.
  bool Launch(int language, const std::string& name, const std::vector<std::string>& arguments = {}) {
    m_language = name;
    {
      SettingsHandlePtr settings = OpenAppSettings();
      if (!settings || !settings->IsConfigOk() ||
          !settings->WriteUInt(static_cast<std::uint32_t>(language), ConfigKey(kKeyLanguage), -1))
        return false;
    }
    m_report = m_dir / ("report-" + std::to_string(++m_starts) + "-" + name + ".txt");
    m_seen = 0;
    std::filesystem::remove(m_dir / "program.log");
    setenv("CORVADA_LAYOUT_REPORT", m_report.c_str(), 1);
    m_process.emplace(arguments, m_dir / "program.log", m_program);
    unsetenv("CORVADA_LAYOUT_REPORT");
    if (!m_process->started()) return false;
    m_pid = m_process->pid();
    return true;
  }

  // Starts the program in language and waits for its main window.
  std::optional<TopWindow> Start(int language, const std::string& name) {
    if (!Launch(language, name)) return std::nullopt;
    return WaitFor("frame");
  }

  // Presses Print and waits until the printer holds back the job's end.
  void PrintUntilThePrinterHoldsTheEnd(const TopWindow& main, std::size_t connection) {
    Click(main, "MAIN_BTN_PRINT");
    ASSERT_TRUE(WaitUntil(
        [&] { return m_printer.PausedConnections() == 1 && m_printer.Connections().size() == connection; },
        30s))
        << Log();
  }

  // The progress as the user sees it while the printer holds the end: shown,
  // its Cancel enabled, the main window's Print not.
  void ExpectProgressWithCancel(const std::string& step) {
    const auto progress = WaitFor("ID_PROGRESSDIALOG");
    ASSERT_TRUE(progress) << step << ": no progress while the printer holds the end\n" << Tail();
    const std::optional<Line> cancel = progress->Find("wxID_CANCEL");
    ASSERT_TRUE(cancel) << step;
    EXPECT_EQ((*cancel)["enabled"], "1") << step;
    const auto main = Latest("frame");
    ASSERT_TRUE(main);
    const std::optional<Line> print = main->Find("MAIN_BTN_PRINT");
    ASSERT_TRUE(print);
    EXPECT_EQ((*print)["enabled"], "0") << step;
    EXPECT_EQ(Join(LayoutFaults(*progress)), "") << step;
    Picture(step);
    ExpectOnlyReportedWindows(step);
    EXPECT_EQ(m_printer.PausedConnections(), 1u) << step << ": the printer still holds the end";
  }

  std::vector<JobHistoryRecord> RecordsOfTheFile() {
    std::vector<JobHistoryRecord> records;
    for (const JobHistoryRecord& record : ReadJobHistoryRecords())
      if (record.file == NormalizePath(m_file)) records.push_back(record);
    return records;
  }

  void RunInLanguage(int language, const std::string& name) {
    SCOPED_TRACE(name);
    auto main = Start(language, name);
    ASSERT_TRUE(main) << Log() << Tail();
    const std::size_t done = m_printer.Connections().size();
    const std::size_t recorded = RecordsOfTheFile().size();

    // A run to its end, with a second Print clicked while it waits.
    AddFileWithTheChooser(*main, m_file);
    main = Latest("frame");
    ASSERT_TRUE(main);
    PrintUntilThePrinterHoldsTheEnd(*main, done + 1);
    ExpectProgressWithCancel("progress");
    Click(*main, "MAIN_BTN_PRINT");
    ASSERT_TRUE(m_printer.WaitForClosedConnections(done + 1));
    ASSERT_TRUE(WaitGone("ID_PROGRESSDIALOG")) << Tail();
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(m_printer.Connections().size(), done + 1) << "one run, one connection";
    EXPECT_NE(m_printer.Connections().back().find(m_content), std::string::npos);
    const std::vector<JobHistoryRecord> printed = RecordsOfTheFile();
    ASSERT_EQ(printed.size(), recorded + 1);
    EXPECT_EQ(printed.back().result, kJobPrinted);
    ExpectOnlyReportedWindows("after the run");

    // The session ends while a run waits, after a close of the window that
    // the run held back: the program ends only after it, cleanly.
    AddFileWithTheChooser(*main, m_file);
    main = Latest("frame");
    ASSERT_TRUE(main);
    PrintUntilThePrinterHoldsTheEnd(*main, done + 2);
    CloseTopWindow(m_display->name(), XWindowOf(*main));
    std::this_thread::sleep_for(500ms);
    m_process->Signal(SIGTERM);
    const std::optional<int> code = m_process->WaitForExit(60s);
    ASSERT_TRUE(code) << "the program did not end\n" << Log();
    EXPECT_EQ(*code, 0) << Log();
    EXPECT_EQ(Log().find("AddressSanitizer"), std::string::npos) << Log();
    ASSERT_EQ(m_printer.Connections().size(), done + 2);
    EXPECT_NE(m_printer.Connections().back().find(m_content), std::string::npos)
        << "the waiting job ended whole";
    const std::vector<JobHistoryRecord> ended = RecordsOfTheFile();
    ASSERT_EQ(ended.size(), recorded + 2);
    EXPECT_EQ(ended.back().result, kJobPrinted);
  }

  // A printer that no longer takes connections: the box that says so and the
  // report that follows carry titles, the report's in the language, and
  // nothing is recorded printed.
  void PrintToAPrinterThatRefuses(int language, const std::string& name) {
    SCOPED_TRACE(name + " refused");
    m_printer.RefuseAfter(0);
    const auto printedRecords = [] {
      const std::vector<JobHistoryRecord> records = ReadJobHistoryRecords();
      return std::count_if(records.begin(), records.end(),
                           [](const JobHistoryRecord& r) { return r.result == kJobPrinted; });
    };
    const auto printed = printedRecords();
    auto main = Start(language, name);
    ASSERT_TRUE(main) << Log() << Tail();
    AddFileWithTheChooser(*main, m_file);
    main = Latest("frame");
    ASSERT_TRUE(main);
    const unsigned long mainWindow = XWindowOf(*main);
    Click(*main, "MAIN_BTN_PRINT");
    const std::string report = WideToUtf8(GetText(TextId::MSG_LBL_ERROR_UNPRINTED_FILES_TITLE, language));
    for (const std::string& title : {std::string("Corvada Hot Folder"), report}) {
      std::optional<X11TopWindow> box;
      std::string shown;
      EXPECT_TRUE(WaitUntil(
          [&] {
            shown.clear();
            for (const X11TopWindow& w : ViewableTopWindows(m_display->name(), m_pid)) {
              shown += " \"" + w.title + "\"";
              if (w.title == title && w.id != mainWindow) box = w;
            }
            return box.has_value();
          },
          30s))
          << "no box titled \"" << title << "\"; shown:" << shown << "\n"
          << Log();
      if (!box) {
        Picture("no-box");
        return;
      }
      std::this_thread::sleep_for(500ms);
      Picture(title == report ? "report" : "send-error");
      ASSERT_TRUE(PressKey(m_display->name(), "Return"));
      EXPECT_TRUE(WaitGoneFromScreen(box->id));
    }
    m_process->Signal(SIGTERM);
    const std::optional<int> code = m_process->WaitForExit(60s);
    ASSERT_TRUE(code) << "the program did not end\n" << Log();
    EXPECT_EQ(*code, 0) << Log();
    EXPECT_EQ(Log().find("AddressSanitizer"), std::string::npos) << Log();
    EXPECT_EQ(printedRecords(), printed);
  }

  // Waits for a box of the program over the main window; its window, or 0
  // when none comes.
  unsigned long WaitForBoxOver(unsigned long mainWindow, std::chrono::seconds limit) {
    unsigned long box = 0;
    WaitUntil(
        [&] {
          for (const X11TopWindow& w : ViewableTopWindows(m_display->name(), m_pid))
            if (w.id != mainWindow) box = w.id;
          return box != 0;
        },
        limit);
    return box;
  }

  // The close box clicked during a run is acted on when the run ends: the
  // question to exit or minimise comes then, and Escape keeps the program.
  // Then the session ends while the printer has stopped reading: the job is
  // cut within the exit allowance with a reset, recorded not printed, the
  // file stays, and the program ends cleanly.
  void CloseAndExitDuringRuns() {
    auto main = Start(kLanguageUsEnglish, "en");
    ASSERT_TRUE(main) << Log() << Tail();
    AddFileWithTheChooser(*main, m_file);
    main = Latest("frame");
    ASSERT_TRUE(main);
    const unsigned long mainWindow = XWindowOf(*main);
    PrintUntilThePrinterHoldsTheEnd(*main, 1);
    ASSERT_TRUE(CloseTopWindow(m_display->name(), mainWindow));
    ASSERT_TRUE(m_printer.WaitForClosedConnections(1));
    ASSERT_TRUE(WaitGone("ID_PROGRESSDIALOG")) << Tail();
    const unsigned long question = WaitForBoxOver(mainWindow, 30s);
    ASSERT_NE(question, 0u) << "the close box was not acted on after the run\n" << Log();
    std::this_thread::sleep_for(500ms);
    Picture("close-question");
    // Closing the question is its Cancel: the program stays.
    ASSERT_TRUE(CloseTopWindow(m_display->name(), question));
    ASSERT_TRUE(WaitGoneFromScreen(question));
    ASSERT_TRUE(WaitFor("frame")) << "the main window went\n" << Tail();
    const std::size_t recorded = RecordsOfTheFile().size();

    m_printer.Hold(true);
    AddFileWithTheChooser(*main, m_file);
    main = Latest("frame");
    ASSERT_TRUE(main);
    Click(*main, "MAIN_BTN_PRINT");
    ASSERT_TRUE(WaitUntil([&] { return m_printer.HeldConnections() == 1; }, 30s)) << Log();
    ASSERT_TRUE(WaitFor("ID_PROGRESSDIALOG")) << Tail();
    std::this_thread::sleep_for(1s);
    m_process->Signal(SIGTERM);
    // The allowance is ten seconds; a stalled run used to hold the program
    // for the printer's whole time limit.
    const std::optional<int> code = m_process->WaitForExit(45s);
    ASSERT_TRUE(code) << "the program did not end within the exit allowance\n" << Log();
    EXPECT_EQ(*code, 0) << Log();
    EXPECT_EQ(Log().find("AddressSanitizer"), std::string::npos) << Log();
    m_printer.Hold(false);
    ASSERT_TRUE(m_printer.WaitForClosedConnections(2));
    EXPECT_EQ(m_printer.ResetBySender(), 1u) << "the cut job was closed as if it were whole";
    EXPECT_EQ(m_printer.Connections().back().find(m_content), std::string::npos);
    const std::vector<JobHistoryRecord> records = RecordsOfTheFile();
    ASSERT_EQ(records.size(), recorded + 1);
    EXPECT_EQ(records.back().result, kJobNotPrinted);
    EXPECT_TRUE(std::filesystem::exists(m_file));
  }

  // While the printer holds the end of the job, the progress says in the
  // language, whole, that it is still taking it; then the printer lets go.
  void ExpectProgressSaysTaking(int language, std::size_t connections) {
    const std::string taking = WideToUtf8(GetText(TextId::SEND_LBL_PRINTER_TAKING_JOB, language));
    const auto progress = WaitFor("ID_PROGRESSDIALOG", [&](const TopWindow& t) {
      const std::optional<Line> message = t.Find("PROGRESS_LBL_MESSAGE");
      return message && (*message)["label"] == taking;
    });
    ASSERT_TRUE(progress) << "the progress never said \"" << taking << "\"\n" << Tail();
    EXPECT_EQ(Join(LayoutFaults(*progress)), "");
    Picture("taking");
    EXPECT_EQ(m_printer.PausedConnections(), 1u) << "the printer let go before the picture";
    ASSERT_TRUE(m_printer.WaitForClosedConnections(connections));
  }

  // After the last byte, while the printer still holds the connection, the
  // progress says so in the language, whole.
  void ExpectTakingTheJob(int language, const std::string& name) {
    SCOPED_TRACE(name);
    auto main = Start(language, name);
    ASSERT_TRUE(main) << Log() << Tail();
    const std::size_t done = m_printer.Connections().size();
    AddFileWithTheChooser(*main, m_file);
    main = Latest("frame");
    ASSERT_TRUE(main);
    PrintUntilThePrinterHoldsTheEnd(*main, done + 1);
    ExpectProgressSaysTaking(language, done + 1);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitGone("ID_PROGRESSDIALOG")) << Tail();
    m_process->Signal(SIGTERM);
    const std::optional<int> code = m_process->WaitForExit(60s);
    ASSERT_TRUE(code) << "the program did not end\n" << Log();
    EXPECT_EQ(*code, 0) << Log();
  }

  // The same from a command-line print, as a desktop shortcut or the file
  // manager's menu starts it; the program ends once the printer took it all.
  void ExpectCommandLineTakingTheJob(int language, const std::string& name) {
    SCOPED_TRACE(name + " command line");
    const std::size_t done = m_printer.Connections().size();
    ASSERT_TRUE(Launch(language, name + "-command-line", {m_file, "/P:" + m_printerId}));
    ASSERT_TRUE(WaitUntil(
        [&] { return m_printer.PausedConnections() == 1 && m_printer.Connections().size() == done + 1; },
        30s))
        << Log();
    ExpectProgressSaysTaking(language, done + 1);
    if (HasFatalFailure()) return;
    const std::optional<int> code = m_process->WaitForExit(60s);
    ASSERT_TRUE(code) << "the program did not end\n" << Log();
    EXPECT_EQ(*code, 0) << Log();
    EXPECT_NE(m_printer.Connections().back().find(m_content), std::string::npos);
  }

  LoopbackPrinter m_printer{65536};
  std::string m_file;
  const std::string m_content = "%!PS\n" + std::string(kSize - 5, 'x');
  std::optional<ProgramProcess> m_process;
  int m_starts = 0;
};

TEST_P(PrintRunProgramTest, RunWaitsForThePrinterWithItsProgressAndAnExitWaitsForTheRun) {
  m_display.emplace(m_dir / "xvfb.log");
  ASSERT_TRUE(m_display->ok());
  RunInLanguage(kLanguageUsEnglish, "en");
  if (GetParam().installed) {
    RunInLanguage(kLanguageGerman, "de");
    PrintToAPrinterThatRefuses(kLanguageGerman, "de");
  } else {
    PrintToAPrinterThatRefuses(kLanguageUsEnglish, "en");
  }
}

using PrintRunExitProgramTest = PrintRunProgramTest;

TEST_P(PrintRunExitProgramTest, ACloseDuringARunComesAfterItAndAnExitCutsAStalledJobWithinItsAllowance) {
  m_display.emplace(m_dir / "xvfb.log");
  ASSERT_TRUE(m_display->ok());
  CloseAndExitDuringRuns();
}

using PrintRunTakingProgramTest = PrintRunProgramTest;

// Spanish says it at the greatest length, wider than the bar.
constexpr std::pair<int, const char*> kTakingLanguages[] = {{kLanguageUsEnglish, "en"},
                                                            {kLanguageGerman, "de"},
                                                            {kLanguageFrench, "fr"},
                                                            {kLanguageJapanese, "ja"},
                                                            {kLanguageSpanish, "es"}};

TEST_P(PrintRunTakingProgramTest, TheProgressSaysWholeThatThePrinterIsStillTakingTheJob) {
  m_display.emplace(m_dir / "xvfb.log", "1280x1024x24", WindowManager::Openbox);
  ASSERT_TRUE(m_display->ok());
  // Every byte fits into the connection's buffers; the printer reads the
  // last of them only after a while, and closes after that.
  m_printer.PauseAfter(kSize - 16 * 1024, 8s);
  for (const auto& [language, name] : kTakingLanguages) {
    ExpectTakingTheJob(language, name);
    if (HasFatalFailure()) return;
  }
}

TEST_P(PrintRunTakingProgramTest, ACommandLinePrintSaysWholeThatThePrinterIsStillTakingTheJob) {
  m_display.emplace(m_dir / "xvfb.log", "1280x1024x24", WindowManager::Openbox);
  ASSERT_TRUE(m_display->ok());
  m_printer.PauseAfter(kSize - 16 * 1024, 8s);
  for (const auto& [language, name] : kTakingLanguages) {
    ExpectCommandLineTakingTheJob(language, name);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, PrintRunTakingProgramTest,
                         ::testing::Values(ProgramUnderTest{"Installed", true}),
                         [](const ::testing::TestParamInfo<ProgramUnderTest>& info) {
                           return info.param.name;
                         });

INSTANTIATE_TEST_SUITE_P(Programs, PrintRunExitProgramTest,
                         ::testing::Values(ProgramUnderTest{"TestBuild", false}),
                         [](const ::testing::TestParamInfo<ProgramUnderTest>& info) {
                           return info.param.name;
                         });

INSTANTIATE_TEST_SUITE_P(Programs, PrintRunProgramTest,
                         ::testing::Values(ProgramUnderTest{"TestBuild", false},
                                           ProgramUnderTest{"Installed", true}),
                         [](const ::testing::TestParamInfo<ProgramUnderTest>& info) {
                           return info.param.name;
                         });

}  // namespace

}  // namespace corvada
