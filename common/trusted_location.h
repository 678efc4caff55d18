// Whether a file may be loaded as code: header-only, so that plug-ins share
// the program's rule without linking anything of ours.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

// Belongs to root or to the running user, and neither group nor others may write to it.
inline bool IsSafelyOwned(const struct stat& st) {
  const uid_t self = ::geteuid();
  return (st.st_uid == 0 || st.st_uid == self) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Whether the regular file at path and the folder it is in (both after
// resolving links) are safely owned. A missing file is not trusted.
inline bool IsTrustedCodeFile(const std::string& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return false;
  const std::string file = resolved.get();
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !IsSafelyOwned(st)) return false;
  const std::size_t slash = file.rfind('/');
  const std::string folder = slash == 0 ? "/" : file.substr(0, slash);
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && IsSafelyOwned(st);
}
