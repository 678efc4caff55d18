// The main window over an application core with printers of the test's own.
#include "app/gui/main_dialog.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/display.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>

#include "app/gui/dravo_app_core.h"
#include "app/gui/shell_helpers.h"
#include "app/gui/translation_registry.h"
#include "common/system_services.h"
#include "common/text.h"
#include "controls/bitmap_button.h"
#include "controls/control_xml_handlers.h"
#include "controls/list_events.h"
#include "controls/message_box.h"
#include "controls/xrc_resources.h"
#include "engine/config_persistence.h"
#include "engine/job_history.h"
#include "engine/local_printers.h"
#include "engine/plugin_host.h"
#include "platform/spooler_queues.h"
#include "tests/app/main_dialog_fixture.h"
#include "tests/app/main_dialog_support.h"
#include "tests/common/scratch_dir.h"
#include "tests/engine/fake_plugin_handle.h"
#include "tests/fixtures/plugins/fixture_state.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/job_history_records.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace {

TEST_F(MainDialogTest, EveryControlIsLabelledAndGermanLabelsFit) {
  MainDialog* dialog = Open();
  // Each button's window name paired with the text it must show.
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
  // Run once in the starting language and once more in German, which has longer words.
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
  // First in the language set in SetUp.
  check();
  EXPECT_EQ(dialog->GetPrintersList()->GetColumnCount(), 2);
  EXPECT_EQ(dialog->GetPrintersList()->GetColumnTitle(1), Text(TextId::MAIN_LBL_PRINTERNAME));
  EXPECT_EQ(dialog->GetFilesList()->GetColumnTitle(0), Text(TextId::MAIN_LBL_FILENAME));
  EXPECT_EQ(dialog->GetTitle(), "Corvada Hot Folder");
  EXPECT_EQ(dialog->GetName(), "frame");

  // Language 2 is confirmed to be German by its text for Add. SetLanguage then tells the window,
  // which relabels itself. The pump lets the layout follow before the same checks run again.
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
  // A printer whose only setting is its default shows no expander.
  EXPECT_FALSE(dialog->IsExpandableRow(office)) << "only its default setting";
  // No default printer in this test's own lpoptions: the first row.
  EXPECT_TRUE(list->IsRowSelected(0));
  const int pressRow = RowOf(press);
  ASSERT_GE(pressRow, 0);
  EXPECT_TRUE(dialog->IsExpandableRow(pressRow));
  EXPECT_FALSE(dialog->IsExpandedRow(pressRow));
  // The setting row exists but stays hidden while its printer is collapsed.
  EXPECT_FALSE(list->IsRowShown(RowOf("{MINE}")));
  EXPECT_EQ(list->GetCellText(RowOf("{MINE}"), 1).BeforeFirst('\n'), "Mine");

  // Expand, select a setting, then a change elsewhere rebuilds the list.
  Expand(pressRow);
  EXPECT_TRUE(list->IsRowShown(RowOf("{MINE}")));
  // Fitted to what is drawn: the feature line two indents in, the name one.
  const wxString mine = list->GetCellText(RowOf("{MINE}"), 1);
  // -1 fits column 1 to its contents. Each of the cell's two lines must then fit with its indent
  // and 8 pixels to spare.
  list->SetColumnWidth(1, -1);
  EXPECT_GE(list->GetColumnWidth(1),
            2 * list->GetIndentWidth() + list->GetCachedTextExtent(mine.AfterFirst('\n')).x + 8);
  EXPECT_GE(list->GetColumnWidth(1),
            list->GetIndentWidth() + list->GetCachedTextExtent(mine.BeforeFirst('\n'), true).x + 8);
  // A selection on another user's setting, kept through the rebuild below.
  SelectOnly(RowOf("{THEIRS}"));
  auto added = ClonePrinterEntry(*m_office);
  added->AddOrUpdateSetting("{NEW}", u"New one", Me(), Bytes("n"), SettingKind::User);
  // The rebuild gets a changed printer set; the expanded state, selection and current row must
  // still carry over by identity.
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
    // Empties the files list so that each case starts with only its own files.
    files->SelectRange(0, files->GetRowCount() - 1, ListSelect::Select);
    dialog->RemoveSelectedFiles();
    ASSERT_EQ(files->GetRowCount(), 0);
    dialog->AddFiles(PathList(c.files.begin(), c.files.end()));
    // The printer row is selected after the files are added, so the buttons are judged with both
    // in place.
    SelectOnly(RowOf(c.row));
    for (const char* name : c.on) EXPECT_TRUE(Enabled(name)) << name;
    for (const char* name : c.off) EXPECT_FALSE(Enabled(name)) << name;
  }
  SelectOnly(RowOf("{MINE}"));
  // On a setting, New reads as Copy; back on a printer it reads New again.
  EXPECT_EQ(dialog->GetButton("MAIN_BTN_NEW")->GetLabel(), Text(TextId::MAIN_BTN_COPY));
  EXPECT_TRUE(Enabled("MAIN_BTN_EDIT"));
  SelectOnly(RowOf(m_office->GetIdentity().ToIdString()));
  EXPECT_EQ(dialog->GetButton("MAIN_BTN_NEW")->GetLabel(), Text(TextId::MAIN_BTN_NEW));
}

