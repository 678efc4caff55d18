// The main window following the printers: changes from the print server
// while the window is hidden, activations, changes that wait for a busy
// window, and the feature tip of the printers list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/popupwin.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/gui/dravo_app_core.h"
#include "app/gui/feature_tip.h"
#include "app/gui/main_dialog.h"
#include "app/gui/printer_change_follower.h"
#include "app/gui/translation_registry.h"
#include "common/system_services.h"
#include "common/text.h"
#include "controls/control_xml_handlers.h"
#include "controls/list_edit.h"
#include "controls/list_events.h"
#include "controls/message_box.h"
#include "controls/xrc_resources.h"
#include "engine/local_printers.h"
#include "engine/plugin_host.h"
#include "tests/app/main_dialog_support.h"
#include "tests/common/scratch_dir.h"
#include "tests/engine/fake_plugin_handle.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A feature text of format 10 with hex-encoded UTF-8 keys and values.
std::u16string FeatureText(const std::vector<std::pair<std::string, std::string>>& pairs) {
  // Each byte becomes two uppercase hex digits, high nibble first. For example, "Co" gives 'C' =
  // 0x43 → "43" and 'o' = 0x6F → "6F", so "436F". The bytes are read as unsigned char so that
  // bytes above 127 index the digit table in range instead of going negative.
  auto hex = [](const std::string& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::u16string out;
    for (unsigned char c : text) {
      out += static_cast<char16_t>(kDigits[c >> 4]);
      out += static_cast<char16_t>(kDigits[c & 15]);
    }
    return out;
  };
  // Each pair is appended as ";key=value" after the header. For example, {"Copies", "2"} adds
  // ";436F70696573=32". With no pairs the text is the header alone.
  std::u16string text = u"JSIV=10";
  for (const auto& [key, value] : pairs) {
    text += u";";
    text += hex(key);
    text += u"=";
    text += hex(value);
  }
  return text;
}

// The bitmap tests measure their expected widths with this same font, so the sizes they compute
// match what BuildFeatureTip draws.
wxFont TipFont() { return wxFont(wxFontInfo(10).Family(wxFONTFAMILY_SWISS)); }

class MainDialogFixture : public ::testing::Test {
 protected:
  // Runs once for the whole suite: the private print server, the XRC handlers and the dialog and
  // bitmap resources must all be in place before any MainDialog is built.
  static void SetUpTestSuite() { SetUpMainWindowTests(); }
  void SetUp() override {
    // HOME and both XDG variables point into this test's scratch directory, so settings and
    // position records written by one test never reach another. LPDEST and PRINTER are cleared so
    // no default printer comes from the environment.
    setenv("HOME", m_dir.path().c_str(), 1);
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (m_dir / "config-dirs").c_str(), 1);
    // Restores language 0 before each test, so a test that switches to another language does not
    // leave it set for the next one.
    SelectLanguage(0);
  }
  void TearDown() override {
    // m_dialog is a weak reference and is already null when the window destroyed itself (after
    // Exit, for instance), so only a live window is destroyed here. The pump then lets wx carry
    // out the deferred deletion before the scratch directory goes away.
    if (m_dialog) m_dialog->Destroy();
    PumpEvents();
  }

  MainDialog* Open() {
    // wx owns the window once it is created. The fixture keeps only a weak reference, so tests can
    // watch for its destruction.
    auto* dialog = new MainDialog(&m_host);
    m_dialog = dialog;
    // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(dialog->IsCreated());
    return dialog;
  }

  // Returns -1 when no row carries the identifier; tests use this both to find rows and to prove
  // that a row is gone.
  int RowOf(const std::string& id) { return PrinterRowOf(m_dialog->GetPrintersList(), id); }

  void Expand(int row) { ExpandPrinterRow(m_dialog->GetPrintersList(), row); }

  // Declared first, so it is built before the host and destroyed after it. The host's core may
  // therefore write under HOME until the very end.
  ScratchDir m_dir;
  TestHost m_host;
  wxWeakRef<MainDialog> m_dialog;
};

// ---- Printers from the print server ----

