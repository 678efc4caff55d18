// The real program under the test run's display: it prints what lands in its
// hot folder, a second start shows the first one's window and ends, and the
// end-of-session signals run the normal exit sequence.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

#include "app/headless/exit_codes.h"
#include "common/elf_file.h"
#include "common/language_file.h"
#include "common/paths.h"
#include "common/text.h"
#include "engine/accepted_files.h"
#include "engine/config_persistence.h"
#include "engine/printer_model.h"
#include "tests/app/layout_report_text.h"
#include "tests/app/own_display.h"
#include "tests/app/program_sandbox.h"
#include "tests/app/x11_windows.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/job_history_records.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_bus.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/silent_print_server.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "Corvada Hot Folder";

bool IsProgramWindowShown() { return IsWindowShown(kTitle); }

// A helper program running beside the test, ended with it.
class Helper {
 public:
  Helper(std::vector<std::string> argv, const std::string& log) : m_pid(SpawnWithLog(std::move(argv), log)) {}
  ~Helper() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  bool started() const { return m_pid > 0; }
  pid_t pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
};

// The names of the regular files in folder.
std::set<std::string> FileNames(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file(error)) names.insert(entry.path().filename().string());
  return names;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UsePrivateCupsd());
    ASSERT_TRUE(m_printer.ok());
    namespace fs = std::filesystem;
    PrepareProgramSandbox(m_dir.path());
    fs::create_directory(m_dir / "hot");

    // The reference plug-in where discovery finds it, and a network printer
    // on loopback with one hot folder, stored before the program starts.
    m_pluginPath = m_dir / "drivers/libcorvada-generic-pjl.so";
    fs::copy_file(GENERIC_PJL_PLUGIN, m_pluginPath);
    PrinterIdentity identity(u"Loopback", u"127.0.0.1", PrinterKind::Network);
    m_printerId = identity.ToIdString();
    PrinterEntryPtr printer =
        MakeNetworkPrinterEntry(identity, nullptr, u"tester", static_cast<std::uint32_t>(m_printer.port()), 0,
                                MacAddress{}, u"Generic PJL Printer");
    printer->SetStoredPlugin(m_pluginPath, 0x3FF);
    ASSERT_TRUE(SavePrinters({printer}));
    HotFolderEntry hotFolder;
    hotFolder.path = NormalizePath(m_dir / "hot");
    hotFolder.printerId = m_printerId;
    hotFolder.settingsId = std::string(kDefaultSettingId);
    hotFolder.enabled = true;
    ASSERT_TRUE(SaveHotFolders({hotFolder}));
  }

  std::string Log() const {
    std::ifstream file(m_dir / "program.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Starts the program (through wrapper, a command that ends by running the
  // program it is given) and waits until it holds the single-instance lock.
  std::unique_ptr<ProgramProcess> Start(const std::vector<std::string>& arguments,
                                        std::vector<std::string> wrapper = {},
                                        const std::string& file = CORVADA_PROGRAM) {
    std::unique_ptr<ProgramProcess> program;
    if (wrapper.empty()) {
      program = std::make_unique<ProgramProcess>(arguments, m_dir / "program.log", file);
    } else {
      std::vector<std::string> rest(wrapper.begin() + 1, wrapper.end());
      rest.push_back(file);
      rest.insert(rest.end(), arguments.begin(), arguments.end());
      program = std::make_unique<ProgramProcess>(rest, m_dir / "program.log", wrapper.front());
    }
    EXPECT_TRUE(program->started());
    EXPECT_TRUE(WaitUntil([&] {
      return std::filesystem::exists(m_dir / "runtime/corvada-hot-folder.socket");
    })) << Log();
    return program;
  }
  // Starts the program at a desktop's limit of 1,024 open files, which it
  // fills by design, as users get it. The sanitizers' own checks need
  // descriptors too: UndefinedBehaviorSanitizer reads /proc/self/maps to
  // check an object's type and, with none free, reports a sound object as
  // having none.
  std::unique_ptr<ProgramProcess> StartAtADesktopsOpenFileLimit() {
    // The plug-in of the same build.
    std::filesystem::copy_file(RELEASE_GENERIC_PJL_PLUGIN, m_pluginPath,
                               std::filesystem::copy_options::overwrite_existing);
    return Start({"-StartToTray"}, {"prlimit", "--nofile=1024:1024", "--"}, CORVADA_RELEASE_PROGRAM);
  }
  // Starts the program in the tray and waits until its hot folder runs: until
  // the system watches the folder for it. (A second start would tell as well,
  // but shows the window, which other tests on the shared display look for.)
  std::unique_ptr<ProgramProcess> StartWatching(std::vector<std::string> wrapper = {},
                                                const std::string& file = CORVADA_PROGRAM) {
    auto program = Start({"-StartToTray"}, std::move(wrapper), file);
    EXPECT_TRUE(WaitUntil([&] { return IsWatchedBy(program->pid(), m_dir / "hot"); })) << Log();
    return program;
  }

  // Whether process pid has an inotify watch on folder: the kernel lists each
  // watch's inode in the fdinfo of the descriptor that holds it.
  static bool IsWatchedBy(pid_t pid, const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return false;
    std::ostringstream inode;
    inode << " ino:" << std::hex << st.st_ino << ' ';
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fdinfo", error)) {
      std::ifstream info(entry.path());
      for (std::string line; std::getline(info, line);)
        if (line.rfind("inotify wd:", 0) == 0 && (line + ' ').find(inode.str()) != std::string::npos)
          return true;
    }
    return false;
  }

  // A tray host on display; null when none came up.
  std::unique_ptr<Helper> StartTrayHost(const OwnDisplay& display) {
    auto tray =
        std::make_unique<Helper>(std::vector<std::string>{"trayer", "--edge", "top", "--align", "right",
                                                          "--widthtype", "request", "--height", "24"},
                                 m_dir / "trayer.log");
    if (!tray->started() || !WaitUntil([&] { return HasTrayHost(display.name()); }, 30s)) return nullptr;
    return tray;
  }

  ScratchDir m_dir;
  LoopbackPrinter m_printer{4096};  // a held connection stalls its job
  std::string m_pluginPath;
  std::string m_printerId;
};

TEST_F(ProgramTest, PrintsDroppedFileShowsWindowOnSecondStartAndSavesOnSigterm) {
  // Only where a tray shows the icon does the tray start hide the window.
  // A tray host on a display of the test's own is seen by no other test.
  OwnDisplay display(m_dir / "xvfb.log", "640x480x24");
  ASSERT_TRUE(display.ok());
  auto tray = StartTrayHost(display);
  ASSERT_TRUE(tray);
  auto program = Start({"-StartToTray"});
  const auto shown = [&] { return LookUpWindow(display.name(), kTitle, program->pid()).viewable; };
  EXPECT_FALSE(shown()) << "tray start keeps the window hidden";

  // The second start reaches the first (which answers once its hot folders
  // run), which shows its window; the second ends with success.
  EXPECT_EQ(RunProgram({CORVADA_PROGRAM}), ToInt(ExitCode::Success)) << Log();
  EXPECT_TRUE(WaitUntil(shown, 30s)) << Log();

  const std::string content = "%!PS\nshowpage\n" + std::string(100000, 'x');
  std::ofstream(m_dir / "incoming.ps", std::ios::binary) << content;
  std::filesystem::rename(m_dir / "incoming.ps", m_dir / "hot/job.ps");

  ASSERT_TRUE(m_printer.WaitForClosedConnections(1, 60s)) << Log();
  const std::string received = m_printer.Connections()[0];
  EXPECT_EQ(received.rfind("\x1b%-12345X@PJL", 0), 0u) << "job data of the plug-in first";
  EXPECT_NE(received.find(content), std::string::npos) << "then the whole file";
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(m_dir / "hot/Sent Files/job.ps"); })) << Log();

  // The exit sequence saves the printers: take the store away first.
  for (const std::string& store : {m_dir / "config-dirs/Tessaly Ombrel/Corvada Hot Folder.conf",
                                   m_dir / "config/Tessaly Ombrel/Corvada Hot Folder.conf"})
    std::filesystem::remove(store);
  ASSERT_TRUE(LoadPrinters().empty());
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitForExit(), ToInt(ExitCode::Success)) << Log();
  // (Queues other tests add to the shared print server may be saved beside it.)
  const PrinterEntryPtr saved = FindPrinterById(m_printerId, LoadPrinters());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->GetStoredLibraryPath(), m_pluginPath);
}

