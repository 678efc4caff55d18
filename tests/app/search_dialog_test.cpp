// The printer search dialog against the private snmpd, with the reference
// plug-in offered through a companion drop-in and stores in scratch folders.
#include "app/gui/search_dialog.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/xrc/xmlres.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/gui/dravo_app_core.h"
#include "app/gui/translation_registry.h"
#include "common/system_services.h"
#include "common/text.h"
#include "controls/animated_button.h"
#include "controls/app_services.h"
#include "controls/control_xml_handlers.h"
#include "controls/dialog_helpers.h"
#include "controls/label_controls.h"
#include "controls/list_ctrl.h"
#include "controls/spin_ctrl.h"
#include "controls/text_ctrl.h"
#include "controls/xrc_resources.h"
#include "engine/config_persistence.h"
#include "tests/app/search_environment.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/snmpd_fixture.h"

namespace corvada {

namespace {

using namespace std::chrono_literals;

// A second printer agent of the fixture whose disabled port is disabledPort.
class ExtraAgent {
 public:
  // Starts a second agent through the fixture script in its own state folder and reads its port
  // from that folder. m_port stays 0 when the script fails, and callers check for that before
  // using it.
  ExtraAgent(const std::string& state, int disabledPort) : m_state(state) {
    // The variable exists only for the start call. It is removed right after, so later scripts,
    // including the stop in the destructor and the shared fixture, run without it.
    setenv("CORVADA_SNMPD_DISABLED_PORT", std::to_string(disabledPort).c_str(), 1);
    const std::string script = std::string(CORVADA_TEST_FIXTURES) + "/snmpd.sh";
    if (RunScript({script, "start", m_state}) == 0) m_port = SnmpdPort(m_state);
    unsetenv("CORVADA_SNMPD_DISABLED_PORT");
  }
  // Stops the agent in its state folder whatever the start returned. Copying is deleted so only
  // one object runs this stop for a folder.
  ~ExtraAgent() { RunScript({std::string(CORVADA_TEST_FIXTURES) + "/snmpd.sh", "stop", m_state}); }
  ExtraAgent(const ExtraAgent&) = delete;
  ExtraAgent& operator=(const ExtraAgent&) = delete;
  std::uint16_t port() const { return m_port; }

 private:
  std::string m_state;
  std::uint16_t m_port = 0;
};

// Resource registration is process-wide, so the static flag makes it happen once across all tests
// in the binary. The PNG handler is added only when none is registered, to avoid a duplicate.
void LoadResources() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxXmlResource::Get()->InitAllHandlers();
  InsertControlXmlHandlers();
  RegisterDialogResources();
  RegisterBitmapResources();
}

// Answers the dialog's two service queries with the fixture's owner frame and with true.
class OwnerServices : public AppServices {
 public:
  explicit OwnerServices(wxWindow* top) : m_top(top) {}
  wxWindow* GetAppTopWindow() const override { return m_top; }
  bool HasMainWindow() const override { return true; }

 private:
  wxWindow* m_top;
};

// The key=value lines of the stored network printer's group (values as stored).
std::map<std::string, std::string> StoredNetworkPrinter(const std::string& configRoot, std::string* group) {
  // Walks every .conf file under the root and returns the first group whose NetworkPrinter value
  // is 1. values is cleared at each header, so it only ever holds the current group's lines.
  for (const auto& file : std::filesystem::recursive_directory_iterator(configRoot)) {
    if (!file.is_regular_file() || file.path().extension() != ".conf") continue;
    std::ifstream in(file.path());
    std::string line, current;
    std::map<std::string, std::string> values;
    while (std::getline(in, line)) {
      // Strips a trailing carriage return so files with CRLF line endings parse the same.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line.front() == '[') {
        // A new header while the current group is the network printer stops reading, so values and
        // current still describe that group.
        if (values.count("NetworkPrinter") && values["NetworkPrinter"] == "1") break;
        current = line;
        values.clear();
        continue;
      }
      const auto equals = line.find('=');
      // Splits at the first '=' only, so base64 values ending in '=' padding stay whole.
      if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    // Also catches a network-printer group that ends the file, where no following header triggers
    // the break.
    if (values.count("NetworkPrinter") && values["NetworkPrinter"] == "1") {
      if (group) *group = current;
      return values;
    }
  }
  // With no network printer anywhere, the map is empty and group is untouched, so a lookup such as
  // stored["RawPort"] yields an empty string.
  return {};
}

class SearchDialogTestBase : public ::testing::Test {
 protected:
  // Both flags go to SearchEnvironment, which sets up the scratch stores and how the reference
  // plug-in is offered.
  explicit SearchDialogTestBase(bool withPlugin, bool inDriverDirectory = false)
      : m_environment(withPlugin, inDriverDirectory) {}

