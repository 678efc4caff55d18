/*
 * Tests the plug-in host by loading fixture shared libraries by path through GetPluginForLibrary,
 * which caches one handle per path, and checking how each call's buffers, strings and statuses
 * reach the plug-in and come back. The fixture moves the machine and user config folders into a
 * private temp tree and creates a 1000-byte input file. TearDown closes the test's own library
 * references, clears the store locator and printer lookup, and unloads all plug-ins. StateOf opens
 * a second reference to a fixture library and reads the FixtureState it exports, so a test can see
 * what the plug-in received, including the FixtureContext it records on each call.
 */
#include "engine/plugin_host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/settings_store.h"
#include "common/text.h"
#include "engine/job_sender.h"
#include "engine/plugin_params.h"
#include "engine/printer_model.h"
#include "plugins/generic_pjl_core.h"
#include "tests/fixtures/plugins/fixture_state.h"
#include "tests/support/loopback_printer.h"

namespace corvada {

namespace fs = std::filesystem;

namespace {

// Used when opening the settings store, and expected back in the store names the plug-in is told.
constexpr const char* kApp = "Corvada Hot Folder";
constexpr const char* kVendor = "Tessaly Ombrel";

// Each test runs in a process of its own (ctest), so the host's caches start
// empty; the store lives in a private folder.
class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/plugin-host-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_root = tmpl;
    // Both config variables point into the temp tree, so the store is created there and removed
    // with it.
    setenv("XDG_CONFIG_DIRS", (m_root / "machine").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_root / "user").c_str(), 1);
    m_file = (m_root / "folder" / "Report 1.pdf").string();
    fs::create_directories(m_root / "folder");
    // Exactly 1000 bytes, so a range covering the whole file is 0 to 999.
    std::ofstream(m_file, std::ios::binary) << std::string(1000, 'x');
  }
  void TearDown() override {
    // The test's own references go first; UnloadAllPlugins then closes the host's references.
    for (void* library : m_libraries) dlclose(library);
    SetPluginStoreLocator({});
    SetPluginPrinterLookup({});
    UnloadAllPlugins();
    fs::remove_all(m_root);
  }

  // The fixture's own record of its calls. The test keeps its own reference
  // to the library, so the record outlives the host's unloading.
  FixtureState& StateOf(const char* path) {
    // dlopen of an already loaded path returns the same instance with its count raised, so this
    // FixtureState is the one the host's copy writes to. The reference is kept until TearDown.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << dlerror();
    m_libraries.push_back(library);
    auto function = reinterpret_cast<FixtureStateFunction>(dlsym(library, "FixtureStateOf"));
    return *function();
  }

  static bool IsResident(const char* path) {
    // RTLD_NOLOAD returns a handle only if the library is already loaded, and that raises its
    // count, so the dlclose balances it.
    void* library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (library) dlclose(library);
    return library != nullptr;
  }

  fs::path m_root;
  std::string m_file;
  std::vector<void*> m_libraries;
};

// One printer of each kind; tests compare the context fields against these.
const PrinterIdentity kLocal(u"Office", u"office-queue", PrinterKind::Local);
const PrinterIdentity kNetwork(u"Hall", u"192.0.2.7", PrinterKind::Network);

// What the printer list knows of kNetwork, and of no other printer.
std::optional<PluginPrinterDetails> NetworkDetails(std::string_view id) {
  // Any id other than kNetwork's gets no details, so other printers report no hardware address or
  // model.
  if (id != kNetwork.ToIdString()) return std::nullopt;
  return PluginPrinterDetails{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, u"Model X"};
}

ByteBuffer Bytes(std::initializer_list<std::uint8_t> bytes) {
  return ByteBuffer(bytes.begin(), bytes.size());
}

std::string AsText(const ByteBuffer& buffer) {
  return std::string(buffer.data(), buffer.data() + buffer.size());
}

}  // namespace