class PrinterChangesTest : public MainDialogFixture, public ::testing::WithParamInterface<bool> {
 protected:
  // The base SetUp runs first so that HOME and the XDG variables already point at the scratch
  // directory when the driver directories are made.
  void SetUp() override {
    MainDialogFixture::SetUp();
    // A plug-in name of this test's own: the queues of tests running beside
    // it on the shared server are no printers here.
    fs::create_directories(m_dir / "drivers");
    ASSERT_EQ(::chmod((m_dir / "drivers").c_str(), 0755), 0);
    // The generic PJL plug-in is copied under a name used only by this test, so that only a PPD
    // naming that file resolves to a plug-in.
    fs::copy_file(GENERIC_PJL_PLUGIN, m_dir / "drivers/librefresh-test-pjl.so");
    setenv("CORVADA_DRIVER_DIR", (m_dir / "drivers").c_str(), 1);
    // The companion directory is never created, so the lookup finds nothing there.
    setenv("CORVADA_COMPANION_DIR", (m_dir / "no-companions").c_str(), 1);
    InstallDiscoveredPluginLookup();
  }
  void TearDown() override {
    // The follower goes first so that no server callback reaches the window while the queue is
    // being removed and the window destroyed. Plug-ins are unloaded only after the window that
    // holds them is gone.
    m_follower.reset();
    if (!m_queue.empty()) RemoveQueue(m_queue);
    MainDialogFixture::TearDown();
    SetDiscoveredPluginLookup({});
    UnloadAllPlugins();
  }

  void PpdQueue(const std::string& queue) {
    // The fixture PPD is copied and the plug-in line appended, so this queue maps to the plug-in
    // copied in SetUp.
    std::ifstream in(CORVADA_TEST_FIXTURES "/ppd/plugin_printer.ppd");
    std::stringstream ppd;
    ppd << in.rdbuf() << "*CorvadaPlugin: \"librefresh-test-pjl.so\"\n";
    const std::string file = m_dir.Write(queue + ".ppd", ppd.str());
    std::string output;
    // Creates the queue on the private server with the written PPD. -E enables it and makes it
    // accept jobs; on failure the program's output is printed with the assertion.
    ASSERT_EQ(RunProgram({"lpadmin", "-h", PrivateCupsdServer(), "-p", queue, "-v", "socket://127.0.0.1:9",
                          "-P", file, "-E"},
                         &output),
              0)
        << output;
  }

  std::unique_ptr<PrinterChangeFollower> m_follower;
  std::string m_queue;
};

// Added, described anew (settings and expanded state kept) and removed, with
// nobody touching the hidden window; the parameter forces polling.
TEST_P(PrinterChangesTest, HiddenWindowFollowsTheServer) {
  MainDialog* dialog = Open();
  // Hidden so that nothing but the follower's callback can bring the change in.
  dialog->Hide();
  PrinterWatchTimings timings;
  // Short intervals keep the wait for each server change to a fraction of a second.
  timings.notifyInterval = 100ms;
  timings.pollInterval = 100ms;
  // The callback holds only a weak reference, so a change reported after the window is destroyed
  // does nothing.
  wxWeakRef<MainDialog> ref(dialog);
  m_follower = std::make_unique<PrinterChangeFollower>(
      [ref] {
        if (ref) ref->OnPrintersChanged();
      },
      timings);
  const bool polling = GetParam();
  m_follower->Start(polling);
  // A true parameter forces polling; otherwise the watch is expected to settle on a server
  // subscription. The test waits for that mode before changing any queue.
  const PrinterWatch::Mode settled = polling ? PrinterWatch::Mode::Polling : PrinterWatch::Mode::Subscribed;
  ASSERT_TRUE(PumpUntil([&] { return m_follower->GetWatch().GetMode() == settled; }));
  // The first comparison of queues only learns them.
  if (polling) wxMilliSleep(300);

  // A unique name, because other tests add queues on the same server at the same time. The
  // identity is built with an empty first part and Local kind, the same way rows for server queues
  // are identified.
  m_queue = UniqueQueueName("Follow");
  const std::string id = PrinterIdentity(u"", Utf8ToWide(m_queue), PrinterKind::Local).ToIdString();
  PpdQueue(m_queue);
  // Only events are pumped; nothing calls the dialog, so the row can only come from the follower's
  // callback.
  ASSERT_TRUE(PumpUntil([&] { return RowOf(id) >= 0; })) << "the added queue shows";
  EXPECT_FALSE(dialog->IsShown());
  PrinterList* list = dialog->GetPrintersList();
  // Before a description is set, column 1 shows the queue's own name.
  EXPECT_EQ(list->GetCellText(RowOf(id), 1), wxString::FromUTF8(m_queue));

  // A named setting of the queue, shown expanded.
  ASSERT_TRUE(m_host.core.SaveNamedSetting(id, "{8C1F3A52-0B7E-4E0A-9A43-2D6A1B0C9E11}", u"Two copies", Me(),
                                           Bytes(std::string("CGP1\x02\x00\x01\x00", 8)), SettingKind::User));
  // Rebuilds the rows from the core so that the new setting is listed. Until then the printer row
  // has nothing to expand.
  dialog->RefreshPrinters(false);
  ASSERT_TRUE(dialog->IsExpandableRow(RowOf(id)));
  Expand(RowOf(id));

  // Setting a description is a change of the queue on the server; the window must show the new
  // description as the printer's name.
  ASSERT_EQ(RunProgram({"lpadmin", "-h", PrivateCupsdServer(), "-p", m_queue, "-D", "Front Desk"}), 0);
  // The row is looked up again on every turn, because a rebuild may move it or briefly drop it.
  ASSERT_TRUE(PumpUntil([&] { return RowOf(id) >= 0 && list->GetCellText(RowOf(id), 1) == "Front Desk"; }))
      << "renamed by its new description";
  // The expanded state carries over the rebuild, keyed by the printer's identity rather than by
  // its row.
  EXPECT_TRUE(dialog->IsExpandedRow(RowOf(id)));
  const int setting = RowOf("{8C1F3A52-0B7E-4E0A-9A43-2D6A1B0C9E11}");
  ASSERT_GE(setting, 0) << "its setting kept";
  EXPECT_TRUE(list->IsRowShown(setting));
  // A setting's cell holds its name, then a feature line after a newline; only the name is
  // compared.
  EXPECT_EQ(list->GetCellText(setting, 1).BeforeFirst('\n'), "Two copies");

  ASSERT_TRUE(RemoveQueue(m_queue));
  EXPECT_TRUE(PumpUntil([&] { return RowOf(id) < 0; })) << "the removed queue goes";
  EXPECT_FALSE(dialog->IsShown());
}