// "-StartToTray" hides the window where a tray shows the program's icon, and
// minimises it where none does, so that it is never out of reach.
// A print server that takes connections and never answers does not keep the
// window away: it shows with the stored printers and says, in the printers
// list, that the server does not answer. Once the server answers, its queue
// joins the printers and the hot folder on it prints.
TEST_F(ProgramTest, SilentPrintServerKeepsNoWindowWaitingAndItsQueueJoinsOnceItAnswers) {
  namespace fs = std::filesystem;
  // A plug-in name of this test's own: programs of other tests on the shared
  // cupsd must not take its queue for a printer of theirs.
  fs::copy_file(GENERIC_PJL_PLUGIN, m_dir / "drivers/libsilent-test-pjl.so");
  std::ifstream in(CORVADA_TEST_FIXTURES "/ppd/plugin_printer.ppd");
  std::stringstream ppd;
  ppd << in.rdbuf() << "*CorvadaPlugin: \"libsilent-test-pjl.so\"\n";
  std::ofstream(m_dir / "queue.ppd") << ppd.str();
  LoopbackPrinter queuePrinter;
  ASSERT_TRUE(queuePrinter.ok());
  const std::string queue = UniqueQueueName("Silent");
  std::string output;
  ASSERT_EQ(RunProgram({"lpadmin", "-h", PrivateCupsdServer(), "-p", queue, "-v", queuePrinter.DeviceUri(),
                        "-P", m_dir / "queue.ppd", "-E"},
                       &output),
            0)
      << output;
  fs::create_directory(m_dir / "queued");
  HotFolderList folders = LoadHotFolders();
  HotFolderEntry onQueue = folders.front();
  onQueue.path = NormalizePath(m_dir / "queued");
  onQueue.printerId = PrinterIdentity(u"", Utf8ToWide(queue), PrinterKind::Local).ToIdString();
  folders.push_back(onQueue);
  ASSERT_TRUE(SaveHotFolders(folders));
  // The file waiting in it is printed once the folder is watched.
  GeneralSettings general = LoadGeneralSettings();
  general.SendExistingFilesInHotFolder = true;
  ASSERT_TRUE(SaveGeneralSettings(general));

  SilentPrintServer silent;
  ASSERT_TRUE(silent.ok());
  const std::string cupsd = PrivateCupsdServer();
  setenv("CUPS_SERVER", silent.Address().c_str(), 1);
  setenv("CORVADA_LAYOUT_REPORT", (m_dir / "layout.txt").c_str(), 1);
  OwnDisplay display(m_dir / "xvfb.log", "1024x768x24");
  ASSERT_TRUE(display.ok());
  auto program = Start({});
  setenv("CUPS_SERVER", cupsd.c_str(), 1);
  unsetenv("CORVADA_LAYOUT_REPORT");
  const auto report = [&] {
    std::ifstream file(m_dir / "layout.txt");
    std::stringstream text;
    text << file.rdbuf();
    return DecodeReportText(text.str());
  };
  EXPECT_TRUE(WaitUntil([&] { return LookUpWindow(display.name(), kTitle, program->pid()).viewable; }))
      << Log();
  EXPECT_TRUE(WaitUntil([&] {
    return report().find("The print server " + silent.Address() + " does not answer") != std::string::npos;
  })) << report();

  // Its printers come once it answers: the hot folder on its queue prints.
  const std::string content = "%!PS\nshowpage\n";
  std::ofstream(m_dir / "queued/job.ps", std::ios::binary) << content;
  silent.Answer(std::stoi(cupsd.substr(cupsd.rfind(':') + 1)));
  ASSERT_TRUE(queuePrinter.WaitForClosedConnections(1, 120s)) << Log();
  EXPECT_NE(queuePrinter.Connections()[0].find(content), std::string::npos);

  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitForExit(60s).value_or(-1), ToInt(ExitCode::Success)) << Log();
  RemoveQueue(queue);
}

