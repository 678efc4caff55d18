// The installed program as a user meets it: every window and page opened with
// real X input on a display of the test's own, in English and in German. The
// program describes its shown windows (CORVADA_LAYOUT_REPORT): every control
// must get at least its minimum size, also at the window's minimum size, no
// label or column title may be cut inside a word, and nothing may report an
// error, on standard error or in a box.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "common/system_services.h"
#include "common/text.h"
#include "common/text_table.h"
#include "engine/config_persistence.h"
#include "engine/printer_model.h"
#include "plugins/generic_pjl_core.h"
#include "tests/app/program_windows.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;

class WindowLayoutProgramTest : public ProgramWindowsTest {
 protected:
  void SetUp() override {
    PrepareStoredProgram();
    ASSERT_FALSE(HasFailure());
    if (const char* pictures = std::getenv("CORVADA_SCREEN_PICTURES")) m_pictures = pictures;
  }

  // Opens the help of a window with its Help button and closes it again.
  void CheckHelp(const TopWindow& top, const std::string& button, const std::string& step) {
    std::set<std::string> before;
    for (const X11TopWindow& w : ViewableTopWindows(m_display->name(), m_pid)) before.insert(w.title);
    const std::size_t logBefore = Log().size();
    // The toolkit's complaints while the help viewer lives are the viewer's.
    struct HelpSpan {
      WindowLayoutProgramTest* test;
      std::size_t from;
      ~HelpSpan() { test->m_helpSpans.emplace_back(from, test->Log().size()); }
    } span{this, logBefore};
    Click(top, button);
    std::optional<X11TopWindow> help;
    EXPECT_TRUE(WaitUntil(
        [&] {
          for (const X11TopWindow& w : ViewableTopWindows(m_display->name(), m_pid))
            if (!before.count(w.title)) help = w;
          return help.has_value();
        },
        30s))
        << step << ": no help window";
    if (!help) return;
    std::this_thread::sleep_for(1s);
    Picture(step + "-help");
    ExpectOnlyReportedWindows(step + " help");
    CloseTopWindow(m_display->name(), help->id);
    EXPECT_TRUE(WaitGoneFromScreen(help->id));
  }

