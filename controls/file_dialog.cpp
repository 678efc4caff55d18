/*
 * Routes every file and folder request through ShowFileDialog, which either hands it to the
 * answerer held in g_answerer or shows the native dialog. For a save, the typed name gets the
 * chosen filter's extension from AddFilterExtension. MayWrite then asks about replacing a file
 * only when that extension changed the path, since the dialog already asked about the name as
 * typed. PickFolder builds a folder request and turns the answer into a UTF-8 std::string.
 */
#include "controls/file_dialog.h"

#include <wx/dirdlg.h>

#include <algorithm>
#include <utility>

#include "common/paths.h"
#include "common/text.h"
#include "common/text_table.h"
#include "controls/message_box.h"
#include "controls/word_wrap.h"

namespace corvada {

namespace {

// Empty until SetFileDialogAnswerer installs one.
FileDialogAnswerer g_answerer;  // GUI thread only

// The dialog checked the name as typed before it got its extension; false
// when an existing file of the new name is not to be replaced.
bool MayWrite(const FileDialogRequest& request, const wxString& typed, const wxString& path) {
  // No question is asked when the extension changed nothing, when the request has no overwrite
  // prompt, or when no such file exists.
  if (path == typed || !(request.style & wxFD_OVERWRITE_PROMPT) || !wxFileExists(path)) return true;
  MessageBoxRequest question;
  question.parent = request.parent;
  question.caption = request.message;
  question.message = WideToWx(FormatText(TextId::MSG_LBL_FILE_EXISTS_REPLACE, WxToWide(path)));
  question.style = wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION;
  // Anything but Yes, including closing the box, means the file is not to be written.
  return ShowMessageBox(question) == wxID_YES;
}

}  // namespace

wxString AddFilterExtension(const wxString& path, const wxString& wildcard, int filterIndex) {
  const wxString name = path.AfterLast('/');
  // A path ending in '/' gives an empty name and is left alone. So is any name with a dot, such as
  // "notes.txt" or ".hidden".
  if (name.empty() || name.Contains(wxS("."))) return path;
  const wxArrayString parts = wxSplit(wildcard, '|', 0);
  // "Description|pattern" pairs, or a bare pattern.
  wxString patterns;
  if (parts.size() == 1) {
    patterns = parts[0];
  } else {
    // With "Text|*.txt|CSV|*.csv" and filterIndex 1, index 3 picks "*.csv". A negative index
    // counts as 0, and an index past the end leaves the path unchanged.
    const std::size_t index = 2 * static_cast<std::size_t>(std::max(filterIndex, 0)) + 1;
    if (index >= parts.size()) return path;
    patterns = parts[index];
  }
  // Of "*.csv;*.txt" only "*.csv" counts, trimmed on both sides.
  const wxString first = patterns.BeforeFirst(';').Trim().Trim(false);
  if (!first.StartsWith(wxS("*."))) return path;
  const wxString extension = first.Mid(2);
  // "*.*" leaves "*" and "*.tar.gz" leaves "tar.gz", and both are refused. "report" with "*.csv"
  // becomes "report.csv".
  if (extension.empty() || extension.find_first_of(wxS("*?.")) != wxString::npos) return path;
  return path + wxS(".") + extension;
}

int ShowFileDialog(const FileDialogRequest& request, wxArrayString& paths) {
  paths.clear();
  // A folder request is never treated as a save, even with wxFD_SAVE.
  const bool save = (request.style & wxFD_SAVE) != 0 && !request.folder;
  if (g_answerer) {
    const int answer = g_answerer(request, paths);
    // Any paths the answerer filled before declining are dropped.
    if (answer != wxID_OK) {
      paths.clear();
      return answer;
    }
    if (save && paths.size() == 1) {
      const wxString typed = paths[0];
      // An answerer picks no filter, so the first one supplies the extension. Only a single
      // answered path is extended.
      paths[0] = AddFilterExtension(typed, request.wildcard, 0);
      if (!MayWrite(request, typed, paths[0])) {
        paths.clear();
        return wxID_CANCEL;
      }
    }
    return answer;
  }
  if (save) {
    FileDialogRequest again = request;
    for (;;) {
      wxFileDialog dialog(again.parent, again.message, again.defaultDir, again.defaultFile, again.wildcard,
                          again.style, wxDefaultPosition, wxDefaultSize, again.name);
      // Any result but OK, from the first showing or a later one, is reported as cancel.
      if (dialog.ShowModal() != wxID_OK) return wxID_CANCEL;
      const wxString typed = dialog.GetPath();
      const wxString path = AddFilterExtension(typed, again.wildcard, dialog.GetFilterIndex());
      if (MayWrite(again, typed, path)) {
        paths.push_back(path);
        return wxID_OK;
      }
      // Not to be replaced: the user picks another name.
      again.defaultDir = path.BeforeLast('/');
      again.defaultFile = path.AfterLast('/');
    }
  }
  if (request.folder) {
    wxDirDialog dialog(request.parent, request.message, request.defaultDir, wxDD_DEFAULT_STYLE);
    if (dialog.ShowModal() != wxID_OK) return wxID_CANCEL;
    paths.push_back(dialog.GetPath());
    return wxID_OK;
  }
  wxFileDialog dialog(request.parent, request.message, request.defaultDir, request.defaultFile,
                      request.wildcard, request.style, wxDefaultPosition, wxDefaultSize, request.name);
  if (dialog.ShowModal() != wxID_OK) return wxID_CANCEL;
  // With wxFD_MULTIPLE every selected path is appended.
  if (request.style & wxFD_MULTIPLE) {
    dialog.GetPaths(paths);
  } else {
    paths.push_back(dialog.GetPath());
  }
  return wxID_OK;
}

FileDialogAnswerer SetFileDialogAnswerer(FileDialogAnswerer answerer) {
  // Installs the new answerer and hands back the one it replaces.
  return std::exchange(g_answerer, std::move(answerer));
}

FolderPickResult PickFolder(wxWindow* parent, const wxString* title, const std::string* startFolder) {
  const std::string start = startFolder ? *startFolder : std::string();
  FileDialogRequest request;
  request.parent = parent;
  request.message = title ? *title : wxString(wxDirSelectorPromptStr);
  // A start folder that does not exist leaves the dialog to open in its default place.
  request.defaultDir = IsExistingDirectory(start) ? wxString::FromUTF8(start) : wxString();
  request.folder = true;
  wxArrayString paths;
  // On cancel the path given back is the start folder, which is empty when none was passed.
  if (ShowFileDialog(request, paths) != wxID_OK || paths.empty()) return {false, start};
  return {true, paths[0].ToStdString(wxConvUTF8)};
}

}  // namespace corvada
