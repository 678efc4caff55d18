// Settings export files as bytes and as configurations, reading them back,
// and the merge of an import with what is stored.
#include "app/headless/settings_transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "common/paths.h"
#include "common/system_services.h"
#include "common/text.h"
#include "engine/local_printers.h"
#include "engine/plugin_discovery.h"
#include "tests/app/search_environment.h"
#include "tests/engine/fake_plugin_handle.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace {

namespace fs = std::filesystem;

// The string_view carries its own size, so embedded zero bytes are copied too.
ByteBuffer Bytes(std::string_view text) {
  return ByteBuffer(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The default model is the one discovery finds the reference plug-in for. Other models, like
// "Nobody's Model" below, are served by no plug-in.
PrinterEntryPtr Network(std::u16string name, std::u16string address, PluginHandlePtr plugin,
                        std::u16string model = u"Generic PJL Printer", std::u16string owner = u"bob") {
  return MakeNetworkPrinterEntry(PrinterIdentity(std::move(name), std::move(address), PrinterKind::Network),
                                 std::move(plugin), std::move(owner), 9100, 30,
                                 MacAddress{0x00, 0x1b, 0xa9, 0xff, 0x0a, 0x01}, std::move(model));
}

std::string Id(const PrinterEntryPtr& printer) { return printer->GetIdentity().ToIdString(); }

// A plug-in that says it was loaded from path.
class PathPlugin : public FakePluginHandle {
 public:
  // Reports any library path without loading anything, so a file can be written that names a real
  // module as a printer's plug-in.
  explicit PathPlugin(std::string path) : FakePluginHandle(1), m_path(std::move(path)) {}
  std::string GetLibraryPath() const override { return m_path; }

 private:
  std::string m_path;
};

// The groups of an INI text with their lines "key=value" in file order.
std::map<std::string, std::vector<std::string>> Groups(const std::string& text) {
  std::map<std::string, std::vector<std::string>> groups;
  std::istringstream in(text);
  std::string line, group;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '[') {
      group = line.substr(1, line.size() - 2);
      groups[group];
    } else {
      groups[group].push_back(line);
    }
  }
  return groups;
}

class SettingsTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallDiscoveredPluginLookup();
    m_pluginPath = m_env.root() / "companion/libcorvada-generic-pjl.so";
    m_plugin = LoadDiscoveredPlugin(m_pluginPath);
    ASSERT_TRUE(m_plugin);
  }
  // The discovered-plug-in lookup installed in SetUp is cleared so later tests do not inherit it.
  void TearDown() override { SetDiscoveredPluginLookup({}); }

  SearchEnvironment m_env;
  std::string m_pluginPath;
  PluginHandlePtr m_plugin;
};

