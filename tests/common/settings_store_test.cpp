#include "common/settings_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/debug.h>
#include <wx/string.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "common/notices.h"
#include "common/text.h"
#include "common/text_table.h"

namespace corvada {

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

constexpr const char* kApp = "Corvada Hot Folder";
constexpr const char* kVendor = "Tessaly Ombrel";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs fn in a child process; returns its exit code (fn's result), or -1 when
// it died.
pid_t StartChild(const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  return pid;
}

int WaitChild(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

SettingsHandlePtr Open() { return OpenSettings(kApp, kVendor, "/"); }

// The unreadable-store notices reported while it lives, none forgotten from
// before: each case starts as a fresh run would.
class UnreadableNotices {
 public:
  UnreadableNotices() {
    ForgetReportedNotices();
    SetNoticeHandler([this](NoticeKind kind, const std::string& text) {
      if (kind == NoticeKind::StoreUnreadable) texts.push_back(text);
    });
  }
  ~UnreadableNotices() { SetNoticeHandler({}); }
  UnreadableNotices(const UnreadableNotices&) = delete;
  UnreadableNotices& operator=(const UnreadableNotices&) = delete;

  std::vector<std::string> texts;
};

// Keeps the library's assertion reports of its life instead of stopping.
class AssertRecorder {
 public:
  AssertRecorder() {
    Seen().clear();
    m_previous = wxSetAssertHandler(
        [](const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
          Seen().push_back(file.ToStdString() + ":" + std::to_string(line) + " " + cond.ToStdString() + " " +
                           msg.ToStdString());
        });
  }
  ~AssertRecorder() { wxSetAssertHandler(m_previous); }
  AssertRecorder(const AssertRecorder&) = delete;
  AssertRecorder& operator=(const AssertRecorder&) = delete;
  static std::vector<std::string>& Seen() {
    static std::vector<std::string> seen;
    return seen;
  }

 private:
  wxAssertHandler_t m_previous;
};

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/settings-store-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_root = tmpl;
    m_machine = m_root / "machine";
    m_user = m_root / "user";
    setenv("XDG_CONFIG_DIRS", (m_machine.string() + ":/etc/xdg").c_str(), 1);
    setenv("XDG_CONFIG_HOME", m_user.c_str(), 1);
    SetSettingsFileLocking(true);
  }
  void TearDown() override {
    SetSettingsFileLocking(true);
    fs::remove_all(m_root);
  }

  fs::path MachineStore() const { return m_machine / kVendor / "Corvada Hot Folder.conf"; }
  // The notice of id about the machine's store, in the current language.
  std::string StoreNotice(TextId id) const {
    return WideToUtf8(FormatText(id, Utf8ToWide(MachineStore().string())));
  }
  fs::path UserStore() const { return m_user / kVendor / "Corvada Hot Folder.conf"; }

  // Makes a store folder unusable even for root: its parent is a regular file.
  void BlockFolder(const char* variable, const char* suffix) {
    fs::path blocker = m_root / (std::string("blocker-") + suffix);
    WriteFile(blocker, "x");
    setenv(variable, (blocker / "config").c_str(), 1);
  }

  fs::path m_root, m_machine, m_user;
};

TEST(SettingsNames, ExpandAndEncode) {
  EXPECT_EQ(ExpandConfigName("JobSettings/Printer%%%", 7), "JobSettings/Printer7");
  EXPECT_EQ(ExpandConfigName("%%%/A%%%B%%%", 12), "12/A12B12");  // every occurrence
  EXPECT_EQ(ExpandConfigName("Count", 3), "Count");
  EXPECT_EQ(ExpandConfigName("Key%%%", -1), "Key4294967295");
  EXPECT_EQ(ExpandConfigName("%%%%", 1), "1%");

  struct Case {
    std::string stored;
    std::string decoded;
  } cases[] = {
      {"", ""},
      {EncodeSettingText("Grüße \"x\" $HOME"), "Grüße \"x\" $HOME"},
      {"QUJD", "ABC"},
      {"QUIAQw==", "AB"},   // stops at the first NUL
      {"AA==", ""},         // only a NUL
      {"not base64!", ""},  // not the default either
      {"QUJ", ""},          // would decode only in part
      {"/w==", ""},         // 0xFF is no UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeSettingText(c.stored), c.decoded) << c.stored;
  EXPECT_EQ(EncodeSettingText(""), "");
  EXPECT_EQ(EncodeSettingText("ABC"), "QUJD");
}

TEST_F(SettingsStoreTest, EveryKindSurvivesInAnotherProcess) {
  const ConfigKeyPair text{"General", "Text"};
  const ConfigKeyPair printer{"JobSettings/Printer%%%", "SettingsName%%%"};
  const ConfigKeyPair wide{"General", "Wide"};
  const ConfigKeyPair flag{"General", "Flag%%%"};
  const ConfigKeyPair number{"General", "Number%%%"};
  const ConfigKeyPair date{"General", "Date%%%"};
  const ConfigKeyPair blob{"JobSettings/Printer%%%", "PrinterDriverData%%%"};
  const std::string tricky = "  Ünïcødé \"quoted\" back\\slash\nnew line\t$HOME %PATH% ${X} ";
  const std::u16string wideText = u"wide \U0001F5A8 text";
  const std::uint8_t window[16] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x20, 3, 0, 0, 0x58, 2, 0, 0};
  const std::vector<std::uint8_t> driverData = {0, 1, 2, 0, 0xFE, '\n', '='};

  pid_t writer = StartChild([&] {
    auto h = Open();
    bool ok = h->WriteString(tricky, text, -1, -1, true) && h->WriteString(tricky, printer, 2, 1, true) &&
              h->WriteUtf8StringAt("Model A=Model B,Model C=Model D", "/General/ReplaceModelName") &&
              h->WriteUtf8StringAt(tricky, "/General/Plain") && h->WriteWideString(wideText, wide, -1, -1) &&
              h->WriteBool(true, flag, -1, 0) && h->WriteBool(false, flag, -1, 1) &&
              h->WriteUInt(0, number, -1, 0) && h->WriteUInt(0xFFFFFFFFu, number, -1, 1) &&
              h->WriteUInt(9100, number, -1, 2) && h->WriteInt64(-5, date, -1, 0) &&
              h->WriteInt64(INT64_MAX, date, -1, 1) && h->WriteHiddenSinceDate(1700000000, 3) &&
              h->WriteMainWindowPositions(window) && h->WriteBinary(driverData, blob, 2, 0) &&
              h->WriteBinary({}, blob, 2, 1);
    return ok && h.Release() ? 0 : 1;
  });
  ASSERT_EQ(WaitChild(writer), 0);

  // The file is UTF-8 text a person can read, with encoded values as base64.
  const std::string raw = ReadFile(MachineStore());
  EXPECT_NE(raw.find("ReplaceModelName=Model A=Model B,Model C=Model D\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("Text=" + EncodeSettingText(tricky) + "\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("Number1=-1\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("HiddenSinceDate=1700000000\n"), std::string::npos) << raw;

  auto h = Open();
  EXPECT_EQ(h->ReadString("x", text, -1, -1, true), tricky);
  EXPECT_EQ(h->ReadUtf8String("x", printer, 2, 1), tricky);
  EXPECT_EQ(h->ReadUtf8StringAt("", "/General/ReplaceModelName"), "Model A=Model B,Model C=Model D");
  EXPECT_EQ(h->ReadUtf8StringAt("", "/General/Plain"), tricky);  // no variable expansion
  EXPECT_EQ(h->ReadWideString(u"", wide, -1, -1), wideText);
  EXPECT_TRUE(h->ReadBool(false, flag, -1, 0));
  EXPECT_FALSE(h->ReadBool(true, flag, -1, 1));
  EXPECT_EQ(h->ReadUInt(7, number, -1, 0), 0u);
  EXPECT_EQ(h->ReadUInt(7, number, -1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(h->ReadUInt(7, number, -1, 2), 9100u);
  EXPECT_EQ(h->ReadInt64(7, date, -1, 0), -5);
  EXPECT_EQ(h->ReadInt64(7, date, -1, 1), INT64_MAX);
  EXPECT_EQ(h->ReadHiddenSinceDate(3), 1700000000);
  ByteBuffer buffer;
  const std::uint8_t zeros[16] = {};
  ASSERT_TRUE(h->ReadMainWindowPositions(zeros, buffer));
  EXPECT_EQ(buffer, ByteBuffer(window, 16));
  ASSERT_TRUE(h->ReadPrinterDriverData(nullptr, 0, buffer, 2, 0));
  EXPECT_EQ(buffer, ByteBuffer(driverData.data(), driverData.size()));
  const std::uint8_t def[2] = {9, 9};
  EXPECT_TRUE(h->ReadPrinterDriverData(def, 2, buffer, 2, 1));  // stored empty, not the default
  EXPECT_TRUE(buffer.empty());
}

TEST_F(SettingsStoreTest, AbsentAndBadValuesGiveDefaultsAndWriteNothing) {
  WriteFile(MachineStore(),
            "[General]\nEmpty=\nBadBase64=%%%\nWord=yes\nHuge=4294967296\nLow=-2147483649\nDate=12abc\n"
            "Neg=-5\nBlob=@@@\n");
  const std::string before = ReadFile(MachineStore());
  const ConfigKeyPair missing{"JobSettings/Printer%%%", "DisplayName"};
  auto h = Open();
  EXPECT_TRUE(h->ReadBool(true, missing, 5, -1));
  EXPECT_EQ(h->ReadString("def", missing, 5, -1, true), "def");
  EXPECT_EQ(h->ReadUInt(42, missing, 5), 42u);
  EXPECT_EQ(h->ReadHiddenSinceDate(5), 0);
  // A read must not bring the group it looked in into being.
  EXPECT_FALSE(h->HasPrinter(5));
  EXPECT_TRUE(h->GroupNames("/").size() == 1 && h->GroupNames("/")[0] == "General");

  const ConfigKeyPair empty{"General", "Empty"}, bad{"General", "BadBase64"}, word{"General", "Word"},
      huge{"General", "Huge"}, low{"General", "Low"}, date{"General", "Date"}, neg{"General", "Neg"},
      blob{"General", "Blob"};
  EXPECT_EQ(h->ReadString("def", empty, -1, -1, true), "");  // stored empty is not absent
  EXPECT_EQ(h->ReadString("def", bad, -1, -1, true), "");
  EXPECT_TRUE(h->ReadBool(true, word, -1, -1));
  EXPECT_FALSE(h->ReadBool(false, word, -1, -1));
  EXPECT_EQ(h->ReadUInt(3, huge, -1), 3u);
  EXPECT_EQ(h->ReadUInt(3, low, -1), 3u);
  EXPECT_EQ(h->ReadInt64(0, date, -1, -1), 0);
  EXPECT_EQ(h->ReadInt64(0, neg, -1, -1), -5);
  ByteBuffer buffer;
  const std::uint8_t def[3] = {1, 2, 3};
  EXPECT_FALSE(h->ReadBinary(def, 3, buffer, blob, -1, -1));
  EXPECT_EQ(buffer, ByteBuffer(def, 3));
  EXPECT_TRUE(h.Release());
  EXPECT_EQ(ReadFile(MachineStore()), before);
}

TEST_F(SettingsStoreTest, EmptyEncodedStringIsStoredEmpty) {
  const ConfigKeyPair key{"HotFolder", "Owner%%%"};
  auto h = Open();
  ASSERT_TRUE(h->WriteString("", key, -1, 0, true));
  EXPECT_EQ(h->ReadString("default", key, -1, 0, true), "");
  ASSERT_TRUE(h.Release());
  EXPECT_NE(ReadFile(MachineStore()).find("Owner0=\n"), std::string::npos);
}

TEST_F(SettingsStoreTest, GroupsRenameDeleteAndEnumerate) {
  const ConfigKeyPair name{"JobSettings/Printer%%%", "DisplayName"};
  const ConfigKeyPair driverConfig{"JobSettings/Printer%%%/DriverConfig", "Resolution"};
  const ConfigKeyPair count{"HotFolder", "Count"};
  auto h = Open();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(h->WriteString(std::string(1, 'P').append(std::to_string(i)), name, i, -1, true));
    ASSERT_TRUE(h->WriteUInt(300 + i, driverConfig, i));
  }
  EXPECT_FALSE(h->HasHotFolderCount());
  ASSERT_TRUE(h->WriteUInt(1, count, -1));
  EXPECT_TRUE(h->HasHotFolderCount());
  EXPECT_TRUE(h->Exists("/JobSettings/Printer1/DriverConfig/Resolution"));
  EXPECT_TRUE(h->Exists("JobSettings/Printer1"));

  // Removing the first printer: its group goes, the others move down with
  // their plug-in groups.
  const ConfigKeyPair printerGroup{"JobSettings/Printer%%%", nullptr};
  ASSERT_TRUE(h->DeleteGroup(printerGroup, 0));
  EXPECT_FALSE(h->RenamePrinter(1, 2));  // target exists
  EXPECT_FALSE(h->RenamePrinter(7, 8));  // nothing to rename
  ASSERT_TRUE(h->RenamePrinter(1, 0));
  ASSERT_TRUE(h->RenamePrinter(2, 1));
  EXPECT_EQ(h->GroupNames("/JobSettings"), (std::vector<std::string>{"Printer0", "Printer1"}));
  EXPECT_EQ(h->ReadString("", name, 0, -1, true), "P1");
  EXPECT_EQ(h->ReadUInt(0, driverConfig, 1), 302u);
  EXPECT_FALSE(h->HasPrinter(2));

  // Deleting the last entry of a group deletes the group too.
  EXPECT_EQ(h->EntryNames("/HotFolder"), (std::vector<std::string>{"Count"}));
  EXPECT_TRUE(h->DeleteEntry(count, -1, -1));
  EXPECT_FALSE(h->DeleteEntry(count, -1, -1));
  EXPECT_FALSE(h->Exists("/HotFolder"));

  SettingsKeyScope scope(*h, driverConfig, 4);
  EXPECT_EQ(scope.CurrentPath(), "/JobSettings/Printer4/DriverConfig");
  EXPECT_EQ(scope.EntryPath(-1), "/JobSettings/Printer4/DriverConfig/Resolution");
  EXPECT_EQ(scope.LeafName(), "DriverConfig");
  {
    SettingsKeyScope inner(*h, printerGroup, 9);
    EXPECT_EQ(inner.CurrentPath(), "/JobSettings/Printer9");
    EXPECT_EQ(inner.EntryPath(1), "");  // a group-only row has no entry
  }
  EXPECT_EQ(scope.CurrentPath(), "/JobSettings/Printer4/DriverConfig");
}

TEST_F(SettingsStoreTest, MachineStoreWhenWritableElseUserStore) {
  const ConfigKeyPair key{"General", "Language"};
  struct Case {
    bool blockMachine, blockUser;
    std::uint32_t style;
    bool ok;
  } cases[] = {
      {false, false, 0x31, true},
      {true, false, 0x11, true},
      {true, true, 0x21, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    TearDown();
    SetUp();
    if (c.blockMachine) BlockFolder("XDG_CONFIG_DIRS", "machine");
    if (c.blockUser) BlockFolder("XDG_CONFIG_HOME", "user");
    auto h = Open();
    EXPECT_EQ(h->Style(), c.style);
    EXPECT_EQ(h->IsConfigOk(), c.ok);
    EXPECT_EQ(h->WriteUInt(4, key, -1), c.ok);
    EXPECT_EQ(h.Release(), true);
    EXPECT_EQ(fs::exists(MachineStore()), c.style == 0x31);
    EXPECT_EQ(fs::exists(UserStore()), c.style == 0x11);
    if (c.ok) {
      EXPECT_EQ(Open()->ReadUInt(0, key, -1), 4u);
    }
  }
}

TEST_F(SettingsStoreTest, FailedWritesAreReported) {
  const ConfigKeyPair key{"General", "SaveSentPdlPath"};
  {
    auto h = Open();
    ASSERT_TRUE(h->WriteString("/old", key, -1, -1, true));
    ASSERT_TRUE(h.Release());
  }
  const std::string before = ReadFile(MachineStore());

  // The folder goes away while the handle is open.
  {
    auto h = Open();
    ASSERT_TRUE(h->WriteString("/new", key, -1, -1, true));
    fs::path folder = MachineStore().parent_path();
    fs::rename(folder, m_root / "moved");
    EXPECT_FALSE(h->Flush());
    EXPECT_FALSE(h.Release());
    fs::rename(m_root / "moved", folder);
  }
  EXPECT_EQ(ReadFile(MachineStore()), before);

  // A full disk, faked with a file size limit: the store keeps its old content.
  pid_t child = StartChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto h = Open();
    if (!h->WriteString(std::string(200, 'x'), key, -1, -1, true)) return 2;
    if (h->Flush()) return 3;
    return h.Release() ? 4 : 0;
  });
  EXPECT_EQ(WaitChild(child), 0);
  EXPECT_EQ(ReadFile(MachineStore()), before);
  for (const auto& entry : fs::directory_iterator(MachineStore().parent_path())) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(name.ends_with(".conf") || name.ends_with(".conf.lock")) << "left behind: " << name;
  }
}

TEST_F(SettingsStoreTest, NestedHandlesShareAndTheLastOneRereads) {
  const ConfigKeyPair key{"General", "SaveSentPdlLimitInMb"};
  {
    auto outer = Open();
    auto inner = Open();
    EXPECT_EQ(outer->config(), inner->config());
    ASSERT_TRUE(inner->WriteUInt(50, key, -1));
    EXPECT_EQ(outer->ReadUInt(0, key, -1), 50u);
    EXPECT_TRUE(inner.Release());
    EXPECT_EQ(outer->ReadUInt(0, key, -1), 50u);
  }
  // With no handle open the store is read again, so another writer's change shows.
  WriteFile(MachineStore(), "[General]\nSaveSentPdlLimitInMb=77\n");
  EXPECT_EQ(Open()->ReadUInt(0, key, -1), 77u);
}

TEST_F(SettingsStoreTest, AnotherThreadWaitsForTheOpenHandle) {
  const ConfigKeyPair key{"General", "Counter"};
  std::atomic<bool> released{false};
  auto h = Open();
  std::thread other([&] {
    auto mine = Open();
    EXPECT_TRUE(released.load());
    EXPECT_EQ(mine->ReadUInt(0, key, -1), 1u);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(h->WriteUInt(1, key, -1));
  released = true;
  (void)h.Release();
  other.join();
}

TEST_F(SettingsStoreTest, TwoProcessesWritingAtOnceKeepBothSetsOfKeys) {
  constexpr int kWrites = 150;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  auto writer = [&](int id) {
    return StartChild([&, id] {
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) < 0) return 2;  // start together
      const ConfigKeyPair key{"Proc%%%", "Key%%%"};
      for (int i = 0; i < kWrites; ++i) {
        auto h = Open();
        if (!h->WriteUInt(i, key, id, i) || !h.Release()) return 1;
      }
      return 0;
    });
  };
  pid_t a = writer(0), b = writer(1);
  close(go[0]);
  close(go[1]);  // both readers see end of file at once
  EXPECT_EQ(WaitChild(a), 0);
  EXPECT_EQ(WaitChild(b), 0);

  auto h = Open();
  const ConfigKeyPair key{"Proc%%%", "Key%%%"};
  int kept = 0;
  for (int id = 0; id < 2; ++id)
    for (int i = 0; i < kWrites; ++i) kept += h->ReadUInt(9999, key, id, i) == static_cast<std::uint32_t>(i);
  EXPECT_EQ(kept, 2 * kWrites);
}

// A holds the store open while B writes, then A writes back. Only the lock
// keeps B's value: without it A never sees B's write and overwrites it.
TEST_F(SettingsStoreTest, WithoutTheFileLockAWriteIsLost) {
  const ConfigKeyPair key{"General", "%%%"};
  struct Case {
    bool locking;
    int waitMs;  // with the lock B cannot finish while A holds the store
    bool bKept;
  } cases[] = {{false, 20000, false}, {true, 300, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locking);
    TearDown();
    SetUp();
    SetSettingsFileLocking(c.locking);
    int aOpen[2], bDone[2];
    ASSERT_EQ(pipe(aOpen), 0);
    ASSERT_EQ(pipe(bDone), 0);
    pid_t a = StartChild([&] {
      auto h = Open();
      if (!h->WriteUInt(1, key, -1, 0)) return 1;
      if (write(aOpen[1], "a", 1) != 1) return 2;
      pollfd p{bDone[0], POLLIN, 0};
      poll(&p, 1, c.waitMs);
      return h.Release() ? 0 : 3;
    });
    pid_t b = StartChild([&] {
      char ch;
      if (read(aOpen[0], &ch, 1) != 1) return 2;
      auto h = Open();
      if (!h->WriteUInt(1, key, -1, 1) || !h.Release()) return 1;
      return write(bDone[1], "b", 1) == 1 ? 0 : 3;
    });
    for (int fd : {aOpen[0], aOpen[1], bDone[0], bDone[1]}) close(fd);
    EXPECT_EQ(WaitChild(b), 0);
    EXPECT_EQ(WaitChild(a), 0);
    SetSettingsFileLocking(true);
    auto h = Open();
    EXPECT_EQ(h->ReadUInt(0, key, -1, 0), 1u);
    EXPECT_EQ(h->ReadUInt(0, key, -1, 1), c.bKept ? 1u : 0u);
    (void)h.Release();
  }
}

TEST_F(SettingsStoreTest, ExportFileUsesCrLfAndBelongsToTheCaller) {
  const ConfigKeyPair text{"General", "MoveProcessedFilesPath"};
  const ConfigKeyPair flag{"General", "SaveSentPdl"};
  const fs::path path = m_root / "export.hfcfg";
  auto file = SettingsConfig::NewFile(path.string());
  {
    auto h = OpenSettings(kApp, kVendor, "/", file.get());
    ASSERT_TRUE(h->WriteString("Sent Files", text, -1, -1, true));
  }  // the last handle writes the file and leaves the object to its owner
  {
    auto h = OpenSettings(kApp, kVendor, "/", file.get());
    ASSERT_TRUE(h->WriteBool(true, flag, -1, -1));
    ASSERT_TRUE(h.Release());
  }
  EXPECT_EQ(ReadFile(path), "[General]\r\nMoveProcessedFilesPath=" + EncodeSettingText("Sent Files") +
                                "\r\nSaveSentPdl=1\r\n");
  EXPECT_FALSE(fs::exists(MachineStore()));  // the store is left alone

  // Files come back with either line end, a byte-order mark or stray lines.
  WriteFile(path, "\xEF\xBB\xBFjunk\r\n[General]\r\nSaveSentPdl=1\nMoveProcessedFilesPath=" +
                      EncodeSettingText("Gesendet") + "\r\n");
  auto loaded = SettingsConfig::LoadFile(path.string());
  ASSERT_NE(loaded, nullptr);
  auto h = OpenSettings(kApp, kVendor, "/", loaded.get());
  EXPECT_TRUE(h->ReadBool(false, flag, -1, -1));
  EXPECT_EQ(h->ReadString("", text, -1, -1, true), "Gesendet");
  (void)h.Release();
  // A file saved as UTF-16 by some other editor.
  std::string utf16 = "\xFF\xFE";
  for (char ch : std::string("[General]\r\nSaveSentPdl=1\r\n")) utf16 += std::string{ch, '\0'};
  WriteFile(path, utf16);
  loaded = SettingsConfig::LoadFile(path.string());
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(OpenSettings(kApp, kVendor, "/", loaded.get())->ReadBool(false, flag, -1, -1));

  EXPECT_EQ(SettingsConfig::LoadFile((m_root / "missing.hfcfg").string()), nullptr);
  EXPECT_EQ(SettingsConfig::LoadFile(m_root.string()), nullptr);  // a folder
}

// Hostile files are refused whole: a FIFO (which would block the open), and
// groups nested so deep that the parser's recursion would overflow the stack.
TEST_F(SettingsStoreTest, HostileFilesAreRefusedWithoutHangOrCrash) {
  const fs::path fifo = m_root / "pipe.hfcfg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(SettingsConfig::LoadFile(fifo.string()), nullptr);

  std::string deep = "[a";
  for (int i = 0; i < 200000; ++i) deep += "/a";
  deep += "]\nx=1\n";
  const fs::path path = m_root / "deep.hfcfg";
  WriteFile(path, deep);
  EXPECT_EQ(SettingsConfig::LoadFile(path.string()), nullptr);

  // The same text as the machine store is not written over, and no other
  // store takes its place: it comes back as not usable.
  WriteFile(MachineStore(), deep);
  {
    auto h = Open();
    EXPECT_FALSE(h->IsConfigOk());
    EXPECT_FALSE(h->WriteUInt(1, {"General", "Language"}, -1));
    (void)h.Release();
  }
  EXPECT_EQ(ReadFile(MachineStore()), deep);
  EXPECT_FALSE(fs::exists(UserStore()));
}

std::string DamagedStore(const std::string& name) {
  return ReadFile(fs::path(CORVADA_TEST_FIXTURES) / "damaged_stores" / name);
}

// Stores as hand-editing and other editors leave them. Each opens; a usable
// one keeps every value through a save (a repeated key its later value, with
// one line left), and one that cannot be read whole is never written and is
// reported once however often it is opened.
TEST_F(SettingsStoreTest, DamagedStoresOpenAndLoseNothing) {
  struct Case {
    const char* file;
    bool usable;
    std::vector<std::pair<std::string, std::string>> values;  // read before and after a save
    const char* once;                                         // a line the saved file holds exactly once
  };
  const Case cases[] = {
      {"two_general.conf",
       true,
       {{"/General/Language", "2"}, {"/General/SaveSentPdl", "1"}, {"/HotFolder/Count", "0"}},
       "[General]\n"},
      {"empty_key.conf", true, {{"/General/Language", "2"}}, "Language=2\n"},
      {"lone_surrogate_utf16.conf",
       true,
       {{"/General/Language", "2"}, {"/General/ReplaceModelName", "A\uFFFDB"}},
       "[General]\n"},
      {"duplicate_path0.conf", true, {{"/HotFolder/Path0", EncodeSettingText("/srv/new")}}, "Path0="},
      {"cut_utf32.conf", false, {{"/General/Language", "2"}}, nullptr},
      {"header_after_cr.conf", false, {}, nullptr},
      {"header_after_vt.conf", false, {}, nullptr},
      {"header_escaped_bracket.conf", false, {}, nullptr},
  };
  const ConfigKeyPair marker{"General", "Marker"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(m_machine);
    fs::remove_all(m_user);
    ForgetReportedNotices();
    int notices = 0;
    SetNoticeHandler(
        [&](NoticeKind kind, const std::string&) { notices += kind == NoticeKind::StoreUnreadable; });
    const std::string original = DamagedStore(c.file);
    WriteFile(MachineStore(), original);
    for (int round = 0; round < 2; ++round) {
      auto h = Open();
      EXPECT_EQ(h->IsConfigOk(), c.usable);
      for (const auto& [path, value] : c.values)
        EXPECT_EQ(h->ReadUtf8StringAt("<absent>", path), value) << path;
      EXPECT_EQ(h->WriteUInt(7, marker, -1), c.usable);
      EXPECT_TRUE(h.Release());  // nothing is pending on a store that took no write
    }
    SetNoticeHandler({});
    EXPECT_FALSE(fs::exists(UserStore()));
    const std::string saved = ReadFile(MachineStore());
    if (!c.usable) {
      EXPECT_EQ(saved, original);
      EXPECT_EQ(notices, 1);
      continue;
    }
    EXPECT_EQ(notices, 0);
    auto h = Open();
    EXPECT_EQ(h->ReadUInt(0, marker, -1), 7u);
    for (const auto& [path, value] : c.values)
      EXPECT_EQ(h->ReadUtf8StringAt("<absent>", path), value) << path;
    const auto first = saved.find(c.once);
    EXPECT_NE(first, std::string::npos) << saved;
    EXPECT_EQ(saved.find(c.once, first + 1), std::string::npos) << saved;
  }
}

// The header tricks at the depth that once overflowed wxFileConfig's stack.
TEST_F(SettingsStoreTest, DeepHeadersAreMeasuredAsTheParserReadsThem) {
  std::string levels;
  for (int i = 0; i < 200000; ++i) levels += "/a";
  const std::string tricks[] = {"[x]\r[a" + levels + "]\rk=1\r", "\v[a" + levels + "]\nk=1\n",
                                "[a\\]" + levels + "]\nk=1\n", "\u3000[a" + levels + "]\nk=1\n",
                                "[a\\/a\\/" + levels + "]\nk=1\n"};
  for (const std::string& text : tricks) {
    SCOPED_TRACE(text.substr(0, 8));
    const fs::path path = m_root / "deep.hfcfg";
    WriteFile(path, text);
    EXPECT_EQ(SettingsConfig::LoadFile(path.string()), nullptr);
  }
  // 64 levels are still read.
  std::string ok = "[a";
  for (int i = 0; i < 64; ++i) ok += "/a";
  WriteFile(m_root / "ok.hfcfg", "\v" + ok + "]\r\nk=1\r\n");
  auto loaded = SettingsConfig::LoadFile((m_root / "ok.hfcfg").string());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(OpenSettings(kApp, kVendor, "/", loaded.get())->ReadUtf8StringAt("", "/" + ok.substr(1) + "/k"),
            "1");
}

TEST_F(SettingsStoreTest, CorruptStoreKeepsWhatItCannotRead) {
  // One bad byte must not change how the rest of the file reads.
  WriteFile(MachineStore(),
            "this line means nothing\n[General\nLanguage=3\n[Hot\xFF]\nx=\xC3\0y\n[General]\n"
            "ReplaceModelName=Modèle=Model\n"s);
  const ConfigKeyPair language{"General", "Language"};
  const ConfigKeyPair count{"HotFolder", "Count"};
  {
    auto h = Open();
    EXPECT_TRUE(h->IsConfigOk());
    (void)h->ReadUInt(0, language, -1);
    ASSERT_TRUE(h->WriteUInt(2, count, -1));
    ASSERT_TRUE(h.Release());
  }
  const std::string after = ReadFile(MachineStore());
  EXPECT_NE(after.find("this line means nothing\n"), std::string::npos) << after;
  EXPECT_NE(after.find("Language=3\n"), std::string::npos) << after;
  EXPECT_NE(after.find("[Hot\uFFFD]\nx=\uFFFD\uFFFDy\n"), std::string::npos) << after;
  auto h = Open();
  EXPECT_EQ(h->ReadUInt(0, count, -1), 2u);
  EXPECT_EQ(h->ReadUtf8StringAt("", "/General/ReplaceModelName"), "Modèle=Model");
}

// wxFileConfig takes names that differ only in case for one: such groups and
// keys are merged as it reads them (the later value wins), so a save keeps
// every value and nothing trips the library's checks.
TEST_F(SettingsStoreTest, NamesDifferingInCaseAreOneNameAcrossASave) {
  AssertRecorder asserts;
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::string> once;  // lines (compared without case) the saved file holds exactly once
  };
  const Case cases[] = {
      {"[HotFolder]\nPath0=old\npath0=new\n", {{"/HotFolder/Path0", "new"}}, {"path0="}},
      {"[HotFolder]\nCount=1\nPath0=a\n[hotfolder]\nCOUNT=2\nPath1=b\n",
       {{"/HotFolder/Count", "2"}, {"/HotFolder/Path0", "a"}, {"/hotfolder/path1", "b"}},
       {"[hotfolder]", "count="}},
      {"[JobSettings/Printer0]\nDisplayName=A\n[General]\nLanguage=1\n[jobsettings/PRINTER0]\n"
       "displayname=B\nPrinterId=C\n[GENERAL]\nlanguage=2\n",
       {{"/JobSettings/Printer0/DisplayName", "B"},
        {"/JobSettings/Printer0/PrinterId", "C"},
        {"/General/Language", "2"}},
       {"[jobsettings/printer0]", "[general]", "displayname=", "language="}},
  };
  const ConfigKeyPair marker{"General", "Marker"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fs::remove_all(m_machine);
    WriteFile(MachineStore(), c.text);
    for (int round = 0; round < 2; ++round) {  // the load, then the load after the save
      auto h = Open();
      for (const auto& [path, value] : c.values)
        EXPECT_EQ(h->ReadUtf8StringAt("<absent>", path), value) << path;
      EXPECT_TRUE(h->WriteUInt(7 + round, marker, -1));
      EXPECT_TRUE(h.Release());
    }
    std::string saved = ReadFile(MachineStore());
    std::string lower = saved;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const std::string& line : c.once) {
      const auto first = lower.find(line);
      EXPECT_NE(first, std::string::npos) << saved;
      EXPECT_EQ(lower.find(line, first + 1), std::string::npos) << saved;
    }
    EXPECT_EQ(Open()->ReadUInt(0, marker, -1), 8u);
  }
  EXPECT_TRUE(asserts.Seen().empty()) << asserts.Seen().front();
}

// wxFileConfig makes a key written "!Name" immutable (every later write of it
// is dropped, though reported done) and splits "[./a]" into the group ".a",
// like "[.a]". The store reads such text as the library does and leaves it
// so that what the program writes afterwards sticks and no check of the
// library fires.
TEST_F(SettingsStoreTest, ImmutableKeysAndDottedHeadersReadAsTheParserDoesAndTakeWrites) {
  AssertRecorder asserts;
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, std::string>> values;  // as read before the write
    std::string written;                                      // a key written, then read back
  };
  const Case cases[] = {
      {"[General]\n!Language=3\n", {{"/General/Language", "3"}}, "/General/Language"},
      {"[General]\n!Language=3\nLanguage=4\n", {{"/General/Language", "3"}}, "/General/Language"},
      {"[General]\nLanguage=4\n!Language=3\n", {{"/General/Language", "4"}}, "/General/Language"},
      {"[General]\n  \\!ReplaceModelName=A=B\n",
       {{"/General/ReplaceModelName", "A=B"}},
       "/General/ReplaceModelName"},
      {"[JobSettings/Printer0/DriverConfig]\n!Mode=a\n",
       {{"/JobSettings/Printer0/DriverConfig/Mode", "a"}},
       "/JobSettings/Printer0/DriverConfig/Mode"},
      // "!!Language" is the key "!Language" to the library, which the program never writes.
      {"[General]\n!!Language=3\nLanguage=4\n", {{"/General/Language", "4"}}, "/General/Language"},
      {"[.a]\nx=1\n[./a]\ny=2\n", {{"/.a/x", "1"}, {"/.a/y", "2"}}, "/.a/x"},
      {"[a/./b]\nx=1\n[a/.b]\ny=3\n[./.]\nz=4\n",
       {{"/a/.b/x", "1"}, {"/a/.b/y", "3"}, {"/z", "4"}},
       "/a/.b/y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fs::remove_all(m_machine);
    WriteFile(MachineStore(), c.text);
    {
      auto h = Open();
      ASSERT_TRUE(h->IsConfigOk());
      for (const auto& [path, value] : c.values)
        EXPECT_EQ(h->ReadUtf8StringAt("<absent>", path), value) << path;
      EXPECT_TRUE(h->WriteUtf8StringAt("written", c.written));
      EXPECT_TRUE(h.Release());
    }
    const std::string saved = ReadFile(MachineStore());
    auto h = Open();
    EXPECT_EQ(h->ReadUtf8StringAt("<absent>", c.written), "written") << saved;
    for (const auto& [path, value] : c.values) {
      if (path == c.written) continue;
      EXPECT_EQ(h->ReadUtf8StringAt("<absent>", path), value) << path;
    }
  }
  EXPECT_TRUE(asserts.Seen().empty()) << asserts.Seen().front();
}

// A key whose name starts with '[' (or ';', '#') keeps its immutable mark:
// without it the line would be read as a header or a comment, and a second
// header of the group trips the library's checks and loses the real one.
TEST_F(SettingsStoreTest, AKeyLineNeverBecomesAHeader) {
  AssertRecorder asserts;
  const ConfigKeyPair language{"General", "Language"};
  struct Case {
    std::string text;
    const char* markedKey;   // the key as the group lists it
    const char* moveTarget;  // the group's key after it; null when none
  };
  const Case cases[] = {
      {"\t[General]\n![/general]=2", "[/general]", nullptr},
      {"\t[General]\n![/general]=2\nMoveProcessedFilesPath=Done\n", "[/general]", "Done"},
      {"[General]\n\\![x]=1\nMoveProcessedFilesPath=Done\n", "[x]", "Done"},
      {"[General]\n!;x=1\nMoveProcessedFilesPath=Done\n", ";x", "Done"},
  };
  ASSERT_EQ(cases[0].text.size(), 24u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // As an export file: read alike.
    const fs::path exported = m_root / "marked.hfcfg";
    WriteFile(exported, c.text);
    auto loaded = SettingsConfig::LoadFile(exported.string());
    ASSERT_NE(loaded, nullptr);
    std::vector<std::string> keys{c.markedKey};
    if (c.moveTarget) keys.push_back("MoveProcessedFilesPath");
    EXPECT_EQ(OpenSettings(kApp, kVendor, "/", loaded.get())->EntryNames("/General"), keys);

    fs::remove_all(m_machine);
    WriteFile(MachineStore(), c.text);
    for (int round = 0; round < 2; ++round) {  // the load, then the load after the save
      auto h = Open();
      ASSERT_TRUE(h->IsConfigOk());
      EXPECT_EQ(h->GroupNames("/"), std::vector<std::string>{"General"});
      if (c.moveTarget) {
        EXPECT_EQ(h->ReadUtf8StringAt("<absent>", "/General/MoveProcessedFilesPath"), c.moveTarget);
      }
      std::vector<std::string> names = h->EntryNames("/General");
      EXPECT_NE(std::find(names.begin(), names.end(), c.markedKey), names.end());
      EXPECT_TRUE(h->WriteUInt(3 + round, language, -1));
      EXPECT_TRUE(h.Release());
    }
    const std::string saved = ReadFile(MachineStore());
    EXPECT_NE(saved.find("[General]\n"), std::string::npos) << saved;
    EXPECT_EQ(Open()->ReadUInt(0, language, -1), 4u) << saved;
  }
  EXPECT_TRUE(asserts.Seen().empty()) << asserts.Seen().front();
}

// wxFileConfig's parse takes minutes for a million keys: a file with more
// bytes, lines, keys or groups than any real configuration is refused before
// it is parsed, as an export and as the store (which is then left as it is).
TEST_F(SettingsStoreTest, FilesBeyondAnyRealConfigurationAreRefusedBeforeTheParse) {
  auto numbered = [](const std::string& head, std::size_t count, const std::string& line) {
    std::string text = head;
    text.reserve(head.size() + count * (line.size() + 10));
    const char* end = line.starts_with('[') ? "]\n" : "=1\n";
    for (std::size_t i = 0; i < count; ++i) text.append(line).append(std::to_string(i)).append(end);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    TextId why = TextId::MSG_LBL_NOTICE_STORE_TOOMANY;
  };
  const Case cases[] = {
      {"a million keys", numbered("[JobSettings/Printer0]\n", 1000000, "PrinterDriverData"),
       TextId::MSG_LBL_NOTICE_STORE_TOOLARGE},
      {"50,001 keys", numbered("[HotFolder]\n", 50001, "Path")},
      {"10,001 groups", numbered("", 10001, "[JobSettings/Printer")},
      // The library makes a group of each level: 159 headers build 10,017.
      {"10,017 groups by level",
       [] {
         std::string levels;
         for (int i = 0; i < 62; ++i) levels += "/a";
         std::string text;
         for (int i = 0; i < 159; ++i) text += "[g" + std::to_string(i) + levels + "]\nk=1\n";
         return text;
       }()},
      {"100,001 lines", "[General]\nLanguage=2\n" + std::string(100001, '\n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = m_root / "hostile.hfcfg";
    WriteFile(path, c.text);
    EXPECT_EQ(SettingsConfig::LoadFile(path.string()), nullptr);

    fs::remove_all(m_machine);
    WriteFile(MachineStore(), c.text);
    UnreadableNotices notices;
    {
      auto h = Open();
      EXPECT_FALSE(h->IsConfigOk());
      EXPECT_EQ(h->ReadUInt(9, {"General", "Language"}, -1), 9u);
      EXPECT_FALSE(h->WriteUInt(1, {"General", "Language"}, -1));
      (void)h.Release();
    }
    // The notice says why: its size, or its count of lines, keys or groups.
    EXPECT_EQ(notices.texts, std::vector<std::string>{StoreNotice(c.why)});
    EXPECT_EQ(fs::file_size(MachineStore()), c.text.size()) << "left as it was";
    EXPECT_FALSE(fs::exists(UserStore()));
  }
  // Levels shared by several headers are one group: 9,999 printers and their
  // parent are 10,000.
  const fs::path most = m_root / "most.hfcfg";
  WriteFile(most, numbered("", 9999, "[JobSettings/Printer"));
  EXPECT_NE(SettingsConfig::LoadFile(most.string()), nullptr);
  // Larger than any configuration: refused by its size, however few its lines.
  const fs::path big = m_root / "big.hfcfg";
  WriteFile(big, "[General]\nLanguage=2\n");
  fs::resize_file(big, (4u << 20) + 1);
  EXPECT_EQ(SettingsConfig::LoadFile(big.string()), nullptr);
}

// Each refusal tells its own reason, in every language of the text table: a
// store of ten thousand small groups (1.5 MB) is not called too large.
TEST_F(SettingsStoreTest, ARefusedStoreIsToldWhyInEveryLanguage) {
  std::string groups;
  for (int i = 0; i < 10001; ++i) groups += "[JobSettings/Printer" + std::to_string(i) + "]\nk=1\n";
  ASSERT_LT(groups.size(), 4u << 20);
  const int before = SelectLanguage();
  for (int language = 0; language < kBuiltInLanguageCount; ++language) {
    SCOPED_TRACE(language);
    SelectLanguage(language);
    for (const bool tooLarge : {false, true}) {
      fs::remove_all(m_machine);
      WriteFile(MachineStore(), groups);
      if (tooLarge) fs::resize_file(MachineStore(), (4u << 20) + 1);
      UnreadableNotices notices;
      {
        auto h = Open();
        EXPECT_FALSE(h->IsConfigOk());
        (void)h.Release();
      }
      const TextId why =
          tooLarge ? TextId::MSG_LBL_NOTICE_STORE_TOOLARGE : TextId::MSG_LBL_NOTICE_STORE_TOOMANY;
      const std::string expected = SubstituteArguments(WideToUtf8(TranslateText(language, why)),
                                                       std::vector<std::string>{MachineStore().string()});
      EXPECT_EQ(notices.texts, std::vector<std::string>{expected});
    }
    // Every language words the two reasons apart.
    EXPECT_NE(TranslateText(language, TextId::MSG_LBL_NOTICE_STORE_TOOMANY),
              TranslateText(language, TextId::MSG_LBL_NOTICE_STORE_TOOLARGE));
  }
  SelectLanguage(before);
}

// A store kept as a symbolic link (dotfile managers link ~/.config files
// into a repository) stays a link: every save replaces the file it ends in,
// from a temporary file in that file's folder.
TEST_F(SettingsStoreTest, AStoreThatIsALinkStaysOneAndItsTargetTakesTheSaves) {
  const ConfigKeyPair key{"General", "Language"};
  const fs::path repo = m_root / "dotfiles";
  const fs::path target = repo / "store.conf";
  struct Case {
    const char* name;
    std::function<void()> link;  // makes MachineStore() a link that ends in target
    std::uint32_t before;        // read before the save; 0: absent
  };
  const Case cases[] = {
      {"relative link",
       [&] { fs::create_symlink(fs::relative(target, MachineStore().parent_path()), MachineStore()); }, 1},
      {"chain of two links",
       [&] {
         fs::create_symlink(target, repo / "alias.conf");
         fs::create_symlink(repo / "alias.conf", MachineStore());
       },
       1},
      {"link to a file not made yet",
       [&] {
         fs::remove(target);
         fs::create_symlink(target, MachineStore());
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_machine);
    fs::remove_all(repo);
    WriteFile(target, "[General]\nLanguage=1\n");
    fs::create_directories(MachineStore().parent_path());
    c.link();
    for (std::uint32_t value : {2u, 3u}) {  // the first save, and the one after it
      auto h = Open();
      ASSERT_TRUE(h->IsConfigOk());
      EXPECT_EQ(h->ReadUInt(0, key, -1), value == 2 ? c.before : 2u);
      EXPECT_TRUE(h->WriteUInt(value, key, -1));
      EXPECT_TRUE(h.Release());
    }
    EXPECT_TRUE(fs::is_symlink(MachineStore()));
    EXPECT_EQ(ReadFile(target), "[General]\nLanguage=3\n");
    // No temporary file is left in either folder.
    for (const fs::path& folder : {repo, MachineStore().parent_path()})
      for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(".XXXXXX"), std::string::npos);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(repo))
      files += fs::is_regular_file(entry.symlink_status()) ? 1 : 0;
    EXPECT_EQ(files, 1u) << "only the target";
    EXPECT_FALSE(fs::exists(UserStore()));
  }
}

// A store that is no regular file (a FIFO, a link to a device) is left alone
// like a store too large to read, and the user is told so, once.
TEST_F(SettingsStoreTest, AStoreThatIsNoRegularFileIsLeftAloneAndReported) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_machine);
    fs::create_directories(MachineStore().parent_path());
    c.make(MachineStore());
    UnreadableNotices notices;
    for (int round = 0; round < 2; ++round) {
      auto h = Open();
      EXPECT_FALSE(h->IsConfigOk());
      EXPECT_EQ(h->ReadUInt(9, {"General", "Language"}, -1), 9u);
      EXPECT_FALSE(h->WriteUInt(1, {"General", "Language"}, -1));
      (void)h.Release();  // nothing was written: no save to check
    }
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_NE(notices.texts[0].find(MachineStore().string()), std::string::npos) << notices.texts[0];
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(MachineStore())));
    EXPECT_FALSE(fs::exists(UserStore()));
  }
}

