// The keyboard and the pointer in the real program's windows, with real X
// input on a display of the test's own, once without a window manager and
// once under openbox, which frames, places and focuses windows as every
// desktop does: New right after the start, the keys and the focus mark on
// the printers list from the start and again after a dialog closed, the
// printers' keys, the name typed into the plug-in's dialog, Escape over an
// open list, the page keys over the language list and Cancel after a
// language switch, the dialog's keys once Escape closed that list, Escape in
// the job history after an export, the help viewer's own words, the printer
// menu of a start with files but no printer and the box of a second start.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/headless/exit_codes.h"
#include "common/paths.h"
#include "common/settings_store.h"
#include "common/system_services.h"
#include "common/text.h"
#include "common/text_table.h"
#include "engine/config_persistence.h"
#include "engine/job_history.h"
#include "engine/printer_model.h"
#include "platform/single_instance.h"
#include "plugins/generic_pjl_core.h"
#include "tests/app/program_windows.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kPluginDialog[] = "PLUGIN_DLG_GENERICPJL";

class WindowInputProgramTest : public ProgramWindowsTest,
                               public ::testing::WithParamInterface<WindowManager> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UsePrivateCupsd());
    PrepareProgramSandbox(m_dir.path());
    // The file chooser keeps its state in the desktop's settings; not the tester's.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    if (const char* pictures = std::getenv("CORVADA_SCREEN_PICTURES")) m_pictures = pictures;

    // A queue of the shared print server whose PPD names a plug-in of this
    // test's own name, so that other tests' programs list it without one;
    // the plug-in's dialog module lies beside it.
    const std::string plugin = "libwininput-pjl-" + std::to_string(::getpid()) + ".so";
    m_plugin = plugin;
    const fs::path drivers = m_dir / "drivers";
    fs::copy_file(GENERIC_PJL_PLUGIN, drivers / plugin);
    fs::copy_file(GENERIC_PJL_DIALOG, drivers / fs::path(GENERIC_PJL_DIALOG).filename());
    std::ifstream in(CORVADA_TEST_FIXTURES "/ppd/plugin_printer.ppd");
    std::stringstream ppd;
    ppd << in.rdbuf() << "*CorvadaPlugin: \"" << plugin << "\"\n";
    const std::string ppdFile = m_dir.Write("queue.ppd", ppd.str());
    m_queue = UniqueQueueName("WinInput");
    std::string output;
    ASSERT_EQ(RunProgram({"lpadmin", "-h", PrivateCupsdServer(), "-p", m_queue, "-v", "socket://127.0.0.1:9",
                          "-P", ppdFile, "-E"},
                         &output),
              0)
        << output;
    // The user's own default printer, which no other test sees.
    fs::create_directories(m_dir / "home/.cups");
    m_dir.Write("home/.cups/lpoptions", "Default " + m_queue + "\n");

    m_display.emplace(m_dir / "xvfb.log", "1280x1024x24", GetParam());
    ASSERT_TRUE(m_display->ok());
  }
  void TearDown() override { RemoveQueue(m_queue); }

  // Starts the program in language (none: as the system chooses) with
  // arguments and, unless it prints or is told not to, waits for its main
  // window. Isolated, it runs in a network namespace of its own.
  std::optional<TopWindow> Start(std::optional<int> language, const std::vector<std::string>& arguments = {},
                                 bool waitForMain = true, bool isolated = false) {
    {
      SettingsHandlePtr settings = OpenAppSettings();
      if (!settings || !settings->IsConfigOk()) return std::nullopt;
      if (language) {
        if (!settings->WriteUInt(static_cast<std::uint32_t>(*language), ConfigKey(kKeyLanguage), -1))
          return std::nullopt;
      } else {
        settings->DeleteEntry(ConfigKey(kKeyLanguage), -1, -1);
      }
    }
    m_language = language ? std::to_string(*language) : "system";
    m_report = m_dir / ("report-" + std::to_string(++m_starts) + ".txt");
    m_seen = 0;
    fs::remove(m_dir / "program.log");
    setenv("CORVADA_LAYOUT_REPORT", m_report.c_str(), 1);
    if (isolated) {
      std::vector<std::string> command = {
          "--net", "--", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\"", CORVADA_PROGRAM};
      command.insert(command.end(), arguments.begin(), arguments.end());
      m_process.emplace(command, m_dir / "program.log", "unshare");
    } else {
      m_process.emplace(arguments, m_dir / "program.log", CORVADA_PROGRAM);
    }
    unsetenv("CORVADA_LAYOUT_REPORT");
    if (!m_process->started()) return std::nullopt;
    m_pid = m_process->pid();
    if (!arguments.empty() || !waitForMain) return std::nullopt;
    return WaitFor("frame");
  }

  // The name of the control with the keyboard focus ("" when none has it).
  static std::string Focused(const TopWindow& top) {
    for (const Line& w : top.windows)
      if (w["focus"] == "1") return w["name"];
    return {};
  }

  // Waits until the newest report shows a window of class cls for which
  // accept holds: the program reports again whenever what it shows changes.
  std::optional<TopWindow> WaitForLatest(const std::string& cls,
                                         const std::function<bool(const TopWindow&)>& accept) {
    std::optional<TopWindow> found;
    WaitUntil(
        [&] {
          found = Latest(cls);
          return found && accept(*found);
        },
        30s);
    return found && accept(*found) ? found : std::nullopt;
  }

  // A field of a control in the newest report of the main window.
  std::string MainField(const std::string& control, const std::string& field) {
    const auto main = Latest("frame");
    const std::optional<Line> line = main ? main->Find(control) : std::nullopt;
    return line ? (*line)[field] : std::string();
  }

  // Waits until the main window's printers list shows rows rows, its current
  // row being current (any when -1), and has the keys.
  bool WaitForPrinters(int rows, int current) {
    return WaitForLatest("frame",
                         [&](const TopWindow& t) {
                           const std::optional<Line> list = t.Find("MAIN_LST_PRINTERS");
                           return list && (*list)["rows"] == std::to_string(rows) &&
                                  (current < 0 || (*list)["current"] == std::to_string(current)) &&
                                  Focused(t) == "MAIN_LST_PRINTERS";
                         })
        .has_value();
  }

  // The stored printer of the program's own that holds a named setting of
  // the user's, with the test's plug-in.
  PrinterEntryPtr StoredPrinterWithSetting(const std::u16string& name, const std::u16string& address,
                                           const std::string& settingId) {
    const PrinterIdentity identity(name, address, PrinterKind::Network);
    PrinterEntryPtr printer = MakeNetworkPrinterEntry(identity, nullptr, Utf8ToWide(GetCurrentUserName()), 9,
                                                      0, MacAddress{}, u"Generic PJL Printer");
    printer->SetStoredPlugin(m_dir / ("drivers/" + m_plugin), 0x3FF);
    const std::vector<std::uint8_t> bytes = EncodeGenericPjlSettings(GenericPjlSettings{});
    ByteBuffer data;
    data.Assign(bytes.data(), bytes.size());
    printer->AddOrUpdateSetting(std::string(kDefaultSettingId), u"", u"", data, SettingKind::Default);
    printer->AddOrUpdateSetting(settingId, u"Office Copies", Utf8ToWide(GetCurrentUserName()), data,
                                SettingKind::User);
    return printer;
  }

  // The stored language, or -1 when none is stored.
  static int StoredLanguage() {
    SettingsHandlePtr settings = OpenAppSettings();
    if (!settings || !settings->IsConfigOk()) return -2;
    return static_cast<int>(settings->ReadUInt(0xFFFFFFFFu, ConfigKey(kKeyLanguage), -1));
  }

  // The program ends when asked, cleanly and without complaints.
  void Stop() {
    m_process->Signal(SIGTERM);
    const std::optional<int> code = m_process->WaitForExit(60s);
    EXPECT_TRUE(code) << "the program did not end\n" << Log();
    const std::string output = Log();
    for (const char* sign : {"AddressSanitizer", "runtime error:", "Error:"})
      EXPECT_EQ(output.find(sign), std::string::npos) << sign << " in:\n" << output;
  }

  bool PopupShown() { return !ViewablePopupWindows(m_display->name(), m_pid).empty(); }

  // Starts in the system's language and opens the Configuration dialog on
  // its General page.
  std::optional<TopWindow> StartOnTheGeneralPage() {
    const auto main = Start(std::nullopt);
    if (!main) return std::nullopt;
    const auto configuration = ClickFor(*main, "MAIN_BTN_CONFIGURE", "ConfigurationDialog");
    if (!configuration) return std::nullopt;
    const auto general = [](const TopWindow& t) { return t.Find("GENERAL_CH_LANGUAGE").has_value(); };
    for (int attempt = 0; attempt < 3; ++attempt) {
      for (const Line& tab : configuration->tabs)
        if (tab["index"] == "1") ClickAt(m_display->name(), std::stoi(tab["x"]), std::stoi(tab["y"]));
      if (auto shown = WaitFor("ConfigurationDialog", general)) return shown;
    }
    return std::nullopt;
  }

  // Clicks button of top until a window of class cls that accept takes is
  // reported. On a loaded machine a click can come before the window is
  // ready for it, or before the window manager has put the window where the
  // report said: a user clicks again, where the window is now. The dialogs
  // it opens are modal, so a click that was not lost is not repeated on top
  // of one.
  std::optional<TopWindow> ClickFor(const TopWindow& top, const std::string& button, const std::string& cls,
                                    const std::function<bool(const TopWindow&)>& accept = {}) {
    std::optional<TopWindow> found;
    for (int attempt = 0; attempt < 3 && !found; ++attempt) {
      const std::optional<TopWindow> now = attempt == 0 ? std::nullopt : Latest(top.top["name"]);
      Click(now && now->Find(button) ? *now : top, button);
      found = WaitFor(cls, accept);
    }
    return found;
  }

  // Clicks the language list and waits until it is open (opens) or closed.
  // On a loaded machine a click can reach the list while its popup is still
  // being mapped and be lost: a user clicks again.
  bool ClickLanguageList(const TopWindow& general, bool opens) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      Click(general, "GENERAL_CH_LANGUAGE");
      if (WaitUntil([&] { return PopupShown() == opens; }, 10s)) return true;
    }
    return false;
  }

  std::string m_queue;
  std::string m_plugin;
  std::optional<ProgramProcess> m_process;
  int m_starts = 0;
};

