#include "controls/file_dialog.h"

#include <wx/dirdlg.h>

#include <utility>

#include "common/paths.h"

namespace {

FileDialogAnswerer g_answerer;  // GUI thread only

}  // namespace

int ShowFileDialog(const FileDialogRequest& request, wxArrayString& paths) {
  paths.clear();
  if (g_answerer) {
    const int answer = g_answerer(request, paths);
    if (answer != wxID_OK) paths.clear();
    return answer;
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
  if (request.style & wxFD_MULTIPLE) {
    dialog.GetPaths(paths);
  } else {
    paths.push_back(dialog.GetPath());
  }
  return wxID_OK;
}

FileDialogAnswerer SetFileDialogAnswerer(FileDialogAnswerer answerer) {
  return std::exchange(g_answerer, std::move(answerer));
}

FolderPickResult PickFolder(wxWindow* parent, const wxString* title, const std::string* startFolder) {
  const std::string start = startFolder ? *startFolder : std::string();
  FileDialogRequest request;
  request.parent = parent;
  request.message = title ? *title : wxString(wxDirSelectorPromptStr);
  request.defaultDir = IsExistingDirectory(start) ? wxString::FromUTF8(start) : wxString();
  request.folder = true;
  wxArrayString paths;
  if (ShowFileDialog(request, paths) != wxID_OK || paths.empty()) return {false, start};
  return {true, paths[0].ToStdString(wxConvUTF8)};
}
