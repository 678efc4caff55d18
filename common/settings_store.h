// The settings store: every configuration value of the program, kept in an
// INI file through wxFileConfig.
//
// The store lives in the machine folder (`<first of $XDG_CONFIG_DIRS>/<vendor>/
// <app>.conf`) when that can be written, else in the user's folder
// (`$XDG_CONFIG_HOME/<vendor>/<app>.conf`). Every access goes through a
// SettingsHandle: it holds the process-wide settings lock for its whole life,
// and the outermost handle of a store also holds an flock on a lock file beside
// it, so the main program, command-line printing and the file-manager extension
// never lose each other's writes. Neither lock is waited for without a limit:
// a handle that could not get them within its wait reads the file as it
// stands (it is only ever replaced whole, by a rename) and refuses every write,
// so saves through it fail. A store is read when its first handle opens and
// written (temporary file renamed over it) when a handle that changed it is
// released; the parsed content, also after a write of its own, is kept and
// used again while the file stays unchanged (same inode, size, modification
// and change times).
//
// Texts are UTF-8. "Encoded" texts are stored as the standard base64 of their
// UTF-8 bytes, numbers as signed 32-bit decimals, 64-bit dates as decimal text
// and binary blocks as base64.
//
// Handles are not shared between threads: the thread that opens one releases it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/buffers.h"
#include "common/locks.h"

class wxFileConfig;

namespace corvada {

// How long an opening waits for each lock by default.
inline constexpr std::chrono::milliseconds kSettingsLockWait{5000};

// Style word of a configuration object. These are the store's own bits; they
// are never passed to wxFileConfig, whose style flags use the same values for
// other meanings.
enum SettingsStyle : std::uint32_t {
  kSettingsLocalStore = 0x01,   // always set for the store's own objects
  kSettingsFirstChoice = 0x10,  // the first probe won (reported to plug-ins)
  kSettingsMachineStore = 0x20,
};

// One row of the configuration-key table: a group path relative to the
// handle's base path ("JobSettings/Printer%%%") and an entry name, or null for
// a row that names a group only. Either may hold "%%%".
struct ConfigKeyPair {
  const char* path;
  const char* key;
};

// Replaces every "%%%" in name by number written as an unsigned 32-bit decimal
// (-1 reads 4294967295).
[[nodiscard]] std::string ExpandConfigName(std::string_view name, int number);

// Base64 of the text's bytes; the empty text stays empty.
[[nodiscard]] std::string EncodeSettingText(std::string_view text);
// The reverse. Text that is not whole base64, decodes to nothing or is not
// UTF-8 gives the empty text; bytes from the first NUL on are dropped.
[[nodiscard]] std::string DecodeSettingText(std::string_view text);

// Folders the stores live under, from the XDG variables read at each call:
// the first absolute folder of $XDG_CONFIG_DIRS (default /etc/xdg) and
// $XDG_CONFIG_HOME (default ~/.config).
[[nodiscard]] std::string MachineConfigFolder();
[[nodiscard]] std::string UserConfigFolder();

// A configuration object: the parsed content of one INI file and where it goes
// back to. The store's own objects come from GetCachedConfig; an export file is
// one the caller makes with NewFile or LoadFile and passes to OpenSettings.
class SettingsConfig {
 public:
  // An empty export file that Flush writes to path (UTF-8, CR LF line ends).
  [[nodiscard]] static std::unique_ptr<SettingsConfig> NewFile(const std::string& path);
  // An existing export file (encoding detected, any line ends); null when it
  // cannot be read, is not a regular file, nests groups deeper than 64 levels,
  // or is larger (4 MiB; 50,000 keys, 10,000 groups, each level of a header's
  // path counted as the parser makes a group of it, or 100,000 lines) than any
  // real configuration: such a file is refused before it is parsed. Flush
  // writes it back only after a change.
  [[nodiscard]] static std::unique_ptr<SettingsConfig> LoadFile(const std::string& path);

  ~SettingsConfig();
  SettingsConfig(const SettingsConfig&) = delete;
  SettingsConfig& operator=(const SettingsConfig&) = delete;

  // SettingsStyle bits; 0 for an export file.
  [[nodiscard]] std::uint32_t Style() const { return m_style; }
  // Whether writes can reach the file: for a store, that its folder could be
  // created and written and the file read.
  [[nodiscard]] bool IsConfigOk() const { return m_ok; }
  [[nodiscard]] const std::string& FilePath() const { return m_path; }
  [[nodiscard]] const std::string& AppName() const { return m_app; }
  [[nodiscard]] const std::string& VendorName() const { return m_vendor; }
  [[nodiscard]] bool IsDirty() const { return m_dirty; }
  // True when the cross-process lock was held by another process for longer
  // than the opening would wait: the content is the file as it stood, and
  // nothing can be written.
  [[nodiscard]] bool LockTimedOut() const { return m_lockTimedOut; }
  // A number that changes whenever the content may differ: a new parse or a
  // change made here. Equal numbers mean equal content.
  [[nodiscard]] std::uint64_t Generation() const { return m_generation; }

