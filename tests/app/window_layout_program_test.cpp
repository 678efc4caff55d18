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
#include "tests/app/program_sandbox.h"
#include "tests/app/x11_input.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/private_cupsd.h"

namespace {

using namespace std::chrono_literals;

// ---- The program's report ----

std::string Decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One line of a report: its kind and key=value fields.
struct Line {
  std::string kind;
  std::map<std::string, std::string> fields;
  const std::string& operator[](const std::string& key) const {
    static const std::string none;
    const auto found = fields.find(key);
    return found == fields.end() ? none : found->second;
  }
  std::vector<int> Numbers(const std::string& key) const {
    std::vector<int> numbers;
    std::stringstream in((*this)[key]);
    for (std::string piece; std::getline(in, piece, ',');) numbers.push_back(std::stoi(piece));
    return numbers;
  }
};

struct TopWindow {
  Line top;
  std::vector<Line> windows, columns, tabs;
  std::string Class() const { return top["class"]; }
  // Windows are told apart by their class, their name or the name of the
  // panel they were loaded from.
  bool Is(const std::string& key) const {
    if (top["class"] == key || top["name"] == key) return true;
    for (const Line& w : windows)
      if (w["depth"] == "1" && w["name"] == key) return true;
    return false;
  }
  std::optional<Line> Find(const std::string& name) const {
    for (const Line& w : windows)
      if (w["name"] == name) return w;
    return std::nullopt;
  }
  int Width() const { return top.Numbers("rect")[2]; }
  int Height() const { return top.Numbers("rect")[3]; }
};

struct Report {
  int number = 0;
  std::vector<TopWindow> tops;
  const TopWindow* Find(const std::string& cls) const {
    for (const TopWindow& t : tops)
      if (t.Is(cls)) return &t;
    return nullptr;
  }
};

std::vector<Report> ReadReports(const std::string& path) {
  std::vector<Report> reports;
  std::ifstream file(path);
  std::optional<Report> current;
  for (std::string text; std::getline(file, text);) {
    std::stringstream words(text);
    Line line;
    words >> line.kind;
    if (line.kind == "report") {
      current.emplace();
      words >> current->number;
      continue;
    }
    if (!current) continue;
    if (line.kind == "end") {
      reports.push_back(std::move(*current));
      current.reset();
      continue;
    }
    for (std::string word; words >> word;) {
      const auto equals = word.find('=');
      if (equals != std::string::npos) line.fields[word.substr(0, equals)] = Decode(word.substr(equals + 1));
    }
    if (line.kind == "top") {
      current->tops.push_back({line, {}, {}, {}});
    } else if (!current->tops.empty()) {
      TopWindow& top = current->tops.back();
      (line.kind == "win" ? top.windows : line.kind == "col" ? top.columns : top.tabs).push_back(line);
    }
  }
  return reports;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::stringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// What the user sees wrong in one window: controls smaller than they need,
// labels or titles cut inside a word, fields too narrow for their text.
std::vector<std::string> LayoutFaults(const TopWindow& top) {
  std::vector<std::string> faults;
  for (const Line& w : top.windows) {
    const std::string what = w["class"] + " " + w["name"] + " \"" + w["label"] + "\"";
    const std::vector<int> rect = w.Numbers("rect");
    const std::vector<int> min = w.Numbers("min");
    // A GTK entry's natural width is a wish, not a need: fields are judged by
    // whether their text fits the room GTK gives it ("clipped").
    const bool field = w["class"].find("TextCtrl") != std::string::npos;
    if (!field && w["control"] == "1" && w["sized"] == "1" && (rect[2] < min[0] || rect[3] < min[1]))
      faults.push_back(what + " is " + std::to_string(rect[2]) + "x" + std::to_string(rect[3]) + ", needs " +
                       std::to_string(min[0]) + "x" + std::to_string(min[1]));
    if (w["clipped"] == "1") faults.push_back(what + " shows its text clipped: \"" + w["shown"] + "\"");
    if (Words(w["label"]) != Words(w["shown"]))
      faults.push_back(what + " shows \"" + w["shown"] + "\", cut inside a word");
  }
  for (const Line& c : top.columns) {
    if (c["title"] != c["shown"])
      faults.push_back("column \"" + c["title"] + "\" of " + c["name"] + " shows \"" + c["shown"] + "\"");
  }
  return faults;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

// ---- The display ----

// An X server of the test's own, 1280 x 1024 like a small desktop, made the
// display of this process and its children while the object lives.
class OwnDisplay {
 public:
  explicit OwnDisplay(const std::string& log) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    m_pid = SpawnWithLog(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
        log);
    ::close(fds[1]);
    std::string number;
    char c = 0;
    pollfd wait{fds[0], POLLIN, 0};
    while (::poll(&wait, 1, 30000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return;
    m_name = ":" + number;
    if (const char* previous = getenv("DISPLAY")) m_previous = previous;
    setenv("DISPLAY", m_name.c_str(), 1);
  }
  ~OwnDisplay() {
    if (m_previous) {
      setenv("DISPLAY", m_previous->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;
  bool ok() const { return !m_name.empty(); }
  const char* name() const { return m_name.c_str(); }

 private:
  pid_t m_pid = -1;
  std::string m_name;
  std::optional<std::string> m_previous;
};

// ---- The test ----

class WindowLayoutProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    PrepareProgramSandbox(m_dir.path());
    // The printer search broadcasts to every network the program sees: in a
    // network namespace of its own it sees only loopback.
    m_isolated = RunProgram({"unshare", "--net", "true"}) == 0;
    std::string output;
    const std::string prefix = m_dir / "prefix";
    ASSERT_EQ(RunProgram({"cmake", "--install", CORVADA_RELEASE_BUILD_DIR, "--prefix", prefix}, &output), 0)
        << output;
    m_program = prefix + "/lib/corvada-hot-folder/Corvada Hot Folder";
    const std::string drivers = prefix + "/lib/corvada-hot-folder/drivers";
    setenv("CORVADA_DRIVER_DIR", drivers.c_str(), 1);
    // No spooler: the windows show the network printer only.
    setenv("CUPS_SERVER", "127.0.0.1:1", 1);

    // A network printer with the installed plug-in and a setting of the user's
    // own, and one hot folder.
    PrinterIdentity identity(u"Loopback Office", u"127.0.0.1", PrinterKind::Network);
    m_printerId = identity.ToIdString();
    PrinterEntryPtr printer = MakeNetworkPrinterEntry(identity, nullptr, Utf8ToWide(GetCurrentUserName()), 9,
                                                      0, MacAddress{}, u"Generic PJL Printer");
    printer->SetStoredPlugin(drivers + "/libcorvada-generic-pjl.so", 0x3FF);
    auto data = [](const GenericPjlSettings& settings) {
      const std::vector<std::uint8_t> bytes = EncodeGenericPjlSettings(settings);
      ByteBuffer buffer;
      buffer.Assign(bytes.data(), bytes.size());
      return buffer;
    };
    printer->AddOrUpdateSetting(std::string(kDefaultSettingId), u"", u"", data({}), SettingKind::Default);
    GenericPjlSettings office;
    office.copies = 2;
    office.sendDocumentName = true;
    printer->AddOrUpdateSetting("{5D1E3B52-6B7A-4D0E-9F1C-2A3B4C5D6E7F}", u"Office Copies",
                                Utf8ToWide(GetCurrentUserName()), data(office), SettingKind::User);
    ASSERT_TRUE(SavePrinters({printer}));
    fs::create_directory(m_dir / "hot");
    HotFolderEntry hotFolder;
    hotFolder.path = NormalizePath(m_dir / "hot");
    hotFolder.printerId = m_printerId;
    hotFolder.settingsId = std::string(kDefaultSettingId);
    hotFolder.enabled = true;
    ASSERT_TRUE(SaveHotFolders({hotFolder}));
    if (const char* pictures = std::getenv("CORVADA_SCREEN_PICTURES")) m_pictures = pictures;
  }

  // The end of the program's report, to see what was shown.
  std::string Tail() const {
    std::ifstream file(m_report);
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
  }

  std::string Log() const {
    std::ifstream file(m_dir / "program.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Waits for a report after the last one seen that shows a window of class
  // cls for which accept holds (any without accept); none after the limit.
  std::optional<TopWindow> WaitFor(const std::string& cls,
                                   const std::function<bool(const TopWindow&)>& accept = {}) {
    std::optional<TopWindow> found;
    WaitUntil(
        [&] {
          for (const Report& report : ReadReports(m_report)) {
            if (report.number <= m_seen) continue;
            const TopWindow* top = report.Find(cls);
            if (top && (!accept || accept(*top))) {
              m_seen = report.number;
              found = *top;
              return true;
            }
          }
          return false;
        },
        30s);
    return found;
  }
  // The window of class cls in the newest report.
  std::optional<TopWindow> Latest(const std::string& cls) {
    const std::vector<Report> reports = ReadReports(m_report);
    if (reports.empty()) return std::nullopt;
    m_seen = std::max(m_seen, reports.back().number);
    if (const TopWindow* top = reports.back().Find(cls)) return *top;
    return std::nullopt;
  }
  // Waits until no report after the last one seen shows a window of class cls.
  bool WaitGone(const std::string& cls) {
    return WaitUntil(
        [&] {
          const std::vector<Report> reports = ReadReports(m_report);
          if (reports.empty() || reports.back().number <= m_seen || reports.back().Find(cls)) return false;
          m_seen = reports.back().number;
          return true;
        },
        30s);
  }

  void Click(const TopWindow& top, const std::string& name) {
    const std::optional<Line> control = top.Find(name);
    ASSERT_TRUE(control) << name << " is not shown";
    const std::vector<int> r = control->Numbers("rect");
    ASSERT_TRUE(ClickAt(m_display->name(), r[0] + r[2] / 2, r[1] + r[3] / 2));
  }

  // The X window of a reported top-level window, found by its title.
  unsigned long XWindowOf(const TopWindow& top) {
    for (const X11TopWindow& w : ViewableTopWindows(m_display->name(), m_pid))
      if (w.title == top.top["title"]) return w.id;
    return 0;
  }

  // Every shown window of the program is one the report knows: no error box,
  // no window that nobody asked for.
  void ExpectOnlyReportedWindows(const std::string& step) {
    const std::vector<Report> reports = ReadReports(m_report);
    if (reports.empty()) return;
    std::set<std::string> titles;
    for (const TopWindow& t : reports.back().tops) titles.insert(t.top["title"]);
    for (const X11TopWindow& w : ViewableTopWindows(m_display->name(), m_pid))
      EXPECT_TRUE(titles.count(w.title)) << step << ": a window nobody opened: \"" << w.title << "\"";
  }

  void Picture(const std::string& name) {
    if (m_pictures.empty()) return;
    SaveScreenPicture(m_display->name(), m_pictures + "/" + m_language + "-" + name + ".ppm");
  }

  // Checks the window as it opened, then at its minimum size.
  void CheckWindow(const std::string& key, const TopWindow& opened, const std::string& step) {
    m_current = key;
    EXPECT_EQ(Join(LayoutFaults(opened)), "") << step << " as opened";
    Picture(step);
    const std::vector<int> min = opened.top.Numbers("min");
    if (min[0] <= 0 || min[1] <= 0 || (min[0] == opened.Width() && min[1] == opened.Height())) return;
    const unsigned long window = XWindowOf(opened);
    ASSERT_NE(window, 0u) << step;
    ASSERT_TRUE(ResizeTopWindow(m_display->name(), window, min[0], min[1]));
    const auto smallest =
        WaitFor(m_current, [&](const TopWindow& t) { return t.Width() == min[0] && t.Height() == min[1]; });
    ASSERT_TRUE(smallest) << step << " never took its minimum size " << min[0] << "x" << min[1];
    EXPECT_EQ(Join(LayoutFaults(*smallest)), "") << step << " at its minimum size";
    Picture(step + "-minimum");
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
    EXPECT_TRUE(WaitUntil(
        [&] {
          for (const X11TopWindow& w : ViewableTopWindows(m_display->name(), m_pid))
            if (w.id == help->id) return false;
          return true;
        },
        30s));
  }

  void RunInLanguage(int language, const std::string& name) {
    SCOPED_TRACE(name);
    m_language = name;
    {
      SettingsHandlePtr settings = OpenAppSettings();
      ASSERT_TRUE(settings && settings->IsConfigOk());
      ASSERT_TRUE(settings->WriteUInt(static_cast<std::uint32_t>(language), ConfigKey(kKeyLanguage), -1));
    }
    m_report = m_dir / ("report-" + name + ".txt");
    m_seen = 0;
    setenv("CORVADA_LAYOUT_REPORT", m_report.c_str(), 1);
    const std::string log = m_dir / "program.log";
    std::filesystem::remove(log);
    m_helpSpans.clear();
    std::optional<ProgramProcess> program;
    if (m_isolated) {
      program.emplace(
          std::vector<std::string>{"--net", "--", "sh", "-c", "ip link set lo up && exec \"$0\"", m_program},
          log, "unshare");
    } else {
      program.emplace(std::vector<std::string>{}, log, m_program);
    }
    unsetenv("CORVADA_LAYOUT_REPORT");
    ASSERT_TRUE(program->started());
    m_pid = program->pid();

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
    for (const char* sign : {"Gtk-CRITICAL", "Gtk-WARNING", "GLib-CRITICAL", "GLib-GObject-CRITICAL"})
      EXPECT_EQ(outsideHelp.find(sign), std::string::npos) << sign << " in:\n" << outsideHelp;
  }

  ScratchDir m_dir;
  std::optional<OwnDisplay> m_display;
  bool m_isolated = false;
  std::string m_program;
  std::string m_printerId;
  std::string m_report;
  std::string m_pictures;
  std::string m_language;
  std::string m_current;
  std::vector<std::pair<std::size_t, std::size_t>> m_helpSpans;
  int m_seen = 0;
  int m_pid = 0;
};

TEST_F(WindowLayoutProgramTest, EveryWindowShowsWholeLabelsAtEverySizeInEnglishAndGerman) {
  m_display.emplace(m_dir / "xvfb.log");
  ASSERT_TRUE(m_display->ok());
  RunInLanguage(kLanguageUsEnglish, "en");
  RunInLanguage(kLanguageGerman, "de");
}

}  // namespace