TEST_F(SettingsTransferTest, ExportWritesShownValuesWithNewIdsAndLeavesTheStoreAlone) {
  // The length of 10 keeps the embedded zero byte, so the driver data tests binary content and not
  // only text.
  const ByteBuffer draft = Bytes(std::string("\x00\x01\xfe\xff draft", 10));
  PrinterEntryPtr press = Network(u"Press", u"127.0.0.1", m_plugin);
  // Both printers use the id "{S1}". Export must still give three distinct new ids, as checked
  // further down.
  press->AddOrUpdateSetting("{S1}", u"Draft \u00e4", u"alice", draft, SettingKind::User);
  press->AddOrUpdateSetting("{S2}", u"Final", u"alice", Bytes("final"), SettingKind::User);
  PrinterEntryPtr back = Network(u"Back", u"127.0.0.2", m_plugin);
  back->AddOrUpdateSetting("{S1}", u"Other", u"bob", Bytes("other"), SettingKind::User);
  ASSERT_TRUE(SavePrinters({press, back}));
  ASSERT_TRUE(WriteReplaceModelName("X1=Generic PJL Printer"));
  ASSERT_TRUE(SaveGeneralSettings({}));
  ASSERT_TRUE(SaveHotFolders({{"/hot/stored", Id(press), "{S1}", true, u"alice"}}));
  // A window rectangle and a language are stored too. They make the store hold more than the
  // export, and they are part of what must stay unchanged.
  ASSERT_TRUE(WriteMainWindowRect({1, 2, 3, 4}));
  {
    SettingsHandlePtr handle = OpenAppSettings();
    ASSERT_TRUE(handle->WriteUInt(3, ConfigKey(kKeyLanguage), -1));
  }
  const std::string before = m_env.StoreBytes();

  // What the pages show, not saved.
  const GeneralSettings shown{false, true, "/done/\u00fc", true, true, "/pdl", 250};
  // These rows differ from the stored hot folder. They carry the owner "carol", and the third uses
  // the default setting id, which export keeps as it is.
  const HotFolderList rows{{"/hot/one", Id(press), "{S1}", true, u"carol"},
                           {"/hot/two", Id(back), "{S1}", false, u"carol"},
                           {"/hot/three", Id(press), std::string(kDefaultSettingId), true, u""}};
  const std::string out = m_env.root() / "all.hfcfg";
  ASSERT_TRUE(ExportSettings(out, shown, &rows));
  EXPECT_EQ(m_env.StoreBytes(), before) << "the store does not change";

  const std::string bytes = m_env.root().Read("all.hfcfg");
  ASSERT_FALSE(bytes.empty());
  // No byte order mark, and every line ends in CRLF. The loop finds any line feed without a
  // carriage return before it, and any carriage return without a line feed after it.
  EXPECT_FALSE(bytes.starts_with("\xEF\xBB\xBF"));
  EXPECT_TRUE(bytes.ends_with("\r\n"));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
    }
    if (bytes[i] == '\r') {
      ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at " << i;
    }
  }

  auto groups = Groups(bytes);
  std::set<std::string> names;
  for (const auto& [name, lines] : groups) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"General", "HotFolder", "JobSettings", "JobSettings/Printer0",
                                          "JobSettings/Printer1"}));
  const std::vector<std::string> general = groups["General"];
  // The fields of shown map in order to these lines. false gives RemoveSubmittedFiles=0, true
  // gives DeleteProcessedFiles=1, the path is Base64, then 1, 1, the Base64 "/pdl" and 250.
  // ReplaceModelName comes from the store.
  EXPECT_EQ(std::set<std::string>(general.begin(), general.end()),
            (std::set<std::string>{
                "ReplaceModelName=X1=Generic PJL Printer", "RemoveSubmittedFiles=0", "DeleteProcessedFiles=1",
                "MoveProcessedFilesPath=" + Base64Encode("/done/\u00fc"), "SendExistingFilesInHotFolder=1",
                "SaveSentPdl=1", "SaveSentPdlPath=" + Base64Encode("/pdl"), "SaveSentPdlLimitInMb=250"}));
  const auto& press0 = groups["JobSettings/Printer0"];
  // The display name is the printer's name and address joined by " / ".
  EXPECT_NE(std::find(press0.begin(), press0.end(), "DisplayName=" + Base64Encode("Press / 127.0.0.1")),
            press0.end());
  // The file numbers Draft, the first user setting, as 0. In the loaded list it sits at index 1.
  EXPECT_NE(std::find(press0.begin(), press0.end(), "SettingsName0=" + Base64Encode("Draft \u00e4")),
            press0.end());
  EXPECT_NE(std::find(press0.begin(), press0.end(),
                      "PrinterDriverData0=" +
                          Base64Encode(std::span<const std::uint8_t>(draft.data(), draft.size()))),
            press0.end());
  EXPECT_NE(std::find(press0.begin(), press0.end(), "RawPort=9100"), press0.end());

  // Read back as a configuration: the shown values, and new ids that the
  // hot folders of the same printer follow.
  auto file = SettingsConfig::LoadFile(out);
  ASSERT_TRUE(file);
  EXPECT_EQ(LoadGeneralSettings({}, file.get()), shown);
  const PrinterEntryList exported = LoadPrinters(nullptr, file.get());
  ASSERT_EQ(exported.size(), 2u);
  std::set<std::string> ids;
  for (const PrinterEntryPtr& printer : exported)
    for (const NamedSettingPtr& setting : printer->GetSettings())
      if (setting->GetKind() == SettingKind::User) {
        // New ids are 36 characters long, unlike the four of "{S1}".
        EXPECT_EQ(setting->GetId().size(), 36u);
        ids.insert(setting->GetId());
      }
  // Three user settings give three ids, even though two of them shared "{S1}" before export.
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_FALSE(ids.count("{S1}") || ids.count("{S2}"));
  const NamedSettingPtr pressDraft = exported[0]->GetSettings()[1];
  EXPECT_EQ(pressDraft->GetName(), u"Draft \u00e4");
  EXPECT_TRUE(pressDraft->GetDriverData() == draft);
  const HotFolderList folders = LoadHotFolders({}, file.get());
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0].settingsId, pressDraft->GetId());
  // The second row named Back's "{S1}", so it follows Back's new id and not Press's.
  EXPECT_EQ(folders[1].settingsId, exported[1]->GetSettings()[1]->GetId()) << "follows its own printer";
  EXPECT_EQ(folders[2].settingsId, kDefaultSettingId);
  // Export keeps the row owners it was given; the import test shows that importing replaces them.
  EXPECT_EQ(folders[0].owner, u"carol");

  // The program's own configuration keeps its ids.
  EXPECT_TRUE(LoadPrinters()[0]->FindSetting("{S1}"));
  EXPECT_EQ(LoadHotFolders()[0].settingsId, "{S1}");
}

