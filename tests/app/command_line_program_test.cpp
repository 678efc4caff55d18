// The real program started with files, as a desktop shortcut or another
// program starts it: it prints them to a network printer and to a spooler
// queue, records them and ends with its exit code, without a window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/gui/shell_helpers.h"
#include "app/headless/exit_codes.h"
#include "common/paths.h"
#include "common/settings_store.h"
#include "common/text.h"
#include "common/text_table.h"
#include "engine/config_persistence.h"
#include "engine/job_history.h"
#include "engine/printer_model.h"
#include "platform/single_instance.h"
#include "tests/app/program_sandbox.h"
#include "tests/app/x11_windows.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/job_history_records.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/silent_print_server.h"

namespace corvada {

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
    // ... one whose port nobody listens on, which refuses every job ...
    PrinterIdentity closed(u"Closed", u"127.0.0.2", PrinterKind::Network);
    m_closedId = closed.ToIdString();
    PrinterEntryPtr refusing = MakeNetworkPrinterEntry(closed, nullptr, u"tester", ClosedPort(), 0,
                                                       MacAddress{}, u"Generic PJL Printer");
    refusing->SetStoredPlugin(plugin, 0x3FF);
    ASSERT_TRUE(SavePrinters({printer, refusing}));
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

  // A loopback port that was free a moment ago: connections to it are refused.
  static std::uint32_t ClosedPort() {
    LoopbackPrinter gone;
    return static_cast<std::uint32_t>(gone.port());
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
  std::string m_closedId;
  std::string m_queue;
  std::string m_queueId;
};

// The plug-in's job header, the file's exact bytes, its end of job.
void ExpectJobOf(const std::string& received, const std::string& content) {
  EXPECT_EQ(received.rfind("\x1b%-12345X@PJL", 0), 0u) << received;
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
  // Its error output goes to a file, not a terminal: each run also tells the
  // user in a box, which ends it when closed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramProcess program(c.arguments, m_dir / "program.log");
    EXPECT_TRUE(WaitUntil([&] { return CloseWindow("Error", program.pid()); })) << Log();
    EXPECT_EQ(program.WaitForExit(120s).value_or(-1), ToInt(c.code)) << Log();
  }
  EXPECT_TRUE(m_network.Connections().empty());
  EXPECT_TRUE(m_queuePrinter.Connections().empty());
  EXPECT_EQ(History().size(), 0u);
}