TEST_F(PluginHostTest, ReferencePluginServesEveryCall) {
  // GENERIC_PJL_PLUGIN is an absolute path, which the host requires.
  PluginHandlePtr plugin = GetPluginForLibrary(GENERIC_PJL_PLUGIN);
  ASSERT_TRUE(plugin);
  auto* library = dynamic_cast<LibraryPluginHandle*>(plugin.get());
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->GetPlugin()->GetRevision(), 1);
  EXPECT_EQ(plugin->GetFileTypes()->GetMask(), kGenericPjlFileTypes);
  EXPECT_EQ(plugin->GetLibraryPath(), GENERIC_PJL_PLUGIN);
  EXPECT_EQ(plugin->GetSupportedModelNames(), GenericPjlModelNames());
  // A second request for the same path returns the same handle pointer.
  EXPECT_EQ(GetPluginForLibrary(GENERIC_PJL_PLUGIN), plugin) << "cached by path";

  ByteBuffer data;
  // An empty setting name returns the default settings.
  ASSERT_TRUE(plugin->GetSettings(kLocal, u"", data));
  EXPECT_EQ(DecodeGenericPjlSettings(data.data(), data.size()), GenericPjlSettings{});

  // Encoding copies 2 and document name off gives exactly two feature pairs, shown as "2" and
  // "Off".
  const std::vector<std::uint8_t> twoCopies = EncodeGenericPjlSettings({2, false});
  data.Assign(twoCopies.data(), twoCopies.size());
  const std::vector<FeaturePair> pairs = ParseFeatureText(plugin->MakeFeatureInfoString(kLocal, data));
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], FeaturePair(u"Copies", u"2"));
  EXPECT_EQ(pairs[1], FeaturePair(u"Document name", u"Off"));

  // No GUI in this process: the dialog cannot be shown and nothing changes.
  std::u16string name = u"Mine";
  // The dialog call returns false, and the name is left as it was.
  EXPECT_FALSE(plugin->ShowSettingsDialog(kLocal, 0, name, data, false));
  EXPECT_EQ(name, u"Mine");

  plugin->BeginPrint(kLocal);
  const std::vector<std::uint8_t> named = EncodeGenericPjlSettings({3, true});
  data.Assign(named.data(), named.size());
  // The sender passes "no range" ({1, 0}) into every pass.
  PluginPrintRange range{1, 0};
  ByteBuffer out, state;
  // The first pass answers CONTINUE with the header and a range of 0 to 999, which covers the
  // whole 1000-byte file.
  EXPECT_EQ(plugin->ProcessJobData(kLocal, m_file, "Report 1.pdf", data, range, out, state),
            PLUGIN_STATUS_CONTINUE);
  EXPECT_EQ(AsText(out), MakeGenericPjlHeader({3, true}, u"Report 1.pdf"));
  EXPECT_EQ(range.first, 0u);
  EXPECT_EQ(range.last, 999u);
  out.Free();
  // The range is reset to {1, 0} before the second pass, as the sender does for every pass.
  range = PluginPrintRange{1, 0};
  // The second pass returns 1 with the footer, and its range selects no bytes.
  EXPECT_EQ(plugin->ProcessJobData(kLocal, m_file, "Report 1.pdf", data, range, out, state), 1u);
  EXPECT_EQ(AsText(out), MakeGenericPjlFooter());
  EXPECT_GT(range.first, range.last) << "the footer pass sends none of the file";
}

