// An export from one configuration imported into another running one: the
// printers, settings and hot folders arrive and the hot folder prints at once.
#include "app/gui/settings_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "app/gui/dravo_app_core.h"
#include "common/paths.h"
#include "common/system_services.h"
#include "common/text.h"
#include "engine/local_printers.h"
#include "engine/plugin_discovery.h"
#include "tests/app/search_environment.h"
#include "tests/engine/hot_folder_support.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Fixture for the import tests. Its SearchEnvironment member, built with default arguments before
// SetUp runs, supplies the reference plug-in through the companion folder. It is declared first,
// so it is destroyed last and the scratch folders outlive the application core.
class SettingsImportTest : public ::testing::Test {
 protected:
  // Runs once, before any test of the suite. Every test here talks to the private print server, so
  // the whole suite stops if it cannot be used.
  static void SetUpTestSuite() { ASSERT_TRUE(UsePrivateCupsd()); }

  void SetUp() override {
    InstallDiscoveredPluginLookup();
    // This path is the companion copy the environment's constructor made. Imported printers are
    // later expected to report exactly this path.
    m_pluginPath = m_env.root() / "companion/libcorvada-generic-pjl.so";
    m_plugin = LoadDiscoveredPlugin(m_pluginPath);
    ASSERT_TRUE(m_plugin);
  }
  void TearDown() override {
    // The core's print queue workers are waited for before the core is destroyed, so no worker
    // still touches it. The plug-in lookup is then cleared so the next test starts without this
    // one's.
    if (m_core) WaitForIdleWorkers(m_core->GetPrintQueue());
    m_core.reset();
    SetDiscoveredPluginLookup({});
  }

  // Another user's configuration: fresh stores, and a running application on them.
  void SwitchToSecondConfiguration() {
    // New folders under the same root stand for another user. Pointing the XDG variables at them
    // before the core is built makes the new core, and every store read after this, see empty
    // stores.
    for (const char* folder : {"config2", "config-dirs2"}) fs::create_directories(m_env.root() / folder);
    setenv("XDG_CONFIG_HOME", (m_env.root() / "config2").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (m_env.root() / "config-dirs2").c_str(), 1);
    m_host = std::make_shared<TestWorkerHost>();
    m_core = std::make_unique<DravoAppCore>(m_host);
    // Short hot folder timings let the printing check below finish quickly.
    m_core->SetHotFolderTimings(FastHotFolderTimings());
    // Reconciling on empty stores gives an application that knows no printers, which the tests
    // assert right after switching.
    m_core->ReconcilePrinters();
  }

  // Order matters for destruction: m_core, declared last, is destroyed first, while m_env is
  // destroyed last.
  SearchEnvironment m_env;
  std::string m_pluginPath;
  PluginHandlePtr m_plugin;
  std::shared_ptr<TestWorkerHost> m_host;
  std::unique_ptr<DravoAppCore> m_core;
};