TEST_F(MainDialogTest, FilesAreAddedAsGivenAndDropsAreFiltered) {
  MainDialog* dialog = Open();
  QvCcListCtrl* files = dialog->GetFilesList();
  const std::string pdf = File("a.pdf");
  // The repeated path and the path without an extension add no rows, which leaves two.
  dialog->AddFiles({pdf, pdf, File("noextension")});
  ASSERT_EQ(files->GetRowCount(), 2) << "twice the same file, and no name without extension";
  // The file cell holds the name, then the directory on a second line.
  EXPECT_EQ(files->GetCellText(0, 0), "a.pdf\n" + wxString::FromUTF8(m_dir.path()));
  EXPECT_EQ(dialog->GetFileEntry(1)->path, pdf);
  // Column 1 carries the icon of the file's type.
  EXPECT_GE(files->GetCellImage(0, 1), 0) << "the type's icon";

  std::filesystem::create_directory(m_dir / "folder");
  // Dropping goes through the same target that a drag onto the window uses.
  FileDropTarget target(dialog);
  wxArrayString dropped;
  for (const std::string& path : {std::string(m_dir / "folder"), File("c.pdf"), File("d.doc")}) {
    dropped.Add(wxString::FromUTF8(path));
  }
  // The mute state is saved and restored around the drop so that other tests' beeps are
  // unaffected.
  const bool muted = IsBeepMuted();
  SetBeepMuted(false);
  const int beeps = BeepCount();
  EXPECT_TRUE(target.OnDropFiles(0, 0, dropped));
  // A single beep covers the two rejected entries together; only c.pdf is added.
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
  // Ctrl+A is sent to each list as a key-down event.
  for (QvCcListCtrl* list : {files, static_cast<QvCcListCtrl*>(printers)}) {
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = 'A';
    key.m_controlDown = true;
    key.SetEventObject(list);
    list->ProcessWindowEvent(key);
  }
  std::vector<int> rows;
  // All three file rows end selected.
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
  // Escape reaches the window through the char hook and asks the closing question.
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

  // No means minimise to the tray; without a tray the window stays shown and the program does not
  // end.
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

  // Brought back from minimised so that the rectangle read and then stored is the normal one.
  dialog->Iconize(false);
  answer = wxID_YES;
  const wxRect rect = dialog->GetRect();
  dialog->Close();
  // Yes ends the program once through the host. The window is destroyed after pending events run,
  // so the test pumps until the weak reference clears.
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
    // The full stored record is 16 bytes; a shorter length cuts it.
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
    // For the short case the stored bytes are read back and rewritten with only their first
    // c.length bytes.
    if (c.length != 16) {
      ByteBuffer bytes;
      ASSERT_TRUE(
          OpenAppSettings()->ReadBinary(nullptr, 0, bytes, {"General", "MainWindowPositions"}, -1, -1));
      ASSERT_TRUE(OpenAppSettings()->WriteBinary(std::span(bytes.data(), c.length),
                                                 {"General", "MainWindowPositions"}, -1, -1));
    }
    // Created directly rather than through Open, so each case's window is destroyed within its own
    // turn.
    auto* dialog = new MainDialog(&m_host);
    wxWeakRef<MainDialog> ref(dialog);
    const wxPoint position = dialog->GetPosition();
    const wxSize size = dialog->GetSize();
    if (c.moved) {
      EXPECT_EQ(position, wxPoint(c.stored.x, c.stored.y));
      // Clamped to the work area, unless the window's minimum size is larger.
      EXPECT_LE(size.GetWidth(), std::max(area.width, dialog->GetMinSize().GetWidth()));
      EXPECT_LE(size.GetHeight(), std::max(area.height, dialog->GetMinSize().GetHeight()));
      EXPECT_GE(size.GetWidth(), dialog->GetMinSize().GetWidth());
    } else {
      // A position off every display or a short record is not used.
      EXPECT_NE(position, wxPoint(c.stored.x, c.stored.y)) << "stays centred";
    }
    dialog->Destroy();
    PumpEvents();
  }
}

