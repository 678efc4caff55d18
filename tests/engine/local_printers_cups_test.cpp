// Local printers and the printer snapshot against queues of the private cupsd.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/notices.h"
#include "common/text.h"
#include "engine/config_persistence.h"
#include "engine/local_printers.h"
#include "engine/plugin_discovery.h"
#include "engine/plugin_host.h"
#include "fake_plugin_handle.h"
#include "platform/spooler.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/silent_print_server.h"

namespace corvada {

namespace fs = std::filesystem;

namespace {

class PathPlugin : public FakePluginHandle {
 public:
  explicit PathPlugin(std::string path) : m_path(std::move(path)) {}
  std::string GetLibraryPath() const override { return m_path; }

 private:
  std::string m_path;
};

// Builds the id string of a local printer from an empty first part, the queue name as key and the
// Local kind, so a test can find a queue's entry in a snapshot by its name alone.
std::string LocalId(const std::string& queue) {
  return PrinterIdentity(u"", Utf8ToWide(queue), PrinterKind::Local).ToIdString();
}

// Copies the text's bytes into a ByteBuffer, so stored driver data can be compared with a literal
// such as "DUPLEX=ON".
ByteBuffer Bytes(std::string_view text) {
  return ByteBuffer(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Runs each test against the private cupsd, with HOME and the XDG directories inside a scratch
// directory, so neither the tester's own files nor an earlier test's stored printers reach the
// code under test.
class LocalPrintersCupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the test at once when the private cupsd cannot be used, since every queue below is
    // made on that server.
    ASSERT_TRUE(UsePrivateCupsd()) << "the private cupsd fixture is not running";
    ASSERT_FALSE(m_root.path().empty());
    // No lpoptions of the user running the tests, and no default from the environment.
    setenv("HOME", m_root.path().c_str(), 1);
    // With LPDEST and PRINTER unset, the default printer can come only from the server, as set by
    // lpadmin -d.
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    setenv("XDG_CONFIG_HOME", (m_root / "user").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (m_root / "machine").c_str(), 1);
    // Plug-in names in a PPD are looked up in this directory, which CORVADA_DRIVER_DIR names
    // below.
    fs::create_directories(m_root / "driver");
    ASSERT_EQ(::chmod((m_root / "driver").c_str(), 0755), 0);
    setenv("CORVADA_DRIVER_DIR", (m_root / "driver").c_str(), 1);
    // Points at a directory that is never created.
    setenv("CORVADA_COMPANION_DIR", (m_root / "no-companions").c_str(), 1);
    // Undone in TearDown by setting an empty lookup.
    InstallDiscoveredPluginLookup();
  }
  // Removes every queue the test made or changed, then unloads the plug-ins, so the next test
  // starts with no queues and no loaded libraries left over.
  void TearDown() override {
    for (const std::string& queue : m_queues) RemoveQueue(queue);
    SetDiscoveredPluginLookup({});
    UnloadAllPlugins();
  }

  // Full path of a file in the driver directory; the expected pluginPath values are built with it.
  std::string Driver(const std::string& name) const { return m_root / ("driver/" + name); }

  // Puts a built library into the driver directory under the given name; overwrite_existing lets a
  // test replace a file, and the file is made mode 0755.
  void PutDriverFile(const std::string& name, const char* source) {
    fs::copy_file(source, Driver(name), fs::copy_options::overwrite_existing);
    ASSERT_EQ(::chmod(Driver(name).c_str(), 0755), 0);
  }

  // Adds or changes a queue whose PPD names the plug-in files given.
  void PpdQueue(const std::string& queue, const std::vector<std::string>& pluginNames,
                const std::string& deviceUri = "socket://127.0.0.1:9", const std::string& description = {}) {
    // The fixture PPD is followed by one *CorvadaPlugin line per name, in the given order; for
    // example, {"a.so", "b.so"} appends two lines with "a.so" first.
    std::ifstream in(CORVADA_TEST_FIXTURES "/ppd/plugin_printer.ppd");
    std::stringstream ppd;
    ppd << in.rdbuf();
    for (const std::string& name : pluginNames) ppd << "*CorvadaPlugin: \"" << name << "\"\n";
    const std::string file = m_root.Write(queue + ".ppd", ppd.str());
    // lpadmin -p both creates a queue and changes an existing one, so calling this twice on a
    // queue swaps its PPD.
    std::vector<std::string> args = {"lpadmin", "-h", PrivateCupsdServer(), "-p", queue, "-v", deviceUri,
                                     "-P",      file};
    // Without -D the queue has no description, and its display name is the queue name, as queue b
    // shows in the first test.
    if (!description.empty()) args.insert(args.end(), {"-D", description});
    std::string output;
    ASSERT_EQ(RunProgram(args, &output), 0) << output;
    // Records the queue so TearDown removes it even when an assertion fails later.
    Remember(queue);
  }

  // Prefixes every command with the private server, so no queue is ever made on the system's own
  // cupsd.
  void Lpadmin(std::vector<std::string> args) {
    args.insert(args.begin(), {"lpadmin", "-h", PrivateCupsdServer()});
    std::string output;
    ASSERT_EQ(RunProgram(args, &output), 0) << output;
  }

  // Keeps each queue once, so a queue given to PpdQueue twice is still removed only once.
  void Remember(const std::string& queue) {
    if (std::find(m_queues.begin(), m_queues.end(), queue) == m_queues.end()) m_queues.push_back(queue);
  }

  ScratchDir m_root;
  std::vector<std::string> m_queues;
};

// Of the five queues only a and b are expected: usb has a USB address, raw has no PPD, and missing
// names a file that is not in the driver directory.
TEST_F(LocalPrintersCupsTest, ListsQueuesWithPluginsNotOnUsb) {
  PutDriverFile("good.so", STUB_2_0_0_1);
  // A real file outside the driver directory, so the "../elsewhere.so" entry would find a file if
  // a relative path were followed.
  m_root.Write("elsewhere.so", "");
  const std::string a = UniqueQueueName("LpA");
  const std::string b = UniqueQueueName("LpB");
  const std::string usb = UniqueQueueName("LpC");
  const std::string raw = UniqueQueueName("LpD");
  const std::string missing = UniqueQueueName("LpE");
  PpdQueue(a, {"good.so"}, "socket://127.0.0.1:9", "Front Desk");
  // Only plain names in the driver directory count; the first that passes wins.
  PpdQueue(b, {"../elsewhere.so", m_root / "driver/good.so", "missing.so", "good.so"});
  PpdQueue(usb, {"good.so"}, "usb://Maker/Model?serial=1");
  ASSERT_TRUE(AddRawQueue(raw, "socket://127.0.0.1:9"));
  Remember(raw);
  PpdQueue(missing, {"missing.so"});
  Lpadmin({"-d", b});

  std::deque<LocalPrinterInfo> printers;
  // A value the call must overwrite, so the check below proves the default was found rather than
  // left alone.
  int defaultIndex = -7;
  EnumerateLocalPrinters(printers, defaultIndex);
  std::vector<std::string> mine;
  for (const LocalPrinterInfo& info : printers) {
    const std::string key = WideToUtf8(info.identity.GetKey());
    // The server may hold queues from other tests, so only the queues this test remembered are
    // compared.
    if (std::find(m_queues.begin(), m_queues.end(), key) == m_queues.end()) continue;
    mine.push_back(key + " | " + WideToUtf8(info.identity.GetDisplayName()) + " | " + info.pluginPath);
    EXPECT_EQ(info.identity.GetKind(), PrinterKind::Local);
  }
  // Queue b passes through its last name, "good.so", after skipping the relative path, the
  // absolute path and the missing file.
  EXPECT_EQ(mine, (std::vector<std::string>{a + " | Front Desk | " + Driver("good.so"),
                                            b + " | " + b + " | " + Driver("good.so")}));
  ASSERT_GE(defaultIndex, 0);
  ASSERT_LT(defaultIndex, static_cast<int>(printers.size()));
  EXPECT_EQ(WideToUtf8(printers[defaultIndex].identity.GetKey()), b);

  // A default that is not listed leaves the caller's index alone.
  Lpadmin({"-d", usb});
  // A value that no real index here could take, so seeing it again shows the call left the index
  // untouched.
  defaultIndex = 42;
  EnumerateLocalPrinters(printers, defaultIndex);
  EXPECT_EQ(defaultIndex, 42);

  std::string path;
  // The raw queue has no PPD, and the second queue does not exist; after both failures path is
  // still empty.
  EXPECT_FALSE(FindDriverPluginFile(PrinterIdentity(u"", Utf8ToWide(raw), PrinterKind::Local), path));
  EXPECT_FALSE(FindDriverPluginFile(PrinterIdentity(u"", u"no-such-queue", PrinterKind::Local), path));
  EXPECT_TRUE(path.empty());
}

// Queue names with characters that an address must escape, or that libcups
// escapes itself, are listed with their plug-in like any other.
TEST_F(LocalPrintersCupsTest, QueuesOfAnyNameCupsTakesAreListedWithTheirPlugin) {
  PutDriverFile("good.so", STUB_2_0_0_1);
  std::vector<std::string> queues;
  // Prefixes with non-ASCII UTF-8 bytes, &, %, +, ; = and @; UniqueQueueName adds to each so runs
  // do not clash.
  for (const char* prefix : {"B\xC3\xBCro", "Rm&Co", "x%y", "a+b", "q;r=s@t"}) {
    queues.push_back(UniqueQueueName(prefix));
    PpdQueue(queues.back(), {"good.so"}, "socket://127.0.0.1:9", std::string("Desk ") + prefix);
  }
  std::deque<LocalPrinterInfo> printers;
  int defaultIndex = -1;
  EnumerateLocalPrinters(printers, defaultIndex);
  for (const std::string& queue : queues) {
    SCOPED_TRACE(queue);
    const auto found = std::find_if(printers.begin(), printers.end(), [&](const LocalPrinterInfo& info) {
      return info.identity.GetKey() == Utf8ToWide(queue);
    });
    ASSERT_NE(found, printers.end());
    EXPECT_EQ(found->pluginPath, Driver("good.so"));
    // rfind with position 0 is a prefix check: it is 0 only when the display name starts with
    // "Desk ".
    EXPECT_EQ(WideToUtf8(found->identity.GetDisplayName()).rfind("Desk ", 0), 0u);
  }
}

TEST_F(LocalPrintersCupsTest, RenamedQueueKeepsItsSettingsUnderTheNewName) {
  PutDriverFile("echo.so", PLUGIN_ECHO);
  const std::string queue = UniqueQueueName("LpRename");
  PpdQueue(queue, {"echo.so"}, "socket://127.0.0.1:9", "Old Name");

  // With no holder alive, each AcquirePrinterSnapshot call enumerates the queues afresh.
  PrinterEntryPtr entry = FindPrinterById(LocalId(queue), AcquirePrinterSnapshot());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->GetIdentity().GetDisplayName(), u"Old Name");
  ASSERT_TRUE(entry->GetPlugin());
  EXPECT_EQ(entry->GetPlugin()->GetLibraryPath(), Driver("echo.so"));
  // A fixed id, so the same setting can be looked for after the queue's description changes.
  const std::string settingId = "6f2b9a64-0d33-4c2e-9d8a-5b0a4c1e7f10";
  ASSERT_TRUE(
      entry->AddOrUpdateSetting(settingId, u"Duplex", u"someone", Bytes("DUPLEX=ON"), SettingKind::User));
  // Stores the entry with its setting; the settings seen after the change come from this store.
  ASSERT_TRUE(SavePrinters({entry}));

