#include "common/settings_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stream.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/file_descriptor.h"
#include "common/notices.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/thread_value.h"

namespace corvada {

namespace {

std::atomic<bool> g_fileLocking{true};
// Set when another process kept the store's lock past a wait; until the lock
// is had again, openings wait only briefly, so that one stalled process does
// not cost every access the whole wait.
std::atomic<bool> g_fileLockBusy{false};
constexpr std::chrono::milliseconds kBusyLockWait{100};
std::atomic<std::uint64_t> g_generation{0};

// The process-wide settings lock. Recursive: a plug-in loaded while the
// printers are read builds its call context, which opens the store again.
// Never destroyed: detached workers may open settings during static destruction.
std::recursive_timed_mutex& SettingsMutex() {
  static auto* mutex = new std::recursive_timed_mutex;
  return *mutex;
}

using ConfigCache = std::map<std::pair<std::string, std::string>, std::shared_ptr<SettingsConfig>>;

// Never destroyed: a handle released during static destruction may still look here.
ConfigCache& Cache() {
  static auto* cache = new ConfigCache;
  return *cache;
}

// The store object a thread reads without the process lock (another thread
// kept it past the wait); its nested openings share it instead of waiting again.
thread_local ThreadValue<std::weak_ptr<SettingsConfig>> t_privateStore;

const ConfigKeyPair kPrinterGroup{"JobSettings/Printer%%%", nullptr};
const ConfigKeyPair kJobSettingsGroup{"JobSettings", nullptr};
const ConfigKeyPair kHiddenSinceDate{"JobSettings/Printer%%%", "HiddenSinceDate"};
const ConfigKeyPair kPrinterDriverData{"JobSettings/Printer%%%", "PrinterDriverData%%%"};
const ConfigKeyPair kMainWindowPositions{"General", "MainWindowPositions"};
const ConfigKeyPair kHotFolderCount{"HotFolder", "Count"};

wxString ToWx(std::string_view utf8) {
  // wxString::FromUTF8 turns ill-formed input into an empty string; repair it
  // first so that a bad byte costs one character, not the whole value.
  std::string repaired = WideToUtf8(Utf8ToWide(utf8));
  return wxString::FromUTF8(repaired.data(), repaired.size());
}

std::string FromWx(const wxString& text) {
  const wxScopedCharBuffer buf = text.utf8_str();
  return std::string(buf.data(), buf.length());
}

// wxFileConfig's parse costs far more than linear time in the bytes and lines
// it is given (a million keys take minutes), so a file beyond what any real
// configuration holds (driver data of hundreds of printers) is refused
// before it is read or parsed.
constexpr std::size_t kMaxSettingsFileBytes = 4u << 20;
constexpr std::size_t kMaxSettingsKeys = 50000;
// Groups as wxFileConfig builds them: one per level of a header's path, so
// "[a/b/c]" counts three.
constexpr std::size_t kMaxSettingsGroups = 10000;
constexpr std::size_t kMaxSettingsLines = 100000;
// wxFileConfig nests a group per '/' and frees them recursively: a header
// of many thousand levels would overflow the stack.
constexpr std::size_t kMaxGroupDepth = 64;

// ---- Text handed to wxFileConfig ----
//
// wxFileConfig asserts (and so aborts a release build without a handler) on a
// repeated group header and on an entry without a name, keeps every line of a
// repeated key although only the later one counts, and nests a group per '/'.
// The store therefore reads the text by wxFileConfig's own line rules first and
// hands it only text that parses cleanly.

bool IsFileConfigSpace(char32_t c) {
  // wxFileConfig skips what iswspace calls space, which depends on the locale;
  // this takes every character a locale may count, so no header hides behind one.
  constexpr std::u32string_view kSpaces = U" \t\v\f\u0085\u00A0\u1680\u2028\u2029\u202F\u205F\u3000";
  return kSpaces.find(c) != std::u32string_view::npos || (c >= 0x2000 && c <= 0x200A);
}

// The code point of the UTF-8 sequence at the start of text and its length
// (text is well-formed: the store repairs it first).
char32_t DecodeAt(std::string_view text, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text.front());
  length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (length > text.size()) {
    length = text.size();
    return 0xFFFD;
  }
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return c;
}

// Length of the space at the start of line, by IsFileConfigSpace.
std::size_t LeadingSpace(std::string_view line) {
  std::size_t pos = 0, length = 0;
  while (pos < line.size() && IsFileConfigSpace(DecodeAt(line.substr(pos), length))) pos += length;
  return pos;
}

// wxFileConfig's reading of a name: a backslash takes the next character as it is.
std::string UnescapeName(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && ++i == text.size()) break;
    out += text[i];
  }
  return out;
}

// Where a group or an entry name ends: at the first unescaped stop character.
std::size_t NameEnd(std::string_view text, std::size_t from, char stop) {
  std::size_t pos = from;
  while (pos < text.size() && text[pos] != stop) pos += text[pos] == '\\' ? 2 : 1;
  return std::min(pos, text.size());
}

struct ParsedLine {
  enum Kind { kOther, kHeader, kEntry } kind = kOther;
  std::string name;  // header: group path as SetPath resolves it; entry: the key as wxFileConfig names it
  std::size_t depth = 0;
  // An entry whose name starts with '!' is immutable to wxFileConfig: it
  // drops the '!' from the name and ignores every later write of the key.
  bool immutable = false;
  std::size_t markAt = 0, markLength = 0;  // where the '!' (or "\!") stands in the line
};