// libcups reads HOME once per thread, at its first call there, and the tests of
// this program all run on the GUI thread under homes of their own: the user's
// lpoptions are read from the home of whichever test asked first. This makes
// that first call, under a home that stays for the whole run.
const ScratchDir& CupsHome() {
  // A function-local static, built at the first call and kept until the program exits.
  static ScratchDir home;
  return home;
}

class CupsHomeEnvironment : public ::testing::Environment {
 public:
  // A global environment's SetUp runs once, before any test.
  void SetUp() override {
    const char* home = std::getenv("HOME");
    const std::string previous = home ? home : "";
    // HOME is set to the lasting directory for libcups's first call, then restored.
    setenv("HOME", CupsHome().path().c_str(), 1);
    std::vector<SpoolerQueue> queues;
    // The queue list is ignored; the call is made only so that libcups reads HOME now.
    if (UsePrivateCupsd()) (void)ListSpoolerQueues(queues);
    setenv("HOME", previous.c_str(), 1);
  }
};
// Registered during static initialisation; googletest takes ownership of the environment.
[[maybe_unused]] ::testing::Environment* const kCupsHome =
    ::testing::AddGlobalTestEnvironment(new CupsHomeEnvironment);

TEST_F(MainDialogTest, FirstFillSelectsTheDefaultOfTheUsersOwnLpoptions) {
  unsetenv("LPDEST");
  unsetenv("PRINTER");
  // A PPD naming the echo plug-in, used for both queues.
  const std::string ppdFile = PluginQueuePpd(PLUGIN_ECHO, "libmain-dialog-");
  const std::string first = UniqueQueueName("MainA");
  const std::string second = UniqueQueueName("MainB");
  struct Queues {
    std::vector<std::string> names;
    // The destructor removes the queues even when an assertion leaves the test early.
    ~Queues() {
      for (const std::string& name : names) RemoveQueue(name);
    }
  } queues;
  for (const std::string& queue : {first, second}) {
    std::string output;
    ASSERT_EQ(RunProgram({"lpadmin", "-h", PrivateCupsdServer(), "-p", queue, "-v", "socket://127.0.0.1:9",
                          "-P", ppdFile, "-E"},
                         &output),
              0)
        << output;
    queues.names.push_back(queue);
  }
  // The user's own default, which no other test sees.
  std::filesystem::create_directory(CupsHome() / ".cups");
  struct Lpoptions {
    std::string path = CupsHome().Write(".cups/lpoptions", "");
    // The file is removed when the test ends, so this default does not reach later tests.
    ~Lpoptions() { std::filesystem::remove(path); }
  } lpoptions;
  // The second queue is the default, so the row chosen is not simply the first row.
  std::ofstream(lpoptions.path) << "Default " << second << "\n";
  // The snapshot lists the server's queues plus the press.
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
  // The commands act on that row at once: New makes a setting of its printer.
  EXPECT_EQ(dialog->GetPrintersList()->GetCurrentRow(), secondRow);
  EXPECT_EQ(dialog->GetPrintersList()->GetAnchorRow(), secondRow);
  const std::size_t settings = FindPrinterById(secondId, m_host.core.GetPrinters())->GetSettings().size();
  Click("MAIN_BTN_NEW");
  EXPECT_EQ(FindPrinterById(secondId, m_host.core.GetPrinters())->GetSettings().size(), settings + 1);
  dialog->Destroy();
  PumpEvents();
  SetDiscoveredPluginLookup({});
}

// ---- Commands ----