  // Only the description changes; the queue name, and so the printer's id, stays the same.
  Lpadmin({"-p", queue, "-D", "New Name"});
  PrinterEntryPtr renamed = FindPrinterById(LocalId(queue), AcquirePrinterSnapshot());
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->GetIdentity().GetDisplayName(), u"New Name");
  NamedSettingPtr setting = renamed->FindSetting(settingId);
  ASSERT_TRUE(setting);
  EXPECT_EQ(setting->GetName(), u"Duplex");
  EXPECT_EQ(setting->GetDriverData(), Bytes("DUPLEX=ON"));
  ASSERT_TRUE(renamed->GetPlugin());
  EXPECT_TRUE(renamed->GetPlugin()->IsUsable());
}

TEST_F(LocalPrintersCupsTest, StalePluginPathTakesThePluginFoundNow) {
  PutDriverFile("old.so", PLUGIN_ECHO);
  const std::string queue = UniqueQueueName("LpStale");
  PpdQueue(queue, {"old.so"});
  PrinterEntryPtr entry = FindPrinterById(LocalId(queue), AcquirePrinterSnapshot());
  ASSERT_TRUE(entry);
  const std::string settingId = "0c8f1d2e-7a55-4b61-8e3f-2d9c6b4a1e22";
  ASSERT_TRUE(entry->AddOrUpdateSetting(settingId, u"Draft", u"someone", Bytes("DRAFT"), SettingKind::User));
  // A network printer whose plug-in is gone leaves the snapshot but not the store.
  PrinterEntryPtr network = MakeNetworkPrinterEntry(
      PrinterIdentity(u"Net", u"net.example", PrinterKind::Network),
      std::make_shared<PathPlugin>(m_root / "gone/net.so"), u"someone", 9100, 0, {}, u"");
  // Both entries go to the store; the network one points at a library path that does not exist.
  ASSERT_TRUE(SavePrinters({entry, network}));

  // A driver update: the plug-in has a new name and the old file is gone.
  PutDriverFile("new.so", PLUGIN_ECHO);
  fs::remove(Driver("old.so"));
  // Rewrites the PPD of the same queue, which now names only new.so.
  PpdQueue(queue, {"new.so"});

  PrinterEntryList snapshot = AcquirePrinterSnapshot();
  PrinterEntryPtr updated = FindPrinterById(LocalId(queue), snapshot);
  ASSERT_TRUE(updated);
  ASSERT_TRUE(updated->GetPlugin());
  EXPECT_EQ(updated->GetPlugin()->GetLibraryPath(), Driver("new.so"));
  ASSERT_TRUE(updated->FindSetting(settingId));
  EXPECT_EQ(updated->FindSetting(settingId)->GetDriverData(), Bytes("DRAFT"));

  // The network entry is left out of the snapshot because its plug-in file cannot be found, yet
  // LoadPrinters still returns it from the store.
  EXPECT_FALSE(FindPrinterById(network->GetIdentity().ToIdString(), snapshot));
  EXPECT_TRUE(FindPrinterById(network->GetIdentity().ToIdString(), LoadPrinters()));
}

