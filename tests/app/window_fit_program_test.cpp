// The installed program under a window manager, as a new user meets it: on
// the smallest screen in use (1024 x 768 at 96 dpi, and 1536 x 1152 at
// 144 dpi, Xft.dpi as a desktop sets it), in each of the nine languages, the
// main window, every page of the configuration and the printer search keep
// every control whole and on the screen, as opened and after the language
// is switched on the General page with real X input; and the main window
// opens centred, then where the user left it, at the size the user left it,
// wholly on the screen; Job History opens centred on it every time, and shows
// all its columns once it holds records with long paths; a print after the
// language was switched shows its progress centred and whole.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/text_table.h"
#include "engine/job_history.h"
#include "tests/app/program_windows.h"
#include "tests/support/loopback_printer.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;

const char* const kLanguageCodes[kBuiltInLanguageCount] = {"en", "ja", "de", "fr", "it",
                                                           "es", "tw", "cn", "ko"};
const char* const kPages[] = {"CONFIGURE_PNL_HOTFOLDERS", "CONFIGURE_PNL_GENERAL", "CONFIGURE_PNL_ABOUT"};

std::string TextIn(TextId id, int language) { return WideToUtf8(GetText(id, language)); }

class WindowFitProgramTest : public ProgramWindowsTest {
 protected:
  void SetUp() override {
    PrepareStoredProgram();
    ASSERT_FALSE(HasFailure());
    // The move-to row holds a folder, as once it is chosen.
    GeneralSettings general;
    general.DeleteProcessedFiles = false;
    general.MoveProcessedFilesPath = "Sent Files";
    ASSERT_TRUE(SaveGeneralSettings(general));
    if (const char* pictures = std::getenv("CORVADA_SCREEN_PICTURES")) m_pictures = pictures;
  }

  void UseScreen(int width, int height, int dpi) {
    m_width = width;
    m_height = height;
    m_display.emplace(m_dir / "xvfb.log", std::to_string(width) + "x" + std::to_string(height) + "x24",
                      WindowManager::Openbox);
    ASSERT_TRUE(m_display->ok());
    if (dpi != 96) {
      ASSERT_TRUE(SetScreenResources(m_display->name(), "Xft.dpi:\t" + std::to_string(dpi) + "\n"));
    }
  }

  static void StoreLanguage(int language) {
    SettingsHandlePtr settings = OpenAppSettings();
    ASSERT_TRUE(settings && settings->IsConfigOk());
    ASSERT_TRUE(settings->WriteUInt(static_cast<std::uint32_t>(language), ConfigKey(kKeyLanguage), -1));
  }

  // What a user sees wrong in top: the layout faults, and anything not
  // wholly on the screen; on the General page, a move-to row out of line.
  std::vector<std::string> Faults(const TopWindow& top) {
    std::vector<std::string> faults = LayoutFaults(top);
    auto offScreen = [&](const std::vector<int>& r) {
      return r.size() < 4 || r[0] < 0 || r[1] < 0 || r[0] + r[2] > m_width || r[1] + r[3] > m_height;
    };
    if (offScreen(top.top.Numbers("rect")))
      faults.push_back("the window " + top.top["rect"] + " leaves the screen");
    for (const Line& w : top.windows) {
      if (w["control"] == "1" && offScreen(w.Numbers("rect")))
        faults.push_back(w["class"] + " " + w["name"] + " at " + w["rect"] + " is not wholly on the screen");
    }
    // A list opens with every column whole inside it.
    for (const Line& w : top.windows) {
      int columns = 0;
      for (const Line& c : top.columns)
        if (c["name"] == w["name"]) columns += std::stoi(c["width"]);
      if (columns > w.Numbers("rect")[2])
        faults.push_back("the columns of " + w["name"] + " take " + std::to_string(columns) + " px of its " +
                         std::to_string(w.Numbers("rect")[2]));
    }
    const auto radio = top.Find("GENERAL_RB_HOTFOLDERFILEHANDLINGMOVETO");
    const auto field = top.Find("GENERAL_TXT_HOTFOLDERFILEHANDLINGMOVETO");
    if (radio && field) {
      const std::vector<int> r = radio->Numbers("rect");
      const std::vector<int> f = field->Numbers("rect");
      const int rise = (f[1] + f[3] / 2) - (r[1] + r[3] / 2);
      if (rise < -2 || rise > 2)
        faults.push_back("the move-to field sits " + std::to_string(rise) +
                         " px below the middle of its radio button");
    }
    return faults;
  }

