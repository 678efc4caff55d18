#include "engine/accepted_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "common/file_descriptor.h"
#include "common/notices.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/text_table.h"
#include "engine/job_history.h"

namespace corvada {

namespace {

constexpr char kJournalName[] = "accepted-files.journal";
// Begins the current form; the older form begins with a folder path.
constexpr std::string_view kMagic{
    "\x7f"
    "corvada journal 2\n"};
// Record: length (4 bytes LE) of the body, CRC-32 (4 bytes LE) of the body,
// body = operation byte, then its texts each ended by NUL.
constexpr char kNoticed = 'N';    // folder, file
constexpr char kAccepted = 'A';   // folder, file
constexpr char kFinished = 'F';   // folder, file
constexpr char kForgotten = 'D';  // folder: every file of it
// No record is longer than two paths; a length beyond this is a torn record.
constexpr std::uint32_t kMaxBody = 1 << 20;
// Rewritten once it holds this many records and several times its entries.
constexpr std::size_t kCompactMinimum = 4096;
constexpr std::size_t kCompactFactor = 4;

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void PutU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t GetU32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

void PutRecord(std::string& out, char operation, std::string_view folder, std::string_view file = {}) {
  std::string body(1, operation);
  body.append(folder).push_back('\0');
  if (operation != kForgotten) body.append(file).push_back('\0');
  PutU32(out, static_cast<std::uint32_t>(body.size()));
  PutU32(out, Crc32(body));
  out += body;
}

struct Entry {
  std::string file;           // as it entered, normalised
  std::uint64_t arrival = 0;  // files entered in this order, so they resume in it
  bool accepted = false;
  bool followed = false;  // a watcher or the job queue of this run has it
};

struct Folder {
  std::string path;                              // as it entered, normalised
  std::unordered_map<std::string, Entry> files;  // by canonical path
};

struct Journal {
  std::mutex mutex;
  std::optional<std::string> path;  // unset: the default, found on first use
  bool loaded = false;
  std::unordered_map<std::string, Folder> folders;  // by canonical path
  std::size_t live = 0;
  std::uint64_t arrivals = 0;
  std::size_t records = 0;     // in the file
  std::size_t wholeBytes = 0;  // the file's length up to the end of its last whole record
  FileDescriptor file;         // open for appending once the file exists
  // The file lacks what memory holds (a write failed, or it is of the older
  // form): nothing is appended to it until it was rewritten from memory.
  bool stale = false;
  // Files and folders this run changed while the file could not be read
  // (keys of TouchKey): what the file says of them is older, and is not read.
  std::unordered_set<std::string> touchedUnread;
  std::optional<std::size_t> space;  // tests: bytes the disk still takes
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

Folder& FolderOf(Journal& journal, std::string_view folder) {
  Folder& found = journal.folders[CanonicalPath(folder)];
  if (found.path.empty()) found.path = std::string(folder);
  return found;
}

Entry* FindEntry(Journal& journal, std::string_view folder, std::string_view file) {
  auto at = journal.folders.find(CanonicalPath(folder));
  if (at == journal.folders.end()) return nullptr;
  auto entry = at->second.files.find(CanonicalPath(file));
  return entry == at->second.files.end() ? nullptr : &entry->second;
}

// Adds or updates an entry; true when the journal did not hold the file.
bool PutEntry(Journal& journal, std::string_view folder, std::string_view file, bool accepted,
              bool followed) {
  Folder& holder = FolderOf(journal, folder);
  auto [at, added] = holder.files.try_emplace(CanonicalPath(file));
  if (added) {
    at->second.file = std::string(file);
    at->second.arrival = journal.arrivals++;
    ++journal.live;
  }
  at->second.accepted |= accepted;
  at->second.followed = followed;
  return added;
}

// A file's key, or with an empty file its folder's.
std::string TouchKey(std::string_view folder, std::string_view file = {}) {
  std::string key = CanonicalPath(folder);
  key.push_back('\0');
  if (!file.empty()) key += CanonicalPath(file);
  return key;
}

// Marks what this run changes before the file could be read.
void Touch(Journal& journal, std::string_view folder, std::string_view file = {}) {
  if (!journal.loaded) journal.touchedUnread.insert(TouchKey(folder, file));
}

// Whether a record read from the file still speaks for folder and file.
bool FileSpeaksFor(const Journal& journal, std::string_view folder, std::string_view file = {}) {
  if (journal.touchedUnread.empty()) return true;
  return !journal.touchedUnread.count(TouchKey(folder)) &&
         (file.empty() || !journal.touchedUnread.count(TouchKey(folder, file)));
}

bool RemoveEntry(Journal& journal, std::string_view folder, std::string_view file) {
  auto at = journal.folders.find(CanonicalPath(folder));
  if (at == journal.folders.end() || at->second.files.erase(CanonicalPath(file)) == 0) return false;
  --journal.live;
  if (at->second.files.empty()) journal.folders.erase(at);
  return true;
}

void RemoveFolder(Journal& journal, std::string_view folder) {
  auto at = journal.folders.find(CanonicalPath(folder));
  if (at == journal.folders.end()) return;
  journal.live -= at->second.files.size();
  journal.folders.erase(at);
}

// Applies the records of the current form; returns how many bytes were
// whole records (the rest is a torn tail).
std::size_t ReadRecords(Journal& journal, std::string_view text) {
  std::size_t at = kMagic.size();
  while (text.size() - at >= 8) {
    const std::uint32_t length = GetU32(text.substr(at, 4));
    const std::uint32_t crc = GetU32(text.substr(at + 4, 4));
    if (length < 3 || length > kMaxBody || text.size() - at - 8 < length) break;
    const std::string_view body = text.substr(at + 8, length);
    if (Crc32(body) != crc || body.back() != '\0') break;
    const std::string_view texts = body.substr(1, body.size() - 2);
    const std::size_t nul = texts.find('\0');
    const std::string_view folder = texts.substr(0, nul);
    const std::string_view file = nul == std::string_view::npos ? std::string_view() : texts.substr(nul + 1);
    const char operation = body.front();
    const bool current = FileSpeaksFor(journal, folder, operation == kForgotten ? std::string_view() : file);
    switch (current ? operation : '\0') {
      case kNoticed:
      case kAccepted:
        if (!folder.empty() && !file.empty()) PutEntry(journal, folder, file, operation == kAccepted, false);
        break;
      case kFinished:
        RemoveEntry(journal, folder, file);
        break;
      case kForgotten:
        RemoveFolder(journal, folder);
        break;
      default:
        break;  // from a later version, or older than what this run did: skipped
    }
    at += 8 + length;
    ++journal.records;
  }
  return at;
}

// The older form: "folder\0file\0" pairs, every file accepted.
void ReadOlderForm(Journal& journal, std::string_view text) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t folderEnd = text.find('\0', at);
    if (folderEnd == std::string_view::npos) break;
    const std::size_t fileEnd = text.find('\0', folderEnd + 1);
    if (fileEnd == std::string_view::npos) break;
    const std::string_view folder = text.substr(at, folderEnd - at);
    const std::string_view file = text.substr(folderEnd + 1, fileEnd - folderEnd - 1);
    at = fileEnd + 1;
    if (!folder.empty() && !file.empty() && FileSpeaksFor(journal, folder, file))
      PutEntry(journal, folder, file, true, false);
  }
}

// Writes bytes whole; false on a failure, after which part of them may be
// written.
bool WriteAll(Journal& journal, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t size = bytes.size();
    if (journal.space) {
      size = std::min(size, *journal.space);
      if (size == 0) {
        errno = ENOSPC;
        return false;
      }
    }
    const ssize_t n = ::write(fd, bytes.data(), size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (journal.space) *journal.space -= static_cast<std::size_t>(n);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string FolderOfPath(const std::string& path) {
  std::string folder;
  SplitPath(path, &folder, nullptr, nullptr);
  return folder;
}

// Writes the live entries, in the order they arrived, as a new file and puts
// it in place by rename, so a crash leaves either the old or the new file,
// both whole. On failure the old file stays as it was.
bool RewriteLocked(Journal& journal) {
  const std::string path = PathLocked(journal);
  if (path.empty()) return true;
  const std::string folder = FolderOfPath(path);
  if (!folder.empty() && !IsExistingDirectory(folder) && !CreateDirectoryTree(folder)) return false;
  std::vector<std::pair<const Folder*, const Entry*>> entries;
  entries.reserve(journal.live);
  for (const auto& [key, holder] : journal.folders)
    for (const auto& [fileKey, entry] : holder.files) entries.emplace_back(&holder, &entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.second->arrival < b.second->arrival; });
  std::string bytes(kMagic);
  for (const auto& [holder, entry] : entries)
    PutRecord(bytes, entry->accepted ? kAccepted : kNoticed, holder->path, entry->file);
  // Kept open: after the rename it is the journal that later records go to.
  ReplacingFile file(path, {.mode = 0600, .append = true});
  FileDescriptor fd;
  if (!file.Open() || !WriteAll(journal, file.fd(), bytes) || !file.Commit(&fd)) return false;
  journal.file = std::move(fd);
  journal.records = entries.size();
  journal.wholeBytes = bytes.size();
  journal.stale = false;
  return true;
}

bool IsCompactionDue(const Journal& journal) {
  return journal.records >= kCompactMinimum && journal.records > kCompactFactor * journal.live;
}

// A journal that cannot be written is told once; the files it would have
// kept are printed all the same.
bool NotWritten(Journal& journal) {
  journal.stale = true;
  const std::string path = PathLocked(journal);
  ReportNotice(NoticeKind::JournalNotWritten,
               WideToUtf8(FormatText(TextId::MSG_LBL_ACCEPTEDFILES_NOTWRITTEN, Utf8ToWide(path))));
  return false;
}

void LoadLocked(Journal& journal) {
  if (journal.loaded) return;
  const std::string path = PathLocked(journal);
  std::string text;
  const ReadWholeResult read = path.empty()
                                   ? ReadWholeResult::Missing
                                   : ReadWholeFile(path, text, std::numeric_limits<std::size_t>::max());
  // Not read for now (no descriptor free, no access): the next use tries
  // again, and nothing is written over it meanwhile.
  if (read != ReadWholeResult::Ok && read != ReadWholeResult::Missing) return;
  journal.loaded = true;
  // What this run did before the file was read is in memory alone, and what
  // the file says of it no longer holds: the file is rewritten.
  if (!journal.touchedUnread.empty()) journal.stale = true;
  if (read == ReadWholeResult::Missing) {
    // No journal yet: made by the first write.
    journal.touchedUnread.clear();
    if (journal.stale) RewriteLocked(journal);
    return;
  }
  if (text.compare(0, kMagic.size(), kMagic) != 0) {
    ReadOlderForm(journal, text);
    journal.touchedUnread.clear();
    journal.stale = true;  // records of the current form cannot follow it
    RewriteLocked(journal);
    return;
  }
  journal.wholeBytes = ReadRecords(journal, text);
  journal.touchedUnread.clear();
  journal.file = FileDescriptor(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
  // A torn tail is cut off, so that later records follow whole ones; when
  // that fails, the file is rewritten before anything is appended.
  if (!journal.file.valid() ||
      (journal.wholeBytes != text.size() && ::ftruncate(journal.file.get(), journal.wholeBytes) != 0))
    journal.stale = true;
  if (journal.stale || IsCompactionDue(journal)) RewriteLocked(journal);
}

// Puts what memory holds on disk: records (count of them, already applied to
// memory) are appended, or the whole journal is rewritten when its file lacks
// more than them. durable: on disk before it returns, as a file that entered
// must survive a power cut too. False (and the user told) when the journal
// could not be written; memory keeps everything, and the next write tries
// again.
bool WriteLocked(Journal& journal, const std::string& records, std::size_t count, bool durable) {
  if (PathLocked(journal).empty() || count == 0) return true;
  // Memory holds only this run's part: kept until the file is read.
  if (!journal.loaded) return NotWritten(journal);
  if (journal.stale || !journal.file.valid()) return RewriteLocked(journal) || NotWritten(journal);
  if (!WriteAll(journal, journal.file.get(), records)) {
    // Never left behind a torn record: cut back to the whole ones.
    if (::ftruncate(journal.file.get(), journal.wholeBytes) != 0) journal.file.Reset();
    return NotWritten(journal);
  }
  journal.wholeBytes += records.size();
  journal.records += count;
  if (durable && ::fdatasync(journal.file.get()) != 0) return NotWritten(journal);
  // A rewrite that fails here leaves the grown file whole: tried again later.
  if (IsCompactionDue(journal)) RewriteLocked(journal);
  return true;
}

}  // namespace

void SetAcceptedFilesJournalPath(std::string path) {
  Journal& journal = State();
  std::lock_guard<std::mutex> hold(journal.mutex);
  journal.path = std::move(path);
  journal.loaded = false;
  journal.folders.clear();
  journal.live = 0;
  journal.arrivals = 0;
  journal.records = 0;
  journal.wholeBytes = 0;
  journal.file.Reset();
  journal.stale = false;
  journal.touchedUnread.clear();
}

void SetAcceptedFilesSpaceForTesting(std::optional<std::size_t> bytes) {
  Journal& journal = State();
  std::lock_guard<std::mutex> hold(journal.mutex);
  journal.space = bytes;
}

std::string GetAcceptedFilesJournalPath() {
  Journal& journal = State();
  std::lock_guard<std::mutex> hold(journal.mutex);
  return PathLocked(journal);
}

bool JournalNoticeFiles(std::string_view folder, const std::vector<std::string>& files) {
  Journal& journal = State();
  std::lock_guard<std::mutex> hold(journal.mutex);
  LoadLocked(journal);
  std::string records;
  std::size_t count = 0;
  for (const std::string& file : files) {
    if (Entry* entry = FindEntry(journal, folder, file)) {
      entry->followed = true;
      continue;
    }
    Touch(journal, folder, file);
    PutEntry(journal, folder, file, false, true);
    PutRecord(records, kNoticed, folder, file);
    ++count;
  }
  return WriteLocked(journal, records, count, true);
}

bool JournalAcceptFiles(std::string_view folder, const std::vector<std::string>& files) {
  Journal& journal = State();
  std::lock_guard<std::mutex> hold(journal.mutex);
  LoadLocked(journal);
  std::string records;
  std::size_t count = 0;
  bool added = false;
  for (const std::string& file : files) {
    Entry* entry = FindEntry(journal, folder, file);
    if (entry && entry->accepted) {
      entry->followed = true;
      continue;
    }
    // A noticed file lost its acceptance to a crash is resumed anyway, so
    // only a file new to the journal must reach the disk at once.
    Touch(journal, folder, file);
    added |= PutEntry(journal, folder, file, true, true);
    PutRecord(records, kAccepted, folder, file);
    ++count;
  }
  return WriteLocked(journal, records, count, added);
}

void JournalFinishFiles(std::string_view folder, const std::vector<std::string>& files) {
  Journal& journal = State();
  std::lock_guard<std::mutex> hold(journal.mutex);
  LoadLocked(journal);
  std::string records;
  std::size_t count = 0;
  for (const std::string& file : files) {
    Touch(journal, folder, file);
    if (!RemoveEntry(journal, folder, file)) continue;
    PutRecord(records, kFinished, folder, file);
    ++count;
  }
  WriteLocked(journal, records, count, false);
}

void JournalFinishFile(std::string_view folder, std::string_view file) {
  JournalFinishFiles(folder, {std::string(file)});
}

void JournalReleaseFiles(std::string_view folder, const std::vector<std::string>& files) {
  Journal& journal = State();
  std::lock_guard<std::mutex> hold(journal.mutex);
  LoadLocked(journal);
  for (const std::string& file : files)
    if (Entry* entry = FindEntry(journal, folder, file)) entry->followed = false;
}

std::vector<UnfinishedFile> TakeUnfinishedFiles(std::string_view folder) {
  Journal& journal = State();
  std::lock_guard<std::mutex> hold(journal.mutex);
  LoadLocked(journal);
  auto at = journal.folders.find(CanonicalPath(folder));
  if (at == journal.folders.end()) return {};
  std::vector<Entry*> taken;
  for (auto& [key, entry] : at->second.files)
    if (!entry.followed) taken.push_back(&entry);
  std::sort(taken.begin(), taken.end(),
            [](const Entry* a, const Entry* b) { return a->arrival < b->arrival; });
  std::vector<UnfinishedFile> files;
  files.reserve(taken.size());
  for (Entry* entry : taken) {
    entry->followed = true;
    files.push_back({entry->file, entry->accepted});
  }
  return files;
}

void ForgetAcceptedFilesOutside(const std::vector<std::string>& folders) {
  Journal& journal = State();
  std::lock_guard<std::mutex> hold(journal.mutex);
  LoadLocked(journal);
  std::set<std::string> kept;
  for (const std::string& folder : folders) kept.insert(CanonicalPath(folder));
  std::vector<std::string> gone;
  for (const auto& [key, folder] : journal.folders)
    if (!kept.count(key)) gone.push_back(folder.path);
  std::string records;
  for (const std::string& folder : gone) {
    Touch(journal, folder);
    RemoveFolder(journal, folder);
    PutRecord(records, kForgotten, folder);
  }
  WriteLocked(journal, records, gone.size(), false);
}

AcceptedFilesCounts GetAcceptedFilesCounts() {
  Journal& journal = State();
  std::lock_guard<std::mutex> hold(journal.mutex);
  LoadLocked(journal);
  AcceptedFilesCounts counts{journal.live, 0, journal.records};
  for (const auto& [key, folder] : journal.folders)
    for (const auto& [fileKey, entry] : folder.files) counts.accepted += entry.accepted;
  return counts;
}

}  // namespace corvada
