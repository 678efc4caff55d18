// Desktop Entry shortcuts (checked by the validator and started by GIO's
// launcher), the desktop folder, the pop-up menu as a wxMenu, and the report
// of unprinted files.
#include "app/gui/shell_helpers.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <wx/timer.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/gui/popup_menu.h"
#include "common/text.h"
#include "tests/common/scratch_dir.h"
#include "tests/engine/fake_plugin_handle.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A setting id in the hyphenated GUID form that IsSettingIdText accepts; the refusal cases below
// are built from it by adding braces or by replacing its character at index 35 (the last of its
// 36) with a double quote.
constexpr const char* kSetting = "8C1F3A52-0B7E-4E0A-9A43-2D6A1B0C9E11";

// Reads the whole file as bytes. A file that cannot be opened yields an empty string, so the
// polling waits below can call this before the target has written anything.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Id text of a local printer whose two names are both the queue name.
std::string LocalId(const std::u16string& queue) {
  return PrinterIdentity(queue, queue, PrinterKind::Local).ToIdString();
}

// A target whose folder holds every character the Exec quoting must escape
// (GLib cannot start a program whose path holds '%'); it records its
// arguments and its working folder.
TEST(ShortcutTest, DesktopEntryValidatesAndStartsTheTargetWithItsOptionsAndFiles) {
  // The scratch folder is removed with everything the target writes into it.
  ScratchDir dir;
  // The folder name holds a dollar sign, backquotes, double quotes, a backslash, an apostrophe and
  // spaces, so Exec needs its quoting to reach the target unchanged.
  const std::string folder = dir / "Tools $HOME `x` \"q\" back\\slash it's";
  fs::create_directories(folder);
  const std::string target = folder + "/record.sh";
  // The script writes its working folder to <target>.cwd and each argument in square brackets, one
  // per line, to <target>.args; "$0" is the script's own path.
  std::ofstream(target)
      << "#!/bin/sh\npwd > \"$0.cwd\"\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$0.args\"\n";
  // owner_all replaces every other permission bit, so the script becomes executable for its owner
  // only.
  fs::permissions(target, fs::perms::owner_all);
  const std::string printerId = LocalId(u"Front Desk");
  const std::string shortcut = dir / "Print to Front Desk.desktop";

  // Arguments in order: target, shortcut path, comment, printer id, setting id.
  ASSERT_TRUE(CreateShortcutFile(target, shortcut, "Prints to the front desk", printerId, kSetting));
  std::string output;
  // Exit code 0 with empty output means the validator found no errors and printed no hints.
  EXPECT_EQ(RunProgram({"desktop-file-validate", shortcut}, &output), 0) << output;
  EXPECT_EQ(output, "");
  struct stat info {};
  ASSERT_EQ(::stat(shortcut.c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR) << "desktops start only executable entries";
  // The Name key is the shortcut's file name without ".desktop".
  EXPECT_NE(ReadFile(shortcut).find("\nName=Print to Front Desk\n"), std::string::npos);

  // The dropped path need not exist; it holds a space and a '%', and the check is only that it
  // arrives as one unchanged argument.
  const std::string dropped = dir / "my file 100%.pdf";
  ASSERT_EQ(RunProgram({"gio", "launch", shortcut, dropped}, &output), 0) << output;
  // Both files must exist within 30 s.
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(target + ".args") && fs::exists(target + ".cwd"); }, 30s));
  // The shell creates .args before the loop has written all of it, so this waits up to 5 s for
  // more than 40 bytes; its result is ignored and the comparison below reports any shortfall.
  PumpUntil([&] { return ReadFile(target + ".args").size() > 40; }, 5s);
  // The printer comes as /P:, the setting as /S:, then the dropped files, each as its own
  // argument.
  EXPECT_EQ(ReadFile(target + ".args"),
            "[/P:" + printerId + "]\n[/S:" + std::string(kSetting) + "]\n[" + dropped + "]\n");
  // The target starts in its own folder, despite that folder's special characters.
  EXPECT_EQ(ReadFile(target + ".cwd"), folder + "\n");
}