  // Fails early when the shared snmpd fixture reports no port. Otherwise it points the search at
  // loopback only, on that port.
  void SetUp() override {
    LoadResources();
    m_port = SnmpdPort(CORVADA_SNMPD_STATE);
    ASSERT_NE(m_port, 0) << "the snmpd fixture is not running";
    UseTargets({"127.0.0.1"});
  }
  void TearDown() override {
    // Stops any held search and clears the options before the owner frame goes, so neither carries
    // into the next test.
    GetPrinterSearchHolder().Stop(true);
    SetPrinterSearchOptions({});
    m_owner->Destroy();
    PumpEvents();
  }

  // Broadcast targets on loopback only, the agent's port, quick waits.
  void UseTargets(std::vector<std::string> targets, std::uint32_t discoveryWaitMs = 300) {
    PrinterSearchOptions options;
    options.snmp.snmpPort = m_port;
    options.snmp.httpPort = 9;
    options.snmp.snmpTimeoutMs = 300;
    options.discoveryWaitMs = discoveryWaitMs;
    // targets is captured by value, so the lambda stays valid after this call returns.
    options.broadcastTargets = [targets] { return targets; };
    SetPrinterSearchOptions(options);
  }

  DialogPtr<SearchDialog> Open() {
    // The dialog is parented to the owner frame and gets this fixture's core, services and
    // translations.
    DialogPtr<SearchDialog> dialog(new SearchDialog(m_owner, {&m_core, &m_services, &m_texts}));
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void.
    EXPECT_TRUE(dialog->IsCreated());
    return dialog;
  }

  template <class T>
  static T* Child(wxWindow* dialog, const char* name) {
    // dynamic_cast yields null when the name is missing or the window has another type, so callers
    // that dereference the result rely on both being right.
    return dynamic_cast<T*>(FindWindowByNameRecursive(name, dialog));
  }

  static bool SearchDone(SearchDialog& dialog) {
    // A search has ended when the holder is released and the search-again button is enabled again.
    // This returns false when PumpUntil gives up waiting.
    return PumpUntil([&] {
      return !GetPrinterSearchHolder().IsHeld() &&
             Child<AnimatedButton>(&dialog, "SEARCH_BTN_SEARCHAGAIN")->IsEnabled();
    });
  }

  static void ChooseAddress(SearchDialog& dialog, const wxString& address, int port) {
    auto* manual = Child<QvCcRadioButton>(&dialog, "SEARCH_RB_MANUALLYADDPRINTER");
    manual->SetValue(true, false);
    wxCommandEvent chosen(wxEVT_RADIOBUTTON, manual->GetId());
    chosen.SetEventObject(manual);
    // Processing the radio event directly makes the dialog react as to a user's choice, which
    // enables the manual fields before the address and port are set.
    manual->GetEventHandler()->ProcessEvent(chosen);
    Child<QvCcTextCtrl>(&dialog, "SEARCH_TXT_PRINTERIPADDRESS")->ChangeValue(address);
    Child<QvCcSpinCtrl>(&dialog, "SEARCH_SPIN_PORT")->SetValue(port);
  }