TEST_F(PluginHostTest, EchoPluginRoundTripsEveryCall) {
  FixtureState& fixture = StateOf(PLUGIN_ECHO);
  PluginHandlePtr plugin = GetPluginForLibrary(PLUGIN_ECHO);
  ASSERT_TRUE(plugin);
  // Loading through the host initialises the library exactly once.
  EXPECT_EQ(fixture.initialize, 1);
  EXPECT_EQ(plugin->GetFileTypes()->GetMask(), 0x201u) << "read big-endian";

  std::u16string name = u"Draft";
  ByteBuffer data = Bytes({1, 2, 3});
  // The parent value reaches the plug-in unchanged; the echo fixture reverses the data and appends
  // 0xEE.
  EXPECT_TRUE(plugin->ShowSettingsDialog(kLocal, 0x1234, name, data, false));
  EXPECT_EQ(name, u"Draft (edited)");
  EXPECT_EQ(data, Bytes({3, 2, 1, 0xEE}));
  EXPECT_EQ(fixture.lastParent, 0x1234u);
  EXPECT_EQ(fixture.lastReadOnly, 0u);
  // A read-only call is passed as 1, and a false answer leaves the name and data as they were.
  EXPECT_FALSE(plugin->ShowSettingsDialog(kLocal, 0, name, data, true));
  EXPECT_EQ(fixture.lastReadOnly, 1u);
  EXPECT_EQ(name, u"Draft (edited)") << "a false answer changes nothing";

  ByteBuffer empty;
  // With empty input the fixture returns {1, 2, 3}; with {5, 6} it adds one to each byte.
  EXPECT_TRUE(plugin->GetSettings(kLocal, u"", empty));
  EXPECT_EQ(empty, Bytes({1, 2, 3}));
  ByteBuffer some = Bytes({5, 6});
  // A setting name with an umlaut, "ß" and a character outside the basic plane reaches the plug-in
  // unchanged.
  EXPECT_TRUE(plugin->GetSettings(kLocal, u"Größe 𝄞", some));
  EXPECT_EQ(some, Bytes({6, 7}));
  EXPECT_EQ(fixture.lastSettingName, u"Größe 𝄞");

  EXPECT_EQ(plugin->MakeFeatureInfoString(kLocal, Bytes({9, 9})), u"JSIV=10;xx");

  PluginPrintRange range{1, 2};
  ByteBuffer out, state = Bytes({42});
  // The fixture returns 7, echoes the data, sets the range to 10..20 and answers with an empty
  // state.
  EXPECT_EQ(plugin->ProcessJobData(kLocal, m_file, "Report 1.pdf", Bytes({7, 8}), range, out, state), 7u);
  EXPECT_EQ(out, Bytes({7, 8}));
  EXPECT_EQ(range.first, 10u);
  EXPECT_EQ(range.last, 20u);
  EXPECT_EQ(state, Bytes({42})) << "a state of 0 bytes leaves the caller's";
  // The input path reaches the plug-in as a wide string, converted from UTF-8.
  EXPECT_EQ(fixture.lastPath, Utf8ToWide(m_file));
  EXPECT_EQ(fixture.lastContext.documentName, u"Report 1.pdf");

  plugin->BeginPrint(kLocal);
  EXPECT_EQ(fixture.beginPrint, 1);

  const std::vector<std::u16string> names{u"Alpha", u"Beta"};
  // The second request is served from the host's cache, which is filled once the answer is not
  // empty.
  EXPECT_EQ(plugin->GetSupportedModelNames(), names);
  EXPECT_EQ(plugin->GetSupportedModelNames(), names);
  EXPECT_EQ(fixture.modelNameCalls, 1) << "cached once not empty";
}