// false names the instance "Subscription" and true names it "Polling" in the test output.
INSTANTIATE_TEST_SUITE_P(Modes, PrinterChangesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Polling" : "Subscription"; });

// ---- Activations and a busy window ----

class RefreshTriggersTest : public MainDialogFixture {
 protected:
  void SetUp() override {
    MainDialogFixture::SetUp();
    // A fake plug-in shared by every printer in this fixture; tests in this file reach it through
    // m_plugin.
    m_plugin = std::make_shared<FakePluginHandle>(0x3FF, u"");
    // A network printer owned by the current user. The {MINE} user setting added next makes its
    // row expandable.
    m_press = MakeNetworkPrinterEntry(PrinterIdentity(u"Press", u"127.0.0.1", PrinterKind::Network), m_plugin,
                                      Me(), 9100, 0, MacAddress{}, u"Generic PJL Printer");
    m_press->AddOrUpdateSetting("{MINE}", u"Mine", Me(), Bytes("a"), SettingKind::User);
    m_printers = {m_press};
    // Every reconcile takes a snapshot, so m_snapshots counts reconciles. Tests compare it before
    // and after a change to see whether a reconcile happened. The source returns m_printers as it
    // is at call time, so assigning m_printers stages the next change.
    m_host.core.SetSnapshotSource([this] {
      ++m_snapshots;
      return m_printers;
    });
    // The core already holds the press when the window first fills its list.
    m_host.core.ReconcilePrinters();
  }

  void Activate(bool active) {
    // An application-level activation event, sent through the application object as wx would send
    // it when the program gains or loses focus.
    wxActivateEvent event(wxEVT_ACTIVATE_APP, active);
    wxTheApp->ProcessEvent(event);
  }

  std::shared_ptr<FakePluginHandle> m_plugin;
  PrinterEntryPtr m_press;
  PrinterEntryList m_printers;
  int m_snapshots = 0;
};

TEST_F(RefreshTriggersTest, ActivationsReconcileOncePerInterval) {
  MainDialog* dialog = Open();
  // Activations closer together than 500 ms are merged into one reconcile.
  dialog->SetActivationInterval(500ms);
  const int before = m_snapshots;
  Activate(true);
  Activate(false);
  Activate(true);
  // Only the first activation reconciles. The deactivation and the second activation both fall
  // inside the 500 ms window.
  EXPECT_EQ(m_snapshots, before + 1) << "three activation changes within the interval";
  // 600 ms is past the 500 ms interval, so the next activation counts again.
  wxMilliSleep(600);
  Activate(true);
  EXPECT_EQ(m_snapshots, before + 2) << "one after it";
}

// A change that arrives during a rename waits for its end, so the edited row
// is still the one the editor belongs to.
TEST_F(RefreshTriggersTest, ChangeDuringARenameWaitsForItsEnd) {
  MainDialog* dialog = Open();
  PrinterList* list = dialog->GetPrintersList();
  Expand(RowOf(m_press->GetIdentity().ToIdString()));
  const int row = RowOf("{MINE}");
  ASSERT_GE(row, 0);
  // Sends the list's own editing events for the {MINE} cell in column 1, without opening a real
  // editor.
  auto send = [&](wxEventType type) {
    QvCcListEvent event(type, row, 1);
    event.SetEventObject(list);
    list->ProcessWindowEvent(event);
  };
  send(EVT_QVCC_LIST_TEXT_EDIT_STARTED);
  // The edit-start event alone puts the window in the busy state that holds changes back.
  ASSERT_TRUE(dialog->IsBusy());

  auto office = MakeLocalPrinterEntry(PrinterIdentity(u"Office", u"Office", PrinterKind::Local), m_plugin);
  // Office comes first in the snapshot, so applying the change would push {MINE} down a row; an
  // unchanged row therefore shows that nothing was rebuilt.
  m_printers = {office, m_press};
  const int before = m_snapshots;
  // The same entry point the follower calls when the server reports a change.
  dialog->OnPrintersChanged();
  PumpEvents();
  EXPECT_EQ(m_snapshots, before) << "not reconciled while the editor is open";
  EXPECT_LT(RowOf(office->GetIdentity().ToIdString()), 0);
  EXPECT_EQ(RowOf("{MINE}"), row);

  // The commit ends the busy state. The change held back is then applied exactly once, which the
  // snapshot count checks.
  send(EVT_QVCC_LIST_TEXT_EDIT_COMMITTED);
  EXPECT_FALSE(dialog->IsBusy());
  EXPECT_TRUE(PumpUntil([&] { return RowOf(office->GetIdentity().ToIdString()) >= 0; }))
      << "applied after it";
  EXPECT_EQ(m_snapshots, before + 1);
}

// The same through the list's own editor, with a change that moves the row
// under it: the name lands on the setting that was being renamed.
TEST_F(RefreshTriggersTest, RenameInTheEditorOutlastsAChangeThatMovesItsRow) {
  const std::string pressId = m_press->GetIdentity().ToIdString();
  // The stored printers: this window's own stores, and a setting another
  // user stored meanwhile ahead of the one being renamed.
  bool otherStored = false;
  // Each snapshot clones the core's current press, so names this window has already stored are
  // kept in what the reconcile sees. The clone keeps the added {OTHER} out of the core's own entry
  // until the reconcile.
  m_host.core.SetSnapshotSource([&] {
    ++m_snapshots;
    PrinterEntryPtr press = ClonePrinterEntry(*FindPrinterById(pressId, m_host.core.GetPrinters()));
    if (otherStored) {
      press->AddOrUpdateSetting("{OTHER}", u"Another", u"someone-else", Bytes("o"), SettingKind::User,
                                "{MINE}");
    }
    return PrinterEntryList{press};
  });
  MainDialog* dialog = Open();
  // The real list editor needs the window shown on screen.
  dialog->Show();
  ASSERT_TRUE(PumpUntil([&] { return dialog->IsShownOnScreen(); }));
  PrinterList* list = dialog->GetPrintersList();
  Expand(RowOf(pressId));
  PumpEvents();
  const int row = RowOf("{MINE}");
  ASSERT_GE(row, 0);
  // Selecting the row first makes the click on column 1 open the text editor instead of only
  // selecting.
  list->SelectRow(row, ListSelect::Focus, true);
  list->ClickCell(row, 1);
  ASSERT_TRUE(list->IsEditOpen());
  ASSERT_TRUE(dialog->IsBusy());
  // The editor is the list's child window named "text".
  auto* editor = wxDynamicCast(wxWindow::FindWindowByName("text", list), wxTextCtrl);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->GetValue(), "Mine");

  // No events are handled while the editor is open: a window of a test
  // running beside this one takes the focus, and losing it commits the edit.
  otherStored = true;
  const int before = m_snapshots;
  // Called while the real editor is open; no reconcile may happen and the editor must stay on its
  // row.
  dialog->OnPrintersChanged();
  EXPECT_EQ(m_snapshots, before) << "not reconciled while the editor is open";
  ASSERT_TRUE(list->IsEditOpen()) << "the editor is still on its row";
  EXPECT_EQ(RowOf("{MINE}"), row);

  // ChangeValue sets the text without sending a text-change event.
  editor->ChangeValue("Renamed");
  ASSERT_TRUE(list->FinishCellEdit(kEditCommit));
  // The pending change arrives only after the commit; pumping until {OTHER} shows waits for it.
  EXPECT_TRUE(PumpUntil([&] { return RowOf("{OTHER}") >= 0; })) << "applied after it";
  PumpEvents();
  EXPECT_EQ(m_snapshots, before + 1) << "once";
  // {OTHER} now holds the row the editor was opened on. The stored name on {MINE} below shows that
  // the rename went to the setting being edited, not to whatever setting now sits at that row.
  EXPECT_EQ(RowOf("{OTHER}"), row);
  EXPECT_EQ(RowOf("{MINE}"), row + 1) << "the new setting moved the renamed one down";
  const PrinterEntryPtr stored = FindPrinterById(pressId, m_host.core.GetPrinters());
  EXPECT_EQ(stored->FindSetting("{MINE}")->GetName(), u"Renamed");
  EXPECT_EQ(stored->FindSetting("{OTHER}")->GetName(), u"Another");
  EXPECT_EQ(list->GetCellText(RowOf("{MINE}"), 1).BeforeFirst('\n'), "Renamed");
  EXPECT_EQ(list->GetCellText(RowOf("{OTHER}"), 1).BeforeFirst('\n'), "Another");
}