// A print server that is away at start (it refuses, as during a package
// upgrade, or takes connections and does not answer) is no desktop without
// printers: the stored queue stays in the list and in the store, unstamped,
// its hot folder keeps watching, and the printers list says that the server
// does not answer. Once it answers on the same address, the files dropped
// then print, each once.
TEST_F(ProgramTest, AStoredQueueOutlastsAPrintServerAwayAtStart) {
  namespace fs = std::filesystem;
  enum class Away { Refusing, Silent };
  for (Away away : {Away::Refusing, Away::Silent}) {
    SCOPED_TRACE(away == Away::Refusing ? "refusing, then started again" : "silent, then answering");
    const std::string tag = away == Away::Refusing ? "refusing" : "silent";
    OwnCupsd cupsd(m_dir / ("cupsd-" + tag));
    ASSERT_TRUE(cupsd.ok());
    // A plug-in name of the test's own, as the silent server's test has.
    const std::string plugin = "libaway-" + tag + "-pjl.so";
    if (!fs::exists(m_dir / ("drivers/" + plugin)))
      fs::copy_file(GENERIC_PJL_PLUGIN, m_dir / ("drivers/" + plugin));
    std::ifstream in(CORVADA_TEST_FIXTURES "/ppd/plugin_printer.ppd");
    std::stringstream ppd;
    ppd << in.rdbuf() << "*CorvadaPlugin: \"" << plugin << "\"\n";
    std::ofstream(m_dir / "away.ppd") << ppd.str();
    LoopbackPrinter queuePrinter;
    ASSERT_TRUE(queuePrinter.ok());
    const std::string queue = "Away_" + tag;
    std::string output;
    ASSERT_EQ(RunProgram({"lpadmin", "-h", cupsd.Server(), "-p", queue, "-v", queuePrinter.DeviceUri(), "-P",
                          m_dir / "away.ppd", "-E"},
                         &output),
              0)
        << output;

    // The queue as an earlier run stored it, with a hot folder.
    PrinterIdentity identity(u"Away Queue", Utf8ToWide(queue), PrinterKind::Local);
    const std::string queueId = identity.ToIdString();
    PrinterEntryPtr stored = MakeLocalPrinterEntry(identity, nullptr);
    stored->SetStoredPlugin(m_dir / ("drivers/" + plugin), 0x3FF);
    PrinterEntryList printers = LoadPrinters();
    std::erase_if(printers, [](const PrinterEntryPtr& entry) { return !entry->IsNetwork(); });
    printers.push_back(stored);
    ASSERT_TRUE(SavePrinters(printers));
    const std::string folder = m_dir / ("away-" + tag);
    fs::create_directory(folder);
    HotFolderList folders = LoadHotFolders();
    folders.resize(1);
    folders.push_back(
        HotFolderEntry{NormalizePath(folder), queueId, std::string(kDefaultSettingId), true, {}});
    ASSERT_TRUE(SaveHotFolders(folders));

    SilentPrintServer silent;
    ASSERT_TRUE(silent.ok());
    if (away == Away::Refusing) {
      ASSERT_TRUE(cupsd.Pause());
      setenv("CUPS_SERVER", cupsd.Server().c_str(), 1);
    } else {
      setenv("CUPS_SERVER", silent.Address().c_str(), 1);
    }
    const std::string server = away == Away::Refusing ? cupsd.Server() : silent.Address();
    const std::string layout = m_dir / ("layout-" + tag + ".txt");
    setenv("CORVADA_LAYOUT_REPORT", layout.c_str(), 1);
    OwnDisplay display(m_dir / "xvfb.log", "1024x768x24");
    ASSERT_TRUE(display.ok());
    auto program = Start({});
    unsetenv("CORVADA_LAYOUT_REPORT");
    const auto report = [&] {
      std::ifstream file(layout);
      std::stringstream text;
      text << file.rdbuf();
      return DecodeReportText(text.str());
    };
    EXPECT_TRUE(WaitUntil([&] {
      return report().find("The print server " + server + " does not answer") != std::string::npos;
    })) << report();
    HiddenSinceMap hidden;
    EXPECT_TRUE(FindPrinterById(queueId, LoadPrinters(&hidden)));
    EXPECT_EQ(hidden.count(queueId), 0u) << "not stamped missing";

    // Back on the same address: the files dropped now print, each once.
    if (away == Away::Refusing)
      ASSERT_TRUE(cupsd.Resume());
    else
      silent.Answer(std::stoi(cupsd.Server().substr(cupsd.Server().rfind(':') + 1)));
    constexpr int kFiles = 3;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "job" + std::to_string(i) + ".ps";
      std::ofstream(m_dir / name, std::ios::binary) << "%!PS\n% " << tag << " " << i << "\nshowpage\n";
      fs::rename(m_dir / name, folder + "/" + name);
    }
    ASSERT_TRUE(queuePrinter.WaitForClosedConnections(kFiles, 120s)) << Log();
    EXPECT_TRUE(WaitUntil([&] { return FileNames(folder + "/Sent Files").size() == kFiles; })) << Log();
    for (int i = 0; i < kFiles; ++i) {
      const std::string content = "% " + tag + " " + std::to_string(i) + "\n";
      const std::vector<std::string> jobs = queuePrinter.Connections();
      EXPECT_EQ(std::count_if(jobs.begin(), jobs.end(),
                              [&](const std::string& job) { return job.find(content) != std::string::npos; }),
                1)
          << content;
    }

    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitForExit(60s).value_or(-1), ToInt(ExitCode::Success)) << Log();
    EXPECT_TRUE(FindPrinterById(queueId, LoadPrinters(&hidden)));
    EXPECT_EQ(hidden.count(queueId), 0u) << "not stamped by the exit";
    EXPECT_EQ(queuePrinter.Connections().size(), static_cast<std::size_t>(kFiles)) << "nothing twice";
    setenv("CUPS_SERVER", PrivateCupsdServer().c_str(), 1);
  }
}

// A start that finds its printers as they are stored writes no store: at a
// thousand hot folders the rewrite was a good part of the start.
TEST_F(ProgramTest, AStartThatFindsThePrintersAsStoredWritesNoStore) {
  namespace fs = std::filesystem;
  // A print server that refuses: no queue another test made joins the list.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(probe);
  const std::string cupsd = PrivateCupsdServer();
  setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str(), 1);

  std::string store;
  for (const std::string& path : {m_dir / "config-dirs/Tessaly Ombrel/Corvada Hot Folder.conf",
                                  m_dir / "config/Tessaly Ombrel/Corvada Hot Folder.conf"})
    if (fs::exists(path)) store = path;
  ASSERT_FALSE(store.empty());
  struct stat before {};
  ASSERT_EQ(::stat(store.c_str(), &before), 0);

  auto program = StartWatching();
  setenv("CUPS_SERVER", cupsd.c_str(), 1);
  // A printed file shows that the printers were listed and the folders run.
  std::ofstream(m_dir / "incoming.ps", std::ios::binary) << "%!PS\nshowpage\n";
  fs::rename(m_dir / "incoming.ps", m_dir / "hot/job.ps");
  ASSERT_TRUE(m_printer.WaitForClosedConnections(1, 60s)) << Log();
  struct stat after {};
  ASSERT_EQ(::stat(store.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the store was written anew";
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitForExit(60s).value_or(-1), ToInt(ExitCode::Success)) << Log();
  EXPECT_TRUE(FindPrinterById(m_printerId, LoadPrinters())) << "the exit keeps the printer";
}

TEST_F(ProgramTest, StartToTrayHidesTheWindowOnlyWhereATrayShowsTheIcon) {
  for (bool withTray : {true, false}) {
    SCOPED_TRACE(withTray ? "with a tray host" : "without a tray host");
    OwnDisplay display(m_dir / "xvfb.log", "640x480x24");
    ASSERT_TRUE(display.ok());
    std::unique_ptr<Helper> tray;
    if (withTray) {
      tray = StartTrayHost(display);
      ASSERT_TRUE(tray);
    }
    auto program = Start({"-StartToTray"});
    if (withTray) {
      // Give a late map the time to show.
      std::this_thread::sleep_for(1s);
      EXPECT_FALSE(LookUpWindow(display.name(), kTitle, program->pid()).viewable) << "hidden";
    } else {
      ASSERT_TRUE(
          WaitUntil([&] { return LookUpWindow(display.name(), kTitle, program->pid()).viewable; }, 30s))
          << "not withdrawn" << Log();
      EXPECT_TRUE(LookUpWindow(display.name(), kTitle, program->pid()).iconicHint) << "minimised";
    }
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitForExit(), ToInt(ExitCode::Success)) << Log();
  }
}

TEST_F(ProgramTest, EndOfSessionSignalsEndItNormally) {
  for (int signal : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    auto program = Start({});
    EXPECT_TRUE(WaitUntil(IsProgramWindowShown, 30s)) << Log();
    program->Signal(signal);
    EXPECT_EQ(program->WaitForExit(), ToInt(ExitCode::Success)) << Log();
    EXPECT_FALSE(std::filesystem::exists(m_dir / "runtime/corvada-hot-folder.socket"));
  }
}

