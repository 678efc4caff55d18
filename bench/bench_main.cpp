// corvada-bench: the benchmarks of the print road, each measured side by side
// with the tool a user would otherwise use, in one run, and printed as a
// table of ratios. bench/run.sh builds it, starts the private cupsd and runs
// it; see bench/README.md.
//
//   corvada-bench --work DIR [--rounds N] [--only
//   tcp,cmdline,firstbyte,spool,hot,dropmemory,memory,list,menu,history]
//                 [--tcp-mib N] [--spool-files N] [--hot-files N,N,..] [--drop-memory-files N] [--sparse-gib
//                 N]
//                 [--hot-baseline-max N] [--send PROGRAM] [--plugin LIB] [--program PROGRAM]
//
// Exit code 0 when every goal was met, 1 when one was missed, 2 when a run
// failed (a tool missing, a file lost or printed twice).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_process.h"
#include "bench/bench_sink.h"
#include "bench/figures.h"
#include "common/text.h"
#include "engine/config_persistence.h"
#include "engine/job_history.h"
#include "engine/local_printers.h"
#include "engine/plugin_discovery.h"
#include "engine/plugin_host.h"
#include "engine/print_queue.h"
#include "engine/printer_model.h"

extern char** environ;

namespace corvada {

namespace {

namespace fs = std::filesystem;
using Clock = BenchSink::Clock;
using namespace std::chrono_literals;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr char kMarker[] = "BENCH-FILE ";

struct Options {
  std::string work;
  std::string sendProgram = CORVADA_BENCH_SEND;
  std::string program = CORVADA_BENCH_PROGRAM;
  std::string plugin = CORVADA_BENCH_PLUGIN;
  int rounds = 3;
  std::set<std::string> only;
  std::uint64_t tcpMib = 1024;
  int spoolFiles = 500;
  std::vector<int> hotCounts = {1000, 10000, 100000};
  std::uint64_t hotFileKib = 10;
  // Larger drops are measured without the socat loop, which forks once per file.
  int hotBaselineMax = 10000;
  std::uint64_t sparseGib = 4;
  int dropMemoryFiles = 50000;

  bool Wants(const std::string& figure) const { return only.empty() || only.count(figure); }
};

struct Row {
  std::string figure;
  std::string ours;
  std::string baseline;
  std::string ratio;
  std::string goal;
  std::string met;  // "yes", "no", or "-" for figures without a goal
};

std::vector<Row> g_rows;
std::vector<std::string> g_notes;
bool g_goalMissed = false;
bool g_failed = false;

void AddRow(std::string figure, std::string ours, std::string baseline, std::string ratio, std::string goal,
            int met) {
  if (met == 0) g_goalMissed = true;
  g_rows.push_back({std::move(figure), std::move(ours), std::move(baseline), std::move(ratio),
                    std::move(goal),
                    met < 0 ? "-"
                    : met   ? "yes"
                            : "no"});
}

void Fail(const std::string& what) {
  g_failed = true;
  g_notes.push_back("FAILED: " + what);
  std::fprintf(stderr, "corvada-bench: %s\n", what.c_str());
}

// A file of size bytes that names itself in its first line, so the printer
// can tell which file a job carried.
bool WriteMarkedFile(const std::string& path, std::uint64_t size, int id) {
  std::string head = kMarker + std::to_string(id) + "\n";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<char> block(std::min<std::uint64_t>(size, 4 * kMiB));
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
  std::copy(head.begin(), head.begin() + static_cast<long>(std::min<std::size_t>(head.size(), block.size())),
            block.begin());
  bool ok = true;
  for (std::uint64_t written = 0; ok && written < size;) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - written));
    ok = write(fd, block.data(), piece) == static_cast<ssize_t>(piece);
    written += piece;
    if (written == piece) std::fill(block.begin(), block.begin() + static_cast<long>(head.size()), 'a');
  }
  return close(fd) == 0 && ok;
}

// Which marked files the connections carried: every id must be there once.
bool CheckExactlyOnce(const std::vector<BenchSink::Connection>& connections, int count,
                      std::uint64_t minimumBytes, const std::string& what) {
  std::map<int, int> seen;
  int unmarked = 0, shortJobs = 0;
  for (const BenchSink::Connection& connection : connections) {
    const std::size_t at = connection.head.find(kMarker);
    if (at == std::string::npos) {
      ++unmarked;
      continue;
    }
    ++seen[std::atoi(connection.head.c_str() + at + sizeof kMarker - 1)];
    if (connection.bytes < minimumBytes) ++shortJobs;
  }
  int missing = 0, twice = 0;
  for (int id = 0; id < count; ++id) {
    const int times = seen.count(id) ? seen[id] : 0;
    if (times == 0) ++missing;
    if (times > 1) twice += times - 1;
  }
  if (missing || twice || unmarked || shortJobs) {
    Fail(what + ": " + std::to_string(missing) + " file(s) missing, " + std::to_string(twice) +
         " extra cop(ies), " + std::to_string(unmarked) + " unknown and " + std::to_string(shortJobs) +
         " short job(s)");
    return false;
  }
  return true;
}

Clock::time_point LastByte(const std::vector<BenchSink::Connection>& connections) {
  Clock::time_point last{};
  for (const auto& connection : connections) last = std::max(last, connection.lastByte);
  return last;
}

Clock::time_point FirstAccepted(const std::vector<BenchSink::Connection>& connections) {
  Clock::time_point first = Clock::time_point::max();
  for (const auto& connection : connections) first = std::min(first, connection.accepted);
  return first;
}

std::string LogPath(const Options& options) { return options.work + "/bench.log"; }

std::size_t CountFiles(const std::string& folder);

