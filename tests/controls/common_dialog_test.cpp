/*
 * Tests CommonDialog's modal behaviour through ConfigurationDialog and plain CommonDialog
 * instances built from the test XRC panels. Every way out of ShowModal must re-enable the owner
 * windows. EndModalOnCloseId must end only with close, OK or Cancel. The stay-on-top style must be
 * touched only when missing, and sizing, the OK button and the help button must follow what is
 * asked of them. RunModal drives each modal run: it queues the test's action with CallAfter so the
 * action runs inside the loop, and a one-shot timer ends any run the action left open. The file
 * ends with checks of MoveRadioSelection and DialogOpenScope.
 */
#include "controls/common_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/paths.h"
#include "controls/dialog_helpers.h"
#include "controls/help_topics.h"
#include "controls/label_controls.h"
#include "platform/gui/help.h"
#include "tests/controls/dialog_doubles.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

// A dialog whose buttons a test sets itself.
class PlainDialog : public CommonDialog {
 public:
  using CommonDialog::CommonDialog;
  using CommonDialog::SetHelpButton;
};

// What a modal run saw from inside its loop, and how it ended.
struct ModalRun {
  // Holds ShowModal's return value, which is -1 when the safety timer had to end the loop.
  int result = 0;
  // Both flags are read by the queued callback, so they show the owners' state while the loop
  // runs, not before it starts or after it ends.
  bool topDisabledInside = false;
  bool outerDisabledInside = false;
};

// Runs the dialog modally; act runs inside the loop. A dialog that act fails
// to end is ended with -1 so that a broken test cannot hang.
ModalRun RunModal(CommonDialog& dialog, const OwnerWindows& owners, const std::function<void()>& act) {
  // The lambdas below capture run and dialog by reference, which is sound because both are used
  // only while ShowModal blocks in this frame.
  ModalRun run;
  // CallAfter queues the call, and only ShowModal's event loop dispatches it. That is why the
  // disabled checks and the action both see the dialog already modal.
  dialog.CallAfter([&] {
    run.topDisabledInside = !owners.main->IsThisEnabled();
    run.outerDisabledInside = !owners.outer->IsThisEnabled();
    act();
  });
  // The timer is local and is stopped before returning, so its handler, which refers to dialog,
  // cannot fire once this frame is gone.
  wxTimer safety;
  safety.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    // The IsModal check keeps a run that the action already ended from being ended a second time
    // with -1.
    if (dialog.IsModal()) dialog.EndModal(-1);
  });
  // wxTimer counts in milliseconds, so a hung run is cut off after ten seconds.
  safety.StartOnce(10000);
  run.result = dialog.ShowModal();
  safety.Stop();
  return run;
}

class CommonDialogTest : public ::testing::Test {
 protected:
  // LoadTestDialogPanels must run before any ConfigurationDialog is built, because its constructor
  // creates the dialog from those panels. Members are constructed before SetUp, so owners.main
  // already exists when it becomes the services' top window.
  void SetUp() override {
    LoadTestDialogPanels();
    app.top = owners.main;
  }
  FakeAppServices app;
  OwnerWindows owners;
};

