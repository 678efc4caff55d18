/*
 * Tests plug-in discovery against a scratch tree with driver, companion, conf and elsewhere
 * folders. The fixture points the driver and companion environment variables into that tree and
 * writes a companion config that names the companion folder. It also swaps in a loader that
 * records every path it is asked for and returns a ModelPlugin serving the models registered for
 * that path. Put places stub libraries and registers their models, and PrinterWith wraps a path in
 * a network printer entry. Each test then compares what the discovery functions list, pick or load
 * with the expected paths, and TearDown puts the earlier loader back.
 */
#include "engine/plugin_discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "fake_plugin_handle.h"
#include "tests/common/scratch_dir.h"

namespace corvada {

namespace fs = std::filesystem;

namespace {

using Models = std::vector<std::u16string>;

// A plug-in that was "loaded" from path and serves models.
class ModelPlugin : public FakePluginHandle {
 public:
  ModelPlugin(std::string path, Models models) : m_path(std::move(path)), m_models(std::move(models)) {}
  std::string GetLibraryPath() const override { return m_path; }
  // Returns the list captured at construction, so changing the models entry for a path later does
  // not affect a plug-in that is already built.
  std::vector<std::u16string> GetSupportedModelNames() override { return m_models; }

 private:
  std::string m_path;
  Models m_models;
};

class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every later path is built under m_root, so setup stops at once if the scratch folder has no
    // path.
    ASSERT_FALSE(m_root.path().empty());
    // "elsewhere" is a folder that discovery is never pointed at; tests use it for paths that must
    // be refused.
    for (const char* folder : {"driver", "companion", "conf", "elsewhere"}) MakeFolder(m_root / folder);
    setenv("CORVADA_DRIVER_DIR", (m_root / "driver").c_str(), 1);
    // The companion variable names the folder holding the config files, not the companion install
    // folder itself.
    setenv("CORVADA_COMPANION_DIR", (m_root / "conf").c_str(), 1);
    // This config names the companion folder, which is how companion plug-ins are found without
    // any printer using them.
    m_root.Write("conf/companion.conf", "DravoProInstallLocation=" + (m_root / "companion") + "\n");
    // models[path] inserts an empty list for a path never given to Put, so such a plug-in serves
    // no models. The returned previous loader is kept for TearDown.
    m_previous = SetDiscoveryPluginLoader([this](const std::string& path) -> PluginHandlePtr {
      loaded.push_back(path);
      return std::make_shared<ModelPlugin>(path, models[path]);
    });
  }
  // Restoring the loader keeps this fixture's lambda, which captures this, from outliving the
  // fixture.
  void TearDown() override { SetDiscoveryPluginLoader(m_previous); }