// The end of a session while a question waits for an answer: the program
// stores its window's position and ends, for each signal that ends a session.
TEST_F(ProgramTest, ExitSignalsEndItWithAQuestionOpenAndStoreThePosition) {
  OwnDisplay display(m_dir / "xvfb.log", "640x480x24");
  ASSERT_TRUE(display.ok());
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    // Far too small for the window: what the exit stores differs from it.
    const WindowRect placeholder{1, 2, 3, 4};
    ASSERT_TRUE(WriteMainWindowRect(placeholder));
    auto program = Start({});
    const auto look = [&] { return LookUpWindow(display.name(), kTitle, program->pid()); };
    ASSERT_TRUE(WaitUntil([&] { return look().viewable; }, 30s)) << Log();
    // The close box asks whether to exit or go to the tray.
    ASSERT_TRUE(CloseWindow(kTitle, program->pid()));
    ASSERT_TRUE(WaitUntil([&] { return look().viewableCount >= 2; }, 30s)) << Log();
    program->Signal(signal);
    EXPECT_EQ(program->WaitForExit(std::chrono::seconds(15)), ToInt(ExitCode::Success)) << Log();
    WindowRect stored;
    ASSERT_TRUE(ReadMainWindowRect(stored));
    EXPECT_NE(stored, placeholder);
    EXPECT_GT(stored.width, 100);
  }
}

// A language file enciphered as the builder writes it: one Polish column,
// the English texts but for the progress dialog's title.
std::string PolishLanguageFile(const std::u16string& progressTitle) {
  LanguageFileTable table;
  table.columnCount = 1;
  table.rows.resize(kLanguageFileRows);
  for (int row = 0; row < kLanguageFileRows; ++row)
    table.rows[row] = {TranslateText(kLanguageUsEnglish, static_cast<TextId>(row))};
  table.rows[static_cast<int>(TextId::LBL_LANGUAGECODE)] = {u"0x0415"};
  table.rows[static_cast<int>(TextId::PROGRESS_LBL_TITLE)] = {progressTitle};
  const std::u16string text = FormatLanguageTable(table, u"\ttest\n");
  std::vector<std::uint8_t> plain;
  for (char16_t unit : text + u'\0') {
    plain.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    plain.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  std::string file(CipherSizeFor(plain.size()), '\0');
  EXPECT_TRUE(EncipherLanguageFile(plain.data(), plain.size(), reinterpret_cast<std::uint8_t*>(file.data()),
                                   file.size()));
  return file;
}

// The libraries the loader maps before the program's main() runs.
std::vector<std::string> NeededLibraries(const std::string& path) {
  ElfFile elf;
  if (elf.OpenFile(path) != ElfError::None || !elf.Is64Bit() || !elf.IsLittleEndian()) return {};
  const auto dynamic = elf.ReadSection(".dynamic");
  const auto strings = elf.ReadSection(".dynstr");
  if (!dynamic || !strings) return {};
  std::vector<std::string> needed;
  constexpr std::uint64_t kNeeded = 1;  // DT_NEEDED
  for (std::size_t at = 0; at + 16 <= dynamic->size(); at += 16) {
    std::uint64_t tag = 0, value = 0;
    std::memcpy(&tag, dynamic->data() + at, 8);
    std::memcpy(&value, dynamic->data() + at + 8, 8);
    if (tag == kNeeded && value < strings->size())
      needed.emplace_back(reinterpret_cast<const char*>(strings->data() + value));
  }
  return needed;
}

// A print from the command line starts sending before the GUI toolkit's
// dozens of libraries are loaded: the program file does not need them. The
// user interface beside it names them, so that the loader, packaging tools
// and debuggers see what the program uses.
TEST(ProgramFileTest, StartsWithoutTheGuiToolkitsLibrariesWhichItsInterfaceNames) {
  const std::vector<std::string> needed = NeededLibraries(CORVADA_PROGRAM);
  ASSERT_FALSE(needed.empty());
  for (const std::string& library : needed) {
    EXPECT_EQ(library.find("gtk"), std::string::npos) << library;
    EXPECT_EQ(library.find("libX11"), std::string::npos) << library;
  }
  const std::string interface =
      std::filesystem::path(CORVADA_PROGRAM).parent_path() / CORVADA_USER_INTERFACE_NAME;
  const std::vector<std::string> interfaceNeeds = NeededLibraries(interface);
  for (const char* library : {"libgtk-3.so", "libwx_gtk3u_core-3.2.so", "libwx_baseu-3.2.so"}) {
    EXPECT_TRUE(std::any_of(interfaceNeeds.begin(), interfaceNeeds.end(),
                            [&](const std::string& name) { return name.rfind(library, 0) == 0; }))
        << interface << " does not name " << library;
  }
}

// Whether a process maps an OpenGL driver: GTK loads one on a display with
// GLX to choose its visuals, with libLLVM for the software renderer.
bool MapsOpenGlDriver(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    for (const char* driver : {"libGLX_mesa", "_dri.so", "libgallium", "libLLVM"})
      if (line.find(driver) != std::string::npos) return true;
  }
  return false;
}

// Nothing the program draws needs OpenGL, which would nearly double its idle
// memory: its main window shows without a driver loaded, on a display with
// GLX too, unless the user set GDK_GL (here to nothing, which leaves GL on).
TEST_F(ProgramTest, ShowsItsWindowWithoutAnOpenGlDriverUnlessTheUserSetGdkGl) {
  OwnDisplay display(m_dir / "xvfb.log");
  ASSERT_TRUE(display.ok());
  for (const bool userSetGl : {false, true}) {
    SCOPED_TRACE(userSetGl);
    if (userSetGl) {
      setenv("GDK_GL", "", 1);
    } else {
      unsetenv("GDK_GL");
    }
    auto program = Start({});
    unsetenv("GDK_GL");
    ASSERT_TRUE(WaitUntil([&] { return LookUpWindow(display.name(), kTitle, program->pid()).viewable; }, 60s))
        << Log();
    const bool mapped = MapsOpenGlDriver(program->pid());
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitForExit(), ToInt(ExitCode::Success)) << Log();
    // Where the display or the system offers no OpenGL, the toolkit loads
    // none either way.
    if (userSetGl && !mapped) GTEST_SKIP() << "no OpenGL driver here: the user's choice cannot show";
    EXPECT_EQ(mapped, userSetGl);
  }
}

// The program started through the launcher finds the language file beside
// the launcher, whatever the launcher is called: a language the program does
// not have built in is offered (the stored choice of it holds) and shown.
TEST_F(ProgramTest, StartedThroughTheLauncherItOffersTheLanguageFileBesideIt) {
  namespace fs = std::filesystem;
  // Other tests' progress windows, also titled "Printing", stay on theirs.
  OwnDisplay display(m_dir / "xvfb.log", "640x480x24");
  ASSERT_TRUE(display.ok());
  fs::create_directory(m_dir / "install");
  const std::string launcher = m_dir / "install/corvada-hot-folder-launcher";
  fs::copy_file(CORVADA_LAUNCHER, launcher);
  // The launched copy loads the user interface installed beside the launcher.
  fs::copy_file(fs::path(CORVADA_PROGRAM).parent_path() / CORVADA_USER_INTERFACE_NAME,
                m_dir / ("install/" CORVADA_USER_INTERFACE_NAME));
  m_dir.Write("install/Corvada Hot Folder.lng", PolishLanguageFile(u"Drukowanie testowe"));
  {
    SettingsHandlePtr settings = OpenAppSettings();
    ASSERT_TRUE(settings && settings->IsConfigOk());
    // The file's column 0.
    ASSERT_TRUE(settings->WriteUInt(kBuiltInLanguageCount, ConfigKey(kKeyLanguage), -1));
  }
  // A printer that takes the connection but never reads: the progress dialog
  // stays up while the program waits to send.
  std::uint16_t port = 0;
  const int stalled = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(stalled, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(stalled, 1), 0);
  ::getsockname(stalled, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  PrinterEntryPtr printer =
      MakeNetworkPrinterEntry(PrinterIdentity(u"Loopback", u"127.0.0.1", PrinterKind::Network), nullptr,
                              u"tester", port, 0, MacAddress{}, u"Generic PJL Printer");
  printer->SetStoredPlugin(m_pluginPath, 0x3FF);
  ASSERT_TRUE(SavePrinters({printer}));
  const std::string file = m_dir.Write("large.ps", "%!PS\n" + std::string(64 << 20, 'x'));

  ProgramProcess program({"/P:" + m_printerId, "/S:" + std::string(kDefaultSettingId), file},
                         m_dir / "program.log", launcher);
  ASSERT_TRUE(program.started());
  EXPECT_TRUE(WaitUntil([] { return IsWindowShown("Drukowanie testowe"); }, 60s)) << Log();
  EXPECT_FALSE(IsWindowShown("Printing"));
  // The launcher passes the request on to the program, whose exit sequence
  // breaks off the job the printer never reads once the allowance is over:
  // the print ends as cancelled, not by the signal.
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(), ToInt(ExitCode::PrintIncomplete)) << Log();
  ::close(stalled);
}