TEST_F(SettingsImportTest, RoundTripIntoAnotherConfigurationPrintsAtOnce) {
  LoopbackPrinter loopback;
  ASSERT_TRUE(loopback.ok());
  const PrinterIdentity identity(u"Loop", u"127.0.0.1", PrinterKind::Network);
  // The loopback listener's port becomes the printer's raw port, so anything the imported hot
  // folder prints arrives at the listener.
  PrinterEntryPtr printer =
      MakeNetworkPrinterEntry(identity, m_plugin, u"exporter", static_cast<std::uint32_t>(loopback.port()), 0,
                              MacAddress{1, 2, 3, 4, 5, 6}, u"Generic PJL Printer");
  ByteBuffer copies, draft;
  // The settings come from the plug-in itself, so the driver data is real. The later byte
  // comparisons show it crossed the file unchanged.
  ASSERT_TRUE(m_plugin->GetSettings(identity, u"Copies", copies));
  ASSERT_TRUE(m_plugin->GetSettings(identity, u"Draft", draft));
  printer->AddOrUpdateSetting("{C}", u"Copies", u"exporter", copies, SettingKind::User);
  printer->AddOrUpdateSetting("{D}", u"Draft", u"exporter", draft, SettingKind::User);
  ASSERT_TRUE(SavePrinters({printer}));
  const std::string hot = m_env.root() / "hot";
  fs::create_directories(hot);
  // The hot folder points at the setting id "{D}". Export gives settings new ids, so this row must
  // follow Draft's new id into the other configuration.
  ASSERT_TRUE(
      SaveHotFolders({{NormalizePath(hot), printer->GetIdentity().ToIdString(), "{D}", true, u"exporter"}}));
  ASSERT_TRUE(WriteReplaceModelName("X1=Generic PJL Printer"));
  // Distinct values, such as the 42, make the equality check after import show these came from the
  // file and not from defaults.
  const GeneralSettings general{false, false, "Done", true, false, "", 42};
  const std::string file = m_env.root() / "all.hfcfg";
  // With no rows passed, export writes the hot folders from the store, the one saved just above.
  ASSERT_TRUE(ExportSettings(file, general, nullptr));

  SwitchToSecondConfiguration();
  ASSERT_TRUE(m_core->GetPrinters().empty());
  const ImportReport report = ImportSettingsFile(file, *m_core, nullptr);
  ASSERT_EQ(report.status, ImportStatus::Ok);
  EXPECT_TRUE(report.unserved.empty());
  // A clean import leaves DescribeImport nothing to tell, so it returns an empty text.
  EXPECT_TRUE(DescribeImport(report, file).empty());

  EXPECT_EQ(LoadGeneralSettings(), general);
  EXPECT_EQ(ReadReplaceModelName(""), "X1=Generic PJL Printer");
  ASSERT_EQ(m_core->GetPrinters().size(), 1u) << "known to the application without a refresh";
  const PrinterEntry& imported = *m_core->GetPrinters()[0];
  // The plug-in is the one found in this environment's companion folder, whatever library path the
  // file carried.
  EXPECT_EQ(imported.GetPlugin()->GetLibraryPath(), m_pluginPath);
  EXPECT_EQ(imported.GetRawPort(), static_cast<std::uint32_t>(loopback.port()));
  // Three entries for two saved settings: index 0 holds another entry, then Copies at 1 and Draft
  // at 2. The indices below rely on that order.
  ASSERT_EQ(imported.GetSettings().size(), 3u);
  const NamedSettingPtr importedDraft = imported.GetSettings()[2];
  EXPECT_EQ(importedDraft->GetName(), u"Draft");
  EXPECT_TRUE(importedDraft->GetDriverData() == draft);
  EXPECT_TRUE(imported.GetSettings()[1]->GetDriverData() == copies);
  const HotFolderList folders = LoadHotFolders();
  ASSERT_EQ(folders.size(), 1u);
  // The hot folder's id is Draft's new id, not the "{D}" written by the exporter.
  EXPECT_EQ(folders[0].settingsId, importedDraft->GetId());
  // The owner becomes the importing user instead of "exporter".
  EXPECT_EQ(folders[0].owner, Utf8ToWide(GetCurrentUserName()));

  ASSERT_EQ(m_core->GetRunningHotFolders().size(), 1u) << "the imported hot folder runs at once";
  // Dropping a file into the folder must reach the loopback printer within 30 seconds, through the
  // one connection awaited.
  m_env.root().Write("hot/page.prn", "imported hot folder page");
  ASSERT_TRUE(loopback.WaitForClosedConnections(1, 30s));
  EXPECT_NE(loopback.Connections()[0].find("imported hot folder page"), std::string::npos);
}

TEST_F(SettingsImportTest, RefusedFileLeavesTheStoreAsItWas) {
  SwitchToSecondConfiguration();
  // The second store is given content first, so "unchanged" is compared against real bytes and not
  // against missing files.
  ASSERT_TRUE(SaveGeneralSettings({false, true, "/kept", false, false, "", 7}));
  ASSERT_TRUE(SaveHotFolders({{"/hot/kept", "NTWRK_cA==", "{1}", false, u"me"}}));
  const std::string before = m_env.StoreBytes("config2", "config-dirs2");
  // The length is given explicitly so the embedded zero bytes are kept in the string.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  for (const std::string& content : {std::string(), png}) {
    const std::string path = m_env.root().Write("bad.hfcfg", content);
    // The callback must not run for a refused file, so reaching it fails the test.
    const ImportReport report = ImportSettingsFile(path, *m_core, [](const HotFolderList&) { FAIL(); });
    EXPECT_EQ(report.status, ImportStatus::NotConfiguration);
    EXPECT_NE(DescribeImport(report, path).find(u"bad.hfcfg"), std::u16string::npos);
    // Both the user and machine store files must be byte for byte as before the refused import.
    EXPECT_EQ(m_env.StoreBytes("config2", "config-dirs2"), before);
  }
}

