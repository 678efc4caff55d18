/*
 * Exercises the configuration persistence functions against a real settings store kept in a fresh
 * temporary folder for each test. The fixture points the XDG machine and user config variables
 * into that folder. It swaps in a clock the test controls and a plug-in discovery lookup that
 * answers only from its own map and records every path it is asked about. TearDown restores both
 * hooks. Tests either save through the public functions or write raw INI text with WriteStore,
 * then check the results through the load functions or by reading stored keys directly with
 * ReadRaw and Exists.
 */
#include "engine/config_persistence.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/notices.h"
#include "common/system_services.h"
#include "common/text.h"
#include "fake_plugin_handle.h"

namespace corvada {

namespace fs = std::filesystem;

namespace {

// Seconds per day; the hidden-printer tests move the fake clock by whole days starting from kT0, a
// fixed starting count of seconds.
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kT0 = 1700000000;

// A plug-in that says it was loaded from path.
class PathPlugin : public FakePluginHandle {
 public:
  // The mask goes unchanged to the fake base handle; one test later finds a mask of 0x21 stored as
  // SupportedFileTypes 33, its decimal form.
  PathPlugin(std::string path, std::uint32_t mask) : FakePluginHandle(mask), m_path(std::move(path)) {}
  std::string GetLibraryPath() const override { return m_path; }

 private:
  std::string m_path;
};

// Views the text's bytes as unsigned bytes, so embedded NULs and high bytes pass through; the
// length comes from the view, not from a terminator.
ByteBuffer Bytes(std::string_view text) {
  return ByteBuffer(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Lower-case hex, two digits per byte, high nibble first: bytes 0x00 0xff give "00ff". This lets
// driver data of any bytes compare as printable text.
std::string Hex(const ByteBuffer& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < data.size(); ++i) {
    out += kDigits[data.data()[i] >> 4];
    out += kDigits[data.data()[i] & 15];
  }
  return out;
}

// Everything the configuration keeps of a printer, as one comparable text.
std::string Describe(const PrinterEntry& e) {
  std::ostringstream out;
  out << WideToUtf8(e.GetIdentity().GetDisplayName()) << " id=" << e.GetIdentity().ToIdString()
      << " net=" << e.IsNetwork();
  // A loaded entry has either a live plug-in or only the stored library path, so the two are
  // printed under different labels and a plug-in that goes missing changes the text.
  if (e.GetPlugin())
    out << " plugin=" << e.GetPlugin()->GetLibraryPath();
  else
    out << " stored=" << e.GetStoredLibraryPath();
  // Network-only fields are printed only for network entries, so a local entry's description never
  // depends on their values.
  if (e.IsNetwork())
    out << " owner=" << WideToUtf8(e.GetOwner()) << " port=" << e.GetRawPort()
        << " wake=" << e.GetWakeTimeoutSeconds() << " mac=" << WideToUtf8(e.FormatMacAddress())
        << " model=" << WideToUtf8(e.GetDeviceModelName());
  // Settings are printed in list order, so any change of order between save and load makes the
  // descriptions differ.
  for (const NamedSettingPtr& s : e.GetSettings())
    out << " [" << s->GetId() << " kind=" << static_cast<int>(s->GetKind())
        << " name=" << WideToUtf8(s->GetName()) << " owner=" << WideToUtf8(s->GetOwner())
        << " data=" << Hex(s->GetDriverData()) << "]";
  return out.str();
}

// Keeps list order, so comparing two results also checks that a load returns printers in the saved
// order.
std::vector<std::string> Describe(const PrinterEntryList& list) {
  std::vector<std::string> out;
  for (const PrinterEntryPtr& e : list) out.push_back(Describe(*e));
  return out;
}

// Uses the name both as the display name and as the second identity field, so the identifier
// follows from the name alone; LocalId builds the same identity for raw store text.
PrinterEntryPtr Local(std::u16string name, PluginHandlePtr plugin) {
  return MakeLocalPrinterEntry(PrinterIdentity(name, name, PrinterKind::Local), std::move(plugin));
}

// Every network entry gets the same owner, raw port 9100, MAC address and a model name with
// non-ASCII letters; only name, address, plug-in and wake timeout vary, and a wake of 0 is tested
// on its own.
PrinterEntryPtr Network(std::u16string name, std::u16string address, PluginHandlePtr plugin,
                        std::uint32_t wake = 30) {
  return MakeNetworkPrinterEntry(PrinterIdentity(std::move(name), std::move(address), PrinterKind::Network),
                                 std::move(plugin), u"bob", 9100, wake,
                                 MacAddress{0x00, 0x1b, 0xa9, 0xff, 0x0a, 0x01}, u"Model 7 ünï");
}

// ASSERT_TRUE inside a void helper returns only from this helper, so a failed add is recorded as a
// failure but the calling test goes on.
void AddUserSetting(PrinterEntry& printer, std::string id, std::u16string name, std::string_view data,
                    std::u16string owner = u"alice") {
  ASSERT_TRUE(printer.AddOrUpdateSetting(id, name, owner, Bytes(data), SettingKind::User));
}

std::string Id(const PrinterEntryPtr& e) { return e->GetIdentity().ToIdString(); }

class ConfigPersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the template must be a writable array, not a
    // pointer to a literal.
    char tmpl[] = "/tmp/config-persistence-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_root = tmpl;
    // Both store locations are redirected before any store is opened; the final 1 overwrites
    // values inherited from the environment.
    setenv("XDG_CONFIG_DIRS", (m_root / "machine").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_root / "user").c_str(), 1);
    m_now = kT0;
    // Each Set call returns the previous hook, which is kept so TearDown can put it back; the
    // lambda reads m_now on every call, so tests move time just by assigning to it.
    m_oldClock = SetConfigClock([this] { return m_now; });
    // Every asked path is logged in m_asked, and only paths registered through Discovered yield a
    // plug-in; clearing m_plugins makes every plug-in look uninstalled.
    m_oldLookup = SetDiscoveredPluginLookup([this](const std::string& path) -> PluginHandlePtr {
      m_asked.push_back(path);
      auto it = m_plugins.find(path);
      return it == m_plugins.end() ? nullptr : it->second;
    });
  }
  void TearDown() override {
    // Hooks are restored before the folder is removed; the XDG variables stay set, and each SetUp
    // overwrites them.
    SetConfigClock(m_oldClock);
    SetDiscoveredPluginLookup(m_oldLookup);
    fs::remove_all(m_root);
  }