ParsedLine ParseConfigLine(std::string_view line) {
  ParsedLine parsed;
  const std::size_t space = LeadingSpace(line);
  line.remove_prefix(space);
  if (line.empty() || line.front() == ';' || line.front() == '#') return parsed;
  if (line.front() == '[') {
    const std::size_t end = NameEnd(line, 1, ']');
    if (end >= line.size()) return parsed;  // wxFileConfig skips the line
    parsed.kind = ParsedLine::kHeader;
    // Split as wxSplitPath does: ".." closes a level, an empty part is
    // skipped, and a part "." is skipped without being cleared, so that it
    // starts the next part ("[./a]" and "[.a]" name one group).
    std::string_view path = line.substr(1, end - 1);
    std::vector<std::string> parts;
    const std::string name = UnescapeName(path);
    std::string current;
    for (std::size_t pos = 0; pos <= name.size(); ++pos) {
      if (pos < name.size() && name[pos] != '/') {
        current += name[pos];
        continue;
      }
      // Far past the limit there is nothing more to learn (and a huge header costs memory).
      if (pos < name.size() && ++parsed.depth > kMaxGroupDepth) return parsed;
      if (current == ".") continue;
      if (current == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!current.empty()) {
        parts.push_back(current);
      }
      current.clear();
    }
    for (const std::string& part : parts) parsed.name += "/" + part;
    return parsed;
  }
  const std::size_t end = NameEnd(line, 0, '=');
  if (end >= line.size()) return parsed;  // no '=': wxFileConfig keeps the line and ignores it
  // wxString::Trim takes off ASCII space only.
  std::string_view key = line.substr(0, end);
  while (!key.empty() && std::string_view(" \t\v\f").find(key.back()) != std::string_view::npos)
    key.remove_suffix(1);
  parsed.kind = ParsedLine::kEntry;
  parsed.name = UnescapeName(key);
  if (parsed.name.starts_with('!')) {
    parsed.immutable = true;
    parsed.name.erase(0, 1);
    parsed.markAt = space;
    parsed.markLength = line.front() == '!' ? 1 : 2;
  }
  return parsed;
}

// The form by which wxFileConfig tells two names apart: it compares them
// without regard to case, character by character through wxTolower (which
// follows the C library's locale), so two names fold alike exactly when it
// takes them for the same one.
class NameFolder {
 public:
  NameFolder() {
    for (int c = 0; c < 128; ++c) m_ascii[c] = static_cast<wchar_t>(wxTolower(static_cast<wxChar>(c)));
  }

  std::wstring Fold(std::string_view name) const {
    std::wstring out;
    out.reserve(name.size());
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      for (char c : name) out += m_ascii[static_cast<unsigned char>(c)];
      return out;
    }
    const wxString text = wxString::FromUTF8(name.data(), name.size());
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it)
      out += static_cast<wchar_t>(wxTolower(*it));
    return out;
  }

 private:
  wchar_t m_ascii[128];
};

enum class PrepareResult { kOk, kTooDeep, kTooMany };

// Whether text has more lines than any real configuration, counted as
// PrepareConfigText splits them; cheap enough to come before any other work.
bool HasTooManyLineEnds(std::string_view text) {
  std::size_t ends = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if ((text[i] == '\n' || text[i] == '\r') && ++ends >= kMaxSettingsLines) return true;
  }
  return false;
}

// Whether lines hold more keys, groups or lines than any real configuration;
// told from each line's first character, before anything else is done.
bool HasTooManyLines(const std::vector<std::string_view>& lines) {
  if (lines.size() > kMaxSettingsLines) return true;
  std::size_t keys = 0, groups = 0;
  for (std::string_view line : lines) {
    line.remove_prefix(LeadingSpace(line));
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[' ? ++groups > kMaxSettingsGroups : ++keys > kMaxSettingsKeys) return true;
  }
  return false;
}

// Rewrites text into what wxFileConfig reads without complaint and what keeps
// every later write: "\n" line ends, one header per group (the lines of a
// repeated group follow its first header), no entry without a name, one line
// per key (the value wxFileConfig reads: the later one, unless the first was
// immutable), and no immutable mark on a key the program could write. Groups
// and keys whose names differ only in case are one, as wxFileConfig compares
// them. Refuses text with a group nested deeper than kMaxGroupDepth, or with
// more lines, keys or groups than a real configuration.
PrepareResult PrepareConfigText(std::string& text) {
  std::vector<std::string_view> lines;
  {
    std::string_view rest(text);
    while (!rest.empty()) {
      const std::size_t end = rest.find_first_of("\r\n");
      lines.push_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + (rest.compare(end, 2, "\r\n") == 0 ? 2 : 1));
    }
  }
  if (HasTooManyLines(lines)) return PrepareResult::kTooMany;
  const NameFolder folder;
  struct Entry {
    std::size_t line;
    bool immutable;  // the first line of the key was: wxFileConfig keeps its value
  };
  // Lines by group in order of first appearance; the root ("") comes first.
  struct Group {
    std::vector<std::size_t> lines;  // the header first, except for the root
    std::map<std::wstring, Entry> entries;
  };
  std::vector<std::wstring> order{L""};
  std::map<std::wstring, Group> groups;
  // Every level of every group path, as wxFileConfig makes a group of each.
  std::unordered_set<std::wstring> levels;
  std::vector<bool> keep(lines.size(), true);
  // Lines whose immutable mark goes: the key stays writable.
  std::map<std::size_t, std::pair<std::size_t, std::size_t>> unmark;
  Group* current = &groups[L""];
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine line = ParseConfigLine(lines[i]);
    if (line.kind == ParsedLine::kHeader) {
      if (line.depth > kMaxGroupDepth) return PrepareResult::kTooDeep;
      std::wstring key = folder.Fold(line.name);
      auto [it, added] = groups.try_emplace(key);
      current = &it->second;
      // A repeated header, or one naming the root, is dropped: its lines join the first.
      if (added && !line.name.empty()) {
        // The shorter paths of a path counted before were counted with it.
        for (std::wstring path = key; !path.empty() && levels.insert(path).second;
             path.resize(path.find_last_of(L'/'))) {
          if (levels.size() > kMaxSettingsGroups) return PrepareResult::kTooMany;
        }
        order.push_back(std::move(key));
      } else {
        keep[i] = false;
        continue;
      }
    } else if (line.kind == ParsedLine::kEntry) {
      if (line.name.empty()) {
        keep[i] = false;
        continue;
      }
      auto [it, added] = current->entries.try_emplace(folder.Fold(line.name), Entry{i, line.immutable});
      if (!added) {
        // wxFileConfig ignores whatever follows an immutable key, and keeps
        // the mutable key's own entry when an immutable one comes later.
        if (it->second.immutable || line.immutable) {
          keep[i] = false;
          continue;
        }
        keep[it->second.line] = false;
        it->second.line = i;
      }
      // A name that would still start with '!' or a space without its mark
      // is no name the program writes, and a line left starting with '[', ';'
      // or '#' would be read as a header or a comment; such a line stays as it is.
      std::size_t length = 0;
      const char32_t next = DecodeAt(line.name, length);
      const std::string_view rest = lines[i].substr(line.markAt + line.markLength);
      const bool changesKind =
          !rest.empty() && std::string_view("[;#").find(rest.front()) != std::string_view::npos;
      if (line.immutable && next != U'!' && !IsFileConfigSpace(next) && !changesKind)
        unmark[i] = {line.markAt, line.markLength};
    }
    current->lines.push_back(i);
  }
  std::string out;
  out.reserve(text.size());
  for (const std::wstring& name : order) {
    for (std::size_t i : groups[name].lines) {
      if (!keep[i]) continue;
      std::string_view line = lines[i];
      // Only spaces and tabs stay in front, the space both readers agree on.
      const std::size_t space = LeadingSpace(line);
      const bool foreignSpace = line.substr(0, space).find_first_not_of(" \t") != std::string_view::npos;
      if (auto mark = unmark.find(i); mark != unmark.end()) {
        const auto [at, length] = mark->second;
        if (!foreignSpace) out.append(line.substr(0, at));
        out.append(line.substr(at + length));
      } else {
        out.append(foreignSpace ? line.substr(space) : line);
      }
      out += '\n';
    }
  }
  text.swap(out);
  return PrepareResult::kOk;
}