// A file cut at any line boundary or inside any line of any group is
// refused whole; only the complete file is taken.
TEST_F(SettingsImportTest, ACutExportIsRefusedAndTheStoreStaysAsItWas) {
  // Press has two settings and Bare none. The export therefore holds two printer groups, one with
  // settings lines and one without.
  const PrinterIdentity identity(u"Press", u"127.0.0.1", PrinterKind::Network);
  PrinterEntryPtr press = MakeNetworkPrinterEntry(identity, m_plugin, u"exporter", 9100, 30,
                                                  MacAddress{1, 2, 3, 4, 5, 6}, u"Generic PJL Printer");
  ByteBuffer copies;
  ASSERT_TRUE(m_plugin->GetSettings(identity, u"Copies", copies));
  press->AddOrUpdateSetting("{C}", u"Copies", u"exporter", copies, SettingKind::User);
  press->AddOrUpdateSetting("{D}", u"Draft", u"exporter", copies, SettingKind::User);
  PrinterEntryPtr bare =
      MakeNetworkPrinterEntry(PrinterIdentity(u"Bare", u"127.0.0.2", PrinterKind::Network), m_plugin,
                              u"exporter", 9100, 0, MacAddress{1, 2, 3, 4, 5, 7}, u"Generic PJL Printer");
  ASSERT_TRUE(SavePrinters({press, bare}));
  const std::string pressId = press->GetIdentity().ToIdString();
  // The second row is disabled and has an empty owner, so the cuts also pass through such a row.
  ASSERT_TRUE(SaveHotFolders(
      {{"/hot/a", pressId, "{C}", true, u"exporter"}, {"/hot/b", pressId, "{D}", false, u""}}));
  const std::string path = m_env.root() / "all.hfcfg";
  ASSERT_TRUE(ExportSettings(path, {false, false, "Done", true, true, "/pdl", 42}, nullptr));
  const std::string whole = m_env.root().Read("all.hfcfg");

  SwitchToSecondConfiguration();
  // The second store is filled before the cuts so any partial write would show up in StoreBytes.
  ASSERT_TRUE(SaveGeneralSettings({false, true, "/kept", false, false, "", 7}));
  ASSERT_TRUE(SaveHotFolders({{"/hot/kept", "NTWRK_cA==", "{1}", false, u"me"}}));
  const std::string before = m_env.StoreBytes("config2", "config-dirs2");

  // Every line end but the last, and the middle of every line.
  struct Cut {
    std::size_t length;
    std::string where;
  };
  std::vector<Cut> cuts;
  std::string group;
  // Each line must end in a line feed. The subtraction of one drops the carriage return of the
  // CRLF ending. For "[General]\r\n" at 0, end is 10, the line is the 9 characters "[General]",
  // the inside cut is 4 bytes long and the after cut is 11. No after cut is made at the file's
  // end, so the complete file is never among the cuts.
  for (std::size_t start = 0, end; start < whole.size(); start = end + 1) {
    end = whole.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = whole.substr(start, end - start - 1);
    if (line.starts_with("[")) group = line;
    cuts.push_back({start + line.size() / 2, "inside " + group + " " + line});
    if (end + 1 < whole.size()) cuts.push_back({end + 1, "after " + group + " " + line});
  }
  std::set<std::string> groups;
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.where);
    // This takes the bracketed group from the description, so the check after the loop proves that
    // cuts were made in all five groups.
    groups.insert(cut.where.substr(cut.where.find('['), cut.where.find(']') - cut.where.find('[') + 1));
    m_env.root().Write("cut.hfcfg", whole.substr(0, cut.length));
    const std::string cutPath = m_env.root() / "cut.hfcfg";
    const ImportReport report = ImportSettingsFile(cutPath, *m_core, [](const HotFolderList&) { FAIL(); });
    // A short prefix and a longer one may fail in different ways. Either refusal is accepted, but
    // nothing else is.
    EXPECT_TRUE(report.status == ImportStatus::Incomplete || report.status == ImportStatus::NotConfiguration)
        << static_cast<int>(report.status);
    EXPECT_NE(DescribeImport(report, cutPath).find(u"cut.hfcfg"), std::u16string::npos);
    // ASSERT stops at the first cut that changed the store, since every later comparison would
    // then be against altered bytes.
    ASSERT_EQ(m_env.StoreBytes("config2", "config-dirs2"), before);
  }
  EXPECT_EQ(groups, (std::set<std::string>{"[General]", "[HotFolder]", "[JobSettings]",
                                           "[JobSettings/Printer0]", "[JobSettings/Printer1]"}));

  // The complete file is imported right after, showing the cut ones were refused only for being
  // cut.
  const ImportReport report = ImportSettingsFile(path, *m_core, nullptr);
  EXPECT_EQ(report.status, ImportStatus::Ok);
  EXPECT_EQ(LoadGeneralSettings(), (GeneralSettings{false, false, "Done", true, true, "/pdl", 42}));
  EXPECT_EQ(m_core->GetPrinters().size(), 2u);
}