  // Writes the content to a temporary file beside the target and renames it
  // over the target when anything changed. Returns false when the object
  // cannot be written or any step fails (the old file then stays as it was).
  bool Flush();

  [[nodiscard]] wxFileConfig& Config() { return *m_config; }
  void MarkDirty();

 private:
  friend std::shared_ptr<SettingsConfig> GetCachedConfig(std::string_view app, std::string_view vendor);
  friend struct SettingsStoreAccess;
  SettingsConfig();
  [[nodiscard]] static std::unique_ptr<SettingsConfig> ProbeStore(
      std::string_view app, std::string_view vendor, std::uint32_t style, bool lastChance,
      std::chrono::steady_clock::time_point deadline, bool takeLock);
  // kTooLarge: more bytes than any configuration; kTooMany: more lines, keys or groups.
  enum class ParseResult { kOk, kUnconvertible, kTooDeep, kTooLarge, kTooMany, kNotAFile };
  ParseResult Parse(std::string_view bytes);

  std::unique_ptr<wxFileConfig> m_config;
  std::string m_path;
  std::string m_app;
  std::string m_vendor;
  int m_lockFd = -1;  // flock held for the object's life; -1 when none
  std::uint32_t m_style = 0;
  bool m_ok = false;
  bool m_dirty = false;
  bool m_crlf = false;
  bool m_damaged = false;  // the file exists but was not read whole: never written
  bool m_lockTimedOut = false;
  bool m_private = false;   // read without the process lock; never cached
  bool m_replaced = false;  // a write of this object may have changed the file: its parse is not kept
  std::uint64_t m_generation = 0;
  struct Stamp {
    bool exists = false;
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    bool operator==(const Stamp&) const = default;
  };
  Stamp m_stamp;  // of the file the content was read from
  bool m_stampValid = false;
};

// The store's object for (app, vendor), shared by every handle open on it. When
// none is cached the machine store is probed (style 0x31, then 0x21), then the
// user store (0x11), then the machine store once more (0x21), and the last
// object is used whether it is ok or not, so the result is never null. The
// probe takes the cross-process lock and then reads the file, so every first
// handle sees the newest content. Callers use it only while a handle of theirs
// is open: a reference kept beyond the last handle keeps the object cached and
// its cross-process lock held.
[[nodiscard]] std::shared_ptr<SettingsConfig> GetCachedConfig(std::string_view app, std::string_view vendor);

// Tests turn the cross-process lock off to show what it prevents.
void SetSettingsFileLocking(bool enabled);

class SettingsHandle;

// Shared owner of a SettingsHandle.
class SettingsHandlePtr {
 public:
  SettingsHandlePtr() = default;
  explicit SettingsHandlePtr(std::shared_ptr<SettingsHandle> handle) : m_handle(std::move(handle)) {}

  [[nodiscard]] SettingsHandle* get() const { return m_handle.get(); }
  SettingsHandle* operator->() const { return m_handle.get(); }
  SettingsHandle& operator*() const { return *m_handle; }
  explicit operator bool() const { return m_handle != nullptr; }

  // Drops this reference. The last one flushes the configuration and closes
  // the handle; the result is false only when that flush failed.
  [[nodiscard]] bool Release();

 private:
  std::shared_ptr<SettingsHandle> m_handle;
};

// Opens a handle over the store of (app, vendor), or over external (which the
// handle never deletes) when given. basePath is the group all key paths start
// from ("/"). Waits while another thread has settings open and while another
// process holds the store's lock, in all at most about wait. When the wait
// ends first the handle still reads (the file as it stands, or a copy of its
// own when another thread of this process keeps the store) but refuses every
// write: IsConfigOk and LockTimedOut tell. Never null for the store.
// Without a wait, the wait of the thread's innermost ScopedSettingsWait, else
// kSettingsLockWait.
[[nodiscard]] SettingsHandlePtr OpenSettings(std::string_view app, std::string_view vendor,
                                             std::string_view basePath, SettingsConfig* external = nullptr,
                                             std::optional<std::chrono::milliseconds> wait = std::nullopt);

// Sets how long the openings of this thread that name no wait of their own
// wait, for the object's life (a background thread that must answer soon
// reads through the configuration operations with a short wait).
class ScopedSettingsWait {
 public:
  explicit ScopedSettingsWait(std::chrono::milliseconds wait);
  ~ScopedSettingsWait();
  ScopedSettingsWait(const ScopedSettingsWait&) = delete;
  ScopedSettingsWait& operator=(const ScopedSettingsWait&) = delete;