  // The window of class cls in the newest report once the program has written
  // none for a while: the window manager's round trips to size a window pass
  // through states that an earlier report may catch.
  std::optional<TopWindow> Settled(const std::string& cls) {
    int last = -1;
    for (int round = 0; round < 40; ++round) {
      const std::vector<Report> reports = ReadReports(m_report);
      const int newest = reports.empty() ? 0 : reports.back().number;
      if (newest == last) break;
      last = newest;
      std::this_thread::sleep_for(1500ms);
    }
    return Latest(cls);
  }

  void Check(const std::string& cls, const std::string& step) {
    const std::optional<TopWindow> top = Settled(cls);
    ASSERT_TRUE(top) << step << ": no " << cls;
    EXPECT_EQ(Join(Faults(*top)), "") << step;
    Picture(step);
  }

  // Every page of the open configuration dialog, each clicked on its tab.
  void CheckPages(const std::string& step) {
    auto configuration = Latest("ConfigurationDialog");
    ASSERT_TRUE(configuration);
    const std::vector<Line> tabs = configuration->tabs;
    ASSERT_EQ(tabs.size(), 3u);
    for (const Line& tab : tabs) {
      const std::string page = kPages[std::stoi(tab["index"])];
      ASSERT_TRUE(ClickAt(m_display->name(), std::stoi(tab["x"]), std::stoi(tab["y"])));
      auto shown = Latest("ConfigurationDialog");
      if (!shown || !shown->Find(page))
        shown = WaitFor("ConfigurationDialog", [&](const TopWindow& t) { return t.Find(page).has_value(); });
      ASSERT_TRUE(shown) << page << " never showed";
      Check("ConfigurationDialog", step + "-" + page);
    }
  }

  // Picks language to in the General page's choice with real X input, and
  // waits until the windows show it.
  void SwitchLanguage(int from, int to) {
    auto configuration = Latest("ConfigurationDialog");
    ASSERT_TRUE(configuration);
    for (const Line& tab : configuration->tabs) {
      if (kPages[std::stoi(tab["index"])] == std::string("CONFIGURE_PNL_GENERAL")) {
        ASSERT_TRUE(ClickAt(m_display->name(), std::stoi(tab["x"]), std::stoi(tab["y"])));
      }
    }
    auto general = WaitFor("ConfigurationDialog",
                           [](const TopWindow& t) { return t.Find("GENERAL_CH_LANGUAGE").has_value(); });
    ASSERT_TRUE(general) << "the General page never showed";
    Click(*general, "GENERAL_CH_LANGUAGE");
    ASSERT_TRUE(WaitUntil([&] { return !ViewablePopupWindows(m_display->name(), m_pid).empty(); }, 30s))
        << "no list opened";
    const char* key = to > from ? "Down" : "Up";
    for (int i = 0; i < std::abs(to - from); ++i) ASSERT_TRUE(PressKey(m_display->name(), key));
    ASSERT_TRUE(PressKey(m_display->name(), "Return"));
    const std::string title = TextIn(TextId::CONFIGURE_LBL_CONFIGURE, to);
    const std::string print = TextIn(TextId::MAIN_BTN_PRINT, to);
    ASSERT_TRUE(WaitFor("ConfigurationDialog",
                        [&](const TopWindow& t) {
                          return t.top["title"] == title && Latest("frame") &&
                                 Latest("frame")->Find("MAIN_BTN_PRINT") &&
                                 (*Latest("frame")->Find("MAIN_BTN_PRINT"))["label"] == print;
                        }))
        << "the windows never showed language " << kLanguageCodes[to];
  }