TEST(ShortcutTest, RefusesWhatItCannotWriteFaithfully) {
  ScratchDir dir;
  const std::string target = dir.Write("program", "");
  const std::string printerId = LocalId(u"Office");
  // One input set that CreateShortcutFile must turn down.
  struct Case {
    const char* name;
    std::string target;
    std::string printerId;
    std::string settingId;
  };
  const Case cases[] = {
      {"empty setting", target, printerId, ""},
      {"empty printer", target, "", kSetting},
      {"setting in braces", target, printerId, std::string("{") + kSetting + "}"},
      {"setting with a quote", target, printerId, std::string(kSetting).replace(35, 1, "\"")},
      {"printer id not base64", target, "LOCAL_T\" --x", kSetting},
      {"unknown kind", target, "OTHER_TwBmAGYAaQBjAGUA", kSetting},
      {"printer id in quotes", target, "\"" + printerId + "\"", kSetting},
      {"missing target", dir / "missing", printerId, kSetting},
      {"target with a line break", dir.Write("pro\ngram", ""), printerId, kSetting},
  };
  // Each refusal must return false and leave no shortcut file behind, not even a partial one.
  for (const Case& c : cases) {
    const std::string shortcut = dir / (std::string(c.name) + ".desktop");
    EXPECT_FALSE(CreateShortcutFile(c.target, shortcut, "", c.printerId, c.settingId)) << c.name;
    EXPECT_FALSE(fs::exists(shortcut)) << c.name;
  }
  // Lower-case GUIDs are GUIDs too.
  EXPECT_TRUE(IsSettingIdText("8c1f3a52-0b7e-4e0a-9a43-2d6a1b0c9e11"));
  // Under the Desktop Entry rules '%' is doubled and a quoted backslash is escaped twice, once for
  // Exec quoting and once for the string value, so "a\b" becomes a, four backslashes, b, all in
  // double quotes.
  EXPECT_EQ(QuoteDesktopExecArgument("100% a\\b"), "\"100%% a\\\\\\\\b\"");
}

TEST(ShortcutTest, DesktopFolderComesFromTheUserDirs) {
  ScratchDir dir;
  // HOME is saved as text because getenv's pointer is not kept valid after setenv.
  const char* oldHome = getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", dir.path().c_str(), 1);
  // Pointing XDG_CONFIG_HOME at a folder that does not yet exist leaves no user-dirs.dirs to read.
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  // Without user-dirs.dirs the desktop folder falls back to $HOME/Desktop.
  EXPECT_EQ(GetDesktopFolder(), dir / "Desktop");
  fs::create_directories(dir / "config");
  dir.Write("config/user-dirs.dirs",
            "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreib tisch\"\n");
  // $HOME in the file's value is expanded, and the space in the folder name is kept.
  EXPECT_EQ(GetDesktopFolder(), dir / "Schreib tisch");
  // A HOME that was unset is restored as an empty value.
  setenv("HOME", savedHome.c_str(), 1);
}