 private:
  std::optional<std::chrono::milliseconds> m_previous;
};

class SettingsHandle {
 public:
  ~SettingsHandle();
  SettingsHandle(const SettingsHandle&) = delete;
  SettingsHandle& operator=(const SettingsHandle&) = delete;

  [[nodiscard]] SettingsConfig* config() const { return m_config; }
  [[nodiscard]] const std::string& basePath() const { return m_basePath; }
  [[nodiscard]] std::uint32_t Style() const;
  [[nodiscard]] bool IsConfigOk() const;
  // Whether a lock could not be had within the wait (writes are refused).
  [[nodiscard]] bool LockTimedOut() const { return m_lockTimedOut; }
  // Writes pending changes now; false when that fails.
  [[nodiscard]] bool Flush();

  // Writes return false when nothing could be stored (no configuration, or a
  // store that cannot be written). Reads of an absent or unreadable value give
  // the default and never write it back.

  // Texts; encoded: base64 of the UTF-8 bytes.
  [[nodiscard]] std::string ReadString(std::string_view def, const ConfigKeyPair& pair, int pathNumber,
                                       int keyNumber, bool encoded);
  [[nodiscard]] bool WriteString(std::string_view value, const ConfigKeyPair& pair, int pathNumber,
                                 int keyNumber, bool encoded);
  [[nodiscard]] std::string ReadStringAt(std::string_view def, const std::string& entryPath, bool encoded);
  [[nodiscard]] bool WriteStringAt(std::string_view value, const std::string& entryPath, bool encoded);
  // Encoded texts by row.
  [[nodiscard]] std::string ReadUtf8String(std::string_view def, const ConfigKeyPair& pair, int pathNumber,
                                           int keyNumber);
  [[nodiscard]] bool WriteUtf8String(std::string_view value, const ConfigKeyPair& pair, int pathNumber,
                                     int keyNumber);
  [[nodiscard]] std::u16string ReadWideString(std::u16string_view def, const ConfigKeyPair& pair,
                                              int pathNumber, int keyNumber);
  [[nodiscard]] bool WriteWideString(std::u16string_view value, const ConfigKeyPair& pair, int pathNumber,
                                     int keyNumber);
  // Plain texts by full path.
  [[nodiscard]] std::string ReadUtf8StringAt(std::string_view def, const std::string& entryPath);
  [[nodiscard]] bool WriteUtf8StringAt(std::string_view value, const std::string& entryPath);

  // Stored as 1 or 0; any other number reads as true.
  [[nodiscard]] bool ReadBool(bool def, const ConfigKeyPair& pair, int pathNumber, int keyNumber);
  [[nodiscard]] bool WriteBool(bool value, const ConfigKeyPair& pair, int pathNumber, int keyNumber);

  // 32-bit numbers, stored as signed decimals (0xFFFFFFFF is "-1"); both signed
  // and unsigned forms read back. A text outside 32 bits reads as the default.
  [[nodiscard]] std::uint32_t ReadUInt(std::uint32_t def, const ConfigKeyPair& pair, int pathNumber,
                                       int keyNumber = -1);
  [[nodiscard]] bool WriteUInt(std::uint32_t value, const ConfigKeyPair& pair, int pathNumber,
                               int keyNumber = -1);

  // Signed 64-bit numbers as decimal text; a text that does not parse gives def.
  [[nodiscard]] std::int64_t ReadInt64(std::int64_t def, const ConfigKeyPair& pair, int pathNumber,
                                       int keyNumber);
  [[nodiscard]] bool WriteInt64(std::int64_t value, const ConfigKeyPair& pair, int pathNumber, int keyNumber);
  // JobSettings/Printer<n> "HiddenSinceDate"; absent or unparsable gives 0.
  [[nodiscard]] std::int64_t ReadHiddenSinceDate(int printerNumber);
  [[nodiscard]] bool WriteHiddenSinceDate(std::int64_t value, int printerNumber);

