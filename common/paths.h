// Path forms, comparison, folder creation and small file helpers.
//
// Paths are POSIX paths in UTF-8: '/' is the only separator, a path is
// absolute when it begins with '/', and ':' is an ordinary character. Users
// type folders, so the stored form (NormalizePath) forgives blanks, doubled
// slashes and "." / ".." components; comparisons and system calls use the
// canonical form (CanonicalPath), which only drops a trailing slash.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class wxWindow;

namespace corvada {

// A component longer than this many bytes cannot be created (NAME_MAX).
inline constexpr std::size_t kMaxPathComponent = 255;
// The longest path, in bytes and without the terminator, that the system
// takes in one call (PATH_MAX - 1). IsUsablePath's length check uses it.
inline constexpr std::size_t kMaxPathLength = 4095;

// ---- Prefix and kind ----

// Case-sensitive. An empty prefix always matches; an empty text matches only
// an empty prefix.
[[nodiscard]] bool PathStartsWith(std::string_view text, std::string_view prefix);

enum class PathKind { Relative = 1, Absolute = 2 };

// Absolute when the path begins with '/'; everything else, the empty path
// included, is relative.
[[nodiscard]] PathKind GetPathKind(std::string_view path);
[[nodiscard]] inline bool IsAbsolutePath(std::string_view path) {
  return GetPathKind(path) == PathKind::Absolute;
}

// ---- Forms ----

// The system takes paths of any length up to kMaxPathLength without a prefix,
// so these exist for callers written around long-path forms and return the
// path unchanged.
[[nodiscard]] inline std::string ToLongPath(std::string_view path) { return std::string(path); }
[[nodiscard]] inline std::string StripLongPathPrefix(std::string_view path) { return std::string(path); }

// The stored form of a path a user typed: white space trimmed at both ends,
// runs of '/' collapsed to one, "." components removed and ".." components
// resolved against the text before them (never above "/"; leading ".." of a
// relative path stay). A trailing slash stays. A relative path that resolves
// to nothing becomes ".". ':' is never touched.
[[nodiscard]] std::string NormalizePath(std::string_view path);

// The form for system calls and comparisons: trailing slashes removed, except
// that "/" stays "/". The empty path stays empty. Does not normalise: callers
// that store or compare user input normalise first.
[[nodiscard]] std::string CanonicalPath(std::string_view path);

// Appends a relative form of child below base with exactly one '/' between
// them and returns NormalizePath of the result. An absolute child is first
// normalised and loses its leading '/', so "/in/x" below "/target" gives
// "/target/in/x" and can never climb above base. An empty child gives base
// unchanged; an empty base gives the normalised relative child.
[[nodiscard]] std::string CombinePath(std::string_view base, std::string_view child);
void CombinePathInPlace(std::string& base, std::string_view child);

// The path in double quotes: the empty text for an empty path; the path
// unchanged when it begins with '"' and its last '"' is its last character.
[[nodiscard]] std::string QuotePath(std::string_view path);

// ---- Comparison ----

// The canonical forms compared byte for byte: case matters.
[[nodiscard]] bool PathsEqual(std::string_view a, std::string_view b);
// Orders the canonical forms by their bytes; consistent with PathsEqual, for
// sorted containers.
[[nodiscard]] bool PathLess(std::string_view a, std::string_view b);

// ---- Checks and creation ----

// False for a path that holds a NUL byte (the system would cut it there) or a
// component longer than kMaxPathComponent bytes.
[[nodiscard]] bool IsValidFolderPath(std::string_view path);

// Whether a path may name a folder: not empty, not longer than kMaxPathLength
// when lengthCheck is set, and IsValidFolderPath.
[[nodiscard]] bool IsUsablePath(std::string_view path, bool lengthCheck);

// Creates the folder and every missing folder above it. Serialised, so
// workers that create the same tree at once do not interfere. Returns whether
// the folder exists afterwards; an invalid path gives false. Each folder made
// gets mode, less the umask.
[[nodiscard]] bool CreateDirectoryTree(std::string_view path, mode_t mode = 0777);

enum class EnsureFolderMode {
  Silent = 0,  // create without asking or reporting
  Ask = 1,     // ask before creating, report a failure
  Report = 2,  // create without asking, report a failure
};

enum class EnsureFolderResult {
  Exists = 0,    // the folder exists (now)
  Failed = 1,    // the path is unusable or not absolute, or creating failed
  Declined = 2,  // the user said no
};

// Makes sure an absolute folder exists, asking and reporting through the
// folder prompt handler as mode says. path is shown to the user as given.
[[nodiscard]] EnsureFolderResult EnsureFolderExists(std::string_view path, EnsureFolderMode mode,
                                                    wxWindow* parent = nullptr);

// The one place where EnsureFolderExists meets the user. A question has Yes
// and No (the handler returns true for Yes); an error report has OK and the
// error icon (the result is ignored). The application installs a message-box
// handler; until then questions are answered "no" and reports are not shown.
struct FolderPrompt {
  enum class Kind { Question, Error };
  Kind kind = Kind::Question;
  std::string caption;
  std::string message;
  wxWindow* parent = nullptr;
};
using FolderPromptHandler = std::function<bool(const FolderPrompt&)>;

// Installs handler (an empty one restores the default) and returns the
// previous one.
FolderPromptHandler SetFolderPromptHandler(FolderPromptHandler handler);

// ---- Files and the program ----

// Whether the path names a regular file (after following links). FIFOs,
// devices and sockets are not files here: they must never be opened to print.
[[nodiscard]] bool IsExistingFile(std::string_view path);
// Whether the path names a folder (after following links).
[[nodiscard]] bool IsExistingDirectory(std::string_view path);

// The size of a regular file that can be opened for reading, or -1.
[[nodiscard]] std::int64_t GetFileSize64(std::string_view path);

// A new random GUID text: 36 characters, upper-case hexadecimal with hyphens,
// no braces. The empty text when no random bytes could be had.
[[nodiscard]] std::string NewGuidText();

// The environment variable through which a launcher names the program file
// that stands for this one.
inline constexpr const char* kModulePathVariable = "RunAsResourceParentPath_Varnel";

// The running program's own file name (the target of the process's executable
// link); the empty text when it cannot be read.
[[nodiscard]] std::string GetModuleFileNameString();

// The program's full file name (fullPath true) or its folder with a trailing
// '/' (fullPath false). The name is the value of kModulePathVariable when that
// is set, else GetModuleFileNameString, with surrounding blanks and one pair
// of enclosing double quotes removed.
[[nodiscard]] std::string GetModulePath(bool fullPath);

}  // namespace corvada
