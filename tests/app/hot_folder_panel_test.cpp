// The Hot Folders page in the configuration dialog, over an application core
// with two network printers of the reference plug-in and a private store.
#include "app/gui/hot_folder_panel.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/image.h>
#include <wx/xrc/xmlres.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "app/gui/about_panel.h"
#include "app/gui/configuration_dialog.h"
#include "app/gui/dravo_app_core.h"
#include "app/gui/general_panel.h"
#include "app/gui/translation_registry.h"
#include "common/paths.h"
#include "common/settings_store.h"
#include "common/system_services.h"
#include "common/text.h"
#include "controls/app_services.h"
#include "controls/choice.h"
#include "controls/control_xml_handlers.h"
#include "controls/dialog_helpers.h"
#include "controls/label_controls.h"
#include "controls/list_edit.h"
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

// Converts the translated text to wxString through UTF-8, so expected texts compare with what the
// dialog shows.
wxString Text(TextId id) { return wxString::FromUTF8(WideToUtf8(GetText(id))); }
// Setting texts are kept as base64 in the store; this builds the expected stored form.
std::string Base64(const std::string& text) { return Base64Encode(std::string_view(text)); }

using EntryFields = std::tuple<std::string, std::string, std::string, bool, std::u16string>;
// Turns entries into tuples, so a whole list compares in one EXPECT_EQ and a mismatch prints field
// by field.
std::vector<EntryFields> Fields(const HotFolderList& list) {
  std::vector<EntryFields> fields;
  for (const auto& e : list) fields.emplace_back(e.path, e.printerId, e.settingsId, e.enabled, e.owner);
  return fields;
}

// Each test gets private stores in a scratch directory, a loopback printer listener and an app
// core. The core sees two network printers that reach that listener under two host names with one
// plug-in. The first printer carries the current user's setting "{MINE}".
class HotFolderPanelTest : public ::testing::Test {
 protected:
  // Registers the dialog's resources once, before any test in the suite builds a dialog.
  static void SetUpTestSuite() { RegisterConfigurationDialogResources(); }
  void SetUp() override {
    // Points the stores into the scratch directory before the core or dialog reads any setting.
    UsePrivateStores(m_dir.path());
    ASSERT_TRUE(m_loopback.ok());
    m_host = std::make_shared<TestWorkerHost>();
    m_core = std::make_unique<DravoAppCore>(m_host);
    // Uses short hot-folder timings, so a dropped file gets printed within the test's wait.
    m_core->SetHotFolderTimings(FastHotFolderTimings());
    PluginHandlePtr plugin = GetPluginForLibrary(GENERIC_PJL_PLUGIN);
    ASSERT_TRUE(plugin);
    m_first = NetworkPrinter("127.0.0.1", m_loopback.port(), plugin);
    ByteBuffer data;
    data.Assign(reinterpret_cast<const std::uint8_t*>("CGP1"), 4);
    // A user setting owned by the current user. The setting column shows its name, "Mine", and
    // changing the printer has to drop it.
    m_first->AddOrUpdateSetting("{MINE}", u"Mine", Me(), data, SettingKind::User);
    m_second = NetworkPrinter("localhost", m_loopback.port(), plugin);
    UsePrinters({m_first, m_second});
    // Answers every folder prompt with true and counts the error prompts. The previous handler is
    // kept so TearDown can put it back.
    m_previousPrompt = SetFolderPromptHandler([this](const FolderPrompt& prompt) {
      if (prompt.kind == FolderPrompt::Kind::Error) ++m_folderErrors;
      return true;
    });
  }
  // The dialog is destroyed and pending events are pumped first, so its deletion completes. The
  // print queue's workers are waited for before the core they run in is released.
  void TearDown() override {
    if (m_dialog) m_dialog->Destroy();
    m_dialog = nullptr;
    PumpEvents();
    SetFolderPromptHandler(std::move(m_previousPrompt));
    if (m_core) WaitForIdleWorkers(m_core->GetPrintQueue());
    m_core.reset();
  }

  static std::u16string Me() { return Utf8ToWide(GetCurrentUserName()); }