FixtureState& StateOf(const char* path) {
  // Kept loaded, so the record outlives the host's unloading.
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  // dlopen of a library that is already loaded returns the same handle, so this reads the same
  // state that the plug-in host's copy writes.
  return *reinterpret_cast<FixtureStateFunction>(dlsym(library, "FixtureStateOf"))();
}

TEST_F(MainDialogTest, NewEditAndRenameGoThroughThePlugin) {
  const PluginHandlePtr echo = GetPluginForLibrary(PLUGIN_ECHO);
  const PluginHandlePtr unnamed = GetPluginForLibrary(PLUGIN_UNNAMED);
  ASSERT_TRUE(echo && unnamed);
  auto press = MakeNetworkPrinterEntry(PrinterIdentity(u"Press", u"127.0.0.1", PrinterKind::Network), echo,
                                       Me(), 9100, 0, MacAddress{}, u"Generic PJL Printer");
  // The press has a default setting and another user's setting, but none of its own.
  press->AddOrUpdateSetting(std::string(kDefaultSettingId), u"", u"", Bytes("d"), SettingKind::Default);
  press->AddOrUpdateSetting("{THEIRS}", u"Theirs", u"someone-else", Bytes("b"), SettingKind::User);
  auto bare = MakeNetworkPrinterEntry(PrinterIdentity(u"Bare", u"127.0.0.2", PrinterKind::Network), unnamed,
                                      Me(), 9100, 0, MacAddress{}, u"Generic PJL Printer");
  bare->AddOrUpdateSetting("{BASE}", u"Base", Me(), Bytes("xy"), SettingKind::User);
  // Empty first, so the fixture's printer at the same address is removed before these two are
  // added.
  UsePrinters({});  // the fixture's printer of the same address goes
  UsePrinters({bare, press});
  MainDialog* dialog = Open();
  PrinterList* list = dialog->GetPrintersList();
  const std::string pressId = press->GetIdentity().ToIdString();

  // New on the printer: the plug-in's name and data, a new user setting in rename.
  SelectOnly(RowOf(pressId));
  const std::size_t before = m_host.core.GetPrinters().size();
  Click("MAIN_BTN_NEW");
  EXPECT_TRUE(dialog->IsEnabled());
  const PrinterEntryPtr stored = FindPrinterById(pressId, m_host.core.GetPrinters());
  // New adds a third setting to the same printer, not a new printer.
  ASSERT_EQ(stored->GetSettings().size(), 3u) << "the default, Theirs and the new one";
  const NamedSettingPtr created = stored->GetSettings().back();
  EXPECT_FALSE(created->GetDriverData().empty());
  EXPECT_TRUE(IsSettingIdText(created->GetId())) << created->GetId();
  EXPECT_EQ(created->GetName(), u" (edited)");
  EXPECT_EQ(created->GetOwner(), Me());
  EXPECT_EQ(created->GetKind(), SettingKind::User);
  EXPECT_EQ(m_host.core.GetPrinters().size(), before);
  EXPECT_TRUE(dialog->IsExpandedRow(RowOf(pressId)));
  EXPECT_EQ(SelectedPrinterRows(), std::vector<int>{RowOf(created->GetId())});
  ASSERT_TRUE(list->IsEditOpen()) << "the new row is being renamed";
  EXPECT_TRUE(dialog->IsBusy());

  // Escape ends only the rename: nothing asked, nothing renamed.
  int asked = 0;
  // Counts every question and answers Cancel; the count must stay zero.
  ScopedMessageBoxAnswerer count(
      [&](const MessageBoxRequest&) { return ++asked, static_cast<int>(wxID_CANCEL); });
  wxKeyEvent escape(wxEVT_CHAR_HOOK);
  escape.m_keyCode = WXK_ESCAPE;
  escape.SetEventObject(dialog);
  dialog->GetEventHandler()->ProcessEvent(escape);
  list->FinishCellEdit(2);  // what Escape does in the editor
  PumpEvents();
  EXPECT_TRUE(m_dialog && dialog->IsShown());
  EXPECT_FALSE(dialog->IsBusy());
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(stored->FindSetting(created->GetId())->GetName(), u" (edited)");

  // A committed rename stores the name.
  list->BeginTextEdit(RowOf(created->GetId()), 1);
  ASSERT_TRUE(list->IsEditOpen());
  auto* editor = wxDynamicCast(wxWindow::FindWindowByName("text", list), wxTextCtrl);
  ASSERT_NE(editor, nullptr);
  // The editor shows the name only, without the feature line.
  EXPECT_EQ(editor->GetValue(), " (edited)") << "the name without its feature line";
  editor->ChangeValue("Renamed");
  // 1 commits the edit.
  list->FinishCellEdit(1);
  PumpEvents();
  EXPECT_EQ(FindPrinterById(pressId, m_host.core.GetPrinters())->FindSetting(created->GetId())->GetName(),
            u"Renamed");

  // Edit of another user's setting: the plug-in's dialog read-only, nothing stored.
  FixtureState& echoState = StateOf(PLUGIN_ECHO);
  // Reset so that a 1 afterwards proves this Edit opened the plug-in read-only.
  echoState.lastReadOnly = 0;
  SelectOnly(RowOf("{THEIRS}"));
  Click("MAIN_BTN_EDIT");  // reached through the command, whatever the button shows
  EXPECT_EQ(echoState.lastReadOnly, 1u);
  // The driver data is unchanged, because a read-only dialog stores nothing.
  EXPECT_EQ(FindPrinterById(pressId, m_host.core.GetPrinters())->FindSetting("{THEIRS}")->GetDriverData(),
            Bytes("b"));
  EXPECT_TRUE(dialog->IsEnabled());

  // A copy through a plug-in that gives no name: "New Settings".
  const std::string bareId = bare->GetIdentity().ToIdString();
  const std::size_t bareBefore = FindPrinterById(bareId, m_host.core.GetPrinters())->GetSettings().size();
  Expand(RowOf(bareId));
  SelectOnly(RowOf("{BASE}"));
  // New on a setting copies it. This plug-in returns the base's bytes reversed and no name, so the
  // copy gets the fallback name.
  Click("MAIN_BTN_NEW");
  const auto& settings = FindPrinterById(bareId, m_host.core.GetPrinters())->GetSettings();
  ASSERT_EQ(settings.size(), bareBefore + 1);
  EXPECT_EQ(settings.back()->GetName(), u"New Settings");
  EXPECT_EQ(settings.back()->GetDriverData(), Bytes("yx"));
  EXPECT_TRUE(dialog->IsEnabled());
}

