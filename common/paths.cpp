/*
 * Handles path text on a slash-separated file system: trimming, normalising, joining, comparing
 * and checking paths, querying files through stat, creating folder trees, making random GUID text
 * and finding the running program's path. Paths stay as bytes; only leading and trailing white
 * space is decoded. Folder creation may ask the user through a handler installed with
 * SetFolderPromptHandler and kept under g_promptLock; without a handler every question is answered
 * no. CreateDirectoryTree runs under its own lock, so concurrent callers do not interleave their
 * mkdir steps.
 */
#include "common/paths.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "common/file_descriptor.h"
#include "common/locks.h"
#include "common/text.h"
#include "common/text_table.h"

namespace corvada {

namespace {

bool IsSpaceSequence(std::string_view seq) {
  std::u16string wide = Utf8ToWide(seq);
  return wide.size() == 1 && IsWideSpace(wide[0]);
}

// Trims white space without decoding the rest: file names on disk need not be
// UTF-8 and must come back byte for byte.
std::string_view TrimPathText(std::string_view text) {
  // Length of a UTF-8 sequence by its lead byte; a continuation byte, an invalid lead or a
  // four-byte lead gives 0, which stops the trim.
  auto seqLength = [](unsigned char lead) -> std::size_t {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    return 0;  // four-byte sequences lie outside the BMP: never white space
  };
  for (;;) {
    if (text.empty()) return text;
    std::size_t n = seqLength(static_cast<unsigned char>(text.front()));
    // A sequence cut short by the end of the text, or one that is not a single white space
    // character, ends the leading trim.
    if (n == 0 || n > text.size() || !IsSpaceSequence(text.substr(0, n))) break;
    text.remove_prefix(n);
  }
  for (;;) {
    if (text.empty()) return text;
    std::size_t start = text.size() - 1;
    // Walks back over at most two continuation bytes to the start of the last sequence; for a text
    // ending in E3 80 80, start stops at E3.
    while (start > 0 && text.size() - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    std::string_view tail = text.substr(start);
    // The tail is trimmed only when its lead byte's length matches the bytes found, so a stray
    // continuation byte stops the trim.
    if (seqLength(static_cast<unsigned char>(tail.front())) != tail.size() || !IsSpaceSequence(tail)) break;
    text.remove_suffix(tail.size());
  }
  return text;
}

// A path as the system takes it, or nothing when a NUL byte would cut it.
bool ToSystemPath(std::string_view path, std::string& out) {
  if (path.find('\0') != std::string_view::npos) return false;
  out.assign(path);
  return true;
}

bool StatPath(std::string_view path, struct stat& st) {
  std::string sys;
  return !path.empty() && ToSystemPath(path, sys) && ::stat(sys.c_str(), &st) == 0;
}

std::string FolderText(TextId id) { return WideToUtf8(GetText(id)); }

std::string FormatFolderText(TextId id, std::string_view argument) {
  return WideToUtf8(FormatText(id, Utf8ToWide(argument)));
}

OnceLock g_promptLock;
FolderPromptHandler g_promptHandler;  // empty: the default answers

bool AskUser(const FolderPrompt& prompt) {
  FolderPromptHandler handler;
  {
    ScopedLock hold(g_promptLock);
    // Copied under the lock and called outside it, so a handler that shows a window does not hold
    // up SetFolderPromptHandler.
    handler = g_promptHandler;
  }
  // Without a window to ask in, the answer is "no" and reports go unseen.
  return handler ? handler(prompt) : false;
}

OnceLock g_createTreeLock;

}  // namespace

bool PathStartsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

PathKind GetPathKind(std::string_view path) {
  return !path.empty() && path.front() == '/' ? PathKind::Absolute : PathKind::Relative;
}

std::string NormalizePath(std::string_view path) {
  std::string_view text = TrimPathText(path);
  if (text.empty()) return {};
  const bool absolute = text.front() == '/';
  const bool trailingSlash = text.back() == '/';
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    std::size_t slash = text.find('/');
    std::string_view part = text.substr(0, slash);
    text.remove_prefix(slash == std::string_view::npos ? text.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    // ".." cancels the part before it; a ".." that leads a relative path is kept, so "../a/../b"
    // gives "../b".
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (absolute) continue;  // "/.." is "/"
    }
    parts.push_back(part);
  }
  // Everything cancelled: "a/.." gives "." and "/.." gives "/".
  if (parts.empty()) return absolute ? "/" : ".";
  std::string out;
  for (std::string_view part : parts) {
    if (absolute || !out.empty()) out += '/';
    out += part;
  }
  // A trailing slash of the input survives, so "/x/./y/" gives "/x/y/".
  if (trailingSlash) out += '/';
  return out;
}

// Strips trailing slashes but keeps a lone "/"; nothing else is normalised.
std::string CanonicalPath(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

std::string CombinePath(std::string_view base, std::string_view child) {
  if (child.empty()) return std::string(base);
  std::string relative(child);
  if (IsAbsolutePath(relative)) {
    // Normalised first, so ".." in a mirrored source folder cannot climb out.
    relative = NormalizePath(relative);
    // Example: base "/srv" and child "/../x" give "/x", then "x", so the result is "/srv/x".
    relative.erase(0, relative.find_first_not_of('/'));
    if (relative.empty()) return std::string(base);
  }
  // With no base, the child is only normalised, so a relative child stays relative.
  if (base.empty()) return NormalizePath(relative);
  std::string joined(base);
  if (joined.back() != '/') joined += '/';
  joined += relative;
  return NormalizePath(joined);
}

void CombinePathInPlace(std::string& base, std::string_view child) { base = CombinePath(base, child); }

std::string QuotePath(std::string_view path) {
  if (path.empty()) return {};
  if (path.front() == '"' && path.rfind('"') == path.size() - 1) return std::string(path);
  std::string out;
  out.reserve(path.size() + 2);
  out += '"';
  out += path;
  out += '"';
  return out;
}

namespace {

// CanonicalPath without a copy: comparisons run inside loops over many paths.
std::string_view CanonicalView(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

bool PathsEqual(std::string_view a, std::string_view b) {
  if (a.data() == b.data() && a.size() == b.size()) return true;
  // Trailing slashes are ignored, so "/a/" equals "/a"; "." parts and case still make paths
  // differ.
  return CanonicalView(a) == CanonicalView(b);
}

bool PathLess(std::string_view a, std::string_view b) { return CanonicalView(a) < CanonicalView(b); }

bool IsValidFolderPath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return false;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    // Each part between slashes, the empty ones included, is held to kMaxPathComponent bytes.
    if (path.substr(0, slash).size() > kMaxPathComponent) return false;
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  return true;
}

bool IsUsablePath(std::string_view path, bool lengthCheck) {
  if (path.empty()) return false;
  // The overall length limit applies only when asked for; EnsureFolderExists skips it.
  if (lengthCheck && path.size() > kMaxPathLength) return false;
  return IsValidFolderPath(path);
}

bool CreateDirectoryTree(std::string_view path, mode_t mode) {
  ScopedLock hold(g_createTreeLock);
  if (path.empty() || !IsValidFolderPath(path)) return false;
  std::string sys(path);
  auto makeIfMissing = [mode](const std::string& folder) {
    struct stat st {};
    // A failing mkdir is ignored here: the final IsExistingDirectory check decides, which also
    // accepts a folder another process made meanwhile.
    if (!folder.empty() && ::stat(folder.c_str(), &st) != 0) ::mkdir(folder.c_str(), mode);  // umask applies
  };
  // Each parent is tried from the top down, so "/a/b/c" tries "/a", then "/a/b", then the whole
  // path below.
  for (std::size_t slash = sys.find('/', 1); slash != std::string::npos; slash = sys.find('/', slash + 1))
    makeIfMissing(sys.substr(0, slash));
  makeIfMissing(sys);
  return IsExistingDirectory(sys);
}

EnsureFolderResult EnsureFolderExists(std::string_view path, EnsureFolderMode mode, wxWindow* parent) {
  const std::string canonical = CanonicalPath(path);
  // Only absolute paths are created, in their form without a trailing slash.
  if (!IsUsablePath(canonical, false) || !IsAbsolutePath(canonical)) return EnsureFolderResult::Failed;
  if (IsExistingDirectory(canonical)) return EnsureFolderResult::Exists;
  // The messages show the path as the caller gave it, not its canonical form.
  const std::string quoted = QuotePath(path);
  if (mode == EnsureFolderMode::Ask) {
    FolderPrompt question{FolderPrompt::Kind::Question, FolderText(TextId::MSG_LBL_CREATEFOLDERPATH),
                          FormatFolderText(TextId::MSG_LBL_CREATEFOLDERPATH2, quoted), parent};
    if (!AskUser(question)) return EnsureFolderResult::Declined;
  }
  if (CreateDirectoryTree(canonical)) return EnsureFolderResult::Exists;
  // Silent mode reports nothing; the other modes show the error through the prompt handler and
  // ignore its answer.
  if (mode != EnsureFolderMode::Silent) {
    AskUser({FolderPrompt::Kind::Error, FolderText(TextId::MSG_LBL_CREATEFOLDERPATH),
             FormatFolderText(TextId::MSG_LBL_ERROR_CREATEFOLDER, quoted), parent});
  }
  return EnsureFolderResult::Failed;
}

FolderPromptHandler SetFolderPromptHandler(FolderPromptHandler handler) {
  ScopedLock hold(g_promptLock);
  std::swap(handler, g_promptHandler);
  return handler;
}

bool IsExistingFile(std::string_view path) {
  struct stat st {};
  return StatPath(path, st) && S_ISREG(st.st_mode);
}

bool IsExistingDirectory(std::string_view path) {
  struct stat st {};
  return StatPath(path, st) && S_ISDIR(st.st_mode);
}

std::int64_t GetFileSize64(std::string_view path) {
  std::string sys;
  if (!ToSystemPath(path, sys)) return -1;
  FileDescriptor fd = OpenRegularFileForReading(sys);
  struct stat st {};
  // The size comes from fstat on the opened descriptor, so it is that of the file actually opened;
  // any failure gives -1.
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::string NewGuidText() {
  // The kernel's generator: the crypto library is not worth loading at every
  // start for sixteen bytes.
  unsigned char bytes[16];
  ssize_t got;
  // Retried while a signal interrupts the call; a failed or short read gives an empty string.
  do {
    got = getrandom(bytes, sizeof bytes, 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof bytes)) return {};
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[37];
  // Upper-case hex in groups of 8-4-4-4-12 characters: 36 characters plus the NUL fill text.
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

std::string GetModuleFileNameString() {
  // readlink does not say when it cut the name, so a result that fills the
  // buffer is taken as cut and the buffer grows.
  std::vector<char> buffer(1024);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // Example: a name that fills all 1024 bytes is read again into 2048.
    if (static_cast<std::size_t>(n) < buffer.size())
      return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string GetModulePath(bool fullPath) {
  // When the variable is set, its value replaces the executable's own path.
  const char* parent = std::getenv(kModulePathVariable);
  std::string name = parent ? std::string(parent) : GetModuleFileNameString();
  TrimNarrow(name);
  // Double quotes around the whole name are removed after trimming.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  if (!fullPath) {
    std::size_t slash = name.rfind('/');
    // Without fullPath only the folder is kept, ending in its slash; a name with no slash comes
    // back whole.
    if (slash != std::string::npos) name.erase(slash + 1);
  }
  return name;
}

}  // namespace corvada
