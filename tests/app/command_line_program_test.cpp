// The real program started with files, as a desktop shortcut or another
// program starts it: it prints them to a network printer and to a spooler
// queue, records them and ends with its exit code, without a window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/exit_codes.h"
#include "app/shell_helpers.h"
#include "common/paths.h"
#include "common/text.h"
#include "engine/config_persistence.h"
#include "engine/job_history.h"
#include "engine/printer_model.h"
#include "tests/support/job_history_records.h"
#include "tests/app/program_sandbox.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_cupsd.h"


namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CommandLineProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UsePrivateCupsd());
    ASSERT_TRUE(m_network.ok() && m_queuePrinter.ok());
    PrepareProgramSandbox(m_dir.path());
    fs::create_directories(m_dir / "home/Desktop");

    // A plug-in name of this test's own: tests running beside it share the
    // cupsd, and their programs must not find this queue as a printer.
    const std::string plugin = m_dir / "drivers/libcmdline-test-pjl.so";
    fs::copy_file(GENERIC_PJL_PLUGIN, plugin);
    // A stored network printer on loopback ...
    PrinterIdentity network(u"Loopback", u"127.0.0.1", PrinterKind::Network);
    m_networkId = network.ToIdString();
    PrinterEntryPtr printer =
        MakeNetworkPrinterEntry(network, nullptr, u"tester", static_cast<std::uint32_t>(m_network.port()), 0,
                                MacAddress{}, u"Generic PJL Printer");
    printer->SetStoredPlugin(plugin, 0x3FF);
    ASSERT_TRUE(SavePrinters({printer}));
    // ... and a raw queue of the private cupsd whose PPD names the plug-in.
    m_queue = UniqueQueueName("CmdLine");
    std::ifstream in(CORVADA_TEST_FIXTURES "/ppd/plugin_printer.ppd");
    std::stringstream ppd;
    ppd << in.rdbuf() << "*CorvadaPlugin: \"libcmdline-test-pjl.so\"\n";
    const std::string ppdFile = m_dir / "queue.ppd";
    std::ofstream(ppdFile) << ppd.str();
    std::string output;
    ASSERT_EQ(RunProgram({"lpadmin", "-h", PrivateCupsdServer(), "-p", m_queue, "-v",
                          m_queuePrinter.DeviceUri(), "-P", ppdFile, "-E"},
                         &output),
              0)
        << output;
    m_queueId = PrinterIdentity(u"", Utf8ToWide(m_queue), PrinterKind::Local).ToIdString();
  }
  void TearDown() override { RemoveQueue(m_queue); }

  std::string Log() const {
    std::ifstream file(m_dir / "program.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  int Run(const std::vector<std::string>& arguments) {
    // A run that does not end within the limit (a window waiting for someone)
    // is killed and gives -1.
    ProgramProcess program(arguments, m_dir / "program.log");
    return program.WaitForExit(120s).value_or(-1);
  }

  std::vector<JobHistoryRecord> History() const {
    bool ok = false;
    std::vector<JobHistoryRecord> records = ReadJobHistoryRecords(&ok);
    EXPECT_TRUE(ok);
    return records;
  }

  ScratchDir m_dir;
  LoopbackPrinter m_network;
  LoopbackPrinter m_queuePrinter;
  std::string m_networkId;
  std::string m_queue;
  std::string m_queueId;
};

// The plug-in's job header, the file's exact bytes, its end of job.
void ExpectJobOf(const std::string& received, const std::string& content) {
  EXPECT_EQ(received.rfind("\x1b%-12345X@PJL", 0), 0u);
  const std::size_t at = received.find(content);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(received.find(content, at + 1), std::string::npos) << "sent once";
  EXPECT_NE(received.find("@PJL EOJ", at + content.size()), std::string::npos);
}

TEST_F(CommandLineProgramTest, PrintsBothFilesToANetworkPrinterAndASpoolerQueue) {
  constexpr char kBinary[] = "%!PS-Adobe\n\0\x01\xff\xfe binary \r\n";
  const std::string first(kBinary, sizeof kBinary - 1);
  const std::string second = "%!PS\n" + std::string(3'000'000, 'y') + "\nshowpage\n";
  const std::string file1 = m_dir.Write("first file.ps", first);
  const std::string file2 = m_dir.Write("second.ps", second);
  const std::string setting = "/S:" + std::string(kDefaultSettingId);

  ASSERT_EQ(Run({"/P:" + m_networkId, setting, file1, file2}), ToInt(ExitCode::Success)) << Log();
  ASSERT_TRUE(m_network.WaitForClosedConnections(2, 30s));
  ExpectJobOf(m_network.Connections()[0], first);
  ExpectJobOf(m_network.Connections()[1], second);

  ASSERT_EQ(Run({"/P:" + m_queueId, setting, file1, file2}), ToInt(ExitCode::Success)) << Log();
  ASSERT_TRUE(m_queuePrinter.WaitForClosedConnections(2, 60s));
  ExpectJobOf(m_queuePrinter.Connections()[0], first);
  ExpectJobOf(m_queuePrinter.Connections()[1], second);

  // The spooler jobs were recorded before the process ended.
  const std::vector<JobHistoryRecord> history = History();
  ASSERT_EQ(history.size(), 4u);
  for (std::size_t i = 0; i < history.size(); ++i) {
    EXPECT_EQ(history[i].file, i % 2 == 0 ? file1 : file2);
    EXPECT_EQ(history[i].result, kJobPrinted) << i;
  }
  EXPECT_EQ(history[2].printer, m_queue);
}

TEST_F(CommandLineProgramTest, UnknownPrinterOrMissingFileEndsWithoutPrinting) {
  const std::string file = m_dir.Write("a.ps", "%!PS");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    ExitCode code;
  };
  const Case cases[] = {
      {"unknown printer", {"/P:NTWRK_MQAwAC4AMAAuADAALgAxAA==", file}, ExitCode::PrintNoTarget},
      {"two printers", {"/P:" + m_networkId, "/P:" + m_queueId, file}, ExitCode::PrintNoTarget},
      {"missing file", {"/P:" + m_networkId, m_dir / "missing.ps"}, ExitCode::PrintNothingPrintable},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.arguments), ToInt(c.code)) << c.name << "\n" << Log();
  EXPECT_TRUE(m_network.Connections().empty());
  EXPECT_TRUE(m_queuePrinter.Connections().empty());
  EXPECT_EQ(History().size(), 0u);
}

// The shortcut the main window writes, started by the desktop with a file.
TEST_F(CommandLineProgramTest, ShortcutStartedWithAFilePrintsIt) {
  const std::string shortcut = GetDesktopFolder() + "/Loopback.desktop";
  ASSERT_EQ(shortcut, m_dir / "home/Desktop/Loopback.desktop");
  ASSERT_TRUE(CreateShortcutFile(CORVADA_PROGRAM, shortcut, "", m_networkId, std::string(kDefaultSettingId)));
  std::string output;
  ASSERT_EQ(RunProgram({"desktop-file-validate", shortcut}, &output), 0) << output;

  const std::string file = m_dir.Write("dropped on it.ps", "%!PS from the desktop");
  ASSERT_EQ(RunProgram({"gio", "launch", shortcut, file}, &output), 0) << output;
  ASSERT_TRUE(m_network.WaitForClosedConnections(1, 60s)) << Log();
  ExpectJobOf(m_network.Connections()[0], "%!PS from the desktop");
  ASSERT_TRUE(WaitUntil([&] { return History().size() == 1; })) << Log();
  EXPECT_EQ(History()[0].file, file);
}

}  // namespace