  static void Click(wxWindow* button) {
    // A failing ASSERT here returns from this helper only; the calling test continues.
    ASSERT_TRUE(button);
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    // Sends the button event straight to its handler, so the window need not be shown or focused.
    button->GetEventHandler()->ProcessEvent(click);
  }

  // Runs the dialog modally with act inside the loop; -1 when act did not end it.
  static int RunModal(SearchDialog& dialog, const std::function<void()>& act) {
    // CallAfter queues act to run once ShowModal's loop is running. act must end the modal itself,
    // for example through OK, Cancel or Close.
    dialog.CallAfter(act);
    // A one-shot 20 s timer ends a stuck modal loop with -1, so a failing act cannot hang the
    // test.
    wxTimer safety;
    safety.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (dialog.IsModal()) dialog.EndModal(-1);
    });
    safety.StartOnce(20000);
    return dialog.ShowModal();
  }

  // Clicks OK and returns the message it showed (empty for none).
  wxString ClickOk(SearchDialog& dialog) {
    // Only messages raised by this click count. The answerer appends each box's text, and the last
    // one is returned.
    m_messages.clear();
    Click(dialog.FindWindow(wxID_OK));
    return m_messages.empty() ? wxString() : m_messages.back();
  }

  // Declared first, so it is constructed before every other member and destroyed after them.
  SearchEnvironment m_environment;
  // The frame is destroyed in TearDown through Destroy, not by this member.
  wxFrame* m_owner = new wxFrame(nullptr, wxID_ANY, "owner");
  OwnerServices m_services{m_owner};
  TranslationRegistry m_texts;
  DravoAppCore m_core{nullptr};
  std::uint16_t m_port = 0;
  std::vector<wxString> m_messages;
  // Every message box during a test must be a captionless warning. Its text is recorded and it is
  // answered with OK, so no box blocks the loop.
  ScopedMessageBoxAnswerer m_answerer{[this](const MessageBoxRequest& request) {
    EXPECT_TRUE(request.caption.empty());
    EXPECT_EQ(request.style & wxICON_MASK, wxICON_WARNING);
    m_messages.push_back(request.message);
    return wxID_OK;
  }};
};

class SearchDialogTest : public SearchDialogTestBase {
 protected:
  SearchDialogTest() : SearchDialogTestBase(true) {}
};

TEST_F(SearchDialogTest, ListsAnAcceptedPrinterOnceAndShowsItsTexts) {
  ASSERT_TRUE(WriteReplaceModelName("Corvada Test Model X1=Generic PJL Printer"));
  // The same target twice: the printer must still be listed once.
  UseTargets({"127.0.0.1", "127.0.0.1"});
  m_owner->Show();
  auto dialog = Open();
  EXPECT_EQ(dialog->GetTitle(), "Add Printer");
  EXPECT_GE(dialog->GetSize().x, 650);
  EXPECT_GE(dialog->GetSize().y, 300);
  auto* button = Child<AnimatedButton>(dialog.get(), "SEARCH_BTN_SEARCHAGAIN");
  EXPECT_TRUE(button->IsAnimating()) << "the search starts with the dialog";
  EXPECT_EQ(button->GetLabel(), "Stop searching");
  ASSERT_TRUE(SearchDone(*dialog));
  EXPECT_EQ(button->GetLabel(), "Search again");

  auto* list = Child<QvCcListCtrl>(dialog.get(), "SEARCH_LST_PRINTERS");
  EXPECT_EQ(list->GetColumnTitle(0), "IP Address");
  EXPECT_EQ(list->GetColumnTitle(1), "Printer Name");
  EXPECT_EQ(list->GetColumnTitle(2), "Device Name");
  ASSERT_EQ(list->GetRowCount(), 1);
  EXPECT_EQ(list->GetCellText(0, 0), "127.0.0.1");
  EXPECT_EQ(list->GetCellText(0, 1), "Office Printer 7");
  EXPECT_EQ(list->GetCellText(0, 2), "Corvada Test Model X1");
  // With no row selected, OK stays disabled.
  EXPECT_FALSE(dialog->FindWindow(wxID_OK)->IsEnabled()) << "no row selected";
  list->SelectRow(0, ListSelect::Select, true);
  // OK may be enabled only by later events from the selection, hence the pumping.
  EXPECT_TRUE(PumpUntil([&] { return dialog->FindWindow(wxID_OK)->IsEnabled(); }));

  // Searching again identifies the listed printer again: still one row.
  Click(button);
  EXPECT_TRUE(button->IsAnimating());
  ASSERT_TRUE(SearchDone(*dialog));
  // Still one row after the second search.
  EXPECT_EQ(list->GetRowCount(), 1);
}

