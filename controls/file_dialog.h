// The one way the program asks the user for a file to save or open, so that
// tests can choose paths without a native dialog.
#pragma once

#include <wx/arrstr.h>
#include <wx/filedlg.h>
#include <wx/string.h>
#include <wx/window.h>

#include <functional>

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
};

// Decides a file dialog in place of the user: fills paths and returns
// wxID_OK, or returns wxID_CANCEL.
using FileDialogAnswerer = std::function<int(const FileDialogRequest&, wxArrayString& paths)>;

// Shows the dialog modally on the GUI thread; returns wxID_OK with the chosen
// paths (one unless wxFD_MULTIPLE) or wxID_CANCEL with none. With an answerer
// set nothing is shown and its answer is returned.
int ShowFileDialog(const FileDialogRequest& request, wxArrayString& paths);

// Sets the answerer; an empty one shows real dialogs again. Returns the previous one.
FileDialogAnswerer SetFileDialogAnswerer(FileDialogAnswerer answerer);