TEST_F(MainDialogTest, DeleteSelectsTheSuccessorAndAsksAboutHotFolders) {
  // {THIRD} and a default setting give the press enough settings for the successor, hot-folder and
  // last-setting cases.
  m_press->AddOrUpdateSetting("{THIRD}", u"Third", Me(), Bytes("c"), SettingKind::User);
  m_press->AddOrUpdateSetting(std::string(kDefaultSettingId), u"", u"", Bytes("d"), SettingKind::Default);
  UsePrinters({m_office, m_press});
  MainDialog* dialog = Open();
  const std::string pressId = m_press->GetIdentity().ToIdString();
  Expand(RowOf(pressId));
  std::vector<MessageBoxRequest> asked;
  int answer = wxID_OK;
  ScopedMessageBoxAnswerer answerer([&](const MessageBoxRequest& request) {
    asked.push_back(request);
    return answer;
  });

  // {MINE} has a successor in the printer's list.
  SelectOnly(RowOf("{MINE}"));
  // One confirmation. The deleted row goes and the next setting, {THEIRS}, is selected.
  Click("MAIN_BTN_DELETE");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, Text(TextId::MSG_LBL_DELETE_NAMEDSETTING_DIALOGTITLE));
  EXPECT_EQ(RowOf("{MINE}"), -1);
  EXPECT_EQ(SelectedPrinterRows(), std::vector<int>{RowOf("{THEIRS}")});

  // A setting used by an enabled hot folder: Cancel changes nothing, Disable
  // moves the folder, disabled, to the default setting.
  std::filesystem::create_directory(m_dir / "hot");
  // An enabled hot folder that uses {THIRD}.
  ASSERT_TRUE(SaveHotFolders({HotFolderEntry{m_dir / "hot", pressId, "{THIRD}", true, {}}}));
  SelectOnly(RowOf("{THIRD}"));
  // Cancel on the hot-folder question leaves both the setting and the folder as they were.
  answer = wxID_CANCEL;
  Click("MAIN_BTN_DELETE");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].message,
            wxString::FromUTF8(WideToUtf8(
                FormatText(TextId::MSG_LBL_DELETE_NAMEDJOBSETTING_USED_WITH_HOTFOLDER_TEXT, u"\"Third\""))));
  EXPECT_EQ(asked[1].caption, Text(TextId::MSG_LBL_DELETE_NAMEDJOBSETTING_USED_WITH_HOTFOLDER_DIALOGTITLE));
  EXPECT_EQ(asked[1].okLabel, "Disable");
  EXPECT_GE(RowOf("{THIRD}"), 0);
  EXPECT_TRUE(LoadHotFolders().front().enabled);

  // OK deletes the setting and moves the folder, disabled, to the default setting.
  answer = wxID_OK;
  Click("MAIN_BTN_DELETE");
  EXPECT_EQ(RowOf("{THIRD}"), -1);
  const HotFolderList folders = LoadHotFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].settingsId, kDefaultSettingId);
  EXPECT_FALSE(folders[0].enabled);

  // The last setting: the printer's last shown row ends selected.
  SelectOnly(RowOf("{THEIRS}"));
  // Another user's setting cannot be deleted.
  EXPECT_FALSE(Enabled("MAIN_BTN_DELETE")) << "another user's";
  // {LAST} is added to the core's own entry and the list rebuilt, so a setting of this user exists
  // again.
  for (const auto& printer : m_host.core.GetPrinters())
    if (printer->HasSameId(*m_press))
      printer->AddOrUpdateSetting("{LAST}", u"Last", Me(), Bytes("e"), SettingKind::User);
  dialog->RefreshPrinters(false);
  SelectOnly(RowOf("{LAST}"));
  // With {LAST} gone, the printer's last shown row, {THEIRS}, is selected.
  Click("MAIN_BTN_DELETE");
  EXPECT_EQ(RowOf("{LAST}"), -1);
  EXPECT_EQ(SelectedPrinterRows(), std::vector<int>{RowOf("{THEIRS}")});
}