// With no model-name replacement, the agent's model matches no plug-in, so the finished search
// lists nothing.
TEST_F(SearchDialogTest, WithoutTheReplacementThePrinterIsNotListed) {
  auto dialog = Open();
  ASSERT_TRUE(SearchDone(*dialog));
  EXPECT_EQ(Child<QvCcListCtrl>(dialog.get(), "SEARCH_LST_PRINTERS")->GetRowCount(), 0);
}

TEST_F(SearchDialogTest, SearchAgainWhileSearchingOnlyStopsAndEscapeClosesAfterTheSearch) {
  // Only a cancel ends a search that listens this long.
  UseTargets({"127.0.0.1"}, 600000);
  auto dialog = Open();
  auto* button = Child<AnimatedButton>(dialog.get(), "SEARCH_BTN_SEARCHAGAIN");
  ASSERT_TRUE(GetPrinterSearchHolder().IsHeld());
  // Clicking while a search runs cancels it instead of restarting it.
  Click(button);
  EXPECT_FALSE(button->IsEnabled()) << "disabled until the search reports its end";
  ASSERT_TRUE(SearchDone(*dialog));
  EXPECT_FALSE(GetPrinterSearchHolder().IsHeld()) << "no second search started";
  EXPECT_FALSE(button->IsAnimating());

  Click(button);
  ASSERT_TRUE(GetPrinterSearchHolder().IsHeld());
  // Escape during a running search closes the dialog with wxID_CLOSE and releases the search.
  const int result = RunModal(*dialog, [&] {
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = WXK_ESCAPE;
    key.SetEventObject(dialog.get());
    dialog->GetEventHandler()->ProcessEvent(key);
  });
  EXPECT_EQ(result, wxID_CLOSE);
  EXPECT_FALSE(GetPrinterSearchHolder().IsHeld());

  auto closed = Open();
  ASSERT_TRUE(GetPrinterSearchHolder().IsHeld());
  // Closing the window also returns wxID_CLOSE and stops the search that began with the dialog.
  EXPECT_EQ(RunModal(*closed, [&] { closed->Close(); }), wxID_CLOSE);
  EXPECT_FALSE(GetPrinterSearchHolder().IsHeld());
}

TEST_F(SearchDialogTest, DestroyedDuringASearch) {
  UseTargets({"127.0.0.1"}, 600000);
  auto dialog = Open();
  ASSERT_TRUE(GetPrinterSearchHolder().IsHeld());
  dialog.reset();
  // Lets events posted by the destroyed dialog and the ending search run before the release is
  // awaited.
  PumpEvents();
  EXPECT_TRUE(PumpUntil([] { return !GetPrinterSearchHolder().IsHeld(); }));
  PumpEvents();
}

