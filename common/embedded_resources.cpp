#include "common/embedded_resources.h"

#include <wx/filesys.h>
#include <wx/fs_mem.h>

#include <memory>

#include "common/locks.h"

namespace corvada {

namespace {

// Serialises changes of the memory file system made through this unit.
OnceLock g_memoryFsLock;

// The library's file table is protected; a derived class may read it. Asking
// it directly avoids the error the library logs when a name is added twice or
// a missing one removed.
class MemoryFsTable : public wxMemoryFSHandlerBase {
 public:
  static bool Contains(const wxString& name) { return m_Hash.find(name) != m_Hash.end(); }
};

wxString FromUtf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

// Installs a memory file-system handler unless one already answers: a probe
// file is added and opened through the file system, then removed again.
void EnsureMemoryHandler() {
  const wxString probe = "XRC/dummy_file";
  if (MemoryFsTable::Contains(probe)) wxMemoryFSHandlerBase::RemoveFile(probe);
  wxMemoryFSHandlerBase::AddFile(probe, wxString("dummy one"));
  wxFileSystem fileSystem;
  std::unique_ptr<wxFSFile> file(fileSystem.OpenFile(wxString(kMemoryFsPrefix.data()) + probe));
  if (!file) wxFileSystem::AddHandler(new wxMemoryFSHandlerBase);
  file.reset();
  wxMemoryFSHandlerBase::RemoveFile(probe);
}

}  // namespace

std::vector<std::string> RegisterEmbeddedFiles(std::string_view set) {
  ScopedLock hold(g_memoryFsLock);
  EnsureMemoryHandler();
  std::vector<std::string> documents;
  for (const EmbeddedFile& file : GetEmbeddedFiles()) {
    if (set != file.set) continue;
    const wxString name = wxString::FromUTF8(file.name);
    if (!MemoryFsTable::Contains(name))
      wxMemoryFSHandlerBase::AddFileWithMimeType(name, file.data, file.size,
                                                 wxString::FromUTF8(file.mimeType));
    if (std::string_view(file.mimeType) == "text/xml")
      documents.push_back(std::string(kMemoryFsPrefix) + file.name);
  }
  return documents;
}

void XrcResourceInitHelper(const std::string& name, const std::string& text) {
  ScopedLock hold(g_memoryFsLock);
  const wxString memoryName = FromUtf8(name);
  if (MemoryFsTable::Contains(memoryName)) wxMemoryFSHandlerBase::RemoveFile(memoryName);
  // Stored as the UTF-8 bytes themselves, so the text reads back unchanged.
  wxMemoryFSHandlerBase::AddFileWithMimeType(memoryName, text.data(), text.size(), "text/plain");
}

bool IsMemoryFileRegistered(const std::string& name) {
  ScopedLock hold(g_memoryFsLock);
  return MemoryFsTable::Contains(FromUtf8(name));
}

}  // namespace corvada
