#include "engine/processed_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_descriptor.h"
#include "common/paths.h"
#include "common/text.h"
#include "engine/config_persistence.h"
#include "engine/watched_folders.h"
#include "platform/trash.h"

namespace corvada {

namespace {

// folder/name byte for byte: names may hold anything but '/' and NUL, blanks
// at either end included.
std::string JoinName(std::string_view folder, std::string_view name) {
  std::string joined = CanonicalPath(folder);
  if (joined.empty()) return std::string(name);
  if (joined.back() != '/') joined += '/';
  return joined.append(name);
}

enum class MoveOutcome { Moved, Exists, Failed };

// Copies a file to a new name that must not exist yet, then removes the
// original: the move between file systems.
MoveOutcome CopyThenRemove(const std::string& from, const std::string& to) {
  // The file itself, never the target of a link put in its place.
  FileDescriptor source = OpenRegularFileForReading(from, FinalLink::Refuse);
  struct stat st;
  if (!source.valid() || fstat(source.get(), &st) != 0) return MoveOutcome::Failed;
  FileDescriptor target(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!target.valid()) return errno == EEXIST ? MoveOutcome::Exists : MoveOutcome::Failed;
  bool ok = true;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = read(source.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = write(target.get(), buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        ok = false;
      else
        done += w;
    }
    if (!ok) break;
  }
  if (ok) {
    fchmod(target.get(), st.st_mode & 07777);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(target.get(), times);
    ok = fsync(target.get()) == 0;
  }
  target.Reset();
  // Either both copies stay consistent or the new one goes: never lose the original.
  if (!ok || unlink(from.c_str()) != 0) {
    unlink(to.c_str());
    return MoveOutcome::Failed;
  }
  return MoveOutcome::Moved;
}

// Renames without ever replacing an existing entry.
MoveOutcome MoveNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return MoveOutcome::Moved;
  if (errno == EEXIST) return MoveOutcome::Exists;
  if (errno == EXDEV) return CopyThenRemove(from, to);
  if (errno != EINVAL && errno != ENOSYS) return MoveOutcome::Failed;
  // File systems without the flag: a hard link is just as exclusive.
  if (link(from.c_str(), to.c_str()) == 0) {
    if (unlink(from.c_str()) == 0) return MoveOutcome::Moved;
    unlink(to.c_str());
    return MoveOutcome::Failed;
  }
  if (errno == EEXIST) return MoveOutcome::Exists;
  if (errno == EXDEV) return CopyThenRemove(from, to);
  return MoveOutcome::Failed;
}

// Moves the file to the first free name in folder, taking the next name when
// another worker took this one in the meantime.
bool MoveToUniqueName(const std::string& filePath, const std::string& nameSource, const std::string& folder,
                      std::string_view copyWord) {
  // The plain name first, unlooked-at: the rename refuses it when taken.
  std::string name, extension;
  SplitPath(nameSource, nullptr, &name, &extension);
  std::string target = JoinName(folder, name + extension);
  // Bounded only against a file system that keeps reporting taken names.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    if (attempt > 0) target = MakeUniqueTargetName(nameSource, folder, copyWord);
    if (PathsEqual(target, filePath)) return false;
    switch (MoveNoReplace(CanonicalPath(filePath), CanonicalPath(target))) {
      case MoveOutcome::Moved:
        return true;
      case MoveOutcome::Failed:
        return false;
      case MoveOutcome::Exists:
        break;
    }
  }
  return false;
}

}  // namespace

std::string MakeUniqueTargetName(std::string_view filePath, std::string_view folder,
                                 std::string_view copyWord) {
  std::string name, extension;
  SplitPath(filePath, nullptr, &name, &extension);
  std::string candidate = JoinName(folder, name + extension);
  const std::string copied = name + " - " + std::string(copyWord);
  // Any entry takes the name (a folder, a FIFO, a dangling link), or the
  // move would try the same name over and over.
  const auto taken = [](const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  };
  for (unsigned number = 1; taken(candidate); ++number) {
    candidate = JoinName(
        folder, number == 1 ? copied + extension : copied + " (" + std::to_string(number) + ")" + extension);
  }
  return candidate;
}

PostProcessResult PostProcessFile(bool deleteProcessed, std::string_view moveTarget,
                                  std::string_view copyWord, const std::string& filePath,
                                  std::string_view hotFolderPath, std::string* madeTarget,
                                  const WatchedFolders* watched) {
  if (deleteProcessed) {
    if (MoveToRecycleBin(filePath)) return PostProcessResult::Recycled;
  } else {
    // An empty target would be the working folder of the process; the default
    // sub-folder is what an unset option means.
    std::string target(moveTarget.empty() ? std::string_view(GeneralSettings{}.MoveProcessedFilesPath)
                                          : moveTarget);
    if (!IsAbsolutePath(target))
      target = IsAbsolutePath(hotFolderPath) ? CombinePath(hotFolderPath, target) : "";
    target = NormalizePath(target);
    if (!target.empty() &&
        (PathsEqual(target, NormalizePath(hotFolderPath)) || (watched && watched->Contains(target)))) {
      std::string folder;
      SplitPath(filePath, &folder, nullptr, nullptr);
      if (!folder.empty()) MoveToUniqueName(filePath, filePath + "~", folder, copyWord);
      return PostProcessResult::TargetRefused;
    }
    if (!target.empty()) {
      // Made once; made again only when a move into it fails (it went away).
      if (madeTarget && *madeTarget == target && MoveToUniqueName(filePath, filePath, target, copyWord))
        return PostProcessResult::Moved;
      if (EnsureFolderExists(target, EnsureFolderMode::Silent) == EnsureFolderResult::Exists) {
        if (madeTarget) *madeTarget = target;
        if (MoveToUniqueName(filePath, filePath, target, copyWord)) return PostProcessResult::Moved;
      }
    }
  }
  std::string folder;
  SplitPath(filePath, &folder, nullptr, nullptr);
  if (!folder.empty() && MoveToUniqueName(filePath, filePath + "~", folder, copyWord))
    return PostProcessResult::RenamedInPlace;
  return PostProcessResult::Failed;
}

}  // namespace corvada