// Run as a script runs it: names in any encoding under the C locale print,
// and every failure names each file and why on the error output, with the
// exit code a script can act on.
TEST_F(CommandLineProgramTest, ScriptedRunsPrintAnyNameAndSayWhyAFileWasNotPrinted) {
  const std::string latin1 = m_dir.Write(
      "\xDC"
      "bersicht latin1.ps",
      "%!PS latin-1 name");
  const std::string utf8 = m_dir.Write(
      "\xC3\x9C"
      "bersicht.ps",
      "%!PS utf-8 name");
  const std::string plain = m_dir.Write("plain.ps", "%!PS plain");
  const std::string second = m_dir.Write("second.ps", "%!PS second");
  std::filesystem::create_directories(m_dir / "folder.ps");
  const std::string missing = m_dir / "missing.ps";
  const std::string folder = m_dir / "folder.ps";
  const std::string printer = "/P:" + m_networkId;
  // A stored printer whose plug-in file is not in the driver directory.
  PrinterIdentity lost(u"Lost", u"127.0.0.3", PrinterKind::Network);
  PrinterEntryPtr withoutPlugin = MakeNetworkPrinterEntry(lost, nullptr, u"tester", ClosedPort(), 0,
                                                          MacAddress{}, u"Generic PJL Printer");
  withoutPlugin->SetStoredPlugin("/usr/lib/corvada-hot-folder/drivers/libcorvada-generic-pjl.so", 0x3FF);
  PrinterEntryList stored = LoadPrinters();
  stored.push_back(withoutPlugin);
  ASSERT_TRUE(SavePrinters(stored));
  const std::string unknownSetting = "/S:8C1F3A52-0B7E-4E0A-9A43-2D6A1B0C9E11";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    ExitCode code;
    std::vector<std::string> lines;  // each must appear in the error output
    std::size_t jobs;                // connections the good printer received
    bool report = false;             // a box tells why (closed here): stderr is no terminal
  };
  const Case cases[] = {
      {"latin-1 name", {printer, latin1}, ExitCode::Success, {}, 1},
      {"utf-8 name", {printer, utf8}, ExitCode::Success, {}, 1},
      {"unknown setting",
       {printer, unknownSetting, plain},
       ExitCode::PrintNoTarget,
       {"the setting \"8C1F3A52-0B7E-4E0A-9A43-2D6A1B0C9E11\" is not known for printer \"Loopback",
        QuotePath(plain) + ": unknown setting"},
       0,
       true},
      {"unknown printer",
       {"/P:NTWRK_MQAwAC4AMAAuADAALgAxAA==", plain},
       ExitCode::PrintNoTarget,
       {"the printer \"NTWRK_MQAwAC4AMAAuADAALgAxAA==\" is not known", QuotePath(plain) + ": no printer"},
       0,
       true},
      {"plug-in not found",
       {"/P:" + lost.ToIdString(), plain},
       ExitCode::PrintNoTarget,
       {"the plug-in of printer \"Lost / 127.0.0.3\" was not found (its file "
        "\"/usr/lib/corvada-hot-folder/drivers/libcorvada-generic-pjl.so\"",
        QuotePath(plain) + ": no printer"},
       0,
       true},
      {"missing file and folder",
       {printer, missing, folder},
       ExitCode::PrintNothingPrintable,
       {QuotePath(missing) + ": not found", QuotePath(folder) + ": a folder"},
       0,
       true},
      {"printer refuses",
       {"/P:" + m_closedId, plain, second},
       ExitCode::PrintIncomplete,
       {QuotePath(plain) + ": printer refused", QuotePath(second) + ": not sent after an earlier failure"},
       0,
       true},
  };
  setenv("LC_ALL", "C", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(m_dir / "program.log");
    const std::size_t before = m_network.Connections().size();
    ProgramProcess program(c.arguments, m_dir / "program.log");
    if (c.report) {
      EXPECT_TRUE(WaitUntil([&] { return CloseWindow("Error", program.pid()); })) << Log();
    }
    EXPECT_EQ(program.WaitForExit(120s).value_or(-1), ToInt(c.code)) << Log();
    const std::string log = Log();
    for (const std::string& line : c.lines) {
      EXPECT_NE(log.find("Corvada Hot Folder: " + line), std::string::npos) << line << "\n" << log;
    }
    if (c.jobs > 0) {
      ASSERT_TRUE(m_network.WaitForClosedConnections(before + c.jobs, 30s));
    }
    EXPECT_EQ(m_network.Connections().size(), before + c.jobs);
  }
  unsetenv("LC_ALL");
  ExpectJobOf(m_network.Connections()[0], "%!PS latin-1 name");
  ExpectJobOf(m_network.Connections()[1], "%!PS utf-8 name");

  // Each file the refusing printer did not print has its own record.
  const std::vector<JobHistoryRecord> history = History();
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[0].file, WideToUtf8(Utf8ToWide(latin1))) << "recorded with the stray byte replaced";
  EXPECT_EQ(history[2].file, plain);
  EXPECT_EQ(history[2].result, kJobNotPrinted);
  EXPECT_EQ(history[3].file, second);
  EXPECT_EQ(history[3].result, kJobNotPrinted);
  EXPECT_EQ(history[3].printer.rfind("Closed", 0), 0u) << history[3].printer;
}

// A paused queue takes the job and the command returns without waiting for
// someone to resume it; the history says the job was handed over. Resumed,
// the queue prints it under the file's own name.
TEST_F(CommandLineProgramTest, PausedQueueTakesTheJobWithoutWaitingAndItIsRecordedAsSubmitted) {
  std::string output;
  ASSERT_EQ(RunProgram({"lpadmin", "-h", PrivateCupsdServer(), "-p", m_queue, "-D", "Office Laser"}, &output),
            0)
      << output;
  ASSERT_EQ(RunProgram({"cupsdisable", "-h", PrivateCupsdServer(), m_queue}, &output), 0) << output;
  const std::string file = m_dir.Write("caf\xE9 menu.ps", "%!PS paused");

  // The run is ended after 120 s; waiting for the queue would take minutes.
  ASSERT_EQ(Run({"/P:" + m_queueId, file}), ToInt(ExitCode::Success)) << Log();
  std::vector<JobHistoryRecord> history = History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].result, kJobSubmitted);
  EXPECT_EQ(history[0].printer, "Office Laser") << "the name the window shows, not the queue's";
  EXPECT_TRUE(m_queuePrinter.Connections().empty());

  ASSERT_EQ(RunProgram({"cupsenable", "-h", PrivateCupsdServer(), m_queue}, &output), 0) << output;
  ASSERT_TRUE(m_queuePrinter.WaitForClosedConnections(1, 60s));
  const std::string received = m_queuePrinter.Connections()[0];
  ExpectJobOf(received, "%!PS paused");
  EXPECT_NE(received.find("@PJL JOB NAME=\"caf_ menu.ps\"\r\n"), std::string::npos) << received;
}