enum class WideForm { kNone, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

WideForm DetectWideForm(std::string_view bytes) {
  if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return WideForm::kUtf32Le;
  if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return WideForm::kUtf32Be;
  if (bytes.starts_with("\xFF\xFE")) return WideForm::kUtf16Le;
  if (bytes.starts_with("\xFE\xFF")) return WideForm::kUtf16Be;
  return WideForm::kNone;
}

// Text of a store saved as UTF-16 or UTF-32 (told by its byte-order mark) as
// UTF-8, each ill-formed unit as U+FFFD. False when the text does not end on a
// whole unit: a cut file, whose end no repair can read; out then holds the
// whole units.
bool ConvertWideText(std::string_view bytes, WideForm form, std::string& out) {
  const bool wide32 = form == WideForm::kUtf32Le || form == WideForm::kUtf32Be;
  const bool little = form == WideForm::kUtf16Le || form == WideForm::kUtf32Le;
  const std::size_t unit = wide32 ? 4 : 2;
  bytes.remove_prefix(unit);  // the byte-order mark
  const bool whole = bytes.size() % unit == 0;
  bytes.remove_suffix(bytes.size() % unit);
  std::u16string text;
  text.reserve(bytes.size() / unit);
  for (std::size_t pos = 0; pos < bytes.size(); pos += unit) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < unit; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[pos + (little ? unit - 1 - i : i)]);
      value = (value << 8) | byte;
    }
    if (!wide32) {
      text += static_cast<char16_t>(value);  // WideToUtf8 repairs unpaired surrogates
    } else if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      text += u'\uFFFD';
    } else if (value >= 0x10000) {
      text += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
    } else {
      text += static_cast<char16_t>(value);
    }
  }
  out = WideToUtf8(text);
  return whole;
}

// The file a chain of symbolic links at path ends in (path itself when it is
// none), whether that file exists or not; empty when the chain does not end.
std::string LinkTarget(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length < 0) return errno == EINVAL || errno == ENOENT ? path : std::string();
    if (static_cast<std::size_t>(length) == sizeof target) return {};
    const std::string_view text(target, static_cast<std::size_t>(length));
    const auto slash = path.find_last_of('/');
    path = text.starts_with('/') || slash == std::string::npos ? std::string(text)
                                                               : path.substr(0, slash + 1).append(text);
  }
  return {};
}

// Replaces the file at path by one holding bytes, whole or not at all. A path
// that is a symbolic link (a dotfile kept in a repository) stays one: its
// target is replaced, from a temporary file in the target's own folder.
bool ReplaceFile(const std::string& linkPath, std::string_view bytes) {
  const std::string path = LinkTarget(linkPath);
  if (path.empty()) return false;
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  return ReplaceFileContents(path, bytes, {.mode = mode});
}

std::string JoinPath(const std::string& base, std::string_view rel) {
  std::string out = base.empty() ? "/" : base;
  if (rel.empty()) return out;
  if (out.back() != '/') out += '/';
  out.append(rel);
  return out;
}

bool ParseInt64(std::string_view text, std::int64_t& out) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// A group path that exists; wxFileConfig creates groups as a side effect of
// changing to them, so nothing may change to a group before this says yes.
bool HasGroupPath(wxFileConfig& config, const std::string& path) {
  if (path.empty() || path == "/") return true;
  return config.HasGroup(ToWx(path));
}

// The bytes wxFileConfig saves, line by line, into a string that grows by
// doubling. wxMemoryOutputStream grows its buffer to the exact size at each
// line, so a save copied the whole text once per line wherever realloc
// cannot grow in place (the sanitizers' allocator never does).
class StringOutputStream final : public wxOutputStream {
 public:
  explicit StringOutputStream(std::string& out) : m_out(out) {}

 private:
  size_t OnSysWrite(const void* buffer, size_t size) override {
    m_out.append(static_cast<const char*>(buffer), size);
    return size;
  }
  std::string& m_out;
};

}  // namespace

// ---- Names and encodings ----

std::string ExpandConfigName(std::string_view name, int number) {
  const std::string digits = std::to_string(static_cast<std::uint32_t>(number));
  std::string out;
  out.reserve(name.size() + 8);
  for (std::size_t i = 0; i < name.size();) {
    if (name.compare(i, 3, "%%%") == 0) {
      out += digits;
      i += 3;
    } else {
      out += name[i++];
    }
  }
  return out;
}

std::string EncodeSettingText(std::string_view text) {
  return text.empty() ? std::string() : Base64Encode(text);
}

std::string DecodeSettingText(std::string_view text) {
  if (text.empty()) return {};
  auto bytes = Base64Decode(text);
  if (!bytes || bytes->empty()) return {};
  std::string out(bytes->begin(), bytes->end());
  out.resize(std::strlen(out.c_str()));
  // Decoding through UTF-16 and back tells ill-formed input by its U+FFFD.
  if (WideToUtf8(Utf8ToWide(out)) != out) return {};
  return out;
}