// Waits until folder holds at least count regular files.
bool WaitForCount(const std::string& folder, std::size_t count, std::chrono::seconds limit) {
  const auto giveUp = Clock::now() + limit;
  while (CountFiles(folder) < count) {
    if (Clock::now() > giveUp) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// ---- 1. Raw TCP throughput ----

// The large file of the throughput figures, written once: empty when it
// cannot be.
std::string LargeFile(const Options& options) {
  const std::string file = options.work + "/tcp/data.prn";
  const std::uint64_t size = options.tcpMib * kMiB;
  std::error_code error;
  if (fs::exists(file, error) && fs::file_size(file, error) == size) return file;
  fs::create_directories(options.work + "/tcp");
  if (!WriteMarkedFile(file, size, 0)) return {};
  // On disk before any clock starts: writing back a gigabyte while the tools
  // run would slow whichever round it fell on.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  return synced ? file : std::string();
}

// One send of size bytes to the sink by argv: the rate in MiB/s up to the
// last byte at the printer (0 after a failure) and the peak memory of the
// process.
struct SendRun {
  double rate = 0;
  double sendRate = 0;      // from the connection to the last byte: the road itself
  double startSeconds = 0;  // from the start to the connection
  double peakMib = 0;
};
SendRun MeasureSend(const Options& options, BenchSink& sink, const std::vector<std::string>& argv,
                    std::uint64_t size, const std::string& what) {
  sink.Clear();
  const ProcessRun run = RunProcess(argv, LogPath(options));
  if (!run.ok() || !sink.WaitForClosed(1, 60s)) {
    Fail(what + " did not send the file");
    return {};
  }
  const auto connections = sink.Connections();
  if (connections.size() != 1 || connections[0].bytes < size) {
    Fail(what + " sent too little");
    return {};
  }
  // A tool that closes its end while the last megabytes still sit in the
  // socket buffers has not delivered them yet: the time runs until the
  // printer has the last byte, or until the tool ends, whichever is later.
  const double delivered = std::chrono::duration<double>(connections[0].lastByte - run.started).count();
  const double sending =
      std::chrono::duration<double>(connections[0].lastByte - connections[0].accepted).count();
  const double mib = static_cast<double>(size) / kMiB;
  return {mib / std::max(run.seconds, delivered), mib / sending,
          std::chrono::duration<double>(connections[0].accepted - run.started).count(),
          run.peakResidentKib / 1024.0};
}

void RawTcpThroughput(const Options& options) {
  const std::uint64_t size = options.tcpMib * kMiB;
  const std::string file = LargeFile(options);
  if (file.empty()) return Fail("cannot write the file of " + std::to_string(options.tcpMib) + " MiB");
  BenchSink sink;
  if (!sink.ok()) return Fail("no loopback sink");
  const std::string port = std::to_string(sink.port());
  const std::vector<std::string> ours{options.sendProgram, "--plugin", options.plugin, "--host",
                                      "127.0.0.1",         "--port",   port,           file};
  // The fast tool a user would pick: socat with a buffer as large as our
  // pieces. Its default 8 KiB buffer is kept as a row for context.
  const std::vector<std::string> socat{"socat", "-b", "1048576", "-u", file, "TCP:127.0.0.1:" + port};
  const std::vector<std::string> socatDefault{"socat", "-u", file, "TCP:127.0.0.1:" + port};

  std::vector<double> oursRate, baseRate, defaultRate, ratios, defaultRatios;
  auto measure = [&](const std::vector<std::string>& argv, const char* who) -> double {
    return MeasureSend(options, sink, argv, size, std::string("raw TCP: ") + who).rate;
  };
  // One uncounted run of each: the first run of a program pays for loading
  // it from disk, whichever it is.
  if (measure(ours, "the engine") <= 0 || measure(socat, "socat -b 1048576") <= 0) return;
  for (int round = 0; round < options.rounds && !g_failed; ++round) {
    // Alternating who goes first keeps a drifting machine from favouring one.
    double a, b;
    if (round % 2 == 0) {
      a = measure(ours, "the engine");
      b = measure(socat, "socat -b 1048576");
    } else {
      b = measure(socat, "socat -b 1048576");
      a = measure(ours, "the engine");
    }
    const double c = measure(socatDefault, "socat");
    if (a <= 0 || b <= 0 || c <= 0) return;
    oursRate.push_back(a);
    baseRate.push_back(b);
    defaultRate.push_back(c);
    ratios.push_back(a / b);
    defaultRatios.push_back(a / c);
  }
  const double ratio = Median(ratios);
  const std::string figure = "raw TCP, " + std::to_string(options.tcpMib) + " MiB file (MiB/s)";
  AddRow(figure, Format("%.0f", Median(oursRate)), Format("%.0f socat -b 1048576", Median(baseRate)),
         Format("%.2f", ratio), ">= 1.00 of socat -b 1048576", ratio >= 1.0);
  AddRow(figure, Format("%.0f", Median(oursRate)), Format("%.0f socat (8 KiB buffer)", Median(defaultRate)),
         Format("%.2f", Median(defaultRatios)), "(context)", -1);
}

// Stores a network printer on sink whose plug-in the program finds where it
// finds it, as a user sets it up; its identity, or nothing after a Fail.
std::optional<PrinterIdentity> StoreSinkPrinter(const Options& options, const BenchSink& sink,
                                                const std::string& figure) {
  setenv("CORVADA_DRIVER_DIR", fs::path(options.plugin).parent_path().c_str(), 1);
  InstallDiscoveredPluginLookup();
  PluginHandlePtr plugin = LoadDiscoveredPlugin(options.plugin);
  if (!plugin) {
    Fail(figure + ": the plug-in " + options.plugin + " is not found as the program finds it");
    return std::nullopt;
  }
  const PrinterIdentity identity(u"Bench printer", u"127.0.0.1", PrinterKind::Network);
  PrinterEntryPtr printer =
      MakeNetworkPrinterEntry(identity, plugin, u"bench", static_cast<std::uint32_t>(sink.port()), 0,
                              MacAddress{}, u"Generic PJL Printer");
  if (!SavePrinters({printer})) {
    Fail(figure + ": the printer cannot be stored");
    return std::nullopt;
  }
  return identity;
}

// ---- 1b. Command-line printing ----

// The program as shortcuts and the file manager start it ("/P:" printer
// "/S:" setting FILE), against the job sender alone on the same file and
// printer: the same road, so the same speed, with the program's start-up
// (the GUI toolkit, the printers) in its time.
void CommandLineThroughput(const Options& options) {
  const std::uint64_t size = options.tcpMib * kMiB;
  const std::string file = LargeFile(options);
  if (file.empty()) return Fail("cannot write the file of " + std::to_string(options.tcpMib) + " MiB");
  BenchSink sink;
  if (!sink.ok()) return Fail("no loopback sink");
  const std::optional<PrinterIdentity> identity = StoreSinkPrinter(options, sink, "command line");
  if (!identity) return;
  const std::vector<std::string> ours{options.program, "/P:" + identity->ToIdString(),
                                      "/S:" + std::string(kDefaultSettingId), file};
  const std::vector<std::string> sender{
      options.sendProgram,         "--plugin", options.plugin, "--host", "127.0.0.1", "--port",
      std::to_string(sink.port()), file};
  // What a user would run instead: the fast tool, as for raw TCP.
  const std::vector<std::string> socat{"socat", "-b", "1048576",
                                       "-u",    file, "TCP:127.0.0.1:" + std::to_string(sink.port())};
  auto measure = [&](const std::vector<std::string>& argv, const char* who) {
    return MeasureSend(options, sink, argv, size, std::string("command line: ") + who);
  };
  // One uncounted run of each, as for raw TCP.
  if (measure(ours, "the program").rate <= 0 || measure(sender, "the job sender").rate <= 0 ||
      measure(socat, "socat -b 1048576").rate <= 0)
    return;
  std::vector<double> oursRate, baseRate, ratios, oursSend, baseSend, sendRatios, oursStart, baseStart,
      oursPeak, basePeak, socatRate, socatRatios;
  for (int round = 0; round < options.rounds && !g_failed; ++round) {
    SendRun a, b, c;
    if (round % 2 == 0) {
      a = measure(ours, "the program");
      c = measure(socat, "socat -b 1048576");
      b = measure(sender, "the job sender");
    } else {
      c = measure(socat, "socat -b 1048576");
      a = measure(ours, "the program");
      b = measure(sender, "the job sender");
    }
    if (a.rate <= 0 || b.rate <= 0 || c.rate <= 0) return;
    socatRate.push_back(c.rate);
    socatRatios.push_back(a.rate / c.rate);
    oursRate.push_back(a.rate);
    baseRate.push_back(b.rate);
    ratios.push_back(a.rate / b.rate);
    oursSend.push_back(a.sendRate);
    baseSend.push_back(b.sendRate);
    sendRatios.push_back(a.sendRate / b.sendRate);
    oursStart.push_back(a.startSeconds);
    baseStart.push_back(b.startSeconds);
    oursPeak.push_back(a.peakMib);
    basePeak.push_back(b.peakMib);
  }
  const std::string figure = "command line, " + std::to_string(options.tcpMib) + " MiB file";
  const double sendRatio = Median(sendRatios);
  AddRow(figure + ", connection to last byte (MiB/s)", Format("%.0f", Median(oursSend)),
         Format("%.0f job sender", Median(baseSend)), Format("%.2f", sendRatio), ">= 0.90 of the job sender",
         sendRatio >= 0.9);
  // The program users start, whole process, against the tool they would run.
  const double socatRatio = Median(socatRatios);
  AddRow(figure + ", whole process (MiB/s)", Format("%.0f", Median(oursRate)),
         Format("%.0f socat -b 1048576", Median(socatRate)), Format("%.2f", socatRatio),
         ">= 1.00 of socat -b 1048576", socatRatio >= 1.0);
  AddRow(figure + ", whole process (MiB/s)", Format("%.0f", Median(oursRate)),
         Format("%.0f job sender", Median(baseRate)), Format("%.2f", Median(ratios)),
         "(context: start-up below)", -1);
  AddRow("command line, start to connection (s)", Format("%.3f", Median(oursStart)),
         Format("%.3f job sender", Median(baseStart)), Format("%.2f", Median(baseStart) / Median(oursStart)),
         "(context: the GUI toolkit)", -1);
  AddRow("command line, peak memory of the process (MiB)", Format("%.1f", Median(oursPeak)),
         Format("%.1f job sender", Median(basePeak)),
         Format("%+.1f MiB", Median(oursPeak) - Median(basePeak)), "(context: the GUI toolkit)", -1);
}

// ---- 1c. First byte of a small command-line print ----

// One busy loop per core for as long as it lives: the machine of a user who
// prints while a build runs.
class BusyCores {
 public:
  BusyCores() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
      const pid_t child = fork();
      if (child == 0) {
        for (;;) asm volatile("" ::: "memory");
      }
      if (child > 0) m_children.push_back(child);
    }
  }
  ~BusyCores() {
    for (const pid_t child : m_children) kill(child, SIGKILL);
    for (const pid_t child : m_children) waitpid(child, nullptr, 0);
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;
  std::size_t count() const { return m_children.size(); }

 private:
  std::vector<pid_t> m_children;
};

// Small files printed from the command line while every core is busy: the
// job is sent while the user interface loads, and its first byte must reach
// the printer at once, not wait for that loading (which holds the dynamic
// loader's lock) nor sit corked in the connection for the kernel's 200 ms.
void CommandLineFirstByte(const Options& options) {
  BenchSink sink;
  if (!sink.ok()) return Fail("no loopback sink");
  const std::optional<PrinterIdentity> identity = StoreSinkPrinter(options, sink, "first byte");
  if (!identity) return;
  const std::string folder = options.work + "/firstbyte";
  fs::create_directories(folder);
  struct Size {
    std::uint64_t bytes;
    int prints;
    const char* name;
  };
  constexpr Size kSizes[] = {{10 * 1024, 12, "10 KiB"}, {kMiB, 6, "1 MiB"}};
  // One uncounted print: the first start pays for reading the program from disk.
  const std::string warmFile = folder + "/warm.prn";
  if (!WriteMarkedFile(warmFile, 10 * 1024, 0)) return Fail("cannot write " + warmFile);
  const std::vector<std::string> prefix{options.program, "/P:" + identity->ToIdString(),
                                        "/S:" + std::string(kDefaultSettingId)};
  auto print = [&](const std::string& file, std::uint64_t size, double& firstByteMs) {
    sink.Clear();
    std::vector<std::string> argv = prefix;
    argv.push_back(file);
    const ProcessRun run = RunProcess(argv, LogPath(options));
    if (!run.ok() || !sink.WaitForClosed(1, 60s)) return false;
    const auto connections = sink.Connections();
    if (connections.size() != 1 || connections[0].bytes < size) return false;
    firstByteMs =
        std::chrono::duration<double, std::milli>(connections[0].firstByte - connections[0].accepted).count();
    return true;
  };
  double ignored = 0;
  if (!print(warmFile, 10 * 1024, ignored)) return Fail("first byte: the program did not print");
  const BusyCores busy;
  for (const Size& size : kSizes) {
    const std::string file = folder + "/" + std::to_string(size.bytes) + ".prn";
    if (!WriteMarkedFile(file, size.bytes, 0)) return Fail("cannot write " + file);
    std::vector<double> times;
    int late = 0;
    for (int i = 0; i < size.prints; ++i) {
      double ms = 0;
      if (!print(file, size.bytes, ms))
        return Fail(std::string("first byte: the program did not print ") + size.name);
      times.push_back(ms);
      if (ms > 100) ++late;
    }
    const double worst = *std::max_element(times.begin(), times.end());
    AddRow("command line, " + std::to_string(size.prints) + " prints of " + size.name + ", " +
               std::to_string(busy.count()) + " busy loops: connection to first byte (ms, worst)",
           Format("%.1f", worst), Format("median %.1f", Median(times)), std::to_string(late) + " late",
           "every one <= 100 ms", late == 0);
  }
}

// ---- 2. Spooler jobs ----

void SpoolerJobs(const Options& options) {
  const char* server = std::getenv("CUPS_SERVER");
  if (!server || !*server)
    return Fail("spooler: CUPS_SERVER is not set (bench/run.sh starts a private cupsd)");
  BenchSink sink;
  if (!sink.ok()) return Fail("no loopback sink");
  const std::string queue = "CorvadaBench" + std::to_string(getpid());
  const ProcessRun added = RunProcess(
      {"lpadmin", "-h", server, "-p", queue, "-E", "-v", "socket://127.0.0.1:" + std::to_string(sink.port())},
      LogPath(options));
  if (!added.ok()) return Fail("spooler: lpadmin could not add the raw queue " + queue);

  const std::string folder = options.work + "/spool";
  fs::create_directories(folder);
  std::vector<std::string> files;
  constexpr std::uint64_t kSize = 4096;
  for (int i = 0; i < options.spoolFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/job-%04d.prn", i);
    files.push_back(folder + name);
    if (!WriteMarkedFile(files.back(), kSize, i)) return Fail("cannot write " + files.back());
  }
  const auto count = static_cast<std::size_t>(options.spoolFiles);
  struct Times {
    double submitted = 0;
    double completed = 0;
  };
  auto complete = [&](Clock::time_point start, const char* who) -> double {
    if (!sink.WaitForClosed(count, 600s)) {
      Fail(std::string("spooler: the jobs of ") + who + " did not all reach the printer");
      return 0;
    }
    const auto connections = sink.Connections();
    if (!CheckExactlyOnce(connections, options.spoolFiles, kSize, std::string("spooler, ") + who)) return 0;
    return Seconds(LastByte(connections) - start);
  };

  Times ours, base;
  {
    sink.Clear();
    std::vector<std::string> argv{options.sendProgram, "--plugin", options.plugin, "--queue", queue};
    argv.insert(argv.end(), files.begin(), files.end());
    const auto start = Clock::now();
    const ProcessRun run = RunProcess(argv, LogPath(options));
    if (!run.ok()) return Fail("spooler: the engine did not submit every job");
    ours.submitted = run.seconds;
    ours.completed = complete(start, "the engine");
  }
  if (g_failed) return;
  {
    // What a user's script does: one lp per file.
    sink.Clear();
    const auto start = Clock::now();
    for (const std::string& file : files) {
      if (!RunProcess({"lp", "-d", queue, "-o", "raw", file}, LogPath(options)).ok())
        return Fail("spooler: lp did not submit " + file);
    }
    base.submitted = Seconds(Clock::now() - start);
    base.completed = complete(start, "lp");
  }
  RunProcess({"lpadmin", "-h", server, "-x", queue}, LogPath(options));
  if (g_failed) return;
  const double n = options.spoolFiles;
  const double submitRatio = base.submitted / ours.submitted;
  AddRow(std::to_string(options.spoolFiles) + " spooler jobs submitted (jobs/s)",
         Format("%.0f", n / ours.submitted), Format("%.0f lp", n / base.submitted),
         Format("%.2f", submitRatio), "> 1.00 of lp -o raw", submitRatio > 1.0);
  AddRow(std::to_string(options.spoolFiles) + " spooler jobs completed (jobs/s)",
         Format("%.0f", n / ours.completed), Format("%.0f lp", n / base.completed),
         Format("%.2f", base.completed / ours.completed), "(bound by cupsd)", -1);
}

// ---- 3. Hot folder ----

// The program users start, in the background of a benchmark: started with
// the environment of the run, ended with SIGTERM (or SIGKILL when it hangs).
class RunningProgram {
 public:
  RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& log) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~RunningProgram() { Stop(); }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  bool ok() const { return m_pid > 0; }
  pid_t pid() const { return m_pid; }
  // Ends it as the end of a session does; true when it ended by itself.
  bool Stop() {
    if (m_pid <= 0) return true;
    kill(m_pid, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 600 && !ended; ++i) {
      ended = waitpid(m_pid, nullptr, WNOHANG) == m_pid;
      if (!ended) std::this_thread::sleep_for(50ms);
    }
    if (!ended) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
    return ended;
  }

 private:
  pid_t m_pid = -1;
};