// The same for a print run: a change that comes while the printer holds the
// job is applied once the run is over.
TEST_F(RefreshTriggersTest, ChangeDuringAPrintRunWaitsForItsEnd) {
  fs::create_directories(m_dir / "shared");
  // The shared-directory variable points into the scratch directory, so the files written during
  // this print run stay inside it.
  setenv("CORVADA_SHARED_DIR", (m_dir / "shared").c_str(), 1);
  LoopbackPrinter printer(4096);
  ASSERT_TRUE(printer.ok());
  // The real PJL plug-in is used, so the run sends actual job data to the loopback printer.
  const PluginHandlePtr pjl = GetPluginForLibrary(GENERIC_PJL_PLUGIN);
  ASSERT_TRUE(pjl && pjl->IsUsable());
  auto loop = MakeNetworkPrinterEntry(PrinterIdentity(u"Loop", u"127.0.0.1", PrinterKind::Network), pjl, Me(),
                                      static_cast<std::uint32_t>(printer.port()), 0, MacAddress{},
                                      u"Generic PJL Printer");
  ByteBuffer defaults;
  // The plug-in's settings for an empty name are stored as the default setting, which the print
  // run needs.
  ASSERT_TRUE(pjl->GetSettings(loop->GetIdentity(), u"", defaults));
  loop->AddOrUpdateSetting(std::string(kDefaultSettingId), u"", u"", defaults, SettingKind::Default);
  // Two reconciles: the first empty snapshot removes the fixture's press, then the loop printer is
  // added on its own.
  m_printers = {};  // the fixture's printer of the same address goes
  m_host.core.ReconcilePrinters();
  m_printers = {loop};
  m_host.core.ReconcilePrinters();
  std::vector<MessageBoxRequest> boxes;
  // Every message box is recorded and answered OK. An empty record at the end shows that no error
  // was reported.
  ScopedMessageBoxAnswerer answerer([&](const MessageBoxRequest& request) {
    boxes.push_back(request);
    return static_cast<int>(wxID_OK);
  });
  MainDialog* dialog = Open();
  // 16 << 20 is 16,777,216 bytes, enough that the transfer is still going while the printer holds
  // the connection and the timer takes its turns.
  dialog->AddFiles({m_dir.Write("large.ps", "%!PS\n" + std::string(16 << 20, 'x'))});
  // The print command sends to the selected printer row.
  dialog->GetPrintersList()->SelectRow(RowOf(loop->GetIdentity().ToIdString()), ListSelect::Focus, true);

  // Once the printer holds the job: the change, then a few more turns of the
  // run's event handling before the printer takes the rest.
  auto extra = MakeLocalPrinterEntry(PrinterIdentity(u"Extra", u"Extra", PrinterKind::Local), m_plugin);
  const std::string extraId = extra->GetIdentity().ToIdString();
  // before stays -1 until the change has been sent. The later assertion on it proves the timer saw
  // the printer holding the job.
  int before = -1, during = -1, turns = 0;
  bool busy = false, shownDuring = true;
  wxTimer timer;
  // PrintListedFiles returns only when the run ends, and the timer fires inside the event handling
  // the run does while it waits for the printer.
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (before < 0) {
      // The change is not sent until the printer is holding a connection, so it lands in the
      // middle of the run.
      if (printer.HeldConnections() == 0) return;
      busy = dialog->IsBusy();
      m_printers.push_back(extra);
      before = m_snapshots;
      dialog->OnPrintersChanged();
      return;
    }
    // Five more 20 ms ticks, about 100 ms, give the run time to apply the change if it wrongly did
    // so.
    if (++turns < 5) return;
    timer.Stop();
    during = m_snapshots;
    shownDuring = RowOf(extraId) >= 0;
    // Letting go of the connection lets the printer take the rest of the file, so the run can
    // finish.
    printer.Hold(false);
  });
  // Held before printing starts, so the printer accepts the connection but does not take the data.
  printer.Hold(true);
  timer.Start(20);
  dialog->PrintListedFiles();
  // Stops the timer and releases the printer in case the run ended before the timer did.
  timer.Stop();
  printer.Hold(false);

  ASSERT_GE(before, 0) << "the printer held the job";
  EXPECT_TRUE(busy);
  EXPECT_EQ(during, before) << "not reconciled while printing";
  EXPECT_FALSE(shownDuring);
  EXPECT_TRUE(boxes.empty()) << "the file was printed";
  EXPECT_FALSE(dialog->IsBusy());
  EXPECT_TRUE(PumpUntil([&] { return RowOf(extraId) >= 0; })) << "applied after the run";
  PumpEvents();
  EXPECT_EQ(m_snapshots, before + 1) << "once";
}

