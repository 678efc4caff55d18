#include "controls/file_dialog.h"

#include <utility>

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
