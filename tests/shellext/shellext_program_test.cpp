// The whole way from the context menu to the printer: the real program
// beside the handler library, started for a chosen setting, prints every
// selected file through a private print server's view of the printers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/app/program_sandbox.h"
#include "tests/shellext/loaded_handler.h"
#include "tests/support/job_history_records.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;

class ShellextProgramTest : public ::testing::Test {
 protected:
  // Each step asserts or runs before the test body, so a failed ASSERT here stops the test before
  // it starts.
  void SetUp() override {
    ASSERT_TRUE(UsePrivateCupsd());
    ASSERT_TRUE(m_printer.ok());
    PrepareProgramSandbox(m_folder.dir().path());
    m_folder.InstallProgram(CORVADA_PROGRAM);
    // Its user interface beside it, as installed.
    std::filesystem::copy_file(
        CORVADA_USER_INTERFACE,
        m_folder.lib() + "/" + std::filesystem::path(CORVADA_USER_INTERFACE).filename().string());
  }
  void TearDown() override {
    // m_queue stays empty until the test names its queue, so only a queue this test created is
    // removed.
    if (!m_queue.empty()) RemoveQueue(m_queue);
  }

  HandlerFolder m_folder{true};
  LoopbackPrinter m_printer;
  std::string m_queue;
};

TEST_F(ShellextProgramTest, ChoosingASettingPrintsEverySelectedFile) {
  // The stored printer gets m_printer's port, so whatever is printed through it lands in
  // m_printer's connections.
  const std::string printer = m_folder.StorePrinter(u"Loopback", u"127.0.0.1", 0x3FF, GENERIC_PJL_PLUGIN,
                                                    static_cast<std::uint32_t>(m_printer.port()));
  // A queue whose plug-in the program has not stored yet is listed with
  // every item disabled. A name of this test's own: other tests share the cupsd.
  m_queue = UniqueQueueName("Shellext");
  {
    std::ifstream in(CORVADA_TEST_FIXTURES "/ppd/plugin_printer.ppd");
    std::stringstream ppd;
    // The fixture PPD gets a plug-in line appended and is written into the test folder, so lpadmin
    // can read it by path.
    ppd << in.rdbuf() << "*CorvadaPlugin: \"libcorvada-generic-pjl.so\"\n";
    std::ofstream(m_folder.dir() / "queue.ppd") << ppd.str();
    std::string output;
    // This queue is never printed to here; only its menu entry is checked. The output is captured
    // so that a failing lpadmin shows its message.
    ASSERT_EQ(RunProgram({"lpadmin", "-h", PrivateCupsdServer(), "-p", m_queue, "-v", "socket://127.0.0.1:9",
                          "-P", m_folder.dir() / "queue.ppd", "-E"},
                         &output),
              0)
        << output;
  }
  const std::string first = m_folder.dir().Write("files/first.ps", "%!PS first file\n");
  // The second name holds a space; the history check at the end compares it with the full path.
  const std::string second = m_folder.dir().Write("files/second file.ps", "%!PS second file\n");

  IContextMenu* menu = Handler(Load(m_folder), {first, second});
  PopupMenuModel model;
  // Offers ids 1 to 1000; a negative result would be a failure. One top-level item is expected,
  // holding the queues and stored printers as children.
  ASSERT_GE(menu->QueryContextMenu(&model, 0, 1, 1000, CMF_NORMAL), 0);
  ASSERT_EQ(model.items.size(), 1u);
  const PopupMenuItem& top = model.items[0];
  auto queue = std::find_if(top.children.begin(), top.children.end(),
                            [&](const PopupMenuItem& item) { return item.label == Utf8ToWide(m_queue); });
  ASSERT_NE(queue, top.children.end()) << "the new queue is listed";
  EXPECT_FALSE(queue->enabled);
  for (const PopupMenuItem& setting : queue->children) EXPECT_FALSE(setting.enabled);

  auto loopback = std::find_if(top.children.begin(), top.children.end(), [](const PopupMenuItem& item) {
    return item.label == u"Loopback / 127.0.0.1";
  });
  ASSERT_NE(loopback, top.children.end());
  const PopupMenuItem* setting = FindItem(*loopback, u"Two copies");
  ASSERT_NE(setting, nullptr);
  EXPECT_TRUE(setting->enabled);
  // Invoke takes an offset from the first id, which was 1, hence id - 1.
  ASSERT_EQ(Invoke(menu, setting->id - 1), S_OK);
  menu->Release();

  // Two connections are expected, one per file. Waiting for them to close makes each connection's
  // bytes complete before they are read.
  ASSERT_TRUE(m_printer.WaitForClosedConnections(2, 120s));
  const std::vector<std::string> received = m_printer.Connections();
  ASSERT_EQ(received.size(), 2u);
  // Connections are kept in the order they were accepted, so the first file is expected on the
  // first connection.
  EXPECT_NE(received[0].find("%!PS first file\n"), std::string::npos);
  EXPECT_NE(received[1].find("%!PS second file\n"), std::string::npos);
  // Only the first job's data is checked for the setting.
  EXPECT_NE(received[0].find("@PJL SET COPIES=2"), std::string::npos) << "the chosen setting's data";

  // The history may be written after the printer has its data, so it is polled on its own.
  ASSERT_TRUE(WaitUntil([] { return ReadJobHistoryRecords().size() >= 2; }, 60s));
  const std::vector<JobHistoryRecord> history = ReadJobHistoryRecords();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].file, first);
  EXPECT_EQ(history[1].file, second);
  for (const JobHistoryRecord& record : history) EXPECT_EQ(record.result, kJobPrinted);
  (void)printer;
}

}  // namespace

}  // namespace corvada