// A plug-in whose settings dialog runs the test's own step.
class HookedPlugin : public FakePluginHandle {
 public:
  using FakePluginHandle::FakePluginHandle;
  // Runs the test's hook while the window is inside the plug-in dialog, then returns false as a
  // cancelled dialog would, so nothing is stored.
  bool ShowSettingsDialog(const PrinterIdentity&, PluginWindowHandle, std::u16string&, ByteBuffer&,
                          bool) override {
    if (duringDialog) duringDialog();
    return false;
  }
  std::function<void()> duringDialog;
};

// The same for the plug-in dialog, over which no tip shows.
TEST_F(RefreshTriggersTest, ChangeDuringAPluginDialogWaitsForItsEnd) {
  LoopbackPrinter printer;
  auto plugin = std::make_shared<HookedPlugin>(0x3FF, u"");
  auto loopback = MakeNetworkPrinterEntry(PrinterIdentity(u"Loop", u"127.0.0.1", PrinterKind::Network),
                                          plugin, Me(), static_cast<std::uint32_t>(printer.port()), 0,
                                          MacAddress{}, u"Generic PJL Printer");
  m_printers = {loopback};
  m_host.core.ReconcilePrinters();
  MainDialog* dialog = Open();

  int added = 0;
  // This runs inside the plug-in dialog. An ASSERT here returns only from this lambda.
  auto change = [&] {
    ASSERT_TRUE(dialog->IsBusy());
    auto extra = MakeLocalPrinterEntry(
        PrinterIdentity(u"Extra", Utf8ToWide("Extra" + std::to_string(++added)), PrinterKind::Local), plugin);
    m_printers.push_back(extra);
    const int before = m_snapshots;
    dialog->OnPrintersChanged();
    PumpEvents();
    EXPECT_EQ(m_snapshots, before) << "not reconciled while busy";
    EXPECT_LT(RowOf(extra->GetIdentity().ToIdString()), 0);
    // No tip window may appear while the plug-in dialog is open.
    EXPECT_FALSE(dialog->GetFeatureTip().GetTipWindow());
  };
  auto applied = [&](const char* state) {
    EXPECT_FALSE(dialog->IsBusy()) << state;
    // The identifier is rebuilt with an empty first part, as the window identifies local printers,
    // and must match the last extra entry's row.
    const std::string id =
        PrinterIdentity(u"", Utf8ToWide("Extra" + std::to_string(added)), PrinterKind::Local).ToIdString();
    EXPECT_TRUE(PumpUntil([&] { return RowOf(id) >= 0; })) << state << ": applied after it";
  };

  plugin->duringDialog = [&] {
    // Tips are switched off for as long as the plug-in's dialog runs, and switched back on
    // afterwards.
    EXPECT_FALSE(dialog->GetFeatureTip().enabled) << "no tips over a plug-in dialog";
    change();
  };
  ByteBuffer data;
  // Goes through the hooked ShowSettingsDialog, so the change and its checks happen while the
  // dialog is open.
  dialog->EditSettingsWithPlugin(loopback->GetIdentity(), plugin, data, false, nullptr);
  EXPECT_TRUE(dialog->GetFeatureTip().enabled);
  applied("plug-in dialog");
}