struct HotFolderFigures {
  double filesPerSecond = 0;  // after hand-over: first connection to last byte
  double dropToLastByte = 0;  // from the first file written to the last byte at the printer
  double handOver = 0;        // from the first file written to the first connection
};

std::size_t CountFiles(const std::string& folder) {
  std::size_t n = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) n += entry.is_regular_file(error);
  return n;
}

// Writes count marked files (ids 0 to count - 1) into folder; the time the
// first one was begun.
bool WriteDrop(const std::string& folder, int count, std::uint64_t size, const std::string& prefix,
               Clock::time_point& begun) {
  begun = Clock::now();
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "-%06d.prn", i);
    if (!WriteMarkedFile(folder + "/" + prefix + name, size, i)) {
      Fail("hot folder: cannot write a file");
      return false;
    }
  }
  return true;
}

HotFolderFigures FiguresOf(const std::vector<BenchSink::Connection>& connections, int count,
                           Clock::time_point drop) {
  const auto first = FirstAccepted(connections);
  const auto last = LastByte(connections);
  return {count / Seconds(last - first), Seconds(last - drop), Seconds(first - drop)};
}

// A line of /proc/PID/status in KiB ("VmRSS", "VmHWM"); -1 when unreadable.
long StatusKib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, field.size() + 1, field + ":") == 0)
      return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