// How many closed connections carry needle.
std::size_t JobsWith(const LoopbackPrinter& printer, const std::string& needle) {
  std::size_t n = 0;
  for (const std::string& bytes : printer.Connections()) n += bytes.find(needle) != std::string::npos;
  return n;
}

// The end of the session while a job is stalled: the exit waits for it within
// its window, then cancels it; the next start prints the file, once.
TEST_F(ProgramTest, FileOfAJobCutShortBySigtermIsPrintedOnceAtTheNextStart) {
  namespace fs = std::filesystem;
  auto program = StartWatching();
  m_printer.Hold(true);
  // Larger than what the sockets buffer, so the send itself stalls.
  const std::string content = "%!PS\n% the stalled document\n" + std::string(8 << 20, 'y');
  std::ofstream(m_dir / "incoming.ps", std::ios::binary) << content;
  fs::rename(m_dir / "incoming.ps", m_dir / "hot/stalled.ps");
  ASSERT_TRUE(WaitUntil([&] { return m_printer.HeldConnections() == 1; })) << Log();
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitForExit(), ToInt(ExitCode::Success)) << Log();
  m_printer.DropHeld();  // the printer never took it
  m_printer.Hold(false);
  EXPECT_TRUE(fs::exists(m_dir / "hot/stalled.ps")) << "not printed, so not moved";

  program = StartWatching();
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_dir / "hot/Sent Files/stalled.ps"); })) << Log();
  std::this_thread::sleep_for(3s);  // a second print would be under way by now
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitForExit(), ToInt(ExitCode::Success)) << Log();
  EXPECT_EQ(JobsWith(m_printer, content), 1u);
}

// The end of the session asked for again and again while the exit waits for
// a file going to a slow printer: the exit is not cut short half way. It
// ends as for one request, with the file's record, and the file stays for
// the next start.
TEST_F(ProgramTest, RepeatedExitSignalsDuringAStalledJobLeaveTheExitOrderly) {
  namespace fs = std::filesystem;
  auto program = StartWatching();
  constexpr std::size_t kRate = 500'000;
  m_printer.ReadAtRate(kRate);
  // Far more than the exit's allowance lets the printer take.
  const std::string content = "%!PS\n% the slow document\n" + std::string(16 << 20, 's');
  std::ofstream(m_dir / "incoming.ps", std::ios::binary) << content;
  fs::rename(m_dir / "incoming.ps", m_dir / "hot/slow.ps");
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<std::string> jobs = m_printer.Connections();
    return !jobs.empty() && jobs[0].size() > kRate;
  })) << Log();
  program->Signal(SIGTERM);
  // Later requests land while the exit sequence waits for the file.
  for (const auto gap : {500ms, 500ms, 1000ms, 1000ms}) {
    std::this_thread::sleep_for(gap);
    program->Signal(SIGTERM);
  }
  program->Signal(SIGHUP);
  EXPECT_EQ(program->WaitForExit(), ToInt(ExitCode::Success)) << Log();
  EXPECT_TRUE(fs::exists(m_dir / "hot/slow.ps")) << "not printed, so not moved";
  const std::vector<JobHistoryRecord> records = ReadJobHistoryRecords();
  ASSERT_EQ(records.size(), 1u) << Log();
  EXPECT_EQ(records[0].file, NormalizePath(m_dir / "hot/slow.ps"));
  EXPECT_EQ(records[0].result, kJobNotPrinted);
}

// A crash (kill -9) after about 50 of 300 jobs: the next start with default
// settings resumes what had been accepted, and every file is printed once.
TEST_F(ProgramTest, FilesAcceptedBeforeAKillAreAllPrintedOnceAfterRestart) {
  namespace fs = std::filesystem;
  constexpr int kFiles = 300;
  const auto marker = [](int i) { return "%% file " + std::to_string(i) + " %%\n"; };
  auto program = StartWatching();
  ScratchDir staging;
  for (int i = 0; i < kFiles; ++i)
    staging.Write("doc-" + std::to_string(i) + ".ps", "%!PS\n" + marker(i) + std::string(20480, 'z'));
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "doc-" + std::to_string(i) + ".ps";
    fs::rename(staging / name, m_dir / ("hot/" + name));
  }
  ASSERT_TRUE(m_printer.WaitForClosedConnections(50, 120s)) << Log();
  // The next job stalls, so the kill cuts it short rather than racing it.
  m_printer.Hold(true);
  ASSERT_TRUE(WaitUntil([&] { return m_printer.HeldConnections() >= 1; })) << Log();
  program->Signal(SIGKILL);
  program->WaitForExit();
  m_printer.DropHeld();
  m_printer.Hold(false);
  const std::size_t before = m_printer.ClosedConnections();
  ASSERT_LT(before, static_cast<std::size_t>(kFiles));

  program = StartWatching();
  // Each raw-TCP job also asks the printer over SNMP, which this loopback
  // printer does not answer: the jobs are slow here, not the resumption.
  ASSERT_TRUE(WaitUntil([&] { return FileNames(m_dir / "hot/Sent Files").size() == kFiles; }, 900s))
      << FileNames(m_dir / "hot/Sent Files").size() << " moved\n"
      << Log();
  std::this_thread::sleep_for(3s);
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitForExit(), ToInt(ExitCode::Success)) << Log();

  EXPECT_EQ(m_printer.ClosedConnections(), static_cast<std::size_t>(kFiles));
  std::map<std::string, int> jobs;
  for (const std::string& bytes : m_printer.Connections()) {
    const std::size_t at = bytes.find("%% file ");
    if (at != std::string::npos) ++jobs[bytes.substr(at, bytes.find('\n', at) + 1 - at)];
  }
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(jobs[marker(i)], 1) << i;
  for (const std::string& name : FileNames(m_dir / "hot")) ADD_FAILURE() << name << " left in the folder";
}

