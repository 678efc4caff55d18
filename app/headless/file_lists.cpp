/*
 * Decides which paths name printable files and sorts path lists into accepted and rejected ones.
 * IsPrintableFile tries a path as an existing file first, and only then as a symbolic link or a
 * Desktop Entry link to a local file. The filters apply it to each path in order:
 * FilterFilesForPrinter normalises the paths first, and SplitFilesForPrinter takes them as given.
 */
#include "app/headless/file_lists.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string_view>

#include "common/paths.h"

namespace corvada {

namespace {

// Desktop Entries larger than this are not read, so a large regular file is never scanned for a
// URL.
constexpr std::size_t kMaxDesktopEntrySize = 64 * 1024;

// Strips spaces and tabs at both ends and a trailing carriage return, so lines from files with
// CRLF endings compare alike.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a "file://" URL with an empty or "localhost" host; empty for
// anything else, and for escapes that would hide a NUL byte.
std::string PathFromFileUrl(std::string_view url) {
  constexpr std::string_view kScheme = "file://";
  if (url.substr(0, kScheme.size()) != kScheme) return {};
  url.remove_prefix(kScheme.size());
  if (url.substr(0, 9) == "localhost") url.remove_prefix(9);
  if (url.empty() || url.front() != '/') return {};
  std::string path;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] != '%') {
      path += url[i];
      continue;
    }
    // An escape needs two more characters, so a URL ending in "%4" gives empty.
    if (i + 2 >= url.size()) return {};
    const int high = HexValue(url[i + 1]);
    const int low = HexValue(url[i + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return {};
    // "%20" decodes to 2*16+0 = 32, a space; "%00" was refused above.
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return path;
}

// The URL of a Desktop Entry of Type=Link, read from its main group only.
std::string ReadDesktopLinkUrl(const std::string& path) {
  // A negative size is refused as well as one above the cap.
  if (GetFileSize64(path) < 0 || GetFileSize64(path) > static_cast<std::int64_t>(kMaxDesktopEntrySize))
    return {};
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  bool inMainGroup = false;
  bool isLink = false;
  std::string url;
  std::string line;
  while (std::getline(file, line)) {
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      // Any other group header ends the main group, so keys in later groups are ignored.
      inMainGroup = text == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(text.substr(0, equals));
    const std::string_view value = Trim(text.substr(equals + 1));
    // A later Type or URL line overrides an earlier one, and the URL counts only when the last
    // Type is Link.
    if (key == "Type") isLink = value == "Link";
    if (key == "URL") url = value;
  }
  return isLink ? url : std::string();
}

}  // namespace

bool ResolveShellLink(const std::string& path, std::string& target) {
  target.clear();
  const std::string canonical = CanonicalPath(path);
  struct stat info {};
  if (::lstat(canonical.c_str(), &info) != 0) return false;
  if (S_ISLNK(info.st_mode)) {
    std::error_code error;
    std::filesystem::path link = std::filesystem::read_symlink(canonical, error);
    if (error) return false;
    // A relative link target is taken against the link's own folder, not the current one.
    if (link.is_relative()) link = std::filesystem::path(canonical).parent_path() / link;
    target = link.string();
    return true;
  }
  // Only regular files are read as Desktop Entries; folders and devices fail here.
  if (!S_ISREG(info.st_mode)) return false;
  target = PathFromFileUrl(ReadDesktopLinkUrl(canonical));
  return !target.empty();
}

bool IsPrintableFile(const std::string& path, const FileTypeList& types) {
  // A path that names an existing file never goes through link resolution.
  if (IsExistingFile(CanonicalPath(path))) return types.IsSupported(path);
  std::string target;
  if (!ResolveShellLink(path, target)) return false;
  target = NormalizePath(target);
  return IsExistingFile(CanonicalPath(target)) && types.IsSupported(target);
}

PathList ToLongPaths(const std::vector<std::string>& paths) {
  PathList result;
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    std::string full = path;
    if (!IsAbsolutePath(path)) {
      std::error_code error;
      const std::filesystem::path current = std::filesystem::current_path(error);
      // A relative path is dropped when the current folder cannot be learnt.
      if (error) continue;
      full = CombinePath(current.string(), path);
    }
    full = NormalizePath(full);
    if (!full.empty()) result.push_back(std::move(full));
  }
  return result;
}

bool FilterPrintableFiles(const PathList& paths, PathList& accepted, const FileTypeList& types,
                          PathList* rejected) {
  bool anyRejected = false;
  for (const std::string& path : paths) {
    if (IsPrintableFile(path, types)) {
      accepted.push_back(path);
    } else {
      if (rejected) rejected->push_back(path);
      anyRejected = true;
    }
  }
  return anyRejected;
}

bool FilterFilesForPrinter(const PathList& paths, const FileTypeList& types, PathList& out) {
  PathList normalized;
  for (const std::string& path : paths) normalized.push_back(NormalizePath(path));
  // With nullptr, rejected paths only set the result and are not collected.
  return FilterPrintableFiles(normalized, out, types, nullptr);
}

bool SplitFilesForPrinter(const PathList& paths, const FileTypeList& types, PathList& out,
                          PathList& rejected) {
  return FilterPrintableFiles(paths, out, types, &rejected);
}

}  // namespace corvada