// The program users start, watching one hot folder that prints to the sink,
// started and warmed up: it printed a first file, so it watches.
class HotFolderProgram {
 public:
  HotFolderProgram(const Options& options, BenchSink& sink, const std::string& folder)
      : m_options(options), m_sink(sink), m_folder(folder) {}

  bool Start() {
    const std::uint64_t size = m_options.hotFileKib * 1024;
    fs::create_directories(m_folder);
    const PrinterIdentity identity(u"Bench printer", u"127.0.0.1", PrinterKind::Network);
    PrinterEntryPtr printer =
        MakeNetworkPrinterEntry(identity, nullptr, u"bench", static_cast<std::uint32_t>(m_sink.port()), 0,
                                MacAddress{}, u"Generic PJL Printer");
    printer->SetStoredPlugin(m_options.plugin, 0x3FF);
    HotFolderEntry stored{m_folder, identity.ToIdString(), std::string(kDefaultSettingId), true, u""};
    if (!SavePrinters({printer}) || !SaveHotFolders({stored})) {
      Fail("hot folder: the configuration cannot be stored");
      return false;
    }
    m_sink.Clear();
    m_program = std::make_unique<RunningProgram>(m_options.program, std::vector<std::string>{"-StartToTray"},
                                                 LogPath(m_options));
    if (!m_program->ok()) {
      Fail("hot folder: " + m_options.program + " does not start");
      return false;
    }
    // Watching once a first file went through: files there before it watches
    // are not printed, so one is dropped every few seconds until one is.
    bool watching = false;
    for (int k = 0; k < 40 && !watching; ++k)
      watching = WriteMarkedFile(m_folder + "/warm-up-" + std::to_string(k) + ".prn", size, 1'000'000 + k) &&
                 m_sink.WaitForClosed(1, 3s);
    if (!watching) {
      Fail("hot folder: the program does not print from its hot folder");
      return false;
    }
    std::this_thread::sleep_for(6s);  // the other warm-up files it took are printed by now
    m_moved = CountFiles(SentFolder());
    return true;
  }

  // Drops count files and waits until each was printed once and moved.
  bool Drop(int count, int round, HotFolderFigures& figures) {
    m_sink.Clear();
    Clock::time_point drop;
    if (!WriteDrop(m_folder, count, m_options.hotFileKib * 1024, "drop-" + std::to_string(round), drop))
      return false;
    const bool arrived =
        m_sink.WaitForClosed(static_cast<std::size_t>(count), std::chrono::seconds(600 + count / 20));
    // Moved after the printer had them: the last moves follow the last byte.
    m_moved += static_cast<std::size_t>(count);
    const bool allMoved = arrived && WaitForCount(SentFolder(), m_moved, 120s);
    if (!arrived) {
      Fail("hot folder: not every file reached the printer");
      return false;
    }
    const auto connections = m_sink.Connections();
    if (!CheckExactlyOnce(connections, count, m_options.hotFileKib * 1024, "hot folder")) return false;
    if (!allMoved) {
      Fail("hot folder: " + std::to_string(CountFiles(SentFolder())) + " of " + std::to_string(m_moved) +
           " files were moved after sending");
      return false;
    }
    figures = FiguresOf(connections, count, drop);
    return true;
  }

  pid_t pid() const { return m_program ? m_program->pid() : -1; }

  ~HotFolderProgram() {
    m_program.reset();
    std::error_code error;
    fs::remove_all(m_folder, error);
  }

 private:
  std::string SentFolder() const { return m_folder + "/Sent Files"; }