// The end of the session (SIGTERM) or a crash (SIGKILL) one second after 300
// files were dropped, while most of them still settle: the next start with
// default settings prints every file; only the one on the wire at the end may
// reach the printer twice.
TEST_F(ProgramTest, FilesDroppedJustBeforeAnEndOrACrashAreAllPrintedAfterRestart) {
  namespace fs = std::filesystem;
  constexpr int kFiles = 300;
  for (const int signal : {SIGTERM, SIGKILL}) {
    const std::string round = signal == SIGTERM ? "term" : "kill";
    SCOPED_TRACE(round);
    const auto name = [&](int i) { return round + "-doc-" + std::to_string(i) + ".ps"; };
    const auto marker = [&](int i) { return "%% file " + round + "-" + std::to_string(i) + " %%\n"; };
    const auto moved = [&] {
      int n = 0;
      for (const std::string& file : FileNames(m_dir / "hot/Sent Files")) n += file.rfind(round, 0) == 0;
      return n;
    };
    auto program = StartWatching();
    ScratchDir staging;
    for (int i = 0; i < kFiles; ++i) staging.Write(name(i), "%!PS\n" + marker(i) + std::string(20480, 'z'));
    for (int i = 0; i < kFiles; ++i) fs::rename(staging / name(i), m_dir / ("hot/" + name(i)));
    std::this_thread::sleep_for(1s);
    program->Signal(signal);
    program->WaitForExit();

    program = StartWatching();
    ASSERT_TRUE(WaitUntil([&] { return moved() == kFiles; }, 900s)) << moved() << " moved\n" << Log();
    std::this_thread::sleep_for(3s);  // a second print would be under way by now
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitForExit(), ToInt(ExitCode::Success)) << Log();

    std::map<std::string, int> jobs;
    for (const std::string& bytes : m_printer.Connections()) {
      const std::size_t at = bytes.find("%% file " + round + "-");
      if (at != std::string::npos) ++jobs[bytes.substr(at, bytes.find('\n', at) + 1 - at)];
    }
    int twice = 0;
    for (int i = 0; i < kFiles; ++i)
      EXPECT_TRUE(jobs[marker(i)] == 1 || (jobs[marker(i)] == 2 && ++twice == 1))
          << i << ": " << jobs[marker(i)];
    for (const std::string& file : FileNames(m_dir / "hot")) ADD_FAILURE() << file << " left in the folder";
  }
}

// A tmpfs of a given size at a folder, in a mount namespace of its own that a
// sleeping holder keeps (a user namespace lets a user make it too). Programs
// enter it through nsenter; the test reaches it through the holder's root.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& folder, const std::string& size, const std::string& log)
      : m_folder((std::filesystem::create_directories(folder), folder)),
        m_holder(
            {"unshare", "--user", "--map-root-user", "--mount", "--propagation", "private", "sh", "-c",
             "mount -t tmpfs -o size=" + size + " tmpfs \"$0\" && touch \"$0/.mounted\" && exec sleep 100000",
             folder},
            log) {
    if (!m_holder.started()) return;
    WaitUntil(
        [&] {
          return std::filesystem::exists(Inside(".mounted")) ||
                 ::waitpid(m_holder.pid(), nullptr, WNOHANG) != 0;
        },
        std::chrono::seconds(30));
    m_ok = std::filesystem::exists(Inside(".mounted"));
  }

  bool ok() const { return m_ok; }
  std::string Inside(const std::string& name) const {
    return "/proc/" + std::to_string(m_holder.pid()) + "/root" + m_folder + "/" + name;
  }
  // The command that runs a program inside.
  std::vector<std::string> Enter() const {
    return {"nsenter", "-t", std::to_string(m_holder.pid()), "-U", "-m", "--"};
  }
  // Takes every free byte with a file of the given name.
  void Fill(const std::string& name) const {
    std::ofstream filler(Inside(name), std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }

 private:
  std::string m_folder;
  Helper m_holder;
  bool m_ok = false;
};

// How many files the journal of accepted files holds, read from a copy of it
// as a new process would.
std::size_t JournalFiles(const std::string& journal, const std::string& copy) {
  std::error_code error;
  std::filesystem::copy_file(journal, copy, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return 0;
  SetAcceptedFilesJournalPath(copy);
  const std::size_t files = GetAcceptedFilesCounts().files;
  SetAcceptedFilesJournalPath("");
  return files;
}

// The journal of accepted files in the user's data folder on a small file
// system: it fills while files are printed and is freed, and a kill follows
// files that were just dropped. Nothing is lost: the files printed while the
// disk was full were printed, the user was told once, and the next start
// prints every file that was left.
TEST_F(ProgramTest, AJournalOnADiskThatFilledAndWasFreedLosesNoFileToAKill) {
  namespace fs = std::filesystem;
  SmallFileSystem disk(m_dir / "data/corvada-hot-folder", "1m", m_dir / "disk.log");
  if (!disk.ok()) GTEST_SKIP() << "no small file system: unshare cannot mount a tmpfs here";
  const std::string journal = disk.Inside("accepted-files.journal");
  ScratchDir staging;
  int dropped = 0;
  const auto marker = [](int i) { return "%% file " + std::to_string(i) + " %%\n"; };
  const auto drop = [&](int count) {
    for (int i = 0; i < count; ++i, ++dropped)
      staging.Write("doc-" + std::to_string(dropped) + ".ps", "%!PS\n" + marker(dropped));
    for (int i = dropped - count; i < dropped; ++i)
      fs::rename(staging / ("doc-" + std::to_string(i) + ".ps"),
                 m_dir / ("hot/doc-" + std::to_string(i) + ".ps"));
  };
  const auto moved = [&] { return FileNames(m_dir / "hot/Sent Files").size(); };

  auto program = StartWatching(disk.Enter());
  drop(1);  // the journal exists, with room left in its last block
  ASSERT_TRUE(WaitUntil([&] { return moved() == 1; }, 120s)) << Log();
  disk.Fill("filler");
  drop(20);
  ASSERT_TRUE(WaitUntil([&] { return moved() == 21; }, 300s)) << moved() << " moved\n" << Log();
  fs::remove(disk.Inside("filler"));
  drop(20);
  ASSERT_TRUE(WaitUntil([&] { return moved() == 41; }, 300s)) << moved() << " moved\n" << Log();
  // The printer takes no job now, so every dropped file is still unfinished
  // at the kill.
  m_printer.Hold(true);
  drop(100);
  EXPECT_TRUE(WaitUntil([&] { return JournalFiles(journal, m_dir / "journal-copy") >= 100; }, 60s))
      << JournalFiles(journal, m_dir / "journal-copy") << " files in the journal";
  program->Signal(SIGKILL);
  program->WaitForExit();
  m_printer.DropHeld();
  m_printer.Hold(false);

  program = StartWatching(disk.Enter());
  EXPECT_TRUE(WaitUntil([&] { return moved() == static_cast<std::size_t>(dropped); }, 300s))
      << moved() << " moved\n"
      << Log();
  std::this_thread::sleep_for(3s);  // a second print would be under way by now
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitForExit(), ToInt(ExitCode::Success)) << Log();

  std::map<std::string, int> jobs;
  for (const std::string& bytes : m_printer.Connections()) {
    const std::size_t at = bytes.find("%% file ");
    if (at != std::string::npos) ++jobs[bytes.substr(at, bytes.find('\n', at) + 1 - at)];
  }
  int twice = 0;  // only the one on the wire at the kill may print twice
  for (int i = 0; i < dropped; ++i)
    EXPECT_TRUE(jobs[marker(i)] == 1 || (jobs[marker(i)] == 2 && ++twice == 1))
        << i << ": " << jobs[marker(i)];
  for (const std::string& file : FileNames(m_dir / "hot")) ADD_FAILURE() << file << " left in the folder";
  const std::string log = Log();
  const std::string told = "cannot be saved in " + m_dir / "data/corvada-hot-folder/accepted-files.journal";
  std::size_t times = 0;
  for (std::size_t at = log.find(told); at != std::string::npos; at = log.find(told, at + 1)) ++times;
  EXPECT_EQ(times, 1u) << log;
}