std::string MachineConfigFolder() {
  if (const char* dirs = std::getenv("XDG_CONFIG_DIRS")) {
    std::string_view rest(dirs);
    while (!rest.empty()) {
      auto colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      if (!entry.empty() && entry.front() == '/') return std::string(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return "/etc/xdg";
}

std::string UserConfigFolder() {
  const char* home = std::getenv("XDG_CONFIG_HOME");
  if (home && home[0] == '/') return home;
  const char* userHome = std::getenv("HOME");
  std::string base = userHome && userHome[0] == '/' ? userHome : "";
  if (base.empty()) {
    struct passwd pw {};
    struct passwd* result = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_dir)
      base = result->pw_dir;
  }
  return base + "/.config";
}

void SetSettingsFileLocking(bool enabled) { g_fileLocking = enabled; }

// ---- Configuration objects ----

// What the store's objects share beyond one object's life: the content
// parsed from each file, kept for the next opening while the file stays as
// it was read. Guarded by the settings lock.
struct SettingsStoreAccess {
  struct KeptParse {
    SettingsConfig::Stamp stamp;
    std::unique_ptr<wxFileConfig> config;
    std::uint64_t generation = 0;
  };
  static std::map<std::string, KeptParse>& Kept() {
    static auto* kept = new std::map<std::string, KeptParse>;  // never destroyed, as the cache
    return *kept;
  }

  static SettingsConfig::Stamp StampOf(const struct stat& st) {
    SettingsConfig::Stamp stamp;
    stamp.exists = true;
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.mtimeSec = st.st_mtim.tv_sec;
    stamp.mtimeNsec = st.st_mtim.tv_nsec;
    stamp.ctimeSec = st.st_ctim.tv_sec;
    stamp.ctimeNsec = st.st_ctim.tv_nsec;
    return stamp;
  }

  // The file's stamp now; false when it cannot be told (then nothing is reused).
  static bool StampOfPath(const std::string& path, SettingsConfig::Stamp& stamp) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) return false;
      stamp = StampOf(st);
      return true;
    }
    if (errno != ENOENT) return false;
    stamp = SettingsConfig::Stamp{};
    return true;
  }

  // Reads config's file (the lock, when wanted, is held) and parses it, or
  // takes the kept parse when the file is unchanged since.
  static SettingsConfig::ParseResult Load(SettingsConfig& config, bool& readFailed, bool useKept) {
    readFailed = false;
    SettingsConfig::Stamp now;
    const bool known = StampOfPath(config.m_path, now);
    if (useKept && known) {
      auto it = Kept().find(config.m_path);
      if (it != Kept().end() && it->second.stamp == now && it->second.config) {
        config.m_config = std::move(it->second.config);
        config.m_generation = it->second.generation;
        config.m_stamp = now;
        config.m_stampValid = true;
        Kept().erase(it);
        return SettingsConfig::ParseResult::kOk;
      }
    }
    std::string bytes;
    struct stat st {};
    const ReadWholeResult read = ReadWholeFile(config.m_path, bytes, kMaxSettingsFileBytes, &st);
    if (read == ReadWholeResult::TooLarge || read == ReadWholeResult::NotRegular) {
      config.Parse({});
      return read == ReadWholeResult::TooLarge ? SettingsConfig::ParseResult::kTooLarge
                                               : SettingsConfig::ParseResult::kNotAFile;
    }
    if (read == ReadWholeResult::Failed) {
      readFailed = true;
      bytes.clear();
    } else if (read == ReadWholeResult::Ok) {
      config.m_stamp = StampOf(st);
      config.m_stampValid = true;
    } else {
      config.m_stamp = SettingsConfig::Stamp{};
      config.m_stampValid = true;
    }
    return config.Parse(bytes);
  }

  // Keeps a clean object's parse for the next opening of its file.
  static void Keep(SettingsConfig& config) {
    if (config.m_private || config.m_damaged || config.m_dirty || config.m_replaced || !config.m_stampValid ||
        !config.m_config || config.m_path.empty() || config.m_app.empty())
      return;
    KeptParse& kept = Kept()[config.m_path];
    kept.stamp = config.m_stamp;
    kept.config = std::move(config.m_config);
    kept.generation = config.m_generation;
  }

  // The machine store is probed (style 0x31, then 0x21), then the user store
  // (0x11), then the machine store once more (0x21); the last object is used
  // whether it is ok or not.
  static std::unique_ptr<SettingsConfig> Probe(std::string_view app, std::string_view vendor,
                                               std::chrono::steady_clock::time_point deadline,
                                               bool takeLock) {
    static constexpr std::uint32_t kProbes[] = {
        kSettingsLocalStore | kSettingsFirstChoice | kSettingsMachineStore,
        kSettingsLocalStore | kSettingsMachineStore,
        kSettingsLocalStore | kSettingsFirstChoice,
        kSettingsLocalStore | kSettingsMachineStore,
    };
    std::unique_ptr<SettingsConfig> config;
    for (std::size_t i = 0; i < std::size(kProbes); ++i) {
      config.reset();  // a failed probe lets go of its lock file before the next
      config = SettingsConfig::ProbeStore(app, vendor, kProbes[i], i + 1 == std::size(kProbes), deadline,
                                          takeLock);
      if (config->m_ok || config->m_lockTimedOut || config->m_damaged) break;
    }
    return config;
  }

  // The cached object of (app, vendor), probed when there is none. Under the settings lock.
  static std::shared_ptr<SettingsConfig> Cached(std::string_view app, std::string_view vendor,
                                                std::chrono::steady_clock::time_point deadline) {
    auto key = std::make_pair(std::string(app), std::string(vendor));
    auto it = Cache().find(key);
    if (it != Cache().end()) return it->second;
    std::shared_ptr<SettingsConfig> shared(Probe(app, vendor, deadline, true));
    Cache().emplace(std::move(key), shared);
    return shared;
  }

  // A store object read without either lock, for a thread that could not get
  // the process lock in time; it refuses every write.
  static std::shared_ptr<SettingsConfig> OpenPrivate(std::string_view app, std::string_view vendor) {
    if (auto shared = t_privateStore.Get().lock();
        shared && shared->m_app == app && shared->m_vendor == vendor)
      return shared;
    std::unique_ptr<SettingsConfig> config = Probe(app, vendor, std::chrono::steady_clock::now(), false);
    config->m_private = true;
    config->m_ok = false;
    config->m_lockTimedOut = true;
    ReportNotice(NoticeKind::StoreUnreadable, TextId::MSG_LBL_NOTICE_STORE_BUSY, {});
    std::shared_ptr<SettingsConfig> shared(std::move(config));
    t_privateStore.Get() = shared;
    return shared;
  }
};