  const Options& m_options;
  BenchSink& m_sink;
  std::string m_folder;
  std::unique_ptr<RunningProgram> m_program;
  std::size_t m_moved = 0;  // files in the sub-folder by now
};

// Runs a baseline tool on a drop of count files in folder, timed the same way
// as ours from the first file written; movedTo, when not empty, is the
// sub-folder every file must end in.
bool MeasureBaselineLoop(const Options& options, BenchSink& sink, int count, const std::string& folder,
                         const std::vector<std::string>& command, const std::string& what,
                         const std::string& movedTo, HotFolderFigures& figures) {
  fs::create_directories(folder);
  sink.Clear();
  Clock::time_point drop;
  if (!WriteDrop(folder, count, options.hotFileKib * 1024, "drop", drop)) return false;
  const ProcessRun run = RunProcess(command, LogPath(options));
  if (!run.ok() || !sink.WaitForClosed(static_cast<std::size_t>(count), 600s) ||
      (!movedTo.empty() && CountFiles(folder + "/" + movedTo) != static_cast<std::size_t>(count))) {
    Fail("hot folder: the " + what + " failed");
    return false;
  }
  const auto connections = sink.Connections();
  if (!CheckExactlyOnce(connections, count, options.hotFileKib * 1024, "hot folder, " + what)) return false;
  figures = FiguresOf(connections, count, drop);
  std::error_code error;
  fs::remove_all(folder, error);
  return true;
}

// What a user's script does with the same files: one socat per file.
bool MeasureSocatLoop(const Options& options, BenchSink& sink, int count, HotFolderFigures& figures) {
  const std::string folder = options.work + "/hot/socat-" + std::to_string(count);
  return MeasureBaselineLoop(
      options, sink, count, folder,
      {"sh", "-c", "for f in \"$1\"/*; do socat -u \"$f\" TCP:127.0.0.1:\"$2\" || exit 1; done", "sh", folder,
       std::to_string(sink.port())},
      "socat loop", "", figures);
}

// A C loop that connects, sends and moves each file of the folder into a
// sub-folder it made once. orderly, the baseline of the rate: it also shuts
// down its sending side and waits for the printer's orderly close per file,
// as our sender does.
bool MeasureCLoop(const Options& options, BenchSink& sink, int count, HotFolderFigures& figures,
                  bool orderly = false) {
  const std::string folder = options.work + "/hot/c-loop-" + std::to_string(count);
  std::vector<std::string> command{CORVADA_BENCH_C_LOOP, folder, std::to_string(sink.port()), "Sent Files"};
  if (orderly) command.push_back("--orderly");
  return MeasureBaselineLoop(options, sink, count, folder, command, "C loop", "Sent Files", figures);
}

void PrepareHotFolderRuns(const Options& options) {
  // The program finds the plug-in where it is installed, keeps its state in
  // the work folder and runs with the display of the benchmark.
  setenv("CORVADA_DRIVER_DIR", fs::path(options.plugin).parent_path().c_str(), 1);
  const std::string runtime = options.work + "/runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

void HotFolder(const Options& options) {
  if (!fs::exists(options.plugin)) return Fail("hot folder: the plug-in " + options.plugin + " is missing");
  PrepareHotFolderRuns(options);
  BenchSink sink;
  if (!sink.ok()) return Fail("no loopback sink");
  double reference = 0;
  for (const int count : options.hotCounts) {
    // A single round of a small drop varies twice over on a shared machine:
    // the rates are medians of rounds, each round against a round of the C
    // loop; the largest drops take one round.
    const int rounds = count <= 10000 ? std::max(options.rounds, 3) : 1;
    std::vector<double> oursRate, loopRate, ratios, oursDrop, loopDrop, handOver, orderlyRate, orderlyRatios;
    {
      HotFolderProgram program(options, sink, options.work + "/hot/watched-" + std::to_string(count));
      if (!program.Start()) return;
      for (int round = 0; round < rounds; ++round) {
        HotFolderFigures ours, loop, orderly;
        if (!program.Drop(count, round, ours) || !MeasureCLoop(options, sink, count, loop) ||
            !MeasureCLoop(options, sink, count, orderly, true))
          return;
        orderlyRate.push_back(orderly.filesPerSecond);
        orderlyRatios.push_back(ours.filesPerSecond / orderly.filesPerSecond);
        oursRate.push_back(ours.filesPerSecond);
        loopRate.push_back(loop.filesPerSecond);
        ratios.push_back(ours.filesPerSecond / loop.filesPerSecond);
        oursDrop.push_back(ours.dropToLastByte);
        loopDrop.push_back(loop.dropToLastByte);
        handOver.push_back(ours.handOver);
      }
    }
    HotFolderFigures socat;
    const bool withSocat = count <= options.hotBaselineMax;
    if (withSocat && !MeasureSocatLoop(options, sink, count, socat)) return;
    const double rate = Median(oursRate), ratio = Median(orderlyRatios);
    const bool first = count == options.hotCounts.front();
    if (first) reference = rate;
    const std::string files = std::to_string(count) + " x " + std::to_string(options.hotFileKib) + " KiB" +
                              (rounds > 1 ? ", median of " + std::to_string(rounds) + " rounds" : "");
    // The goal is set against the loop that does the same work: a sender
    // that never counts a job the printer did not take whole waits for its
    // close, which the plain loop does not.
    AddRow("hot folder, " + files + " (files/s after hand-over)", Format("%.0f", rate),
           Format("%.0f C loop, orderly", Median(orderlyRate)), Format("%.2f", ratio),
           ">= 0.60 of the C loop doing the same work, each once", ratio >= 0.6);
    AddRow("hot folder, " + files +
               ", C loop that does not wait for the printer's close (files/s after hand-over)",
           Format("%.0f", rate), Format("%.0f C loop, plain", Median(loopRate)),
           Format("%.2f", Median(ratios)), "(context: a job counted before the printer took it)", -1);
    AddRow("hot folder, " + files + ", linearity (files/s)", Format("%.0f", rate),
           first ? "(reference of the rows below)" : Format("%.0f first row", reference),
           first ? "-" : Format("%.2f", rate / reference), first ? "-" : ">= 0.67 of the first row",
           first ? -1 : rate >= 0.67 * reference);
    AddRow("hot folder, " + files + ", drop to last byte (s)", Format("%.2f", Median(oursDrop)),
           Format("%.2f C loop", Median(loopDrop)), Format("%.2f", Median(loopDrop) / Median(oursDrop)),
           "(ours includes the settle time)", -1);
    if (withSocat)
      AddRow("hot folder, " + std::to_string(count) + " files, socat loop (files/s after hand-over)",
             Format("%.0f", rate), Format("%.0f socat loop", socat.filesPerSecond),
             Format("%.2f", rate / socat.filesPerSecond), "(context: one socat per file)", -1);
    g_notes.push_back("hot folder, " + std::to_string(count) + " files: the first job left " +
                      Format("%.2f", Median(handOver)) +
                      " s after the drop began (settle time 2.5 s, checked every 2.5 s)");
  }
}

// The memory a drop costs the running program: its resident memory while
// idle, the peak while a drop of files waits and is printed, and what it
// holds once the drop is done (after an idle scan of the folder).
void DropMemory(const Options& options) {
  if (!fs::exists(options.plugin)) return Fail("drop memory: the plug-in " + options.plugin + " is missing");
  PrepareHotFolderRuns(options);
  BenchSink sink;
  if (!sink.ok()) return Fail("no loopback sink");
  const int count = options.dropMemoryFiles;
  HotFolderProgram program(options, sink, options.work + "/hot/memory-" + std::to_string(count));
  if (!program.Start()) return;
  const std::string clearRefs = "/proc/" + std::to_string(program.pid()) + "/clear_refs";
  const long idle = StatusKib(program.pid(), "VmRSS");
  // The peak from now on, not the start-up's.
  if (idle <= 0 || !(std::ofstream(clearRefs) << "5" << std::flush))
    return Fail("drop memory: cannot read /proc");
  HotFolderFigures figures;
  if (!program.Drop(count, 0, figures)) return;
  const long peak = StatusKib(program.pid(), "VmHWM");
  // Settled: the watcher's idle time-out (10 s) scanned the folder again.
  std::this_thread::sleep_for(15s);
  const long after = StatusKib(program.pid(), "VmRSS");
  const double grown = (peak - idle) / 1024.0, kept = (after - idle) / 1024.0;
  const std::string what = "hot folder, " + std::to_string(count) + "-file drop, memory above idle (MiB)";
  AddRow(what + ", peak", Format("%.1f", grown), Format("%.1f idle", idle / 1024.0),
         Format("%.0f B per file", grown * kMiB / count), "<= 48 MiB (< 1 KiB per file)", grown <= 48);
  AddRow(what + ", after the drop", Format("%.1f", kept), Format("%.1f idle", idle / 1024.0), "-",
         "<= 8 MiB (returned)", kept <= 8);
}

// ---- 4. Memory ----

void Memory(const Options& options) {
  const std::string folder = options.work + "/memory";
  fs::create_directories(folder);
  const std::string sparse = folder + "/sparse.prn";
  const std::string small = folder + "/small.prn";
  const std::uint64_t sparseSize = options.sparseGib * 1024 * kMiB;
  {
    const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool ok = fd >= 0 && ftruncate(fd, static_cast<off_t>(sparseSize)) == 0;
    if (fd >= 0) close(fd);
    if (!ok) return Fail("cannot make the sparse file " + sparse);
  }
  if (!WriteMarkedFile(small, kMiB, 0)) return Fail("cannot write " + small);
  BenchSink sink;
  if (!sink.ok()) return Fail("no loopback sink");
  auto peak = [&](const std::string& file, std::uint64_t size) -> double {
    sink.Clear();
    const ProcessRun run = RunProcess({options.sendProgram, "--plugin", options.plugin, "--host", "127.0.0.1",
                                       "--port", std::to_string(sink.port()), file},
                                      LogPath(options));
    if (!run.ok() || !sink.WaitForClosed(1, 600s) || sink.Connections()[0].bytes < size) {
      Fail("memory: the engine did not send " + file);
      return 0;
    }
    return run.peakResidentKib / 1024.0;
  };
  std::vector<double> big, little;
  for (int round = 0; round < std::max(1, options.rounds / 2) && !g_failed; ++round) {
    big.push_back(peak(sparse, sparseSize));
    little.push_back(peak(small, kMiB));
  }
  if (g_failed) return;
  const double difference = Median(big) - Median(little);
  AddRow("peak memory, " + std::to_string(options.sparseGib) + " GiB sparse file (MiB)",
         Format("%.1f", Median(big)), Format("%.1f for 1 MiB", Median(little)),
         Format("%+.1f MiB", difference), "differ by < 16 MiB", difference < 16);
}

// The owner-drawn list, measured by its own program on the display: one
// tab-separated row per figure on its output.
void List(const Options& options) {
  const std::string out = options.work + "/list.txt";
  std::error_code error;
  fs::remove(out, error);
  const ProcessRun run = RunProcess({CORVADA_BENCH_LIST, "--rounds", std::to_string(options.rounds)}, out);
  std::ifstream in(out);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      cells.push_back(line.substr(start, tab - start));
    cells.push_back(line.substr(start));
    if (cells.size() != 6) continue;
    AddRow(cells[0], cells[1], cells[2], cells[3], cells[4], cells[5] == "yes");
    ++rows;
  }
  if (!run.ok() || rows == 0) Fail("list: the list benchmark did not run (is there a display?)");
}