  // A plug-in that discovery vouches for.
  PluginHandlePtr Discovered(const std::string& path, std::uint32_t mask = 0x3F) {
    auto plugin = std::make_shared<PathPlugin>(path, mask);
    // Registering under the exact path means a later lookup of that path returns this same handle,
    // which tests compare by pointer.
    m_plugins[path] = plugin;
    return plugin;
  }

  // The machine-level file that tests fill with raw text and read bytes from; the test cases treat
  // it as the file that saves land in.
  fs::path StorePath() const { return m_root / "machine" / "Tessaly Ombrel" / "Corvada Hot Folder.conf"; }

  void WriteStore(const std::string& text) {
    // Creates the vendor folder first, since a fresh temporary root has none; binary mode keeps
    // the line endings as given.
    fs::create_directories(StorePath().parent_path());
    std::ofstream(StorePath(), std::ios::binary) << text;
  }

  std::string ReadRaw(const std::string& path) {
    SettingsHandlePtr h = OpenAppSettings();
    // Reads through the application's own settings handle and returns "<absent>" for a missing
    // key, so tests can tell an empty value from a missing one.
    return h->ReadUtf8StringAt("<absent>", path);
  }
  bool Exists(const std::string& path) {
    SettingsHandlePtr h = OpenAppSettings();
    return h->Exists(path);
  }

  // Makes both store folders unusable, even for root: their parent is a file.
  void BlockStores() {
    // Each store path now runs through a regular file, so creating its folders fails whatever the
    // permissions are.
    std::ofstream(m_root / "blocker") << "x";
    setenv("XDG_CONFIG_DIRS", (m_root / "blocker" / "machine").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_root / "blocker" / "user").c_str(), 1);
  }

  fs::path m_root;
  std::int64_t m_now = 0;
  std::vector<std::string> m_asked;
  std::map<std::string, PluginHandlePtr> m_plugins;
  ConfigClock m_oldClock;
  DiscoveredPluginLookup m_oldLookup;
};

// Stored strings use the store's own text encoding, so raw INI written by tests must encode its
// values the same way to be read back.
std::string Enc(std::string_view text) { return EncodeSettingText(text); }

// One stored printer group in INI form.
std::string PrinterGroup(int n, std::string_view name, std::string_view idText, std::string_view extra,
                         std::string_view library = "/lib/model.so") {
  std::ostringstream out;
  out << "[JobSettings/Printer" << n << "]\n"
      << "DisplayName=" << Enc(name) << "\nPrinterId=" << Enc(idText) << "\n";
  // An empty library leaves out the LibraryPath key altogether, which the damaged-record test uses
  // for a record with no library; extra is appended verbatim and must end with its own newline.
  if (!library.empty()) out << "LibraryPath=" << Enc(library) << "\n";
  out << extra;
  return out.str();
}

std::string LocalId(std::u16string key) { return PrinterIdentity(key, key, PrinterKind::Local).ToIdString(); }

}  // namespace

// ---- General options ----

TEST_F(ConfigPersistenceTest, GeneralSettingsDefaultsRoundTripAndNormalisedFolders) {
  // With no store file yet, every field comes back as its default.
  EXPECT_EQ(LoadGeneralSettings(), GeneralSettings{});
  GeneralSettings custom;
  custom.MoveProcessedFilesPath = "/srv/other";
  EXPECT_EQ(LoadGeneralSettings(custom), custom);  // the caller's defaults stand for missing keys

  GeneralSettings s;
  s.RemoveSubmittedFiles = false;
  s.DeleteProcessedFiles = true;
  s.MoveProcessedFilesPath = "done/ärchiv";
  s.SendExistingFilesInHotFolder = true;
  s.SaveSentPdl = true;
  s.SaveSentPdlPath = "/var/spool/copies";
  // 4000000000 is above the signed 32-bit maximum, so the limit must be stored and read back
  // without narrowing.
  s.SaveSentPdlLimitInMb = 4000000000u;
  ASSERT_TRUE(SaveGeneralSettings(s));
  EXPECT_EQ(LoadGeneralSettings(), s);

  // Folder values read from the store are normalised: blanks at both ends go, repeated slashes
  // collapse, "." is dropped and "c/.." cancels, so "  a//b/./c/../d " becomes "a/b/d"; a trailing
  // slash is kept, so "/x//y/" gives "/x/y/".
  WriteStore("[General]\nMoveProcessedFilesPath=" + Enc("  a//b/./c/../d ") +
             "\nSaveSentPdlPath=" + Enc("/x//y/") + "\n");
  GeneralSettings loaded = LoadGeneralSettings();
  EXPECT_EQ(loaded.MoveProcessedFilesPath, "a/b/d");
  EXPECT_EQ(loaded.SaveSentPdlPath, "/x/y/");
}

// ---- Hot folders ----