TEST_F(PluginHostTest, ContextDescribesPrinterAndStore) {
  // A stored printer owns a DriverConfig group; the plug-in is told its path.
  {
    // The store is opened in a scope of its own, so it is closed again before the plug-in runs.
    SettingsHandlePtr store = OpenSettings(kApp, kVendor, "/");
    ASSERT_TRUE(store);
    // The last argument of each write is an index that fills the group name, so kNetwork is stored
    // as printer 1 and the plug-in is told "/JobSettings/Printer1/DriverConfig".
    ASSERT_TRUE(store->WriteUInt(2, {"JobSettings", "PrinterCount"}, -1));
    ASSERT_TRUE(store->WriteUtf8String("NTWRK_other", {"JobSettings/Printer%%%", "PrinterId"}, 0, -1));
    ASSERT_TRUE(
        store->WriteUtf8String(kNetwork.ToIdString(), {"JobSettings/Printer%%%", "PrinterId"}, 1, -1));
  }
  SetPluginPrinterLookup(NetworkDetails);
  FixtureState& fixture = StateOf(PLUGIN_ECHO);
  PluginHandlePtr plugin = GetPluginForLibrary(PLUGIN_ECHO);
  ASSERT_TRUE(plugin);
  // A reference to the fixture's record, which each call rewrites, so it shows the latest call's
  // context.
  const FixtureContext& c = fixture.lastContext;

  plugin->BeginPrint(kNetwork);
  ASSERT_TRUE(c.present);
  EXPECT_EQ(c.tag, PLUGIN_CONTEXT_TAG);
  EXPECT_EQ(c.displayName, kNetwork.GetDisplayName());
  EXPECT_EQ(c.networkAddress, u"192.0.2.7");
  EXPECT_EQ(c.localPrinterName, u"");
  EXPECT_EQ(c.deviceModelName, u"Model X");
  ASSERT_TRUE(c.hasMac);
  EXPECT_EQ(c.mac[5], 0x55);
  EXPECT_EQ(c.storeApplicationName, u"Corvada Hot Folder");
  EXPECT_EQ(c.storeVendorName, u"Tessaly Ombrel");
  EXPECT_EQ(c.driverConfigPath, u"/JobSettings/Printer1/DriverConfig");
  // Only the low two bits carry the store kind; the private machine folder is writable, so the
  // machine store is chosen.
  EXPECT_EQ(c.storeFlags & 3u, PLUGIN_STORE_MACHINE) << "the private machine folder is writable";
  EXPECT_EQ(c.documentName, u"") << "set for ProcessJobData only";

  // For a local printer, the queue name is filled and the network fields are empty.
  plugin->BeginPrint(kLocal);
  EXPECT_EQ(c.localPrinterName, u"office-queue");
  EXPECT_EQ(c.networkAddress, u"");
  EXPECT_FALSE(c.hasMac) << "unknown hardware address";
  EXPECT_EQ(c.driverConfigPath, u"") << "not stored";

  // Without printer: only the language and the store.
  fixture.modelNameCalls = 0;
  // A call that is not for any printer still tells the plug-in the store.
  plugin->GetSupportedModelNames();
  EXPECT_EQ(c.displayName, u"");
  EXPECT_EQ(c.localPrinterName, u"");
  EXPECT_EQ(c.storeVendorName, u"Tessaly Ombrel");
}

// A job's calls for its printer find the store and the printer's details
// once; each call still carries its own document name, another printer or
// another job is looked up again.
TEST_F(PluginHostTest, AJobsCallsForItsPrinterAreDescribedOnce) {
  std::atomic<int> located{0}, looked{0};
  SetPluginStoreLocator([&](std::string_view) {
    ++located;
    return PluginStoreLocation{u"App", u"Vendor", u"/Group", PLUGIN_STORE_USER};
  });
  SetPluginPrinterLookup([&](std::string_view id) {
    ++looked;
    return NetworkDetails(id);
  });
  FixtureState& fixture = StateOf(PLUGIN_ECHO);
  PluginHandlePtr plugin = GetPluginForLibrary(PLUGIN_ECHO);
  ASSERT_TRUE(plugin);
  const FixtureContext& c = fixture.lastContext;
  ByteBuffer out, state;
  PluginPrintRange range = kNoPrintRange;
  const auto processJobData = [&](const char* document) {
    plugin->ProcessJobData(kNetwork, m_file, document, ByteBuffer(), range, out, state);
  };

  // The counters are reset after loading, so only the calls below are counted.
  located = looked = 0;
  {
    // A job scope with no entry: the first call for a printer looks up the store and details, and
    // later calls for the same printer reuse them.
    const ScopedJobPrinter job(nullptr);
    plugin->BeginPrint(kNetwork);
    // BeginPrint and both job-data calls for kNetwork share one store lookup and one detail
    // lookup, yet each call gets its own document name.
    processJobData("first.prn");
    EXPECT_EQ(c.documentName, u"first.prn");
    processJobData("second.prn");
    EXPECT_EQ(c.documentName, u"second.prn");
    EXPECT_EQ(c.driverConfigPath, u"/Group");
    EXPECT_EQ(c.deviceModelName, u"Model X");
    EXPECT_EQ(located, 1);
    EXPECT_EQ(looked, 1);
    // Switching printers asks again and gives 2; going back to kNetwork gives 3. The nested job
    // gives 4, and the outer job after it gives 5.
    plugin->BeginPrint(kLocal);
    EXPECT_EQ(c.localPrinterName, u"office-queue");
    EXPECT_FALSE(c.hasMac) << "another printer";
    EXPECT_EQ(located, 2);
    plugin->BeginPrint(kNetwork);
    EXPECT_EQ(c.networkAddress, u"192.0.2.7");
    EXPECT_EQ(located, 3) << "its printer again, after another";
    {
      const ScopedJobPrinter next(nullptr);
      plugin->BeginPrint(kNetwork);
      EXPECT_EQ(located, 4) << "another job";
    }
    plugin->BeginPrint(kNetwork);
    EXPECT_EQ(located, 5) << "the outer job again, after the inner one";
  }
  // Without a job scope, each call asks, so these two take the count from 5 to 7.
  plugin->BeginPrint(kNetwork);
  plugin->BeginPrint(kNetwork);
  EXPECT_EQ(located, 7) << "outside a job every call asks";
}