TEST(PopupMenuTest, WxMenuShowsNamesAsTheyAreAndMapsOnlyCommands) {
  ScratchDir dir;
  const std::string file = dir.Write("a.pdf", "%PDF");
  // Per the expectation below, the second printer's handle turns the PDF down and the first takes
  // it.
  PrinterEntryList printers = {
      MakeLocalPrinterEntry(PrinterIdentity(u"R&D", u"rd", PrinterKind::Local),
                            std::make_shared<FakePluginHandle>(0x3FF)),
      MakeLocalPrinterEntry(PrinterIdentity(u"PS only", u"ps", PrinterKind::Local),
                            std::make_shared<FakePluginHandle>(0x001)),
  };
  wxMenu menu;
  PopupMenuMap map;
  // The beep count is read before building, so only beeps from this build are counted.
  const int beeps = BeepCount();
  // Builds the menu for the given files into menu and fills map with the commands its ids stand
  // for.
  EXPECT_EQ(BuildPrinterPopupMenu(printers, {file}, &menu, map), 6);
  EXPECT_EQ(BeepCount() - beeps, 1) << "the second printer turned the file down";
  ASSERT_EQ(menu.GetMenuItemCount(), 5u);
  // A printer's name is shown as written, with '&' kept literal rather than taken as a mnemonic,
  // followed by U+2026.
  EXPECT_EQ(menu.FindItemByPosition(0)->GetItemLabelText(), wxString::FromUTF8("R&D\xE2\x80\xA6"));
  wxMenuItem* submenu = menu.FindItemByPosition(1);
  // The second item opens a submenu titled with the plain printer name.
  ASSERT_TRUE(submenu->IsSubMenu());
  EXPECT_EQ(submenu->GetItemLabelText(), "R&D");
  EXPECT_TRUE(menu.FindItemByPosition(2)->IsSeparator());
  // The two items after the separator are shown but disabled.
  EXPECT_FALSE(menu.FindItemByPosition(3)->IsEnabled());
  EXPECT_FALSE(menu.FindItemByPosition(4)->IsEnabled());

  // A submenu's id is no command; a chosen setting is.
  for (const auto& [choice, expected] : std::vector<std::pair<int, std::optional<PopupMenuEntry>>>{
           {2, PopupMenuEntry{0, printers[0]->GetIdentity().ToIdString(), std::string(kDefaultSettingId)}},
           {submenu->GetId(), std::nullopt},
           {wxID_NONE, std::nullopt}}) {
    // The chooser decides what showing the menu returns; here it returns a fixed id. The previous
    // chooser is kept and put back afterwards so later tests show the real menu.
    PopupMenuChooser previous = SetPopupMenuChooser([choice = choice](wxMenu&) { return choice; });
    // Id 2 maps to printer 0 with the default setting, while the submenu's own id and wxID_NONE
    // map to no entry.
    EXPECT_EQ(ChooseFromPrinterPopupMenu(printers, {file}), expected) << choice;
    SetPopupMenuChooser(std::move(previous));
  }
}

// The menu really pops up under the pointer: the test activates an item of
// the shown GTK menu, or closes it, as the user would.
TEST(PopupMenuTest, ShownMenuReturnsTheActivatedCommandOrNothing) {
  ScratchDir dir;
  const std::string file = dir.Write("a.pdf", "%PDF");
  const PrinterEntryList printers = {MakeLocalPrinterEntry(
      PrinterIdentity(u"Office", u"office", PrinterKind::Local), std::make_shared<FakePluginHandle>(0x3FF))};
  // One pass activates the first item, the other closes the menu without a choice.
  for (bool choose : {true, false}) {
    SCOPED_TRACE(choose);
    // Counts the ticks that found the shown menu; exactly one is expected because the handler
    // stops the timer after acting.
    int shownTicks = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      // The one open menu is the popup: find it through its toplevel.
      for (GList *l = gtk_window_list_toplevels(), *i = l; i; i = i->next) {
        GtkWidget* window = GTK_WIDGET(i->data);
        if (!gtk_widget_get_visible(window) || !GTK_IS_WINDOW(window)) continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (!child || !GTK_IS_MENU(child)) continue;
        ++shownTicks;
        if (choose) {
          GList* items = gtk_container_get_children(GTK_CONTAINER(child));
          // Activates the menu's first item; TRUE also closes the menu, so the popup call returns.
          gtk_menu_shell_activate_item(GTK_MENU_SHELL(child), GTK_WIDGET(items->data), TRUE);
          g_list_free(items);
        } else {
          // Closes the menu with nothing activated, as pressing Escape would.
          gtk_menu_shell_cancel(GTK_MENU_SHELL(child));
        }
        timer.Stop();
        break;
      }
    });
    // Fires every 50 ms inside the event loop that the popup call runs while the menu is open.
    timer.Start(50);
    // Blocks until the menu closes.
    const std::optional<PopupMenuEntry> chosen = ChooseFromPrinterPopupMenu(printers, {file});
    // Stops the timer as well when the menu never showed, so it cannot fire in the next pass.
    timer.Stop();
    EXPECT_EQ(shownTicks, 1);
    if (choose) {
      // The shown menu's first item maps to entry 1 of printer 0 with an empty setting id.
      EXPECT_EQ(chosen, (PopupMenuEntry{1, printers[0]->GetIdentity().ToIdString(), ""}));
    } else {
      EXPECT_EQ(chosen, std::nullopt);
    }
  }
}