// The open files of a running process.
int OpenDescriptors(pid_t pid) {
  std::error_code error;
  const std::filesystem::directory_iterator begin("/proc/" + std::to_string(pid) + "/fd", error);
  return error ? -1 : static_cast<int>(std::distance(begin, std::filesystem::directory_iterator()));
}

// The threads of a running process.
int Threads(pid_t pid) {
  std::error_code error;
  const std::filesystem::directory_iterator begin("/proc/" + std::to_string(pid) + "/task", error);
  return error ? -1 : static_cast<int>(std::distance(begin, std::filesystem::directory_iterator()));
}

// The processor time a process has used, in clock ticks; -1 when it is gone.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return -1;
  // The fields after the command's name, which may hold blanks and ")".
  std::istringstream fields(text.substr(text.rfind(')') + 1));
  std::string field;
  long user = 0, system = 0;
  // utime and stime are the 12th and 13th fields after the name.
  for (int i = 0; i < 11; ++i) fields >> field;
  fields >> user >> system;
  return fields ? user + system : -1;
}

// The exit code of a program asked to end. Stopping 2,000 watchers takes its
// time in the sanitizer build, the more the busier the machine: the wait goes
// on while the exit gets on, its threads ending or its work using the
// processor, and ends once a minute passes without either.
std::optional<int> WaitForExitWhileItGetsOn(ProgramProcess& program) {
  std::optional<int> code;
  int threads = Threads(program.pid());
  long ticks = CpuTicks(program.pid());
  while (!(code = program.WaitForExit(60s))) {
    const int nowThreads = Threads(program.pid());
    const long nowTicks = CpuTicks(program.pid());
    if (nowThreads < 0 || (nowThreads >= threads && nowTicks <= ticks + 10)) {
      ADD_FAILURE() << nowThreads << " threads left";
      break;
    }
    threads = nowThreads;
    ticks = nowTicks;
  }
  return code;
}

// Every "file-N.ps" of count reached the printer, each exactly once.
void ExpectPrintedOnce(const LoopbackPrinter& printer, int count) {
  std::map<std::string, int> printed;
  for (const std::string& job : printer.Connections()) {
    const std::size_t at = job.find("%!PS file-");
    if (at != std::string::npos) ++printed[job.substr(at + 5, job.find('\n', at) - at - 5)];
  }
  EXPECT_EQ(printed.size(), static_cast<std::size_t>(count));
  for (const auto& [name, times] : printed) EXPECT_EQ(times, 1) << name;
}

// An office with 2,000 hot folders on a desktop that allows a program 1,024
// open files (set as the hard limit as well, so the program cannot raise
// it): a file dropped into each folder once they all run is printed, each
// exactly once, and the program keeps few descriptors for itself.
TEST_F(ProgramTest, TwoThousandHotFoldersUnderADesktopsOpenFileLimitPrintEveryFile) {
  constexpr int kFolders = 2000;
  namespace fs = std::filesystem;
  HotFolderList folders;
  for (int i = 0; i < kFolders; ++i) {
    HotFolderEntry entry;
    entry.path = NormalizePath(m_dir / ("many/" + std::to_string(i)));
    fs::create_directories(entry.path);
    entry.printerId = m_printerId;
    entry.settingsId = std::string(kDefaultSettingId);
    entry.enabled = true;
    folders.push_back(std::move(entry));
  }
  ASSERT_TRUE(SaveHotFolders(folders));
  // Without a tray the window shows, once every hot folder runs.
  auto program = StartAtADesktopsOpenFileLimit();
  const char* display = std::getenv("DISPLAY");
  ASSERT_TRUE(display);
  ASSERT_TRUE(WaitUntil([&] { return LookUpWindow(display, kTitle, program->pid()).viewable; }, 300s))
      << Log();
  // Each running hot folder has its watcher thread.
  EXPECT_GT(Threads(program->pid()), kFolders);
  const int descriptors = OpenDescriptors(program->pid());
  EXPECT_LT(descriptors, 200) << "open while watching 2,000 folders";

  ScratchDir staging;
  for (int i = 0; i < kFolders; ++i) {
    const std::string name = "file-" + std::to_string(i) + ".ps";
    fs::rename(staging.Write(name, "%!PS " + name + "\n"),
               m_dir / ("many/" + std::to_string(i) + "/" + name));
  }
  EXPECT_TRUE(m_printer.WaitForClosedConnections(kFolders, 900s))
      << m_printer.ClosedConnections() << " of " << kFolders << " printed\n"
      << Log();
  ExpectPrintedOnce(m_printer, kFolders);
  program->Signal(SIGTERM);
  EXPECT_EQ(WaitForExitWhileItGetsOn(*program), ToInt(ExitCode::Success)) << Log();
}

// 2,000 spellings of 127.0.0.1 (decimal, octal and hexadecimal parts with
// leading zeros): network printers with keys of their own, all printing to
// the one loopback printer.
std::vector<std::string> LoopbackSpellings(std::size_t count) {
  std::vector<std::string> spellings;
  const std::vector<std::string> firsts = {"127",  "0177",  "00177",  "000177",
                                           "0x7f", "0x07f", "0x007f", "0x0007f"};
  for (const std::string& first : firsts)
    for (int second = 1; second <= 6; ++second)
      for (int third = 1; third <= 6; ++third)
        for (int fourth = 0; fourth <= 6; ++fourth) {
          if (spellings.size() == count) return spellings;
          spellings.push_back(first + "." + std::string(second, '0') + "." + std::string(third, '0') + "." +
                              std::string(fourth, '0') + "1");
        }
  return spellings;
}