TEST_F(SettingsTransferTest, FailedExportLeavesNoFileAndAReadOnlyTargetBecomesWritable) {
  const std::string missing = m_env.root() / "no-such-folder/all.hfcfg";
  // Export into a missing folder fails, and it does not create that folder.
  EXPECT_FALSE(ExportSettings(missing, {}, nullptr));
  EXPECT_FALSE(fs::exists(m_env.root() / "no-such-folder"));

  const std::string target = m_env.root().Write("old.hfcfg", "old");
  ::chmod(target.c_str(), 0444);
  ASSERT_TRUE(ExportSettings(target, {}, nullptr));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
  EXPECT_NE(m_env.root().Read("old.hfcfg"), "old");
}

TEST_F(SettingsTransferTest, FilesWithoutAConfigurationAreRefused) {
  const std::string png(
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\x1f\xf3\xff"
      "a",
      33);
  // Only a missing file is Unreadable. Empty, foreign, or ungrouped content is NotConfiguration. A
  // file holding only a known group, here with LF endings, counts as a configuration but is
  // Incomplete. A group name that only begins like a known one, as in "[JobSettingsX]", is not
  // taken.
  struct Case {
    const char* name;
    std::optional<std::string> content;
    ImportStatus expected;
  } const cases[] = {
      {"missing", std::nullopt, ImportStatus::Unreadable},
      {"empty", "", ImportStatus::NotConfiguration},
      {"png", png, ImportStatus::NotConfiguration},
      {"other groups", "[Other]\r\nKey=1\r\n[JobSettingsX]\r\nA=1\r\n", ImportStatus::NotConfiguration},
      {"keys at the top only", "ReplaceModelName=A=B\n", ImportStatus::NotConfiguration},
      {"hot folders only, LF", "[HotFolder]\nCount=0\n", ImportStatus::Incomplete},
  };
  for (const Case& c : cases) {
    // The path is built for every case; in the missing case no file is written there.
    const std::string path = m_env.root() / c.name;
    if (c.content) m_env.root().Write(c.name, *c.content);
    ImportedSettings settings;
    EXPECT_EQ(ReadSettingsFile(path, {}, settings), c.expected) << c.name;
  }
  // A directory named like an export file cannot be read as one.
  fs::create_directories(m_env.root() / "a-folder.hfcfg");
  ImportedSettings settings;
  EXPECT_EQ(ReadSettingsFile(m_env.root() / "a-folder.hfcfg", {}, settings), ImportStatus::Unreadable);
}