  // Binary blocks. A read first copies the default (when def is not null) into
  // buffer; it returns true and replaces buffer with the stored bytes when the
  // entry exists and decodes, and false otherwise.
  [[nodiscard]] bool ReadBinaryAt(const std::uint8_t* def, std::size_t defLength, ByteBuffer& buffer,
                                  const std::string& entryPath);
  [[nodiscard]] bool WriteBinaryAt(std::span<const std::uint8_t> bytes, const std::string& entryPath);
  [[nodiscard]] bool ReadBinary(const std::uint8_t* def, std::size_t defLength, ByteBuffer& buffer,
                                const ConfigKeyPair& pair, int pathNumber, int keyNumber);
  [[nodiscard]] bool WriteBinary(std::span<const std::uint8_t> bytes, const ConfigKeyPair& pair,
                                 int pathNumber, int keyNumber);
  // General "MainWindowPositions"; whatever length is stored is returned.
  [[nodiscard]] bool ReadMainWindowPositions(const std::uint8_t (&def)[16], ByteBuffer& buffer);
  [[nodiscard]] bool WriteMainWindowPositions(const std::uint8_t (&bytes)[16]);
  // JobSettings/Printer<printerNumber> "PrinterDriverData<settingNumber>".
  [[nodiscard]] bool ReadPrinterDriverData(const std::uint8_t* def, std::size_t defLength, ByteBuffer& buffer,
                                           int printerNumber, int settingNumber);

  // Whether a group or an entry exists at a full path (relative paths start at
  // the base path).
  [[nodiscard]] bool Exists(const std::string& fullPath);
  [[nodiscard]] bool HasPrinter(int printerNumber);
  [[nodiscard]] bool HasHotFolderCount();
  // Renames JobSettings/Printer<old> to Printer<new> with everything below it;
  // false when old is missing or new exists.
  [[nodiscard]] bool RenamePrinter(int oldNumber, int newNumber);
  // Deletes the entry and, when it was the group's last one, the group.
  bool DeleteEntry(const ConfigKeyPair& pair, int pathNumber, int keyNumber);
  // Deletes the row's group with everything below it.
  bool DeleteGroup(const ConfigKeyPair& pair, int pathNumber);
  // Names of the groups and of the entries directly inside a full path, in file
  // order; empty when the group does not exist.
  [[nodiscard]] std::vector<std::string> GroupNames(const std::string& fullPath);
  [[nodiscard]] std::vector<std::string> EntryNames(const std::string& fullPath);

 private:
  [[nodiscard]] std::vector<std::string> ChildNames(const std::string& fullPath, bool groups);
  friend SettingsHandlePtr OpenSettings(std::string_view, std::string_view, std::string_view, SettingsConfig*,
                                        std::optional<std::chrono::milliseconds>);
  friend class SettingsKeyScope;
  class LockHold {
   public:
    LockHold() = default;
    explicit LockHold(bool held) : m_held(held) {}
    LockHold(LockHold&& other) noexcept : m_held(std::exchange(other.m_held, false)) {}
    LockHold& operator=(LockHold&&) = delete;
    ~LockHold();
    [[nodiscard]] bool Held() const { return m_held; }

   private:
    bool m_held = false;
  };
  SettingsHandle(LockHold lock, std::shared_ptr<SettingsConfig> shared, SettingsConfig* external,
                 std::string basePath);

  [[nodiscard]] bool CanWrite() const { return m_config && m_config->IsConfigOk(); }
  [[nodiscard]] bool ReadRaw(const std::string& entryPath, std::string& out);
  [[nodiscard]] bool WriteRaw(const std::string& entryPath, std::string_view value);
  [[nodiscard]] std::string Resolve(const std::string& path) const;

  // Declared first so that the settings lock is left last, after the
  // configuration object (and its cross-process lock) is gone.
  LockHold m_lock;
  std::shared_ptr<SettingsConfig> m_shared;  // null for an external object
  SettingsConfig* m_config = nullptr;
  std::string m_basePath;
  std::string m_currentPath;
  bool m_notOwned = false;
  bool m_lockTimedOut = false;
};

// Points a handle at one row's group for the life of one access and puts the
// previous path back afterwards.
class SettingsKeyScope {
 public:
  SettingsKeyScope(SettingsHandle& handle, const ConfigKeyPair& pair, int pathNumber);
  ~SettingsKeyScope();
  SettingsKeyScope(const SettingsKeyScope&) = delete;
  SettingsKeyScope& operator=(const SettingsKeyScope&) = delete;

  // The current path, "/" and the row's key with keyNumber; empty when the row
  // has no key or the handle no configuration.
  [[nodiscard]] std::string EntryPath(int keyNumber) const;
  // The full path of the row's group ("" without configuration).
  [[nodiscard]] std::string CurrentPath() const;
  // The part of the current path after its last "/".
  [[nodiscard]] std::string LeafName() const;

 private:
  SettingsHandle& m_handle;
  ConfigKeyPair m_pair;
  std::string m_savedPath;
};

}  // namespace corvada