TEST_F(MainDialogTest, ClipboardKeysCutCopyAndPaste) {
  MainDialog* dialog = Open();
  QvCcListCtrl* files = dialog->GetFilesList();
  const std::string p1 = File("p1.pdf");
  const std::string p2 = File("p2.pdf");
  dialog->AddFiles({p1, p2});
  // Ctrl+X removes the rows and puts the paths on the clipboard, one per line, each ending in a
  // newline.
  Key(files, 'X', true);
  ASSERT_EQ(files->GetRowCount(), 0);
  {
    // The locker opens the clipboard and closes it at the end of the block.
    wxClipboardLocker locker;
    ASSERT_TRUE(!!locker);
    wxTextDataObject text;
    ASSERT_TRUE(wxTheClipboard->GetData(text));
    EXPECT_EQ(text.GetText(), wxString::FromUTF8(p1 + "\n" + p2 + "\n"));
  }
  // Del removes without copying.
  dialog->AddFiles({File("p3.pdf")});
  // Delete leaves the clipboard as the cut left it.
  Key(files, WXK_DELETE, false);
  EXPECT_EQ(files->GetRowCount(), 0);
  {
    wxClipboardLocker locker;
    wxTextDataObject text;
    ASSERT_TRUE(wxTheClipboard->GetData(text));
    EXPECT_EQ(text.GetText(), wxString::FromUTF8(p1 + "\n" + p2 + "\n"));
  }
  // One printable and one unsupported path: one row, one beep.
  {
    wxClipboardLocker locker;
    // CRLF line ends are accepted; the .doc path is rejected with a beep.
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(p1 + "\r\n" + File("notes.doc") + "\n")));
  }
  const bool muted = IsBeepMuted();
  SetBeepMuted(false);
  const int beeps = BeepCount();
  Key(files, 'V', true);
  EXPECT_EQ(BeepCount(), beeps + 1);
  SetBeepMuted(muted);
  ASSERT_EQ(files->GetRowCount(), 1);
  EXPECT_EQ(dialog->GetFileEntry(0)->path, p1);
}

