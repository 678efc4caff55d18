// The main window's test fixtures: a window over printers of the test's own,
// and one whose only printer is a loopback printer with the reference plug-in.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/weakref.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/gui/main_dialog.h"
#include "controls/message_box.h"
#include "engine/local_printers.h"
#include "engine/plugin_host.h"
#include "tests/app/main_dialog_support.h"
#include "tests/common/scratch_dir.h"
#include "tests/engine/fake_plugin_handle.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/loopback_printer.h"

namespace corvada {

namespace {

constexpr std::uint32_t kPdfAndPs = 0x009;

wxString Text(TextId id) { return wxString::FromUTF8(WideToUtf8(GetText(id))); }

class MainDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SetUpMainWindowTests(); }
  // Sets HOME and both XDG config variables to the scratch directory before anything else runs, so
  // settings the window saves stay inside it. Language 0 is selected first, then the two printers
  // are built. The press gets two user settings: one owned by Me() and one owned by another user.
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
  // The answerer is cleared before the window is destroyed, so boxes raised while closing get no
  // test answer. Destroy defers deletion, so events are pumped to carry it out. Resetting the
  // language keeps a test's language choice from reaching the next test.
  void TearDown() override {
    SetMessageBoxAnswerer({});
    if (m_dialog) m_dialog->Destroy();
    PumpEvents();
    SelectLanguage(0);
  }

  void UsePrinters(PrinterEntryList printers) {
    // The lambda captures the list by value, so the snapshot outlives this call. ReconcilePrinters
    // then applies it to the core.
    m_host.core.SetSnapshotSource([printers] { return printers; });
    m_host.core.ReconcilePrinters();
  }

  MainDialog* Open() {
    // The window belongs to wx, not to the test. Only a weak reference is kept, and TearDown
    // destroys it through that reference.
    auto* dialog = new MainDialog(&m_host);
    m_dialog = dialog;
    EXPECT_TRUE(dialog->IsCreated());
    dialog->Show();
    // Pumping after Show lets pending events finish before the test inspects the window.
    PumpEvents();
    return dialog;
  }

  // The printers-list row of a printer or setting identifier, or -1.
  int RowOf(const std::string& id) { return PrinterRowOf(m_dialog->GetPrintersList(), id); }

  // Opens a printer row as a click on its expander does.
  void Expand(int row) { ExpandPrinterRow(m_dialog->GetPrintersList(), row); }

  void SelectOnly(int row) {
    m_dialog->GetPrintersList()->SelectRow(row, ListSelect::Focus, true);
    // Called directly so that Enabled reflects the new selection.
    m_dialog->UpdateButtons();
  }

  std::string File(const std::string& name) { return m_dir.Write(name, "data"); }

  // Makes the window's printers find library, under a name of prefix and this
  // process (queues of tests beside it name others), and returns a PPD that
  // names it.
  std::string PluginQueuePpd(const std::string& library, const std::string& prefix) {
    const std::string drivers = m_dir / "drivers";
    std::filesystem::create_directories(drivers);
    const std::string plugin = prefix + std::to_string(::getpid()) + ".so";
    // copy_file with default options throws if the target exists, so this may run only once per
    // fixture.
    std::filesystem::copy_file(library, drivers + "/" + plugin);
    setenv("CORVADA_DRIVER_DIR", drivers.c_str(), 1);
    setenv("CORVADA_COMPANION_DIR", (m_dir / "no-companions").c_str(), 1);
    InstallDiscoveredPluginLookup();
    std::ifstream in(CORVADA_TEST_FIXTURES "/ppd/plugin_printer.ppd");
    std::stringstream ppd;
    // Appends a CorvadaPlugin line naming the copied library to the fixture PPD.
    ppd << in.rdbuf() << "*CorvadaPlugin: \"" << plugin << "\"\n";
    return m_dir.Write("queue.ppd", ppd.str());
  }

  bool Enabled(const char* name) { return m_dialog->GetButton(name)->IsEnabled(); }

  void Click(const char* name) {
    wxWindow* button = m_dialog->GetButton(name);
    // ProcessEvent runs the handlers synchronously, so a modal loop opened by the click runs
    // before Click returns.
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
  }

  void Key(QvCcListCtrl* list, int code, bool ctrl, bool shift = false) {
    wxKeyEvent key(wxEVT_KEY_DOWN);
    // Only a key-down event is sent; modifier states are set directly on the event's fields.
    key.m_keyCode = code;
    key.m_controlDown = ctrl;
    key.m_shiftDown = shift;
    key.SetEventObject(list);
    list->ProcessWindowEvent(key);
  }

  // The selected printers-list rows.
  std::vector<int> SelectedPrinterRows() {
    std::vector<int> rows;
    m_dialog->GetPrintersList()->GetSelectedRows(rows);
    return rows;
  }

  ScratchDir m_dir;
  TestHost m_host;
  std::shared_ptr<FakePluginHandle> m_plugin;
  PrinterEntryPtr m_office;
  PrinterEntryPtr m_press;
  // Becomes null once the window is gone, so TearDown skips Destroy.
  wxWeakRef<MainDialog> m_dialog;
};

// Adds a loopback network printer driven by the generic PJL plug-in, with the plug-in's defaults
// as its default setting. Every message box is recorded in m_boxes and answered OK.
class MainDialogPrintTest : public MainDialogTest {
 protected:
  void SetUp() override {
    MainDialogTest::SetUp();
    ASSERT_TRUE(m_loopback.ok());
    std::filesystem::create_directories(m_dir / "shared");
    setenv("CORVADA_SHARED_DIR", (m_dir / "shared").c_str(), 1);
    m_pjl = GetPluginForLibrary(GENERIC_PJL_PLUGIN);
    ASSERT_TRUE(m_pjl && m_pjl->IsUsable());
    m_loop = MakeNetworkPrinterEntry(PrinterIdentity(u"Loop", u"127.0.0.1", PrinterKind::Network), m_pjl,
                                     Me(), static_cast<std::uint32_t>(m_loopback.port()), 0, MacAddress{},
                                     u"Generic PJL Printer");
    ByteBuffer defaults;
    // The defaults are what the plug-in returns for the printer under an empty setting name.
    ASSERT_TRUE(m_pjl->GetSettings(m_loop->GetIdentity(), u"", defaults));
    m_loop->AddOrUpdateSetting(std::string(kDefaultSettingId), u"", u"", defaults, SettingKind::Default);
    UsePrinters({});  // the fixture's printer of the same address goes
    UsePrinters({m_loop});
    // The answerer is held in an optional so a test can emplace another one, which destroys this
    // one first.
    m_answerer.emplace([this](const MessageBoxRequest& request) {
      m_boxes.push_back(request);
      return static_cast<int>(wxID_OK);
    });
  }

  LoopbackPrinter m_loopback;
  PluginHandlePtr m_pjl;
  PrinterEntryPtr m_loop;
  std::vector<MessageBoxRequest> m_boxes;
  std::optional<ScopedMessageBoxAnswerer> m_answerer;
};

}  // namespace

}  // namespace corvada