// ---- 6. The file manager's menu query ----

// The item query of the GNOME Files extension, timed in a small host that
// calls it as the file manager does, side by side with an extension that
// returns one fixed item, under the same conditions. Every case runs in
// processes of its own, as the extension keeps what it learnt per process.
struct MenuTimes {
  double median = 0;
  double p99 = 0;
  double max = 0;
  int items = 0;
  bool ok = false;
};

MenuTimes RunMenuHost(const Options& options, const std::string& extension, const std::string& file,
                      int waitItems, const std::string& holdLockStore) {
  const std::string out = options.work + "/menu/host.txt";
  std::error_code error;
  fs::remove(out, error);
  std::vector<std::string> argv = {
      CORVADA_BENCH_MENU_HOST,  extension, file, "--calls", "20000", "--wait-items",
      std::to_string(waitItems)};
  if (!holdLockStore.empty()) {
    argv.push_back("--hold-lock");
    argv.push_back(holdLockStore);
  }
  const ProcessRun run = RunProcess(argv, out);
  MenuTimes times;
  std::ifstream in(out);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  times.ok = run.ok() && std::sscanf(last.c_str(), "%lf %lf %lf %d", &times.median, &times.p99, &times.max,
                                     &times.items) == 4;
  if (!times.ok) Fail("menu: the host did not finish with " + extension + ": " + last);
  return times;
}