TEST_F(MainDialogTest, ShortcutIsADesktopEntryOnTheDesktop) {
  constexpr const char* kGuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  m_press->AddOrUpdateSetting(kGuid, u"Shared", Me(), Bytes("s"), SettingKind::User);
  UsePrinters({m_office, m_press});
  std::filesystem::create_directory(m_dir / "Desktop");
  MainDialog* dialog = Open();
  Expand(RowOf(m_press->GetIdentity().ToIdString()));
  SelectOnly(RowOf(kGuid));
  FileDialogRequest seen;
  // The answer is a path without an extension; the program adds .desktop itself.
  ScopedFileDialogAnswerer answerer([&](const FileDialogRequest& request, wxArrayString& paths) {
    seen = request;
    paths.Add(request.defaultDir + "/Office");
    return static_cast<int>(wxID_OK);
  });
  Click("MAIN_BTN_CREATELINK");
  EXPECT_EQ(seen.defaultDir, wxString::FromUTF8(m_dir / "Desktop"));
  EXPECT_EQ(seen.wildcard, "Corvada Hot Folder Link (*.desktop)|*.desktop");
  // The file dialog must not prompt, because it would check the name as typed, without .desktop.
  EXPECT_FALSE(seen.style & wxFD_OVERWRITE_PROMPT) << "it would ask about the name as typed";
  const std::string entry = m_dir.Read("Desktop/Office.desktop");
  // The entry carries the printer and setting as /P: and /S: arguments, and the icon by its theme
  // name.
  EXPECT_NE(entry.find("/P:" + m_press->GetIdentity().ToIdString()), std::string::npos) << entry;
  EXPECT_NE(entry.find(std::string("/S:") + kGuid), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=corvada-hot-folder\n"), std::string::npos) << entry;
  std::string output;
  // desktop-file-validate checks the written file's format.
  EXPECT_EQ(RunProgram({"desktop-file-validate", m_dir / "Desktop/Office.desktop"}, &output), 0) << output;

  // The name typed again: the question is about the file that is written.
  for (int answer : {wxID_NO, wxID_YES}) {
    SCOPED_TRACE(answer == wxID_YES ? "replace" : "keep");
    m_dir.Write("Desktop/Office.desktop", "precious");
    std::vector<MessageBoxRequest> asked;
    ScopedMessageBoxAnswerer boxes([&](const MessageBoxRequest& request) {
      asked.push_back(request);
      return answer;
    });
    Click("MAIN_BTN_CREATELINK");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, "The file \"" + m_dir / "Desktop/Office.desktop" +
                                    "\" already exists. Do you want to replace it?");
    // No is the default answer.
    EXPECT_TRUE(asked[0].style & wxNO_DEFAULT);
    if (answer == wxID_YES)
      EXPECT_NE(m_dir.Read("Desktop/Office.desktop").find("[Desktop Entry]"), std::string::npos);
    else
      EXPECT_EQ(m_dir.Read("Desktop/Office.desktop"), "precious");
  }
  (void)dialog;
}

// The shortcut shows the program's icon: the installed one beside the
// program by its path, else by its name in the icon theme.
TEST(ShortcutIconTest, InstalledIconBesideTheProgramElseTheThemeName) {
  ScratchDir dir;
  // The icon is looked for under prefix/share, relative to the program's prefix/lib directory.
  const std::string program = dir / "prefix/lib/corvada-hot-folder/Corvada Hot Folder";
  std::filesystem::create_directories(dir / "prefix/lib/corvada-hot-folder");
  // Until the icon file exists, its theme name is used.
  EXPECT_EQ(ShortcutIconFor(program), "corvada-hot-folder");
  const std::string icon = dir / "prefix/share/icons/hicolor/32x32/apps/corvada-hot-folder.png";
  std::filesystem::create_directories(dir / "prefix/share/icons/hicolor/32x32/apps");
  dir.Write("prefix/share/icons/hicolor/32x32/apps/corvada-hot-folder.png", "png");
  EXPECT_EQ(ShortcutIconFor(program), icon);
  // .desktop is appended only when the name does not already end with it.
  EXPECT_EQ(ShortcutFilePath("/d/Office"), "/d/Office.desktop");
  EXPECT_EQ(ShortcutFilePath("/d/Office.desktop"), "/d/Office.desktop");
}