SettingsConfig::SettingsConfig() = default;

SettingsConfig::~SettingsConfig() {
  if (!m_private) SettingsStoreAccess::Keep(*this);
  m_config.reset();
  if (m_lockFd >= 0) ::close(m_lockFd);  // leaves the flock
}

void SettingsConfig::MarkDirty() {
  m_dirty = true;
  m_generation = ++g_generation;
}

SettingsConfig::ParseResult SettingsConfig::Parse(std::string_view bytes) {
  m_generation = ++g_generation;
  // wxFileConfig reports bad lines through wxLog (a message box in the GUI);
  // the foundation library reports nothing, and keeps such lines as they are.
  wxLogNull quiet;
  ParseResult result = ParseResult::kOk;
  // wxFileConfig reads UTF-8 only, so text that another editor saved as UTF-16
  // or UTF-32 is converted first.
  std::string converted;
  if (const WideForm form = DetectWideForm(bytes); form != WideForm::kNone) {
    if (!ConvertWideText(bytes, form, converted)) result = ParseResult::kUnconvertible;
    bytes = converted;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // Counted first: a hostile file is refused before any work that grows with it.
  if (HasTooManyLineEnds(bytes)) {
    result = ParseResult::kTooMany;
    bytes = {};
  }
  // Each bad byte becomes U+FFFD; wxConvAuto would take the whole file for
  // Latin-1 because of one bad byte and garble every other text.
  std::string repaired = WideToUtf8(Utf8ToWide(bytes));
  // wxFileConfig stops at a NUL and would drop everything after it.
  for (std::size_t at = repaired.find('\0'); at != std::string::npos; at = repaired.find('\0', at))
    repaired.replace(at, 1, "\xEF\xBF\xBD");
  if (const PrepareResult prepared = PrepareConfigText(repaired); prepared != PrepareResult::kOk) {
    if (result == ParseResult::kOk)
      result = prepared == PrepareResult::kTooDeep ? ParseResult::kTooDeep : ParseResult::kTooMany;
    repaired.clear();
  }
  wxMemoryInputStream in(repaired.data(), repaired.size());
  m_config = std::make_unique<wxFileConfig>(in, wxConvUTF8);
  m_config->SetExpandEnvVars(false);
  m_config->SetRecordDefaults(false);
  return result;
}

std::unique_ptr<SettingsConfig> SettingsConfig::NewFile(const std::string& path) {
  std::unique_ptr<SettingsConfig> config(new SettingsConfig);
  config->m_path = path;
  config->m_ok = true;
  config->m_crlf = true;
  config->m_dirty = true;  // the file is created even when nothing is written into it
  config->Parse({});
  return config;
}

std::unique_ptr<SettingsConfig> SettingsConfig::LoadFile(const std::string& path) {
  std::string bytes;
  if (ReadWholeFile(path, bytes, kMaxSettingsFileBytes) != ReadWholeResult::Ok) return nullptr;
  std::unique_ptr<SettingsConfig> config(new SettingsConfig);
  config->m_path = path;
  config->m_ok = true;
  config->m_crlf = true;
  if (config->Parse(bytes) != ParseResult::kOk) return nullptr;
  return config;
}

namespace {

// Takes the flock by deadline; false when another process keeps it that long.
// A file system without flock counts as taken, as it always did.
bool LockFileBy(int fd, std::chrono::steady_clock::time_point deadline) {
  if (g_fileLockBusy) deadline = std::min(deadline, std::chrono::steady_clock::now() + kBusyLockWait);
  std::chrono::milliseconds pause{1};
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      g_fileLockBusy = false;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      g_fileLockBusy = true;
      return false;
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds{20});
  }
}

}  // namespace

std::unique_ptr<SettingsConfig> SettingsConfig::ProbeStore(std::string_view app, std::string_view vendor,
                                                           std::uint32_t style, bool lastChance,
                                                           std::chrono::steady_clock::time_point deadline,
                                                           bool takeLock) {
  std::unique_ptr<SettingsConfig> config(new SettingsConfig);
  config->m_app = app;
  config->m_vendor = vendor;
  config->m_style = style;
  config->m_private = !takeLock;  // what was read without the locks is never kept for others
  const std::string base = (style & kSettingsMachineStore) ? MachineConfigFolder() : UserConfigFolder();
  const std::string folder = JoinPath(base, vendor);
  config->m_path = JoinPath(folder, std::string(app) + ".conf");
  const std::string lockPath = config->m_path + ".lock";

  // Writable means: the folder exists or can be made, the temporary file and
  // the rename can happen in it, and the lock file opens for writing.
  bool ok = CreateDirectoryTree(folder, 0755) && ::access(folder.c_str(), W_OK | X_OK) == 0;
  int fd = ok ? ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644) : -1;
  if (fd < 0) {
    // A refused probe is thrown away unless nothing else is left; only then is
    // it worth waiting for writers to finish before reading.
    if (!lastChance) return config;
    ok = false;
    fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
  }
  config->m_lockFd = fd;
  if (fd >= 0 && g_fileLocking && takeLock && !LockFileBy(fd, deadline)) {
    // The file is only ever replaced whole, so it can still be read as it
    // stands; what is written now could undo the holder's change.
    config->m_lockTimedOut = true;
    ok = false;
    ReportNotice(NoticeKind::StoreUnreadable, TextId::MSG_LBL_NOTICE_STORE_LOCKED, {config->m_path});
  }

  // Read only after the lock is held, so that the newest content is seen. A
  // store that exists but cannot be read must not be written over.
  bool readFailed = false;
  const ParseResult parsed = SettingsStoreAccess::Load(*config, readFailed, takeLock);
  if (readFailed) ok = false;
  // A store that cannot be parsed safely is not written over either; it is
  // still the store, so probing ends with it rather than with another file.
  config->m_damaged = parsed != ParseResult::kOk;
  config->m_ok = !config->m_damaged && ok;
  if (parsed != ParseResult::kOk) {
    const TextId why = parsed == ParseResult::kUnconvertible ? TextId::MSG_LBL_NOTICE_STORE_UNCONVERTIBLE
                       : parsed == ParseResult::kTooDeep     ? TextId::MSG_LBL_NOTICE_STORE_TOODEEP
                       : parsed == ParseResult::kNotAFile    ? TextId::MSG_LBL_NOTICE_STORE_NOTAFILE
                       : parsed == ParseResult::kTooMany     ? TextId::MSG_LBL_NOTICE_STORE_TOOMANY
                                                             : TextId::MSG_LBL_NOTICE_STORE_TOOLARGE;
    ReportNotice(NoticeKind::StoreUnreadable, why, {config->m_path});
  }
  return config;
}