// A plug-in refused for its rights, and local printers without the print
// server library, are named as the reason.
TEST_F(CommandLineProgramTest, UntrustedPluginAndMissingPrintServerAreNamedAsTheReason) {
  const std::string plain = m_dir.Write("plain.ps", "%!PS plain");
  const std::string plugin = m_dir / "drivers/libcmdline-shaky.so";
  std::filesystem::copy_file(GENERIC_PJL_PLUGIN, plugin);
  ASSERT_EQ(::chmod(plugin.c_str(), 0775), 0);
  PrinterIdentity shaky(u"Shaky", u"127.0.0.4", PrinterKind::Network);
  PrinterEntryPtr entry = MakeNetworkPrinterEntry(shaky, nullptr, u"tester", ClosedPort(), 0, MacAddress{},
                                                  u"Generic PJL Printer");
  entry->SetStoredPlugin(plugin, 0x3FF);
  PrinterEntryList stored = LoadPrinters();
  stored.push_back(entry);
  ASSERT_TRUE(SavePrinters(stored));
  // A library that no loader takes stands for a missing libcups.
  const std::string libraries = m_dir / "broken-libraries";
  std::filesystem::create_directories(libraries);
  m_dir.Write("broken-libraries/libcups.so.2", "not a library");

  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool withoutPrintServer;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"untrusted plug-in",
       {"/P:" + shaky.ToIdString(), plain},
       false,
       {"the plug-in of printer \"Shaky / 127.0.0.4\" is not trusted: its file " + QuotePath(plugin) +
        " may be changed by its group (mode 0775)"}},
      {"no print server library",
       {"/P:" + m_queueId, plain},
       true,
       {"The print server library (libcups) is missing or cannot be loaded",
        "the printer \"" + m_queue + "\" is not available: The print server library"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(m_dir / "program.log");
    if (c.withoutPrintServer) setenv("LD_LIBRARY_PATH", libraries.c_str(), 1);
    ProgramProcess program(c.arguments, m_dir / "program.log");
    unsetenv("LD_LIBRARY_PATH");
    std::optional<int> code;
    // A box that tells the user is closed as a user would.
    WaitUntil(
        [&] {
          CloseWindow("Error", program.pid());
          code = program.WaitForExit(0s);
          return code.has_value();
        },
        120s);
    EXPECT_EQ(code.value_or(-1), ToInt(ExitCode::PrintNoTarget)) << Log();
    const std::string log = Log();
    for (const std::string& line : c.lines)
      EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_TRUE(m_network.Connections().empty());
  EXPECT_TRUE(m_queuePrinter.Connections().empty());
}

// The print server's problem reaches the user inside the report's sentence,
// in the user's language like the sentence; the error output keeps its English
// frame for scripts.
TEST_F(CommandLineProgramTest, PrintServerProblemIsNamedInTheUsersLanguage) {
  const std::string plain = m_dir.Write("plain.ps", "%!PS plain");
  const std::string server = "127.0.0.1:" + std::to_string(ClosedPort());
  const char* kept = std::getenv("CUPS_SERVER");
  const std::string previous = kept ? kept : "";
  for (const int language : {kLanguageGerman, kLanguageJapanese}) {
    SCOPED_TRACE(language);
    {
      SettingsHandlePtr settings = OpenAppSettings();
      ASSERT_TRUE(settings->WriteUInt(static_cast<std::uint32_t>(language), ConfigKey(kKeyLanguage), -1));
    }
    const std::string title =
        WideToUtf8(TranslateText(language, TextId::MSG_LBL_ERROR_UNPRINTED_FILES_TITLE));
    const std::string sentence =
        WideToUtf8(TranslateText(language, TextId::MSG_LBL_PRINTSERVER_UNREACHABLE_REASON));
    // Up to the system's own words for the reason.
    const std::string problem =
        SubstituteArguments(sentence.substr(0, sentence.find("%s", sentence.find("%s") + 1)), {{server}});
    std::filesystem::remove(m_dir / "program.log");
    setenv("CUPS_SERVER", server.c_str(), 1);
    ProgramProcess program({"/P:" + m_queueId, plain}, m_dir / "program.log");
    setenv("CUPS_SERVER", previous.c_str(), 1);
    std::optional<int> code;
    WaitUntil(
        [&] {
          CloseWindow(title.c_str(), program.pid());
          code = program.WaitForExit(0s);
          return code.has_value();
        },
        120s);
    EXPECT_EQ(code.value_or(-1), ToInt(ExitCode::PrintNoTarget)) << Log();
    EXPECT_NE(Log().find("the printer \"" + m_queue + "\" is not available: " + problem), std::string::npos)
        << problem << "\n"
        << Log();
  }
  EXPECT_TRUE(m_queuePrinter.Connections().empty());
}

// What a user gets from "cmake --install": the program on the search path, its
// menu entry and icon, the shared history folder open to all, and a program
// that prints with the plug-in installed into its driver folder.
TEST_F(CommandLineProgramTest, InstalledProgramPrintsWithTheInstalledPlugin) {
  const std::string prefix = m_dir / "prefix";
  const std::string shared = m_dir / "installed-shared";
  setenv("CORVADA_SHARED_DIR", shared.c_str(), 1);
  std::string output;
  ASSERT_EQ(RunProgram({"cmake", "--install", CORVADA_BUILD_DIR, "--prefix", prefix}, &output), 0) << output;
  std::vector<std::string> files = {"bin/corvada-hot-folder",
                                    "lib/corvada-hot-folder/Corvada Hot Folder",
                                    "lib/corvada-hot-folder/corvada-hot-folder-launcher",
                                    "lib/corvada-hot-folder/corvada-user-interface.so",
                                    CORVADA_INSTALL_LIBDIR "/libZorvHelper32.so",
                                    "lib/corvada-hot-folder/drivers/libcorvada-generic-pjl.so",
                                    "lib/corvada-hot-folder/drivers/libcorvada-generic-pjl-dialog.so",
                                    "share/icons/hicolor/32x32/apps/corvada-hot-folder.png"};
#ifdef CORVADA_CONTEXT_MENU_BUILT
  for (const char* file :
       {"libVeltrix.so", "libcorvada-hot-folder-nautilus.so", "corvada-hot-folder-shellext-host"})
    files.push_back(std::string("lib/corvada-hot-folder/") + file);
#endif
  for (const std::string& file : files) EXPECT_TRUE(std::filesystem::exists(prefix + "/" + file)) << file;
  EXPECT_EQ(std::filesystem::status(shared).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::all);
  EXPECT_NE(std::filesystem::status(shared).permissions() & std::filesystem::perms::sticky_bit,
            std::filesystem::perms::none);
  const std::string entry = prefix + "/share/applications/corvada-hot-folder.desktop";
  ASSERT_EQ(RunProgram({"desktop-file-validate", entry}, &output), 0) << output;
  std::ifstream entryFile(entry);
  std::stringstream entryText;
  entryText << entryFile.rdbuf();
  EXPECT_NE(entryText.str().find("Exec=\"" + prefix + "/lib/corvada-hot-folder/Corvada Hot Folder\" %F\n"),
            std::string::npos)
      << entryText.str();

  // A printer that names the installed plug-in, found in the installed driver folder.
  const std::string drivers = prefix + "/lib/corvada-hot-folder/drivers";
  setenv("CORVADA_DRIVER_DIR", drivers.c_str(), 1);
  PrinterIdentity identity(u"Installed", u"127.0.0.1", PrinterKind::Network);
  PrinterEntryPtr printer =
      MakeNetworkPrinterEntry(identity, nullptr, u"tester", static_cast<std::uint32_t>(m_network.port()), 0,
                              MacAddress{}, u"Generic PJL Printer");
  printer->SetStoredPlugin(drivers + "/libcorvada-generic-pjl.so", 0x3FF);
  ASSERT_TRUE(SavePrinters({printer}));
  const std::string file = m_dir.Write("installed.ps", "%!PS from the installed program");
  ProgramProcess program({"/P:" + identity.ToIdString(), file}, m_dir / "program.log",
                         prefix + "/bin/corvada-hot-folder");
  EXPECT_EQ(program.WaitForExit(120s).value_or(-1), ToInt(ExitCode::Success)) << Log();
  ASSERT_TRUE(m_network.WaitForClosedConnections(1, 30s));
  ExpectJobOf(m_network.Connections()[0], "%!PS from the installed program");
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

// A printer that aborts the job and resets the connection has not printed
// it, however long it paused first and whether or not its network stack had
// taken the whole job: the run fails, the file is recorded not printed and
// stays. A file shorter than what that printer reads prints as usual.
TEST_F(CommandLineProgramTest, PrinterThatResetsTheJobHasNotPrintedIt) {
  constexpr std::size_t kReadBeforeReset = 100'000;
  struct Case {
    std::chrono::milliseconds pause;
    std::size_t size;
    bool printed;
  };
  const Case cases[] = {
      {0ms, 200'000, false},   {100ms, 300'000, false},   {500ms, 200'000, false},
      {500ms, 300'000, false}, {500ms, 2'000'000, false}, {500ms, 50'000, true},
  };
  std::size_t records = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, reset " << c.pause.count() << " ms after");
    m_network.ResetAfter(kReadBeforeReset, c.pause);
    const std::string file = m_dir.Write("reset-" + std::to_string(c.size) + ".ps", std::string(c.size, 'r'));
    std::filesystem::remove(m_dir / "program.log");
    ProgramProcess program({"/P:" + m_networkId, file}, m_dir / "program.log");
    // The unprinted-files report waits for the user.
    if (!c.printed) {
      EXPECT_TRUE(WaitUntil([&] { return CloseWindow("Error", program.pid()); })) << Log();
    }
    EXPECT_EQ(program.WaitForExit(120s).value_or(-1),
              ToInt(c.printed ? ExitCode::Success : ExitCode::PrintIncomplete))
        << Log();
    const std::vector<JobHistoryRecord> history = History();
    ASSERT_EQ(history.size(), ++records);
    EXPECT_EQ(history.back().file, file);
    EXPECT_EQ(history.back().result, c.printed ? kJobPrinted : kJobNotPrinted);
    EXPECT_TRUE(std::filesystem::exists(file));
  }
  EXPECT_GE(m_network.ResetConnections(), std::size(cases) - 1);
}

// Stores one more network printer on loopback, at port, with the test's
// plug-in; its identifier text.
std::string StoreNetworkPrinter(const std::string& dir, const std::u16string& name,
                                const std::u16string& address, int port) {
  PrinterIdentity identity(name, address, PrinterKind::Network);
  PrinterEntryPtr entry =
      MakeNetworkPrinterEntry(identity, nullptr, u"tester", static_cast<std::uint32_t>(port), 0, MacAddress{},
                              u"Generic PJL Printer");
  entry->SetStoredPlugin(dir + "/drivers/libcmdline-test-pjl.so", 0x3FF);
  PrinterEntryList stored = LoadPrinters();
  stored.push_back(entry);
  EXPECT_TRUE(SavePrinters(stored));
  return identity.ToIdString();
}

// Points the program at another print server for the scope.
class PrintServerOverride {
 public:
  explicit PrintServerOverride(const std::string& server) : m_saved(std::getenv("CUPS_SERVER")) {
    setenv("CUPS_SERVER", server.c_str(), 1);
  }
  ~PrintServerOverride() { setenv("CUPS_SERVER", m_saved.c_str(), 1); }

 private:
  std::string m_saved;
};

// A print server that takes connections and never answers holds up nothing
// that does not need it: a raw-TCP print never asks it. A print to one of its
// queues shows the run at once, and the server's problem once it is known.
TEST_F(CommandLineProgramTest, SilentPrintServerHoldsUpNoRawPrintAndIsNamedForAQueue) {
  SilentPrintServer silent;
  ASSERT_TRUE(silent.ok());
  const std::string file = m_dir.Write("raw.ps", "%!PS past a silent server");
  {
    PrintServerOverride server(silent.Address());
    ProgramProcess program({"/P:" + m_networkId, file}, m_dir / "program.log");
    // A guard against a hang, far beyond the time a silent server costs
    // libcups; the print itself takes a moment.
    ASSERT_TRUE(m_network.WaitForClosedConnections(1, 60s)) << Log();
    EXPECT_EQ(program.WaitForExit(120s).value_or(-1), ToInt(ExitCode::Success)) << Log();
  }
  ExpectJobOf(m_network.Connections()[0], "%!PS past a silent server");
  EXPECT_EQ(silent.AcceptedConnections(), 0u) << "the print server was asked";
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].result, kJobPrinted);

  std::filesystem::remove(m_dir / "program.log");
  PrintServerOverride server(silent.Address());
  ProgramProcess program({"/P:" + m_queueId, file}, m_dir / "program.log");
  // The run shows while the server keeps the printers back ...
  ASSERT_TRUE(WaitUntil([&] { return LookUpWindow(nullptr, "Printing", program.pid()).viewable; })) << Log();
  EXPECT_GE(silent.AcceptedConnections(), 1u);
  // ... and once it goes away, the user learns which server failed.
  silent.HangUp();
  EXPECT_TRUE(WaitUntil([&] { return CloseWindow("Error", program.pid()); }, 120s)) << Log();
  EXPECT_EQ(program.WaitForExit(120s).value_or(-1), ToInt(ExitCode::PrintNoTarget)) << Log();
  EXPECT_NE(
      Log().find("the printer \"" + m_queue + "\" is not available: The print server " + silent.Address()),
      std::string::npos)
      << Log();
  EXPECT_TRUE(m_queuePrinter.Connections().empty());
}