  // One start in language, then a switch to the next one.
  void RunLanguage(int language) {
    const int next = language + 1 < kBuiltInLanguageCount ? language + 1 : 0;
    m_language = std::string(kLanguageCodes[language]) + "-" + std::to_string(m_width);
    SCOPED_TRACE(m_language);
    StoreLanguage(language);
    std::optional<ProgramProcess> program = StartProgram(m_dir / ("report-" + m_language + ".txt"));
    ASSERT_TRUE(program->started());
    auto main = WaitFor("frame");
    ASSERT_TRUE(main) << Log() << Tail();
    Check("frame", "main");
    main = Latest("frame");
    ASSERT_TRUE(main);

    if (m_isolated) {
      Click(*main, "MAIN_BTN_SEARCH");
      auto search = WaitFor("SearchDialog");
      ASSERT_TRUE(search) << Log() << Tail();
      Check("SearchDialog", "search");
      search = Latest("SearchDialog");
      ASSERT_TRUE(search);
      Click(*search, "wxID_CANCEL");
      ASSERT_TRUE(WaitGone("SearchDialog"));
    }

    main = Latest("frame");
    ASSERT_TRUE(main);
    Click(*main, "MAIN_BTN_LOG");
    auto history = WaitFor("JobLogDialog");
    ASSERT_TRUE(history) << Log() << Tail();
    Check("JobLogDialog", "history");
    history = Latest("JobLogDialog");
    ASSERT_TRUE(history);
    Click(*history, "JOBLOG_BTN_CLOSE");
    ASSERT_TRUE(WaitGone("JobLogDialog"));

    main = Latest("frame");
    ASSERT_TRUE(main);
    Click(*main, "MAIN_BTN_CONFIGURE");
    ASSERT_TRUE(WaitFor("ConfigurationDialog")) << Log() << Tail();
    CheckPages("configuration");

    SwitchLanguage(language, next);
    m_language += "-then-" + std::string(kLanguageCodes[next]);
    CheckPages("switched");
    Check("frame", "switched-main");
    auto configuration = Latest("ConfigurationDialog");
    ASSERT_TRUE(configuration);
    Click(*configuration, "wxID_CANCEL");
    ASSERT_TRUE(WaitGone("ConfigurationDialog"));

    program->Signal(SIGTERM);
    EXPECT_TRUE(program->WaitForExit(60s).has_value());
  }

  void RunEveryLanguage() {
    for (int language = 0; language < kBuiltInLanguageCount && !HasFatalFailure(); ++language)
      RunLanguage(language);
  }

  // The X window of top once the window manager has placed it and it stood
  // still.
  std::optional<X11TopWindow> Placed(const TopWindow& top) {
    std::optional<X11TopWindow> window;
    std::optional<X11TopWindow> before;
    WaitUntil(
        [&] {
          before = window;
          std::this_thread::sleep_for(300ms);
          window = XTopOf(top);
          return window && before && window->frameX == before->frameX && window->frameY == before->frameY &&
                 window->frameWidth == before->frameWidth && window->frameHeight == before->frameHeight;
        },
        30s);
    return window;
  }

  // The frame of top once the user has dragged it as small as the window
  // manager lets it be made.
  std::optional<X11TopWindow> Shrunk(const TopWindow& top) {
    const std::optional<X11TopWindow> before = XTopOf(top);
    if (!before || !ResizeTopWindow(m_display->name(), before->id, 1, 1)) return std::nullopt;
    // A window already at its smallest does not change.
    WaitUntil(
        [&] {
          const std::optional<X11TopWindow> now = XTopOf(top);
          return now && (now->frameWidth != before->frameWidth || now->frameHeight != before->frameHeight);
        },
        5s);
    return Placed(top);
  }

