// The real program under the test run's display: it prints what lands in its
// hot folder, a second start shows the first one's window and ends, and the
// end-of-session signals run the normal exit sequence.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "app/exit_codes.h"
#include "common/language_file.h"
#include "common/paths.h"
#include "common/text.h"
#include "engine/config_persistence.h"
#include "engine/printer_model.h"
#include "tests/app/own_display.h"
#include "tests/app/program_sandbox.h"
#include "tests/app/x11_windows.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_cupsd.h"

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

  // Starts the program and waits until it holds the single-instance lock.
  std::unique_ptr<ProgramProcess> Start(const std::vector<std::string>& arguments) {
    auto program = std::make_unique<ProgramProcess>(arguments, m_dir / "program.log");
    EXPECT_TRUE(program->started());
    EXPECT_TRUE(WaitUntil([&] {
      return std::filesystem::exists(m_dir / "runtime/corvada-hot-folder.socket");
    })) << Log();
    return program;
  }
  // Starts the program in the tray and gives its hot folders time to run. (A
  // second start would tell exactly when, but shows the window, which other
  // tests on the shared display look for.)
  std::unique_ptr<ProgramProcess> StartWatching() {
    auto program = Start({"-StartToTray"});
    std::this_thread::sleep_for(std::chrono::seconds(8));
    return program;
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
  // The launcher passes the request on to the program.
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(), 128 + SIGTERM) << Log();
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
      << FileNames(m_dir / "hot/Sent Files").size() << " moved\n" << Log();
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
      EXPECT_TRUE(jobs[marker(i)] == 1 || (jobs[marker(i)] == 2 && ++twice == 1)) << i << ": " << jobs[marker(i)];
    for (const std::string& file : FileNames(m_dir / "hot")) ADD_FAILURE() << file << " left in the folder";
  }
}

TEST_F(ProgramTest, WithoutDisplayItEndsWithItsOwnCode) {
  const std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const int code = RunProgram({CORVADA_PROGRAM});
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  EXPECT_EQ(code, ToInt(ExitCode::GuiInitFailed));
}

}  // namespace
