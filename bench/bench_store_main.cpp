// corvada-bench-store: how long the settings store and an export file take to
// read at the caps the store accepts, and how late a hostile store makes the
// main window. Run it by hand on a display (bench/run.sh builds it).
//
//   corvada-bench-store --work DIR [--rounds N] [--program FILE]
//
// Each file is read as an export (SettingsConfig::LoadFile) and as the store
// (the first opening of a store folder of its own). SavePrinters is timed
// with 2,000 network printers. The main window is timed
// as corvada-bench-start times it, with the deep store against an empty one.
// Exit code 0 when every accepted file was read in under 0.5 s, 1 when not,
// 2 when a run failed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/figures.h"
#include "bench/program_sandbox.h"
#include "common/mac_address.h"
#include "common/settings_store.h"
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
constexpr double kGoalSeconds = 0.5;

std::string Levels(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "/a";
  return text;
}

// A value that brings keys lines of text of size bytes up to about fill bytes.
std::string Padding(std::size_t size, std::size_t keys, std::size_t fill) {
  return std::string(size < fill ? std::min<std::size_t>((fill - size) / keys, 4000) : 0, 'v');
}

struct Shape {
  const char* name;
  std::function<std::string()> make;
};

constexpr std::size_t kNearCap = (4u << 20) - 65536;

const Shape kShapes[] = {
    {"10,000 headers 63 levels deep, 50,000 keys",
     [] {
       std::string text;
       const std::string levels = Levels(62);
       for (int g = 0; g < 10000; ++g) {
         text.append("[g").append(std::to_string(g)).append(levels).append("]\n");
         for (int k = 0; k < 5; ++k) text.append("k").append(std::to_string(k)).append("=1\n");
       }
       return text;
     }},
    {"9,954 groups in 158 deep headers, 50,000 keys, 4 MiB",
     [] {
       const std::string value = Padding(158 * 140 + 50000 * 12, 50000, kNearCap);
       std::string text;
       const std::string levels = Levels(62);
       int key = 0;
       for (int g = 0; g < 158; ++g) {
         text.append("[g").append(std::to_string(g)).append(levels).append("]\n");
         for (int k = 0; k < 317 && key < 50000; ++k, ++key)
           text.append("k").append(std::to_string(key)).append("=").append(value).append("\n");
       }
       return text;
     }},
    {"9,999 printer groups, 50,000 keys, 4 MiB",
     [] {
       const std::string value = Padding(9999 * 30 + 50000 * 14, 50000, kNearCap);
       std::string text;
       int key = 0;
       for (int p = 0; p < 9999; ++p) {
         text.append("[JobSettings/Printer").append(std::to_string(p)).append("]\n");
         for (int k = 0; k < 6 && key < 50000; ++k, ++key)
           text.append("Key").append(std::to_string(key)).append("=").append(value).append("\n");
       }
       return text;
     }},
    {"one group, 50,000 keys in falling order, 4 MiB",
     [] {
       const std::string value = Padding(50000 * 12, 50000, kNearCap);
       std::string text = "[HotFolder]\n";
       for (int k = 49999; k >= 0; --k)
         text.append("Path").append(std::to_string(k)).append("=").append(value).append("\n");
       return text;
     }},
};

std::string StorePath(const std::string& root) {
  return root + "/config-dirs/" + std::string(kAppVendorName) + "/" + std::string(kAppSettingsName) + ".conf";
}

void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct Reading {
  double seconds = 0;
  bool accepted = false;
};

Reading ReadAsExport(const std::string& path) {
  const Clock::time_point started = Clock::now();
  const bool accepted = SettingsConfig::LoadFile(path) != nullptr;
  return {Seconds(Clock::now() - started), accepted};
}

// The first opening of a store: probe, lock, read and parse.
Reading ReadAsStore(const std::string& root, const std::string& text) {
  fs::remove_all(root);  // each file is read by a program that starts afresh
  UseSandbox(root);
  WriteText(StorePath(root), text);
  const Clock::time_point started = Clock::now();
  SettingsHandlePtr handle = OpenAppSettings();
  const Reading reading{Seconds(Clock::now() - started), handle->IsConfigOk()};
  (void)handle.Release();  // only read: nothing to save
  return reading;
}

// Seconds SavePrinters takes for printers network printers, into an empty
// store and then once more over what it wrote (as the main window saves an
// unchanged list); negative when a save failed.
std::pair<double, double> TimeSavePrinters(const std::string& root, int printers) {
  fs::remove_all(root);
  UseSandbox(root);
  PrinterEntryList list;
  for (int p = 0; p < printers; ++p) {
    const std::string address = "127.0." + std::to_string(1 + p / 250) + "." + std::to_string(1 + p % 250);
    PrinterIdentity identity(Utf8ToWide("Printer " + std::to_string(p)), Utf8ToWide(address),
                             PrinterKind::Network);
    PrinterEntryPtr printer =
        MakeNetworkPrinterEntry(identity, nullptr, u"bench", 9100, 30, MacAddress{}, u"Generic PJL Printer");
    printer->SetStoredPlugin(root + "/drivers/libcorvada-generic-pjl.so", 0x3FF);
    list.push_back(std::move(printer));
  }
  Clock::time_point started = Clock::now();
  const bool first = SavePrinters(list);
  const double intoEmpty = Seconds(Clock::now() - started);
  started = Clock::now();
  const bool again = SavePrinters(list);
  const double saveAgain = Seconds(Clock::now() - started);
  return {first ? intoEmpty : -1, again ? saveAgain : -1};
}