  void UsePrinters(PrinterEntryList printers) {
    // The snapshot source copies the printer list. ReconcilePrinters makes the core take it up
    // now, before any dialog reads it.
    m_core->SetSnapshotSource([printers] { return printers; });
    m_core->ReconcilePrinters();
  }

  // Creates the directory under the scratch directory and returns it normalized, the form the
  // panel shows and compares.
  std::string Folder(const std::string& name) {
    const std::string path = m_dir / name;
    fs::create_directories(path);
    return NormalizePath(path);
  }

  // By default the owner is empty and the setting is the default one; the printer is stored by its
  // identity string.
  HotFolderEntry Entry(const std::string& folder, const PrinterEntryPtr& printer, bool enabled = true,
                       std::u16string owner = {}, std::string setting = std::string(kDefaultSettingId)) {
    return {folder, printer->GetIdentity().ToIdString(), std::move(setting), enabled, std::move(owner)};
  }

  // The dialog is shown and events are pumped, so the page is built and its rows validated before
  // the test queries them. TearDown destroys the dialog.
  HotFolderPanel* Open() {
    m_dialog = new ConfigurationDialog(nullptr, ConfigurationApp{m_core.get(), &m_services, &m_registry}, -1);
    EXPECT_TRUE(m_dialog->IsCreated());
    m_dialog->Show();
    PumpEvents();
    HotFolderPanel* panel = m_dialog->GetHotFolderPanel();
    EXPECT_NE(panel, nullptr);
    return panel;
  }

  // Pumps events first, so a pending validation has updated the OK button before it is read.
  bool OkEnabled() {
    PumpEvents();
    wxWindow* ok = m_dialog->FindWindow(wxID_OK);
    return ok && ok->IsEnabled();
  }

  // The row of the folder, or -1.
  int RowOf(HotFolderPanel* panel, const std::string& folder) {
    for (int row = 0; row < panel->GetList()->GetRowCount(); ++row) {
      if (panel->GetList()->GetCellText(row, panel->GetFolderColumn()) == wxString::FromUTF8(folder))
        return row;
    }
    return -1;
  }

  void Select(HotFolderPanel* panel, std::initializer_list<int> rows) {
    HotFolderPanelList* list = panel->GetList();
    bool first = true;
    for (const int row : rows) {
      list->SelectRow(row, ListSelect::Select, first);
      first = false;
    }
    PumpEvents();
  }

  // Opens the cell's choice, picks the item with the identifier and commits.
  void ChooseInCell(HotFolderPanel* panel, int row, int column, const std::string& id) {
    HotFolderPanelList* list = panel->GetList();
    list->BeginChoiceEdit(row, column);
    ASSERT_TRUE(list->GetEditHandler());
    QvCcChoice* choice = list->GetEditHandler()->GetChoiceEditor();
    ASSERT_TRUE(choice);
    choice->Dismiss();
    const int index = choice->IndexOfName(id.c_str());
    ASSERT_GE(index, 0) << id;
    choice->SetSelection(index);
    list->FinishCellEdit(kEditCommit);
    PumpEvents();
  }

  // m_dir is declared first, so it is destroyed last, after the core and everything that uses
  // files under it.
  ScratchDir m_dir;
  LoopbackPrinter m_loopback;
  std::shared_ptr<TestWorkerHost> m_host;
  std::unique_ptr<DravoAppCore> m_core;
  TestServices m_services;
  TranslationRegistry m_registry;
  PrinterEntryPtr m_first;
  PrinterEntryPtr m_second;
  ConfigurationDialog* m_dialog = nullptr;
  FolderPromptHandler m_previousPrompt;
  int m_folderErrors = 0;
};