  // create_directories leaves the mode to the umask, so chmod sets it exactly. An ASSERT in this
  // helper returns only from the helper, not from the calling test.
  static void MakeFolder(const std::string& path, mode_t mode = 0755) {
    fs::create_directories(path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }

  // Copies a stub plug-in to folder/name (below the scratch folder).
  std::string Put(const std::string& relative, const char* stub, Models served = {u"Model"},
                  mode_t mode = 0755) {
    const std::string path = m_root / relative;
    // Overwriting lets one relative path be reused, for example by the same file name in several
    // cases.
    fs::copy_file(stub, path, fs::copy_options::overwrite_existing);
    // EXPECT is used because gtest's ASSERT cannot appear in a function that returns a value.
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    // The loader and PrinterWith both read this entry, so a path's models must be registered
    // before either uses it.
    models[path] = std::move(served);
    return path;
  }

  // A printer whose plug-in was loaded from path.
  PrinterEntryPtr PrinterWith(const std::string& path) {
    // Gives each printer of this fixture its own name: the first is u"p0", the next u"p1".
    const std::u16string name = u"p" + std::u16string(1, static_cast<char16_t>(u'0' + m_printers++));
    // The plug-in is built directly rather than through the loader, so making a printer never adds
    // to loaded.
    return MakeNetworkPrinterEntry(PrinterIdentity(name, name + u".local", PrinterKind::Network),
                                   std::make_shared<ModelPlugin>(path, models[path]), u"owner", 9100, 0, {},
                                   u"");
  }

  // Strips the root and its separator: with root "/tmp/s", "/tmp/s/driver/a.so" becomes
  // "driver/a.so". The path must start with the root.
  std::string Rel(const std::string& path) const { return path.substr(m_root.path().size() + 1); }

  ScratchDir m_root;
  // Keyed by the full path that Put returns, which is also the string the loader receives.
  std::map<std::string, Models> models;
  // Every path the loader was asked for, in call order; tests clear it to count the loads of one
  // call.
  std::vector<std::string> loaded;

 private:
  // The loader that was active before SetUp, put back by TearDown.
  DiscoveryPluginLoader m_previous;
  int m_printers = 0;
};

// Plug-ins are grouped by their exact, order-sensitive model list. In each group, the highest
// version wins; on a tie the driver-directory copy wins in either order; a plug-in without a
// version never wins. A group whose only member has no version gives nothing.
TEST_F(DiscoveryTest, VersionTieBreak) {
  struct File {
    const char* path;  // below the scratch folder
    const char* stub;
    Models served;
    bool viaPrinter;  // a printer uses it; companion files are found anyway
  };
  struct Case {
    const char* what;
    std::vector<File> files;
    std::vector<std::string> expected;
  } cases[] = {
      {"the highest version wins",
       {{"companion/a.so", STUB_2_0_0_1, {u"M"}, false}, {"companion/b.so", STUB_2_0_0_3, {u"M"}, false}},
       {"companion/b.so"}},
      {"a higher version beats the driver directory",
       {{"driver/a.so", STUB_2_0_0_1, {u"M"}, true}, {"companion/b.so", STUB_2_0_0_3, {u"M"}, false}},
       {"companion/b.so"}},
      {"on a tie the driver-directory copy wins (met second)",
       {{"companion/a.so", STUB_2_0_0_3, {u"M"}, true}, {"driver/a.so", STUB_2_0_0_3, {u"M"}, true}},
       {"driver/a.so"}},
      {"on a tie the driver-directory copy wins (met first)",
       {{"driver/a.so", STUB_2_0_0_3, {u"M"}, true}, {"companion/a.so", STUB_2_0_0_3, {u"M"}, false}},
       {"driver/a.so"}},
      {"no version never wins, not even in the driver directory",
       {{"driver/a.so", STUB_NONE, {u"M"}, true}, {"companion/b.so", STUB_2_0_0_1, {u"M"}, false}},
       {"companion/b.so"}},
      {"a driver-directory plug-in no printer uses yet is found",
       {{"driver/a.so", STUB_2_0_0_1, {u"M"}, false}},
       {"driver/a.so"}},
      {"on a tie the driver-directory copy wins, used or not",
       {{"companion/b.so", STUB_2_0_0_3, {u"M"}, false}, {"driver/a.so", STUB_2_0_0_3, {u"M"}, false}},
       {"driver/a.so"}},
      {"no version alone gives nothing", {{"companion/a.so", STUB_NONE, {u"M"}, false}}, {}},
      {"different model lists are kept apart",
       {{"companion/a.so", STUB_2_0_0_1, {u"M1"}, false}, {"companion/b.so", STUB_2_0_0_3, {u"M2"}, false}},
       {"companion/a.so", "companion/b.so"}},
      {"the same names in another order are another list",
       {{"companion/a.so", STUB_2_0_0_3, {u"M1", u"M2"}, false},
        {"companion/b.so", STUB_2_0_0_1, {u"M2", u"M1"}, false}},
       {"companion/a.so", "companion/b.so"}},
  };
  // Each case starts from empty driver and companion folders, so files from earlier cases cannot
  // compete.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* folder : {"driver", "companion"}) {
      fs::remove_all(m_root / folder);
      MakeFolder(m_root / folder);
    }
    // Only files marked viaPrinter get a printer; companion files are still found through the
    // config written in SetUp.
    PrinterEntryList printers;
    for (const File& f : c.files) {
      const std::string path = Put(f.path, f.stub, f.served);
      if (f.viaPrinter) printers.push_back(PrinterWith(path));
    }
    std::vector<std::string> found;
    // The results are reduced to relative paths to compare them with the expected list, order
    // included.
    for (const std::string& path : FindPluginLibraries(printers)) found.push_back(Rel(path));
    EXPECT_EQ(found, c.expected);
  }
}

// An empty filter keeps every plug-in. A non-empty one keeps those serving any listed name, and
// the results keep discovery order whatever order the filter names them in.
TEST_F(DiscoveryTest, ModelFilterSelectsPlugins) {
  const std::string a = Put("companion/a.so", STUB_2_0_0_1, {u"X", u"Y"});
  const std::string b = Put("companion/b.so", STUB_2_0_0_3, {u"Z"});
  EXPECT_EQ(FindPluginLibraries({}, {}), (std::vector<std::string>{a, b}));
  EXPECT_EQ(FindPluginLibraries({}, {u"Y"}), (std::vector<std::string>{a}));
  EXPECT_EQ(FindPluginLibraries({}, {u"Z", u"X"}), (std::vector<std::string>{a, b}));
  EXPECT_TRUE(FindPluginLibraries({}, {u"x"}).empty());  // names compare exactly
}