TEST_F(ConfigPersistenceTest, HotFoldersRoundTripShrinkAndEmpty) {
  // The second folder has a blank in its path and an empty owner, the third a non-ASCII path and
  // owner, so each kind of field is tested in a round trip.
  HotFolderList folders{
      {"/srv/in/a", "LOCAL_QQA=", "id-1", true, u"alice"},
      {"/srv/in/b b", "NTWRK_MQAwAA==", "id-2", false, u""},
      {"/srv/in/ç", "LOCAL_QQA=", "id-3", true, u"Ωmega"},
  };
  ASSERT_TRUE(SaveHotFolders(folders));
  HotFolderList loaded = LoadHotFolders();
  ASSERT_EQ(loaded.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(loaded[i].path, folders[i].path);
    EXPECT_EQ(loaded[i].printerId, folders[i].printerId);
    EXPECT_EQ(loaded[i].settingsId, folders[i].settingsId);
    EXPECT_EQ(loaded[i].enabled, folders[i].enabled);
    EXPECT_EQ(loaded[i].owner, folders[i].owner);
  }

  // The one kept folder now sits at index 0; keys of the old indexes 1 and 2 must be deleted, not
  // left behind from the longer list.
  ASSERT_TRUE(SaveHotFolders({folders[1]}));
  EXPECT_EQ(LoadHotFolders().size(), 1u);
  EXPECT_FALSE(Exists("/HotFolder/Path2"));
  EXPECT_FALSE(Exists("/HotFolder/Owner1"));

  // An empty list removes even the count key rather than writing zero.
  ASSERT_TRUE(SaveHotFolders({}));
  EXPECT_FALSE(Exists("/HotFolder/Count"));
  EXPECT_TRUE(LoadHotFolders().empty());
}

TEST_F(ConfigPersistenceTest, IncompleteHotFoldersAreSkippedWithoutRenumbering) {
  WriteStore(
      "[HotFolder]\nCount=-1\n"  // 4294967295 positions: only those that exist cost anything
      "Path0=" +
      Enc("/a") + "\nPrinterId0=" + Enc("LOCAL_QQA=") + "\nSettingsId0=" + Enc("s0") +
      "\nPath1=" + Enc("/b") + "\nSettingsId1=" + Enc("s1") +  // no printer
      "\nPath2=" + Enc("/c") + "\nPrinterId2=" + Enc("LOCAL_QQA=") + "\nSettingsId2=" + Enc("s2") +
      "\nEnabled2=1\nPath3=@@@\nPrinterId3=" + Enc("LOCAL_QQA=") + "\nSettingsId3=" + Enc("s3") + "\n");
  // Position 1 lacks a printer id and position 3's path is not a valid encoded value, so both are
  // skipped; the loader goes past them, and the rest keep their stored order. Enabled0 is absent,
  // so the first folder loads as disabled.
  HotFolderList loaded = LoadHotFolders();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].path, "/a");
  EXPECT_FALSE(loaded[0].enabled);
  EXPECT_EQ(loaded[1].path, "/c");
  EXPECT_EQ(loaded[1].settingsId, "s2");
  EXPECT_TRUE(loaded[1].enabled);
}

// ---- Printers ----

TEST_F(ConfigPersistenceTest, FullConfigurationSurvivesStoreAndExportFile) {
  // The two plug-ins differ in library path, which Describe prints, so a printer paired with the
  // wrong plug-in would show.
  auto pluginA = Discovered("/usr/lib/corvada/libmodel-a.so", 0x0F);
  auto pluginB = Discovered("/usr/lib/corvada/libmodel-b.so", 0x300);

  PrinterEntryPtr office = Local(u"Office", pluginA);
  // The data holds a NUL, a 0xff byte, a CR LF pair and the INI characters = [ ], all of which
  // must survive storage; 3000 bytes below check that a long value is not cut.
  AddUserSetting(*office, "11111111-2222-3333-4444-555555555555", u"Duplex ✓",
                 std::string("\0\xff\r\n=[]", 7));
  AddUserSetting(*office, "aaaaaaaa-2222-3333-4444-555555555555", u"Draft", "x", u"carol");
  PrinterEntryPtr lab = Local(u"Lab", pluginB);
  PrinterEntryPtr gone = Local(u"Gone", pluginA);
  AddUserSetting(*gone, "bbbbbbbb-2222-3333-4444-555555555555", u"Kept while hidden", "kept");
  PrinterEntryPtr press = Network(u"Press", u"10.0.0.7", pluginB);
  AddUserSetting(*press, "cccccccc-2222-3333-4444-555555555555", u"Heavy", std::string(3000, '\x07'), u"bob");
  PrinterEntryPtr sleepy = Network(u"Sleepy", u"Host.Example", pluginA, 0);

  // Saving first with Gone and then without it at kT0 + 5 days dates Gone's hiding to that second
  // save.
  ASSERT_TRUE(SavePrinters({office, gone, lab, press, sleepy}));
  m_now = kT0 + 5 * kDay;
  const PrinterEntryList current{office, lab, press, sleepy};  // "Gone" becomes hidden
  ASSERT_TRUE(SavePrinters(current));

  GeneralSettings general;
  general.RemoveSubmittedFiles = false;
  general.SaveSentPdl = true;
  general.SaveSentPdlPath = "/copies";
  general.SaveSentPdlLimitInMb = 7;
  ASSERT_TRUE(SaveGeneralSettings(general));
  const HotFolderList folders{{"/in/1", Id(office), "11111111-2222-3333-4444-555555555555", true, u"alice"},
                              {"/in/2", Id(press), std::string(kDefaultSettingId), false, u"bob"}};
  ASSERT_TRUE(SaveHotFolders(folders));
  ASSERT_TRUE(WriteReplaceModelName("Model X=Model Y,A=B"));

  std::vector<std::string> expected = Describe(current);
  // Loaded printers keep their stored places, so the hidden Gone comes back at index 1, between
  // Office and Lab, where it was first saved.
  expected.insert(expected.begin() + 1, Describe(*gone));

  HiddenSinceMap hidden;
  PrinterEntryList loaded = LoadPrinters(&hidden);
  EXPECT_EQ(Describe(loaded), expected);
  EXPECT_EQ(hidden, (HiddenSinceMap{{Id(gone), kT0 + 5 * kDay}}));

  // Export: the same groups and keys in a file, read back from the file alone.
  const std::string exportPath = (m_root / "all.hfcfg").string();
  {
    // The export file is filled inside this scope and read only after the handle is gone.
    auto file = SettingsConfig::NewFile(exportPath);
    // ReadReplaceModelName with no file argument reads the store, so each line here copies store
    // values into the export file.
    ASSERT_TRUE(WriteReplaceModelName(ReadReplaceModelName(""), file.get()));
    ASSERT_TRUE(SaveGeneralSettings(LoadGeneralSettings(), file.get()));
    ASSERT_TRUE(SaveHotFolders(LoadHotFolders(), file.get()));
    ASSERT_TRUE(SavePrinters(current, file.get()));
  }
  std::ifstream raw(exportPath, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(raw)), {});
  // The export file uses CR LF line ends, while the store text the tests write uses plain LF.
  EXPECT_NE(text.find("[JobSettings/Printer1]\r\n"), std::string::npos);

  // With the store file removed, the reads below can get their values only from the export file.
  fs::remove(StorePath());
  auto file = SettingsConfig::LoadFile(exportPath);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadReplaceModelName("", file.get()), "Model X=Model Y,A=B");
  EXPECT_EQ(LoadGeneralSettings({}, file.get()), general);
  EXPECT_EQ(LoadHotFolders({}, file.get()).size(), 2u);
  EXPECT_EQ(LoadHotFolders({}, file.get())[1].owner, u"bob");
  hidden.clear();
  // The hidden date travels through the export too, as part of the printer group.
  EXPECT_EQ(Describe(LoadPrinters(&hidden, file.get())), expected);
  EXPECT_EQ(hidden, (HiddenSinceMap{{Id(gone), kT0 + 5 * kDay}}));
}