// The default printer shows selected, and New acts on it at once.
TEST_P(WindowInputProgramTest, NewRightAfterTheStartOpensThePluginDialog) {
  auto main = Start(kLanguageUsEnglish);
  ASSERT_TRUE(main) << Log() << Tail();
  const auto newEnabled = [](const TopWindow& t) {
    const std::optional<Line> button = t.Find("MAIN_BTN_NEW");
    return button && (*button)["enabled"] == "1";
  };
  if (!newEnabled(*main)) main = WaitFor("frame", newEnabled);
  ASSERT_TRUE(main) << "New is not enabled\n" << Tail();
  Click(*main, "MAIN_BTN_NEW");
  const auto plugin = WaitFor(kPluginDialog);
  ASSERT_TRUE(plugin) << "New did nothing\n" << Log() << Tail();
  Picture("new");
  const unsigned long window = XWindowOf(*plugin);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(CloseTopWindow(m_display->name(), window));
  EXPECT_TRUE(WaitGone(kPluginDialog));
  Stop();
}

// The pixels of a reported control as the program's window draws it now,
// row by row (empty when the picture cannot be taken).
std::string ControlPixels(const char* display, const X11TopWindow& window, const Line& control,
                          const std::string& path) {
  if (!SaveWindowPicture(display, window.id, path)) return {};
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  in.get();
  std::string picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<int> r = control.Numbers("rect");
  std::string pixels;
  for (int y = r[1] - window.y; y < r[1] - window.y + r[3]; ++y) {
    const int left = r[0] - window.x;
    if (y < 0 || y >= height || left < 0 || left + r[2] > width) return {};
    const std::size_t start = (static_cast<std::size_t>(y) * width + left) * 3;
    pixels += picture.substr(start, static_cast<std::size_t>(r[2]) * 3);
  }
  return pixels;
}

