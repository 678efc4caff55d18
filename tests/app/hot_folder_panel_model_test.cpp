/*
 * Tests the model behind the hot-folder list without any window. ValidateRows takes a
 * HotFolderRowCheck whose moveFolder is already set, the rows, a callback that makes a folder and
 * an optional access callback. Afterwards each row's state gives a stored colour, a shown colour
 * and whether it was checked, and AllRowsClear sums up the rows. A table of cases drives the
 * colours through a MakeFolder fake. Further tests cover the limit on enabled rows, which rows are
 * handed to the maker, the access probe behind CanUseHotFolder, GetEffectiveMoveFolder and
 * TruncateForDisplay.
 */
#include "app/headless/hot_folder_panel_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/paths.h"
#include "tests/common/scratch_dir.h"

namespace corvada {

namespace {

using Colour = HotFolderRowColour;
// One-letter names keep each expected colour vector in the table as wide as its row list. G stands
// for Invalid.
constexpr Colour W = Colour::Window;
constexpr Colour D = Colour::Duplicate;
constexpr Colour G = Colour::Invalid;

// Sets only the folder and the enabled flag; every other field keeps HotFolderRow's default. In
// the cases below those defaults act as an own row with a known setting and printer.
HotFolderRow Row(std::string folder, bool enabled = true) {
  HotFolderRow row;
  row.folder = std::move(folder);
  row.enabled = enabled;
  return row;
}

// The cases expect an unknown setting to make an enabled row invalid, and to have no effect on a
// disabled one.
HotFolderRow WithSetting(HotFolderRow row, bool known) {
  row.settingKnown = known;
  return row;
}

// Clearing own marks the row as another user's; the cases expect such a row never to fail on
// MakeFolder, even under "/cannot".
HotFolderRow OtherUsers(HotFolderRow row) {
  row.own = false;
  return row;
}

// One table case. moveFolder is copied into the check before validation, shown holds the expected
// ShownColour of each row in order, and valid is the expected AllRowsClear.
struct RowCase {
  std::string name;
  std::string moveFolder;
  std::vector<HotFolderRow> rows;
  std::vector<Colour> shown;
  bool valid;
};

// Absolute folders can be made, except those under "/cannot".
bool MakeFolder(const std::string& folder) {
  // rfind with position 0 only tests the prefix. "/cannot/in" starts with "/cannot" and fails;
  // "in" and "" fail the leading-slash test; "/in" passes. Any path beginning "/cannot", such as
  // "/cannotx", also fails.
  return !folder.empty() && folder[0] == '/' && folder.rfind("/cannot", 0) != 0;
}

TEST(HotFolderPanelModel, ColoursFollowTheRowsAndTheMoveFolder) {
  const std::vector<RowCase> cases = {
      {"trailing slash is the same folder", "", {Row("/in"), Row("/in/")}, {D, D}, false},
      {"case makes another folder", "", {Row("/in"), Row("/In")}, {W, W}, true},
      {"a disabled duplicate is no duplicate", "", {Row("/in"), Row("/in/", false)}, {W, W}, true},
      {"three of a kind", "", {Row("/in"), Row("/x"), Row("/in"), Row("/in/")}, {D, W, D, D}, false},
      {"relative move-to folder below a later row",
       "Sent Files",
       {Row("/in"), Row("/in/Sent Files")},
       {W, G},
       false},
      {"relative move-to folder below an earlier row",
       "Sent Files",
       {Row("/in/Sent Files"), Row("/in")},
       {G, W},
       false},
      {"the move-to sub-folder of a disabled row is free",
       "Sent Files",
       {Row("/in", false), Row("/in/Sent Files")},
       {W, W},
       true},
      {"absolute move-to folder as a hot folder", "/done", {Row("/in"), Row("/done/")}, {W, G}, false},
      {"a disabled row on the move-to folder", "/done", {Row("/done", false)}, {W}, true},
      {"duplicate pair whose later row turns invalid",
       "",
       {Row("/in"), WithSetting(Row("/in"), false)},
       {W, G},
       false},
      {"duplicate pair whose earlier row turns invalid",
       "",
       {WithSetting(Row("/in"), false), Row("/in")},
       {G, W},
       false},
      {"unknown setting while enabled", "", {WithSetting(Row("/in"), false)}, {G}, false},
      {"unknown setting while disabled", "", {WithSetting(Row("/in", false), false)}, {W}, true},
      {"own folder that cannot be made", "", {Row("/cannot/in")}, {G}, false},
      {"own relative folder", "", {Row("in")}, {G}, false},
      {"another user's folder is theirs to make", "", {OtherUsers(Row("/cannot/in"))}, {W}, true},
      {"no rows", "", {}, {}, true},
  };
  for (const auto& c : cases) {
    // Tags every failure inside the loop with the case name, because one test runs all the cases.
    SCOPED_TRACE(c.name);
    HotFolderRowCheck check;
    check.moveFolder = c.moveFolder;
    // No access callback is passed here, so only duplicates, the move-to folder, known settings
    // and MakeFolder decide the colours.
    ValidateRows(check, c.rows, MakeFolder);
    std::vector<Colour> shown;
    // Reads the shown colour, not the stored one. For a disabled row the two can differ, as the
    // next test shows.
    for (int row = 0; row < static_cast<int>(c.rows.size()); ++row)
      shown.push_back(check.StateOf(row).ShownColour());
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(check.AllRowsClear(), c.valid);
  }
}

// The stored colour is Invalid even though the row is disabled; ShownColour turns it to Window
// because the row is not checked.
TEST(HotFolderPanelModel, AnUnknownPrinterIsInvalidEvenWhenDisabledButShowsOnlyWhileChecked) {
  HotFolderRow row = Row("/in", false);
  row.printerKnown = false;
  HotFolderRowCheck check;
  ValidateRows(check, {row}, MakeFolder);
  EXPECT_EQ(check.StateOf(0).colour, G);
  EXPECT_EQ(check.StateOf(0).ShownColour(), W);
}

// Builds kMaxEnabledHotFolders + 1 distinct enabled rows, then a second "/in/0" and a disabled
// row. With a limit of 100, rows 0 to 99 are checked and rows 100, 101 and 102 are not.
TEST(HotFolderPanelModel, TheRowAfterTheHundredthEnabledOneIsUnchecked) {
  std::vector<HotFolderRow> rows;
  for (int i = 0; i < kMaxEnabledHotFolders + 1; ++i) rows.push_back(Row("/in/" + std::to_string(i)));
  // A duplicate of the first row beyond the limit does not count.
  rows.push_back(Row("/in/0"));
  rows.push_back(Row("/off", false));
  HotFolderRowCheck check;
  ValidateRows(check, rows, MakeFolder);
  EXPECT_TRUE(check.limitReached);
  for (int i = 0; i < kMaxEnabledHotFolders; ++i) {
    // ASSERT stops at the first failing row, so a broken limit reports one index instead of a
    // hundred.
    ASSERT_TRUE(check.StateOf(i).checked) << i;
    ASSERT_EQ(check.StateOf(i).ShownColour(), W) << i;
  }
  EXPECT_FALSE(check.StateOf(kMaxEnabledHotFolders).checked);
  EXPECT_FALSE(check.StateOf(kMaxEnabledHotFolders + 1).checked);
  EXPECT_FALSE(check.StateOf(kMaxEnabledHotFolders + 2).checked);
  // Rows past the limit are unchecked, so they block nothing; the late duplicate of row 0 leaves
  // the whole list clear.
  EXPECT_TRUE(check.AllRowsClear());
}

TEST(HotFolderPanelModel, OnlyEnabledRowsAreMade) {
  std::set<std::string> made;
  HotFolderRowCheck check;
  ValidateRows(check, {Row("/a"), Row("/b", false), Row("/c/")},
               [&](const std::string& folder) { return made.insert(folder).second; });
  // The disabled "/b" never reaches the maker, and "/c/" arrives as typed, with its slash.
  EXPECT_EQ(made, (std::set<std::string>{"/a", "/c/"}));
}

// The system would let root through every check: refusals are faked.
TEST(HotFolderPanelModel, AFolderTheUserCannotUseIsUnusable) {
  ScratchDir dir;
  const std::string hot = NormalizePath(dir / "hot");
  // Creates real Done and x sub-folders, because CanUseHotFolder looks at what exists on disk to
  // decide which paths to ask about.
  std::filesystem::create_directories(hot + "/Done");
  std::filesystem::create_directories(hot + "/x");
  struct Case {
    const char* name;
    std::string refusedPath;  // the probe refuses refusedBits here
    // A bit mask of access modes. The probe refuses a request only if the path matches and the
    // request shares at least one bit with this mask.
    int refusedBits;
    std::string subFolder;
    bool usable;
  } const cases[] = {
      {"everything granted", "", 0, "Done", true},
      {"folder cannot be listed", hot, R_OK, "", false},
      {"folder cannot be written", hot, W_OK, "", false},
      {"folder cannot be entered", hot, X_OK, "", false},
      {"existing sub-folder cannot be written", hot + "/Done", W_OK, "Done", false},
      {"sub-folder refusal without moving", hot + "/Done", W_OK, "", true},
      {"sub-folder to be made below a locked folder", hot + "/x", W_OK, "x/new/deep", false},
      {"sub-folder to be made in the folder", hot + "/Done", W_OK, "Fresh", true},
      {"reading an existing sub-folder is not needed", hot + "/Done", R_OK, "Done", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, int>> asked;
    // SetFolderAccessProbe returns the probe it replaces. It is put back right after the call
    // under test, so later cases and tests start from the same probe.
    const FolderAccessProbe previous = SetFolderAccessProbe([&](const std::string& path, int mode) {
      asked.emplace_back(path, mode);
      return !(path == c.refusedPath && (mode & c.refusedBits));
    });
    EXPECT_EQ(CanUseHotFolder(hot, c.subFolder), c.usable);
    SetFolderAccessProbe(previous);
    ASSERT_FALSE(asked.empty());
    // In every case the first question is the hot folder itself, asked for read, write and enter
    // at once.
    EXPECT_EQ(asked.front(), std::make_pair(hot, R_OK | W_OK | X_OK));
  }
  // A folder typed with a final slash: only what exists below it is asked.
  const FolderAccessProbe previous = SetFolderAccessProbe(
      [&](const std::string& path, int) { return path == hot + "/" || path == hot + "/Done"; });
  // Only paths that exist below the typed folder are asked about. "Fresh/deep" is approved through
  // hot + "/". "x/new" is refused because hot/x exists but is not approved.
  EXPECT_TRUE(CanUseHotFolder(hot + "/", "Fresh/deep"));
  EXPECT_TRUE(CanUseHotFolder(hot + "/", "Done"));
  EXPECT_FALSE(CanUseHotFolder(hot + "/", "x/new"));
  SetFolderAccessProbe(previous);
  // Without a probe the system answers: root, or the owner, may use it.
  EXPECT_TRUE(CanUseHotFolder(hot, "Done"));
}

TEST(HotFolderPanelModel, ARefusedFolderIsGreyLikeOneThatCannotBeMade) {
  std::vector<std::pair<std::string, std::string>> asked;
  // Records every (folder, sub-folder) pair that ValidateRows asks about, and refuses only
  // "/locked".
  const HotFolderAccess access = [&](const std::string& folder, const std::string& sub) {
    asked.emplace_back(folder, sub);
    return folder != "/locked";
  };
  const std::vector<HotFolderRow> rows = {Row("/in"), Row("/locked"), OtherUsers(Row("/locked")),
                                          Row("/locked", false), Row("/cannot/x")};
  // Runs the same rows with no move-to folder, a relative one and an absolute one.
  for (const std::string move : {"", "Sent", "/abs/done"}) {
    SCOPED_TRACE(move);
    asked.clear();
    HotFolderRowCheck check;
    check.moveFolder = move;
    ValidateRows(check, rows, MakeFolder, access);
    EXPECT_EQ(check.StateOf(0).ShownColour(), W);
    EXPECT_EQ(check.StateOf(1).ShownColour(), G);
    EXPECT_EQ(check.StateOf(2).ShownColour(), W) << "another user's folder is theirs";
    EXPECT_EQ(check.StateOf(3).ShownColour(), W);
    EXPECT_EQ(check.StateOf(4).ShownColour(), G);
    EXPECT_FALSE(check.AllRowsClear());
    // Only a relative move-to folder is made inside the hot folder.
    const std::string sub = move == "Sent" ? move : "";
    // Only rows 0 and 1 are asked. The other user's row, the disabled row and the row that
    // MakeFolder already refused never reach the access callback.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"/in", sub}, {"/locked", sub}}));
  }
}

TEST(HotFolderPanelModel, EffectiveMoveFolder) {
  // With the first flag false the result is empty. The other lines show the second flag choosing
  // between the two texts. The chosen text is trimmed and cleaned: " Old//x/ " gives "Old/x/", and
  // "Sent/../Done" gives "Done".
  EXPECT_EQ(GetEffectiveMoveFolder(false, true, "Sent", "Old"), "");
  EXPECT_EQ(GetEffectiveMoveFolder(true, false, "Sent", " Old//x/ "), "Old/x/");
  EXPECT_EQ(GetEffectiveMoveFolder(true, true, "Sent/../Done", "Old"), "Done");
  EXPECT_EQ(GetEffectiveMoveFolder(true, true, "", "Old"), "");
}

TEST(HotFolderPanelModel, TruncateForDisplayCutsAfterAHundredCharacters) {
  struct Case {
    std::string text;
    bool cut;
    std::string shown;
  };
  const std::string ninetyNine(99, 'p');
  // 101 copies of a two-byte UTF-8 character, 202 bytes in all, so the limit is counted in
  // characters, not bytes.
  const std::string umlauts = [] {
    std::string text;
    for (int i = 0; i < 101; ++i) text += "\u00e4";
    return text;
  }();
  // 100 characters pass unchanged. Anything longer keeps 99 characters and adds an ellipsis. For
  // the two-byte text, 200 bytes (100 characters) stay whole, and the cut keeps 198 bytes.
  const std::vector<Case> cases = {
      {std::string(100, 'p'), false, std::string(100, 'p')},
      {std::string(101, 'p'), true, ninetyNine + "\u2026"},
      {std::string(150, 'p'), true, ninetyNine + "\u2026"},
      {umlauts.substr(0, 200), false, umlauts.substr(0, 200)},
      {umlauts, true, umlauts.substr(0, 198) + "\u2026"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    // Starts from "old" to show that out is overwritten every time, even for empty input.
    std::string out = "old";
    EXPECT_EQ(TruncateForDisplay(c.text, out), c.cut);
    EXPECT_EQ(out, c.shown);
  }
}

}  // namespace

}  // namespace corvada