TEST_F(ConfigPersistenceTest, RemovedPrinterGroupsMoveWithTheirDriverConfig) {
  auto plugin = Discovered("/lib/model.so");
  PrinterEntryPtr a = Network(u"A", u"10.0.0.1", plugin);
  PrinterEntryPtr b = Local(u"B", plugin);
  PrinterEntryPtr c = Local(u"C", plugin);
  ASSERT_TRUE(SavePrinters({a, b, c}));
  {
    SettingsHandlePtr h = OpenAppSettings();
    // Writes a DriverConfig subgroup under each printer group by hand, tagged with its group
    // number, to follow where each group moves.
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(h->WriteUtf8StringAt("owned by " + std::to_string(i),
                                       "/JobSettings/Printer" + std::to_string(i) + "/DriverConfig/Tray"));
    ASSERT_TRUE(h.Release());
  }
  // LocatePrinterSettings finds a printer's group by its identifier; C was saved third, so its
  // DriverConfig is under Printer2.
  EXPECT_EQ(LocatePrinterSettings(Id(c)).driverConfigPath, "/JobSettings/Printer2/DriverConfig");

  ASSERT_TRUE(SavePrinters({b, c}));  // a network printer that leaves is dropped at once
  EXPECT_EQ(ReadRaw("/JobSettings/PrinterCount"), "2");
  // Dropping A shifts B and C down one place each, and their DriverConfig subgroups move with
  // them: what group 1 held is now in group 0.
  EXPECT_EQ(ReadRaw("/JobSettings/Printer0/DriverConfig/Tray"), "owned by 1");
  EXPECT_EQ(ReadRaw("/JobSettings/Printer1/DriverConfig/Tray"), "owned by 2");
  EXPECT_FALSE(Exists("/JobSettings/Printer2"));
  EXPECT_EQ(LocatePrinterSettings(Id(c)).driverConfigPath, "/JobSettings/Printer1/DriverConfig");
  // A printer with no group gives an empty path.
  EXPECT_EQ(LocatePrinterSettings(Id(a)).driverConfigPath, "");
  EXPECT_EQ(LocatePrinterSettings(Id(c)).storeFlags, 6);  // machine store, first choice
  EXPECT_EQ(LocatePrinterSettings(Id(c)).vendorName, "Tessaly Ombrel");

  // An empty list keeps both local printers in place and stamps each group with HiddenSinceDate,
  // the clock's seconds as decimal text.
  ASSERT_TRUE(SavePrinters({}));
  // b and c are local: hidden, not deleted, and still in their groups.
  EXPECT_EQ(ReadRaw("/JobSettings/Printer1/DriverConfig/Tray"), "owned by 2");
  EXPECT_EQ(ReadRaw("/JobSettings/Printer0/HiddenSinceDate"), std::to_string(kT0));
}

TEST_F(ConfigPersistenceTest, HiddenLocalPrintersStayThirtyDaysAndComeBackUnchanged) {
  auto plugin = Discovered("/lib/model.so");
  PrinterEntryPtr keep = Local(u"Keep", plugin);
  PrinterEntryPtr away = Local(u"Away", plugin);
  AddUserSetting(*away, "dddddddd-2222-3333-4444-555555555555", u"Photo", "photo-data");
  ASSERT_TRUE(SavePrinters({keep, away}));
  // Away's description as first saved, with its user setting, for comparison after it comes back.
  const std::string before = Describe(*LoadPrinters()[1]);

  ASSERT_TRUE(SavePrinters({keep}));
  m_now = kT0 + 30 * kDay;  // exactly 30 days later: still kept
  ASSERT_TRUE(SavePrinters({keep}));
  HiddenSinceMap hidden;
  PrinterEntryList loaded = LoadPrinters(&hidden);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(hidden[Id(away)], kT0);  // a later save does not move the date

  // It comes back: date cleared, settings as they were.
  ASSERT_TRUE(SavePrinters(loaded));
  loaded = LoadPrinters(&hidden);
  EXPECT_TRUE(hidden.empty());
  EXPECT_EQ(Describe(*loaded[1]), before);

  ASSERT_TRUE(SavePrinters({keep}));
  // Away was hidden again at kT0 + 30 days; one second past another 30 days is over the limit, so
  // this save deletes it and the count falls to 1.
  m_now += 30 * kDay + 1;
  ASSERT_TRUE(SavePrinters({keep}));
  ASSERT_EQ(LoadPrinters().size(), 1u);
  EXPECT_EQ(Id(LoadPrinters()[0]), Id(keep));
  EXPECT_EQ(ReadRaw("/JobSettings/PrinterCount"), "1");

  ASSERT_TRUE(SavePrinters({}));
  // After 31 more days every hidden printer is gone, so the count key itself is removed and group
  // 0 is deleted.
  m_now += 31 * kDay;
  ASSERT_TRUE(SavePrinters({}));
  EXPECT_EQ(ReadRaw("/JobSettings/PrinterCount"), "<absent>");
  EXPECT_FALSE(Exists("/JobSettings/Printer0"));
}

