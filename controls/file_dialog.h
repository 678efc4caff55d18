// The one way the program asks the user for a file to save or open or for a
// folder, so that tests can choose paths without a native dialog.
#pragma once

#include <wx/arrstr.h>
#include <wx/filedlg.h>
#include <wx/string.h>
#include <wx/window.h>

#include <functional>
#include <string>

namespace corvada {

// One file dialog: the GUI library's file dialog with the style flags of
// wxFileDialog (wxFD_SAVE or wxFD_OPEN, wxFD_OVERWRITE_PROMPT, wxFD_MULTIPLE, ...).
struct FileDialogRequest {
  wxWindow* parent = nullptr;
  wxString message;
  wxString defaultDir;
  wxString defaultFile;
  wxString wildcard = wxASCII_STR(wxFileSelectorDefaultWildcardStr);
  long style = wxFD_OPEN;
  wxString name = wxASCII_STR(wxFileDialogNameStr);
  // A folder dialog (PickFolder): message is its title, defaultDir the folder
  // it opens in, and the one path answered is the chosen folder.
  bool folder = false;
};

// Decides a file dialog in place of the user: fills paths and returns
// wxID_OK, or returns wxID_CANCEL.
using FileDialogAnswerer = std::function<int(const FileDialogRequest&, wxArrayString& paths)>;

// Shows the dialog modally on the GUI thread; returns wxID_OK with the chosen
// paths (one unless wxFD_MULTIPLE) or wxID_CANCEL with none. With an answerer
// set nothing is shown and its answer is returned. A file to save whose name
// has no extension gets the one of the chosen filter (the first filter's for
// an answerer); when that names an existing file and the request asks before
// overwriting, the user is asked, and No shows the dialog again.
int ShowFileDialog(const FileDialogRequest& request, wxArrayString& paths);

// path with the extension of filter filterIndex of wildcard ("Name|*.ext|..."
// or a bare "*.ext") added when its file name has none; unchanged when it has
// one, or when the filter names no single extension ("*", "*.*").
wxString AddFilterExtension(const wxString& path, const wxString& wildcard, int filterIndex);

// Sets the answerer; an empty one shows real dialogs again. Returns the previous one.
FileDialogAnswerer SetFileDialogAnswerer(FileDialogAnswerer answerer);

struct FolderPickResult {
  bool chosen = false;
  std::string path;  // the chosen folder, or the start folder
};

// The folder dialog; title and startFolder may be null. A start folder that
// does not exist is not preselected. Answered like the file dialogs, with a
// request whose folder flag is set.
FolderPickResult PickFolder(wxWindow* parent, const wxString* title, const std::string* startFolder);

}  // namespace corvada