// 2,000 hot folders on 2,000 network printers under a desktop's limit of
// 1,024 open files (the hard limit too): the printers' connections and the
// files the workers hold do not take the descriptors that sends and folder
// listings need, so a file dropped into each folder prints, each exactly
// once, and leaves its folder.
TEST_F(ProgramTest, TwoThousandNetworkPrintersUnderADesktopsOpenFileLimitPrintEveryFile) {
  constexpr int kPrinters = 2000;
  namespace fs = std::filesystem;
  // The one loopback printer takes every connection.
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  own.rlim_cur = own.rlim_max;
  setrlimit(RLIMIT_NOFILE, &own);
  const std::vector<std::string> keys = LoopbackSpellings(kPrinters);
  ASSERT_EQ(keys.size(), static_cast<std::size_t>(kPrinters));
  PrinterEntryList printers;
  HotFolderList folders;
  for (int i = 0; i < kPrinters; ++i) {
    PrinterIdentity identity(Utf8ToWide("Printer " + std::to_string(i)), Utf8ToWide(keys[i]),
                             PrinterKind::Network);
    PrinterEntryPtr printer =
        MakeNetworkPrinterEntry(identity, nullptr, u"tester", static_cast<std::uint32_t>(m_printer.port()), 0,
                                MacAddress{}, u"Generic PJL Printer");
    printer->SetStoredPlugin(m_pluginPath, 0x3FF);
    printers.push_back(printer);
    HotFolderEntry entry;
    entry.path = NormalizePath(m_dir / ("many/" + std::to_string(i)));
    fs::create_directories(entry.path);
    entry.printerId = identity.ToIdString();
    entry.settingsId = std::string(kDefaultSettingId);
    entry.enabled = true;
    folders.push_back(std::move(entry));
  }
  ASSERT_TRUE(SavePrinters(printers));
  ASSERT_TRUE(SaveHotFolders(folders));
  auto program = StartAtADesktopsOpenFileLimit();
  const char* display = std::getenv("DISPLAY");
  ASSERT_TRUE(display);
  ASSERT_TRUE(WaitUntil([&] { return LookUpWindow(display, kTitle, program->pid()).viewable; }, 300s))
      << Log();

  ScratchDir staging;
  for (int i = 0; i < kPrinters; ++i) {
    const std::string name = "file-" + std::to_string(i) + ".ps";
    fs::rename(staging.Write(name, "%!PS " + name + "\n"),
               m_dir / ("many/" + std::to_string(i) + "/" + name));
  }
  // The wait goes on while files keep reaching the printer.
  std::size_t printedSoFar = 0;
  while (!m_printer.WaitForClosedConnections(kPrinters, 180s) && m_printer.ClosedConnections() > printedSoFar)
    printedSoFar = m_printer.ClosedConnections();
  EXPECT_EQ(m_printer.ClosedConnections(), static_cast<std::size_t>(kPrinters))
      << m_printer.ClosedConnections() << " of " << kPrinters << " printed\n"
      << Log();
  ExpectPrintedOnce(m_printer, kPrinters);
  const auto left = [&] {
    std::vector<std::string> names;
    for (int i = 0; i < kPrinters; ++i)
      for (const std::string& name : FileNames(m_dir / ("many/" + std::to_string(i)))) names.push_back(name);
    return names;
  };
  WaitUntil([&] { return left().empty(); }, 120s);
  const std::vector<std::string> stayed = left();
  EXPECT_TRUE(stayed.empty()) << stayed.size() << " files left in their folders, " << stayed.front()
                              << " among them";
  program->Signal(SIGTERM);
  EXPECT_EQ(WaitForExitWhileItGetsOn(*program), ToInt(ExitCode::Success)) << Log();
}

// The program raises its soft limit of open files to the hard one as it starts.
TEST_F(ProgramTest, RaisesItsSoftOpenFileLimitToTheHardOne) {
  auto program = Start({"-StartToTray"}, {"prlimit", "--nofile=1024:4096", "--"});
  std::ifstream limits("/proc/" + std::to_string(program->pid()) + "/limits");
  std::string line;
  while (std::getline(limits, line) && line.rfind("Max open files", 0) != 0) {
  }
  std::istringstream fields(line.substr(std::string("Max open files").size()));
  long soft = 0, hard = 0;
  fields >> soft >> hard;
  EXPECT_EQ(soft, 4096) << line;
  EXPECT_EQ(hard, 4096) << line;
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitForExit(), ToInt(ExitCode::Success)) << Log();
}

// The folder's custom icon as GIO reports it through the bus of the test's own
// (the GVfs metadata daemon answers there); empty when it has none.
std::string FolderIconOf(const std::string& folder) {
  std::string output;
  if (RunProgram({"gio", "info", "--attributes=metadata::custom-icon", folder}, &output) != 0) return "?";
  const std::string key = "metadata::custom-icon: ";
  const std::size_t at = output.find(key);
  if (at == std::string::npos) return {};
  return output.substr(at + key.size(), output.find('\n', at) - at - key.size());
}

// The installed program gives a watched hot folder its picture in the file
// manager (GIO metadata, kept by the GVfs metadata daemon of a session bus of
// the test's own): the picture is one the install put there, and it goes
// when watching ends.
TEST_F(ProgramTest, InstalledProgramShowsAPictureItInstalledOnItsHotFolder) {
  const std::string prefix = m_dir / "prefix";
  std::string output;
  ASSERT_EQ(RunProgram({"cmake", "--install", CORVADA_BUILD_DIR, "--prefix", prefix}, &output), 0) << output;
  // Started after the sandbox's variables are set: the daemons it starts keep
  // their data there.
  PrivateBus bus(m_dir.path());
  struct SessionBus {
    explicit SessionBus(const std::string& address) {
      if (const char* before = getenv("DBUS_SESSION_BUS_ADDRESS")) previous = before;
      setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SessionBus() {
      if (previous) {
        setenv("DBUS_SESSION_BUS_ADDRESS", previous->c_str(), 1);
      } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
      }
    }
    std::optional<std::string> previous;
  } session(bus.address);
  const std::string hot = m_dir / "hot";
  ASSERT_EQ(FolderIconOf(hot), "") << "GVfs metadata on the test's bus";

  auto program = Start({"-StartToTray"}, {}, prefix + "/bin/corvada-hot-folder");
  std::string icon;
  EXPECT_TRUE(WaitUntil([&] { return !(icon = FolderIconOf(hot)).empty(); }, 60s)) << Log();
  const std::string picture = prefix + "/lib/corvada-hot-folder/corvada-hot-folder.png";
  EXPECT_EQ(icon, "file://" + picture);
  std::ifstream file(picture, std::ios::binary);
  char signature[8] = {};
  EXPECT_TRUE(file.read(signature, sizeof signature)) << picture << " is not installed";
  EXPECT_EQ(std::string(signature, sizeof signature), "\x89PNG\r\n\x1a\n");

  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitForExit(), ToInt(ExitCode::Success)) << Log();
  EXPECT_EQ(FolderIconOf(hot), "") << "watching ended";

  // A run that crashed leaves the picture behind; the next run, which finds
  // it there, still takes it away when it ends.
  program = Start({"-StartToTray"}, {}, prefix + "/bin/corvada-hot-folder");
  EXPECT_TRUE(WaitUntil([&] { return FolderIconOf(hot) == icon; }, 60s)) << Log();
  program->Signal(SIGKILL);
  program->WaitForExit();
  ASSERT_EQ(FolderIconOf(hot), icon) << "left by the crash";
  std::filesystem::remove(m_dir / "runtime/corvada-hot-folder.socket");  // so the start is waited for
  program = StartWatching({}, prefix + "/bin/corvada-hot-folder");
  std::ofstream(m_dir / "incoming.ps") << "%!PS\nshowpage\n";
  std::filesystem::rename(m_dir / "incoming.ps", hot + "/after-crash.ps");
  ASSERT_TRUE(m_printer.WaitForClosedConnections(1, 60s)) << Log();
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitForExit(), ToInt(ExitCode::Success)) << Log();
  EXPECT_EQ(FolderIconOf(hot), "") << "watching ended after a crash";
}

TEST_F(ProgramTest, WithoutDisplayItEndsWithItsOwnCode) {
  const std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::string output;
  const int code = RunProgram({CORVADA_PROGRAM}, &output);
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  EXPECT_EQ(code, ToInt(ExitCode::GuiInitFailed));
  // Said by the user interface, which the program found beside itself.
  EXPECT_NE(output.find("the user interface could not start (no display?)"), std::string::npos) << output;
}

}  // namespace

}  // namespace corvada