TEST_F(SearchDialogTest, AddsByAddressAfterChecksAndRefusesItAgain) {
  ASSERT_TRUE(WriteReplaceModelName("Corvada Test Model X1=Generic PJL Printer"));
  auto dialog = Open();
  ASSERT_TRUE(SearchDone(*dialog));
  std::vector<wxString> refusals;
  // Three attempts in one modal run. The empty address and the padded address with port 9101 are
  // both refused. Only the third, with no message, ends the modal with OK.
  const int result = RunModal(*dialog, [&] {
    ChooseAddress(*dialog, "", 9100);
    // OK is enabled as soon as the manual choice is made, even with an empty address. The checks
    // happen on the click.
    EXPECT_TRUE(dialog->FindWindow(wxID_OK)->IsEnabled());
    refusals.push_back(ClickOk(*dialog));
    ChooseAddress(*dialog, " 127.0.0.1 ", 9101);
    refusals.push_back(ClickOk(*dialog));
    ChooseAddress(*dialog, "127.0.0.1", 9100);
    refusals.push_back(ClickOk(*dialog));
  });
  EXPECT_EQ(result, wxID_OK);
  EXPECT_EQ(refusals, (std::vector<wxString>{
                          "The printer cannot be connected.",
                          "Error at printer \"127.0.0.1\". This is not a valid printer port number.",
                          "",
                      }));

  std::string group;
  auto stored = StoredNetworkPrinter(m_environment.root().path(), &group);
  // The stored group's header begins with "[JobSettings/Printer".
  EXPECT_EQ(group.rfind("[JobSettings/Printer", 0), 0u) << group;
  // A network printer's name carries its address: "Office Printer 7 / 127.0.0.1".
  EXPECT_EQ(stored["DisplayName"], "T2ZmaWNlIFByaW50ZXIgNyAvIDEyNy4wLjAuMQ==");
  EXPECT_EQ(stored["PrinterId"], "TlRXUktfTVFBeUFEY0FMZ0F3QUM0QU1BQXVBREVB");
  // RawPort and WoLTimeout are stored as plain numbers, not base64.
  EXPECT_EQ(stored["RawPort"], "9100");
  EXPECT_EQ(stored["WoLTimeout"], "180");
  EXPECT_EQ(stored["MacAddress"], "MDA6MUI6QTk6RkY6MEE6MDE=");
  EXPECT_EQ(stored["DeviceModelName"], "R2VuZXJpYyBQSkwgUHJpbnRlcg==");
  // PrinterOwner is the base64 of the name of the user running the test.
  EXPECT_EQ(stored["PrinterOwner"], Base64Encode(GetCurrentUserName()));

  dialog = Open();
  ASSERT_TRUE(SearchDone(*dialog));
  const int again = RunModal(*dialog, [&] {
    ChooseAddress(*dialog, "127.0.0.1", 9100);
    // The same address and port are refused as already registered, and Cancel returns wxID_CLOSE,
    // so the core keeps one printer.
    EXPECT_EQ(ClickOk(*dialog), "The selected printer is already registered.");
    Click(dialog->FindWindow(wxID_CANCEL));
  });
  EXPECT_EQ(again, wxID_CLOSE);
  EXPECT_EQ(m_core.GetPrinters().size(), 1u);
}

// The fixture's disabled port 515 is below what the port field accepts: an
// agent of its own reports 1515 disabled.
TEST_F(SearchDialogTest, DisabledPortIsAddedWithAWarning) {
  ASSERT_TRUE(WriteReplaceModelName("Corvada Test Model X1=Generic PJL Printer"));
  // The extra agent's state lives under the scratch root. m_port is switched to it before
  // UseTargets, so the search queries this agent instead of the shared one.
  ExtraAgent agent(m_environment.root() / "agent", 1515);
  ASSERT_NE(agent.port(), 0);
  m_port = agent.port();
  UseTargets({"127.0.0.1"});
  auto dialog = Open();
  ASSERT_TRUE(SearchDone(*dialog));
  wxString warning;
  const int result = RunModal(*dialog, [&] {
    ChooseAddress(*dialog, "127.0.0.1", 1515);
    warning = ClickOk(*dialog);
  });
  EXPECT_EQ(result, wxID_OK);
  // The disabled port draws a warning, yet the modal still ends with OK and the port is stored.
  EXPECT_EQ(warning, "Error at printer \"127.0.0.1\": The selected port \"1515\" not available.");
  EXPECT_EQ(StoredNetworkPrinter(m_environment.root().path(), nullptr)["RawPort"], "1515");
}

