// The General page's file-handling choice clicked through the X server: GTK
// moves the radio selection before the page hears of it, and the Hot Folders
// page must still check its rows against the new choice.
#include <gtest/gtest.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include <filesystem>

#include "app/about_panel.h"
#include "app/configuration_dialog.h"
#include "app/dravo_app_core.h"
#include "app/general_panel.h"
#include "app/hot_folder_panel.h"
#include "app/translation_registry.h"
#include "common/paths.h"
#include "common/text_table.h"
#include "controls/app_services.h"
#include "controls/control_xml_handlers.h"
#include "controls/dialog_helpers.h"
#include "controls/label_controls.h"
#include "controls/notebook.h"
#include "controls/xrc_resources.h"
#include "engine/config_persistence.h"
#include "engine/plugin_host.h"
#include "tests/app/configuration_dialog_fixture.h"
#include "tests/engine/hot_folder_support.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/loopback_printer.h"

namespace {

namespace fs = std::filesystem;

class GeneralPanelInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterConfigurationDialogResources(); }
  void SetUp() override {
    UsePrivateStores(m_dir.path());
    ASSERT_TRUE(m_loopback.ok());
    m_host = std::make_shared<TestWorkerHost>();
    m_core = std::make_unique<DravoAppCore>(m_host);
    m_core->SetHotFolderTimings(FastHotFolderTimings());
    PluginHandlePtr plugin = GetPluginForLibrary(GENERIC_PJL_PLUGIN);
    ASSERT_TRUE(plugin);
    m_printer = NetworkPrinter("127.0.0.1", m_loopback.port(), plugin);
    m_core->SetSnapshotSource([printer = m_printer] { return PrinterEntryList{printer}; });
    m_core->ReconcilePrinters();
  }
  void TearDown() override {
    if (m_dialog) m_dialog->Destroy();
    PumpEvents();
    m_core.reset();
    WaitForIdleWorkers();
  }

  HotFolderEntry Entry(const std::string& folder) {
    fs::create_directories(folder);
    return {NormalizePath(folder),
            m_printer->GetIdentity().ToIdString(),
            std::string(kDefaultSettingId),
            true,
            {}};
  }

  bool OkEnabled() {
    PumpEvents();
    wxWindow* ok = m_dialog->FindWindow(wxID_OK);
    return ok && ok->IsEnabled();
  }

  // Clicks the button where it is shown now, until the toolkit has selected it.
  static bool RealClick(QvCcRadioButton* radio) {
    wxUIActionSimulator sim;
    return PumpUntil([&] {
      if (radio->GetValue()) return true;
      sim.MouseMove(radio->GetScreenPosition() + wxPoint(8, radio->GetSize().GetHeight() / 2));
      PumpEvents();
      sim.MouseClick();
      return PumpUntil([&] { return radio->GetValue(); }, std::chrono::milliseconds(300));
    });
  }

  ScratchDir m_dir;
  LoopbackPrinter m_loopback;
  std::shared_ptr<TestWorkerHost> m_host;
  std::unique_ptr<DravoAppCore> m_core;
  TestServices m_services;
  TranslationRegistry m_registry;
  PrinterEntryPtr m_printer;
  ConfigurationDialog* m_dialog = nullptr;
};

TEST_F(GeneralPanelInputTest, EachRadioButtonClickedChecksTheRowsAgain) {
  GeneralSettings general;
  general.DeleteProcessedFiles = true;
  general.MoveProcessedFilesPath = "Sent Files";
  ASSERT_TRUE(SaveGeneralSettings(general));
  // The second folder is the first one's move-to sub-folder.
  const std::string hot = m_dir / "hot";
  ASSERT_TRUE(SaveHotFolders({Entry(hot), Entry(hot + "/Sent Files")}));

  m_dialog = new ConfigurationDialog(nullptr, ConfigurationApp{m_core.get(), &m_services, &m_registry}, 0);
  ASSERT_TRUE(m_dialog->IsCreated());
  m_dialog->Show();
  PumpEvents();
  GeneralPanel* general_page = m_dialog->GetGeneralPanel();
  HotFolderPanel* rows = m_dialog->GetHotFolderPanel();
  ASSERT_TRUE(general_page && rows);
  auto* deleteRadio = dynamic_cast<QvCcRadioButton*>(
      FindWindowByNameRecursive("GENERAL_RB_HOTFOLDERFILEHANDLINGDELETE", general_page));
  auto* moveRadio = dynamic_cast<QvCcRadioButton*>(
      FindWindowByNameRecursive("GENERAL_RB_HOTFOLDERFILEHANDLINGMOVETO", general_page));
  ASSERT_TRUE(deleteRadio && moveRadio);
  QvCcNotebook* notebook = m_dialog->GetNotebook();
  for (size_t i = 0; i < notebook->GetPageCount(); ++i)
    if (notebook->GetPage(i) == general_page) notebook->SetSelection(i);
  ASSERT_TRUE(PumpUntil([&] { return moveRadio->IsShownOnScreen(); }));
  ASSERT_TRUE(deleteRadio->GetValue());
  EXPECT_EQ(rows->GetList()->GetRowColour(1), HotFolderRowColour::Window);
  EXPECT_TRUE(OkEnabled());

  ASSERT_TRUE(RealClick(moveRadio));
  EXPECT_TRUE(PumpUntil([&] { return rows->GetList()->GetRowColour(1) == HotFolderRowColour::Invalid; }));
  EXPECT_EQ(rows->GetList()->GetRowColour(0), HotFolderRowColour::Window);
  EXPECT_FALSE(OkEnabled());

  ASSERT_TRUE(RealClick(deleteRadio));
  EXPECT_TRUE(PumpUntil([&] { return rows->GetList()->GetRowColour(1) == HotFolderRowColour::Window; }));
  EXPECT_TRUE(OkEnabled());
}

}  // namespace
