// The main window over an application core with printers of the test's own.
#include "app/main_dialog.h"

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/statbox.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>

#include "app/dravo_app_core.h"
#include "app/translation_registry.h"
#include "common/system_services.h"
#include "common/text.h"
#include "controls/bitmap_button.h"
#include "controls/control_xml_handlers.h"
#include "controls/list_events.h"
#include "controls/message_box.h"
#include "controls/xrc_resources.h"
#include "engine/config_persistence.h"
#include "engine/local_printers.h"
#include "tests/app/main_dialog_support.h"
#include "tests/common/scratch_dir.h"
#include "tests/engine/fake_plugin_handle.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/private_cupsd.h"

namespace {

constexpr std::uint32_t kPdfAndPs = 0x009;

wxString Text(TextId id) { return wxString::FromUTF8(WideToUtf8(GetText(id))); }

class MainDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SetUpMainWindowTests(); }
  void SetUp() override {
    setenv("HOME", m_dir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (m_dir / "config-dirs").c_str(), 1);
    SelectLanguage(0);
    m_plugin = std::make_shared<FakePluginHandle>(kPdfAndPs, u"");
    m_office = MakeLocalPrinterEntry(PrinterIdentity(u"Office", u"Office", PrinterKind::Local), m_plugin);
    m_press = MakeNetworkPrinterEntry(PrinterIdentity(u"Press", u"127.0.0.1", PrinterKind::Network), m_plugin,
                                      Me(), 9100, 0, MacAddress{}, u"Generic PJL Printer");
    m_press->AddOrUpdateSetting("{MINE}", u"Mine", Me(), Bytes("a"), SettingKind::User);
    m_press->AddOrUpdateSetting("{THEIRS}", u"Theirs", u"someone-else", Bytes("b"), SettingKind::User);
    UsePrinters({m_office, m_press});
  }
  void TearDown() override {
    SetMessageBoxAnswerer({});
    if (m_dialog) m_dialog->Destroy();
    PumpEvents();
    SelectLanguage(0);
  }

  void UsePrinters(PrinterEntryList printers) {
    m_host.core.SetSnapshotSource([printers] { return printers; });
    m_host.core.ReconcilePrinters();
  }

  MainDialog* Open() {
    auto* dialog = new MainDialog(&m_host);
    m_dialog = dialog;
    EXPECT_TRUE(dialog->IsCreated());
    dialog->Show();
    PumpEvents();
    return dialog;
  }

  // The printers-list row of a printer or setting identifier, or -1.
  int RowOf(const std::string& id) { return PrinterRowOf(m_dialog->GetPrintersList(), id); }

  // Opens a printer row as a click on its expander does.
  void Expand(int row) { ExpandPrinterRow(m_dialog->GetPrintersList(), row); }

  void SelectOnly(int row) {
    m_dialog->GetPrintersList()->SelectRow(row, ListSelect::Focus, true);
    m_dialog->UpdateButtons();
  }

  std::string File(const std::string& name) { return m_dir.Write(name, "data"); }

  bool Enabled(const char* name) { return m_dialog->GetButton(name)->IsEnabled(); }

  ScratchDir m_dir;
  TestHost m_host;
  std::shared_ptr<FakePluginHandle> m_plugin;
  PrinterEntryPtr m_office;
  PrinterEntryPtr m_press;
  wxWeakRef<MainDialog> m_dialog;
};