// Seconds from the start of the program to its main window; negative when it
// did not show within a minute.
double TimeToWindow(const std::string& program, const std::string& root, const std::string& store,
                    WindowWatch& windows) {
  fs::remove_all(root);  // each file is read by a program that starts afresh
  UseSandbox(root);
  if (!store.empty()) WriteText(StorePath(root), store);
  const Clock::time_point started = Clock::now();
  const pid_t pid = SpawnProgram(program, root + "/program.log");
  if (pid < 0) return -1;
  double seconds = -1;
  while (Clock::now() - started < 60s) {
    if (windows.Shown(kTitle, pid)) {
      seconds = Seconds(Clock::now() - started);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return seconds;
}

int Usage() {
  std::fprintf(stderr, "usage: corvada-bench-store --work DIR [--rounds N] [--program FILE]\n");
  return 2;
}

}  // namespace

}  // namespace corvada

int main(int argc, char** argv) {
  using namespace corvada;
  std::string work, program = CORVADA_BENCH_PROGRAM;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i], value = argv[i + 1];
    if (arg == "--work") {
      work = value;
    } else if (arg == "--rounds" && std::atoi(value.c_str()) > 0) {
      rounds = std::atoi(value.c_str());
    } else if (arg == "--program") {
      program = value;
    } else {
      return Usage();
    }
  }
  if (work.empty() || argc % 2 == 0) return Usage();
  const std::string root = fs::absolute(work).string() + "/store";
  fs::create_directories(root);

  bool met = true;
  std::printf("%-56s | %-8s | %-10s | %-10s | %s\n", "file", "accepted", "as export", "as store", "< 0.5 s");
  std::printf("%s\n", std::string(100, '-').c_str());
  std::string deep;
  for (const Shape& shape : kShapes) {
    const std::string text = shape.make();
    if (deep.empty()) deep = text;
    const std::string file = root + "/export.hfcfg";
    WriteText(file, text);
    std::vector<double> asExport, asStore;
    bool accepted = true;
    for (int r = 0; r < rounds; ++r) {
      const Reading exported = ReadAsExport(file);
      const Reading stored = ReadAsStore(root + "/sandbox", text);
      asExport.push_back(exported.seconds);
      asStore.push_back(stored.seconds);
      accepted = accepted && exported.accepted && stored.accepted;
    }
    const double slowest = std::max(Median(asExport), Median(asStore));
    const bool ok = !accepted || slowest < kGoalSeconds;
    met = met && ok;
    char line[256];
    std::snprintf(line, sizeof line, "%-56s | %-8s | %8.3f s | %8.3f s | %s", shape.name,
                  accepted ? "yes" : "no", Median(asExport), Median(asStore),
                  accepted ? (ok ? "yes" : "no") : "-");
    std::printf("%s (%.2f MB)\n", line, static_cast<double>(text.size()) / 1e6);
  }

  {
    constexpr int kSavedPrinters = 2000;
    std::vector<double> intoEmpty, again;
    for (int r = 0; r < rounds; ++r) {
      const auto [a, b] = TimeSavePrinters(root + "/sandbox", kSavedPrinters);
      if (a < 0 || b < 0) {
        std::fprintf(stderr, "corvada-bench-store: SavePrinters failed\n");
        return 2;
      }
      intoEmpty.push_back(a);
      again.push_back(b);
    }
    std::printf("\nSavePrinters, %d network printers: %.3f s into an empty store, %.3f s saved again\n",
                kSavedPrinters, Median(intoEmpty), Median(again));
  }

  if (std::getenv("DISPLAY")) {
    WindowWatch windows;
    std::vector<double> withDeep, without;
    for (int r = 0; r < rounds && windows.ok(); ++r) {
      const double a = TimeToWindow(program, root + "/sandbox", deep, windows);
      const double b = TimeToWindow(program, root + "/sandbox", "", windows);
      if (a < 0 || b < 0) {
        std::fprintf(stderr,
                     "corvada-bench-store: the main window did not show (see %s/sandbox/program.log)\n",
                     root.c_str());
        return 2;
      }
      withDeep.push_back(a);
      without.push_back(b);
    }
    std::printf("\nmain window shown: %.2f s with the deep store, %.2f s with none (medians of %d rounds)\n",
                Median(withDeep), Median(without), rounds);
  }
  std::printf(
      "\nas export: SettingsConfig::LoadFile; as store: the first opening of a store of its own (medians of\n"
      "%d rounds). A file that is not accepted is refused before it is parsed.\n",
      rounds);
  fs::remove_all(root);
  return met ? 0 : 1;
}
