// The launcher, built around a probe program: the probe sees the launcher's
// arguments and variable, the launcher ends with the probe's code, and no
// temporary file is left behind. Then the launcher that carries the real
// program, whose copy loads the user interface beside the launcher.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless/exit_codes.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace {

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

bool IsEmptyFolder(const std::string& path) {
  return std::filesystem::is_directory(path) && std::filesystem::is_empty(path);
}

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(m_dir / "tmp");
    setenv("TMPDIR", (m_dir / "tmp").c_str(), 1);
    setenv("LAUNCHER_PROBE_OUT", (m_dir / "probe.txt").c_str(), 1);
    unsetenv("RunAsResourceParentPath_Varnel");
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    unsetenv("LAUNCHER_PROBE_OUT");
  }

  ScratchDir m_dir;
};

TEST_F(LauncherTest, RunsTheProgramWithItsArgumentsAndVariableAndReturnsItsCode) {
  const std::vector<std::string> argv = {TEST_LAUNCHER, "a file.prn", "", "\"quoted\"", "/P:x", "exit=7"};
  EXPECT_EQ(RunProgram(argv), 7);

  std::vector<std::string> expected;
  for (const std::string& argument : argv) expected.push_back("arg:" + argument);
  const std::string launcherPath = std::filesystem::canonical(TEST_LAUNCHER).string();
  expected.push_back("var:" + launcherPath);
  std::vector<std::string> lines = ReadLines(m_dir / "probe.txt");
  ASSERT_EQ(lines.size(), expected.size() + 1);
  const std::string exe = lines.back();
  lines.pop_back();
  EXPECT_EQ(lines, expected);
  // The probe ran from a private copy in the temporary folder, which is gone now.
  EXPECT_EQ(exe.rfind("exe:" + (m_dir / "tmp") + "/Corvada Hot Folder-", 0), 0u) << exe;
  EXPECT_TRUE(IsEmptyFolder(m_dir / "tmp"));
}

TEST_F(LauncherTest, EndsLikeTheProgram) {
  const struct {
    std::string last;
    int code;
  } cases[] = {
      {"exit=0", 0},
      {"exit=200", 200},
      {"kill=9", 128 + 9},
      {"kill=15", 128 + 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    EXPECT_EQ(RunProgram({TEST_LAUNCHER, c.last}), c.code);
    EXPECT_TRUE(IsEmptyFolder(m_dir / "tmp"));
  }
}

std::string BuildId(const std::string& file) {
  std::string notes;
  if (RunProgram({"readelf", "--notes", file}, &notes) != 0) return "";
  const std::size_t at = notes.find("Build ID: ");
  return at == std::string::npos ? "" : notes.substr(at, notes.find('\n', at) - at);
}

// The program's debug data stays out of the launcher, where stripping the
// launcher as a package does could not reach it; the copy is still the
// program, with the build ID by which a debugger finds its debug data.
TEST_F(LauncherTest, CarriesTheProgramWithoutItsDebugData) {
  const std::string copy = m_dir / "copy";
  setenv("LAUNCHER_PROBE_COPY", copy.c_str(), 1);
  const int code = RunProgram({TEST_LAUNCHER, "exit=0"});
  unsetenv("LAUNCHER_PROBE_COPY");
  ASSERT_EQ(code, 0);
  std::string sections;
  ASSERT_EQ(RunProgram({"readelf", "--wide", "--section-headers", copy}, &sections), 0) << sections;
  EXPECT_NE(sections.find(" .text "), std::string::npos) << sections;
  EXPECT_EQ(sections.find(" .debug_"), std::string::npos) << sections;
  const std::string id = BuildId(LAUNCHER_PROBE);
  ASSERT_FALSE(id.empty()) << "the probe carries no build ID";
  EXPECT_EQ(BuildId(copy), id);
}

// The launcher's own failure is not mistaken for the program's success, and
// says why.
TEST_F(LauncherTest, FailsWithItsOwnCodeWhenNoTemporaryFileCanBeMade) {
  setenv("TMPDIR", (m_dir / "missing").c_str(), 1);
  std::string output;
  EXPECT_EQ(RunProgram({TEST_LAUNCHER, "exit=0"}, &output), ToInt(ExitCode::LauncherTempFile));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "probe.txt")) << "the program did not run";
  EXPECT_NE(output.find("launcher: the program's temporary copy could not be written in " +
                        (m_dir / "missing") + " (TMPDIR): No such file or directory\n"),
            std::string::npos)
      << output;
}