TEST_F(MainDialogTest, EveryControlIsLabelledAndGermanLabelsFit) {
  MainDialog* dialog = Open();
  const struct {
    const char* name;
    TextId text;
  } labels[] = {{"MAIN_BTN_ADD", TextId::MAIN_BTN_ADD},
                {"MAIN_BTN_REMOVE", TextId::MAIN_BTN_REMOVE},
                {"MAIN_BTN_EDIT", TextId::MAIN_BTN_EDIT},
                {"MAIN_BTN_NEW", TextId::MAIN_BTN_NEW},
                {"MAIN_BTN_DELETE", TextId::MAIN_BTN_DELETE},
                {"MAIN_BTN_CREATELINK", TextId::MAIN_BTN_CREATELINK},
                {"MAIN_BTN_EDITPRINT", TextId::MAIN_BTN_EDITPRINT},
                {"MAIN_BTN_PRINT", TextId::MAIN_BTN_PRINT},
                {"MAIN_BTN_LOG", TextId::MAIN_BTN_LOG},
                {"MAIN_BTN_WATCH", TextId::MAIN_BTN_WATCH},
                {"MAIN_BTN_SEARCH", TextId::MAIN_BTN_SEARCH},
                {"MAIN_BTN_CONFIGURE", TextId::MAIN_BTN_CONFIGURE},
                {"MAIN_BTN_HELP", TextId::MAIN_BTN_HELP},
                {"MAIN_BTN_EXIT", TextId::MAIN_BTN_EXIT}};
  auto check = [&] {
    for (const auto& label : labels) {
      SCOPED_TRACE(label.name);
      wxWindow* button = dialog->GetButton(label.name);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->GetLabel(), Text(label.text));
      // Clipped labels: the button is narrower than its label needs.
      if (!dynamic_cast<QvCcBitmapButton*>(button)) {
        EXPECT_GE(button->GetSize().GetWidth(), button->GetBestSize().GetWidth());
      }
    }
    auto* files = wxDynamicCast(wxWindow::FindWindowByName("MAIN_GRP_FILES", dialog), wxStaticBox);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->GetLabel(), Text(TextId::MAIN_GRP_FILES));
  };
  check();
  EXPECT_EQ(dialog->GetPrintersList()->GetColumnCount(), 2);
  EXPECT_EQ(dialog->GetPrintersList()->GetColumnTitle(1), Text(TextId::MAIN_LBL_PRINTERNAME));
  EXPECT_EQ(dialog->GetFilesList()->GetColumnTitle(0), Text(TextId::MAIN_LBL_FILENAME));
  EXPECT_EQ(dialog->GetTitle(), "Corvada Hot Folder");
  EXPECT_EQ(dialog->GetName(), "frame");

  SelectLanguage(2);
  ASSERT_EQ(GetText(TextId::MAIN_BTN_ADD), u"Hinzufügen");
  m_host.registry.SetLanguage();
  PumpEvents();
  check();
}

TEST_F(MainDialogTest, ExpandersFollowTheSettingsAndSurviveARefresh) {
  MainDialog* dialog = Open();
  PrinterList* list = dialog->GetPrintersList();
  const std::string press = m_press->GetIdentity().ToIdString();
  const int office = RowOf(m_office->GetIdentity().ToIdString());
  ASSERT_GE(office, 0);
  EXPECT_FALSE(dialog->IsExpandableRow(office)) << "only its default setting";
  // No default printer in this test's own lpoptions: the first row.
  EXPECT_TRUE(list->IsRowSelected(0));
  const int pressRow = RowOf(press);
  ASSERT_GE(pressRow, 0);
  EXPECT_TRUE(dialog->IsExpandableRow(pressRow));
  EXPECT_FALSE(dialog->IsExpandedRow(pressRow));
  EXPECT_FALSE(list->IsRowShown(RowOf("{MINE}")));
  EXPECT_EQ(list->GetCellText(RowOf("{MINE}"), 1).BeforeFirst('\n'), "Mine");

  // Expand, select a setting, then a change elsewhere rebuilds the list.
  Expand(pressRow);
  EXPECT_TRUE(list->IsRowShown(RowOf("{MINE}")));
  SelectOnly(RowOf("{THEIRS}"));
  auto added = ClonePrinterEntry(*m_office);
  added->AddOrUpdateSetting("{NEW}", u"New one", Me(), Bytes("n"), SettingKind::User);
  UsePrinters({added, m_press});
  m_host.core.SetSnapshotSource([office = m_office, press = m_press] {
    return PrinterEntryList{office, press};
  });
  dialog->RefreshPrinters(true);
  EXPECT_TRUE(dialog->IsExpandedRow(RowOf(press)));
  EXPECT_TRUE(list->IsRowShown(RowOf("{MINE}")));
  EXPECT_TRUE(list->IsRowSelected(RowOf("{THEIRS}")));
  EXPECT_EQ(list->GetCurrentRow(), RowOf("{THEIRS}"));
}