// The parsed store is used again while its file is unchanged; any change to
// the file, and every write of this process, makes the next opening read it.
TEST_F(SettingsStoreTest, TheParseIsKeptWhileTheFileIsUnchanged) {
  const ConfigKeyPair key{"General", "Language"};
  struct Case {
    const char* change;
    std::function<void(const fs::path&)> apply;
    std::uint32_t value;  // read after the change
    bool reread;
  };
  const Case cases[] = {
      {"none", [](const fs::path&) {}, 1, false},
      {"rewritten in place, longer", [](const fs::path& p) { WriteFile(p, "[General]\nLanguage=22\n"); }, 22,
       true},
      {"replaced by a rename",
       [](const fs::path& p) {
         WriteFile(p.string() + ".new", "[General]\nLanguage=3\n");
         fs::rename(p.string() + ".new", p);
       },
       3, true},
      {"same size, new time",
       [](const fs::path& p) {
         WriteFile(p, "[General]\nLanguage=4\n");
         const timespec times[2] = {{1000, 0}, {1000, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
       },
       4, true},
      {"removed", [](const fs::path& p) { fs::remove(p); }, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    WriteFile(MachineStore(), "[General]\nLanguage=1\n");
    std::uint64_t generation = 0;
    {
      auto h = Open();
      ASSERT_EQ(h->ReadUInt(0, key, -1), 1u);
      generation = h->config()->Generation();
    }
    c.apply(MachineStore());
    auto h = Open();
    EXPECT_EQ(h->ReadUInt(0, key, -1), c.value);
    EXPECT_EQ(h->config()->Generation() != generation, c.reread);
  }
  // A write of this process: the next opening uses what was written, without
  // reading the file again, and reads it once another process changed it.
  WriteFile(MachineStore(), "[General]\nLanguage=1\n");
  std::uint64_t generation = 0;
  {
    auto h = Open();
    ASSERT_TRUE(h->WriteUInt(5, key, -1));
    generation = h->config()->Generation();
    ASSERT_TRUE(h.Release());
  }
  {
    auto h = Open();
    EXPECT_EQ(h->ReadUInt(0, key, -1), 5u);
    EXPECT_EQ(h->config()->Generation(), generation);
  }
  EXPECT_EQ(Open()->config()->Generation(), generation);
  ASSERT_EQ(WaitChild(StartChild([&] {
              auto h = Open();
              return h->WriteUInt(6, key, -1) && h.Release() ? 0 : 1;
            })),
            0);
  auto h = Open();
  EXPECT_EQ(h->ReadUInt(0, key, -1), 6u);
  EXPECT_NE(h->config()->Generation(), generation);
}

// Neither lock is waited for without a limit. A handle that waited in vain
// still reads the store as it stands, but refuses to write, so no save is
// reported done and nothing of the holder's is overwritten.
TEST_F(SettingsStoreTest, ABusyLockEndsTheWaitAndRefusesWrites) {
  const ConfigKeyPair key{"General", "Language"};
  WriteFile(MachineStore(), "[General]\nLanguage=1\n");
  struct Case {
    const char* holder;
    bool otherProcess;
  };
  for (const Case& c : {Case{"another process", true}, Case{"another thread", false}}) {
    SCOPED_TRACE(c.holder);
    ForgetReportedNotices();
    int notices = 0;
    SetNoticeHandler([&](NoticeKind, const std::string&) { ++notices; });
    int held[2], done[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(done), 0);
    auto hold = [&] {
      auto h = Open();
      if (write(held[1], "h", 1) != 1) return 1;
      char ch;
      return read(done[0], &ch, 1) == 1 ? 0 : 2;
    };
    pid_t child = -1;
    std::thread thread;
    if (c.otherProcess)
      child = StartChild(hold);
    else
      thread = std::thread(hold);
    char ch;
    ASSERT_EQ(read(held[0], &ch, 1), 1);
    {
      // The wait is given to the opening, or to every opening of the thread.
      std::optional<ScopedSettingsWait> threadWait;
      if (!c.otherProcess) threadWait.emplace(std::chrono::milliseconds(200));
      auto h =
          c.otherProcess ? OpenSettings(kApp, kVendor, "/", nullptr, std::chrono::milliseconds(200)) : Open();
      ASSERT_TRUE(h);
      EXPECT_TRUE(h->LockTimedOut());
      EXPECT_FALSE(h->IsConfigOk());
      EXPECT_EQ(h->ReadUInt(0, key, -1), 1u);
      EXPECT_FALSE(h->WriteUInt(9, key, -1));
      // A nested opening shares the handle's content without waiting again.
      auto nested = Open();
      EXPECT_EQ(nested->config(), h->config());
    }
    EXPECT_EQ(notices, 1);
    ASSERT_EQ(write(done[1], "d", 1), 1);
    if (c.otherProcess)
      EXPECT_EQ(WaitChild(child), 0);
    else
      thread.join();
    for (int fd : {held[0], held[1], done[0], done[1]}) close(fd);
    SetNoticeHandler({});
    auto h = Open();
    EXPECT_FALSE(h->LockTimedOut());
    EXPECT_EQ(h->ReadUInt(0, key, -1), 1u);
    EXPECT_TRUE(h->WriteUInt(2, key, -1));
    EXPECT_TRUE(h.Release());
    EXPECT_EQ(Open()->ReadUInt(0, key, -1), 2u);
    ASSERT_TRUE(Open()->WriteUInt(1, key, -1));
  }
}

}  // namespace

}  // namespace corvada