// Every stored entry comes back out of the rows and is stored unchanged by
// OK: another user's, a disabled one, and one whose printer is not there now.
TEST_F(HotFolderPanelTest, EveryEntryIsKeptAndStoredUnchanged) {
  // An identity that matches no printer in the snapshot, standing for a printer that is offline.
  const std::string missingPrinter = PrinterIdentity(u"", u"10.9.9.9", PrinterKind::Network).ToIdString();
  const HotFolderList stored = {
      Entry(Folder("own"), m_first, true, Me(), "{MINE}"),
      Entry(Folder("theirs"), m_second, true, u"someone-else"),
      {Folder("offline"), missingPrinter, "{GONE}", true, {}},
      Entry(Folder("off"), m_second, false),
  };
  ASSERT_TRUE(SaveHotFolders(stored));
  HotFolderPanel* panel = Open();
  ASSERT_TRUE(panel);
  // Another user's row, a disabled row and a row with an absent printer all come back out of the
  // rows exactly as stored, in order.
  EXPECT_EQ(Fields(panel->RowsToEntries()), Fields(stored));
  EXPECT_TRUE(OkEnabled()) << "a printer that is away keeps nobody from pressing OK";

  const int offline = RowOf(panel, stored[2].path);
  ASSERT_GE(offline, 0);
  // A row whose printer is absent still names it, by the address held in the stored identity.
  EXPECT_EQ(panel->GetList()->GetCellText(offline, panel->GetPrinterColumn()), "10.9.9.9");
  EXPECT_TRUE(panel->GetCellTooltip(offline, panel->GetFolderColumn())
                  .Contains(Text(TextId::HOTFOLDER_LBL_PRINTER_NOT_AVAILABLE)));

  ASSERT_TRUE(m_dialog->ApplyPages(false));
  EXPECT_EQ(Fields(LoadHotFolders()), Fields(stored));
  // Numbered 0 to n-1 in row order, texts as base64 of UTF-8.
  SettingsHandlePtr store = OpenAppSettings();
  // Count holds the number of entries. Enabled is stored as plain "1" or "0", while path, owner,
  // printer and setting are base64 of UTF-8.
  EXPECT_EQ(store->ReadUtf8StringAt("<absent>", "/HotFolder/Count"), "4");
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(store->ReadUtf8StringAt("<absent>", "/HotFolder/Path" + n), Base64(stored[i].path));
    EXPECT_EQ(store->ReadUtf8StringAt("<absent>", "/HotFolder/Owner" + n),
              Base64(WideToUtf8(stored[i].owner)));
    EXPECT_EQ(store->ReadUtf8StringAt("<absent>", "/HotFolder/PrinterId" + n), Base64(stored[i].printerId));
    EXPECT_EQ(store->ReadUtf8StringAt("<absent>", "/HotFolder/SettingsId" + n), Base64(stored[i].settingsId));
    EXPECT_EQ(store->ReadUtf8StringAt("<absent>", "/HotFolder/Enabled" + n), stored[i].enabled ? "1" : "0");
  }
}

// Deleting the last row and applying removes the Count key altogether instead of storing zero.
TEST_F(HotFolderPanelTest, AnEmptyListLeavesNoCount) {
  ASSERT_TRUE(SaveHotFolders({Entry(Folder("own"), m_first)}));
  HotFolderPanel* panel = Open();
  ASSERT_TRUE(panel);
  Select(panel, {0});
  // Answers the delete confirmation with OK, so the row is actually removed.
  ScopedMessageBoxAnswerer ok([](const MessageBoxRequest&) { return wxID_OK; });
  panel->OnDelete();
  ASSERT_EQ(panel->GetList()->GetRowCount(), 0);
  ASSERT_TRUE(m_dialog->ApplyPages(false));
  EXPECT_FALSE(OpenAppSettings()->Exists("/HotFolder/Count"));
}

