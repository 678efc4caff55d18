// corvada-bench-start: how long the program users start takes to show its
// main window with a large store, against the same store without named
// settings and against it without hot folders, and whether its hot folders
// are watched before the window shows; then how long it takes to end on
// SIGTERM with many hot folders, against none.
// bench/run.sh runs it on its display after the other figures.
//
//   corvada-bench-start --work DIR [--rounds N] [--printers N] [--settings N]
//                       [--hot-folders N] [--exit-folders N,N,..] [--program FILE]
//                       [--plugin LIB]
//
// Each round starts the real program in a sandbox of its own (stores, history,
// trash, runtime folder below DIR), waits until its main window is viewable,
// and ends it with SIGTERM. While it starts, a new file is dropped into the
// first hot folder every 100 ms; the loopback printer of that folder tells
// when the first of them was handed over and sent. The exit rounds start it
// the same way with each number of hot folders and time it from SIGTERM to
// its end. Exit code 0 when the goals were met, 1 when one was missed, 2 when
// a run failed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_sink.h"
#include "bench/figures.h"
#include "bench/program_sandbox.h"
#include "common/mac_address.h"
#include "common/paths.h"
#include "common/text.h"
#include "engine/config_persistence.h"
#include "engine/printer_model.h"

// Last: Xlib's macros (Bool, Status) would change the project's headers.
#include "bench/window_watch.h"

