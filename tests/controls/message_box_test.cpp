/*
 * Tests message boxes, beeps and file dialogs. ShowMessageBox hands the request to an installed
 * answerer when there is one, whose return stands for the user's choice, and counts every box;
 * ScopedMessageBoxAnswerer installs one for its scope and SetMessageBoxAnswerer swaps one in and
 * returns the old. The icon test clears the answerer so a real GTK dialog opens, and a GLib
 * timeout polls the toplevel windows to read the dialog's image and answer No. The file dialog
 * tests check how AddFilterExtension picks an extension from a wildcard, and how ShowFileDialog
 * appends it and asks through a message box before replacing a file.
 */
#include "controls/message_box.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "controls/file_dialog.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

TEST(MessageBox, AnswererDecidesAndIsCounted) {
  MessageBoxRequest seen;
  // The answerer receives the request and its return value replaces the user's choice.
  ScopedMessageBoxAnswerer answerer([&](const MessageBoxRequest& r) {
    seen = r;
    return static_cast<int>(wxID_NO);
  });
  const int before = MessageBoxCount();
  MessageBoxRequest request;
  request.message = "At least one Hot Folder is busy";
  request.style = wxYES_NO | wxCANCEL | wxCANCEL_DEFAULT;
  request.yesLabel = "Cancel";
  request.noLabel = "Finish";
  request.cancelLabel = "Continue";
  EXPECT_EQ(ShowMessageBox(request), wxID_NO);
  // The box counts even though no dialog appears.
  EXPECT_EQ(MessageBoxCount(), before + 1);
  EXPECT_EQ(seen.message, request.message);
  EXPECT_EQ(seen.style, request.style);
  EXPECT_EQ(seen.noLabel, "Finish");
}

TEST(MessageBox, TestMainAnswersCancelSoNothingBlocks) {
  MessageBoxRequest request;
  request.message = "unexpected";
  // With no answerer set in this test the answer is Cancel, so an unexpected box does not wait for
  // input.
  EXPECT_EQ(ShowMessageBox(request), wxID_CANCEL);
}

// What a shown message box draws beside its text, read from the GTK dialog
// while it is open; the box is then answered with No.
struct ShownIcon {
  bool boxSeen = false;
  std::string iconName;  // empty without a shown image
  int polls = 0;
};

// Timeout callback: returning G_SOURCE_CONTINUE polls again every 50 ms until a mapped message
// dialog exists, giving up after 100 polls, about five seconds.
gboolean LookAtBox(gpointer data) {
  auto* seen = static_cast<ShownIcon*>(data);
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* box = nullptr;
  for (GList* w = windows; w; w = w->next) {
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
      box = GTK_WIDGET(w->data);
  }
  // Frees only the list; the windows in it are not released here.
  g_list_free(windows);
  if (!box) return ++seen->polls < 100 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  seen->boxSeen = true;
  GtkWidget* image = nullptr;
  g_object_get(box, "image", &image, nullptr);
  if (image && GTK_IS_IMAGE(image) && gtk_widget_get_visible(image) &&
      gtk_image_get_storage_type(GTK_IMAGE(image)) == GTK_IMAGE_GICON) {
    GIcon* icon = nullptr;
    gtk_image_get_gicon(GTK_IMAGE(image), &icon, nullptr);
    // The first of the themed icon's names is the one compared against the case.
    if (icon && G_IS_THEMED_ICON(icon)) seen->iconName = g_themed_icon_get_names(G_THEMED_ICON(icon))[0];
  }
  if (image) g_object_unref(image);
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_NO);
  return G_SOURCE_REMOVE;
}

// GTK 3 draws no icon for a message's kind alone: a box asked with one
// shows the theme's icon for it.
TEST(MessageBox, ABoxAskedWithAnIconShowsIt) {
  struct Case {
    long icon;
    const char* name;
  } const cases[] = {
      {wxICON_WARNING, "dialog-warning"},
      {wxICON_ERROR, "dialog-error"},
      {0, ""},
  };
  const MessageBoxAnswerer before = SetMessageBoxAnswerer({});
  for (const Case& c : cases) {
    ShownIcon seen;
    // Added before ShowMessageBox because the timeout has to fire inside the modal loop that call
    // runs.
    g_timeout_add(50, &LookAtBox, &seen);
    MessageBoxRequest request;
    request.message = "Do you want to exit the program or minimize to system tray?";
    request.style = wxYES_NO | wxCANCEL | c.icon;
    request.yesLabel = "Exit";
    request.noLabel = "Minimize to tray";
    request.cancelLabel = "Cancel";
    EXPECT_EQ(ShowMessageBox(request), wxID_NO) << c.name;
    EXPECT_TRUE(seen.boxSeen) << c.name;
    EXPECT_EQ(seen.iconName, c.name);
  }
  SetMessageBoxAnswerer(before);
}