// With no printer stored, a silent print server leaves no printer at all: the
// queue named is not available (7), and the file is not called a type that
// no printer prints.
TEST_F(CommandLineProgramTest, QueueOfASilentServerWithNoPrinterStoredIsNotAvailable) {
  SilentPrintServer silent;
  ASSERT_TRUE(silent.ok());
  for (const char* store : {"config", "config-dirs"}) {
    std::filesystem::remove_all(m_dir / store);
    std::filesystem::create_directories(m_dir / store);
  }
  ASSERT_TRUE(LoadPrinters().empty());
  const std::string file = m_dir.Write("queued.ps", "%!PS");
  PrintServerOverride server(silent.Address());
  ProgramProcess program({"/P:" + m_queueId, file}, m_dir / "program.log");
  ASSERT_TRUE(WaitUntil([&] { return silent.AcceptedConnections() > 0; })) << Log();
  silent.HangUp();
  EXPECT_TRUE(WaitUntil([&] { return CloseWindow("Error", program.pid()); }, 120s)) << Log();
  EXPECT_EQ(program.WaitForExit(120s).value_or(-1), ToInt(ExitCode::PrintNoTarget)) << Log();
  EXPECT_NE(Log().find("the printer \"" + m_queue + "\" is not available"), std::string::npos) << Log();
  EXPECT_NE(Log().find(QuotePath(file) + ": no printer"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("unsupported type"), std::string::npos) << Log();
}

// A shortcut whose queue was deleted, stored as a printer of the program or
// not, names the printer as not available and why.
TEST_F(CommandLineProgramTest, DeletedQueueIsNamedAsNotAvailable) {
  const std::string file = m_dir.Write("gone.ps", "%!PS");
  const std::string gone = UniqueQueueName("Gone");
  PrinterIdentity stored(u"Office printer", Utf8ToWide(gone + "-stored"), PrinterKind::Local);
  PrinterEntryPtr entry = MakeLocalPrinterEntry(stored, nullptr);
  entry->SetStoredPlugin(m_dir / "drivers/libcmdline-test-pjl.so", 0x3FF);
  PrinterEntryList printers = LoadPrinters();
  printers.push_back(entry);
  ASSERT_TRUE(SavePrinters(printers));
  struct Case {
    std::string id;
    std::string line;
  };
  const Case cases[] = {
      {PrinterIdentity(u"", Utf8ToWide(gone), PrinterKind::Local).ToIdString(),
       "the printer \"" + gone + "\" is not available: The print server has no queue named \"" + gone + "\""},
      {stored.ToIdString(),
       "the printer \"Office printer\" is not available: The print server has no queue named \"" + gone +
           "-stored\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::filesystem::remove(m_dir / "program.log");
    ProgramProcess program({"/P:" + c.id, "/S:" + std::string(kDefaultSettingId), file},
                           m_dir / "program.log");
    EXPECT_TRUE(WaitUntil([&] { return CloseWindow("Error", program.pid()); })) << Log();
    EXPECT_EQ(program.WaitForExit(120s).value_or(-1), ToInt(ExitCode::PrintNoTarget)) << Log();
    EXPECT_NE(Log().find(c.line), std::string::npos) << Log();
  }
  EXPECT_EQ(History().size(), 0u);
}

// The end of the session during a command-line print runs the exit sequence:
// a file the printer takes within the allowance prints whole and is recorded
// printed; one it cannot is broken off with a reset, so the printer discards
// it, and recorded not printed.
TEST_F(CommandLineProgramTest, EndOfSessionLetsTheFileFinishOrBreaksItOff) {
  constexpr std::size_t kRate = 1'000'000;
  struct Case {
    std::size_t size;
    bool printed;
  };
  const Case cases[] = {{6u << 20, true}, {16u << 20, false}};
  std::size_t records = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    LoopbackPrinter slow(64 * 1024);
    ASSERT_TRUE(slow.ok());
    slow.ReadAtRate(kRate);
    const std::string id = StoreNetworkPrinter(m_dir.path(), u"Slow " + Utf8ToWide(std::to_string(records)),
                                               u"127.0.0.1", slow.port());
    const std::string content = "%!PS\n" + std::string(c.size, 's') + "\nshowpage\n";
    const std::string file = m_dir.Write("slow-" + std::to_string(c.size) + ".ps", content);
    std::filesystem::remove(m_dir / "program.log");
    ProgramProcess program({"/P:" + id, file}, m_dir / "program.log");
    // Well into the file, as the session ends.
    ASSERT_TRUE(WaitUntil([&] {
      const std::vector<std::string> jobs = slow.Connections();
      return !jobs.empty() && jobs[0].size() > 3 * kRate / 2;
    })) << Log();
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(120s).value_or(-1),
              ToInt(c.printed ? ExitCode::Success : ExitCode::PrintIncomplete))
        << Log();
    ASSERT_TRUE(slow.WaitForClosedConnections(1, 60s));
    const std::string received = slow.Connections()[0];
    if (c.printed) {
      ExpectJobOf(received, content);
      EXPECT_EQ(slow.ResetBySender(), 0u);
    } else {
      EXPECT_EQ(received.find("showpage"), std::string::npos) << "the job was broken off";
      EXPECT_EQ(slow.ResetBySender(), 1u) << "reset, not closed in order";
      // Nobody cancelled it: the session ended.
      EXPECT_NE(Log().find(QuotePath(file) + ": the session ended"), std::string::npos) << Log();
      EXPECT_EQ(Log().find("cancelled"), std::string::npos) << Log();
    }
    const std::vector<JobHistoryRecord> history = History();
    ASSERT_EQ(history.size(), ++records);
    EXPECT_EQ(history.back().file, file);
    EXPECT_EQ(history.back().result, c.printed ? kJobPrinted : kJobNotPrinted);
  }
}