// A local printer gets the plug-in its queue names now, whatever the file
// said; one without a queue here yet is kept as the file has it, and said.
TEST_F(SettingsImportTest, LocalPrinterTakesThePlugInItsQueueNames) {
  // A second copy of the plug-in, in the driver directory. The queue's PPD names it, so the
  // imported local printer must end up with this path instead of the companion one.
  const std::string driver = m_env.root() / "drivers/libcorvada-generic-pjl.so";
  fs::copy_file(GENERIC_PJL_PLUGIN, driver);
  ASSERT_EQ(::chmod(driver.c_str(), 0755), 0);
  const std::string queue = UniqueQueueName("Import");
  std::ifstream in(CORVADA_TEST_FIXTURES "/ppd/plugin_printer.ppd");
  std::stringstream ppd;
  // The fixture PPD gets a CorvadaPlugin line naming the library's file name, and lpadmin installs
  // the result as the queue's PPD.
  ppd << in.rdbuf() << "*CorvadaPlugin: \"libcorvada-generic-pjl.so\"\n";
  const std::string ppdFile = m_env.root().Write("queue.ppd", ppd.str());
  std::string output;
  ASSERT_EQ(RunProgram({"lpadmin", "-h", PrivateCupsdServer(), "-p", queue, "-v", "socket://127.0.0.1:9",
                        "-P", ppdFile},
                       &output),
            0)
      << output;

  // Both local entries carry the companion plug-in, so any change of path must come from the
  // queue.
  auto local = [&](const std::string& name) {
    const std::u16string key = Utf8ToWide(name);
    return MakeLocalPrinterEntry(PrinterIdentity(key, key, PrinterKind::Local), m_plugin);
  };
  const std::string path = m_env.root() / "local.hfcfg";
  {
    // The file is written directly with the same savers export uses. WriteExportCounts and Flush
    // make it a complete file, and the scope closes it before it is read.
    auto file = SettingsConfig::NewFile(path);
    ASSERT_TRUE(SavePrinters({local(queue), local("NoSuchQueue")}, file.get()));
    ASSERT_TRUE(WriteReplaceModelName("", file.get()) && SaveGeneralSettings({}, file.get()));
    ASSERT_TRUE(WriteExportCounts(file.get()));
    ASSERT_TRUE(file->Flush());
  }
  ImportedSettings settings;
  ASSERT_EQ(ReadSettingsFile(path, {}, settings), ImportStatus::Ok);
  ASSERT_EQ(settings.printers.size(), 2u);
  const auto withQueue =
      std::find_if(settings.printers.begin(), settings.printers.end(),
                   [&](const auto& entry) { return entry->GetIdentity().GetKey() == Utf8ToWide(queue); });
  ASSERT_NE(withQueue, settings.printers.end());
  // The driver-directory copy named by the queue wins over the companion path the file held.
  EXPECT_EQ((*withQueue)->GetPlugin()->GetLibraryPath(), driver);
  EXPECT_TRUE(settings.unserved.empty());
  // The printer whose queue is not on the server is neither dropped nor called unserved. It is
  // kept and listed as awaiting its queue.
  EXPECT_EQ(settings.awaitingQueue, std::vector<std::u16string>{u"NoSuchQueue"});
  RemoveQueue(queue);
}

}  // namespace

}  // namespace corvada