TEST_F(LocalPrintersCupsTest, HolderKeepsOneSnapshotUntilTheLastLeaves) {
  PutDriverFile("echo.so", PLUGIN_ECHO);
  const std::string first = UniqueQueueName("LpHold");
  const std::string later = UniqueQueueName("LpHold");
  PpdQueue(first, {"echo.so"});
  // No holder exists yet, so the count starts at zero.
  EXPECT_EQ(GetPrinterSnapshotUseCount(), 0);
  {
    PrinterSnapshotHolder holder;
    PrinterEntryList kept = holder.Get();
    ASSERT_TRUE(FindPrinterById(LocalId(first), kept));
    // Added after the holder took its snapshot, so it must not appear in anything copied from that
    // snapshot.
    PpdQueue(later, {"echo.so"});
    {
      PrinterSnapshotHolder inner;
      // The count is the number of live holders, here the outer one and the inner one.
      EXPECT_EQ(GetPrinterSnapshotUseCount(), 2);
      PrinterEntryList copy = AcquirePrinterSnapshot();
      EXPECT_FALSE(FindPrinterById(LocalId(later), copy));  // the kept copy, not a new enumeration
      ASSERT_TRUE(FindPrinterById(LocalId(first), copy));
      // Each caller gets entries of its own.
      EXPECT_NE(FindPrinterById(LocalId(first), copy), FindPrinterById(LocalId(first), kept));
    }
    EXPECT_EQ(GetPrinterSnapshotUseCount(), 1);
  }
  EXPECT_EQ(GetPrinterSnapshotUseCount(), 0);
  // Without a holder every call enumerates again.
  EXPECT_TRUE(FindPrinterById(LocalId(later), AcquirePrinterSnapshot()));
  // Removed here so the snapshot below can show it gone; TearDown still calls RemoveQueue on it.
  ASSERT_TRUE(RemoveQueue(later));
  EXPECT_FALSE(FindPrinterById(LocalId(later), AcquirePrinterSnapshot()));
  EXPECT_EQ(GetPrinterSnapshotUseCount(), 0);
}