// A file names a real library as a printer's plug-in: it is never loaded,
// and the printer gets the plug-in discovery finds for its model.
TEST_F(SettingsTransferTest, ImportTakesPlugInsFromDiscoveryNeverFromTheFile) {
  // The test treats the marker file's absence as proof that the named module was never loaded. It
  // is checked after reading and after storing.
  const std::string marker = m_env.root() / "loaded";
  setenv("CORVADA_LOAD_MARKER", marker.c_str(), 1);
  // The crafted plug-in reports the real module's path without loading it, so the saved file names
  // that module.
  auto crafted = std::make_shared<PathPlugin>(CORVADA_LOAD_MARKER_MODULE);
  PrinterEntryPtr served = Network(u"Served", u"10.0.0.1", crafted);
  served->AddOrUpdateSetting("{A}", u"A", u"alice", Bytes("a"), SettingKind::User);
  // Nobody's Model has no plug-in from discovery. Orphan is therefore left out of the import.
  PrinterEntryPtr orphan = Network(u"Orphan", u"10.0.0.2", crafted, u"Nobody's Model");
  const std::string path = m_env.root() / "crafted.hfcfg";
  {
    auto file = SettingsConfig::NewFile(path);
    ASSERT_TRUE(SavePrinters({served, orphan}, file.get()));
    ASSERT_TRUE(SaveHotFolders({{"/hot/orphan", Id(orphan), std::string(kDefaultSettingId), true, u"x"}},
                               file.get()));
    ASSERT_TRUE(WriteReplaceModelName("", file.get()) && SaveGeneralSettings({}, file.get()));
    ASSERT_TRUE(WriteExportCounts(file.get()));
    ASSERT_TRUE(file->Flush());
  }
  // This check confirms the file really carries the module's path, Base64 encoded, so the import
  // had it to hand.
  ASSERT_NE(m_env.root().Read("crafted.hfcfg").find(Base64Encode(CORVADA_LOAD_MARKER_MODULE)),
            std::string::npos);

  ImportedSettings settings;
  ASSERT_EQ(ReadSettingsFile(path, {}, settings), ImportStatus::Ok);
  ASSERT_EQ(settings.printers.size(), 1u);
  // The kept printer gets the discovered companion plug-in, not the file's module.
  EXPECT_EQ(settings.printers[0]->GetPlugin()->GetLibraryPath(), m_pluginPath);
  // The printer left out is reported by its display name, name and address.
  EXPECT_EQ(settings.unserved, std::vector<std::u16string>{u"Orphan / 10.0.0.2"});
  ASSERT_EQ(settings.hotFolders.size(), 1u) << "the hot folders of a printer left out stay";
  // The kept hot folder's owner "x" is replaced by the importing user.
  EXPECT_EQ(settings.hotFolders[0].owner, Utf8ToWide(GetCurrentUserName()));

  ASSERT_EQ(StoreImportedSettings(settings), ImportStatus::Ok);
  EXPECT_FALSE(fs::exists(marker));
  SettingsHandlePtr handle = OpenAppSettings();
  // The store holds the discovered library path and that plug-in's file type mask, for exactly one
  // printer.
  EXPECT_EQ(handle->ReadUtf8String("", ConfigKey(kKeyLibraryPath), 0, -1), m_pluginPath);
  EXPECT_EQ(handle->ReadUInt(0, ConfigKey(kKeySupportedFileTypes), 0, -1),
            m_plugin->GetFileTypes()->GetMask());
  EXPECT_EQ(handle->ReadUInt(0, ConfigKey(kKeyPrinterCount), -1), 1u);
  (void)handle.Release();
  // The marker is still absent after storing.
  EXPECT_FALSE(fs::exists(marker));
  unsetenv("CORVADA_LOAD_MARKER");
}