// Loading requires a path in exact absolute form, inside a folder that discovery uses, that passes
// the plug-in file check and has no group- or world-writable bits on the file, its folder, or a
// symlink target's folder.
TEST_F(DiscoveryTest, OnlyDiscoveredAndSafelyOwnedFilesAreLoaded) {
  // Files inside the 0777 and sticky 01777 folders are themselves 0755, so only the folder's mode
  // can cause their refusal.
  MakeFolder(m_root / "open", 0777);
  MakeFolder(m_root / "sticky", 01777);
  const std::string good = Put("driver/any-name", STUB_2_0_0_1);
  const std::string companion = Put("companion/c.so", STUB_2_0_0_1);
  // A stub with a valid version but no .so suffix, in the companion folder.
  Put("companion/not-so.bin", STUB_2_0_0_1);
  Put("elsewhere/a.so", STUB_2_0_0_1);
  // Only the file mode differs from the accepted driver files: 0775 adds group write, and 0757
  // adds world write.
  Put("driver/group-writable.so", STUB_2_0_0_1, {}, 0775);
  Put("driver/world-writable.so", STUB_2_0_0_1, {}, 0757);
  Put("open/a.so", STUB_2_0_0_1);
  Put("sticky/a.so", STUB_2_0_0_1);
  // 8192 bytes of plain text under a .so name.
  m_root.Write("driver/text.so", std::string(8192, 'x'));
  // One link points into the world-writable folder and the other into a folder that passes; both
  // links themselves sit in the driver directory.
  fs::create_symlink(m_root / "open/a.so", m_root / "driver/link-to-open.so");
  fs::create_symlink(m_root / "elsewhere/a.so", m_root / "driver/link-to-safe.so");

  // Besides the folder checks, the cases show that "..", a doubled slash, a relative path, a
  // missing file and the empty string are each refused without touching the loader.
  struct Case {
    std::string path;
    bool loads;
  } cases[] = {
      {good, true},
      {companion, true},
      {m_root / "driver/link-to-safe.so", true},  // the target and its folder are checked
      {m_root / "companion/not-so.bin", false},   // companions offer *.so files only
      {m_root / "elsewhere/a.so", false},         // not a folder discovery looks in
      {m_root / "driver/../elsewhere/a.so", false},
      {m_root / "driver//any-name", false},
      {"driver/any-name", false},
      {m_root / "driver/missing.so", false},
      {m_root / "driver/text.so", false},  // fails the plug-in file check
      {m_root / "driver/group-writable.so", false},
      {m_root / "driver/world-writable.so", false},
      {m_root / "driver/link-to-open.so", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared for each case, so the size check below sees only this call's loads.
    loaded.clear();
    EXPECT_EQ(LoadDiscoveredPlugin(c.path) != nullptr, c.loads);
    EXPECT_EQ(loaded.size(), c.loads ? 1u : 0u);  // a refused path never reaches the loader
  }
  // The refusal also shows when the location check is asked directly, not only through loading.
  EXPECT_FALSE(IsTrustedPluginLocation(m_root / "open/a.so"));
  EXPECT_FALSE(IsTrustedPluginLocation(m_root / "sticky/a.so"));

  // The driver directory itself must be safe too.
  ASSERT_EQ(::chmod((m_root / "driver").c_str(), 0775), 0);
  // The same file that loaded above is now refused only because its folder gained group write.
  EXPECT_EQ(LoadDiscoveredPlugin(good), nullptr);
}

TEST_F(DiscoveryTest, FilesOfAnotherUserAreNotTrusted) {
  // chown to another owner needs root, so the test skips for any other user.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string path = Put("driver/a.so", STUB_2_0_0_1);
  // The file passes before the change, so the refusal below is caused by ownership alone.
  ASSERT_TRUE(IsTrustedPluginLocation(path));
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(IsTrustedPluginLocation(path));
  // The file goes back to root, and only the folder is given away, which shows that the folder's
  // owner is checked too.
  ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  ASSERT_EQ(::chown((m_root / "driver").c_str(), 65534, 65534), 0);
  EXPECT_FALSE(IsTrustedPluginLocation(path));
}

TEST_F(DiscoveryTest, CompanionFoldersComeFromDropInFiles) {
  // Removes SetUp's config, so only the drop-in files below are read.
  fs::remove(m_root / "conf/companion.conf");
  // The cases are a comment line, a section header, another key, spaces around "=" with a trailing
  // slash, a line starting with ";", and a relative path ending in CRLF. Only "/opt/one" survives
  // from this file.
  m_root.Write("conf/10-first.conf",
               "# comment\n[Companion]\nOther=/opt/other\nDravoProInstallLocation = /opt/one/\n"
               "; DravoProInstallLocation=/opt/commented\nDravoProInstallLocation=relative/path\r\n");
  // Surrounding quotes and CRLF are stripped; the repeated "/opt/one" is kept.
  m_root.Write("conf/20-second.conf",
               "DravoProInstallLocation=\"/opt/two\"\r\nDravoProInstallLocation=/opt/one\n");
  // A hidden file, a non-.conf file and a file over 70000 bytes are all skipped, so none of their
  // paths appear.
  m_root.Write("conf/.hidden.conf", "DravoProInstallLocation=/opt/hidden\n");
  m_root.Write("conf/notes.txt", "DravoProInstallLocation=/opt/txt\n");
  m_root.Write("conf/big.conf", "DravoProInstallLocation=/opt/big\n" + std::string(70000, '#'));
  // Files are read in name order, 10- before 20-, and duplicates across files are not removed
  // here.
  EXPECT_EQ(FindCompanionInstallFolders(), (std::vector<std::string>{"/opt/one", "/opt/two", "/opt/one"}));

  // A missing config folder gives an empty list, not a failure.
  setenv("CORVADA_COMPANION_DIR", (m_root / "missing").c_str(), 1);
  EXPECT_TRUE(FindCompanionInstallFolders().empty());
}

TEST_F(DiscoveryTest, CompanionPluginsAreListedOnceInNameOrder) {
  // The same folder named twice, once with a trailing slash.
  m_root.Write("conf/more.conf", "DravoProInstallLocation=" + (m_root / "companion/") + "\n");
  // b is put first and a second, yet the result lists a first, so the order comes from names, not
  // from creation.
  const std::string b = Put("companion/b.so", STUB_2_0_0_1);
  // A stub without a version is still listed here; only the choice in FindPluginLibraries drops
  // it.
  const std::string a = Put("companion/a.so", STUB_NONE);
  Put("companion/.hidden.so", STUB_2_0_0_1);
  MakeFolder(m_root / "companion/folder.so");
  m_root.Write("companion/text.so", "not a plug-in");
  // The doubled folder yields each file once. The hidden file, the folder named .so and the text
  // file are dropped.
  EXPECT_EQ(FindCompanionPluginDlls(), (std::vector<std::string>{a, b}));
}

TEST_F(DiscoveryTest, DriverDirectoryPluginsAreListedInNameOrder) {
  const std::string b = Put("driver/b.so", STUB_2_0_0_1);
  // A driver-directory file needs no .so suffix; "any-name" sorts before "b.so".
  const std::string a = Put("driver/any-name", STUB_NONE);
  Put("driver/.hidden.so", STUB_2_0_0_1);
  // Group-writable files are left out of the listing itself, not only refused at load time.
  Put("driver/group-writable.so", STUB_2_0_0_1, {}, 0775);
  MakeFolder(m_root / "driver/folder.so");
  m_root.Write("driver/text.so", "not a plug-in");
  EXPECT_EQ(FindDriverDirectoryPlugins(), (std::vector<std::string>{a, b}));
}

TEST_F(DiscoveryTest, PrinterPluginPathsAreCollectedOnce) {
  const std::string a = Put("driver/a.so", STUB_2_0_0_1);
  const std::string b = Put("driver/b.so", STUB_2_0_0_1);
  // The list mixes a repeated path, a null entry and a local printer without a plug-in.
  PrinterEntryList printers = {
      PrinterWith(b), PrinterWith(a), PrinterWith(b), nullptr,
      MakeLocalPrinterEntry(PrinterIdentity(u"q", u"q", PrinterKind::Local), nullptr)};
  std::vector<std::string> paths = {a};
  // Paths are appended to the given list, skipping paths already present and entries without a
  // plug-in, in first-seen order. Here a was already present and b is then added.
  CollectPrinterPluginPaths(printers, paths);
  EXPECT_EQ(paths, (std::vector<std::string>{a, b}));
}

}  // namespace

}  // namespace corvada
