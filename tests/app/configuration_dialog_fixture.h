// What tests of the configuration dialog's pages share: the dialog's
// resources, stores of the test's own, and application services without a
// main window.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <wx/image.h>
#include <wx/xrc/xmlres.h>

#include <filesystem>

#include "app/gui/about_panel.h"
#include "common/text_table.h"
#include "controls/app_services.h"
#include "controls/control_xml_handlers.h"
#include "controls/xrc_resources.h"

namespace corvada {

class TestServices : public AppServices {
 public:
  wxWindow* GetAppTopWindow() const override { return nullptr; }
  bool HasMainWindow() const override { return false; }
};

// Once per test suite, before a dialog is built from its XRC.
inline void RegisterConfigurationDialogResources() {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxXmlResource::Get()->InitAllHandlers();
  InsertControlXmlHandlers();
  RegisterDialogResources();
  RegisterBitmapResources();
  RegisterAboutResources();
  // The dialog's XRC names the About page by class; the class must be linked in.
  ASSERT_TRUE(wxCLASSINFO(AboutPanel));
}

// The settings, the shared folder and US English, all of the test's own below dir.
inline void UsePrivateStores(const std::filesystem::path& dir) {
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (dir / "config-dirs").c_str(), 1);
  setenv("CORVADA_SHARED_DIR", (dir / "shared").c_str(), 1);
  std::filesystem::create_directories(dir / "shared");
  SelectLanguage(0);
}

}  // namespace corvada