// A print server that cannot be asked is no server without queues: the stored
// local printers that were there when last stored stay, with their settings,
// while one already missing since a date does not come back; a server that
// answers without the queue drops them.
TEST_F(LocalPrintersCupsTest, AServerAwayKeepsTheStoredQueues) {
  PutDriverFile("echo.so", PLUGIN_ECHO);
  const std::string present = UniqueQueueName("Kept"), missing = UniqueQueueName("Gone");
  PrinterEntryPtr kept =
      MakeLocalPrinterEntry(PrinterIdentity(u"Kept", Utf8ToWide(present), PrinterKind::Local),
                            LoadDiscoveredPlugin(Driver("echo.so")));
  ASSERT_TRUE(kept->GetPlugin());
  kept->AddOrUpdateSetting("{K}", u"K", u"alice", Bytes("k"), SettingKind::User);
  PrinterEntryPtr gone = MakeLocalPrinterEntry(
      PrinterIdentity(u"Gone", Utf8ToWide(missing), PrinterKind::Local), kept->GetPlugin());
  ASSERT_TRUE(SavePrinters({kept, gone}));
  // Storing a list with kept only is what marks gone as missing.
  ASSERT_TRUE(SavePrinters({kept}));  // gone is missing from now on

  const std::string cupsd = PrivateCupsdServer();
  // Port 1 on the loopback refuses the connection, so EnumerateLocalPrinters returns false and the
  // stored kept entry stays in the snapshot. The real server answers without that queue, so the
  // entry is dropped.
  for (const bool away : {true, false}) {
    SCOPED_TRACE(away ? "refused" : "answered without the queues");
    setenv("CUPS_SERVER", away ? "127.0.0.1:1" : cupsd.c_str(), 1);
    // A thread of its own reads CUPS_SERVER afresh.
    std::thread([&] {
      std::deque<LocalPrinterInfo> printers;
      int defaultIndex = -1;
      EXPECT_EQ(EnumerateLocalPrinters(printers, defaultIndex), !away);
      const PrinterEntryList snapshot = AcquirePrinterSnapshot();
      const PrinterEntryPtr found = FindPrinterById(LocalId(present), snapshot);
      EXPECT_EQ(found != nullptr, away);
      if (found) {
        EXPECT_TRUE(found->FindSetting("{K}"));
      }
      EXPECT_FALSE(FindPrinterById(LocalId(missing), snapshot));
      // Closes this thread's server connection, so the next pass connects to the new CUPS_SERVER.
      DropSpoolerConnection();
    }).join();
  }
  // Points later tests back at the private cupsd that the loop switched away from.
  setenv("CUPS_SERVER", cupsd.c_str(), 1);
}