// ControlPixels once two pictures in a row agree: the window has drawn what
// the last event changed (empty when no picture can be taken).
std::string SettledPixels(const char* display, const X11TopWindow& window, const Line& control,
                          const std::string& path) {
  std::string last, now;
  WaitUntil(
      [&] {
        now = ControlPixels(display, window, control, path);
        const bool settled = !now.empty() && now == last;
        last = now;
        return settled;
      },
      30s);
  return now;
}

// Right after the start the keys act on the printers list, which shows that
// it has them; a click on the files list moves the mark there.
TEST_P(WindowInputProgramTest, PrintersListHasTheFocusAtTheStartAndShowsIt) {
  auto main = Start(kLanguageUsEnglish);
  ASSERT_TRUE(main) << Log() << Tail();
  ASSERT_TRUE(WaitForLatest("frame", [](const TopWindow& t) { return Focused(t) == "MAIN_LST_PRINTERS"; }))
      << Tail();
  const std::size_t before = ViewableTopWindows(m_display->name(), m_pid).size();
  ASSERT_TRUE(PressKey(m_display->name(), "Escape"));
  ASSERT_TRUE(WaitUntil([&] { return ViewableTopWindows(m_display->name(), m_pid).size() > before; }, 30s))
      << "Escape right after the start did not ask whether to exit";
  Picture("exit-question");
  ASSERT_TRUE(PressKey(m_display->name(), "Escape"));
  ASSERT_TRUE(WaitUntil([&] { return ViewableTopWindows(m_display->name(), m_pid).size() == before; }, 30s));

  main = Latest("frame");
  ASSERT_TRUE(main);
  const std::optional<X11TopWindow> window = XTopOf(*main);
  ASSERT_TRUE(window);
  const std::optional<Line> printers = main->Find("MAIN_LST_PRINTERS");
  const std::optional<Line> files = main->Find("MAIN_LST_FILES");
  ASSERT_TRUE(printers && files);
  // The pointer away from both lists, so that no row is drawn hot.
  ASSERT_TRUE(MovePointer(m_display->name(), 0, 0));
  const std::string printersFocused = SettledPixels(m_display->name(), *window, *printers, m_dir / "a.ppm");
  const std::string filesUnfocused = SettledPixels(m_display->name(), *window, *files, m_dir / "b.ppm");
  Picture("printers-focused");
  ASSERT_FALSE(printersFocused.empty());

  Click(*main, "MAIN_LST_FILES");
  ASSERT_TRUE(WaitForLatest("frame", [](const TopWindow& t) { return Focused(t) == "MAIN_LST_FILES"; }))
      << Tail();
  ASSERT_TRUE(MovePointer(m_display->name(), 0, 0));
  const std::string printersUnfocused = SettledPixels(m_display->name(), *window, *printers, m_dir / "c.ppm");
  const std::string filesFocused = SettledPixels(m_display->name(), *window, *files, m_dir / "d.ppm");
  Picture("files-focused");
  EXPECT_NE(printersUnfocused, printersFocused)
      << "the printers list looks the same with the focus and without it";
  EXPECT_NE(filesFocused, filesUnfocused) << "the files list looks the same with the focus and without it";
  Stop();
}