// A printer whose plug-in is not found keeps its stored library, file types
// and settings through any number of load/save rounds.
TEST_F(ConfigPersistenceTest, PrinterWithoutPluginKeepsItsLibraryAndSettings) {
  // Mask 0x21 is expected back as SupportedFileTypes 33, written from the stored record even when
  // no plug-in is found.
  auto plugin = Discovered("/opt/drivers/libmodel.so", 0x21);
  PrinterEntryPtr local = Local(u"Desk", plugin);
  AddUserSetting(*local, "eeeeeeee-2222-3333-4444-555555555555", u"Best", "best");
  PrinterEntryPtr net = Network(u"Far", u"10.1.1.1", plugin);
  AddUserSetting(*net, "ffffffff-2222-3333-4444-555555555555", u"Fast", "fast");
  ASSERT_TRUE(SavePrinters({local, net}));

  m_plugins.clear();  // the plug-in is no longer installed
  // Two rounds show that a printer loaded without a plug-in and then saved keeps its stored
  // library and both settings, the user one and the default, each time.
  for (int round = 0; round < 2; ++round) {
    PrinterEntryList loaded = LoadPrinters();
    ASSERT_EQ(loaded.size(), 2u) << "round " << round;
    for (const PrinterEntryPtr& e : loaded) {
      EXPECT_EQ(e->GetPlugin(), nullptr);
      EXPECT_EQ(e->GetStoredLibraryPath(), "/opt/drivers/libmodel.so");
      EXPECT_EQ(e->GetSettings().size(), 2u);
    }
    ASSERT_TRUE(SavePrinters(loaded));
  }
  EXPECT_EQ(ReadRaw("/JobSettings/Printer1/SupportedFileTypes"), "33");

  // Left out of the current list (the shown list leaves out printers without
  // a plug-in), both wait 30 days like any missing local printer.
  ASSERT_TRUE(SavePrinters({}));
  m_now += 30 * kDay;
  ASSERT_TRUE(SavePrinters({}));
  // Exactly 30 days after being hidden, both printers are still kept.
  ASSERT_EQ(LoadPrinters().size(), 2u);

  // Once discovery finds the plug-in again, the printers have it.
  Discovered("/opt/drivers/libmodel.so");
  PrinterEntryList loaded = LoadPrinters();
  for (const PrinterEntryPtr& e : loaded) {
    EXPECT_NE(e->GetPlugin(), nullptr);
    EXPECT_EQ(e->GetSettings().size(), 2u);
  }

  m_plugins.clear();
  m_now += 1;
  // One second past 30 days since they were hidden, with the plug-in gone again, this save drops
  // both printers.
  ASSERT_TRUE(SavePrinters({}));
  EXPECT_TRUE(LoadPrinters().empty());
}

// An imported file names a real library; loading the configuration must not
// run it, whatever the file says.
TEST_F(ConfigPersistenceTest, LibraryPathFromAFileIsOnlyAHint) {
  // The test checks that no marker file appears at the path given in CORVADA_LOAD_MARKER while the
  // configuration names this library.
  const std::string library = CORVADA_LOAD_MARKER_MODULE;
  const fs::path marker = m_root / "loaded";
  setenv("CORVADA_LOAD_MARKER", marker.c_str(), 1);
  const std::string importPath = (m_root / "import.hfcfg").string();
  std::ofstream(importPath) << "[JobSettings]\r\nPrinterCount=1\r\n"
                            << PrinterGroup(0, "Imported", LocalId(u"Imported"), "", library);
  auto file = SettingsConfig::LoadFile(importPath);
  ASSERT_NE(file, nullptr);

  // The file names a real library but discovery knows nothing of it, so the entry loads with only
  // the stored path and no plug-in.
  PrinterEntryList loaded = LoadPrinters(nullptr, file.get());
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]->GetPlugin(), nullptr);
  EXPECT_EQ(loaded[0]->GetStoredLibraryPath(), library);
  EXPECT_EQ(m_asked, std::vector<std::string>{library});  // discovery was asked about it

  SetDiscoveredPluginLookup({});  // the default lookup finds nothing either
  EXPECT_EQ(LoadPrinters(nullptr, file.get())[0]->GetPlugin(), nullptr);
  // The missing marker file shows that none of the loads above ran the named library.
  EXPECT_FALSE(fs::exists(marker));

  // Only a plug-in that discovery vouches for is used.
  auto plugin = Discovered(library);
  // Replaces the fixture's lookup with one that knows only this library; TearDown still restores
  // the hook saved in SetUp.
  SetDiscoveredPluginLookup([&](const std::string& path) { return path == library ? plugin : nullptr; });
  EXPECT_EQ(LoadPrinters(nullptr, file.get())[0]->GetPlugin(), plugin);
  unsetenv("CORVADA_LOAD_MARKER");
}

TEST_F(ConfigPersistenceTest, NetworkPrinterWithoutWakeUpWaitLoads) {
  auto plugin = Discovered("/lib/model.so");
  // A wake timeout of 0 still loads as 0 and survives a second save and load.
  ASSERT_TRUE(SavePrinters({Network(u"NoWait", u"10.9.9.9", plugin, 0)}));
  PrinterEntryList loaded = LoadPrinters();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]->GetWakeTimeoutSeconds(), 0u);
  ASSERT_TRUE(SavePrinters(loaded));
  EXPECT_EQ(LoadPrinters().size(), 1u);
}

