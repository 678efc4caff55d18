// The menu follows the settings and the print server's queues by itself,
// while every query answers at once from what the library knows: also while
// another process holds the settings lock and the settings refresh waits.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/shellext/loaded_handler.h"
#include "tests/support/private_cupsd.h"

extern char** environ;

namespace corvada {

namespace {

namespace fs = std::filesystem;

bool Lists(const PopupMenuModel& model, const std::string& label) {
  if (model.items.empty()) return false;
  for (const PopupMenuItem& item : model.items[0].children)
    if (item.label == Utf8ToWide(label)) return true;
  return false;
}

class MenuRefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UsePrivateCupsd());
    m_folder.InstallProgram();
    // Also puts the plug-in file into the driver folder, where the queues' PPDs name it.
    m_folder.StorePrinter(u"Press Room", u"192.168.10.20", 0x3FF);
  }
  void TearDown() override {
    ReleaseLock();
    StopLoadedLibraries();
    for (const std::string& queue : m_queues) RemoveQueue(queue);
  }

  // A queue whose PPD names the plug-in; its name holds "_".
  std::string AddPluginQueue() {
    const std::string name = UniqueQueueName("Refresh");
    std::ifstream in(CORVADA_TEST_FIXTURES "/ppd/plugin_printer.ppd");
    std::stringstream ppd;
    ppd << in.rdbuf() << "*CorvadaPlugin: \"" << fs::path(GENERIC_PJL_PLUGIN).filename().string() << "\"\n";
    const std::string ppdPath = m_folder.dir() / (name + ".ppd");
    std::ofstream(ppdPath) << ppd.str();
    std::string output;
    EXPECT_EQ(RunProgram({"lpadmin", "-h", PrivateCupsdServer(), "-p", name, "-v", "socket://127.0.0.1:9",
                          "-P", ppdPath, "-E"},
                         &output),
              0)
        << output;
    m_queues.push_back(name);
    return name;
  }

  // Another process takes the settings store's lock and keeps it.
  void HoldLock() {
    const std::string store = OpenAppSettings()->config()->FilePath();
    const std::string marker = m_folder.dir() / "locked";
    const std::string script = "exec 9>>\"$0\"; flock 9; : > \"$1\"; exec sleep 600";
    const std::vector<std::string> args = {"sh", "-c", script, store + ".lock", marker};
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ASSERT_EQ(::posix_spawnp(&m_holder, "sh", nullptr, nullptr, argv.data(), environ), 0);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(marker));
    m_storePath = store;
  }
  void ReleaseLock() {
    if (m_holder <= 0) return;
    ::kill(m_holder, SIGKILL);
    ::waitpid(m_holder, nullptr, 0);
    m_holder = -1;
  }

  HandlerFolder m_folder{true};
  std::vector<std::string> m_queues;
  pid_t m_holder = -1;
  std::string m_storePath;
};

TEST_F(MenuRefreshTest, SettingsAndQueueChangesReachTheMenuWhileQueriesAnswerAtOnce) {
  const std::string first = AddPluginQueue();
  const Library library = Load(m_folder);
  const std::string file = m_folder.File("a.pdf");
  const PopupMenuModel start = Query(library, {file});
  EXPECT_TRUE(Lists(start, "Press Room / 192.168.10.20"));
  EXPECT_TRUE(Lists(start, first));

  // A printer the program stored.
  m_folder.StorePrinter(u"Archive", u"192.168.10.30", 0x3FF);
  EXPECT_TRUE(QueryUntil(library, {file},
                         [](const PopupMenuModel& m) { return Lists(m, "Archive / 192.168.10.30"); }));

  // A new queue, then the first one removed.
  const std::string second = AddPluginQueue();
  EXPECT_TRUE(QueryUntil(library, {file}, [&](const PopupMenuModel& m) { return Lists(m, second); }));
  ASSERT_TRUE(RemoveQueue(first));
  EXPECT_TRUE(QueryUntil(library, {file}, [&](const PopupMenuModel& m) { return !Lists(m, first); }));

  // The settings change while another process holds their lock: the refresh
  // of the settings waits for it, the menu keeps what it knows, and the
  // print server's side goes on.
  HoldLock();
  std::ofstream(m_storePath, std::ios::app) << "\n";
  const PopupMenuModel held = Query(library, {file});
  EXPECT_TRUE(Lists(held, "Archive / 192.168.10.30"));
  EXPECT_TRUE(Lists(held, second));
  const std::string third = AddPluginQueue();
  EXPECT_TRUE(QueryUntil(library, {file}, [&](const PopupMenuModel& m) { return Lists(m, third); }));
  EXPECT_TRUE(Lists(Query(library, {file}), "Archive / 192.168.10.30"));
}

}  // namespace

}  // namespace corvada
