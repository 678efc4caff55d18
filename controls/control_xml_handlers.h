// XRC handlers for the control library's own controls that cannot be made by
// the GUI library's handlers: the bitmap button (a generic control here, not a
// native wxBitmapButton) and the tools scroller (which must be created without
// native scroll bars).
#pragma once

#include <wx/xrc/xmlres.h>

namespace corvada {

// Creates QvCcBitmapButton and its derived classes, for objects of those
// class names and for "wxBitmapButton" objects whose subclass is one of them.
// Reads "bitmap", "selected" (or "pressed"), "focus", "disabled", "hover" (or
// "current"), "label" and the wxBU_* styles.
class QvCcBitmapButtonXmlHandler : public wxXmlResourceHandler {
 public:
  QvCcBitmapButtonXmlHandler();
  wxObject* DoCreateResource() override;
  bool CanHandle(wxXmlNode* node) override;

 private:
  wxDECLARE_DYNAMIC_CLASS(QvCcBitmapButtonXmlHandler);
};

// Creates QvCcToolsScroller, for objects of that class name and for
// "wxScrolledWindow" objects whose subclass it is; reads "scrollrate".
class QvCcToolsScrollerXmlHandler : public wxXmlResourceHandler {
 public:
  QvCcToolsScrollerXmlHandler();
  wxObject* DoCreateResource() override;
  bool CanHandle(wxXmlNode* node) override;

 private:
  wxDECLARE_DYNAMIC_CLASS(QvCcToolsScrollerXmlHandler);
};

// Puts the handlers of this file, the spin control's and the choice's in front of the global XRC store's
// handlers, and makes sure every control class of the library is known by name to XRC. Start-up calls it
// after the standard handlers are installed and before the XRC documents are loaded; later calls do nothing.
// GUI thread only.
void InsertControlXmlHandlers();

}  // namespace corvada