TEST_F(PluginHostTest, StoreIsNotHeldWhileThePluginRuns) {
  // The store's cross-process lock file, in whichever folder it was chosen.
  { ASSERT_TRUE(OpenSettings(kApp, kVendor, "/")); }
  std::string lockFile;
  for (const char* folder : {"machine", "user"}) {
    fs::path candidate = m_root / folder / kVendor / "Corvada Hot Folder.conf.lock";
    if (fs::exists(candidate)) lockFile = candidate.string();
  }
  ASSERT_FALSE(lockFile.empty());
  // Tells the fixture which lock file to test while it runs.
  setenv("FIXTURE_STORE_LOCK", lockFile.c_str(), 1);

  FixtureState& fixture = StateOf(PLUGIN_ECHO);
  PluginHandlePtr plugin = GetPluginForLibrary(PLUGIN_ECHO);
  ASSERT_TRUE(plugin);
  ByteBuffer data;
  ASSERT_TRUE(plugin->GetSettings(kLocal, u"", data));
  // 0 means the host had released the store's lock before calling into the plug-in.
  EXPECT_EQ(fixture.storeLockHeld, 0);
  unsetenv("FIXTURE_STORE_LOCK");
}

// One thread holds the store and looks up a plug-in while another loads a
// plug-in whose first call needs the store: neither may wait for the other's
// lock.
TEST_F(PluginHostTest, LoadingWhileAnotherThreadHoldsTheStoreDoesNotDeadlock) {
  // This thread keeps the store open for the whole race.
  SettingsHandlePtr store = OpenSettings(kApp, kVendor, "/");
  ASSERT_TRUE(store);
  PluginHandlePtr loadedByOther;
  // The other thread loads a plug-in whose first call needs the store, so it blocks while this
  // thread holds it.
  std::thread other([&] { loadedByOther = GetPluginForLibrary(PLUGIN_MULTIPASS); });
  // Give the other thread time to start its load and block on the store.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // This thread loads a different library while still holding the store; the host must not make it
  // wait on the other thread's load.
  PluginHandlePtr mine = GetPluginForLibrary(PLUGIN_ECHO);
  EXPECT_TRUE(mine);
  (void)store.Release();
  other.join();
  EXPECT_TRUE(loadedByOther);
}

TEST_F(PluginHostTest, RevisionZeroPluginWorksWithoutRevisionOneCalls) {
  FixtureState& fixture = StateOf(PLUGIN_REV0);
  {
    // A handle built directly bypasses the host's cache.
    LibraryPluginHandle handle(PLUGIN_REV0);
    ASSERT_TRUE(handle.IsUsable());
    EXPECT_EQ(handle.GetPlugin()->GetRevision(), 0);
    EXPECT_EQ(handle.GetFileTypes()->GetMask(), 0xFFu);
    // A revision 0 plug-in is neither initialised here nor uninitialised when the handle ends.
    EXPECT_EQ(fixture.initialize, 0);
    // The first answer is empty and not cached: the next request asks again.
    EXPECT_TRUE(handle.GetSupportedModelNames().empty());
    EXPECT_EQ(handle.GetSupportedModelNames(), (std::vector<std::u16string>{u"Alpha", u"Beta"}));
    EXPECT_EQ(fixture.modelNameCalls, 2);
  }
  EXPECT_EQ(fixture.uninitialize, 0);
}