TEST(MessageBeep, MuteFlagSilencesBeeps) {
  const int before = BeepCount();
  MessageBeep();
  EXPECT_EQ(BeepCount(), before + 1);
  SetBeepMuted(true);
  // While muted a beep is not counted, so the count stays at before + 1.
  MessageBeep(0);
  EXPECT_TRUE(IsBeepMuted());
  EXPECT_EQ(BeepCount(), before + 1);
  // The mute flag is shared state; clearing it keeps later beep counts right.
  SetBeepMuted(false);
}

}  // namespace

namespace {

TEST(FileDialog, TheChosenFiltersExtensionIsAddedWhenNoneWasTyped) {
  const wxString hfcfg = "Hot Folder configuration (*.hfcfg)|*.hfcfg";
  const wxString two = "CSV file (*.csv)|*.csv;*.txt|All files|*";
  struct Case {
    const char* path;
    wxString wildcard;
    int filter;
    const char* expected;
  } const cases[] = {
      {"/tmp/settings", hfcfg, 0, "/tmp/settings.hfcfg"},
      {"/tmp/settings.hfcfg", hfcfg, 0, "/tmp/settings.hfcfg"},
      {"/tmp/settings.bak", hfcfg, 0, "/tmp/settings.bak"},
      {"/tmp/dir.d/history", two, 0, "/tmp/dir.d/history.csv"},
      {"/tmp/history", two, 1, "/tmp/history"},
      {"/tmp/history", two, 5, "/tmp/history"},
      {"/tmp/history", "*.csv", 0, "/tmp/history.csv"},
      {"/tmp/history", "All|*.*", 0, "/tmp/history"},
      {"/tmp/", hfcfg, 0, "/tmp/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AddFilterExtension(c.path, c.wildcard, c.filter), c.expected) << c.path << " " << c.filter;
}

// A name typed without extension is saved with it; when that file exists,
// the user is asked before it is replaced.
TEST(FileDialog, ASaveGetsItsExtensionAndAsksBeforeReplacingThatFile) {
  ScratchDir dir;
  FileDialogRequest request;
  request.wildcard = "CSV file (*.csv)|*.csv";
  request.style = wxFD_SAVE | wxFD_OVERWRITE_PROMPT;
  const std::string typed = dir / "history";
  // The dialog answerer returns the name as typed, without extension.
  ScopedFileDialogAnswerer answerer([&](const FileDialogRequest&, wxArrayString& paths) {
    paths.push_back(wxString::FromUTF8(typed));
    return static_cast<int>(wxID_OK);
  });
  int questions = 0;
  int answer = wxID_NO;
  ScopedMessageBoxAnswerer boxes([&](const MessageBoxRequest& box) {
    ++questions;
    // The overwrite question names the path with the added extension.
    EXPECT_NE(box.message.Find(wxString::FromUTF8(typed + ".csv")), wxNOT_FOUND);
    return answer;
  });
  wxArrayString paths;
  ASSERT_EQ(ShowFileDialog(request, paths), wxID_OK);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], wxString::FromUTF8(typed + ".csv"));
  // No file of that name exists yet, so nothing is asked.
  EXPECT_EQ(questions, 0);

  dir.Write("history.csv", "earlier");
  // Once the file exists, answering No cancels the save and empties paths.
  EXPECT_EQ(ShowFileDialog(request, paths), wxID_CANCEL);
  EXPECT_TRUE(paths.empty());
  answer = wxID_YES;
  ASSERT_EQ(ShowFileDialog(request, paths), wxID_OK);
  EXPECT_EQ(paths[0], wxString::FromUTF8(typed + ".csv"));
  EXPECT_EQ(questions, 2);

  // Opening a file adds nothing.
  request.style = wxFD_OPEN;
  ASSERT_EQ(ShowFileDialog(request, paths), wxID_OK);
  // An open returns the typed path with no extension added.
  EXPECT_EQ(paths[0], wxString::FromUTF8(typed));
}

}  // namespace

}  // namespace corvada