// Every way out of the modal loop leaves the main window and its own parent
// window usable again, including a way that skips ReenableOwner.
TEST_F(CommonDialogTest, EveryWayOutEnablesTheOwnerWindowsAgain) {
  // The how field labels the trace, panel picks the XRC panel, act leaves the modal loop one
  // particular way, and expected is the return code that way should give.
  struct Case {
    const char* how;
    const char* panel;
    std::function<void(ConfigurationDialog&)> act;
    int expected;
  };
  // The page end request is queued, so the modal loop delivers it to ConfigurationDialog's
  // handler, which ends with wxID_OK. NoCancelPanel has no Cancel button for Escape to press, yet
  // wxID_CANCEL is still expected.
  const std::vector<Case> cases = {
      {"OK", "TestDialogPanel", [](ConfigurationDialog& d) { ClickButton(d.FindWindow(wxID_OK)); }, wxID_OK},
      {"Cancel", "TestDialogPanel", [](ConfigurationDialog& d) { ClickButton(d.FindWindow(wxID_CANCEL)); },
       wxID_CANCEL},
      {"Escape presses Cancel", "TestDialogPanel", [](ConfigurationDialog& d) { PressEscape(&d); },
       wxID_CANCEL},
      {"page end request", "TestDialogPanel",
       [](ConfigurationDialog& d) { d.page->NotifyPageState(kConfigPageEndRequest, d.page->GetClassInfo()); },
       wxID_OK},
      {"close box", "TestDialogPanel", [](ConfigurationDialog& d) { d.Close(); }, wxID_CANCEL},
      {"Escape without Cancel closes", "NoCancelPanel", [](ConfigurationDialog& d) { PressEscape(&d); },
       wxID_CANCEL},
      {"EndModal without ReenableOwner", "TestDialogPanel",
       [](ConfigurationDialog& d) { d.EndModal(wxID_CLOSE); }, wxID_CLOSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // Each case gets a new dialog, so no state left by one way out can hide a fault in the next.
    DialogPtr<ConfigurationDialog> dialog(new ConfigurationDialog(owners.main, &app, c.panel));
    ASSERT_TRUE(dialog->IsCreated());
    const ModalRun run = RunModal(*dialog, owners, [&] { c.act(*dialog); });
    EXPECT_EQ(run.result, c.expected);
    // Each case must first see both frames disabled during the run and then see both enabled after
    // it.
    EXPECT_TRUE(run.topDisabledInside);
    EXPECT_TRUE(run.outerDisabledInside);
    EXPECT_TRUE(owners.main->IsThisEnabled());
    EXPECT_TRUE(owners.outer->IsThisEnabled());
  }
}

TEST_F(CommonDialogTest, WindowsDisabledBeforeTheDialogStayDisabled) {
  // A window someone else disabled is not this dialog's to enable.
  owners.outer->Enable(false);
  DialogPtr<ConfigurationDialog> dialog(new ConfigurationDialog(owners.main, &app));
  const ModalRun run = RunModal(*dialog, owners, [&] {
    // ReenableOwner takes effect at once while the dialog is still modal; the main frame is
    // enabled before the loop ends.
    dialog->ReenableOwner();
    EXPECT_TRUE(owners.main->IsThisEnabled());
    dialog->EndModalOnCloseId(wxID_OK);
  });
  EXPECT_EQ(run.result, wxID_OK);
  EXPECT_TRUE(owners.main->IsThisEnabled());
  // The outer frame keeps the disabled state it had before the run.
  EXPECT_FALSE(owners.outer->IsThisEnabled());
  // Undoes this test's own change before the fixture destroys the frames.
  owners.outer->Enable(true);
}

TEST_F(CommonDialogTest, WithoutOwnerNothingIsDisabled) {
  DialogPtr<CommonDialog> dialog(new CommonDialog(nullptr));
  // The dialog is created with the main frame as parent, yet the flags show neither frame
  // disabled. Disabling therefore follows the app services (here null), not the parent window.
  ASSERT_TRUE(dialog->CreateFromXrc(owners.main, "NoCancelPanel"));
  const ModalRun run = RunModal(*dialog, owners, [&] { dialog->EndModalOnCloseId(wxID_CLOSE); });
  EXPECT_EQ(run.result, wxID_CLOSE);
  EXPECT_FALSE(run.topDisabledInside);
  EXPECT_FALSE(run.outerDisabledInside);
}

TEST_F(CommonDialogTest, EndModalOnCloseIdEndsOnlyWithTheDialogsEndCodes) {
  // The ids that end are exactly the three close codes; wxID_APPLY, wxID_YES and 0 must leave the
  // dialog modal.
  struct Case {
    int id;
    bool ends;
  };
  const std::vector<Case> cases = {
      {wxID_CLOSE, true},  {wxID_OK, true},   {wxID_CANCEL, true},
      {wxID_APPLY, false}, {wxID_YES, false}, {0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    DialogPtr<ConfigurationDialog> dialog(new ConfigurationDialog(owners.main, &app));
    // Before ShowModal no id ends anything, not even the close codes.
    EXPECT_FALSE(dialog->EndModalOnCloseId(c.id)) << "not modal yet";
    bool ended = false;
    bool stillModal = false;
    const ModalRun run = RunModal(*dialog, owners, [&] {
      ended = dialog->EndModalOnCloseId(c.id);
      stillModal = dialog->IsModal();
      // When the id did not end the loop, the action ends it with 1234, which none of the case ids
      // equals, so run.result shows which path closed the loop.
      if (!ended) dialog->EndModal(1234);
    });
    EXPECT_EQ(ended, c.ends);
    EXPECT_EQ(stillModal, !c.ends);
    EXPECT_EQ(run.result, c.ends ? c.id : 1234);
  }
}

// Counts style changes, which is how the stay-on-top toggle shows.
class StyleCountingDialog : public CommonDialog {
 public:
  using CommonDialog::CommonDialog;
  // Every style change passes through here, so the count covers both adding and removing
  // wxSTAY_ON_TOP.
  void SetWindowStyleFlag(long style) override {
    ++styleChanges;
    CommonDialog::SetWindowStyleFlag(style);
  }
  int styleChanges = 0;
};

TEST_F(CommonDialogTest, StayOnTopIsToggledOnlyWhenTheDialogLacksIt) {
  for (const bool stayOnTop : {false, true}) {
    SCOPED_TRACE(stayOnTop);
    DialogPtr<StyleCountingDialog> dialog(new StyleCountingDialog(&app));
    ASSERT_TRUE(dialog->Create(owners.main, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                               kCommonDialogStyle | (stayOnTop ? wxSTAY_ON_TOP : 0)));
    // Counting starts from zero after Create, so only changes made around the modal run are
    // counted.
    dialog->styleChanges = 0;
    RunModal(*dialog, owners, [&] { dialog->EndModalOnCloseId(wxID_OK); });
    // Without the flag there are two changes, one adding it for the run and one removing it
    // afterwards, and HasFlag confirms it is gone. With the flag already set there are none.
    EXPECT_EQ(dialog->styleChanges, stayOnTop ? 0 : 2);
    EXPECT_EQ(dialog->HasFlag(wxSTAY_ON_TOP), stayOnTop);
  }
}

TEST_F(CommonDialogTest, CreateFromXrcFailsForAMissingPanel) {
  DialogPtr<ConfigurationDialog> dialog(new ConfigurationDialog(owners.main, &app, "NoSuchPanel"));
  EXPECT_FALSE(dialog->IsCreated());
  // With a null AppServices the constructor returns before CreateFromXrc, so no native window is
  // ever made.
  DialogPtr<ConfigurationDialog> ownerless(new ConfigurationDialog(owners.main, nullptr));
  EXPECT_FALSE(ownerless->IsCreated());
  EXPECT_EQ(ownerless->GetHandle(), nullptr);
}

TEST_F(CommonDialogTest, InitialSizeIsTheLargerOfTheGivenAndTheNeededSize) {
  DialogPtr<CommonDialog> dialog(new CommonDialog(&app));
  ASSERT_TRUE(
      dialog->Create(owners.main, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, kCommonDialogStyle));
  auto* content = new wxPanel(dialog.get());
  // The content needs 500 wide and 30 high.
  content->SetMinSize(wxSize(500, 30));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(content, 1, wxEXPAND);
  dialog->SetSizer(sizer);

  // Asked for 300x200 with content needing 500x30, the width rises to at least 500 and the height
  // stays 200, because 30 is already below it.
  dialog->SetInitialSizeAtLeast(wxSize(300, 200));
  // Wider than asked because the content needs it; as high as asked.
  const wxSize size = dialog->GetSize();
  // GE rather than EQ, because the frame around the client area can add width beyond the
  // content's.
  EXPECT_GE(size.x, 500);
  EXPECT_EQ(size.y, 200);
  // The library makes the initial size the minimum too, so neither dimension
  // can be shrunk below what the dialog opened with.
  EXPECT_EQ(dialog->GetMinSize(), size);
}

// A framed group's controls take the room the window gives them; made larger
// and measured again (a language change), the window can still be made as
// small as before.
TEST_F(CommonDialogTest, MinimumStaysTheLayoutsAfterTheWindowWasEnlarged) {
  DialogPtr<CommonDialog> dialog(new CommonDialog(&app));
  ASSERT_TRUE(
      dialog->Create(owners.main, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, kCommonDialogStyle));
  // Controls inside a wxStaticBoxSizer are children of its static box, which is why both the panel
  // and the label are created on GetStaticBox().
  auto* group = new wxStaticBoxSizer(wxVERTICAL, dialog.get(), "Group");
  auto* content = new wxPanel(group->GetStaticBox());
  content->SetMinSize(wxSize(200, 100));
  group->Add(content, 1, wxEXPAND);
  auto* label = new wxStaticText(group->GetStaticBox(), wxID_ANY, "Files");
  group->Add(label);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(group, 1, wxEXPAND);
  dialog->SetSizer(sizer);
  dialog->UpdateMinimumSize();
  const wxSize minimum = dialog->GetMinSize();
  // Asserted so the later equality means something: the minimum must lie clearly below the width
  // the content will reach once the window is enlarged.
  ASSERT_LT(minimum.x, 400);

  dialog->SetSize(wxSize(700, 500));
  dialog->Layout();
  // After enlarging to 700x500, the content has grown past 400 wide, so a minimum taken from
  // current sizes would now be larger.
  ASSERT_GT(content->GetSize().x, 400);
  // A new label text, as a language change brings, followed by a fresh measure.
  label->SetLabel("Dateien");
  dialog->UpdateMinimumSize();
  // The minimum stays at the layout's own value and does not jump to the enlarged content size,
  // and the window keeps its 700x500.
  EXPECT_EQ(dialog->GetMinSize(), minimum);
  EXPECT_EQ(dialog->GetSize(), wxSize(700, 500));
}

TEST_F(CommonDialogTest, OkButtonFollowsTheRequestedState) {
  DialogPtr<ConfigurationDialog> dialog(new ConfigurationDialog(owners.main, &app));
  wxWindow* ok = dialog->GetOkButton();
  // Repeating each state checks that setting a value the button already has leaves it where it is.
  for (const bool disabled : {true, true, false, false, true}) {
    dialog->SetOkButtonDisabled(disabled);
    EXPECT_EQ(ok->IsThisEnabled(), !disabled);
  }
  DialogPtr<CommonDialog> withoutOk(new CommonDialog(&app));
  // This CommonDialog has no OK button, so the call has nothing to act on.
  withoutOk->SetOkButtonDisabled(true);  // nothing to change, nothing to break
}

class HelpButtonTest : public CommonDialogTest {
 protected:
  void SetUp() override {
    CommonDialogTest::SetUp();
    // The process id in the directory name keeps parallel test processes from sharing or deleting
    // each other's files.
    m_dir = std::filesystem::temp_directory_path() / ("dialog-help-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
    std::ofstream(m_dir / "Hot_Folder_en.htb") << "a book";
    ::setenv(kModulePathVariable, (m_dir / "Corvada Hot Folder").c_str(), 1);
    // The viewer is replaced with a recorder that reports success; the previous viewer is kept so
    // TearDown can put it back.
    m_previous = SetHelpViewer(
        [this](wxWindow* owner, int command, const std::string& file, const std::string& topic) {
          requests.push_back({owner, command, file, topic});
          return true;
        });
  }
  // Restores the help viewer, clears the environment variable and deletes the temporary directory,
  // undoing each step of SetUp.
  void TearDown() override {
    SetHelpViewer(std::move(m_previous));
    ::unsetenv(kModulePathVariable);
    std::filesystem::remove_all(m_dir);
  }
  struct Request {
    wxWindow* owner;
    int command;
    std::string file;
    std::string topic;
  };
  std::vector<Request> requests;
  std::filesystem::path m_dir;
  HelpViewer m_previous;
};

TEST_F(HelpButtonTest, HelpOpensOnlyWithButtonTopicOwnerAndMainWindow) {
  struct Case {
    const char* what;
    bool withOwner;
    bool mainWindow;
    const char* topic;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"all present", true, true, kHelpTopicJobHistory, true},
      {"empty topic", true, true, "", false},
      {"no main window (tray only)", true, false, kHelpTopicJobHistory, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    requests.clear();
    // Setting mainWindow to false makes HasMainWindow report false, as when only a tray icon
    // exists.
    app.mainWindow = c.mainWindow;
    DialogPtr<ConfigurationDialog> dialog(new ConfigurationDialog(owners.main, &app));
    dialog->SetHelpTopic(c.topic);
    dialog->SetHelpTopic(c.topic);  // set twice, still one request per click
    ClickButton(dialog->GetHelpButton());
    // ASSERT rather than EXPECT, so requests[0] is read only when exactly one request was
    // recorded.
    ASSERT_EQ(requests.size(), c.opens ? 1u : 0u);
    if (c.opens) {
      EXPECT_EQ(requests[0].owner, dialog.get());
      EXPECT_EQ(requests[0].command, kHelpDisplayTopic);
      // The book is expected in the directory that contains the path set in kModulePathVariable,
      // not inside that path.
      EXPECT_EQ(requests[0].file, (m_dir / "Hot_Folder_en.htb").string());
      // kHelpTopicJobHistory is expected to reach the viewer as the page name "jobhistory.htm".
      EXPECT_EQ(requests[0].topic, "jobhistory.htm");
    }
  }
  // Restores the default for the ownerless check below.
  app.mainWindow = true;

  // An ownerless dialog with a help button opens nothing.
  requests.clear();
  // PlainDialog re-exports SetHelpButton, so this dialog can have a help button even though it has
  // no app services.
  DialogPtr<PlainDialog> ownerless(new PlainDialog(nullptr));
  ASSERT_TRUE(ownerless->CreateFromXrc(owners.main, "TestDialogPanel"));
  ownerless->SetHelpButton(FindWindowByNameRecursive("TEST_BTN_HELP", ownerless.get()));
  ownerless->SetHelpTopic(kHelpTopicJobHistory);
  ClickButton(ownerless->GetHelpButton());
  EXPECT_TRUE(requests.empty());
}

TEST_F(HelpButtonTest, TopicWithoutHelpButtonIsNotKept) {
  DialogPtr<CommonDialog> dialog(new CommonDialog(&app));
  ASSERT_TRUE(dialog->CreateFromXrc(owners.main, "TestDialogPanel"));
  dialog->SetHelpTopic(kHelpTopicJobHistory);
  // Without a help button the topic is dropped rather than kept for later.
  EXPECT_EQ(dialog->GetHelpTopic(), "");
  ClickButton(FindWindowByNameRecursive("TEST_BTN_HELP", dialog.get()));
  EXPECT_TRUE(requests.empty());
}

TEST(MoveRadioSelection, MovesOnlyASelectionThatIsThereWithoutNotifying) {
  TestFrame frame;
  // wxRB_GROUP starts a group, so the three buttons form one group and selecting one clears the
  // others.
  auto* first =
      new QvCcRadioButton(frame.panel(), wxID_ANY, "first", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  auto* second = new QvCcRadioButton(frame.panel(), wxID_ANY, "second");
  auto* third = new QvCcRadioButton(frame.panel(), wxID_ANY, "third");
  int notifications = 0;
  // The handler is bound on the parent panel, where radio button events propagate, so any
  // notification from the moves below is counted.
  frame.panel()->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent&) { ++notifications; });

  first->SetValue(true);
  EXPECT_TRUE(MoveRadioSelection(first, second));
  EXPECT_FALSE(first->GetValue());
  EXPECT_TRUE(second->GetValue());

  // first is no longer selected: nothing moves.
  EXPECT_FALSE(MoveRadioSelection(first, third));
  EXPECT_FALSE(first->GetValue());
  EXPECT_TRUE(second->GetValue());
  EXPECT_FALSE(third->GetValue());

  // A null source or target makes the call return false and leaves the current selection
  // untouched.
  EXPECT_FALSE(MoveRadioSelection(second, nullptr));
  EXPECT_FALSE(MoveRadioSelection(nullptr, second));
  EXPECT_TRUE(second->GetValue());
  // PumpEvents delivers anything queued, so a notification posted rather than sent would still be
  // counted.
  PumpEvents();
  EXPECT_EQ(notifications, 0);
}

TEST(DialogOpenScope, ASecondOpeningWhileOneIsOpenDoesNothing) {
  bool open = false;
  {
    // The first scope finds the flag clear, sets it and holds it.
    DialogOpenScope first(open);
    EXPECT_TRUE(first.Acquired());
    {
      DialogOpenScope second(open);
      EXPECT_FALSE(second.Acquired());
    }
    EXPECT_TRUE(open) << "the refused opening must not clear the flag";
  }
  // Destroying the scope that acquired the flag clears it again.
  EXPECT_FALSE(open);
}

}  // namespace

}  // namespace corvada