// A temporary folder mounted noexec (in a mount namespace of the test's own):
// the program runs from memory, gets its arguments and passes its code on.
TEST_F(LauncherTest, RunsFromMemoryWhenTheTemporaryFolderIsMountedNoexec) {
  const std::string tmp = m_dir / "tmp";
  const char* script = "mount -t tmpfs -o noexec tmpfs \"$1\" || exit 90; shift; exec \"$@\"";
  std::string output;
  const int code = RunProgram({"unshare", "--mount", "--map-root-user", "sh", "-c", script, "sh", tmp,
                               TEST_LAUNCHER, "a b", "exit=5"},
                              &output);
  if (code == 90 || (code != 5 && output.find("unshare") != std::string::npos))
    GTEST_SKIP() << "no noexec mount can be made here: " << output;
  EXPECT_EQ(code, 5) << output;
  const std::vector<std::string> lines = ReadLines(m_dir / "probe.txt");
  ASSERT_EQ(lines.size(), 5u) << output;
  EXPECT_EQ(lines[1], "arg:a b");
  EXPECT_EQ(lines[3], "var:" + std::filesystem::canonical(TEST_LAUNCHER).string());
  EXPECT_EQ(lines[4].rfind("exe:/memfd:Corvada Hot Folder", 0), 0u) << lines[4];
}

// The real launcher, in a session of the test's own without a display. Only
// the loaded user interface can say that there is no display: the start steps
// before it do not look.
class RealLauncherTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    if (const char* display = getenv("DISPLAY")) m_display = display;
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    for (const char* folder : {"config", "data", "runtime", "shared"})
      std::filesystem::create_directory(m_dir / folder);
    std::filesystem::permissions(m_dir / "runtime", std::filesystem::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (m_dir / "runtime").c_str(), 1);
    setenv("CORVADA_SHARED_DIR", (m_dir / "shared").c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "CORVADA_SHARED_DIR"})
      unsetenv(name);
    if (!m_display.empty()) setenv("DISPLAY", m_display.c_str(), 1);
    LauncherTest::TearDown();
  }

  std::string m_display;
};

constexpr const char* kInterfaceStarted = "the user interface could not start (no display?)";

// The program's copy runs from the temporary folder, or from memory where that
// is mounted noexec: either way it loads the interface installed beside the
// launcher, by the launcher's path.
TEST_F(RealLauncherTest, TheProgramsCopyLoadsTheInterfaceBesideTheLauncher) {
  std::string output;
  EXPECT_EQ(RunProgram({CORVADA_LAUNCHER}, &output), ToInt(ExitCode::GuiInitFailed));
  EXPECT_NE(output.find(kInterfaceStarted), std::string::npos) << output;
  EXPECT_TRUE(IsEmptyFolder(m_dir / "tmp"));

  const std::string tmp = m_dir / "tmp";
  const char* script = "mount -t tmpfs -o noexec tmpfs \"$1\" || exit 90; shift; exec \"$@\"";
  const int code = RunProgram(
      {"unshare", "--mount", "--map-root-user", "sh", "-c", script, "sh", tmp, CORVADA_LAUNCHER}, &output);
  if (code == 90 || (code != ToInt(ExitCode::GuiInitFailed) && output.find("unshare") != std::string::npos))
    GTEST_SKIP() << "no noexec mount can be made here: " << output;
  EXPECT_EQ(code, ToInt(ExitCode::GuiInitFailed)) << output;
  EXPECT_NE(output.find(kInterfaceStarted), std::string::npos) << output;
}

// A launcher copied away from the interface says which file it missed.
TEST_F(RealLauncherTest, ALauncherWithoutTheInterfaceBesideItSaysWhereItLooked) {
  std::filesystem::create_directory(m_dir / "alone");
  const std::string launcher = m_dir / "alone/corvada-hot-folder-launcher";
  std::filesystem::copy_file(CORVADA_LAUNCHER, launcher);
  std::string output;
  EXPECT_EQ(RunProgram({launcher}, &output), ToInt(ExitCode::GuiInitFailed));
  const std::string missing =
      m_dir / ("alone/" + std::filesystem::path(CORVADA_USER_INTERFACE).filename().string());
  EXPECT_NE(output.find("the user interface could not be loaded: " + missing), std::string::npos) << output;
  EXPECT_EQ(output.find(kInterfaceStarted), std::string::npos) << output;
}

}  // namespace

}  // namespace corvada
