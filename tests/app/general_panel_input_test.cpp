// The General page's file-handling choice clicked through the X server: GTK
// moves the radio selection before the page hears of it, and the Hot Folders
// page must still check its rows against the new choice.
#include <gtest/gtest.h>
#include <wx/uiaction.h>
#include <wx/vlbox.h>
#include <wx/xrc/xmlres.h>

#include <filesystem>

#include "app/gui/about_panel.h"
#include "app/gui/configuration_dialog.h"
#include "app/gui/dravo_app_core.h"
#include "app/gui/general_panel.h"
#include "app/gui/hot_folder_panel.h"
#include "app/gui/translation_registry.h"
#include "common/paths.h"
#include "common/system_services.h"
#include "common/text.h"
#include "common/text_table.h"
#include "controls/app_services.h"
#include "controls/choice.h"
#include "controls/control_xml_handlers.h"
#include "controls/dialog_helpers.h"
#include "controls/label_controls.h"
#include "controls/list_edit.h"
#include "controls/notebook.h"
#include "controls/xrc_resources.h"
#include "engine/config_persistence.h"
#include "engine/plugin_host.h"
#include "tests/app/configuration_dialog_fixture.h"
#include "tests/engine/hot_folder_support.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/loopback_printer.h"

namespace corvada {

namespace {

namespace fs = std::filesystem;

class GeneralPanelInputTest : public ::testing::Test {
 protected:
  // The dialog's resources are registered once for the whole suite, before any test builds a
  // dialog.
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
    // Captures the printer by value, so the snapshot keeps its own reference to the entry.
    m_core->SetSnapshotSource([printer = m_printer] { return PrinterEntryList{printer}; });
    m_core->ReconcilePrinters();
  }
  void TearDown() override {
    // The dialog is destroyed and events are pumped before the core goes, so the dialog's pending
    // events are handled while the core still exists.
    if (m_dialog) m_dialog->Destroy();
    PumpEvents();
    if (m_core) WaitForIdleWorkers(m_core->GetPrintQueue());
    m_core.reset();
  }

  // Unlike a plain entry, this creates the folder on disk first, so the page has a real folder to
  // check.
  HotFolderEntry Entry(const std::string& folder) {
    fs::create_directories(folder);
    return {NormalizePath(folder),
            m_printer->GetIdentity().ToIdString(),
            std::string(kDefaultSettingId),
            true,
            {}};
  }

  // Pumps first, so any pending update of the button has been applied before its state is read.
  bool OkEnabled() {
    PumpEvents();
    wxWindow* ok = m_dialog->FindWindow(wxID_OK);
    return ok && ok->IsEnabled();
  }

  // Clicks the button where it is shown now, until the toolkit has selected it.
  static bool RealClick(QvCcRadioButton* radio) {
    // Each try moves the pointer 8 pixels into the button at half its height, clicks, and waits up
    // to 300 ms. The outer loop tries again while the toolkit has not selected it.
    wxUIActionSimulator sim;
    return PumpUntil([&] {
      if (radio->GetValue()) return true;
      sim.MouseMove(radio->GetScreenPosition() + wxPoint(8, radio->GetSize().GetHeight() / 2));
      PumpEvents();
      sim.MouseClick();
      return PumpUntil([&] { return radio->GetValue(); }, std::chrono::milliseconds(300));
    });
  }