TEST_F(MainDialogTest, ButtonsFollowTheSelection) {
  MainDialog* dialog = Open();
  Expand(RowOf(m_press->GetIdentity().ToIdString()));
  const std::string pdf = File("a.pdf");
  const std::string text = File("b.txt");
  struct Case {
    const char* name;
    std::string row;
    std::vector<std::string> files;
    std::vector<const char*> on;
    std::vector<const char*> off;
  } cases[] = {
      {"another user's setting",
       "{THEIRS}",
       {},
       {"MAIN_BTN_NEW", "MAIN_BTN_CREATELINK"},
       {"MAIN_BTN_EDIT", "MAIN_BTN_DELETE"}},
      {"own network printer",
       m_press->GetIdentity().ToIdString(),
       {},
       {"MAIN_BTN_DELETE", "MAIN_BTN_NEW"},
       {"MAIN_BTN_WATCH", "MAIN_BTN_EDIT"}},
      {"local printer",
       m_office->GetIdentity().ToIdString(),
       {},
       {"MAIN_BTN_WATCH", "MAIN_BTN_NEW"},
       {"MAIN_BTN_DELETE"}},
      {"two files, one supported",
       m_office->GetIdentity().ToIdString(),
       {pdf, text},
       {"MAIN_BTN_PRINT", "MAIN_BTN_REMOVE"},
       {"MAIN_BTN_EDITPRINT"}},
      {"one supported file",
       m_office->GetIdentity().ToIdString(),
       {pdf},
       {"MAIN_BTN_PRINT", "MAIN_BTN_EDITPRINT"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvCcListCtrl* files = dialog->GetFilesList();
    files->SelectRange(0, files->GetRowCount() - 1, ListSelect::Select);
    dialog->RemoveSelectedFiles();
    ASSERT_EQ(files->GetRowCount(), 0);
    dialog->AddFiles(PathList(c.files.begin(), c.files.end()));
    SelectOnly(RowOf(c.row));
    for (const char* name : c.on) EXPECT_TRUE(Enabled(name)) << name;
    for (const char* name : c.off) EXPECT_FALSE(Enabled(name)) << name;
  }
  SelectOnly(RowOf("{MINE}"));
  EXPECT_EQ(dialog->GetButton("MAIN_BTN_NEW")->GetLabel(), Text(TextId::MAIN_BTN_COPY));
  EXPECT_TRUE(Enabled("MAIN_BTN_EDIT"));
  SelectOnly(RowOf(m_office->GetIdentity().ToIdString()));
  EXPECT_EQ(dialog->GetButton("MAIN_BTN_NEW")->GetLabel(), Text(TextId::MAIN_BTN_NEW));
}

TEST_F(MainDialogTest, FilesAreAddedAsGivenAndDropsAreFiltered) {
  MainDialog* dialog = Open();
  QvCcListCtrl* files = dialog->GetFilesList();
  const std::string pdf = File("a.pdf");
  dialog->AddFiles({pdf, pdf, File("noextension")});
  ASSERT_EQ(files->GetRowCount(), 2) << "twice the same file, and no name without extension";
  EXPECT_EQ(files->GetCellText(0, 0), "a.pdf\n" + wxString::FromUTF8(m_dir.path()));
  EXPECT_EQ(dialog->GetFileEntry(1)->path, pdf);
  EXPECT_GE(files->GetCellImage(0, 1), 0) << "the type's icon";

  std::filesystem::create_directory(m_dir / "folder");
  FileDropTarget target(dialog);
  wxArrayString dropped;
  for (const std::string& path : {std::string(m_dir / "folder"), File("c.pdf"), File("d.doc")}) {
    dropped.Add(wxString::FromUTF8(path));
  }
  const bool muted = IsBeepMuted();
  SetBeepMuted(false);
  const int beeps = BeepCount();
  EXPECT_TRUE(target.OnDropFiles(0, 0, dropped));
  EXPECT_EQ(BeepCount(), beeps + 1) << "one beep for the folder and the unsupported file";
  SetBeepMuted(muted);
  EXPECT_EQ(files->GetRowCount(), 3);
  EXPECT_EQ(dialog->GetFileEntry(2)->path, m_dir / "c.pdf");
}

TEST_F(MainDialogTest, CtrlASelectsEveryRowOfBothLists) {
  MainDialog* dialog = Open();
  dialog->AddFiles({File("a.pdf"), File("b.pdf"), File("c.pdf")});
  QvCcListCtrl* files = dialog->GetFilesList();
  files->SelectRow(0, ListSelect::Focus, true);
  PrinterList* printers = dialog->GetPrintersList();
  Expand(RowOf(m_press->GetIdentity().ToIdString()));
  for (QvCcListCtrl* list : {files, static_cast<QvCcListCtrl*>(printers)}) {
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = 'A';
    key.m_controlDown = true;
    key.SetEventObject(list);
    list->ProcessWindowEvent(key);
  }
  std::vector<int> rows;
  EXPECT_EQ(files->GetSelectedRows(rows), 3u);
  // The printers list selects one row: the last one ends selected.
  rows.clear();
  EXPECT_EQ(printers->GetSelectedRows(rows), 1u);
  EXPECT_EQ(rows.front(), printers->GetRowCount() - 1);
}

TEST_F(MainDialogTest, ClosingAsksAndExitStoresThePosition) {
  MainDialog* dialog = Open();
  std::vector<MessageBoxRequest> asked;
  int answer = wxID_CANCEL;
  SetMessageBoxAnswerer([&](const MessageBoxRequest& request) {
    asked.push_back(request);
    return answer;
  });
  wxKeyEvent escape(wxEVT_CHAR_HOOK);
  escape.m_keyCode = WXK_ESCAPE;
  escape.SetEventObject(dialog);
  dialog->GetEventHandler()->ProcessEvent(escape);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, "Corvada Hot Folder");
  EXPECT_EQ(asked[0].message, Text(TextId::EXIT_LBL_MAIN_TRAY));
  EXPECT_EQ(asked[0].extendedMessage, "Exiting Corvada Hot Folder will stop Hot Folder watching.");
  EXPECT_EQ(asked[0].yesLabel, "Exit");
  EXPECT_EQ(asked[0].noLabel, "Minimize to tray");
  EXPECT_EQ(asked[0].cancelLabel, "Cancel");
  EXPECT_TRUE(asked[0].style & wxICON_WARNING);
  PumpEvents();
  EXPECT_TRUE(m_dialog && dialog->IsShown()) << "cancel keeps the window";

  answer = wxID_NO;
  dialog->Close();
  // No tray host on this display: minimised (which needs a window manager to
  // show), never hidden away.
  PumpEvents();
  EXPECT_TRUE(m_dialog && dialog->IsShown());
  EXPECT_EQ(m_host.ended, 0);
  // Where a tray shows the icon the window goes out of sight.
  m_host.tray = true;
  dialog->Close();
  PumpEvents();
  ASSERT_TRUE(m_dialog);
  EXPECT_FALSE(dialog->IsShown());
  EXPECT_EQ(m_host.ended, 0);
  dialog->Show();

  dialog->Iconize(false);
  answer = wxID_YES;
  const wxRect rect = dialog->GetRect();
  dialog->Close();
  EXPECT_EQ(m_host.ended, 1);
  EXPECT_TRUE(PumpUntil([&] { return !m_dialog; }));
  WindowRect stored;
  ASSERT_TRUE(ReadMainWindowRect(stored));
  EXPECT_EQ(stored, (WindowRect{rect.x, rect.y, rect.width, rect.height}));
}

TEST_F(MainDialogTest, SavedPositionIsRestoredOnADisplay) {
  const wxRect area = wxDisplay(0u).GetClientArea();
  struct Case {
    const char* name;
    WindowRect stored;
    bool moved;
    std::size_t length = 16;
  } cases[] = {
      {"on the display", {area.x + 10, area.y + 20, 900, 700}, true},
      {"off every display", {-30000, -30000, 900, 700}, false},
      {"larger than the display", {area.x, area.y, area.width + 500, area.height + 500}, true},
      {"one byte short", {area.x + 10, area.y + 20, 900, 700}, false, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteMainWindowRect(c.stored));
    if (c.length != 16) {
      ByteBuffer bytes;
      ASSERT_TRUE(OpenAppSettings()->ReadBinary(nullptr, 0, bytes, {"General", "MainWindowPositions"}, -1, -1));
      ASSERT_TRUE(OpenAppSettings()->WriteBinary(std::span(bytes.data(), c.length),
                                                 {"General", "MainWindowPositions"}, -1, -1));
    }
    auto* dialog = new MainDialog(&m_host);
    wxWeakRef<MainDialog> ref(dialog);
    const wxPoint position = dialog->GetPosition();
    const wxSize size = dialog->GetSize();
    if (c.moved) {
      EXPECT_EQ(position, wxPoint(c.stored.x, c.stored.y));
      EXPECT_LE(size.GetWidth(), std::max(area.width, dialog->GetMinSize().GetWidth()));
      EXPECT_LE(size.GetHeight(), std::max(area.height, dialog->GetMinSize().GetHeight()));
      EXPECT_GE(size.GetWidth(), dialog->GetMinSize().GetWidth());
    } else {
      EXPECT_NE(position, wxPoint(c.stored.x, c.stored.y)) << "stays centred";
    }
    dialog->Destroy();
    PumpEvents();
  }
}

TEST_F(MainDialogTest, FirstFillSelectsTheDefaultOfTheUsersOwnLpoptions) {
  const std::string drivers = m_dir / "drivers";
  std::filesystem::create_directories(drivers);
  // A plug-in name of this test's own: queues of tests beside it name others.
  const std::string plugin = "libmain-dialog-" + std::to_string(::getpid()) + ".so";
  std::filesystem::copy_file(PLUGIN_ECHO, drivers + "/" + plugin);
  setenv("CORVADA_DRIVER_DIR", drivers.c_str(), 1);
  setenv("CORVADA_COMPANION_DIR", (m_dir / "no-companions").c_str(), 1);
  unsetenv("LPDEST");
  unsetenv("PRINTER");
  InstallDiscoveredPluginLookup();
  std::ifstream in(CORVADA_TEST_FIXTURES "/ppd/plugin_printer.ppd");
  std::stringstream ppd;
  ppd << in.rdbuf() << "*CorvadaPlugin: \"" << plugin << "\"\n";
  const std::string ppdFile = m_dir.Write("queue.ppd", ppd.str());
  const std::string first = UniqueQueueName("MainA");
  const std::string second = UniqueQueueName("MainB");
  struct Queues {
    std::vector<std::string> names;
    ~Queues() {
      for (const std::string& name : names) RemoveQueue(name);
    }
  } queues;
  for (const std::string& queue : {first, second}) {
    std::string output;
    ASSERT_EQ(RunProgram({"lpadmin", "-h", PrivateCupsdServer(), "-p", queue, "-v", "socket://127.0.0.1:9", "-P",
                          ppdFile, "-E"},
                         &output),
              0)
        << output;
    queues.names.push_back(queue);
  }
  // The user's own default, which no other test sees.
  std::filesystem::create_directory(m_dir / ".cups");
  m_dir.Write(".cups/lpoptions", "Default " + second + "\n");
  m_host.core.SetSnapshotSource([press = m_press] {
    PrinterEntryList printers = AcquirePrinterSnapshot();
    printers.push_back(press);
    return printers;
  });
  m_host.core.ReconcilePrinters();

  MainDialog* dialog = Open();
  const std::string secondId = PrinterIdentity(u"", Utf8ToWide(second), PrinterKind::Local).ToIdString();
  const std::string firstId = PrinterIdentity(u"", Utf8ToWide(first), PrinterKind::Local).ToIdString();
  const int secondRow = RowOf(secondId);
  ASSERT_GE(secondRow, 0);
  ASSERT_GE(RowOf(firstId), 0);
  ASSERT_TRUE(dialog->GetRowPrinter(secondRow)->GetPlugin()) << "the queue's PPD names the plug-in";
  std::vector<int> rows;
  ASSERT_EQ(dialog->GetPrintersList()->GetSelectedRows(rows), 1u);
  EXPECT_EQ(rows.front(), secondRow);
  EXPECT_NE(secondRow, 0);
  dialog->Destroy();
  PumpEvents();
  SetDiscoveredPluginLookup({});
}

}  // namespace