// Escape over the open language list closes the list only, and the dialog
// with the user's changes stays.
TEST_P(WindowInputProgramTest, EscapeOverTheOpenListClosesTheListOnly) {
  auto general = StartOnTheGeneralPage();
  ASSERT_TRUE(general) << Log() << Tail();
  const unsigned long dialog = XWindowOf(*general);
  ASSERT_NE(dialog, 0u);
  Click(*general, "GENERAL_CHK_SENDEXISTINGFILES");
  ASSERT_TRUE(ClickLanguageList(*general, true)) << "the list did not open";
  Picture("list-open");
  ASSERT_TRUE(PressKey(m_display->name(), "Escape"));
  EXPECT_TRUE(WaitUntil([&] { return !PopupShown(); }, 30s)) << "the list stays open";
  // A dialog that Escape closed would not take the click on OK below either.
  bool stillOpen = false;
  for (const X11TopWindow& w : ViewableTopWindows(m_display->name(), m_pid)) stillOpen |= w.id == dialog;
  ASSERT_TRUE(stillOpen) << "Escape closed the dialog\n" << Log();
  // The ticked option is still there for OK to store.
  general = Latest("ConfigurationDialog");
  ASSERT_TRUE(general);
  Click(*general, "wxID_OK");
  EXPECT_TRUE(WaitGone("ConfigurationDialog")) << Tail();
  EXPECT_TRUE(LoadGeneralSettings().SendExistingFilesInHotFolder);
  Stop();
}