namespace corvada {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kTitle[] = "Corvada Hot Folder";

struct Options {
  std::string work;
  std::string program = CORVADA_BENCH_PROGRAM;
  std::string plugin = CORVADA_BENCH_PLUGIN;
  int rounds = 3;
  int printers = 200;
  int settingsPerPrinter = 3;
  int hotFolders = 1000;
  // The exit rounds' numbers of hot folders, each against none.
  std::vector<int> exitFolders = {1000, 5000};
};

// The exit of the program with this many hot folders may take at most this.
constexpr double kExitGoalSeconds = 2.0;
constexpr int kExitGoalFolders = 5000;

struct Round {
  bool ok = false;
  double windowSeconds = 0;      // start to the main window viewable
  double firstSentSeconds = -1;  // start to the first dropped file at the printer; -1: none in time
  double firstDropSeconds = -1;  // when the first file that was printed had been dropped
};

// printers network printers (the first at the loopback printer, the others at
// addresses nobody answers) with settingsPerPrinter named settings each, and
// hotFolders enabled hot folders spread over them, all with the default setting.
bool WriteStore(const Options& options, const std::string& root, const std::string& pluginPath,
                int printerPort, int settingsPerPrinter, int hotFolders) {
  fs::remove_all(root + "/config");
  fs::remove_all(root + "/config-dirs");
  fs::create_directories(root + "/config");
  fs::create_directories(root + "/config-dirs");
  // The driver data of the reference plug-in: two copies, with the document name.
  const std::uint8_t data[] = {'C', 'G', 'P', '1', 2, 0, 1, 0};
  ByteBuffer driverData;
  driverData.Assign(data, sizeof data);
  PrinterEntryList printers;
  std::vector<std::string> ids;
  for (int p = 0; p < options.printers; ++p) {
    const std::u16string address =
        p == 0 ? u"127.0.0.1"
               : Utf8ToWide("127.0." + std::to_string(1 + p / 250) + "." + std::to_string(1 + p % 250));
    PrinterIdentity identity(Utf8ToWide("Printer " + std::to_string(p)), address, PrinterKind::Network);
    PrinterEntryPtr printer = MakeNetworkPrinterEntry(identity, nullptr, u"bench",
                                                      static_cast<std::uint32_t>(p == 0 ? printerPort : 9),
                                                      30, MacAddress{}, u"Generic PJL Printer");
    printer->SetStoredPlugin(pluginPath, 0x3FF);
    for (int s = 0; s < settingsPerPrinter; ++s) {
      char id[40];
      std::snprintf(id, sizeof id, "%08X-0000-4000-8000-%012X", p + 1, s + 1);
      printer->AddOrUpdateSetting(id, Utf8ToWide("Setting " + std::to_string(s)), u"bench", driverData,
                                  SettingKind::User);
    }
    ids.push_back(identity.ToIdString());
    printers.push_back(std::move(printer));
  }
  if (!SavePrinters(printers)) return false;
  HotFolderList folders;
  for (int h = 0; h < hotFolders; ++h) {
    HotFolderEntry entry;
    entry.path = NormalizePath(root + "/hot/" + std::to_string(h));
    fs::create_directories(entry.path);
    entry.printerId = ids[static_cast<std::size_t>(h % options.printers)];
    entry.settingsId = std::string(kDefaultSettingId);
    entry.enabled = true;
    folders.push_back(std::move(entry));
  }
  return SaveHotFolders(folders);
}

// One start of the program on the store as it is. Without hot folders
// (watched false) nothing waits for a dropped file.
Round Start(const Options& options, const std::string& root, BenchSink& sink, WindowWatch& windows,
            bool watched) {
  Round round;
  // Each round starts from no history, no journal and an empty first folder.
  for (const char* sub : {"data", "shared", "home"}) {
    fs::remove_all(root + "/" + sub);
    fs::create_directories(root + "/" + sub);
  }
  fs::remove_all(root + "/hot/0");
  fs::create_directories(root + "/hot/0");
  UseSandbox(root);
  sink.Clear();

  const Clock::time_point started = Clock::now();
  const pid_t pid = SpawnProgram(options.program, root + "/program.log");
  if (pid < 0) return round;
  std::vector<Clock::time_point> drops;
  bool shown = false;
  Clock::time_point nextDrop = started;
  Clock::time_point nextLook = started;
  const Clock::time_point giveUp = started + 180s;
  // Until the window shows and a dropped file reached the printer (or 15 s more passed).
  Clock::time_point stopDropping = Clock::time_point::max();
  while (Clock::now() < giveUp) {
    const Clock::time_point now = Clock::now();
    if (now >= nextDrop && now < stopDropping) {
      const std::string name = root + "/hot/0/drop-" + std::to_string(drops.size()) + ".prn";
      const std::string temp = root + "/drop.tmp";
      std::ofstream(temp) << "BENCH-DROP " << drops.size() << "\n";
      fs::rename(temp, name);
      drops.push_back(now);
      nextDrop = now + 100ms;
    }
    if (!shown && now >= nextLook && windows.Shown(kTitle, pid)) {
      shown = true;
      round.windowSeconds = Seconds(Clock::now() - started);
      stopDropping = std::min(stopDropping, watched ? Clock::now() + 15s : Clock::now());
    }
    const std::vector<BenchSink::Connection> connections = sink.Connections();
    if (round.firstSentSeconds < 0 && !connections.empty()) {
      const BenchSink::Connection& first =
          *std::min_element(connections.begin(), connections.end(),
                            [](const auto& a, const auto& b) { return a.accepted < b.accepted; });
      round.firstSentSeconds = Seconds(first.accepted - started);
      const std::size_t at = first.head.find("BENCH-DROP ");
      if (at != std::string::npos) {
        const std::size_t index = static_cast<std::size_t>(std::atol(first.head.c_str() + at + 11));
        if (index < drops.size()) round.firstDropSeconds = Seconds(drops[index] - started);
      }
      stopDropping = Clock::now();
    }
    if (now >= nextLook) nextLook = now + 25ms;
    if (shown && Clock::now() >= stopDropping) break;
    std::this_thread::sleep_for(5ms);
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  round.ok = shown;
  return round;
}

// One start on the store as it is, ended by SIGTERM once its window shows and
// its hot folders run; the time from the signal to the process's end, or -1.
double TimeExit(const Options& options, const std::string& root, WindowWatch& windows) {
  for (const char* sub : {"data", "shared", "home"}) {
    fs::remove_all(root + "/" + sub);
    fs::create_directories(root + "/" + sub);
  }
  UseSandbox(root);
  const pid_t pid = SpawnProgram(options.program, root + "/program.log");
  if (pid < 0) return -1;
  const Clock::time_point giveUp = Clock::now() + 300s;
  bool shown = false;
  while (!shown && Clock::now() < giveUp) {
    shown = windows.Shown(kTitle, pid);
    if (!shown) std::this_thread::sleep_for(25ms);
  }
  // The hot folders run before the window shows; what follows the window
  // (the printer list's first look at the server) is left to end first.
  if (shown) std::this_thread::sleep_for(2s);
  const Clock::time_point signalled = Clock::now();
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = Seconds(Clock::now() - signalled);
  if (!shown || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds;
}

std::vector<int> NumberList(const std::string& text) {
  std::vector<int> numbers;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find(',', at), text.size());
    const long number = std::atol(text.substr(at, end - at).c_str());
    if (number <= 0) return {};
    numbers.push_back(static_cast<int>(number));
    at = end + 1;
  }
  return numbers;
}

int Usage() {
  std::fprintf(stderr,
               "usage: corvada-bench-start --work DIR [--rounds N] [--printers N] [--settings N]\n"
               "                           [--hot-folders N] [--exit-folders N,N,..] [--program FILE]\n"
               "                           [--plugin LIB]\n");
  return 2;
}

}  // namespace

}  // namespace corvada

