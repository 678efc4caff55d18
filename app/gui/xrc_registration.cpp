#include "app/gui/xrc_registration.h"

#include <wx/log.h>
#include <wx/xrc/xmlres.h>

#include <vector>

#include "app/gui/about_panel.h"
#include "app/gui/configuration_dialog.h"
#include "app/gui/general_panel.h"
#include "app/gui/hot_folder_panel.h"
#include "app/gui/main_dialog.h"
#include "controls/control_xml_handlers.h"

namespace corvada {

namespace {

// Taking a class's information refers to its object file, so the linker keeps
// the file and the class registers itself.
std::vector<const wxClassInfo*> ProgramClasses() {
  return {wxCLASSINFO(AboutPanel),         wxCLASSINFO(GeneralPanel), wxCLASSINFO(HotFolderPanel),
          wxCLASSINFO(HotFolderPanelList), wxCLASSINFO(PrinterList),  wxCLASSINFO(ConfigurationDialog)};
}

}  // namespace

void RegisterProgramXrcClasses() {
  InsertControlXmlHandlers();
  static bool registered = false;
  if (registered) return;
  registered = true;
  for (const wxClassInfo* info : ProgramClasses()) {
    if (wxClassInfo::FindClass(info->GetClassName()) != info)
      wxLogError("The window class %s is not known by name.", info->GetClassName());
  }
  InsertHotFolderPanelXmlHandler();
  InsertPrinterListXmlHandler();
}

}  // namespace corvada