class SearchDialogWithoutPluginTest : public SearchDialogTestBase {
 protected:
  SearchDialogWithoutPluginTest() : SearchDialogTestBase(false) {}
};

// Without a plug-in, OK stays disabled even with a manual address. The connection fields are
// hidden and four note labels are shown instead.
TEST_F(SearchDialogWithoutPluginTest, KeepsOkDisabledAndShowsTheNotes) {
  auto dialog = Open();
  ChooseAddress(*dialog, "127.0.0.1", 9100);
  EXPECT_FALSE(dialog->FindWindow(wxID_OK)->IsEnabled());
  for (const char* name : {"SEARCH_GRP_CONNECTIONDETAILS", "SEARCH_LBL_PORT", "SEARCH_SPIN_PORT",
                           "SEARCH_LBL_WAKETIMEOUT", "SEARCH_SPIN_WAKETIMEOUT"}) {
    wxWindow* window = FindWindowByNameRecursive(name, dialog.get());
    ASSERT_TRUE(window) << name;
    EXPECT_FALSE(window->IsShown()) << name;
  }
  const char* notes[] = {"Please note:", "No compatible printer driver software was found.",
                         "You will not be able to use major functions of the software.",
                         "Please consult your manual of how to install compatible printer driver software."};
  for (int i = 0; i < 4; ++i) {
    auto* note = Child<wxStaticText>(dialog.get(), ("SEARCH_LBL_NOTE_" + std::to_string(i + 1)).c_str());
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->IsShown());
    wxString shown = note->GetLabel();
    // Labels may wrap with line breaks, so newlines become spaces before comparing.
    shown.Replace("\n", " ");
    EXPECT_EQ(shown, notes[i]);
  }
}

// A fresh install: no printer uses a plug-in yet and no companion offers one,
// only the driver directory holds the reference plug-in. The search finds the
// printer it serves, and the printer is added with that plug-in.
class SearchDialogFreshInstallTest : public SearchDialogTestBase {
 protected:
  // The plug-in is present and placed in the environment's driver directory only.
  SearchDialogFreshInstallTest() : SearchDialogTestBase(true, true) {}
};

TEST_F(SearchDialogFreshInstallTest, AddsANetworkPrinterServedByTheDriverDirectory) {
  ASSERT_TRUE(WriteReplaceModelName("Corvada Test Model X1=Generic PJL Printer"));
  auto dialog = Open();
  ASSERT_TRUE(SearchDone(*dialog));
  auto* list = Child<QvCcListCtrl>(dialog.get(), "SEARCH_LST_PRINTERS");
  ASSERT_EQ(list->GetRowCount(), 1);
  EXPECT_EQ(list->GetCellText(0, 2), "Corvada Test Model X1");
  list->SelectRow(0, ListSelect::Select, true);
  const int result = RunModal(*dialog, [&] {
    // Waits inside the modal loop, since OK may be enabled only by events that follow the
    // selection.
    EXPECT_TRUE(PumpUntil([&] { return dialog->FindWindow(wxID_OK)->IsEnabled(); }));
    EXPECT_EQ(ClickOk(*dialog), "");
  });
  EXPECT_EQ(result, wxID_OK);
  ASSERT_EQ(m_core.GetPrinters().size(), 1u);
  ASSERT_TRUE(m_core.GetPrinters().front()->GetPlugin());
  // The printer must use the driver directory's copy under the scratch root, both in memory and,
  // base64 encoded, in the store.
  const std::string driver = m_environment.root() / "drivers/libcorvada-generic-pjl.so";
  EXPECT_EQ(m_core.GetPrinters().front()->GetPlugin()->GetLibraryPath(), driver);
  EXPECT_EQ(StoredNetworkPrinter(m_environment.root().path(), nullptr)["LibraryPath"], Base64Encode(driver));
}

}  // namespace

}  // namespace corvada