bool SettingsConfig::Flush() {
  if (!m_dirty) return true;
  if (!m_ok || m_path.empty() || !m_config) return false;
  std::string bytes;
  {
    StringOutputStream out(bytes);
    wxLogNull quiet;
    if (!m_config->Save(out, wxConvUTF8)) return false;
  }
  if (m_crlf) {
    // Values never hold a raw line break (wxFileConfig escapes them), so every
    // '\n' ends a line.
    std::string crlf;
    crlf.reserve(bytes.size() + bytes.size() / 16);
    for (char c : bytes) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    bytes.swap(crlf);
  }
  // Whatever happens next, the file may no longer be what was parsed.
  m_replaced = true;
  if (!ReplaceFile(m_path, bytes)) return false;
  m_dirty = false;
  // The content is what was just written, under the lock: the next opening
  // uses it while the file stays as written, instead of reading it again.
  struct stat st {};
  if (!m_private && ::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    m_stamp = SettingsStoreAccess::StampOf(st);
    m_stampValid = true;
    m_replaced = false;
  }
  return true;
}

std::shared_ptr<SettingsConfig> GetCachedConfig(std::string_view app, std::string_view vendor) {
  const auto deadline = std::chrono::steady_clock::now() + kSettingsLockWait;
  std::unique_lock guard(SettingsMutex(), deadline);
  if (!guard.owns_lock()) return SettingsStoreAccess::OpenPrivate(app, vendor);
  return SettingsStoreAccess::Cached(app, vendor, deadline);
}

// ---- Handles ----

SettingsHandle::LockHold::~LockHold() {
  if (m_held) SettingsMutex().unlock();
}

namespace {
thread_local std::optional<std::chrono::milliseconds> t_wait;
}  // namespace

ScopedSettingsWait::ScopedSettingsWait(std::chrono::milliseconds wait) : m_previous(t_wait) { t_wait = wait; }

ScopedSettingsWait::~ScopedSettingsWait() { t_wait = m_previous; }

SettingsHandlePtr OpenSettings(std::string_view app, std::string_view vendor, std::string_view basePath,
                               SettingsConfig* external, std::optional<std::chrono::milliseconds> wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait.value_or(t_wait.value_or(kSettingsLockWait));
  const std::string base(basePath.empty() ? "/" : basePath);
  // A thread that reads its own copy keeps doing so for nested openings.
  if (!external) {
    if (auto own = t_privateStore.Get().lock(); own && own->AppName() == app && own->VendorName() == vendor) {
      std::shared_ptr<SettingsHandle> handle(
          new SettingsHandle(SettingsHandle::LockHold(), own, nullptr, base));
      handle->m_lockTimedOut = true;
      return SettingsHandlePtr(std::move(handle));
    }
  }
  // The lock comes first so that the cached object cannot change between the
  // lookup and the handle taking its share.
  const bool locked = SettingsMutex().try_lock_until(deadline);
  SettingsHandle::LockHold lock(locked);
  std::shared_ptr<SettingsConfig> shared;
  bool timedOut = false;
  if (!locked) {
    // Another thread keeps the store: this one reads a copy of its own. An
    // export file belongs to its caller alone and needs no lock.
    if (!external) {
      shared = SettingsStoreAccess::OpenPrivate(app, vendor);
      timedOut = true;
    }
  } else if (!external) {
    shared = SettingsStoreAccess::Cached(app, vendor, deadline);
    timedOut = shared->LockTimedOut();
  }
  std::shared_ptr<SettingsHandle> handle(
      new SettingsHandle(std::move(lock), std::move(shared), external, base));
  handle->m_lockTimedOut = timedOut;
  return SettingsHandlePtr(std::move(handle));
}

bool SettingsHandlePtr::Release() {
  bool ok = true;
  if (m_handle && m_handle.use_count() == 1) ok = m_handle->Flush();
  m_handle.reset();
  return ok;
}

SettingsHandle::SettingsHandle(LockHold lock, std::shared_ptr<SettingsConfig> shared,
                               SettingsConfig* external, std::string basePath)
    : m_lock(std::move(lock)),
      m_shared(std::move(shared)),
      m_config(external ? external : m_shared.get()),
      m_basePath(std::move(basePath)),
      m_currentPath(m_basePath),
      m_notOwned(external != nullptr) {}

SettingsHandle::~SettingsHandle() {
  if (m_config) m_config->Flush();  // failures reach callers through Release or Flush
  // A handle without the lock (a copy of its own) was never cached.
  if (m_shared && m_lock.Held() && m_shared.use_count() == 2) {
    std::lock_guard guard(SettingsMutex());
    for (auto it = Cache().begin(); it != Cache().end();) {
      it = it->second == m_shared ? Cache().erase(it) : std::next(it);
    }
  }
  m_shared.reset();  // the last reference closes the file and leaves its flock
  m_config = nullptr;
}

std::uint32_t SettingsHandle::Style() const { return m_config ? m_config->Style() : 0; }
bool SettingsHandle::IsConfigOk() const { return m_config && m_config->IsConfigOk(); }
bool SettingsHandle::Flush() { return !m_config || m_config->Flush(); }

std::string SettingsHandle::Resolve(const std::string& path) const {
  return !path.empty() && path.front() == '/' ? path : JoinPath(m_basePath, path);
}