// ---- The feature tip ----

TEST(FeatureTipBitmap, TableOfPairs) {
  const wxFont font = TipFont();
  // A 1×1 bitmap only to give the memory DC something to select, so that text can be measured.
  wxBitmap scratch(1, 1);
  wxMemoryDC dc(scratch);
  dc.SetFont(font);
  const std::vector<FeaturePair> pairs = {{u"Copies", u"2"}, {u"Document name", u"yes"}};
  // The key column is as wide as its widest key, "Document name"; the value column is as wide as
  // the wider of "2" and "yes".
  const int keyWidth = dc.GetTextExtent("Document name").GetWidth();
  const int valueWidth = std::max(dc.GetTextExtent("2").GetWidth(), dc.GetTextExtent("yes").GetWidth());
  // Each row is one character height plus 10 pixels of padding.
  const int rowHeight = dc.GetCharHeight() + 10;

  const wxBitmap bitmap = BuildFeatureTip(pairs, font);
  ASSERT_TRUE(bitmap.IsOk());
  // Each column gets 10 pixels on top of its text. For example, a 90-pixel key and a 20-pixel
  // value give 100 + 30 = 130 pixels.
  EXPECT_EQ(bitmap.GetWidth(), (keyWidth + 10) + (valueWidth + 10));
  EXPECT_EQ(bitmap.GetHeight(), 2 * rowHeight);
  const wxImage image = bitmap.ConvertToImage();
  // The colour the border is expected to have at all four corners.
  const wxColour border(255, 201, 14);
  const int right = bitmap.GetWidth() - 1;
  const int bottom = bitmap.GetHeight() - 1;
  for (const wxPoint& corner :
       {wxPoint(0, 0), wxPoint(right, 0), wxPoint(0, bottom), wxPoint(right, bottom)}) {
    // Colours are compared as strings, so a failure prints a readable colour.
    EXPECT_EQ(MemoryCanvas::PixelAt(image, corner.x, corner.y).GetAsString(), border.GetAsString())
        << corner.x << "," << corner.y;
  }
  const wxColour grey(240, 240, 240);
  // The line between the rows lies at y = rowHeight; x = 2 keeps the probe clear of the border.
  EXPECT_EQ(MemoryCanvas::PixelAt(image, 2, rowHeight), grey) << "the second row's top line";
  // The line between the columns lies at x = keyWidth + 10, the end of the key column.
  EXPECT_EQ(MemoryCanvas::PixelAt(image, keyWidth + 10, rowHeight / 2), grey) << "the column line";
  // Inside the first key cell, at its vertical middle, the background is white.
  EXPECT_EQ(MemoryCanvas::PixelAt(image, 2, rowHeight / 2), *wxWHITE);
  // The probe starts at keyWidth + 15 (the column line plus 5 pixels) and 5 pixels down. This
  // keeps the grid lines out, so any non-white pixel there is value text.
  EXPECT_GT(MemoryCanvas::CountPixelsOtherThan(image, wxRect(keyWidth + 15, 5, valueWidth, rowHeight - 10),
                                               *wxWHITE),
            0)
      << "the value is drawn in its column";

  // With no pairs the builder returns an invalid bitmap, which the window treats as no tip.
  EXPECT_FALSE(BuildFeatureTip({}, font).IsOk()) << "no pairs, no tip";
}