// Ctrl+Page Down on the language list turns the page and leaves the
// language; a language chosen and then cancelled is gone again, in every
// window and in the store.
TEST_P(WindowInputProgramTest, PageKeysOverTheLanguageListTurnPagesAndCancelKeepsTheLanguage) {
  auto general = StartOnTheGeneralPage();
  ASSERT_TRUE(general) << Log() << Tail();
  // The focus on the list, which a click opens and a second click closes.
  ASSERT_TRUE(ClickLanguageList(*general, true)) << "the list did not open";
  ASSERT_TRUE(ClickLanguageList(*general, false)) << "the list stays open";

  ASSERT_TRUE(PressKeys(m_display->name(), {"Control_L", "Next"}));
  const auto about = WaitFor("ConfigurationDialog",
                             [](const TopWindow& t) { return t.Find("CONFIGURE_PNL_ABOUT").has_value(); });
  ASSERT_TRUE(about) << "the page did not turn\n" << Tail();
  EXPECT_EQ(about->top["title"], "Configuration");
  EXPECT_EQ(StoredLanguage(), -1);
  ASSERT_TRUE(PressKeys(m_display->name(), {"Control_L", "Prior"}));
  general = WaitFor("ConfigurationDialog",
                    [](const TopWindow& t) { return t.Find("CONFIGURE_PNL_GENERAL").has_value(); });
  ASSERT_TRUE(general) << Tail();

  // German (the third item) chosen in the open list, then Cancel.
  ASSERT_TRUE(ClickLanguageList(*general, true)) << "the list did not open";
  for (const char* key : {"Down", "Down", "Return"}) ASSERT_TRUE(PressKey(m_display->name(), key));
  const std::string german = WideToUtf8(GetText(TextId::CONFIGURE_LBL_CONFIGURE, kLanguageGerman));
  general = WaitFor("ConfigurationDialog", [&](const TopWindow& t) { return t.top["title"] == german; });
  ASSERT_TRUE(general) << "German was not chosen\n" << Tail();
  EXPECT_EQ(StoredLanguage(), kLanguageGerman);
  Click(*general, "wxID_CANCEL");
  ASSERT_TRUE(WaitGone("ConfigurationDialog")) << Tail();
  const auto main = Latest("frame");
  ASSERT_TRUE(main);
  const std::optional<Line> configure = main->Find("MAIN_BTN_CONFIGURE");
  ASSERT_TRUE(configure);
  EXPECT_EQ((*configure)["label"], "Configuration") << "Cancel kept the language";
  EXPECT_EQ(StoredLanguage(), -1);
  Stop();
}

// The language list closed with Escape leaves the dialog's keys alive with
// the focus still on the list: the page keys turn pages, Escape cancels.
TEST_P(WindowInputProgramTest, DialogKeysWorkOnTheLanguageListAfterEscapeClosedIt) {
  auto general = StartOnTheGeneralPage();
  ASSERT_TRUE(general) << Log() << Tail();
  const auto closeListWithEscape = [&] {
    ASSERT_TRUE(ClickLanguageList(*general, true)) << "the list did not open";
    ASSERT_TRUE(PressKey(m_display->name(), "Escape"));
    ASSERT_TRUE(WaitUntil([&] { return !PopupShown(); }, 30s)) << "the list stays open";
  };
  closeListWithEscape();
  ASSERT_TRUE(PressKeys(m_display->name(), {"Control_L", "Next"}));
  ASSERT_TRUE(WaitFor("ConfigurationDialog",
                      [](const TopWindow& t) { return t.Find("CONFIGURE_PNL_ABOUT").has_value(); }))
      << "Ctrl+Page Down did not turn the page\n"
      << Tail();
  ASSERT_TRUE(PressKeys(m_display->name(), {"Control_L", "Prior"}));
  general = WaitFor("ConfigurationDialog",
                    [](const TopWindow& t) { return t.Find("CONFIGURE_PNL_GENERAL").has_value(); });
  ASSERT_TRUE(general) << "Ctrl+Page Up did not turn the page back\n" << Tail();

  closeListWithEscape();
  ASSERT_TRUE(PressKey(m_display->name(), "Escape"));
  EXPECT_TRUE(WaitGone("ConfigurationDialog")) << "Escape did not close the dialog\n" << Tail();
  Stop();
}

// After an export the job history still takes Escape.
TEST_P(WindowInputProgramTest, JobHistoryClosesWithEscapeAfterAnExport) {
  ASSERT_TRUE(WriteJobHistory("/tmp/a.ps", "Office", "", true));
  auto main = Start(kLanguageUsEnglish);
  ASSERT_TRUE(main) << Log() << Tail();
  auto history = ClickFor(*main, "MAIN_BTN_LOG", "JobLogDialog", [](const TopWindow& t) {
    const std::optional<Line> button = t.Find("JOBLOG_BTN_EXPORT");
    return button && (*button)["enabled"] == "1";
  });
  ASSERT_TRUE(history) << Log() << Tail();
  const std::string csv = m_dir / "history.csv";
  ChooseFileWith(*history, "JOBLOG_BTN_EXPORT", csv);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(csv); }, 30s)) << "nothing exported";
  // Escape waits until the job history has the keys back.
  const unsigned long historyWindow = XWindowOf(*history);
  ASSERT_TRUE(WaitUntil([&] { return TakesKeys(m_display->name(), historyWindow); }, 30s))
      << "the job history lacks the keys";
  Picture("exported");
  ASSERT_TRUE(PressKey(m_display->name(), "Escape"));
  EXPECT_TRUE(WaitGone("JobLogDialog")) << "Escape did not close the job history";
  Stop();
}