TEST_F(HotFolderPanelTest, AnotherUsersRowCannotBeChangedOrDeleted) {
  const std::string theirs = Folder("theirs");
  const std::string own = Folder("own");
  ASSERT_TRUE(SaveHotFolders({Entry(theirs, m_first, true, u"someone-else"), Entry(own, m_first)}));
  HotFolderPanel* panel = Open();
  ASSERT_TRUE(panel);
  HotFolderPanelList* list = panel->GetList();
  const int other = RowOf(panel, theirs);
  ASSERT_GE(other, 0);
  // Column 0 and every named column of the other user's row are disabled.
  for (const int column : {0, panel->GetFolderColumn(), panel->GetPrinterColumn(), panel->GetSettingColumn(),
                           panel->GetEnabledColumn()}) {
    EXPECT_FALSE(list->IsCellEnabled(other, column)) << column;
  }
  EXPECT_EQ(panel->GetCellTooltip(other, panel->GetEnabledColumn()),
            Text(TextId::HOTFOLDER_LBL_HOTFOLDER_DIFFERENT_OWNER));

  wxWindow* deleteButton = FindWindowByNameRecursive("HOTFOLDER_BTN_DELETE", panel);
  ASSERT_TRUE(deleteButton);
  Select(panel, {other});
  // With only the other user's row selected, Delete is disabled. Adding an own row to the
  // selection enables it.
  EXPECT_FALSE(deleteButton->IsEnabled()) << "only another user's row selected";
  Select(panel, {other, RowOf(panel, own)});
  EXPECT_TRUE(deleteButton->IsEnabled());

  std::vector<MessageBoxRequest> asked;
  ScopedMessageBoxAnswerer answer([&](const MessageBoxRequest& request) {
    asked.push_back(request);
    return wxID_OK;
  });
  // With the mixed selection one confirmation is asked. Only the own row goes; the other user's
  // row stays as the single row.
  panel->OnDelete();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, Text(TextId::MSG_LBL_DELETE_HOTFOLDER_DIALOGTITLE));
  EXPECT_EQ(asked[0].message, Text(TextId::MSG_LBL_DELETE_HOTFOLDER_TEXT));
  EXPECT_TRUE(asked[0].style & wxCANCEL_DEFAULT);
  ASSERT_EQ(list->GetRowCount(), 1);
  EXPECT_EQ(list->GetCellText(0, panel->GetFolderColumn()), wxString::FromUTF8(theirs));
}

// A file waiting in the folder switches the confirmation to the with-files text. Cancel leaves the
// row in place.
TEST_F(HotFolderPanelTest, DeletingAFolderThatHoldsFilesAsksTheOtherQuestionAndCancelKeepsIt) {
  const std::string own = Folder("own");
  std::ofstream(own + "/waiting.pdf") << "%PDF";
  ASSERT_TRUE(SaveHotFolders({Entry(own, m_first)}));
  HotFolderPanel* panel = Open();
  ASSERT_TRUE(panel);
  Select(panel, {0});
  wxString message;
  ScopedMessageBoxAnswerer cancel([&](const MessageBoxRequest& request) {
    message = request.message;
    return wxID_CANCEL;
  });
  panel->OnDelete();
  EXPECT_EQ(message, Text(TextId::MSG_LBL_DELETE_HOTFOLDER_TEXTWITHFILES));
  EXPECT_EQ(panel->GetList()->GetRowCount(), 1);
}

// The setting "{MINE}" was added to the first printer only. After switching to the second printer,
// the setting falls back to the default, both shown and in the entry.
TEST_F(HotFolderPanelTest, ChoosingAnotherPrinterResetsTheSetting) {
  ASSERT_TRUE(SaveHotFolders({Entry(Folder("own"), m_first, true, {}, "{MINE}")}));
  HotFolderPanel* panel = Open();
  ASSERT_TRUE(panel);
  HotFolderPanelList* list = panel->GetList();
  EXPECT_EQ(list->GetCellText(0, panel->GetSettingColumn()), "Mine");
  ChooseInCell(panel, 0, panel->GetPrinterColumn(), m_second->GetIdentity().ToIdString());
  EXPECT_EQ(list->GetCellText(0, panel->GetPrinterColumn()),
            wxString::FromUTF8(WideToUtf8(m_second->GetIdentity().GetDisplayName())));
  EXPECT_EQ(list->GetCellText(0, panel->GetSettingColumn()), Text(TextId::HOTFOLDER_LBL_DEFAULT));
  const HotFolderList entries = panel->RowsToEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].printerId, m_second->GetIdentity().ToIdString());
  EXPECT_EQ(entries[0].settingsId, kDefaultSettingId);
}