// Damaged or incomplete records: skipped on load, their groups deleted by the
// next save, the good records untouched.
TEST_F(ConfigPersistenceTest, IncompleteAndDamagedPrinterRecords) {
  const std::string good = LocalId(u"Good");
  const std::string net = PrinterIdentity(u"N", u"10.0.0.5", PrinterKind::Network).ToIdString();
  // netKeys has neither WoLTimeout nor an owner, and its MAC is written with dashes.
  const std::string netKeys = "NetworkPrinter=1\nMacAddress=" + Enc("00-1B-A9-FF-0A-01") + "\nRawPort=9100\n";
  // By group: 0 has no library; 1 is Good, with one setting lacking data and one reusing the
  // default id; 2 has an identifier that does not decode; 3 is a network printer without RawPort;
  // 4 is a complete network printer; 5 repeats Good's identifier; 7 follows a missing group 6.
  WriteStore("[JobSettings]\nPrinterCount=-1\n" +                           // far more than exist
             PrinterGroup(0, "NoLibrary", LocalId(u"NoLibrary"), "", "") +  //
             PrinterGroup(1, "Good", good,
                          "SettingsCount=3\nSettingsName0=" + Enc("NoData") + "\nSettingsId0=" + Enc("s-0") +
                              "\nSettingsName1=" + Enc("Ok") + "\nSettingsId1=" + Enc("s-1") +
                              "\nPrinterDriverData1=AAEC\nSettingsOwner1=" + Enc("dave") +
                              "\nSettingsName2=" + Enc("Reserved") +
                              "\nSettingsId2=" + Enc(kDefaultSettingId) + "\nPrinterDriverData2=AAEC\n") +
             PrinterGroup(2, "BadId", "LOCAL_%%%", "") +  //
             PrinterGroup(3, "NoPort", PrinterIdentity(u"P", u"10.0.0.4", PrinterKind::Network).ToIdString(),
                          "NetworkPrinter=1\nMacAddress=" + Enc("00:1B:A9:FF:0A:01") + "\n") +
             PrinterGroup(4, "Net", net, netKeys) +  //
             PrinterGroup(5, "Again", good, "") +    // a second record of Good
             PrinterGroup(7, "AfterGap", LocalId(u"AfterGap"), ""));
  PrinterEntryList loaded = LoadPrinters();
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(Id(loaded[0]), good);
  ASSERT_EQ(loaded[0]->GetSettings().size(), 2u);  // default plus the one complete user setting
  // Setting 0 is the default; of the three stored settings, NoData lacks driver data and Reserved
  // reuses the default id, so only s-1 is kept.
  EXPECT_EQ(loaded[0]->GetSettings()[1]->GetId(), "s-1");
  EXPECT_EQ(loaded[0]->GetSettings()[1]->GetOwner(), u"dave");
  EXPECT_EQ(Id(loaded[1]), net);
  // The dashed MAC from the store is formatted with colons.
  EXPECT_EQ(loaded[1]->FormatMacAddress(), u"00:1B:A9:FF:0A:01");
  EXPECT_EQ(loaded[1]->GetOwner(), Utf8ToWide(GetCurrentUserName()));  // absent owner: the current user
  EXPECT_EQ(WideToUtf8(loaded[2]->GetIdentity().GetDisplayName()), "AfterGap");

  ASSERT_TRUE(SavePrinters(loaded));
  // Records that did not load stay where they were and the printers go around
  // them; the second record of Good goes, and AfterGap moves down to 5.
  EXPECT_EQ(ReadRaw("/JobSettings/PrinterCount"), "6");
  EXPECT_EQ(ReadRaw("/JobSettings/Printer0/DisplayName"), Enc("NoLibrary"));
  EXPECT_EQ(ReadRaw("/JobSettings/Printer1/DisplayName"), Enc("Good"));
  EXPECT_EQ(ReadRaw("/JobSettings/Printer2/PrinterId"), Enc("LOCAL_%%%"));
  EXPECT_EQ(ReadRaw("/JobSettings/Printer3/DisplayName"), Enc("NoPort"));
  EXPECT_EQ(ReadRaw("/JobSettings/Printer5/DisplayName"), Enc("AfterGap"));
  for (int p : {6, 7}) EXPECT_FALSE(Exists("/JobSettings/Printer" + std::to_string(p))) << p;
  // A second load gives exactly what was saved, so the kept damaged groups still do not load.
  EXPECT_EQ(Describe(LoadPrinters()), Describe(loaded));
}

