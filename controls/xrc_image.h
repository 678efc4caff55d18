// Plain images in XRC documents.
//
// An object of class "wxImage" names a picture relative to its document in the
// XRC store's file system: <object class="wxImage" name="ABOUT_IMG_LOGO">AD1</object>.
// The handler turns it into a wxImage; LoadXrcImage asks for one by object name.
#pragma once

#include <wx/image.h>
#include <wx/xrc/xmlres.h>

namespace corvada {

class wxImageXmlHandler : public wxXmlResourceHandler {
 public:
  // A new wxImage holding the picture the node names; the null image when the
  // name is empty, the picture missing or not decodable.
  wxObject* DoCreateResource() override;
  bool CanHandle(wxXmlNode* node) override;

 private:
  wxDECLARE_DYNAMIC_CLASS(wxImageXmlHandler);
};

// The image of the XRC object of class "wxImage" called name; the null image
// for an empty or unknown name, an object of another class, or a picture that
// cannot be loaded. Nothing is reported. GUI thread.
wxImage LoadXrcImage(const wxString& name);

}  // namespace corvada
