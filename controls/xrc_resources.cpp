#include "controls/xrc_resources.h"

#include <wx/xrc/xmlres.h>

#include <set>
#include <string>

#include "common/embedded_resources.h"

namespace corvada {

namespace {

// The XRC store would take a document loaded twice as a second copy of every
// object; remember what was loaded.
std::set<std::string>& LoadedDocuments() {
  static std::set<std::string> loaded;
  return loaded;
}

void RegisterSet(const char* set) {
  for (const std::string& document : RegisterEmbeddedFiles(set)) {
    if (LoadedDocuments().count(document)) continue;
    if (wxXmlResource::Get()->Load(wxString::FromUTF8(document))) LoadedDocuments().insert(document);
  }
}

}  // namespace

void RegisterDialogResources() { RegisterSet("dialogs"); }
void RegisterBitmapResources() { RegisterSet("bitmaps"); }
void RegisterAboutResources() { RegisterSet("about"); }

}  // namespace corvada