// A print server that takes the connection and never answers leaves no local
// printers, and says so once, naming the server: not the silence of a
// desktop without printers.
TEST(LocalPrintersSilentServerTest, ServerThatDoesNotAnswerIsNamed) {
  // Accepts the connection and never replies, so the client has to give up after the time limit.
  SilentPrintServer silent;
  ASSERT_TRUE(silent.ok());
  // Clears the record of notices already reported, so an earlier test cannot keep this one from
  // being raised.
  ForgetReportedNotices();
  std::vector<std::pair<NoticeKind, std::string>> notices;
  NoticeHandler previous =
      SetNoticeHandler([&](NoticeKind kind, const std::string& text) { notices.emplace_back(kind, text); });
  setenv("CUPS_SERVER", silent.Address().c_str(), 1);
  std::thread([&] {
    // A time limit set inside the thread so the call gives up instead of waiting; setting 0
    // afterwards clears it.
    SetSpoolerTimeLimit(1000);
    std::deque<LocalPrinterInfo> printers;
    int defaultIndex = -1;
    EnumerateLocalPrinters(printers, defaultIndex);
    EXPECT_TRUE(printers.empty());
    EXPECT_EQ(defaultIndex, -1);
    // Shows the failure was recorded as a server that does not answer, not as a server with no
    // printers.
    EXPECT_EQ(LastSpoolerProblem().status, SpoolerStatus::NotAnswering);
    SetSpoolerTimeLimit(0);
  }).join();
  unsetenv("CUPS_SERVER");
  // Puts the earlier handler back, so later tests do not write into this test's vector.
  SetNoticeHandler(previous);
  // Exactly one notice, and its text must contain the silent server's address.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, NoticeKind::PrintServerNotAnswering);
  EXPECT_NE(notices[0].second.find(silent.Address()), std::string::npos) << notices[0].second;
  // Clears the record so this notice cannot hide the same one in a later test.
  ForgetReportedNotices();
}

}  // namespace

}  // namespace corvada