TEST_F(PluginHostTest, RefusedPluginsAreUnloadedAndNotRemembered) {
  struct Case {
    const char* what;
    const char* path;
  };
  const Case cases[] = {
      {"wrong checksum", PLUGIN_BAD_CRC},
      {"no result node", PLUGIN_NO_RESULT},
      {"empty path", ""},
      {"missing file", "/nonexistent/libplugin.so"},
      {"relative path", "libcorvada-generic-pjl.so"},
  };
  // Refused paths include a bad checksum, a missing result node, an empty path, a missing file and
  // a relative path.
  for (const Case& c : cases) {
    EXPECT_EQ(GetPluginForLibrary(c.path), nullptr) << c.what;
    // Asking again still gives null, so a refusal is not cached as a handle.
    EXPECT_EQ(GetPluginForLibrary(c.path), nullptr) << c.what << ", asked again";
    // A handle built directly on a refused path fails every call: mask 0, false, or no status.
    LibraryPluginHandle handle(c.path);
    EXPECT_FALSE(handle.IsUsable()) << c.what;
    EXPECT_EQ(handle.GetFileTypes()->GetMask(), 0u) << c.what;
    ByteBuffer data;
    EXPECT_FALSE(handle.GetSettings(kLocal, u"", data)) << c.what;
    PluginPrintRange range{};
    ByteBuffer out, state;
    EXPECT_EQ(handle.ProcessJobData(kLocal, m_file, "Report 1.pdf", data, range, out, state), std::nullopt)
        << c.what;
  }
  // Libraries that were opened and then refused are not left loaded.
  EXPECT_FALSE(IsResident(PLUGIN_BAD_CRC));
  EXPECT_FALSE(IsResident(PLUGIN_NO_RESULT));
}

TEST_F(PluginHostTest, ResultsOfWrongSizesCountAsNoAnswer) {
  PluginHandlePtr plugin = GetPluginForLibrary(PLUGIN_SIZES);
  ASSERT_TRUE(plugin);
  // The fixture answers with a 2-byte mask, which the host still accepts as a mask.
  EXPECT_EQ(plugin->GetFileTypes()->GetMask(), 0xFFu) << "a 2-byte mask";
  // A name list without its final NUL and with an odd trailing byte still gives the one whole
  // name.
  EXPECT_EQ(plugin->GetSupportedModelNames(), std::vector<std::u16string>{u"Solo"})
      << "no final NUL, odd byte dropped";

  std::u16string name = u"n";
  ByteBuffer data = Bytes({1});
  // Any answer of the wrong size counts as a failed call and changes none of the caller's values.
  EXPECT_FALSE(plugin->ShowSettingsDialog(kLocal, 0, name, data, false));
  EXPECT_EQ(name, u"n");
  EXPECT_EQ(data, Bytes({1}));
  EXPECT_FALSE(plugin->GetSettings(kLocal, u"", data));
  EXPECT_EQ(plugin->MakeFeatureInfoString(kLocal, data), u"");
  PluginPrintRange range{};
  ByteBuffer out, state;
  EXPECT_EQ(plugin->ProcessJobData(kLocal, m_file, "Report 1.pdf", data, range, out, state), std::nullopt)
      << "a wrongly sized status is a failed call";
  // Every stray node the plug-in added is freed with its list: the leak
  // checker at exit would report one.
}