bool SettingsHandle::ReadRaw(const std::string& entryPath, std::string& out) {
  if (!m_config || entryPath.empty()) return false;
  wxFileConfig& config = m_config->Config();
  const wxString key = ToWx(entryPath);
  // HasEntry never creates groups; Read of a missing group would.
  if (!config.HasEntry(key)) return false;
  wxString value;
  if (!config.Read(key, &value)) return false;
  out = FromWx(value);
  return true;
}

bool SettingsHandle::WriteRaw(const std::string& entryPath, std::string_view value) {
  if (!CanWrite() || entryPath.empty() || entryPath.back() == '/') return false;
  if (!m_config->Config().Write(ToWx(entryPath), ToWx(value))) return false;
  m_config->MarkDirty();
  return true;
}

std::string SettingsHandle::ReadStringAt(std::string_view def, const std::string& entryPath, bool encoded) {
  std::string value;
  if (!ReadRaw(entryPath, value)) return std::string(def);
  return encoded ? DecodeSettingText(value) : value;
}

bool SettingsHandle::WriteStringAt(std::string_view value, const std::string& entryPath, bool encoded) {
  return WriteRaw(entryPath, encoded ? EncodeSettingText(value) : std::string(value));
}

std::string SettingsHandle::ReadString(std::string_view def, const ConfigKeyPair& pair, int pathNumber,
                                       int keyNumber, bool encoded) {
  SettingsKeyScope scope(*this, pair, pathNumber);
  return ReadStringAt(def, scope.EntryPath(keyNumber), encoded);
}

bool SettingsHandle::WriteString(std::string_view value, const ConfigKeyPair& pair, int pathNumber,
                                 int keyNumber, bool encoded) {
  SettingsKeyScope scope(*this, pair, pathNumber);
  return WriteStringAt(value, scope.EntryPath(keyNumber), encoded);
}

std::string SettingsHandle::ReadUtf8String(std::string_view def, const ConfigKeyPair& pair, int pathNumber,
                                           int keyNumber) {
  return ReadString(def, pair, pathNumber, keyNumber, true);
}

bool SettingsHandle::WriteUtf8String(std::string_view value, const ConfigKeyPair& pair, int pathNumber,
                                     int keyNumber) {
  return WriteString(value, pair, pathNumber, keyNumber, true);
}

std::u16string SettingsHandle::ReadWideString(std::u16string_view def, const ConfigKeyPair& pair,
                                              int pathNumber, int keyNumber) {
  SettingsKeyScope scope(*this, pair, pathNumber);
  std::string value;
  if (!ReadRaw(scope.EntryPath(keyNumber), value)) return std::u16string(def);
  return Utf8ToWide(DecodeSettingText(value));
}

bool SettingsHandle::WriteWideString(std::u16string_view value, const ConfigKeyPair& pair, int pathNumber,
                                     int keyNumber) {
  return WriteString(WideToUtf8(value), pair, pathNumber, keyNumber, true);
}

std::string SettingsHandle::ReadUtf8StringAt(std::string_view def, const std::string& entryPath) {
  return ReadStringAt(def, entryPath, false);
}

bool SettingsHandle::WriteUtf8StringAt(std::string_view value, const std::string& entryPath) {
  return WriteStringAt(value, entryPath, false);
}

bool SettingsHandle::ReadBool(bool def, const ConfigKeyPair& pair, int pathNumber, int keyNumber) {
  SettingsKeyScope scope(*this, pair, pathNumber);
  std::string text;
  std::int64_t value = 0;
  if (!ReadRaw(scope.EntryPath(keyNumber), text) || !ParseInt64(text, value)) return def;
  return value != 0;
}

bool SettingsHandle::WriteBool(bool value, const ConfigKeyPair& pair, int pathNumber, int keyNumber) {
  SettingsKeyScope scope(*this, pair, pathNumber);
  return WriteRaw(scope.EntryPath(keyNumber), value ? "1" : "0");
}

std::uint32_t SettingsHandle::ReadUInt(std::uint32_t def, const ConfigKeyPair& pair, int pathNumber,
                                       int keyNumber) {
  SettingsKeyScope scope(*this, pair, pathNumber);
  std::string text;
  std::int64_t value = 0;
  if (!ReadRaw(scope.EntryPath(keyNumber), text) || !ParseInt64(text, value)) return def;
  if (value < INT32_MIN || value > static_cast<std::int64_t>(UINT32_MAX)) return def;
  return static_cast<std::uint32_t>(value);
}

bool SettingsHandle::WriteUInt(std::uint32_t value, const ConfigKeyPair& pair, int pathNumber,
                               int keyNumber) {
  SettingsKeyScope scope(*this, pair, pathNumber);
  return WriteRaw(scope.EntryPath(keyNumber), std::to_string(static_cast<std::int32_t>(value)));
}

std::int64_t SettingsHandle::ReadInt64(std::int64_t def, const ConfigKeyPair& pair, int pathNumber,
                                       int keyNumber) {
  SettingsKeyScope scope(*this, pair, pathNumber);
  std::string text;
  std::int64_t value = 0;
  if (!ReadRaw(scope.EntryPath(keyNumber), text)) return def;
  return ParseInt64(text, value) ? value : def;
}

bool SettingsHandle::WriteInt64(std::int64_t value, const ConfigKeyPair& pair, int pathNumber,
                                int keyNumber) {
  SettingsKeyScope scope(*this, pair, pathNumber);
  return WriteRaw(scope.EntryPath(keyNumber), std::to_string(value));
}

std::int64_t SettingsHandle::ReadHiddenSinceDate(int printerNumber) {
  return ReadInt64(0, kHiddenSinceDate, printerNumber, -1);
}

bool SettingsHandle::WriteHiddenSinceDate(std::int64_t value, int printerNumber) {
  return WriteInt64(value, kHiddenSinceDate, printerNumber, -1);
}

bool SettingsHandle::ReadBinaryAt(const std::uint8_t* def, std::size_t defLength, ByteBuffer& buffer,
                                  const std::string& entryPath) {
  if (def) buffer.Assign(def, defLength);
  std::string text;
  if (!ReadRaw(entryPath, text)) return false;
  auto bytes = Base64Decode(text);
  if (!bytes) return false;
  buffer.Assign(bytes->data(), bytes->size());
  return true;
}