// A second start while the running program hangs tells the user so, instead
// of ending without a word. The hung program holds the lock and takes
// connections, but never answers (a stopped process here would stop the
// display for every other test's window).
TEST_F(CommandLineProgramTest, SecondStartTellsThatTheRunningProgramDoesNotAnswer) {
  SingleInstance hung(GetInstanceRuntimeDirectory());
  ASSERT_EQ(hung.Acquire(), SingleInstance::Result::First);
  ProgramProcess second({}, m_dir / "program.log");
  // Said on the error output right before the box (the box that said it
  // waits has the same title).
  ASSERT_TRUE(WaitUntil([&] { return Log().find("does not answer") != std::string::npos; }, 120s)) << Log();
  // The box that said it waits (of the same title) may still be on the
  // screen as this one comes: closed until the program ends.
  std::optional<int> code;
  EXPECT_TRUE(WaitUntil(
      [&] {
        (void)CloseWindow("Corvada Hot Folder", second.pid());
        return (code = second.WaitForExit(1s)).has_value();
      },
      120s))
      << Log();
  EXPECT_EQ(code.value_or(-1), ToInt(ExitCode::InstanceNotReached)) << Log();
}

// While it cannot reach the running program, a second start says at once
// that it waits for it, in a window the user can close to give up; when the
// running program ends meanwhile, it becomes the running program itself.
TEST_F(CommandLineProgramTest, SecondStartSaysItWaitsForTheRunningProgram) {
  for (const bool giveUp : {true, false}) {
    SCOPED_TRACE(giveUp ? "the user gives up" : "the running program ends");
    std::filesystem::remove(m_dir / "program.log");
    auto hung = std::make_unique<SingleInstance>(GetInstanceRuntimeDirectory());
    ASSERT_EQ(hung->Acquire(), SingleInstance::Result::First);
    ProgramProcess second({}, m_dir / "program.log");
    ASSERT_TRUE(WaitUntil([&] { return Log().find("Waiting for it to answer") != std::string::npos; }))
        << Log();
    EXPECT_TRUE(WaitUntil([&] { return LookUpWindow(nullptr, "Corvada Hot Folder", second.pid()).viewable; }))
        << Log();
    EXPECT_EQ(Log().find("does not answer"), std::string::npos) << "it still waits";
    if (giveUp) {
      EXPECT_TRUE(CloseWindow("Corvada Hot Folder", second.pid()));
      EXPECT_EQ(second.WaitForExit(120s).value_or(-1), ToInt(ExitCode::InstanceNotReached)) << Log();
      EXPECT_EQ(Log().find("does not answer"), std::string::npos) << "no second box after the user gave up";
      continue;
    }
    const std::string socket = hung->SocketPath();
    hung.reset();
    ASSERT_FALSE(std::filesystem::exists(socket));
    // It runs now: once it took the lock (its socket is back), a later start reaches it.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(socket); })) << Log();
    SingleInstanceOptions options;
    options.connectLimit = 120s;
    SingleInstance third(GetInstanceRuntimeDirectory(), options);
    EXPECT_EQ(third.Acquire(), SingleInstance::Result::Forwarded) << Log();
    second.Signal(SIGTERM);
    EXPECT_EQ(second.WaitForExit(120s).value_or(-1), ToInt(ExitCode::Success)) << Log();
  }
}

