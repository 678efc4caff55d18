#include "controls/xrc_image.h"

#include <wx/filesys.h>
#include <wx/log.h>

#include <memory>

#include "common/locks.h"

namespace corvada {

namespace {

// Serialises the creation of image objects from the XRC store.
OnceLock g_xrcImageLock;

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(wxImageXmlHandler, wxXmlResourceHandler);

bool wxImageXmlHandler::CanHandle(wxXmlNode* node) { return IsOfClass(node, "wxImage"); }

wxObject* wxImageXmlHandler::DoCreateResource() {
  // The picture's name is the object's own text, resolved against its document.
  const wxString name = GetParamValue(wxString()).Strip(wxString::both);
  if (name.empty()) return new wxImage();
  std::unique_ptr<wxFSFile> file(GetCurFileSystem().OpenFile(name, wxFS_READ | wxFS_SEEKABLE));
  if (!file || !file->GetStream()) return new wxImage();
  wxImage image;
  {
    // An undecodable picture is an ordinary outcome here, not a message.
    wxLogNull quiet;
    image.LoadFile(*file->GetStream(), wxBITMAP_TYPE_ANY, -1);
  }
  file.reset();
  return image.IsOk() ? new wxImage(image) : new wxImage();
}

wxImage LoadXrcImage(const wxString& name) {
  if (name.empty()) return wxImage();
  std::unique_ptr<wxObject> object;
  {
    ScopedLock hold(g_xrcImageLock);
    // The store logs a missing object as an error; here it is just the null image.
    wxLogNull quiet;
    object.reset(wxXmlResource::Get()->LoadObject(nullptr, name, "wxImage"));
  }
  const wxImage* image = wxDynamicCast(object.get(), wxImage);
  return image ? *image : wxImage();
}

}  // namespace corvada