TEST(SettingsMerge, StoredEntriesComeFirstAndOwnersStay) {
  // The two printer ids are used as opaque strings.
  const std::string p = "NTWRK_cA==", q = "NTWRK_cQ==";
  // Hot folders: stored, imported, and what the merge gives.
  const HotFolderList stored{
      {"/a", p, "{1}", true, u"me"},      // equal to an imported one: dropped
      {"/b/", q, "{2}", true, u"other"},  // on an enabled imported path: disabled
      {"/c", q, "{3}", true, u"other"},   // on a disabled imported path: as it was
      {"/a", p, "{1}", false, u"other"},  // another owner: kept
  };
  HotFolderList folders{
      {"/a", p, "{1}", true, u"me"},
      {"/b", p, "{9}", true, u"me"},
      {"/c", p, "{9}", false, u"me"},
  };
  // Trace: stored /a with owner me equals the first import and is dropped. /b/ matches the enabled
  // imported /b despite its trailing slash, so it is disabled. /c matches a disabled imported path
  // and stays enabled. /a of another owner is kept. The stored rows that remain, in their order,
  // come ahead of all imported rows.
  MergeStoredHotFolders(folders, stored);
  const HotFolderList expected{
      {"/b/", q, "{2}", false, u"other"}, {"/c", q, "{3}", true, u"other"}, {"/a", p, "{1}", false, u"other"},
      {"/a", p, "{1}", true, u"me"},      {"/b", p, "{9}", true, u"me"},    {"/c", p, "{9}", false, u"me"},
  };
  ASSERT_EQ(folders.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(folders[i].path, expected[i].path) << i;
    EXPECT_EQ(folders[i].printerId, expected[i].printerId) << i;
    EXPECT_EQ(folders[i].settingsId, expected[i].settingsId) << i;
    EXPECT_EQ(folders[i].enabled, expected[i].enabled) << i;
    EXPECT_EQ(folders[i].owner, expected[i].owner) << i;
  }

  // Printers: another user's printer the file lacks keeps its owners; a
  // setting the imported printer lacks comes with its owner and data, ahead
  // of the imported printer's own settings.
  auto plugin = std::make_shared<FakePluginHandle>(1);
  PrinterEntryPtr dave = Network(u"Dave's", u"10.0.0.4", plugin, u"M", u"dave");
  dave->AddOrUpdateSetting("{D}", u"D", u"dave", Bytes("d"), SettingKind::User);
  PrinterEntryPtr shared = Network(u"Shared", u"10.0.0.5", plugin, u"M", u"erin");
  shared->AddOrUpdateSetting("{Y1}", u"Y1", u"erin", Bytes("y1"), SettingKind::User);
  shared->AddOrUpdateSetting("{Y2}", u"Y2 old", u"erin", Bytes("old"), SettingKind::User);
  PrinterEntryPtr importedShared = Network(u"Shared", u"10.0.0.5", plugin, u"M", u"me");
  importedShared->AddOrUpdateSetting("{Y2}", u"Y2", u"me", Bytes("new"), SettingKind::User);
  importedShared->AddOrUpdateSetting("{Y3}", u"Y3", u"me", Bytes("y3"), SettingKind::User);
  PrinterEntryList printers{importedShared};
  // Dave's printer is missing from the import, so a copy of it with its owners comes first. For
  // Shared, stored "{Y1}" is added ahead of the imported settings. The imported "{Y2}" keeps the
  // file's data, and the printer keeps the importer as owner.
  MergeStoredPrinters(printers, {dave, shared});
  ASSERT_EQ(printers.size(), 2u);
  EXPECT_EQ(printers[0]->GetOwner(), u"dave");
  EXPECT_EQ(printers[0]->FindSetting("{D}")->GetOwner(), u"dave");
  EXPECT_NE(printers[0], dave) << "a copy";
  EXPECT_EQ(printers[1], importedShared);
  std::vector<std::string> order;
  for (const NamedSettingPtr& setting : printers[1]->GetSettings()) order.push_back(setting->GetId());
  // The default setting leads, then the stored-only setting, then the imported settings in file
  // order.
  EXPECT_EQ(order, (std::vector<std::string>{std::string(kDefaultSettingId), "{Y1}", "{Y2}", "{Y3}"}));
  EXPECT_EQ(printers[1]->FindSetting("{Y1}")->GetOwner(), u"erin");
  EXPECT_TRUE(printers[1]->FindSetting("{Y1}")->GetDriverData() == Bytes("y1"));
  EXPECT_TRUE(printers[1]->FindSetting("{Y2}")->GetDriverData() == Bytes("new")) << "the file's wins";
  EXPECT_EQ(printers[1]->GetOwner(), u"me");
}