// "in" and "in/" name the same folder, so both enabled rows are duplicates. The duplicate
// background is orange.
TEST_F(HotFolderPanelTest, TwoEnabledRowsOnOneFolderKeepOkDisabled) {
  const std::string folder = Folder("in");
  ASSERT_TRUE(SaveHotFolders({Entry(folder, m_first), Entry(folder + "/", m_second)}));
  HotFolderPanel* panel = Open();
  ASSERT_TRUE(panel);
  HotFolderPanelList* list = panel->GetList();
  EXPECT_FALSE(OkEnabled());
  EXPECT_EQ(list->GetRowBackground(0), wxColour(255, 128, 0));
  EXPECT_EQ(panel->GetCellTooltip(1, panel->GetFolderColumn()),
            Text(TextId::HOTFOLDER_LBL_PATH_ALREADY_MONITORED));
  // Unchecking the second row ends the duplicate, so the first row returns to the window colour
  // and OK is enabled again.
  list->ToggleCheck(1, panel->GetEnabledColumn());
  EXPECT_FALSE(list->IsCellChecked(1, panel->GetEnabledColumn()));
  EXPECT_TRUE(OkEnabled());
  EXPECT_EQ(list->GetRowColour(0), HotFolderRowColour::Window);
}

// Uses the default move-to folder "Sent Files". Applying makes it inside each enabled row's folder
// and skips the disabled row, without any error prompt.
TEST_F(HotFolderPanelTest, OkMakesTheMoveToSubFolderOfEveryEnabledOwnRow) {
  const std::string a = Folder("a");
  const std::string b = Folder("b");
  const std::string off = Folder("off");
  const std::string theirs = Folder("theirs");
  ASSERT_TRUE(SaveHotFolders({Entry(a, m_first), Entry(b, m_second), Entry(off, m_first, false),
                              Entry(theirs, m_first, true, u"x")}));
  ASSERT_EQ(LoadGeneralSettings().MoveProcessedFilesPath, "Sent Files");
  HotFolderPanel* panel = Open();
  ASSERT_TRUE(panel);
  ASSERT_TRUE(m_dialog->ApplyPages(false));
  EXPECT_TRUE(IsExistingDirectory(a + "/Sent Files"));
  EXPECT_TRUE(IsExistingDirectory(b + "/Sent Files"));
  EXPECT_FALSE(IsExistingDirectory(off + "/Sent Files"));
  EXPECT_EQ(m_folderErrors, 0);
}

TEST_F(HotFolderPanelTest, ASubFolderThatCannotBeMadeKeepsTheDialogOpen) {
  const std::string a = Folder("a");
  const std::string blocked = Folder("blocked");
  // A regular file where the sub-folder would go: even root cannot make it.
  std::ofstream(blocked + "/Sent Files") << "x";
  ASSERT_TRUE(SaveHotFolders({Entry(a, m_first, false)}));
  HotFolderPanel* panel = Open();
  ASSERT_TRUE(panel);
  // Replaces the loaded rows with two enabled rows. RefreshRows validates them again before
  // applying.
  panel->SetRowsFromEntries({Entry(a, m_first), Entry(blocked, m_second)});
  ASSERT_TRUE(panel->RefreshRows());
  // Making "Sent Files" in the blocked folder fails. Apply returns false after one error prompt
  // and leaves the stored list as it was.
  EXPECT_FALSE(m_dialog->ApplyPages(false));
  EXPECT_EQ(m_folderErrors, 1);
  EXPECT_EQ(Fields(LoadHotFolders()), Fields({Entry(a, m_first, false)})) << "nothing stored";
}