  // Moves the pointer to a point of the screen and clicks there.
  static void RealClickAt(const wxPoint& point) {
    // Events are pumped after the move and after the click, so the toolkit handles both before the
    // caller checks.
    wxUIActionSimulator sim;
    sim.MouseMove(point);
    PumpEvents();
    sim.MouseClick();
    PumpEvents();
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
  // Files are set to be deleted, with "Sent Files" as the move-to folder, so switching to Move
  // makes the second folder a sub-folder of the first's target.
  general.DeleteProcessedFiles = true;
  general.MoveProcessedFilesPath = "Sent Files";
  ASSERT_TRUE(SaveGeneralSettings(general));
  // The second folder is the first one's move-to sub-folder.
  const std::string hot = m_dir / "hot";
  // The second folder is valid while files are deleted, and invalid once they are moved into it.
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
  // Selects the General page, so the radio buttons are on screen where the real clicks will land.
  for (size_t i = 0; i < notebook->GetPageCount(); ++i)
    if (notebook->GetPage(i) == general_page) notebook->SetSelection(i);
  ASSERT_TRUE(PumpUntil([&] { return moveRadio->IsShownOnScreen(); }));
  ASSERT_TRUE(deleteRadio->GetValue());
  EXPECT_EQ(rows->GetList()->GetRowColour(1), HotFolderRowColour::Window);
  EXPECT_TRUE(OkEnabled());

  ASSERT_TRUE(RealClick(moveRadio));
  // A real click must reach the Hot Folders page: the second row turns invalid, the first stays
  // normal, and OK is disabled.
  EXPECT_TRUE(PumpUntil([&] { return rows->GetList()->GetRowColour(1) == HotFolderRowColour::Invalid; }));
  EXPECT_EQ(rows->GetList()->GetRowColour(0), HotFolderRowColour::Window);
  EXPECT_FALSE(OkEnabled());

  // Clicking back to Delete makes the second row valid again and enables OK.
  ASSERT_TRUE(RealClick(deleteRadio));
  EXPECT_TRUE(PumpUntil([&] { return rows->GetList()->GetRowColour(1) == HotFolderRowColour::Window; }));
  EXPECT_TRUE(OkEnabled());
}

// The Hot Folders page with real X input: a long folder added with New is
// shown whole, and a row can go back to the printer's default settings,
// which carry no driver data of their own.
TEST_F(GeneralPanelInputTest, ANewFolderShowsWholeAndTheDefaultSettingsCanBeChosenAgain) {
  const PrinterEntryPtr printer = m_core->GetPrinters().front();
  ByteBuffer data;
  // Any non-empty driver data makes this user setting differ from the default, whose data is
  // empty.
  data.Assign(reinterpret_cast<const std::uint8_t*>("CGP1"), 4);
  ASSERT_TRUE(printer->AddOrUpdateSetting("{MINE}", u"Mine", Utf8ToWide(GetCurrentUserName()), data,
                                          SettingKind::User));
  ASSERT_TRUE(printer->GetDefaultSetting() && printer->GetDefaultSetting()->GetDriverData().empty());
  HotFolderEntry mine = Entry(m_dir / "in");
  // The row starts on the user setting, so choosing the default is a real change.
  mine.settingsId = "{MINE}";
  ASSERT_TRUE(SaveHotFolders({mine}));
  const std::string longFolder = NormalizePath(m_dir / "a folder with a name long enough to need more room");
  fs::create_directories(longFolder);

  m_dialog = new ConfigurationDialog(nullptr, ConfigurationApp{m_core.get(), &m_services, &m_registry}, 0);
  ASSERT_TRUE(m_dialog->IsCreated());
  // Wide enough for every column's text, and wholly on the screen.
  m_dialog->SetSize(1200, 700);
  m_dialog->CentreOnDisplay();
  m_dialog->Show();
  HotFolderPanel* page = m_dialog->GetHotFolderPanel();
  ASSERT_TRUE(page);
  HotFolderPanelList* list = page->GetList();
  wxWindow* newButton = FindWindowByNameRecursive("HOTFOLDER_BTN_NEW", page);
  ASSERT_TRUE(newButton);
  // Waits until the button is on screen and the stored folder shows as the only row.
  ASSERT_TRUE(PumpUntil([&] { return newButton->IsShownOnScreen() && list->GetRowCount() == 1; }));
  // Returns -1 when no row shows the folder.
  auto rowOf = [&](const std::string& folder) {
    for (int row = 0; row < list->GetRowCount(); ++row)
      if (list->GetCellText(row, page->GetFolderColumn()) == wxString::FromUTF8(folder)) return row;
    return -1;
  };

  // Answers the folder dialog opened by New with the long folder.
  ScopedFileDialogAnswerer pick([&](const FileDialogRequest&, wxArrayString& paths) {
    paths.Add(wxString::FromUTF8(longFolder));
    return wxID_OK;
  });
  // Clicked again until the shown window takes it, as RealClick does.
  ASSERT_TRUE(PumpUntil([&] {
    // Clicks the button's centre; the outer loop clicks again while no row has been added.
    RealClickAt(newButton->GetScreenRect().GetPosition() + newButton->GetSize() / 2);
    return PumpUntil([&] { return list->GetRowCount() > 1; }, std::chrono::milliseconds(500));
  })) << "New added no row";
  // The column must be at least as wide as the new folder's text, measured the same way the list
  // measures it.
  const int natural = list->GetCachedTextExtent(wxString::FromUTF8(longFolder)).x;
  EXPECT_GE(list->GetColumnWidth(page->GetFolderColumn()), natural) << "the new folder is cut";

  const int row = rowOf(mine.path);
  ASSERT_GE(row, 0);
  wxRect cell;
  ASSERT_TRUE(list->GetCellRect(row, page->GetSettingColumn(), cell));
  QvCcChoice* choice = nullptr;
  // Looks up the choice editor anew on each poll and reports whether its popup is open.
  auto openChoice = [&] {
    choice = list->GetEditHandler() ? list->GetEditHandler()->GetChoiceEditor() : nullptr;
    return choice && choice->IsPopupShown();
  };
  ASSERT_TRUE(PumpUntil([&] {
    if (!openChoice()) RealClickAt(list->ClientToScreen(cell.GetPosition() + cell.GetSize() / 2));
    return PumpUntil(openChoice, std::chrono::milliseconds(500));
  })) << "the setting's list did not open";
  // The default setting is looked up by its id among the choice's entries.
  const int index = choice->IndexOfName(kDefaultSettingId.data());
  ASSERT_GE(index, 0) << "the default settings are not offered";
  // The popup's control is a virtual list box, which gives the screen rectangle of the default's
  // item.
  auto* items = dynamic_cast<wxVListBox*>(choice->GetPopupControl()->GetControl());
  ASSERT_TRUE(items);
  const wxRect item = items->GetItemRect(static_cast<size_t>(index));
  // Reads the page's rows back as entries and reports whether this folder's row now names the
  // default setting.
  auto chosen = [&] {
    for (const HotFolderEntry& entry : page->RowsToEntries())
      if (entry.path == mine.path) return entry.settingsId == kDefaultSettingId;
    return false;
  };
  // Clicks the item only while the popup is open, then waits up to 500 ms for the row to change.
  ASSERT_TRUE(PumpUntil([&] {
    if (openChoice()) RealClickAt(items->ClientToScreen(item.GetPosition() + item.GetSize() / 2));
    return PumpUntil(chosen, std::chrono::milliseconds(500));
  })) << "the row kept its setting";
  // The setting cell shows the default's label, not its id.
  EXPECT_EQ(list->GetCellText(rowOf(mine.path), page->GetSettingColumn()),
            wxString::FromUTF8(WideToUtf8(GetText(TextId::HOTFOLDER_LBL_DEFAULT))));
}

}  // namespace

}  // namespace corvada