void Menu(const Options& options) {
  const char* server = std::getenv("CUPS_SERVER");
  if (!server || !*server) return Fail("menu: CUPS_SERVER is not set (bench/run.sh starts a private cupsd)");
  const std::string privateServer = server;
  const std::string base = options.work + "/menu";
  const std::string lib = base + "/lib", drivers = base + "/drivers";
  std::error_code error;
  fs::create_directories(lib, error);
  fs::create_directories(drivers, error);
  fs::permissions(base,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  error);
  const std::string ours = lib + "/libcorvada-hot-folder-nautilus.so";
  const std::string plugin = drivers + "/" + fs::path(options.plugin).filename().string();
  for (const auto& [from, to] :
       std::vector<std::pair<std::string, std::string>>{{CORVADA_BENCH_VELTRIX, lib + "/libVeltrix.so"},
                                                        {CORVADA_BENCH_EXTENSION, ours},
                                                        {"/bin/true", lib + "/Corvada Hot Folder"},
                                                        {options.plugin, plugin}})
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  setenv("CORVADA_DRIVER_DIR", drivers.c_str(), 1);
  const std::string file = base + "/document.pdf";
  std::ofstream(file) << "%PDF-1.4\n";

  // Three printers the program stored, two settings each.
  PrinterEntryList stored;
  for (int i = 0; i < 3; ++i) {
    const std::u16string address = Utf8ToWide("192.168.30." + std::to_string(10 + i));
    PrinterEntryPtr printer =
        MakeNetworkPrinterEntry(PrinterIdentity(u"Stored " + address, address, PrinterKind::Network), nullptr,
                                u"bench", 9100, 0, MacAddress{}, u"Generic");
    printer->AddOrUpdateSetting("8C1F3A52-0B7E-4E0A-9A43-2D6A1B0C9E1" + std::to_string(i), u"Two copies",
                                u"bench", ByteBuffer(), SettingKind::User);
    printer->SetStoredPlugin(plugin, 0x3FF);
    stored.push_back(printer);
  }
  if (!SavePrinters(stored)) return Fail("menu: cannot store the printers");
  const std::string store = OpenAppSettings()->config()->FilePath();

  // Forty queues whose PPD names the plug-in.
  std::string ppdText;
  {
    std::ifstream in(CORVADA_BENCH_PPD);
    std::stringstream text;
    text << in.rdbuf() << "*CorvadaPlugin: \"" << fs::path(plugin).filename().string() << "\"\n";
    ppdText = text.str();
  }
  const std::string ppd = base + "/queue.ppd";
  std::ofstream(ppd) << ppdText;
  std::vector<std::string> queues;
  for (int i = 0; i < 40; ++i) {
    const std::string queue = "MenuBench" + std::to_string(i);
    if (!RunProcess(
             {"lpadmin", "-h", privateServer, "-p", queue, "-E", "-v", "socket://127.0.0.1:9", "-P", ppd},
             LogPath(options))
             .ok())
      return Fail("menu: lpadmin could not add " + queue);
    queues.push_back(queue);
  }
  // One file selected: per printer its item and its settings submenu.
  const int allPrinters = 2 * (40 + 3), storedOnly = 2 * 3;

  // A server that takes the connection and never says a word.
  const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (silent < 0 || bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(silent, 64) != 0 || getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return Fail("menu: no silent server");
  const std::string silentServer = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  struct Case {
    std::string name;
    std::string server;
    int waitItems;
    bool holdLock;
    bool bigStore;
  };
  const Case cases[] = {
      {"(a) healthy cupsd, 40 queues", privateServer, allPrinters, false, false},
      {"(b) server accepts, never answers", silentServer, storedOnly, false, false},
      {"(c) settings lock held by another process", privateServer, allPrinters, true, false},
      {"(d) settings file near the store's 4 MiB limit", privateServer, allPrinters, false, true},
  };
  for (const Case& c : cases) {
    if (c.bigStore) {
      // The largest store the program reads: a larger one is refused as
      // hostile (over 4 MiB or 50,000 keys) and would show no stored printer.
      std::error_code error;
      const std::uint64_t before = std::filesystem::file_size(store, error);
      std::ofstream out(store, std::ios::app);
      out << "[Padding]\n";
      const std::string value(100, 'x');
      for (std::uint64_t written = error ? 0 : before; written < 3 * kMiB + 3 * kMiB / 4;
           written += value.size() + 15)
        out << "Key" << std::setw(10) << std::setfill('0') << written << "=" << value << "\n";
    }
    setenv("CUPS_SERVER", c.server.c_str(), 1);
    // Alternating pairs; the medians of their medians, the largest single call.
    std::vector<double> ourMedians, fixedMedians;
    MenuTimes mine, fixed;
    for (int round = 0; round < options.rounds && !g_failed; ++round) {
      const MenuTimes a = RunMenuHost(options, ours, file, c.waitItems, c.holdLock ? store : "");
      const MenuTimes b =
          RunMenuHost(options, CORVADA_BENCH_FIXED_EXTENSION, file, 1, c.holdLock ? store : "");
      if (!a.ok || !b.ok) break;
      ourMedians.push_back(a.median);
      fixedMedians.push_back(b.median);
      mine = {0, std::max(mine.p99, a.p99), std::max(mine.max, a.max), a.items, true};
      fixed = {0, std::max(fixed.p99, b.p99), std::max(fixed.max, b.max), b.items, true};
    }
    setenv("CUPS_SERVER", privateServer.c_str(), 1);
    if (g_failed || ourMedians.empty()) break;
    mine.median = Median(ourMedians);
    fixed.median = Median(fixedMedians);
    // As for every time here: the baseline's over ours, so 0.5 is twice the fixed item's time.
    const double ratio = fixed.median / mine.median;
    // The 99th percentile and the slowest call, for both, as context: on a
    // busy machine a single call can wait for the processor.
    AddRow("menu query, " + c.name + " (µs per call, " + std::to_string(mine.items) + " items)",
           Format("%.2f", mine.median) + Format(" (p99 %.1f", mine.p99) + Format(", max %.0f)", mine.max),
           Format("%.2f fixed item", fixed.median) + Format(" (p99 %.1f", fixed.p99) +
               Format(", max %.0f)", fixed.max),
           Format("%.2f", ratio), ">= 0.5 (within 2x), < 10 ms", ratio >= 0.5 && mine.median < 10000);
  }
  close(silent);
  for (const std::string& queue : queues)
    RunProcess({"lpadmin", "-h", privateServer, "-x", queue}, LogPath(options));
}

// ---- 7. The job history window ----

constexpr int kHistoryRecords = 1'000'000;
constexpr int kHistoryBaselineRecords = 10'000;

// A history of count records, one a minute, as the program appends them, in
// a folder of its own; the folder, or empty when it could not be written.
std::string MakeHistory(const Options& options, int count) {
  const std::string folder = options.work + "/history-" + std::to_string(count);
  std::error_code error;
  fs::create_directories(folder, error);
  std::ofstream out(folder + "/Job History.log", std::ios::binary | std::ios::trunc);
  std::string chunk;
  for (int i = 0; i < count && out; ++i) {
    const std::string hot = "/home/user/Hot Folder " + std::to_string(i % 5);
    JobHistoryRecord record;
    record.Set(1'700'000'000 + 60LL * i, "user" + std::to_string(i % 12),
               hot + "/document-" + std::to_string(i) + ".pdf", "Office Printer " + std::to_string(i % 7),
               i % 3 ? hot : "", i % 13 ? kJobPrinted : kJobNotPrinted);
    chunk += record.Serialise();
    chunk += '\n';
    if (chunk.size() >= (4u << 20)) {
      out << chunk;
      chunk.clear();
    }
  }
  out << chunk;
  return out ? folder : std::string();
}

struct HistoryRun {
  double ms = 0;
  long count = 0;  // rows shown, or records exported
  double peakMib = 0;
  bool ok = false;
};

// One process of corvada-bench-history against the history in folder.
HistoryRun RunHistoryWindow(const Options& options, const std::string& folder, bool exportCsv) {
  HistoryRun run;
  const std::string out = options.work + "/history-run.txt";
  std::error_code error;
  fs::remove(out, error);
  std::vector<std::string> argv{CORVADA_BENCH_HISTORY};
  if (exportCsv) argv.insert(argv.end(), {"--export", options.work + "/history.csv"});
  setenv("CORVADA_SHARED_DIR", folder.c_str(), 1);
  const ProcessRun process = RunProcess(argv, out);
  setenv("CORVADA_SHARED_DIR", (options.work + "/history").c_str(), 1);
  fs::remove(options.work + "/history.csv", error);
  std::ifstream in(out);
  long peakKib = 0;
  if (process.ok() && (in >> run.ms >> run.count >> peakKib)) {
    run.peakMib = static_cast<double>(peakKib) / 1024.0;
    run.ok = true;
  }
  return run;
}

// The job history window opened on 1,000,000 records, side by side with the
// same window on 10,000: the list must be filled within 0.5 s and the memory
// must not grow with the file; the export of all records streams.
void History(const Options& options) {
  const std::string big = MakeHistory(options, kHistoryRecords);
  const std::string small = MakeHistory(options, kHistoryBaselineRecords);
  if (big.empty() || small.empty()) return Fail("history: the history files could not be written");
  RunHistoryWindow(options, small, false);  // uncounted: fonts and caches
  std::vector<double> bigMs, smallMs, bigPeak, smallPeak;
  for (int round = 0; round < options.rounds; ++round) {
    const HistoryRun a = RunHistoryWindow(options, big, false);
    const HistoryRun b = RunHistoryWindow(options, small, false);
    if (!a.ok || !b.ok || a.count != 10'000 || b.count != 10'000)
      return Fail("history: the window did not show 10,000 rows (is there a display?)");
    bigMs.push_back(a.ms);
    smallMs.push_back(b.ms);
    bigPeak.push_back(a.peakMib);
    smallPeak.push_back(b.peakMib);
  }
  const double ms = Median(bigMs);
  AddRow("history window, list filled, 1,000,000 records (ms)", Format("%.0f", ms),
         Format("%.0f for 10,000", Median(smallMs)), Format("%.2f", Median(smallMs) / ms), "under 500 ms",
         ms < 500);
  const double difference = Median(bigPeak) - Median(smallPeak);
  AddRow("history window, peak memory, 1,000,000 records (MiB)", Format("%.1f", Median(bigPeak)),
         Format("%.1f for 10,000", Median(smallPeak)), Format("%+.1f MiB", difference), "differ by < 16 MiB",
         difference < 16);

  const HistoryRun all = RunHistoryWindow(options, big, true);
  const HistoryRun few = RunHistoryWindow(options, small, true);
  if (!all.ok || !few.ok || all.count != kHistoryRecords || few.count != kHistoryBaselineRecords)
    return Fail("history: the CSV export did not write every record");
  AddRow("history CSV export, 1,000,000 records: peak memory (MiB)", Format("%.1f", all.peakMib),
         Format("%.1f for 10,000", few.peakMib), Format("%+.1f MiB", all.peakMib - few.peakMib),
         "differ by < 16 MiB", all.peakMib - few.peakMib < 16);
  g_notes.push_back(Format("history CSV export of 1,000,000 records took %.1f s", all.ms / 1000));
}

void PrintTable() {
  const char* headers[] = {"figure", "ours", "baseline", "ratio", "goal", "met"};
  std::size_t widths[6];
  for (int c = 0; c < 6; ++c) widths[c] = std::string(headers[c]).size();
  auto cells = [](const Row& row) {
    return std::vector<std::string>{row.figure, row.ours, row.baseline, row.ratio, row.goal, row.met};
  };
  for (const Row& row : g_rows) {
    const auto values = cells(row);
    for (int c = 0; c < 6; ++c) widths[c] = std::max(widths[c], values[c].size());
  }
  auto line = [&](const std::vector<std::string>& values) {
    std::string text = "|";
    for (int c = 0; c < 6; ++c)
      text += " " + values[c] + std::string(widths[c] - values[c].size(), ' ') + " |";
    std::printf("%s\n", text.c_str());
  };
  line({headers, headers + 6});
  std::vector<std::string> rule;
  for (int c = 0; c < 6; ++c) rule.push_back(std::string(widths[c], '-'));
  line(rule);
  for (const Row& row : g_rows) line(cells(row));
  std::printf(
      "\nratio: ours over the baseline for rates; for times the baseline's over ours; higher is better.\n");
  for (const std::string& note : g_notes) std::printf("%s\n", note.c_str());
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: corvada-bench --work DIR [--rounds N] [--only "
      "tcp,cmdline,firstbyte,spool,hot,dropmemory,memory,list,menu,history]\n"
      "                     [--tcp-mib N] [--spool-files N] [--hot-files N,N,..] [--drop-memory-files N] "
      "[--sparse-gib N]\n"
      "                     [--hot-baseline-max N] [--send PROGRAM] [--plugin LIB] [--program PROGRAM]\n");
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
    } else if (arg == "--only") {
      for (std::size_t at = 0; at <= value.size();) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        options.only.insert(value.substr(at, comma - at));
        at = comma + 1;
      }
    } else if (arg == "--tcp-mib" && number > 0) {
      options.tcpMib = static_cast<std::uint64_t>(number);
    } else if (arg == "--spool-files" && number > 0) {
      options.spoolFiles = static_cast<int>(number);
    } else if (arg == "--hot-files") {
      options.hotCounts.clear();
      for (std::size_t at = 0; at < value.size();) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        const long files = std::atol(value.substr(at, comma - at).c_str());
        if (files <= 0) return Usage();
        options.hotCounts.push_back(static_cast<int>(files));
        at = comma + 1;
      }
      if (options.hotCounts.empty()) return Usage();
    } else if (arg == "--hot-baseline-max" && number >= 0) {
      options.hotBaselineMax = static_cast<int>(number);
    } else if (arg == "--program") {
      options.program = value;
    } else if (arg == "--drop-memory-files" && number > 0) {
      options.dropMemoryFiles = static_cast<int>(number);
    } else if (arg == "--sparse-gib" && number > 0) {
      options.sparseGib = static_cast<std::uint64_t>(number);
    } else if (arg == "--send") {
      options.sendProgram = value;
    } else if (arg == "--plugin") {
      options.plugin = value;
    } else {
      return Usage();
    }
  }
  if (options.work.empty()) return Usage();
  std::error_code error;
  fs::create_directories(options.work, error);
  options.work = fs::absolute(options.work).string();
  // The job history, the settings and the trash of this run stay in the work
  // folder; the programs started from here inherit that.
  for (const char* sub : {"history", "home/data", "config/user", "config/machine"})
    fs::create_directories(options.work + "/" + sub, error);
  setenv("CORVADA_SHARED_DIR", (options.work + "/history").c_str(), 1);
  setenv("HOME", (options.work + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (options.work + "/home/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (options.work + "/config/user").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (options.work + "/config/machine").c_str(), 1);

  struct Figure {
    const char* name;
    void (*run)(const Options&);
  };
  const Figure figures[] = {{"tcp", RawTcpThroughput},
                            {"cmdline", CommandLineThroughput},
                            {"firstbyte", CommandLineFirstByte},
                            {"spool", SpoolerJobs},
                            {"hot", HotFolder},
                            {"dropmemory", DropMemory},
                            {"memory", Memory},
                            {"list", List},
                            {"menu", Menu},
                            {"history", History}};
  for (const Figure& figure : figures) {
    if (!options.Wants(figure.name)) continue;
    std::fprintf(stderr, "corvada-bench: %s ...\n", figure.name);
    figure.run(options);
  }
  PrintTable();
  UnloadAllPlugins();
  return g_failed ? 2 : g_goalMissed ? 1 : 0;
}
