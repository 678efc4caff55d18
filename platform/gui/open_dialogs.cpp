/*
 * Finds the dialogs that run an event loop of their own, and ends or counts them.
 * ModalLibraryDialogs picks modal wx dialogs whose handle is not a GtkDialog, and
 * ShownNativeDialogs picks visible GtkDialog top-level windows. EndOpenDialogs ends the first kind
 * innermost first, then sends each of the second the close box's response, and CountOpenDialogs
 * adds up the two lists.
 */
#include "platform/gui/open_dialogs.h"

#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/toplevel.h>

#include <vector>

namespace corvada {

namespace {

// Native dialogs (message boxes, file choosers) are GtkDialogs; the library's
// own dialogs are plain GtkWindows.
bool IsNativeDialog(GtkWidget* widget) { return widget && GTK_IS_DIALOG(widget); }

std::vector<GtkDialog*> ShownNativeDialogs() {
  std::vector<GtkDialog*> dialogs;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    auto* widget = static_cast<GtkWidget*>(item->data);
    if (IsNativeDialog(widget) && gtk_widget_get_visible(widget)) dialogs.push_back(GTK_DIALOG(widget));
  }
  g_list_free(windows);
  return dialogs;
}

std::vector<wxDialog*> ModalLibraryDialogs() {
  std::vector<wxDialog*> dialogs;
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxDialog*>(window);
    // A modal wx dialog backed by a GtkDialog is left to the native list, so no dialog is asked
    // twice.
    if (dialog && dialog->IsModal() && !IsNativeDialog(static_cast<GtkWidget*>(dialog->GetHandle())))
      dialogs.push_back(dialog);
  }
  return dialogs;
}

}  // namespace

int EndOpenDialogs() {
  int asked = 0;
  // Innermost first: the newest window is the one whose loop runs.
  const std::vector<wxDialog*> modal = ModalLibraryDialogs();
  for (auto it = modal.rbegin(); it != modal.rend(); ++it) {
    (*it)->EndModal(wxID_CANCEL);
    ++asked;
  }
  for (GtkDialog* dialog : ShownNativeDialogs()) {
    gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
    ++asked;
  }
  return asked;
}

int CountOpenDialogs() {
  return static_cast<int>(ModalLibraryDialogs().size() + ShownNativeDialogs().size());
}

}  // namespace corvada