TEST_F(PluginHostTest, MultiPassJobCarriesStateBetweenRounds) {
  PluginHandlePtr plugin = GetPluginForLibrary(PLUGIN_MULTIPASS);
  ASSERT_TRUE(plugin);
  ByteBuffer state;
  std::string sent;
  PluginJobDataAnswer status = PLUGIN_STATUS_CONTINUE;
  int rounds = 0;
  // Each round starts with a fresh range and output but passes the previous round's state back;
  // the cap of 10 rounds guards the loop.
  for (; rounds < 10 && status == PLUGIN_STATUS_CONTINUE; ++rounds) {
    PluginPrintRange range{};
    ByteBuffer out;
    status = plugin->ProcessJobData(kLocal, m_file, "Report 1.pdf", {}, range, out, state);
    sent += AsText(out) + "[" + std::to_string(range.first) + "," + std::to_string(range.last) + "]";
  }
  // Three rounds, each sending ten bytes of range, until the plug-in answers 1.
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(sent, "P0[0,9]P1[10,19]P2[20,29]");

  // A plug-in that always wants more gets each round's state back; ending
  // the rounds is the caller's business.
  PluginHandlePtr endless = GetPluginForLibrary(PLUGIN_ENDLESS);
  ASSERT_TRUE(endless);
  state.Free();
  // Each of the five rounds answers CONTINUE, and the output shows the round count rising from the
  // carried state.
  for (int round = 0; round < 5; ++round) {
    PluginPrintRange range{};
    ByteBuffer out;
    EXPECT_EQ(endless->ProcessJobData(kLocal, m_file, "Report 1.pdf", {}, range, out, state),
              PLUGIN_STATUS_CONTINUE);
    EXPECT_EQ(AsText(out), "P" + std::to_string(round));
  }
}

TEST_F(PluginHostTest, UnloadAllPluginsUninitializesAndClosesHeldPlugins) {
  FixtureState& fixture = StateOf(PLUGIN_ECHO);
  PluginHandlePtr held = GetPluginForLibrary(PLUGIN_ECHO);
  ASSERT_TRUE(held);
  PluginHandlePtr other = GetPluginForLibrary(PLUGIN_MULTIPASS);
  ASSERT_TRUE(other);

  // Unloading uninitialises and closes each library, and every handle still held becomes unusable.
  UnloadAllPlugins();
  EXPECT_EQ(fixture.uninitialize, 1);
  EXPECT_FALSE(held->IsUsable());
  EXPECT_EQ(held->GetFileTypes()->GetMask(), 0u);
  ByteBuffer data;
  EXPECT_FALSE(held->GetSettings(kLocal, u"", data));
  EXPECT_FALSE(IsResident(PLUGIN_MULTIPASS)) << "closed although a handle is still held";
  held.reset();
  // Dropping the last held handle afterwards does not uninitialise again.
  EXPECT_EQ(fixture.uninitialize, 1) << "once only";

  // The cache starts afresh.
  EXPECT_TRUE(GetPluginForLibrary(PLUGIN_ECHO));
  // A fresh request loads and initialises the library again, so the count reaches 2.
  EXPECT_EQ(fixture.initialize, 2);
}

// Two threads that want one plug-in for the first time at once: one of them
// loads and initialises it, the other waits and gets the same handle; the
// library is initialised and uninitialised once per round.
TEST_F(PluginHostTest, ConcurrentFirstLoadsInitializeOnce) {
  // The fixture sleeps this many milliseconds while loading, which widens the window for the two
  // threads to overlap.
  setenv("FIXTURE_SLOW_LOAD_MS", "20", 1);
  FixtureState& fixture = StateOf(PLUGIN_ECHO);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    fixture.initialize = fixture.uninitialize = 0;
    PluginHandlePtr got[2];
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
      threads.emplace_back([&, i] {
        // Each thread counts itself in and spins until both are ready, so the two requests start
        // together.
        ++ready;
        while (ready < 2) std::this_thread::yield();
        got[i] = GetPluginForLibrary(PLUGIN_ECHO);
      });
    for (std::thread& t : threads) t.join();
    ASSERT_TRUE(got[0] && got[1]);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got[0]->GetFileTypes()->GetMask(), 0x201u);
    // Only one of the two threads initialised the library, and both got the same handle.
    EXPECT_EQ(fixture.initialize, 1);
    EXPECT_EQ(fixture.uninitialize, 0);
    got[0].reset();
    got[1].reset();
    // Both handles are dropped before unloading; the unload then uninitialises once.
    UnloadAllPlugins();
    EXPECT_EQ(fixture.initialize, 1);
    EXPECT_EQ(fixture.uninitialize, 1);
  }
  unsetenv("FIXTURE_SLOW_LOAD_MS");
}

