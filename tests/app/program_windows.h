// The installed program's windows as a test meets them: the report the
// program writes of its shown windows (CORVADA_LAYOUT_REPORT), what a user
// would see wrong in one, an X server of the test's own, and a fixture that
// follows the report and clicks the reported controls with real X input.
#pragma once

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
#include "engine/config_persistence.h"
#include "engine/printer_model.h"
#include "plugins/generic_pjl_core.h"
#include "tests/app/layout_report_text.h"
#include "tests/app/own_display.h"
#include "tests/app/program_sandbox.h"
#include "tests/app/x11_input.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

// ---- The program's report ----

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

inline std::vector<Report> ReadReports(const std::string& path) {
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
      if (equals != std::string::npos)
        line.fields[word.substr(0, equals)] = DecodeReportText(word.substr(equals + 1));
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

inline std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::stringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// What the user sees wrong in one window: controls smaller than they need,
// labels or titles cut inside a word, fields too narrow for their text.
inline std::vector<std::string> LayoutFaults(const TopWindow& top) {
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

inline std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

// ---- The fixture ----

class ProgramWindowsTest : public ::testing::Test {
 protected:
  // Installs the release build into a scratch prefix, as users get it, and
  // makes its plug-in folder the driver folder; the installed program.
  std::string InstallReleaseBuild() {
    std::string output;
    const std::string prefix = m_dir / "prefix";
    // Another build can be checked the same way (one of an older version).
    const char* other = std::getenv("CORVADA_RELEASE_BUILD_DIR");
    const std::string build = other && *other ? other : CORVADA_RELEASE_BUILD_DIR;
    EXPECT_EQ(RunProgram({"cmake", "--install", build, "--prefix", prefix}, &output), 0) << output;
    const std::string drivers = prefix + "/lib/corvada-hot-folder/drivers";
    setenv("CORVADA_DRIVER_DIR", drivers.c_str(), 1);
    return prefix + "/lib/corvada-hot-folder/Corvada Hot Folder";
  }

  // The sandbox and the release build installed into it, with a network
  // printer of the installed plug-in holding a setting of the user's own, and
  // one hot folder.
  void PrepareStoredProgram() {
    namespace fs = std::filesystem;
    PrepareProgramSandbox(m_dir.path());
    // The printer search broadcasts to every network the program sees: in a
    // network namespace of its own it sees only loopback.
    m_isolated = RunProgram({"unshare", "--net", "true"}) == 0;
    m_program = InstallReleaseBuild();
    if (::testing::Test::HasFailure()) return;
    // No spooler: the windows show the network printer only.
    setenv("CUPS_SERVER", "127.0.0.1:1", 1);

    StoreLoopbackOffice(9);
    fs::create_directory(m_dir / "hot");
    ASSERT_TRUE(SaveHotFolders({HotFolderEntry{
        NormalizePath(m_dir / "hot"), m_printerId, std::string(kDefaultSettingId), true, {}}}));
  }

  // Stores the network printer "Loopback Office" of the installed plug-in at
  // port of loopback, with a setting of the user's own.
  void StoreLoopbackOffice(std::uint32_t port) {
    const std::string drivers = getenv("CORVADA_DRIVER_DIR");
    PrinterIdentity identity(u"Loopback Office", u"127.0.0.1", PrinterKind::Network);
    m_printerId = identity.ToIdString();
    PrinterEntryPtr printer = MakeNetworkPrinterEntry(identity, nullptr, Utf8ToWide(GetCurrentUserName()),
                                                      port, 0, MacAddress{}, u"Generic PJL Printer");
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
  }

  // Starts the installed program (in a network namespace of its own where
  // that can be made), its output in the log and its report in report.
  std::optional<ProgramProcess> StartProgram(const std::string& report) {
    m_report = report;
    m_seen = 0;
    setenv("CORVADA_LAYOUT_REPORT", m_report.c_str(), 1);
    const std::string log = m_dir / "program.log";
    std::filesystem::remove(log);
    std::optional<ProgramProcess> program;
    if (m_isolated) {
      program.emplace(
          std::vector<std::string>{"--net", "--", "sh", "-c", "ip link set lo up && exec \"$0\"", m_program},
          log, "unshare");
    } else {
      program.emplace(std::vector<std::string>{}, log, m_program);
    }
    unsetenv("CORVADA_LAYOUT_REPORT");
    if (program->started()) m_pid = program->pid();
    return program;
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
        std::chrono::seconds(30));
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
        std::chrono::seconds(30));
  }

  void Click(const TopWindow& top, const std::string& name) {
    const std::optional<Line> control = top.Find(name);
    ASSERT_TRUE(control) << name << " is not shown";
    const std::vector<int> r = control->Numbers("rect");
    ASSERT_TRUE(ClickAt(m_display->name(), r[0] + r[2] / 2, r[1] + r[3] / 2));
  }

  // Answers the file chooser that button of top opens as a user does: the
  // path typed into it, then Return until the chooser has gone.
  void ChooseFileWith(const TopWindow& top, const std::string& button, const std::string& path) {
    using namespace std::chrono_literals;
    const std::vector<X11TopWindow> earlier = ViewableTopWindows(m_display->name(), m_pid);
    Click(top, button);
    std::optional<X11TopWindow> chooser;
    ASSERT_TRUE(WaitUntil(
        [&] {
          for (const X11TopWindow& w : ViewableTopWindows(m_display->name(), m_pid))
            if (std::none_of(earlier.begin(), earlier.end(),
                             [&](const X11TopWindow& e) { return e.id == w.id; }))
              chooser = w;
          return chooser.has_value();
        },
        30s))
        << "no file chooser";
    // Typing waits until the chooser takes the keys; without a window
    // manager they follow the pointer, which a user moves onto it, or stay
    // with the window below, which passes them on to its modal chooser.
    ASSERT_TRUE(
        MovePointer(m_display->name(), chooser->x + chooser->width / 2, chooser->y + chooser->height / 2));
    ASSERT_TRUE(WaitUntil(
        [&] {
          if (TakesKeys(m_display->name(), chooser->id)) return true;
          return std::any_of(earlier.begin(), earlier.end(),
                             [&](const X11TopWindow& e) { return TakesKeys(m_display->name(), e.id); });
        },
        30s))
        << "the chooser lacks the keys";
    // "/" opens the chooser's location field.
    ASSERT_TRUE(TypeText(m_display->name(), path));
    Picture("chooser");
    // A Return may first be taken by the path completion's list, as a
    // user's would: it is pressed again once that list has closed and the
    // chooser stays. Never sooner: a chooser that is slow to close would
    // otherwise pass the next Return on to the window below. The chooser is
    // watched itself, not the count of windows: what opens as it closes (an
    // export's progress, whose Cancel takes a Return) is no chooser.
    const auto closed = [&] {
      const std::vector<X11TopWindow> now = ViewableTopWindows(m_display->name(), m_pid);
      return std::none_of(now.begin(), now.end(), [&](const X11TopWindow& w) { return w.id == chooser->id; });
    };
    for (int attempt = 0; attempt < 5 && !closed(); ++attempt) {
      const bool listShown = !ViewablePopupWindows(m_display->name(), m_pid).empty();
      ASSERT_TRUE(TypeText(m_display->name(), "\n"));
      WaitUntil(
          [&] { return closed() || (listShown && ViewablePopupWindows(m_display->name(), m_pid).empty()); },
          60s);
    }
    ASSERT_TRUE(WaitUntil(closed, 30s)) << "the file chooser stays";
  }

  // Lists path in the main window as a user does: Add, the path typed into
  // the file chooser.
  void AddFileWithTheChooser(const TopWindow& main, const std::string& path) {
    ChooseFileWith(main, "MAIN_BTN_ADD", path);
    if (::testing::Test::HasFatalFailure()) return;
    // Print can be pressed once the file is listed and selected.
    ASSERT_TRUE(WaitFor("frame",
                        [](const TopWindow& t) {
                          const std::optional<Line> print = t.Find("MAIN_BTN_PRINT");
                          return print && (*print)["enabled"] == "1";
                        }))
        << "the file was not listed\n"
        << Tail();
    Picture("listed");
  }

  // The X window of a reported top-level window, found by its title.
  std::optional<X11TopWindow> XTopOf(const TopWindow& top) {
    for (const X11TopWindow& w : ViewableTopWindows(m_display->name(), m_pid))
      if (w.title == top.top["title"]) return w;
    return std::nullopt;
  }
  unsigned long XWindowOf(const TopWindow& top) {
    const std::optional<X11TopWindow> window = XTopOf(top);
    return window ? window->id : 0;
  }

  // Waits until the program's top-level window is no longer shown.
  bool WaitGoneFromScreen(unsigned long window) {
    return WaitUntil(
        [&] {
          for (const X11TopWindow& w : ViewableTopWindows(m_display->name(), m_pid))
            if (w.id == window) return false;
          return true;
        },
        std::chrono::seconds(30));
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

  // The screen and, since a server without a compositor may leave a window
  // black in a picture of the screen, each of the program's windows.
  void Picture(const std::string& name) {
    if (m_pictures.empty()) return;
    const std::string stem = m_pictures + "/" + m_language + "-" + name;
    SaveScreenPicture(m_display->name(), stem + ".ppm");
    int number = 0;
    for (const X11TopWindow& w : ViewableTopWindows(m_display->name(), m_pid))
      SaveWindowPicture(m_display->name(), w.id, stem + "-window" + std::to_string(++number) + ".ppm");
  }

  // Checks the window as it opened, then at its minimum size.
  void CheckWindow(const std::string& key, const TopWindow& opened, const std::string& step) {
    m_current = key;
    EXPECT_EQ(Join(LayoutFaults(opened)), "") << step << " as opened";
    Picture(step);
    const std::vector<int> min = opened.top.Numbers("min");
    if (min[0] <= 0 || min[1] <= 0 || (min[0] == opened.Width() && min[1] == opened.Height())) return;
    const std::optional<X11TopWindow> window = XTopOf(opened);
    ASSERT_TRUE(window) << step;
    // The report gives the whole window; X sizes the program's own, inside
    // the window manager's frame.
    ASSERT_TRUE(ResizeTopWindow(m_display->name(), window->id, min[0] - (opened.Width() - window->width),
                                min[1] - (opened.Height() - window->height)));
    const auto smallest =
        WaitFor(m_current, [&](const TopWindow& t) { return t.Width() == min[0] && t.Height() == min[1]; });
    ASSERT_TRUE(smallest) << step << " never took its minimum size " << min[0] << "x" << min[1];
    EXPECT_EQ(Join(LayoutFaults(*smallest)), "") << step << " at its minimum size";
    Picture(step + "-minimum");
  }

  ScratchDir m_dir;
  bool m_isolated = false;
  std::string m_program;
  std::string m_printerId;
  std::optional<OwnDisplay> m_display;
  std::string m_report;
  std::string m_pictures;
  std::string m_language;
  std::string m_current;
  int m_seen = 0;
  int m_pid = 0;
};

}  // namespace corvada