  // Job History over records with full paths: every column whole in the
  // list, the window on the screen.
  void CheckHistoryOfLongRecords() {
    std::string folder = "/home/" + GetCurrentUserName() + "/Hot Folders";
    for (const char* part :
         {"Customer Projects 2026", "Northern Region Quarterly Reports", "Colour Duplex A4"})
      folder += std::string("/") + part;
    for (int i = 0; i < 1200; ++i) {
      const std::string file =
          folder + "/Quarterly report " + std::to_string(i) + " final revised version.pdf";
      ASSERT_TRUE(AppendJobHistory(GetCurrentUserName(), file, 1765000000 + i, "Loopback Office", folder,
                                   kJobPrinted));
    }
    StoreLanguage(kLanguageUsEnglish);
    m_language = "history-" + std::to_string(m_width);
    std::optional<ProgramProcess> program = StartProgram(m_dir / ("report-" + m_language + ".txt"));
    ASSERT_TRUE(program->started());
    const auto main = WaitFor("frame");
    ASSERT_TRUE(main) << Log() << Tail();
    Click(*main, "MAIN_BTN_LOG");
    // The export button comes on once the records are in the list.
    ASSERT_TRUE(WaitFor("JobLogDialog",
                        [](const TopWindow& t) {
                          const std::optional<Line> export_ = t.Find("JOBLOG_BTN_EXPORT");
                          return export_ && (*export_)["enabled"] == "1";
                        }))
        << Log() << Tail();
    const std::optional<TopWindow> history = Settled("JobLogDialog");
    ASSERT_TRUE(history);
    EXPECT_EQ(Join(Faults(*history)), "");
    EXPECT_EQ(history->columns.size(), 6u);
    Picture("records");
    Click(*history, "JOBLOG_BTN_CLOSE");
    ASSERT_TRUE(WaitGone("JobLogDialog"));
    program->Signal(SIGTERM);
    EXPECT_TRUE(program->WaitForExit(60s).has_value());
  }

  int m_width = 0;
  int m_height = 0;
};

TEST_F(WindowFitProgramTest, EveryWindowFitsA1024x768ScreenInEveryLanguage) {
  UseScreen(1024, 768, 96);
  RunEveryLanguage();
}

TEST_F(WindowFitProgramTest, EveryWindowFitsA1536x1152ScreenAt144DpiInEveryLanguage) {
  UseScreen(1536, 1152, 144);
  RunEveryLanguage();
}