  void RunInLanguage(int language, const std::string& name) {
    SCOPED_TRACE(name);
    m_language = name;
    {
      SettingsHandlePtr settings = OpenAppSettings();
      ASSERT_TRUE(settings && settings->IsConfigOk());
      ASSERT_TRUE(settings->WriteUInt(static_cast<std::uint32_t>(language), ConfigKey(kKeyLanguage), -1));
    }
    m_helpSpans.clear();
    std::optional<ProgramProcess> program = StartProgram(m_dir / ("report-" + name + ".txt"));
    ASSERT_TRUE(program->started());

    auto main = WaitFor("frame");
    ASSERT_TRUE(main) << Log() << Tail();
    CheckWindow("frame", *main, "main");
    main = Latest("frame");
    ASSERT_TRUE(main);

    // Configuration, each page in turn.
    Click(*main, "MAIN_BTN_CONFIGURE");
    auto configuration = WaitFor("ConfigurationDialog");
    ASSERT_TRUE(configuration) << Log() << Tail();
    ASSERT_EQ(configuration->tabs.size(), 3u);
    const std::vector<Line> tabs = configuration->tabs;
    CheckWindow("ConfigurationDialog", *configuration, "configuration");
    for (const Line& tab : tabs) {
      const std::string page = std::vector<std::string>{"CONFIGURE_PNL_HOTFOLDERS", "CONFIGURE_PNL_GENERAL",
                                                        "CONFIGURE_PNL_ABOUT"}[std::stoi(tab["index"])];
      ASSERT_TRUE(ClickAt(m_display->name(), std::stoi(tab["x"]), std::stoi(tab["y"])));
      auto shown = Latest("ConfigurationDialog");
      if (!shown || !shown->Find(page))
        shown = WaitFor("ConfigurationDialog", [&](const TopWindow& t) { return t.Find(page).has_value(); });
      ASSERT_TRUE(shown) << page << " never showed";
      EXPECT_EQ(Join(LayoutFaults(*shown)), "") << page;
      Picture(page);
      ExpectOnlyReportedWindows(page);
    }
    configuration = Latest("ConfigurationDialog");
    ASSERT_TRUE(configuration);
    CheckHelp(*configuration, "CONFIGURE_BTN_HELP", "configuration");
    Click(*configuration, "wxID_CANCEL");
    ASSERT_TRUE(WaitGone("ConfigurationDialog"));

    // Job History.
    Click(*main, "MAIN_BTN_LOG");
    auto history = WaitFor("JobLogDialog");
    ASSERT_TRUE(history) << Log() << Tail();
    CheckWindow("JobLogDialog", *history, "jobhistory");
    history = Latest("JobLogDialog");
    ASSERT_TRUE(history);
    CheckHelp(*history, "JOBLOG_BTN_HELP", "jobhistory");
    ExpectOnlyReportedWindows("job history");
    Click(*history, "JOBLOG_BTN_CLOSE");
    ASSERT_TRUE(WaitGone("JobLogDialog"));

    // Printer Search (only where it can search loopback alone).
    if (m_isolated) {
      Click(*main, "MAIN_BTN_SEARCH");
      auto search = WaitFor("SearchDialog");
      ASSERT_TRUE(search) << Log() << Tail();
      CheckWindow("SearchDialog", *search, "search");
      search = Latest("SearchDialog");
      ASSERT_TRUE(search);
      CheckHelp(*search, "SEARCH_BTN_HELP", "search");
      ExpectOnlyReportedWindows("printer search");
      Click(*search, "wxID_CANCEL");
      ASSERT_TRUE(WaitGone("SearchDialog"));
    }

    // The plug-in's dialog, for a new setting of the selected printer.
    Click(*main, "MAIN_BTN_NEW");
    auto plugin = WaitFor("PLUGIN_DLG_GENERICPJL");
    ASSERT_TRUE(plugin) << Log() << Tail();
    CheckWindow("PLUGIN_DLG_GENERICPJL", *plugin, "plugin");
    ExpectOnlyReportedWindows("plug-in dialog");
    ASSERT_TRUE(PressKey(m_display->name(), "Escape"));
    ASSERT_TRUE(WaitGone("PLUGIN_DLG_GENERICPJL"));

    // The main window's help, then the question on closing it.
    main = Latest("frame");
    ASSERT_TRUE(main);
    CheckHelp(*main, "MAIN_BTN_HELP", "main");
    ExpectOnlyReportedWindows("main window");
    const std::size_t shownBefore = ViewableTopWindows(m_display->name(), m_pid).size();
    Click(*main, "MAIN_BTN_EXIT");
    EXPECT_TRUE(WaitUntil(
        [&] { return ViewableTopWindows(m_display->name(), m_pid).size() == shownBefore + 1; }, 30s))
        << "no exit question";
    std::this_thread::sleep_for(1s);
    Picture("exit-question");
    ASSERT_TRUE(PressKey(m_display->name(), "Escape"));
    EXPECT_TRUE(
        WaitUntil([&] { return ViewableTopWindows(m_display->name(), m_pid).size() == shownBefore; }, 30s))
        << "the question stays";

    program->Signal(SIGTERM);
    EXPECT_TRUE(program->WaitForExit(60s).has_value());
    // Nothing went wrong on the way: no log message, no toolkit complaint
    // (but for the help viewer's own, while it is open).
    const std::string output = Log();
    for (const char* sign : {"Error:", "Warning:", "XRC error"})
      EXPECT_EQ(output.find(sign), std::string::npos) << sign << " in:\n" << output;
    std::string outsideHelp = output;
    for (auto it = m_helpSpans.rbegin(); it != m_helpSpans.rend(); ++it) {
      if (it->first < outsideHelp.size()) outsideHelp.erase(it->first, it->second - it->first);
    }
    // Under a window manager the main window's first allocation, made before
    // the manager framed it, is still short for a moment; what counts is the
    // layout once it settled, which CheckWindow saw.
    if (m_framed) {
      for (std::size_t at; (at = outsideHelp.find("Negative content height")) != std::string::npos;) {
        const std::size_t begin = outsideHelp.rfind('\n', at);
        const std::size_t end = outsideHelp.find('\n', at);
        outsideHelp.erase(begin == std::string::npos ? 0 : begin,
                          end == std::string::npos ? std::string::npos : end - begin);
      }
    }
    for (const char* sign : {"Gtk-CRITICAL", "Gtk-WARNING", "GLib-CRITICAL", "GLib-GObject-CRITICAL"})
      EXPECT_EQ(outsideHelp.find(sign), std::string::npos) << sign << " in:\n" << outsideHelp;
  }

  bool m_framed = false;

  std::vector<std::pair<std::size_t, std::size_t>> m_helpSpans;
};

TEST_F(WindowLayoutProgramTest, EveryWindowShowsWholeLabelsAtEverySizeInEnglishAndGerman) {
  m_display.emplace(m_dir / "xvfb.log");
  ASSERT_TRUE(m_display->ok());
  RunInLanguage(kLanguageUsEnglish, "en");
  RunInLanguage(kLanguageGerman, "de");
}

// The same under a window manager, which frames and places every window
// after it is shown, as every desktop does.
TEST_F(WindowLayoutProgramTest, EveryWindowShowsWholeLabelsAtEverySizeUnderAWindowManager) {
  m_display.emplace(m_dir / "xvfb.log", "1280x1024x24", WindowManager::Openbox);
  ASSERT_TRUE(m_display->ok());
  m_framed = true;
  RunInLanguage(kLanguageUsEnglish, "en");
  RunInLanguage(kLanguageGerman, "de");
}

}  // namespace

}  // namespace corvada