bool SettingsHandle::WriteBinaryAt(std::span<const std::uint8_t> bytes, const std::string& entryPath) {
  return WriteRaw(entryPath, Base64Encode(bytes));
}

bool SettingsHandle::ReadBinary(const std::uint8_t* def, std::size_t defLength, ByteBuffer& buffer,
                                const ConfigKeyPair& pair, int pathNumber, int keyNumber) {
  SettingsKeyScope scope(*this, pair, pathNumber);
  return ReadBinaryAt(def, defLength, buffer, scope.EntryPath(keyNumber));
}

bool SettingsHandle::WriteBinary(std::span<const std::uint8_t> bytes, const ConfigKeyPair& pair,
                                 int pathNumber, int keyNumber) {
  SettingsKeyScope scope(*this, pair, pathNumber);
  return WriteBinaryAt(bytes, scope.EntryPath(keyNumber));
}

bool SettingsHandle::ReadMainWindowPositions(const std::uint8_t (&def)[16], ByteBuffer& buffer) {
  return ReadBinary(def, sizeof def, buffer, kMainWindowPositions, -1, -1);
}

bool SettingsHandle::WriteMainWindowPositions(const std::uint8_t (&bytes)[16]) {
  return WriteBinary(bytes, kMainWindowPositions, -1, -1);
}

bool SettingsHandle::ReadPrinterDriverData(const std::uint8_t* def, std::size_t defLength, ByteBuffer& buffer,
                                           int printerNumber, int settingNumber) {
  return ReadBinary(def, defLength, buffer, kPrinterDriverData, printerNumber, settingNumber);
}

bool SettingsHandle::Exists(const std::string& fullPath) {
  if (!m_config || fullPath.empty()) return false;
  const std::string path = Resolve(fullPath);
  wxFileConfig& config = m_config->Config();
  return (path != "/" && config.HasGroup(ToWx(path))) || config.HasEntry(ToWx(path));
}

bool SettingsHandle::HasPrinter(int printerNumber) {
  SettingsKeyScope scope(*this, kPrinterGroup, printerNumber);
  return Exists(scope.CurrentPath());
}

bool SettingsHandle::HasHotFolderCount() {
  SettingsKeyScope scope(*this, kHotFolderCount, -1);
  return Exists(scope.EntryPath(-1));
}

bool SettingsHandle::RenamePrinter(int oldNumber, int newNumber) {
  if (!CanWrite()) return false;
  std::string oldLeaf, newLeaf, parent;
  {
    SettingsKeyScope scope(*this, kPrinterGroup, oldNumber);
    oldLeaf = scope.LeafName();
  }
  {
    SettingsKeyScope scope(*this, kPrinterGroup, newNumber);
    newLeaf = scope.LeafName();
  }
  {
    SettingsKeyScope scope(*this, kJobSettingsGroup, -1);
    parent = scope.CurrentPath();
  }
  wxFileConfig& config = m_config->Config();
  if (!HasGroupPath(config, parent)) return false;
  config.SetPath(ToWx(parent));
  const bool ok = config.RenameGroup(ToWx(oldLeaf), ToWx(newLeaf));
  config.SetPath("/");
  if (ok) m_config->MarkDirty();
  return ok;
}

bool SettingsHandle::DeleteEntry(const ConfigKeyPair& pair, int pathNumber, int keyNumber) {
  if (!CanWrite()) return false;
  SettingsKeyScope scope(*this, pair, pathNumber);
  const std::string path = scope.EntryPath(keyNumber);
  wxFileConfig& config = m_config->Config();
  if (path.empty() || !config.HasEntry(ToWx(path))) return false;
  if (!config.DeleteEntry(ToWx(path), true)) return false;
  m_config->MarkDirty();
  return true;
}

bool SettingsHandle::DeleteGroup(const ConfigKeyPair& pair, int pathNumber) {
  if (!CanWrite()) return false;
  SettingsKeyScope scope(*this, pair, pathNumber);
  const std::string path = scope.CurrentPath();
  wxFileConfig& config = m_config->Config();
  if (path == "/" || !config.HasGroup(ToWx(path))) return false;
  if (!config.DeleteGroup(ToWx(path))) return false;
  m_config->MarkDirty();
  return true;
}

std::vector<std::string> SettingsHandle::ChildNames(const std::string& fullPath, bool groups) {
  std::vector<std::string> names;
  if (!m_config) return names;
  wxFileConfig& config = m_config->Config();
  const std::string path = Resolve(fullPath);
  if (!HasGroupPath(config, path)) return names;
  config.SetPath(ToWx(path));
  wxString name;
  long cookie = 0;
  bool more = groups ? config.GetFirstGroup(name, cookie) : config.GetFirstEntry(name, cookie);
  for (; more; more = groups ? config.GetNextGroup(name, cookie) : config.GetNextEntry(name, cookie))
    names.push_back(FromWx(name));
  config.SetPath("/");
  return names;
}

std::vector<std::string> SettingsHandle::GroupNames(const std::string& fullPath) {
  return ChildNames(fullPath, true);
}

std::vector<std::string> SettingsHandle::EntryNames(const std::string& fullPath) {
  return ChildNames(fullPath, false);
}

// ---- Key scopes ----

SettingsKeyScope::SettingsKeyScope(SettingsHandle& handle, const ConfigKeyPair& pair, int pathNumber)
    : m_handle(handle), m_pair(pair) {
  if (!handle.m_config) return;
  m_savedPath = handle.m_currentPath.empty() ? handle.m_basePath : handle.m_currentPath;
  handle.m_currentPath =
      pair.path ? JoinPath(handle.m_basePath, ExpandConfigName(pair.path, pathNumber)) : handle.m_basePath;
}

SettingsKeyScope::~SettingsKeyScope() {
  if (m_handle.m_config) m_handle.m_currentPath = m_savedPath;
}

std::string SettingsKeyScope::EntryPath(int keyNumber) const {
  if (!m_pair.key || !m_handle.m_config) return {};
  return JoinPath(m_handle.m_currentPath, ExpandConfigName(m_pair.key, keyNumber));
}

std::string SettingsKeyScope::CurrentPath() const { return m_handle.m_config ? m_handle.m_currentPath : ""; }

std::string SettingsKeyScope::LeafName() const {
  const std::string path = CurrentPath();
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace corvada