// Across the sender: the program's printer lookup gives the plug-in the
// hardware address and model name of the job's own printer entry, in the
// begin-print step (where a plug-in wakes the printer) and in the job data.
TEST_F(PluginHostTest, SendToANetworkPrinterTellsThePluginItsAddressAndModel) {
  setenv("CORVADA_SHARED_DIR", (m_root / "shared").c_str(), 1);
  fs::create_directories(m_root / "shared");
  // Installs the program's own printer lookup, which reads the job's printer entry rather than a
  // test lookup.
  InstallJobPrinterLookup();
  LoopbackPrinter device;
  ASSERT_TRUE(device.ok());
  FixtureState& fixture = StateOf(PLUGIN_ECHO);
  PluginHandlePtr plugin = GetPluginForLibrary(PLUGIN_ECHO);
  ASSERT_TRUE(plugin);

  const PrinterIdentity identity(u"Hall", u"127.0.0.1", PrinterKind::Network);
  SendFilesRequest request;
  request.printer = identity;
  request.plugin = plugin;
  // The entry carries the hardware address and model, and the loopback device's port as the
  // printer port.
  request.entry = MakeNetworkPrinterEntry(identity, plugin, u"", static_cast<std::uint32_t>(device.port()), 0,
                                          ParseMacAddress("00:11:22:33:44:55"), u"Model X");
  request.mode = SendMode::Worker;
  const std::string file = (m_root / "folder" / "job.prn").string();
  std::ofstream(file, std::ios::binary) << std::string(100, 'j');
  std::deque<SendFileItem> files;
  files.push_back({file, ByteBuffer()});

  fixture.beginPrint = 0;
  const SendFilesResult result = SendFiles(request, files);
  EXPECT_TRUE(result.ok);
  // The begin-print step ran at least once during the send.
  EXPECT_GE(fixture.beginPrint, 1);
  const FixtureContext& c = fixture.lastContext;
  // The last recorded call was the job-data call, and it carries the same address and model.
  EXPECT_EQ(c.documentName, u"job.prn") << "the job data's call";
  EXPECT_EQ(c.networkAddress, u"127.0.0.1");
  ASSERT_TRUE(c.hasMac);
  EXPECT_EQ(std::vector<std::uint8_t>(c.mac, c.mac + 6),
            (std::vector<std::uint8_t>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_EQ(c.deviceModelName, u"Model X");

  // The begin-print step of the same send, seen on its own.
  const ScopedJobPrinter job(request.entry);
  plugin->BeginPrint(identity);
  EXPECT_TRUE(c.hasMac);
  EXPECT_EQ(c.deviceModelName, u"Model X");
  // Another printer, or no job on this thread: nothing to tell.
  plugin->BeginPrint(kNetwork);
  EXPECT_FALSE(c.hasMac);
  EXPECT_EQ(c.deviceModelName, u"");
  {
    // An inner scope with no entry hides the outer one's details.
    const ScopedJobPrinter none(nullptr);
    plugin->BeginPrint(identity);
    EXPECT_FALSE(c.hasMac);
  }
  unsetenv("CORVADA_SHARED_DIR");
}

TEST_F(PluginHostTest, StoredMaskHandleNeverLoadsItsLibrary) {
  // Creates a handle that reports the given mask without opening the library.
  PluginHandlePtr first = GetStoredMaskPluginForLibrary(PLUGIN_ECHO, 0x0C);
  EXPECT_TRUE(first->IsUsable());
  EXPECT_EQ(first->GetFileTypes()->GetMask(), 0x0Cu);
  EXPECT_EQ(first->GetLibraryPath(), PLUGIN_ECHO);
  // A later request with another mask returns the cached handle, still with the first mask.
  EXPECT_EQ(GetStoredMaskPluginForLibrary(PLUGIN_ECHO, 0x01), first) << "the first mask stays";
  ByteBuffer data;
  // Settings calls fail, and the library is never loaded.
  EXPECT_FALSE(first->GetSettings(kLocal, u"", data));
  EXPECT_FALSE(IsResident(PLUGIN_ECHO));
}

}  // namespace corvada