TEST(FeatureTipBitmap, WideValueIsWrappedAt550Pixels) {
  const wxFont font = TipFont();
  wxBitmap scratch(1, 1);
  wxMemoryDC dc(scratch);
  dc.SetFont(font);
  std::string value;
  while (dc.GetTextExtent(wxString::FromUTF8(value)).GetWidth() < 600) value += "word ";
  value.pop_back();
  const int keyWidth = dc.GetTextExtent("Note").GetWidth();

  const wxBitmap bitmap = BuildFeatureTip({{u"Note", Utf8ToWide(value)}}, font);
  ASSERT_TRUE(bitmap.IsOk());
  // The value column's width is what remains after the key column (keyWidth + 10) and the value's
  // own 10 pixels of padding.
  const int valueWidth = bitmap.GetWidth() - (keyWidth + 10) - 10;
  EXPECT_LE(valueWidth, 550);
  // The lower bound shows the wrapped lines are filled with words rather than broken after each
  // one.
  EXPECT_GT(valueWidth, 400);
  // Two or more text lines plus the row's 10 pixels of padding.
  EXPECT_GE(bitmap.GetHeight(), 2 * dc.GetCharHeight() + 10) << "two lines or more";
}

class FeatureTipTest : public RefreshTriggersTest {
 protected:
  void SetUp() override {
    RefreshTriggersTest::SetUp();
    // Every setting of the fake plug-in reports these two pairs, in the encoded form the tip
    // decodes.
    m_plugin->featureText = FeatureText({{"Copies", "2"}, {"Document name", "yes"}});
  }

  // Shows the window with the press expanded and the setting row in view.
  MainDialog* OpenShown() {
    MainDialog* dialog = Open();
    dialog->Show();
    EXPECT_TRUE(PumpUntil([&] { return dialog->IsShownOnScreen(); }));
    Expand(RowOf(m_press->GetIdentity().ToIdString()));
    PumpEvents();
    return dialog;
  }

  // The middle of a cell, in the list's client coordinates, as mouse events carry it.
  wxPoint CellPoint(int row, int column) {
    wxRect rect;
    EXPECT_TRUE(m_dialog->GetPrintersList()->GetCellRect(row, column, rect));
    return rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2);
  }

  // Sends a synthetic mouse event straight to the list, so that no real pointer is needed.
  void Mouse(wxEventType type, const wxPoint& point) {
    PrinterList* list = m_dialog->GetPrintersList();
    wxMouseEvent event(type);
    event.SetPosition(point);
    event.SetEventObject(list);
    list->ProcessWindowEvent(event);
  }

  // Null while no tip is shown.
  wxPopupWindow* Tip() { return m_dialog->GetFeatureTip().GetTipWindow(); }
};