// The help viewer's own words are in the program's language, every tab in
// sight.
TEST_P(WindowInputProgramTest, HelpViewerSpeaksTheChosenLanguage) {
  const std::pair<int, std::vector<std::string>> languages[] = {
      {kLanguageGerman, {"Inhalte", "Index", "Suchen"}},
      {kLanguageFrench, {"Table des mati\xC3\xA8res", "Index", "Chercher"}},
  };
  for (const auto& [language, expected] : languages) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(Start(language)) << Log() << Tail();
    // Where the window settled: a longer label may have grown it since; the
    // focus given at the start is reported after that.
    auto main = WaitForLatest("frame", [](const TopWindow& t) { return Focused(t) == "MAIN_LST_PRINTERS"; });
    ASSERT_TRUE(main);
    const std::optional<Line> button = main->Find("MAIN_BTN_HELP");
    ASSERT_TRUE(button);
    std::vector<int> at = button->Numbers("rect");
    // A window wider than the room right of it is dragged into sight first.
    const std::vector<int> frame = main->top.Numbers("rect");
    if (frame[0] + frame[2] > 1280) {
      const unsigned long window = XWindowOf(*main);
      ASSERT_TRUE(MoveTopWindow(m_display->name(), window, 0, 0));
      std::optional<X11TopWindow> moved;
      ASSERT_TRUE(WaitUntil(
          [&] {
            for (const X11TopWindow& w : ViewableTopWindows(m_display->name(), m_pid))
              if (w.id == window && w.x < frame[0]) moved = w;
            return moved.has_value();
          },
          30s));
      at[0] += moved->x - frame[0];
      at[1] += moved->y - frame[1];
    }
    ASSERT_TRUE(ClickAt(m_display->name(), at[0] + at[2] / 2, at[1] + at[3] / 2));
    const auto helpShown = [](const TopWindow& t) { return !t.tabs.empty(); };
    auto help = WaitFor("wxHtmlHelpFrame", helpShown);
    // A click lost on a busy machine, or one made before the window manager
    // put the window where the report said: a user clicks again.
    if (!help && frame[0] + frame[2] <= 1280)
      if (const std::optional<TopWindow> latest = Latest("frame"))
        help = ClickFor(*latest, "MAIN_BTN_HELP", "wxHtmlHelpFrame", helpShown);
    ASSERT_TRUE(help) << Log() << Tail();
    Picture("help");
    std::vector<std::string> titles;
    for (const Line& tab : help->tabs) titles.push_back(tab["title"]);
    EXPECT_EQ(titles, expected);
    Stop();
  }
}

// Files without a printer: the menu opens where the pointer is, and Escape
// ends the program without a word.
TEST_P(WindowInputProgramTest, PrinterMenuOpensAtThePointerAndEscapeEndsQuietly) {
  const std::string file = m_dir.Write("a.ps", "%!PS menu");
  const int pointerX = 700, pointerY = 450;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(MovePointer(m_display->name(), pointerX, pointerY));
    Start(kLanguageUsEnglish, {file});
    std::vector<X11TopWindow> menus;
    ASSERT_TRUE(WaitUntil(
        [&] {
          menus = ViewablePopupWindows(m_display->name(), m_pid);
          return !menus.empty();
        },
        30s))
        << "no menu\n"
        << Log();
    // Where the menu settled: the toolkit may move it once it knows its size.
    std::vector<X11TopWindow> previous;
    const auto same = [](const std::vector<X11TopWindow>& a, const std::vector<X11TopWindow>& b) {
      return a.size() == b.size() && !a.empty() && a.back().x == b.back().x && a.back().y == b.back().y &&
             a.back().width == b.back().width && a.back().height == b.back().height;
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
          previous = menus;
          menus = ViewablePopupWindows(m_display->name(), m_pid);
          return same(previous, menus);
        },
        30s));
    Picture("menu");
    const X11TopWindow& menu = menus.back();
    EXPECT_LE(std::abs(menu.x - pointerX), 16) << "menu at " << menu.x << "," << menu.y;
    EXPECT_LE(std::abs(menu.y - pointerY), 16) << "menu at " << menu.x << "," << menu.y;
    // Escape reaches the menu once it holds the keyboard, which a busy
    // machine's toolkit takes a while after showing it.
    ASSERT_TRUE(WaitUntil([&] { return KeyboardGrabbed(m_display->name()); }, 30s))
        << "the menu lacks the keys";
    ASSERT_TRUE(PressKey(m_display->name(), "Escape"));
    const std::optional<int> code = m_process->WaitForExit(30s);
    if (!code) {
      std::string shown;
      for (const X11TopWindow& w : ViewableTopWindows(m_display->name(), m_pid))
        shown += " \"" + w.title + "\"";
      Picture("after-escape");
      FAIL() << "the program did not end; shown:" << shown << "\n" << Log();
    }
    EXPECT_EQ(*code, ToInt(ExitCode::PrintNoTarget)) << Log();
  }
}