int main(int argc, char** argv) {
  using namespace corvada;
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    const long number = std::atol(value.c_str());
    if (arg == "--work") {
      options.work = value;
    } else if (arg == "--rounds" && number > 0) {
      options.rounds = static_cast<int>(number);
    } else if (arg == "--printers" && number > 0) {
      options.printers = static_cast<int>(number);
    } else if (arg == "--settings" && number >= 0) {
      options.settingsPerPrinter = static_cast<int>(number);
    } else if (arg == "--hot-folders" && number > 0) {
      options.hotFolders = static_cast<int>(number);
    } else if (arg == "--exit-folders") {
      options.exitFolders = NumberList(value);
      if (options.exitFolders.empty()) return Usage();
    } else if (arg == "--program") {
      options.program = value;
    } else if (arg == "--plugin") {
      options.plugin = value;
    } else {
      return Usage();
    }
  }
  if (options.work.empty() || !std::getenv("DISPLAY")) return Usage();
  const std::string root = fs::absolute(options.work).string() + "/start";
  fs::remove_all(root);
  UseSandbox(root);
  const std::string pluginPath = root + "/drivers/libcorvada-generic-pjl.so";
  fs::copy_file(options.plugin, pluginPath, fs::copy_options::overwrite_existing);
  fs::permissions(pluginPath, fs::perms(0755));
  WindowWatch windows;
  if (!windows.ok()) {
    std::fprintf(stderr, "corvada-bench-start: no display\n");
    return 2;
  }
  BenchSink sink;
  if (!sink.ok()) {
    std::fprintf(stderr, "corvada-bench-start: no loopback printer\n");
    return 2;
  }

  std::vector<double> withSettings, without, ratios, noFolders, folderRatios, sentFirst, dropFirst;
  int handedBefore = 0, rounds = 0;
  bool failed = false;
  for (int r = 0; r < options.rounds && !failed; ++r) {
    // The stores take turns, so that a slower moment of the machine falls
    // on each: the full one, without named settings, without hot folders.
    const std::pair<int, int> stores[] = {{options.settingsPerPrinter, options.hotFolders},
                                          {0, options.hotFolders},
                                          {options.settingsPerPrinter, 0}};
    for (const auto& [settings, hotFolders] : stores) {
      if (!WriteStore(options, root, pluginPath, sink.port(), settings, hotFolders)) {
        std::fprintf(stderr, "corvada-bench-start: cannot write the store\n");
        return 2;
      }
      std::fprintf(stderr, "corvada-bench-start: round %d, %d settings per printer, %d hot folders ...\n",
                   r + 1, settings, hotFolders);
      const Round round = Start(options, root, sink, windows, hotFolders > 0);
      if (!round.ok) {
        std::fprintf(stderr, "corvada-bench-start: the main window did not show (see %s/program.log)\n",
                     root.c_str());
        failed = true;
        break;
      }
      (hotFolders == 0 ? noFolders : settings ? withSettings : without).push_back(round.windowSeconds);
      if (settings && hotFolders) {
        ++rounds;
        if (round.firstSentSeconds >= 0) {
          sentFirst.push_back(round.firstSentSeconds);
          dropFirst.push_back(round.firstDropSeconds);
          if (round.firstSentSeconds < round.windowSeconds) ++handedBefore;
        }
      }
    }
    if (!failed) {
      ratios.push_back(withSettings.back() / without.back());
      folderRatios.push_back(withSettings.back() / noFolders.back());
    }
  }
  if (failed) return 2;

  // The exit: each number of hot folders and none take turns in every round.
  std::vector<int> exitStores = {0};
  exitStores.insert(exitStores.end(), options.exitFolders.begin(), options.exitFolders.end());
  std::vector<std::vector<double>> exitSeconds(exitStores.size());
  for (int r = 0; r < options.rounds; ++r) {
    for (std::size_t i = 0; i < exitStores.size(); ++i) {
      if (!WriteStore(options, root, pluginPath, sink.port(), options.settingsPerPrinter, exitStores[i])) {
        std::fprintf(stderr, "corvada-bench-start: cannot write the store\n");
        return 2;
      }
      std::fprintf(stderr, "corvada-bench-start: exit round %d, %d hot folders ...\n", r + 1, exitStores[i]);
      const double seconds = TimeExit(options, root, windows);
      if (seconds < 0) {
        std::fprintf(stderr,
                     "corvada-bench-start: the program did not start and end well (see %s/program.log)\n",
                     root.c_str());
        return 2;
      }
      exitSeconds[i].push_back(seconds);
    }
  }

  const double ours = Median(withSettings), base = Median(without), ratio = Median(ratios);
  const double folderBase = Median(noFolders), folderRatio = Median(folderRatios);
  bool met = ratio <= 2.0 && folderRatio <= 2.0;
  std::printf("%-58s | %-8s | %-8s | %-6s | %-6s | %s\n", "figure", "ours", "baseline", "ratio", "goal",
              "met");
  std::printf("%s\n", std::string(110, '-').c_str());
  const std::string figure = "main window shown: " + std::to_string(options.printers) + " printers, " +
                             std::to_string(options.printers * options.settingsPerPrinter) + " settings, " +
                             std::to_string(options.hotFolders) + " hot folders";
  std::printf("%-58s | %-8s | %-8s | %-6s | %-6s | %s\n", figure.c_str(), Format("%.2f s", ours).c_str(),
              Format("%.2f s", base).c_str(), Format("%.2fx", ratio).c_str(), "<= 2x",
              ratio <= 2.0 ? "yes" : "no");
  const std::string folderFigure = "  the same against no hot folders";
  std::printf("%-58s | %-8s | %-8s | %-6s | %-6s | %s\n", folderFigure.c_str(),
              Format("%.2f s", ours).c_str(), Format("%.2f s", folderBase).c_str(),
              Format("%.2fx", folderRatio).c_str(), "<= 2x", folderRatio <= 2.0 ? "yes" : "no");
  const double exitBase = Median(exitSeconds[0]);
  for (std::size_t i = 1; i < exitStores.size(); ++i) {
    const double exitOurs = Median(exitSeconds[i]);
    const bool goal = exitStores[i] >= kExitGoalFolders;
    const bool exitMet = exitOurs <= kExitGoalSeconds;
    if (goal) met = met && exitMet;
    const std::string exitFigure = "exit after SIGTERM: " + std::to_string(exitStores[i]) + " hot folders";
    std::printf(
        "%-58s | %-8s | %-8s | %-6s | %-6s | %s\n", exitFigure.c_str(), Format("%.2f s", exitOurs).c_str(),
        Format("%.2f s", exitBase).c_str(), Format("%.2fx", exitBase > 0 ? exitOurs / exitBase : 0).c_str(),
        goal ? Format("<= %.0f s", kExitGoalSeconds).c_str() : "-", goal ? (exitMet ? "yes" : "no") : "-");
  }
  std::printf(
      "\nbaseline: the same printers and hot folders without named settings, and the same printers and\n"
      "settings without hot folders; ratio: ours over the baseline, median of %d rounds, lower is better.\n"
      "The exit is timed from SIGTERM to the process's end, against the same store without hot folders;\n"
      "its goal holds from %d hot folders on.\n",
      options.rounds, kExitGoalFolders);
  if (sentFirst.empty()) {
    std::printf("No file dropped during start-up reached the printer within 15 s of the window showing.\n");
  } else {
    std::printf(
        "First file dropped during start-up (one every 100 ms from the start): dropped at %.2f s, at the\n"
        "printer at %.2f s, main window shown at %.2f s (medians); handed over before the window showed\n"
        "in %d of %d rounds.\n",
        Median(dropFirst), Median(sentFirst), ours, handedBefore, rounds);
  }
  return met ? 0 : 1;
}
