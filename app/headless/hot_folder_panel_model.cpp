/*
 * Checks the hot-folder rows for duplicates, unusable folders, clashes with the move-to folder and
 * the limit on enabled folders, and keeps its findings per row in HotFolderRowCheck. Duplicate
 * links are symmetric: each row of a pair lists the other, and ClearLinks removes a row from its
 * partners' lists. Access checks go through a replaceable probe held under a mutex. By default the
 * probe is faccessat with the effective ids.
 */
#include "app/headless/hot_folder_panel_model.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "common/paths.h"

namespace corvada {

void HotFolderRowState::MarkDuplicate(int other) {
  colour = HotFolderRowColour::Duplicate;
  duplicateOf.push_back(other);
}

void HotFolderRowCheck::MarkInvalid(int row) {
  HotFolderRowState& state = rowStates[row];
  ClearLinks(state, row, HotFolderRowColour::Invalid);
  state.duplicateOf.clear();
}

void HotFolderRowCheck::ClearLinks(HotFolderRowState& state, int row, HotFolderRowColour colour) {
  if (colour != HotFolderRowColour::Duplicate) state.colour = colour;
  for (const int other : state.duplicateOf) {
    auto found = rowStates.find(other);
    if (found == rowStates.end()) continue;
    auto& list = found->second.duplicateOf;
    list.erase(std::remove(list.begin(), list.end(), row), list.end());
    if (list.empty()) found->second.colour = HotFolderRowColour::Window;
  }
}

HotFolderRowState HotFolderRowCheck::StateOf(int row) const {
  const auto found = rowStates.find(row);
  return found == rowStates.end() ? HotFolderRowState{} : found->second;
}

bool HotFolderRowCheck::AllRowsClear() const {
  // Unchecked rows count as clear whatever their colour, because ShownColour gives Window for
  // them.
  return std::all_of(rowStates.begin(), rowStates.end(), [](const auto& entry) {
    return entry.second.ShownColour() == HotFolderRowColour::Window;
  });
}

namespace {

std::mutex g_probeLock;
FolderAccessProbe g_probe;

bool Probe(const std::string& path, int mode) {
  FolderAccessProbe probe;
  {
    std::lock_guard lock(g_probeLock);
    // The probe is copied under the lock and called outside it, so it may be replaced while
    // another call is running.
    probe = g_probe;
  }
  if (probe) return probe(path, mode);
  // The effective ids are the ones the watcher and the sender work with.
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

}  // namespace

FolderAccessProbe SetFolderAccessProbe(FolderAccessProbe probe) {
  std::lock_guard lock(g_probeLock);
  FolderAccessProbe previous = std::move(g_probe);
  g_probe = std::move(probe);
  return previous;
}

bool CanUseHotFolder(const std::string& folder, const std::string& subFolder) {
  if (!Probe(folder, R_OK | W_OK | X_OK)) return false;
  if (subFolder.empty()) return true;
  // Processed files are moved into the sub-folder, made on first use.
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string target = CombinePath(base, subFolder);
  // Walks up to the nearest existing folder. With base /h and sub-folder a/b, /h/a/b and then /h/a
  // are tried. If neither exists, the hot folder itself, already checked, will hold it.
  while (target.size() > base.size() && !IsExistingDirectory(target)) {
    const std::size_t slash = target.find_last_of('/');
    if (slash == std::string::npos || slash <= base.size()) return true;  // made in the folder, checked above
    target.resize(slash);
  }
  return target.size() <= base.size() || Probe(target, W_OK | X_OK);
}

void ValidateRows(HotFolderRowCheck& check, const std::vector<HotFolderRow>& rows,
                  const HotFolderMaker& makeFolder, const HotFolderAccess& access) {
  const int count = static_cast<int>(rows.size());
  std::vector<std::string> folders;
  folders.reserve(rows.size());
  for (const auto& row : rows) folders.push_back(NormalizePath(row.folder));
  // A relative move-to folder lies inside each hot folder; an absolute one is a single folder for
  // all rows.
  const bool relativeMove = !check.moveFolder.empty() && GetPathKind(check.moveFolder) == PathKind::Relative;
  const bool absoluteMove = !check.moveFolder.empty() && !relativeMove;

  for (int r = 0; r < count; ++r) {
    const HotFolderRow& row = rows[r];
    const std::string& folder = folders[r];
    bool unusable = false;
    if (row.enabled) {
      const bool made = makeFolder ? makeFolder(folder) : IsExistingDirectory(folder);
      // Only the current user's rows are tested for usability; other rows are judged by printer
      // and setting alone.
      unusable = row.own && (!IsUsablePath(folder, true) || !made ||
                             (access && !access(folder, relativeMove ? check.moveFolder : std::string())));
    }
    const bool invalid = !row.printerKnown || unusable;

    bool isSubFolder = false;  // another row's move-to sub-folder
    // Only later rows are compared, so each pair is met once. Past the limit, no duplicates or
    // clashes are looked for.
    if (row.enabled && !check.limitReached) {
      for (int i = r + 1; i < count; ++i) {
        if (relativeMove && rows[i].enabled) {
          // Row i is this row's move-to sub-folder, for example /h and /h/done with move folder
          // "done", so row i is invalid.
          if (PathsEqual(folders[i], CombinePath(folder, check.moveFolder))) {
            check.MarkInvalid(i);
            continue;
          }
          // This row is itself row i's sub-folder; it is marked invalid after the loop.
          if (PathsEqual(folder, CombinePath(folders[i], check.moveFolder))) {
            isSubFolder = true;
            continue;
          }
        }
        if (rows[i].enabled && PathsEqual(folder, folders[i])) {
          check.rowStates[r].MarkDuplicate(i);
          check.rowStates[i].MarkDuplicate(r);
        }
      }
    } else {
      // A disabled row, or one past the limit, drops its duplicate links and is to be unchecked.
      HotFolderRowState& state = check.rowStates[r];
      check.ClearLinks(state, r, HotFolderRowColour::Window);
      state.checked = false;
      state.duplicateOf.clear();
    }

    bool markInvalid = invalid;
    if (!markInvalid && row.enabled) {
      if (!row.settingKnown) {
        markInvalid = true;
      } else if (relativeMove) {
        markInvalid = isSubFolder;
      } else if (absoluteMove) {
        // While the page's folder equals the stored one the two compare alike.
        markInvalid = PathsEqual(check.moveFolder, folder);
      }
    }
    if (markInvalid) check.MarkInvalid(r);

    // The 100th enabled row sets limitReached, so every enabled row after it falls into the branch
    // that unchecks it.
    if (row.enabled && ++check.enabledCount >= kMaxEnabledHotFolders) check.limitReached = true;
  }
}

std::string GetEffectiveMoveFolder(bool moveSelected, bool textChanged, std::string_view pageText,
                                   std::string_view storedFolder) {
  if (!moveSelected) return {};
  const std::string_view folder = textChanged ? pageText : storedFolder;
  return folder.empty() ? std::string() : NormalizePath(folder);
}

bool TruncateForDisplay(std::string_view text, std::string& out) {
  // Byte offset of each code point's start, as far as needed.
  std::size_t characters = 0;
  std::size_t cut = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes of the form 10xxxxxx do not start a code point, so they are skipped.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // cut marks where the 100th code point starts. Once a 101st is found, the first 99 are kept
    // and the ellipsis is added.
    if (characters == kMaxDisplayLength - 1) cut = i;
    if (++characters > kMaxDisplayLength) {
      out.assign(text.substr(0, cut));
      out += "\u2026";
      return true;
    }
  }
  out.assign(text);
  return false;
}

}  // namespace corvada