// One pixel per character.
int CharWidth(const wxString& text) { return static_cast<int>(text.length()); }

TEST(UnprintedReportTest, LongPathsKeepBothEndsAroundOneEllipsis) {
  const wxString ellipsis = wxString::FromUTF8("\xE2\x80\xA6");
  // The path is 11 + 100 + 8 = 119 characters, far over the 40-pixel limit at one pixel per
  // character.
  const wxString path = "/very/long/" + wxString('x', 100) + "/end.pdf";
  const wxString shown = ShortenTextInMiddle(path, 40, CharWidth);
  EXPECT_LE(CharWidth(shown), 40);
  EXPECT_TRUE(shown.StartsWith("/very/long/"));
  EXPECT_TRUE(shown.EndsWith("/end.pdf"));
  // Only one ellipsis replaces the cut middle.
  EXPECT_EQ(shown.Freq(ellipsis[0]), 1);
  // Text that already fits is returned unchanged.
  EXPECT_EQ(ShortenTextInMiddle("short.pdf", 40, CharWidth), "short.pdf");
  // With a limit of 0 the result is the lone ellipsis, wider than the limit, rather than an
  // endless search.
  EXPECT_EQ(ShortenTextInMiddle(path, 0, CharWidth), ellipsis) << "a limit below the ellipsis still ends";
}

TEST(UnprintedReportTest, ListsFourPathsOrThreeAndAnEllipsis) {
  const wxString ellipsis = wxString::FromUTF8("\xE2\x80\xA6");
  const PathList six = {"/a", "/b", "/c", "/d", "/e", "/f"};
  // Six paths: the count, the first three quoted paths one per line, then an ellipsis line; the
  // text before the list ends with a space.
  EXPECT_EQ(BuildUnprintedFilesMessage(six, 100, CharWidth),
            "6 files could not be printed: \n\"/a\"\n\"/b\"\n\"/c\"\n" + ellipsis);
  // Exactly four paths are all listed.
  EXPECT_EQ(BuildUnprintedFilesMessage({"/a", "/b", "/c", "/d"}, 100, CharWidth),
            "4 files could not be printed: \n\"/a\"\n\"/b\"\n\"/c\"\n\"/d\"");

  std::vector<MessageBoxRequest> boxes;
  // Every message box asked for is recorded and answered with OK instead of being shown.
  ScopedMessageBoxAnswerer answerer([&](const MessageBoxRequest& request) {
    boxes.push_back(request);
    return wxID_OK;
  });
  // An empty list shows no box at all.
  ShowUnprintedFilesReport(nullptr, {});
  EXPECT_TRUE(boxes.empty());
  // One path of 1 + 400 + 4 = 405 characters.
  ShowUnprintedFilesReport(nullptr, {"/" + std::string(400, 'p') + ".pdf"});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].style, wxOK | wxICON_EXCLAMATION);
  EXPECT_TRUE(boxes[0].message.Contains(ellipsis)) << "a 400-character path is shortened";
}

}  // namespace

}  // namespace corvada