// The first start centres the main window on the screen; moved by the user,
// it opens there next time; a place on no screen any more is not taken.
TEST_F(WindowFitProgramTest, TheMainWindowOpensCentredThenWhereTheUserLeftIt) {
  UseScreen(1280, 1024, 96);
  StoreLanguage(kLanguageUsEnglish);
  auto start = [&](const std::string& name) {
    std::optional<ProgramProcess> program = StartProgram(m_dir / ("report-" + name + ".txt"));
    EXPECT_TRUE(program->started());
    return program;
  };
  auto placed = [&](const TopWindow& main) { return Placed(main); };
  auto expectCentred = [&](const X11TopWindow& window) {
    EXPECT_NEAR(window.frameX, (m_width - window.frameWidth) / 2, 2);
    EXPECT_NEAR(window.frameY, (m_height - window.frameHeight) / 2, 2);
  };

  {
    std::optional<ProgramProcess> program = start("first");
    auto main = WaitFor("frame");
    ASSERT_TRUE(main) << Log() << Tail();
    std::optional<X11TopWindow> window = placed(*main);
    ASSERT_TRUE(window);
    expectCentred(*window);

    // Dragged by its title bar to (100, 80), then closed for good.
    const int grabX = window->frameX + window->frameWidth / 2;
    const int grabY = window->frameY + (window->y - window->frameY) / 2;
    ASSERT_TRUE(DragPointer(m_display->name(), grabX, grabY, grabX + 100 - window->frameX,
                            grabY + 80 - window->frameY));
    ASSERT_TRUE(WaitUntil(
        [&] {
          window = XTopOf(*main);
          return window && window->frameX == 100 && window->frameY == 80;
        },
        30s))
        << "the window manager did not move the window";
    // The report still has the controls where they were before the move.
    const std::vector<int> exit = main->Find("MAIN_BTN_EXIT")->Numbers("rect");
    const std::vector<int> before = main->top.Numbers("rect");
    const std::size_t shown = ViewableTopWindows(m_display->name(), m_pid).size();
    ASSERT_TRUE(ClickAt(m_display->name(), exit[0] + exit[2] / 2 + 100 - before[0],
                        exit[1] + exit[3] / 2 + 80 - before[1]));
    ASSERT_TRUE(
        WaitUntil([&] { return ViewableTopWindows(m_display->name(), m_pid).size() == shown + 1; }, 30s))
        << "no exit question";
    std::this_thread::sleep_for(500ms);
    m_language = "exit";
    Picture("question");
    ASSERT_TRUE(PressKey(m_display->name(), "Return")) << "Exit is the question's default";
    const std::optional<int> code = program->WaitForExit(60s);
    ASSERT_TRUE(code) << Log();
    EXPECT_EQ(*code, 0);
  }
  WindowRect stored;
  ASSERT_TRUE(ReadMainWindowRect(stored));
  EXPECT_EQ(stored.x, 100);
  EXPECT_EQ(stored.y, 80);

  {
    std::optional<ProgramProcess> program = start("again");
    auto main = WaitFor("frame");
    ASSERT_TRUE(main) << Log() << Tail();
    std::optional<X11TopWindow> window = placed(*main);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->frameX, 100);
    EXPECT_EQ(window->frameY, 80);
    program->Signal(SIGTERM);
    EXPECT_TRUE(program->WaitForExit(60s).has_value());
  }

  ASSERT_TRUE(WriteMainWindowRect({5000, 4000, 900, 600}));
  {
    std::optional<ProgramProcess> program = start("gone");
    auto main = WaitFor("frame");
    ASSERT_TRUE(main) << Log() << Tail();
    std::optional<X11TopWindow> window = placed(*main);
    ASSERT_TRUE(window);
    expectCentred(*window);
    program->Signal(SIGTERM);
    EXPECT_TRUE(program->WaitForExit(60s).has_value());
  }
}

// Job History opens centred on the main window each time, not only the
// first, and whole.
TEST_F(WindowFitProgramTest, JobHistoryOpensCentredOnTheMainWindowEveryTime) {
  UseScreen(1024, 768, 96);
  StoreLanguage(kLanguageUsEnglish);
  m_language = "history";
  std::optional<ProgramProcess> program = StartProgram(m_dir / "report-history.txt");
  ASSERT_TRUE(program->started());
  ASSERT_TRUE(WaitFor("frame")) << Log() << Tail();
  const std::optional<TopWindow> main = Settled("frame");
  ASSERT_TRUE(main);
  const std::optional<X11TopWindow> frame = Placed(*main);
  ASSERT_TRUE(frame);
  for (int opening = 1; opening <= 3; ++opening) {
    SCOPED_TRACE("opening " + std::to_string(opening));
    Click(*main, "MAIN_BTN_LOG");
    ASSERT_TRUE(WaitFor("JobLogDialog")) << Log() << Tail();
    const std::optional<TopWindow> history = Settled("JobLogDialog");
    ASSERT_TRUE(history);
    EXPECT_EQ(Join(Faults(*history)), "");
    const std::optional<X11TopWindow> window = Placed(*history);
    ASSERT_TRUE(window);
    EXPECT_NEAR(window->frameX + window->frameWidth / 2, frame->frameX + frame->frameWidth / 2, 2);
    EXPECT_NEAR(window->frameY + window->frameHeight / 2, frame->frameY + frame->frameHeight / 2, 2);
    Picture("opening" + std::to_string(opening));
    Click(*history, "JOBLOG_BTN_CLOSE");
    ASSERT_TRUE(WaitGone("JobLogDialog"));
  }
  program->Signal(SIGTERM);
  EXPECT_TRUE(program->WaitForExit(60s).has_value());
}