// The sanitizer runtime of this test program, which a sanitized program needs
// first in its preload list; empty in a build without sanitizers.
std::string SanitizerRuntime() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::size_t at = line.find('/');
    if (at != std::string::npos && line.find("/libasan.so", at) != std::string::npos) return line.substr(at);
  }
  return {};
}

// A file system that returns at most 100,000 bytes per read: the printer
// still receives the whole file, through a spooler queue and over raw TCP.
// A file that becomes shorter while it is sent fails and stays.
TEST_F(CommandLineProgramTest, ShortReadsSendTheWholeFileAndAShrunkFileFails) {
  const std::string mount = m_dir / "short reads";
  std::filesystem::create_directories(mount);
  std::string preload = SHORT_READS_LIBRARY;
  if (const std::string runtime = SanitizerRuntime(); !runtime.empty()) preload = runtime + ":" + preload;
  setenv("SHORT_READS_UNDER", mount.c_str(), 1);
  // Bytes that tell every offset apart, so a piece sent twice or out of place shows.
  std::string body;
  for (std::size_t i = 0; body.size() < 1'100'000; ++i) body += std::to_string(i) + ",";
  const std::string content = "%!PS\n" + body + "\nshowpage\n";
  struct Case {
    const char* name;
    bool queue;
    const char* truncateAt;  // empty: the file stays whole
  };
  const Case cases[] = {
      {"raw TCP", false, ""},
      {"spooler queue", true, ""},
      {"raw TCP, file cut short", false, "300000"},
      {"spooler queue, file cut short", true, "300000"},
  };
  std::size_t records = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool whole = *c.truncateAt == 0;
    LoopbackPrinter& printer = c.queue ? m_queuePrinter : m_network;
    const std::size_t before = printer.Connections().size();
    const std::string file = mount + "/" + std::to_string(records) + ".ps";
    std::ofstream(file, std::ios::binary) << content;
    setenv("SHORT_READS_TRUNCATE_AT", c.truncateAt, 1);
    setenv("LD_PRELOAD", preload.c_str(), 1);
    std::filesystem::remove(m_dir / "program.log");
    ProgramProcess program({"/P:" + (c.queue ? m_queueId : m_networkId), file}, m_dir / "program.log");
    unsetenv("LD_PRELOAD");
    if (!whole) {
      EXPECT_TRUE(WaitUntil([&] { return CloseWindow("Error", program.pid()); })) << Log();
    }
    EXPECT_EQ(program.WaitForExit(120s).value_or(-1),
              ToInt(whole ? ExitCode::Success : ExitCode::PrintIncomplete))
        << Log();
    const std::vector<JobHistoryRecord> history = History();
    ASSERT_EQ(history.size(), ++records);
    EXPECT_EQ(history.back().result, whole ? kJobPrinted : kJobNotPrinted);
    EXPECT_TRUE(std::filesystem::exists(file));
    if (whole) {
      ASSERT_TRUE(printer.WaitForClosedConnections(before + 1, 60s));
      ExpectJobOf(printer.Connections().back(), content);
    } else {
      EXPECT_EQ(std::filesystem::file_size(file), 300'000u) << "the shim did not cut the file";
      const std::vector<std::string> jobs = printer.Connections();
      for (std::size_t i = before; i < jobs.size(); ++i)
        EXPECT_EQ(jobs[i].find("showpage"), std::string::npos) << "no job carries the end of the file";
    }
  }
  unsetenv("SHORT_READS_UNDER");
  unsetenv("SHORT_READS_TRUNCATE_AT");
}

}  // namespace

}  // namespace corvada
