// Whether a file may be loaded as code: header-only, so that plug-ins share
// the program's rule without linking anything of ours.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

struct stat;

namespace corvada {

// Belongs to root or to the running user, and neither group nor others may write to it.
[[nodiscard]] inline bool IsSafelyOwned(const struct stat& st) {
  const uid_t self = ::geteuid();
  return (st.st_uid == 0 || st.st_uid == self) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Whether the regular file at path and the folder it is in (both after
// resolving links) are safely owned. A missing file is not trusted.
[[nodiscard]] inline bool IsTrustedCodeFile(const std::string& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return false;
  const std::string file = resolved.get();
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !IsSafelyOwned(st)) return false;
  const std::size_t slash = file.rfind('/');
  const std::string folder = slash == 0 ? "/" : file.substr(0, slash);
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && IsSafelyOwned(st);
}

// Why IsTrustedCodeFile refuses an existing file: the file or its folder
// (after resolving links) belongs to another user or may be written by group
// or others. None when it is trusted, or missing or not a regular file (not a
// question of trust).
struct UntrustedCodeFile {
  std::string path;  // the file or folder that is refused
  bool isFolder = false;
  bool otherOwner = false;  // else writable by group or others
  uid_t owner = 0;
  mode_t mode = 0;  // permission bits
};
[[nodiscard]] inline std::optional<UntrustedCodeFile> FindUntrustedCodeFile(const std::string& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::nullopt;
  const std::string file = resolved.get();
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto refused = [](const std::string& at, bool isFolder, const struct stat& info) {
    const uid_t self = ::geteuid();
    return UntrustedCodeFile{at, isFolder, info.st_uid != 0 && info.st_uid != self, info.st_uid,
                             static_cast<mode_t>(info.st_mode & 07777)};
  };
  if (!IsSafelyOwned(st)) return refused(file, false, st);
  const std::size_t slash = file.rfind('/');
  const std::string folder = slash == 0 ? "/" : file.substr(0, slash);
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !IsSafelyOwned(st))
    return refused(folder, true, st);
  return std::nullopt;
}

}  // namespace corvada
