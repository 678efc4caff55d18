// The release program on settings stores that hand-editing, other editors or
// an attacker left damaged: it starts and ends normally every time, and no
// value it could read is lost, nor a byte of a store it could not read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless/exit_codes.h"
#include "common/file_descriptor.h"
#include "common/settings_store.h"
#include "common/text.h"
#include "common/text_table.h"
#include "engine/config_persistence.h"
#include "tests/app/program_sandbox.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every value the store gives, by full path.
void CollectValues(SettingsHandle& handle, const std::string& group,
                   std::map<std::string, std::string>& out) {
  const std::string prefix = group == "/" ? "/" : group + "/";
  for (const std::string& entry : handle.EntryNames(group))
    out[prefix + entry] = handle.ReadUtf8StringAt("", prefix + entry);
  for (const std::string& child : handle.GroupNames(group)) CollectValues(handle, prefix + child, out);
}

struct StoreView {
  bool usable = false;
  std::map<std::string, std::string> values;
};

StoreView ViewStore() {
  StoreView view;
  SettingsHandlePtr handle = OpenAppSettings();
  view.usable = handle->IsConfigOk();
  CollectValues(*handle, "/", view.values);
  (void)handle.Release();  // only read
  return view;
}

// Whether the process has its own handler for SIGTERM yet: the program sets
// it up just after it holds the single-instance socket, and a signal before
// that ends it the default way.
bool CatchesSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("SigCgt:")) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (SIGTERM - 1)) & 1;
  }
  return false;
}

struct StoreCase {
  std::string label;
  std::string bytes;
};

std::vector<StoreCase> DamagedStores() {
  std::vector<StoreCase> cases;
  for (const auto& file : fs::directory_iterator(fs::path(CORVADA_TEST_FIXTURES) / "damaged_stores"))
    if (file.path().extension() == ".conf") cases.push_back({file.path().filename(), ReadFile(file.path())});
  std::string levels;
  for (int i = 0; i < 200000; ++i) levels += "/a";
  cases.push_back({"200000 levels", "[a" + levels + "]\nk=1\n"});
  cases.push_back({"200000 levels after a bare CR", "[General]\rLanguage=2\r[a" + levels + "]\rk=1\r"});
  cases.push_back(
      {"200000 levels after a vertical tab", "[General]\nLanguage=2\n\v[a" + levels + "]\nk=1\n"});
  cases.push_back({"200000 levels after an escaped ]", "[General]\nLanguage=2\n[a\\]" + levels + "]\nk=1\n"});
  return cases;
}

TEST(DamagedStoreProgramTest, StartsEndsNormallyAndLosesNothing) {
  ASSERT_TRUE(UsePrivateCupsd());
  for (const StoreCase& c : DamagedStores()) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    PrepareProgramSandbox(dir.path());
    const fs::path store = fs::path(dir.path()) / "config-dirs/Tessaly Ombrel/Corvada Hot Folder.conf";
    fs::create_directories(store.parent_path());
    std::ofstream(store, std::ios::binary) << c.bytes;
    const StoreView before = ViewStore();

    const std::string log = dir / "program.log";
    ProgramProcess program({"-StartToTray"}, log);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(WaitUntil([&] {
      return fs::exists(dir / "runtime/corvada-hot-folder.socket") && CatchesSigterm(program.pid());
    })) << ReadFile(log);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(), ToInt(ExitCode::Success)) << ReadFile(log);

    if (!before.usable) {
      EXPECT_EQ(ReadFile(store), c.bytes) << "a store that cannot be read whole is never written";
      continue;
    }
    // A printer record the program cannot load stays byte for byte.
    if (c.label == "printer_without_mac.conf") {
      const std::string record = c.bytes.substr(c.bytes.find("[JobSettings/Printer0]\n"));
      EXPECT_NE(ReadFile(store).find(record), std::string::npos) << ReadFile(store);
    }
    // A key written twice was saved as one line with its later value.
    if (c.label == "duplicate_path0.conf") {
      const std::string saved = ReadFile(store);
      const auto first = saved.find("Path0=");
      EXPECT_NE(first, std::string::npos) << saved;
      EXPECT_EQ(saved.find("Path0=", first + 1), std::string::npos) << saved;
    }
    const StoreView after = ViewStore();
    EXPECT_TRUE(after.usable);
    for (const auto& [path, value] : before.values) {
      auto it = after.values.find(path);
      ASSERT_NE(it, after.values.end()) << path << " was lost\n" << ReadFile(store);
      EXPECT_EQ(it->second, value) << path;
    }
  }
}

// A store another program keeps locked is read as it stands: the language it
// names applies, also to the notice that tells of the lock.
TEST(DamagedStoreProgramTest, LockedStoreIsToldOfInItsOwnLanguage) {
  ASSERT_TRUE(UsePrivateCupsd());
  for (const int language : {kLanguageGerman, kLanguageJapanese}) {
    SCOPED_TRACE(language);
    ScratchDir dir;
    PrepareProgramSandbox(dir.path());
    const fs::path store = fs::path(dir.path()) / "config-dirs/Tessaly Ombrel/Corvada Hot Folder.conf";
    fs::create_directories(store.parent_path());
    std::ofstream(store, std::ios::binary) << "[General]\nLanguage=" << language << "\n";
    const FileDescriptor lock(::open((store.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);

    const std::string log = dir / "program.log";
    ProgramProcess program({"-StartToTray"}, log);
    ASSERT_TRUE(program.started());
    const std::string notice = SubstituteArguments(
        WideToUtf8(TranslateText(language, TextId::MSG_LBL_NOTICE_STORE_LOCKED)), {{store.string()}});
    EXPECT_TRUE(WaitUntil([&] {
      return ReadFile(log).find(notice) != std::string::npos && CatchesSigterm(program.pid());
    })) << notice
        << "\n"
        << ReadFile(log);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(), ToInt(ExitCode::Success)) << ReadFile(log);
  }
}

}  // namespace

}  // namespace corvada