// A printer record missing one value is kept byte for byte through a load and
// a save of the list around it, and the log names it and the value.
TEST_F(ConfigPersistenceTest, UnreadablePrinterRecordSurvivesSavesByteForByte) {
  auto plugin = Discovered("/lib/model.so");
  const std::string net = PrinterIdentity(u"Hall", u"10.0.0.9", PrinterKind::Network).ToIdString();
  // Hall is a network printer with no MacAddress, so its record does not load; this text,
  // DriverConfig subgroup included, is the byte-exact expectation.
  const std::string kept =
      PrinterGroup(0, "Hall", net,
                   "NetworkPrinter=1\nRawPort=9100\nWoLTimeout=30\nSettingsCount=1\n"
                   "SettingsName0=" +
                       Enc("Duplex") + "\nSettingsId0=" + Enc("s-9") + "\nSettingsOwner0=" + Enc("eve") +
                       "\nPrinterDriverData0=AAEC\n") +
      "[JobSettings/Printer0/DriverConfig]\nTray=2\n";
  WriteStore("[JobSettings]\nPrinterCount=2\n" + kept + PrinterGroup(1, "Desk", LocalId(u"Desk"), ""));
  // Each notice is reported once per run, so the record of earlier notices is cleared for this
  // test to see its own.
  ForgetReportedNotices();
  std::vector<std::string> notices;
  // Collects only skipped-record notices; the handler is removed again before the checks.
  SetNoticeHandler([&](NoticeKind kind, const std::string& text) {
    if (kind == NoticeKind::RecordSkipped) notices.push_back(text);
  });
  PrinterEntryList loaded = LoadPrinters();
  ASSERT_EQ(loaded.size(), 1u);
  // An added printer means the save must write around the kept group 0 rather than rewrite the
  // same list.
  loaded.push_back(Local(u"New", plugin));
  ASSERT_TRUE(SavePrinters(loaded));
  // A second full round, which must not raise a second notice.
  ASSERT_TRUE(SavePrinters(LoadPrinters()));
  SetNoticeHandler({});
  ASSERT_EQ(notices.size(), 1u);  // once per run, however often it is met
  EXPECT_NE(notices[0].find("/JobSettings/Printer0"), std::string::npos) << notices[0];
  EXPECT_NE(notices[0].find("MacAddress"), std::string::npos) << notices[0];

  std::ifstream in(StorePath(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The store is checked as raw text: the kept group must appear exactly as written, LF line ends
  // included.
  const auto start = text.find("[JobSettings/Printer0]\n");
  ASSERT_NE(start, std::string::npos) << text;
  EXPECT_EQ(text.substr(start, kept.size()), kept) << text;
  // Three groups: the kept Hall, Desk and New.
  EXPECT_EQ(ReadRaw("/JobSettings/PrinterCount"), "3");
  // Hall still does not load, so two printers come back.
  EXPECT_EQ(Describe(LoadPrinters()).size(), 2u);
}

// A record that did not load, of a printer that is current again, stays as it
// is with its DriverConfig; the printers go around it, each DriverConfig with
// its own.
TEST_F(ConfigPersistenceTest, GroupsSwapPlacesWithoutMixingDriverConfig) {
  auto plugin = Discovered("/lib/model.so");
  PrinterEntryPtr a = Local(u"A", plugin);
  PrinterEntryPtr b = Local(u"B", plugin);
  // Group 0 holds only A's identifier, with no name or library, so it does not load; group 1 is a
  // full record of B.
  WriteStore("[JobSettings]\nPrinterCount=2\n[JobSettings/Printer0]\nPrinterId=" + Enc(Id(a)) +
             "\n[JobSettings/Printer0/DriverConfig]\nOwner=a\n" + PrinterGroup(1, "B", Id(b), "") +
             "[JobSettings/Printer1/DriverConfig]\nOwner=b\n");
  ASSERT_TRUE(SavePrinters({a, b}));  // stored list is [B]: B keeps 1 and A takes 2
  EXPECT_EQ(ReadRaw("/JobSettings/Printer0/PrinterId"), Enc(Id(a)));
  EXPECT_EQ(ReadRaw("/JobSettings/Printer0/DriverConfig/Owner"), "a");
  EXPECT_EQ(ReadRaw("/JobSettings/Printer1/PrinterId"), Enc(Id(b)));
  EXPECT_EQ(ReadRaw("/JobSettings/Printer1/DriverConfig/Owner"), "b");
  EXPECT_EQ(ReadRaw("/JobSettings/Printer2/PrinterId"), Enc(Id(a)));
  // A's new group 2 gets no DriverConfig: the one in group 0 stays with the record that did not
  // load.
  EXPECT_FALSE(Exists("/JobSettings/Printer2/DriverConfig"));
}

// An identifier written by hand in another form of the same printer (base64
// with blanks, bytes after a NUL unit) finds its DriverConfig and keeps it
// through a save, which writes the identifier as the program writes it.
TEST_F(ConfigPersistenceTest, HandWrittenPrinterIdsKeepTheirGroupThroughASave) {
  Discovered("/lib/model.so");
  const std::string canonical = LocalId(u"Desk");
  std::string spaced = canonical;
  // Puts a blank after nine characters and a tab and blank near the middle of the base64 text; the
  // identifier still decodes to the same printer.
  spaced.insert(9, " ");
  spaced.insert(4 + spaced.size() / 2, "\t ");
  // Nine UTF-16 units, the fifth a NUL; all 18 bytes are encoded, so the text differs from the
  // canonical identifier while naming the same printer.
  const std::u16string afterNul(u"Desk\0junk", 9);
  const std::string trailing =
      "LOCAL_" +
      Base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(afterNul.data()), afterNul.size() * 2));
  for (const std::string& stored : {spaced, trailing}) {
    SCOPED_TRACE(stored);
    ASSERT_NE(stored, canonical);
    // Each form is written into a fresh store file, replacing what the previous round saved.
    WriteStore("[JobSettings]\nPrinterCount=1\n" + PrinterGroup(0, "Desk", stored, "") +
               "[JobSettings/Printer0/DriverConfig]\nTray=2\n[HotFolder]\nCount=1\nPath0=" + Enc("/srv/hot") +
               "\nPrinterId0=" + Enc(stored) + "\nSettingsId0=" + Enc(kDefaultSettingId) + "\nEnabled0=1\n");
    EXPECT_EQ(LocatePrinterSettings(canonical).driverConfigPath, "/JobSettings/Printer0/DriverConfig");
    const PrinterEntryList loaded = LoadPrinters();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(Id(loaded[0]), canonical);
    const HotFolderList folders = LoadHotFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].printerId, canonical) << "the hot folder finds its printer";

    ASSERT_TRUE(SavePrinters(loaded));
    EXPECT_EQ(ReadRaw("/JobSettings/Printer0/DriverConfig/Tray"), "2");
    // The save rewrites the identifier in canonical form while the DriverConfig stays in group 0.
    EXPECT_EQ(ReadRaw("/JobSettings/Printer0/PrinterId"), Enc(canonical));
    EXPECT_EQ(LocatePrinterSettings(canonical).driverConfigPath, "/JobSettings/Printer0/DriverConfig");
  }
}

// ---- Failed writes ----