TEST_F(WindowFitProgramTest, JobHistoryShowsEveryColumnOfLongRecordsAt96Dpi) {
  UseScreen(1024, 768, 96);
  CheckHistoryOfLongRecords();
}

TEST_F(WindowFitProgramTest, JobHistoryShowsEveryColumnOfLongRecordsAt144Dpi) {
  UseScreen(1536, 1152, 144);
  CheckHistoryOfLongRecords();
}

// A print after the language was switched in Configuration: its progress
// opens centred on the screen and says whole, in the new language, that the
// printer is still taking the job.
TEST_F(WindowFitProgramTest, ThePrintProgressAfterALanguageSwitchIsCentredAndWhole) {
  constexpr std::size_t kSize = 4 << 20;
  LoopbackPrinter printer(65536);
  ASSERT_TRUE(printer.ok());
  printer.PauseAfter(kSize - 16 * 1024, 20s);
  StoreLoopbackOffice(static_cast<std::uint32_t>(printer.port()));
  // The program prints to the test's own loopback.
  m_isolated = false;
  const std::string file = m_dir.Write("large.ps", "%!PS\n" + std::string(kSize - 5, 'x'));
  UseScreen(1024, 768, 96);
  StoreLanguage(kLanguageUsEnglish);
  m_language = "progress";
  std::optional<ProgramProcess> program = StartProgram(m_dir / "report-progress.txt");
  ASSERT_TRUE(program->started());
  auto main = WaitFor("frame");
  ASSERT_TRUE(main) << Log() << Tail();
  Click(*main, "MAIN_BTN_CONFIGURE");
  ASSERT_TRUE(WaitFor("ConfigurationDialog")) << Log() << Tail();
  SwitchLanguage(kLanguageUsEnglish, kLanguageSpanish);
  auto configuration = Latest("ConfigurationDialog");
  ASSERT_TRUE(configuration);
  Click(*configuration, "wxID_OK");
  ASSERT_TRUE(WaitGone("ConfigurationDialog"));

  main = Latest("frame");
  ASSERT_TRUE(main);
  AddFileWithTheChooser(*main, file);
  main = Latest("frame");
  ASSERT_TRUE(main);
  Click(*main, "MAIN_BTN_PRINT");
  ASSERT_TRUE(WaitUntil([&] { return printer.PausedConnections() == 1; }, 30s)) << Log();
  const std::string taking = TextIn(TextId::SEND_LBL_PRINTER_TAKING_JOB, kLanguageSpanish);
  ASSERT_TRUE(WaitFor("ID_PROGRESSDIALOG",
                      [&](const TopWindow& t) {
                        const std::optional<Line> message = t.Find("PROGRESS_LBL_MESSAGE");
                        return message && (*message)["label"] == taking;
                      }))
      << "the progress never said \"" << taking << "\"\n"
      << Tail();
  const std::optional<TopWindow> progress = Settled("ID_PROGRESSDIALOG");
  ASSERT_TRUE(progress);
  EXPECT_EQ(Join(Faults(*progress)), "");
  const std::optional<X11TopWindow> window = Placed(*progress);
  ASSERT_TRUE(window);
  EXPECT_NEAR(window->frameX + window->frameWidth / 2, m_width / 2, 2);
  EXPECT_NEAR(window->frameY + window->frameHeight / 2, m_height / 2, 2);
  Picture("taking");
  EXPECT_EQ(printer.PausedConnections(), 1u) << "the printer let go before the checks";
  ASSERT_TRUE(printer.WaitForClosedConnections(1, 60s));
  ASSERT_TRUE(WaitGone("ID_PROGRESSDIALOG")) << Tail();
  program->Signal(SIGTERM);
  EXPECT_TRUE(program->WaitForExit(60s).has_value());
}

