// The program started from a release build tree the way run.sh starts it
// (scripts/start-from-build.sh), with no install and no driver directory at
// the prefix the build was configured with: it finds the build's reference
// plug-in, so Printer Search offers it for a printer on loopback and adds the
// printer with it. run.sh without a display says so and exits 1 at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "engine/config_persistence.h"
#include "tests/app/program_windows.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;

const std::string kSource = CORVADA_SOURCE_DIR;
const std::string kBuild = CORVADA_RELEASE_BUILD_DIR;

// The install prefix the release build was configured with.
std::string ConfiguredPrefix() {
  std::ifstream cache(kBuild + "/CMakeCache.txt");
  for (std::string line; std::getline(cache, line);) {
    if (line.rfind("CMAKE_INSTALL_PREFIX:", 0) != 0) continue;
    return line.substr(line.find('=') + 1);
  }
  return "/usr/local";
}

class RunFromBuildProgramTest : public ProgramWindowsTest {
 protected:
  void SetUp() override {
    PrepareProgramSandbox(m_dir.path());
    // As on a user's machine: nothing says where the plug-ins are.
    unsetenv("CORVADA_DRIVER_DIR");
    setenv("CUPS_SERVER", "127.0.0.1:1", 1);
    // The agent's answer names a model the reference plug-in knows by another name.
    ASSERT_TRUE(WriteReplaceModelName("Corvada Test Model X1=Generic PJL Printer"));
  }
};

TEST_F(RunFromBuildProgramTest, RunShWithoutADisplaySaysSoAndExitsAtOnce) {
  std::string output;
  EXPECT_EQ(RunProgram({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", kSource + "/run.sh"}, &output), 1);
  EXPECT_NE(output.find("No display"), std::string::npos) << output;
  EXPECT_EQ(output.find("Installing"), std::string::npos) << output;
}

TEST_F(RunFromBuildProgramTest, TheBuildsOwnPluginServesAPrinterOnLoopbackWithoutAnInstall) {
  const std::string installed =
      ConfiguredPrefix() + "/lib/corvada-hot-folder/drivers/libcorvada-generic-pjl.so";
  if (std::filesystem::exists(installed))
    GTEST_SKIP() << "an install at the build's prefix holds the plug-in";
  // The printer's agent answers on 127.0.0.1:161 of a network of the
  // program's own, where nothing else is.
  if (RunProgram({"unshare", "--net", "true"}) != 0) GTEST_SKIP() << "no network namespace can be made here";
  m_display.emplace(m_dir / "xvfb.log");
  ASSERT_TRUE(m_display->ok());
  const std::string state = m_dir / "snmpd";
  std::filesystem::create_directories(state + "/persist");
  ASSERT_EQ(RunProgram({std::string(CORVADA_TEST_FIXTURES) + "/snmpd.sh", "config", state + "/snmpd.conf",
                        "127.0.0.1"}),
            0);
  const std::string agent = "env MIBS= MIBDIRS=/nonexistent snmpd -f -C -c '" + state +
                            "/snmpd.conf' --persistentDir='" + state + "/persist' -Lf '" + state +
                            "/snmpd.log' -p '" + state + "/snmpd.pid' udp:127.0.0.1:161 </dev/null & ";
  m_report = m_dir / "report.txt";
  setenv("CORVADA_LAYOUT_REPORT", m_report.c_str(), 1);
  ProgramProcess program({"--net", "--", "sh", "-c", "ip link set lo up && " + agent + "exec \"$0\" \"$1\"",
                          kSource + "/scripts/start-from-build.sh", kBuild},
                         m_dir / "program.log", "unshare");
  unsetenv("CORVADA_LAYOUT_REPORT");
  ASSERT_TRUE(program.started());
  m_pid = program.pid();
  struct AgentStop {
    std::string pidFile;
    ~AgentStop() {
      std::ifstream in(pidFile);
      pid_t pid = 0;
      if (in >> pid && pid > 0) ::kill(pid, SIGTERM);
    }
  } agentStop{state + "/snmpd.pid"};

  auto main = WaitFor("frame");
  ASSERT_TRUE(main) << Log() << Tail();
  Click(*main, "MAIN_BTN_SEARCH");
  auto search = WaitFor("SearchDialog");
  ASSERT_TRUE(search) << Log() << Tail();
  // Connection details, not the notes that no driver software was found.
  EXPECT_TRUE(search->Find("SEARCH_SPIN_PORT")) << Tail();
  EXPECT_FALSE(search->Find("SEARCH_LBL_NOTE_2")) << Tail();
  Click(*search, "SEARCH_TXT_PRINTERIPADDRESS");
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(TypeText(m_display->name(), "127.0.0.1"));
  // Typing chose the manual address, which enables OK.
  std::this_thread::sleep_for(1s);
  Click(*search, "wxID_OK");
  ASSERT_TRUE(WaitGone("SearchDialog")) << "the printer was not added\n" << Log() << Tail();

  // The printer is stored with the build's plug-in.
  const std::string plugin = std::filesystem::canonical(kBuild + "/plugins/libcorvada-generic-pjl.so");
  std::string stored;
  ASSERT_TRUE(WaitUntil(
      [&] {
        stored.clear();
        for (const char* store : {"config", "config-dirs"}) {
          std::ifstream in(m_dir / (std::string(store) + "/Tessaly Ombrel/Corvada Hot Folder.conf"));
          std::stringstream text;
          text << in.rdbuf();
          stored += text.str();
        }
        return stored.find("LibraryPath=" + Base64Encode(plugin)) != std::string::npos;
      },
      30s))
      << stored << "\n"
      << Log();
  program.Signal(SIGTERM);
  const std::optional<int> code = program.WaitForExit(60s);
  ASSERT_TRUE(code) << Log();
  EXPECT_EQ(*code, 0) << Log();
}

}  // namespace

}  // namespace corvada