TEST_F(FeatureTipTest, ShowsOverASettingsNameOnly) {
  MainDialog* dialog = OpenShown();
  PrinterList* list = dialog->GetPrintersList();
  FeatureTip& tip = dialog->GetFeatureTip();
  const int setting = RowOf("{MINE}");
  const int printer = RowOf(m_press->GetIdentity().ToIdString());

  const wxPoint over = CellPoint(setting, 1);
  Mouse(wxEVT_MOTION, over);
  ASSERT_NE(Tip(), nullptr);
  EXPECT_TRUE(Tip()->IsShown());
  // The tip's top-left corner sits at the pointer, converted to screen coordinates.
  EXPECT_EQ(Tip()->GetPosition(), list->ClientToScreen(over)) << "its corner at the pointer";
  // The tip's client area is exactly the bitmap for the decoded pairs in the dialog's font.
  EXPECT_EQ(Tip()->GetClientSize(),
            BuildFeatureTip({{u"Copies", u"2"}, {u"Document name", u"yes"}}, dialog->GetFont()).GetSize());
  // The tip must not take the focus, since losing focus closes the tip.
  EXPECT_FALSE(Tip()->HasFocus());
  // Moving within the same cell keeps the tip without building its bitmap again.
  const int builds = tip.GetBuildCount();
  Mouse(wxEVT_MOTION, over + wxPoint(1, 1));
  EXPECT_EQ(tip.GetBuildCount(), builds) << "the same cell is not built again";

  // Both a printer row and a setting's column 0 must close the tip.
  struct Case {
    const char* name;
    wxPoint point;
  } elsewhere[] = {
      {"a printer row", CellPoint(printer, 1)},
      {"another column", CellPoint(setting, 0)},
  };
  for (const Case& c : elsewhere) {
    SCOPED_TRACE(c.name);
    // The tip is shown again before each case, so its closing is caused by that case's move.
    Mouse(wxEVT_MOTION, over);
    ASSERT_NE(Tip(), nullptr);
    Mouse(wxEVT_MOTION, c.point);
    EXPECT_EQ(Tip(), nullptr);
  }

  Mouse(wxEVT_MOTION, over);
  ASSERT_NE(Tip(), nullptr);
  // Leaving the list closes the tip.
  Mouse(wxEVT_LEAVE_WINDOW, wxPoint(-5, -5));
  EXPECT_EQ(Tip(), nullptr) << "leave";

  Mouse(wxEVT_MOTION, over);
  ASSERT_NE(Tip(), nullptr);
  // Losing the focus closes the tip.
  wxFocusEvent killFocus(wxEVT_KILL_FOCUS, list->GetId());
  killFocus.SetEventObject(list);
  list->ProcessWindowEvent(killFocus);
  EXPECT_EQ(Tip(), nullptr) << "kill focus";

  // With tips switched off, a move over a setting's name shows nothing.
  tip.enabled = false;
  Mouse(wxEVT_MOTION, over);
  EXPECT_EQ(Tip(), nullptr) << "switched off";
  tip.enabled = true;

  // Moving to the printer row first makes the next move count as entering the cell anew.
  Mouse(wxEVT_MOTION, CellPoint(printer, 1));
  Mouse(wxEVT_MOTION, over);
  ASSERT_NE(Tip(), nullptr);
  // Settings built from now on carry no feature pairs.
  m_plugin->featureText.clear();
  auto plain = ClonePrinterEntry(*m_press);
  plain->AddOrUpdateSetting("{PLAIN}", u"Plain", Me(), Bytes("p"), SettingKind::User);
  m_printers = {plain};
  // Rebuilding the rows closes a tip still showing for the old rows.
  dialog->RefreshPrinters(true);
  EXPECT_EQ(Tip(), nullptr) << "the rows were built anew";
  Mouse(wxEVT_MOTION, CellPoint(RowOf("{PLAIN}"), 1));
  EXPECT_EQ(Tip(), nullptr) << "no pairs, no tip";
}

TEST_F(FeatureTipTest, StaysInsideTheWorkArea) {
  MainDialog* dialog = OpenShown();
  FeatureTip& tip = dialog->GetFeatureTip();
  // The work area of the first display, excluding any panels.
  const wxRect area = wxDisplay(0u).GetClientArea();
  // Asked to show at the area's bottom-right corner, a tip placed with its corner at the pointer
  // would lie wholly outside, so it must be moved back inside.
  tip.UpdateFeatureTip(RowOf("{MINE}"), 1, area.GetBottomRight());
  ASSERT_NE(Tip(), nullptr);
  const wxRect shown(Tip()->GetPosition(), Tip()->GetSize());
  EXPECT_TRUE(area.Contains(shown)) << shown.x << "," << shown.y << " " << shown.width << "x" << shown.height;
  // Moved back by exactly its own size, so it ends flush with that corner.
  EXPECT_EQ(shown.GetBottomRight(), area.GetBottomRight());
}

}  // namespace

}  // namespace corvada