// A restart brings the main window back at the size the user left it, laid
// out whole, and stores that size again unchanged; it can still be made as
// small as at the first start; a
// place stored on a larger screen is moved, and a size stored there cut, so
// that the window lies wholly on this one.
TEST_F(WindowFitProgramTest, TheMainWindowComesBackAtItsSizeWhollyOnTheScreen) {
  UseScreen(1024, 768, 96);
  StoreLanguage(kLanguageUsEnglish);
  // expected, when given: the frame the restart must bring back. A busy
  // machine shows the window a while before the stored place is applied, so
  // the wait is for that frame, and the look checks what came.
  auto run = [&](const std::string& name, std::optional<WindowRect> expected, auto&& look) {
    m_language = name;
    std::optional<ProgramProcess> program = StartProgram(m_dir / ("report-" + name + ".txt"));
    ASSERT_TRUE(program->started());
    ASSERT_TRUE(WaitFor("frame")) << Log() << Tail();
    const std::optional<TopWindow> main = Settled("frame");
    ASSERT_TRUE(main);
    if (expected)
      WaitUntil(
          [&] {
            const std::optional<X11TopWindow> now = XTopOf(*main);
            return now && now->frameX == expected->x && now->frameY == expected->y &&
                   now->frameWidth == expected->width && now->frameHeight == expected->height;
          },
          60s);
    const std::optional<X11TopWindow> window = Placed(*main);
    ASSERT_TRUE(window);
    look(*main, *window);
    EXPECT_EQ(Join(Faults(*main)), "");
    Picture("main");
    program->Signal(SIGTERM);
    EXPECT_TRUE(program->WaitForExit(60s).has_value());
  };

  std::optional<X11TopWindow> first;
  std::optional<X11TopWindow> firstSmallest;
  run("first", std::nullopt, [&](const TopWindow& main, const X11TopWindow& window) {
    first = window;
    firstSmallest = Shrunk(main);
  });
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(first && firstSmallest);
  ASSERT_LT(first->frameWidth, 900);
  ASSERT_LT(first->frameHeight, 650);

  for (int restart = 1; restart <= 2; ++restart) {
    ASSERT_TRUE(WriteMainWindowRect({40, 30, 900, 650}));
    run("stored-size-" + std::to_string(restart), WindowRect{40, 30, 900, 650},
        [&](const TopWindow&, const X11TopWindow& window) {
          EXPECT_EQ(window.frameX, 40);
          EXPECT_EQ(window.frameY, 30);
          EXPECT_EQ(window.frameWidth, 900);
          EXPECT_EQ(window.frameHeight, 650);
        });
    WindowRect stored;
    ASSERT_TRUE(ReadMainWindowRect(stored));
    EXPECT_EQ(stored.width, 900) << "restart " << restart;
    EXPECT_EQ(stored.height, 650) << "restart " << restart;
  }

  // The larger size is the user's, the minimum still the layout's.
  ASSERT_TRUE(WriteMainWindowRect({40, 30, 900, 650}));
  run("stored-size-shrunk", WindowRect{40, 30, 900, 650},
      [&](const TopWindow& main, const X11TopWindow& window) {
        EXPECT_EQ(window.frameWidth, 900);
        EXPECT_EQ(window.frameHeight, 650);
        const std::optional<X11TopWindow> smallest = Shrunk(main);
        ASSERT_TRUE(smallest);
        EXPECT_EQ(smallest->frameWidth, firstSmallest->frameWidth);
        EXPECT_EQ(smallest->frameHeight, firstSmallest->frameHeight);
      });

  struct Case {
    const char* name;
    WindowRect stored;
    int x, y, width, height;
  };
  const Case cases[] = {
      {"larger-screen-place", {900, 650, 900, 600}, 1024 - 900, 768 - 600, 900, 600},
      {"larger-screen-size", {900, 650, 1200, 800}, 0, 0, 1024, 768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteMainWindowRect(c.stored));
    run(c.name, WindowRect{c.x, c.y, c.width, c.height}, [&](const TopWindow&, const X11TopWindow& window) {
      EXPECT_EQ(window.frameX, c.x);
      EXPECT_EQ(window.frameY, c.y);
      EXPECT_EQ(window.frameWidth, c.width);
      EXPECT_EQ(window.frameHeight, c.height);
    });
  }
}

}  // namespace

}  // namespace corvada