// A stored printer missing since a date keeps that date through an import
// that does not name it.
TEST_F(SettingsTransferTest, ImportKeepsTheDateOfAMissingPrinter) {
  // The config clock returns now through a reference, so the advance of one day below changes what
  // the store sees.
  std::int64_t now = 1700000000;
  SetConfigClock([&] { return now; });
  PrinterEntryPtr local =
      MakeLocalPrinterEntry(PrinterIdentity(u"Gone", u"Gone", PrinterKind::Local), m_plugin);
  ASSERT_TRUE(SavePrinters({local}));
  // Saving without the printer marks it missing at 1700000000.
  ASSERT_TRUE(SavePrinters({}));  // missing from now on
  now += 86400;
  ImportedSettings settings;
  // An empty import is stored a day later. It must not restamp the missing printer with the new
  // time.
  ASSERT_EQ(StoreImportedSettings(settings), ImportStatus::Ok);
  HiddenSinceMap hidden;
  ASSERT_EQ(LoadPrinters(&hidden).size(), 1u);
  EXPECT_EQ(hidden[Id(local)], 1700000000);
  // The config clock is restored for the following tests.
  SetConfigClock({});
}

// A local printer of the file whose queue cannot be looked at now, as on a
// new machine before its queues exist or while the print server is away, is
// not "unserved": it is imported with its settings, unstamped, as the store
// keeps a queue it misses, and the import says why it could not be checked.
TEST_F(SettingsTransferTest, ALocalPrinterWhoseQueueCannotBeCheckedIsKeptWithItsSettings) {
  // A print server of its own that answers but has no queue for the office printer. This gives the
  // case of a queue that is missing, as opposed to a server that is away.
  OwnCupsd cupsd(m_env.root() / "cupsd");  // answers, without that queue
  ASSERT_TRUE(cupsd.ok());
  PrinterEntryPtr office =
      MakeLocalPrinterEntry(PrinterIdentity(u"Front Office", u"Office", PrinterKind::Local), m_plugin);
  office->AddOrUpdateSetting("{O}", u"Two copies", u"alice", Bytes("o"), SettingKind::User);
  const std::string path = m_env.root() / "backup.hfcfg";
  {
    auto file = SettingsConfig::NewFile(path);
    ASSERT_TRUE(SavePrinters({office}, file.get()));
    ASSERT_TRUE(SaveHotFolders({{"/hot/office", Id(office), "{O}", true, u"x"}}, file.get()));
    ASSERT_TRUE(WriteReplaceModelName("", file.get()) && SaveGeneralSettings({}, file.get()));
    ASSERT_TRUE(WriteExportCounts(file.get()));
    ASSERT_TRUE(file->Flush());
  }
  // The first round points CUPS_SERVER at a port that refuses, and the second at the private
  // server. Each round starts from an empty store, so what is found afterwards comes from this
  // import alone.
  for (const bool away : {true, false}) {
    SCOPED_TRACE(away ? "the print server refuses" : "the server has no such queue");
    ASSERT_TRUE(SavePrinters({}));
    setenv("CUPS_SERVER", away ? "127.0.0.1:1" : cupsd.Server().c_str(), 1);
    ImportedSettings settings;
    ImportStatus status = ImportStatus::Unreadable;
    // A thread of its own reads CUPS_SERVER afresh.
    std::thread([&] { status = ReadSettingsFile(path, {}, settings); }).join();
    ASSERT_EQ(status, ImportStatus::Ok);
    EXPECT_TRUE(settings.unserved.empty());
    // A refusing server puts the printer on awaitingServer, and a server without the queue puts it
    // on awaitingQueue. Never both, and never on unserved.
    EXPECT_EQ(away ? settings.awaitingServer : settings.awaitingQueue,
              std::vector<std::u16string>{u"Front Office"});
    EXPECT_TRUE((away ? settings.awaitingQueue : settings.awaitingServer).empty());
    ASSERT_EQ(StoreImportedSettings(settings), ImportStatus::Ok);
    HiddenSinceMap hidden;
    const PrinterEntryPtr stored = FindPrinterById(Id(office), LoadPrinters(&hidden));
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->FindSetting("{O}"));
    EXPECT_TRUE(stored->FindSetting("{O}")->GetDriverData() == Bytes("o"));
    // The stored printer has no hidden-since entry, so it is not counted as missing.
    EXPECT_EQ(hidden.count(Id(office)), 0u);
  }
  // CUPS_SERVER is cleared so later tests use the default server.
  unsetenv("CUPS_SERVER");
}

}  // namespace

}  // namespace corvada