// A dialog closed, the keys act again on the control of the main window that
// had them before it opened (at the start the printers list): Escape asks
// whether to exit.
TEST_P(WindowInputProgramTest, KeysReachThePrintersListAgainAfterADialogCloses) {
  struct Case {
    const char* button;
    const char* dialog;
    bool isolated;
  };
  std::vector<Case> cases = {{"MAIN_BTN_LOG", "JobLogDialog", false},
                             {"MAIN_BTN_CONFIGURE", "ConfigurationDialog", false}};
  // The printer search broadcasts to every network the program sees: only
  // in a network namespace of its own.
  if (RunProgram({"unshare", "--net", "true"}) == 0)
    cases.push_back({"MAIN_BTN_SEARCH", "SearchDialog", true});
  const auto printersFocused = [](const TopWindow& t) { return Focused(t) == "MAIN_LST_PRINTERS"; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    ASSERT_TRUE(Start(kLanguageUsEnglish, {}, true, c.isolated)) << Log() << Tail();
    const auto main = WaitForLatest("frame", printersFocused);
    ASSERT_TRUE(main) << "the printers list lacks the keys at the start\n" << Tail();
    const std::optional<TopWindow> dialog = ClickFor(*main, c.button, c.dialog);
    ASSERT_TRUE(dialog) << Log() << Tail();
    const unsigned long window = XWindowOf(*dialog);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(CloseTopWindow(m_display->name(), window));
    ASSERT_TRUE(WaitGone(c.dialog)) << Tail();
    EXPECT_TRUE(WaitForLatest("frame", printersFocused)) << "the printers list lacks the keys\n" << Tail();
    // And they act: Escape asks whether to exit; Escape again keeps the program.
    const std::size_t before = ViewableTopWindows(m_display->name(), m_pid).size();
    ASSERT_TRUE(PressKey(m_display->name(), "Escape"));
    ASSERT_TRUE(WaitUntil([&] { return ViewableTopWindows(m_display->name(), m_pid).size() > before; }, 30s))
        << "Escape did not ask whether to exit";
    ASSERT_TRUE(PressKey(m_display->name(), "Escape"));
    ASSERT_TRUE(
        WaitUntil([&] { return ViewableTopWindows(m_display->name(), m_pid).size() == before; }, 30s));
    Stop();
  }
}

// Keyboard only, from a fresh start: the arrow keys move through the
// printers, Space and Right open a printer's named settings and Left closes
// them; no key goes on to a button.
TEST_P(WindowInputProgramTest, KeysOpenAndCloseAPrintersNamedSettings) {
  // Two printers of the program's own, each with a named setting, and no
  // print server: rows 0 and 2 are the printers, 1 and 3 their settings.
  ASSERT_TRUE(SavePrinters(
      {StoredPrinterWithSetting(u"A Office", u"127.0.0.2", "{5D1E3B52-6B7A-4D0E-9F1C-2A3B4C5D6E01}"),
       StoredPrinterWithSetting(u"B Office", u"127.0.0.3", "{5D1E3B52-6B7A-4D0E-9F1C-2A3B4C5D6E02}")}));
  setenv("CUPS_SERVER", "127.0.0.1:1", 1);
  const auto main = Start(kLanguageUsEnglish);
  ASSERT_TRUE(UsePrivateCupsd());
  ASSERT_TRUE(main) << Log() << Tail();
  const std::size_t windows = ViewableTopWindows(m_display->name(), m_pid).size();
  ASSERT_TRUE(WaitForPrinters(2, -1)) << Tail();
  const struct {
    const char* key;
    int rows;
    int current;
  } steps[] = {
      {"Home", 2, 0},  {"Down", 2, 2},  {"Right", 3, 2}, {"Right", 3, 2}, {"Left", 2, 2},
      {"space", 3, 2}, {"space", 3, 2}, {"Down", 3, 3},  {"Up", 3, 2},    {"Up", 3, 0},
  };
  int step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(++step) + " " + s.key);
    ASSERT_TRUE(PressKey(m_display->name(), s.key));
    ASSERT_TRUE(WaitForPrinters(s.rows, s.current))
        << "rows " << MainField("MAIN_LST_PRINTERS", "rows") << ", current "
        << MainField("MAIN_LST_PRINTERS", "current") << ", focus on \"" << Focused(*Latest("frame")) << "\"\n"
        << Tail();
    EXPECT_EQ(ViewableTopWindows(m_display->name(), m_pid).size(), windows) << "a key opened a window";
  }
  Picture("settings-open");
  Stop();
}