TEST(SpoolerCommandTest, NamesTheQueue) {
  // With a configured tool, the tool is asked to show the queue's jobs.
  EXPECT_EQ(BuildSpoolerCommand("Front Desk", "127.0.0.1:631", "/usr/bin/system-config-printer"),
            (std::vector<std::string>{"/usr/bin/system-config-printer", "--show-jobs", "Front Desk"}));
  // Without a tool, the server's web page is opened. The queue name is percent-encoded: space as
  // %20, "/" as %2F and ü as its UTF-8 bytes %C3%BC.
  EXPECT_EQ(
      BuildSpoolerCommand("Front Desk/ü", "print.example:631", ""),
      (std::vector<std::string>{"xdg-open", "http://print.example:631/printers/Front%20Desk%2F%C3%BC"}));
  // A socket path is not an address a browser can open, so localhost:631 is used.
  EXPECT_EQ(BuildSpoolerCommand("q", "/run/cups/cups.sock", ""),
            (std::vector<std::string>{"xdg-open", "http://localhost:631/printers/q"}));
}

TEST_F(MainDialogPrintTest, ListedFilesArriveOnceInOrderAndLeaveTheList) {
  MainDialog* dialog = Open();
  const std::vector<std::string> names = {"one.ps", "two.ps", "three.ps"};
  PathList paths;
  for (const std::string& name : names) paths.push_back(m_dir.Write(name, "%!PS " + name));
  dialog->AddFiles(paths);
  SelectOnly(RowOf(m_loop->GetIdentity().ToIdString()));
  ASSERT_TRUE(Enabled("MAIN_BTN_PRINT"));
  // Clicking Print runs the whole print run before returning, so nothing is still printing
  // afterwards.
  Click("MAIN_BTN_PRINT");
  EXPECT_EQ(dialog->GetPrintingCount(), 0);
  // One connection per file, arriving in list order.
  ASSERT_TRUE(m_loopback.WaitForClosedConnections(3, std::chrono::seconds(30)));
  const std::vector<std::string> received = m_loopback.Connections();
  ASSERT_EQ(received.size(), 3u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_NE(received[i].find("@PJL"), std::string::npos) << "the plug-in's job data";
    EXPECT_NE(received[i].find("%!PS " + names[i]), std::string::npos);
  }
  EXPECT_EQ(dialog->GetFilesList()->GetRowCount(), 0);
  // One history record per file; an empty hot-folder field marks a print started from the window.
  const std::vector<JobHistoryRecord> history = ReadJobHistoryRecords();
  ASSERT_EQ(history.size(), 3u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(history[i].file, paths[i]);
    EXPECT_EQ(history[i].hotFolder, "");
  }
  EXPECT_TRUE(m_boxes.empty());

  // RemoveSubmittedFiles off: every row stays.
  GeneralSettings general = LoadGeneralSettings();
  // With this setting off, printed rows stay in the list.
  general.RemoveSubmittedFiles = false;
  ASSERT_TRUE(SaveGeneralSettings(general));
  dialog->AddFiles(paths);
  SelectOnly(RowOf(m_loop->GetIdentity().ToIdString()));
  Click("MAIN_BTN_PRINT");
  // Six closed connections in all, counting the three from the first run.
  ASSERT_TRUE(m_loopback.WaitForClosedConnections(6, std::chrono::seconds(30)));
  EXPECT_EQ(dialog->GetFilesList()->GetRowCount(), 3);
}

TEST_F(MainDialogPrintTest, EditAndPrintOfAMissingFileSaysSoAndPrintsNothing) {
  MainDialog* dialog = Open();
  const std::string file = m_dir.Write("gone.ps", "%!PS");
  dialog->AddFiles({file});
  SelectOnly(RowOf(m_loop->GetIdentity().ToIdString()));
  ASSERT_TRUE(Enabled("MAIN_BTN_EDITPRINT"));
  // The file is removed after the button was enabled, so Edit and Print meets a file that has
  // gone.
  std::filesystem::remove(file);
  Click("MAIN_BTN_EDITPRINT");
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].message, "File \"" + file + "\" not found.");
  EXPECT_EQ(m_boxes[0].caption, Text(TextId::MSG_LBL_FILENOTFOUNDTITLE));
  EXPECT_EQ(dialog->GetFilesList()->GetRowCount(), 1);
  // Nothing reaches the printer.
  EXPECT_EQ(m_loopback.Connections().size(), 0u);
}

}  // namespace

}  // namespace corvada
