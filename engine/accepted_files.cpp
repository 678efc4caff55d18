#include "engine/accepted_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include "common/file_descriptor.h"
#include "common/paths.h"
#include "common/text.h"
#include "engine/job_history.h"

namespace {

constexpr char kJournalName[] = "accepted-files.journal";

struct Entry {
  std::string folder;
  std::string file;
  bool fromEarlierRun = false;  // not resumed by this run yet
};

struct Journal {
  std::mutex mutex;
  std::optional<std::string> path;  // unset: the default, found on first use
  bool loaded = false;
  std::vector<Entry> entries;
};

Journal& State() {
  static auto* journal = new Journal();  // workers may still end during static destruction
  return *journal;
}

std::string PathLocked(Journal& journal) {
  if (!journal.path) {
    const std::string folder = UserDataFolder();
    journal.path = folder.empty() ? std::string() : folder + "/" + kJournalName;
  }
  return *journal.path;
}

// Records are "folder\0file\0": paths may hold any byte but NUL.
void LoadLocked(Journal& journal) {
  if (journal.loaded) return;
  journal.loaded = true;
  const std::string path = PathLocked(journal);
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t at = 0;
  for (;;) {
    const std::size_t folderEnd = text.find('\0', at);
    if (folderEnd == std::string::npos) break;
    const std::size_t fileEnd = text.find('\0', folderEnd + 1);
    if (fileEnd == std::string::npos) break;  // a torn tail cannot happen, but is not trusted
    Entry entry{text.substr(at, folderEnd - at), text.substr(folderEnd + 1, fileEnd - folderEnd - 1), true};
    at = fileEnd + 1;
    if (entry.folder.empty() || entry.file.empty()) continue;
    const bool known = std::any_of(journal.entries.begin(), journal.entries.end(), [&](const Entry& e) {
      return PathsEqual(e.folder, entry.folder) && PathsEqual(e.file, entry.file);
    });
    if (!known) journal.entries.push_back(std::move(entry));
  }
}

bool WriteAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Replaces the file by rename. durable: the new content reaches the disk
// before the rename, as an acceptance must survive a power cut too.
bool SaveLocked(Journal& journal, bool durable) {
  const std::string path = PathLocked(journal);
  if (path.empty()) return true;
  std::string folder;
  SplitPath(path, &folder, nullptr, nullptr);
  if (!folder.empty() && !IsExistingDirectory(folder) && !CreateDirectoryTree(folder)) return false;
  if (journal.entries.empty()) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  std::string bytes;
  for (const Entry& entry : journal.entries) {
    bytes += entry.folder;
    bytes += '\0';
    bytes += entry.file;
    bytes += '\0';
  }
  const std::string temporary = path + ".new";
  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return false;
  const bool written = WriteAll(fd.get(), bytes) && (!durable || ::fdatasync(fd.get()) == 0);
  fd.Reset();
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

void SetAcceptedFilesJournalPath(std::string path) {
  Journal& journal = State();
  std::lock_guard<std::mutex> hold(journal.mutex);
  journal.path = std::move(path);
  journal.loaded = false;
  journal.entries.clear();
}

std::string GetAcceptedFilesJournalPath() {
  Journal& journal = State();
  std::lock_guard<std::mutex> hold(journal.mutex);
  return PathLocked(journal);
}

bool JournalAcceptFiles(std::string_view folder, const std::vector<std::string>& files) {
  Journal& journal = State();
  std::lock_guard<std::mutex> hold(journal.mutex);
  LoadLocked(journal);
  bool added = false;
  for (const std::string& file : files) {
    auto found = std::find_if(journal.entries.begin(), journal.entries.end(), [&](const Entry& e) {
      return PathsEqual(e.folder, folder) && PathsEqual(e.file, file);
    });
    if (found != journal.entries.end()) {
      found->fromEarlierRun = false;  // handed over by this run now
      continue;
    }
    journal.entries.push_back({std::string(folder), file, false});
    added = true;
  }
  return !added || SaveLocked(journal, true);
}

void JournalFinishFile(std::string_view folder, std::string_view file) {
  Journal& journal = State();
  std::lock_guard<std::mutex> hold(journal.mutex);
  LoadLocked(journal);
  const auto removed = std::erase_if(journal.entries, [&](const Entry& e) {
    return PathsEqual(e.folder, folder) && PathsEqual(e.file, file);
  });
  if (removed) SaveLocked(journal, false);
}

std::vector<std::string> TakeUnfinishedFiles(std::string_view folder) {
  Journal& journal = State();
  std::lock_guard<std::mutex> hold(journal.mutex);
  LoadLocked(journal);
  std::vector<std::string> files;
  for (Entry& entry : journal.entries) {
    if (!entry.fromEarlierRun || !PathsEqual(entry.folder, folder)) continue;
    entry.fromEarlierRun = false;
    files.push_back(entry.file);
  }
  return files;
}
