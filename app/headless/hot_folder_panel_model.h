// The row check of the Hot Folders page, without a display: which rows are
// duplicates of each other, which cannot be used or clash with the move-to
// sub-folder, and which enabled rows lie beyond the limit of enabled hot
// folders. The page turns the result into colours, check marks and the
// dialog's OK button.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvada {

// At most this many hot folders are enabled at once.
inline constexpr int kMaxEnabledHotFolders = 100;

// What a row's background says: nothing, a duplicate (orange), or an
// unusable or clashing row (the system's grey-text colour).
enum class HotFolderRowColour { Window, Duplicate, Invalid };

// One row as the check sees it.
struct HotFolderRow {
  std::string folder;  // the folder cell's text
  bool enabled = false;
  bool own = true;           // the current user's row (only those are edited and created)
  bool printerKnown = true;  // the row names a printer
  bool settingKnown = true;  // that printer has the row's setting
};

struct HotFolderRowState {
  bool checked = true;  // false: the row's enabled box is to be cleared
  HotFolderRowColour colour = HotFolderRowColour::Window;
  std::deque<int> duplicateOf;

  void MarkDuplicate(int other);
  // The colour the row shows: its own while it stays checked.
  HotFolderRowColour ShownColour() const { return checked ? colour : HotFolderRowColour::Window; }
};

struct HotFolderRowCheck {
  int enabledCount = 0;
  bool limitReached = false;
  bool moveFolderChanged = false;
  std::string moveFolder;  // the effective move-to folder, normalised; empty: none
  std::map<int, HotFolderRowState> rowStates;

  void MarkInvalid(int row);
  // Unless colour is Duplicate the state takes it; row leaves the duplicate
  // lists of the rows it lists, and those left with none return to Window.
  void ClearLinks(HotFolderRowState& state, int row, HotFolderRowColour colour);
  // The row's state, or the default state of a row without findings.
  HotFolderRowState StateOf(int row) const;
  // Valid when no row shows a finding.
  bool AllRowsClear() const;
};

// Makes an absolute folder exist without asking; false when it cannot be.
using HotFolderMaker = std::function<bool(const std::string& folder)>;

// Whether the running user can use an existing hot folder: list, read and
// write it, and (subFolder not empty: the relative move-to folder) make or
// write its move-to sub-folder in it.
using HotFolderAccess = std::function<bool(const std::string& folder, const std::string& subFolder)>;

// Checks every row in order into check (whose moveFolder is set by the
// caller). makeFolder is asked for each enabled row's folder, then access
// (when set) for each own row's folder that exists; a refusal of either
// marks the row as unusable.
void ValidateRows(HotFolderRowCheck& check, const std::vector<HotFolderRow>& rows,
                  const HotFolderMaker& makeFolder, const HotFolderAccess& access = {});

// The access bits (R_OK, W_OK, X_OK) the running user has on a path, as the
// system grants them to the process's effective ids. Tests replace it to
// fake refusals (as root every check passes); an empty one restores the
// system's. Returns the previous one.
using FolderAccessProbe = std::function<bool(const std::string& path, int mode)>;
FolderAccessProbe SetFolderAccessProbe(FolderAccessProbe probe);

// The HotFolderAccess of the page, through the probe: the folder needs read,
// write and search; an existing sub-folder write and search, a missing one
// the same on the nearest folder above it that exists.
bool CanUseHotFolder(const std::string& folder, const std::string& subFolder);

// The move-to folder processed files will use as the General page shows it:
// empty unless moving is selected; the page's text once it was changed, else
// the stored one; normalised.
std::string GetEffectiveMoveFolder(bool moveSelected, bool textChanged, std::string_view pageText,
                                   std::string_view storedFolder);

// The longest text a choice shows whole, in characters.
inline constexpr std::size_t kMaxDisplayLength = 100;

// A text of at most kMaxDisplayLength characters is copied unchanged (false);
// a longer one becomes its first kMaxDisplayLength - 1 characters and "…"
// (true). Characters are Unicode code points of the UTF-8 text.
bool TruncateForDisplay(std::string_view text, std::string& out);

}  // namespace corvada