// The plug-in's settings dialog takes typing at once: the name typed before
// any click becomes the new setting's name.
TEST_P(WindowInputProgramTest, PluginDialogTakesTheNameTypedAtOnce) {
  auto main = Start(kLanguageUsEnglish);
  ASSERT_TRUE(main) << Log() << Tail();
  const auto newEnabled = [](const TopWindow& t) {
    const std::optional<Line> button = t.Find("MAIN_BTN_NEW");
    return button && (*button)["enabled"] == "1";
  };
  main = WaitForLatest("frame", newEnabled);
  ASSERT_TRUE(main) << "New is not enabled\n" << Tail();
  Click(*main, "MAIN_BTN_NEW");
  const auto plugin = WaitFor(kPluginDialog);
  ASSERT_TRUE(plugin) << "New did nothing\n" << Log() << Tail();
  EXPECT_EQ(Focused(*plugin), "PLUGIN_TXT_NAME");
  ASSERT_TRUE(TypeText(m_display->name(), "Entwurf A4"));
  Picture("plugin-typed");
  // Space went to OK when the name lacked the keys: the dialog is gone then.
  if (const auto open = Latest(kPluginDialog)) {
    for (const Line& w : open->windows) {
      if (w["class"] != "wxButton" || w["label"] != "OK") continue;
      const std::vector<int> r = w.Numbers("rect");
      ASSERT_TRUE(ClickAt(m_display->name(), r[0] + r[2] / 2, r[1] + r[3] / 2));
    }
  }
  ASSERT_TRUE(WaitGone(kPluginDialog)) << Tail();
  std::vector<std::u16string> names;
  EXPECT_TRUE(WaitUntil(
      [&] {
        names.clear();
        for (const PrinterEntryPtr& printer : LoadPrinters())
          for (const NamedSettingPtr& setting : printer->GetSettings())
            if (setting && setting->GetKind() == SettingKind::User) names.push_back(setting->GetName());
        return !names.empty();
      },
      30s))
      << "no setting was stored";
  EXPECT_EQ(names, std::vector<std::u16string>{u"Entwurf A4"});
  Stop();
}

// A second start that waits for the running program says so in the
// program's language, on its button too, and gives up when closed.
TEST_P(WindowInputProgramTest, WaitingBoxSpeaksTheChosenLanguage) {
  SingleInstance running(GetInstanceRuntimeDirectory());
  ASSERT_EQ(running.Acquire(), SingleInstance::Result::First);
  Start(kLanguageGerman, {}, false);
  ASSERT_TRUE(m_process && m_process->started());
  const std::string message = WideToUtf8(GetText(TextId::MSG_LBL_INSTANCE_WAITING, kLanguageGerman));
  // The box is the program's only window, whatever its class.
  std::optional<TopWindow> waiting;
  WaitUntil(
      [&] {
        for (const Report& report : ReadReports(m_report))
          for (const TopWindow& t : report.tops)
            for (const Line& w : t.windows)
              if (w["label"] == message) waiting = t;
        return waiting.has_value();
      },
      30s);
  ASSERT_TRUE(waiting) << Log() << Tail();
  Picture("waiting");
  std::vector<std::string> buttons;
  for (const Line& w : waiting->windows)
    if (w["class"] == "wxButton") buttons.push_back(w["shown"]);
  EXPECT_EQ(buttons,
            std::vector<std::string>{WideToUtf8(GetText(TextId::PROGRESS_BTN_CANCEL, kLanguageGerman))});
  EXPECT_EQ(Join(LayoutFaults(*waiting)), "");
  const unsigned long window = XWindowOf(*waiting);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(CloseTopWindow(m_display->name(), window));
  EXPECT_EQ(m_process->WaitForExit(60s).value_or(-1), ToInt(ExitCode::InstanceNotReached)) << Log();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WindowInputProgramTest,
                         ::testing::Values(WindowManager::None, WindowManager::Openbox),
                         [](const ::testing::TestParamInfo<WindowManager>& info) {
                           return info.param == WindowManager::Openbox ? "Openbox" : "NoWindowManager";
                         });

}  // namespace

}  // namespace corvada