// A store that cannot be written: one message, naming the parts whose changes
// were not stored, and the dialog keeps them.
TEST_F(HotFolderPanelTest, ChangesThatCannotBeStoredAreToldByWhatFailedAndKept) {
  struct Case {
    bool rows, general;
    TextId told;
  };
  // Each case changes the hot-folder rows, the general page or both, and names the one message
  // expected for that mix.
  const Case cases[] = {{true, false, TextId::MSG_LBL_ERROR_SAVE_HOTFOLDERS},
                        {false, true, TextId::MSG_LBL_ERROR_SAVE_GENERAL},
                        {true, true, TextId::MSG_LBL_ERROR_SAVE_HOTFOLDERS_GENERAL}};
  // A store cut within a character is never written.
  const std::string damaged = std::string(CORVADA_TEST_FIXTURES) + "/damaged_stores/cut_utf32.conf";
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.told));
    // The damaged store is copied into both configuration locations, so whichever one is used
    // cannot be written.
    for (const char* folder : {"config/Tessaly Ombrel", "config-dirs/Tessaly Ombrel"}) {
      fs::remove_all(m_dir / folder);
      fs::create_directories(m_dir / folder);
      fs::copy_file(damaged, m_dir / folder + "/Corvada Hot Folder.conf");
    }
    // A fresh dialog per case, so each one starts from the damaged store and only the case's own
    // changes.
    if (m_dialog) m_dialog->Destroy();
    PumpEvents();
    HotFolderPanel* panel = Open();
    ASSERT_TRUE(panel);
    if (c.rows) panel->SetRowsFromEntries({Entry(Folder("own"), m_first)});
    if (c.general) {
      // Flipping this check box is enough to give the general page a change to store.
      auto* existing = dynamic_cast<QvCcCheckBox*>(
          FindWindowByNameRecursive("GENERAL_CHK_SENDEXISTINGFILES", m_dialog->GetGeneralPanel()));
      ASSERT_TRUE(existing);
      existing->SetValue(!existing->GetValue(), false);
    }
    std::vector<wxString> messages;
    ScopedMessageBoxAnswerer answer([&](const MessageBoxRequest& request) {
      messages.push_back(request.message);
      return wxID_OK;
    });
    EXPECT_FALSE(m_dialog->ApplyPages(false));
    // Exactly one message per case. Afterwards the rows the page was given are still in the list.
    EXPECT_EQ(messages, std::vector<wxString>{Text(c.told)});
    EXPECT_EQ(panel->GetList()->GetRowCount(), c.rows ? 1 : 0);
  }
}

TEST_F(HotFolderPanelTest, LongPrinterNamesAreCutInTheChoice) {
  HotFolderPanel* panel = Open();
  ASSERT_TRUE(panel);
  auto* choice = new QvCcChoice(panel, wxID_ANY);
  PrinterEntryList printers;
  // Names of 100, 101 and 150 characters. Each name doubles as the key, so the shown name is the
  // bare name.
  for (const int length : {100, 101, 150}) {
    const std::u16string name(length, u'n');
    printers.push_back(MakeNetworkPrinterEntry(
        // A key equal to the name adds nothing to the shown name.
        PrinterIdentity(name, name, PrinterKind::Network), m_first->GetPlugin(), Me(), 9100, 0, MacAddress{},
        u"Model"));
  }
  // The 150-character printer is passed as the current one, so it should come out selected.
  FillPrinterChoice(choice, printers, printers[2]->GetIdentity().ToIdString());
  ASSERT_EQ(choice->GetCount(), 3u);
  const wxString cut = wxString('n', 99) + wxString::FromUTF8("\u2026");
  EXPECT_EQ(choice->GetString(0), wxString('n', 100));
  EXPECT_EQ(choice->GetString(1), cut);
  EXPECT_EQ(choice->GetString(2), cut);
  EXPECT_EQ(choice->GetSelection(), 2);
  // The item keeps the full name as its description and the identity string as its data; only the
  // shown text is cut.
  EXPECT_EQ(choice->GetItemData(2)->description, wxString('n', 150)) << "the full name goes with the item";
  EXPECT_EQ(choice->GetStringData(2), printers[2]->GetIdentity().ToIdString());
  choice->Destroy();
}

// A folder added on the page is watched as soon as OK stored it.
TEST_F(HotFolderPanelTest, ANewFolderIsWatchedAtOnce) {
  const std::string folder = Folder("new");
  HotFolderPanel* panel = Open();
  ASSERT_TRUE(panel);
  wxString title;
  // Answers the folder dialog with the new folder and records its title.
  ScopedFileDialogAnswerer pick([&](const FileDialogRequest& request, wxArrayString& paths) {
    title = request.message;
    paths.Add(wxString::FromUTF8(folder));
    return wxID_OK;
  });
  wxCommandEvent click(wxEVT_BUTTON);
  panel->OnNew(click);
  EXPECT_EQ(title, Text(TextId::HOTFOLDER_LBL_DIRDIALOG));
  ASSERT_EQ(panel->GetList()->GetRowCount(), 1);
  // A new row is enabled, owned by the current user, on the first printer, with the default
  // setting.
  EXPECT_EQ(Fields(panel->RowsToEntries()), Fields({Entry(folder, m_first, true, Me())}));
  ASSERT_TRUE(m_dialog->ApplyPages(false));
  std::ofstream(folder + "/dropped.pdf") << "%PDF-1.4 dropped";
  // Dropping a file after applying leads to one connection to the loopback printer that carries
  // the file's bytes, so the folder was watched without restarting anything.
  EXPECT_TRUE(m_loopback.WaitForClosedConnections(1));
  ASSERT_EQ(m_loopback.Connections().size(), 1u);
  EXPECT_NE(m_loopback.Connections()[0].find("%PDF-1.4 dropped"), std::string::npos);
}

}  // namespace