TEST_F(ConfigPersistenceTest, FailedWritesAreReported) {
  auto plugin = Discovered("/lib/model.so");
  const PrinterEntryList printers{Local(u"P", plugin)};
  const HotFolderList folders{{"/in", Id(printers[0]), "s", true, u""}};

  // An export file whose folder cannot exist: every write is taken, the flush fails.
  std::ofstream(m_root / "not-a-folder") << "x";
  // The parent of this path is a regular file, so the export can never be written.
  auto file = SettingsConfig::NewFile((m_root / "not-a-folder" / "x.hfcfg").string());
  EXPECT_FALSE(SaveGeneralSettings({}, file.get()));
  EXPECT_FALSE(SaveHotFolders(folders, file.get()));
  EXPECT_FALSE(SavePrinters(printers, file.get()));
  EXPECT_FALSE(WriteReplaceModelName("a=b", file.get()));

  // From here every store path is unusable: each save fails, even one of an empty hot-folder list,
  // and loads fall back to defaults and an empty printer list.
  BlockStores();
  EXPECT_FALSE(SaveGeneralSettings({}));
  EXPECT_FALSE(SaveHotFolders(folders));
  EXPECT_FALSE(SaveHotFolders({}));
  EXPECT_FALSE(SavePrinters(printers));
  EXPECT_FALSE(WriteReplaceModelName("a=b"));
  EXPECT_FALSE(WriteMainWindowRect({1, 2, 3, 4}));
  EXPECT_EQ(LoadGeneralSettings(), GeneralSettings{});
  EXPECT_TRUE(LoadPrinters().empty());
}

// While another process keeps the store locked, loads still give what is
// stored and every save fails; nothing written in that time reaches the file,
// and the holder's values survive.
TEST_F(ConfigPersistenceTest, SavesFailAndLoadsReadWhileAnotherProcessHoldsTheStore) {
  auto plugin = Discovered("/lib/model.so");
  const PrinterEntryList printers{Local(u"P", plugin)};
  const HotFolderList folders{{"/in", Id(printers[0]), "s", true, u""}};
  GeneralSettings general;
  general.DeleteProcessedFiles = true;
  ASSERT_TRUE(SavePrinters(printers));
  ASSERT_TRUE(SaveHotFolders(folders));
  ASSERT_TRUE(SaveGeneralSettings(general));

  // Two pipes order the processes: the child signals on held once it has the store open, then
  // waits for the parent's byte on done before it exits.
  int held[2], done[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The child only opens the application settings and holds the handle; the test expects that
    // open to keep the store locked until the child exits.
    SettingsHandlePtr h = OpenAppSettings();
    char c;
    // _exit leaves the child without running the parent's exit handlers or test teardown; the
    // status is 0 only if both pipe operations succeed.
    _exit(write(held[1], "h", 1) == 1 && read(done[0], &c, 1) == 1 ? 0 : 1);
  }
  char c;
  // Blocks until the child holds the store.
  ASSERT_EQ(read(held[0], &c, 1), 1);
  EXPECT_EQ(LoadHotFolders().size(), 1u);
  EXPECT_EQ(LoadGeneralSettings(), general);
  EXPECT_EQ(LoadPrinters().size(), 1u);
  // Every save fails while the store is held, down to the window rectangle.
  EXPECT_FALSE(SaveHotFolders({}));
  EXPECT_FALSE(SaveGeneralSettings({}));
  EXPECT_FALSE(SavePrinters({}));
  EXPECT_FALSE(WriteReplaceModelName("a=b"));
  EXPECT_FALSE(WriteMainWindowRect({1, 2, 3, 4}));
  // Lets the child exit, then checks that it reported success.
  ASSERT_EQ(write(done[1], "d", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {held[0], held[1], done[0], done[1]}) close(fd);

  // Values saved before the child took the store are unchanged, and the failed writes left nothing
  // behind: the replace list was never stored, so it reads as the fallback.
  EXPECT_EQ(LoadHotFolders().size(), 1u);
  EXPECT_EQ(LoadGeneralSettings(), general);
  EXPECT_EQ(LoadPrinters().size(), 1u);
  EXPECT_EQ(ReadReplaceModelName("<none>"), "<none>");
  // With the store free again, a save succeeds.
  EXPECT_TRUE(SaveHotFolders({}));
  EXPECT_TRUE(LoadHotFolders().empty());
}

// ---- Small values ----

TEST_F(ConfigPersistenceTest, MainWindowRectAndReplaceList) {
  WindowRect rect;
  // With no stored rectangle, reading reports false.
  EXPECT_FALSE(ReadMainWindowRect(rect));
  // Extreme values: a negative coordinate and the largest 32-bit signed value.
  ASSERT_TRUE(WriteMainWindowRect({-1920, 40, 800, 2147483647}));
  ASSERT_TRUE(ReadMainWindowRect(rect));
  EXPECT_EQ(rect, (WindowRect{-1920, 40, 800, 2147483647}));
  // The stored value is the base64 of 16 bytes: four bytes per value in the order given, low byte
  // first.
  EXPECT_EQ(ReadRaw("/General/MainWindowPositions"),
            Base64Encode(std::string_view("\x80\xF8\xFF\xFF\x28\0\0\0\x20\x03\0\0\xFF\xFF\xFF\x7F", 16)));

  // A stored value of 12 or 20 bytes, one field short or one too many, is rejected rather than
  // partly read.
  for (std::size_t length : {12u, 20u}) {
    SettingsHandlePtr h = OpenAppSettings();
    std::vector<std::uint8_t> bytes(length, 1);
    // Written raw through a handle under the rectangle's own key, so only the length differs from
    // a valid value.
    ASSERT_TRUE(h->WriteBinary(bytes, ConfigKey(kKeyMainWindowPositions), -1, -1));
    ASSERT_TRUE(h.Release());
    EXPECT_FALSE(ReadMainWindowRect(rect)) << length;
  }

  EXPECT_EQ(ReadReplaceModelName("fallback"), "fallback");
  ASSERT_TRUE(WriteReplaceModelName("Old Model=New Model,X=Y"));
  EXPECT_EQ(ReadRaw("/General/ReplaceModelName"), "Old Model=New Model,X=Y");  // stored as plain text
  EXPECT_EQ(ReadReplaceModelName("fallback"), "Old Model=New Model,X=Y");
}

}  // namespace corvada
