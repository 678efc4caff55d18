// The real program under the test run's display: it prints what lands in its
// hot folder, a second start shows the first one's window and ends, and the
// end-of-session signals run the normal exit sequence.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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
#include "tests/app/program_sandbox.h"
#include "tests/app/x11_windows.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_cupsd.h"

namespace {

using namespace std::chrono_literals;

bool IsProgramWindowShown() { return IsWindowShown("Corvada Hot Folder"); }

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

  ScratchDir m_dir;
  LoopbackPrinter m_printer;
  std::string m_pluginPath;
  std::string m_printerId;
};

TEST_F(ProgramTest, PrintsDroppedFileShowsWindowOnSecondStartAndSavesOnSigterm) {
  auto program = Start({"-StartToTray"});
  EXPECT_FALSE(IsProgramWindowShown()) << "tray start keeps the window hidden";

  // The second start reaches the first (which answers once its hot folders
  // run), which shows its window; the second ends with success.
  EXPECT_EQ(RunProgram({CORVADA_PROGRAM}), ToInt(ExitCode::Success)) << Log();
  EXPECT_TRUE(WaitUntil(IsProgramWindowShown, 30s)) << Log();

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
  const PrinterEntryList saved = LoadPrinters();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]->GetIdentity().ToIdString(), m_printerId);
  EXPECT_EQ(saved[0]->GetStoredLibraryPath(), m_pluginPath);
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

TEST_F(ProgramTest, WithoutDisplayItEndsWithItsOwnCode) {
  const std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const int code = RunProgram({CORVADA_PROGRAM});
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  EXPECT_EQ(code, ToInt(ExitCode::GuiInitFailed));
}

}  // namespace