namespace {

// Sums only the shown columns, since hidden ones take no room in the list.
int ColumnsWidth(const QvCcListCtrl& list) {
  int total = 0;
  for (int c = 0; c < list.GetColumnCount(); ++c)
    if (list.IsColumnShown(c)) total += list.GetColumnWidth(c);
  return total;
}

}  // namespace

// A folder the user may not list, read or write is flagged like one that
// cannot be made (refusals faked: as root every check passes).
TEST_F(HotFolderPanelTest, AFolderTheUserCannotUseKeepsOkDisabled) {
  const std::string locked = Folder("locked");
  const std::string open = Folder("open");
  ASSERT_TRUE(SaveHotFolders({Entry(open, m_first), Entry(locked, m_second)}));
  // Refuses only write access to the locked folder. The probe is installed before Open, so the
  // first validation already uses it.
  const FolderAccessProbe previous = SetFolderAccessProbe(
      [&](const std::string& path, int mode) { return !(path == locked && (mode & W_OK)); });
  HotFolderPanel* panel = Open();
  ASSERT_TRUE(panel);
  EXPECT_FALSE(OkEnabled());
  EXPECT_EQ(panel->GetList()->GetRowColour(RowOf(panel, locked)), HotFolderRowColour::Invalid);
  EXPECT_EQ(panel->GetList()->GetRowColour(RowOf(panel, open)), HotFolderRowColour::Window);
  EXPECT_EQ(panel->GetCellTooltip(RowOf(panel, locked), panel->GetFolderColumn()),
            Text(TextId::HOTFOLDER_LBL_PATH_INVALID));
  // After the usual probe is back, RefreshRows validates again and the locked row no longer blocks
  // OK.
  SetFolderAccessProbe(previous);
  panel->RefreshRows();
  EXPECT_TRUE(OkEnabled());
}

// The columns follow the list's size as it is laid out and resized: squeezed
// into a narrow list, back to their natural widths in a wide one; once the
// user has dragged a column's edge, the widths stay the user's.
TEST_F(HotFolderPanelTest, ColumnsFollowTheListsSizeUntilTheUserSetsThem) {
  const std::string deep = Folder("a/folder/with/a/rather/long/path/that/takes/room/in/the/list");
  ASSERT_TRUE(SaveHotFolders({Entry(deep, m_first)}));
  HotFolderPanel* panel = Open();
  ASSERT_TRUE(panel);
  HotFolderPanelList* list = panel->GetList();
  // The folder column's natural width: the path's text width plus 8 pixels.
  const int natural = list->GetCachedTextExtent(wxString::FromUTF8(deep)).x + 8;

  // At 300 pixels the folder column is squeezed below its natural width and all shown columns fit.
  // At 1400 pixels it returns to exactly its natural width.
  list->SetSize(wxSize(300, 200));
  PumpEvents();
  EXPECT_LT(list->GetColumnWidth(panel->GetFolderColumn()), natural);
  EXPECT_LE(ColumnsWidth(*list), 300);
  list->SetSize(wxSize(1400, 200));
  PumpEvents();
  EXPECT_EQ(list->GetColumnWidth(panel->GetFolderColumn()), natural);

  // Simulates the user dragging the folder column's edge to 150 pixels past column 0's width. The
  // test expects that to leave the folder column 150 wide.
  list->SetResizingColumn(panel->GetFolderColumn());
  list->DragColumnEdge(list->GetColumnWidth(0) + 150);
  list->SetResizingColumn(-1);
  list->SetSize(wxSize(500, 200));
  PumpEvents();
  // After the user's drag, resizing the list no longer changes the folder column's width.
  EXPECT_EQ(list->GetColumnWidth(panel->GetFolderColumn()), 150);
}

}  // namespace corvada
