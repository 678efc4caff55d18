// The configuration dialog with its General and About pages, over an
// application core without printers and stores in scratch folders.
#include "app/gui/configuration_dialog.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/filesys.h>
#include <wx/fs_zip.h>
#include <wx/html/helpdata.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/wfstream.h>
#include <wx/xrc/xmlres.h>
#include <wx/zipstrm.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "app/gui/about_panel.h"
#include "app/gui/dravo_app.h"
#include "app/gui/dravo_app_core.h"
#include "app/gui/general_panel.h"
#include "app/gui/hot_folder_panel.h"
#include "app/gui/translation_registry.h"
#include "app/headless/settings_transfer.h"
#include "common/paths.h"
#include "common/settings_store.h"
#include "common/system_services.h"
#include "common/text.h"
#include "controls/app_services.h"
#include "controls/choice.h"
#include "controls/dialog_helpers.h"
#include "controls/file_dialog.h"
#include "controls/help_topics.h"
#include "controls/label_controls.h"
#include "controls/message_box.h"
#include "controls/notebook.h"
#include "controls/spin_ctrl.h"
#include "controls/text_ctrl.h"
#include "controls/word_wrap.h"
#include "engine/config_persistence.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

// Index of the language the tests switch to. Where it is already current they switch to 0 instead,
// so each switch really changes the language.
constexpr int kGerman = 2;

// Looks the text up in whatever language SelectLanguage last chose, so expectations built with it
// follow a switch instead of being fixed strings.
wxString Text(TextId id) { return WideToWx(GetText(id)); }

// Unlike the fixture header's TestServices, these services report a main window and hand out the
// frame that SetUp stores in top.
class Services : public AppServices {
 public:
  wxWindow* GetAppTopWindow() const override { return top; }
  bool HasMainWindow() const override { return true; }
  // Stays nullptr until SetUp points it at m_parent.
  wxWindow* top = nullptr;
};

// Searches every descendant of root by window name. The result is nullptr both when no window has
// that name and when the window found is of another type.
template <class T>
T* Find(wxWindow* root, const char* name) {
  return dynamic_cast<T*>(FindWindowByNameRecursive(name, root));
}

// Every test works against its own scratch folder for HOME and both XDG config roots, so the
// settings store files land where StoreBytes can read them.
class ConfigurationDialogTest : public ::testing::Test {
 protected:
  // The PNG handler is added only when none is registered, so a handler added earlier in the
  // process is not added twice. The zip file-system handler lets wxFileSystem read inside zip
  // archives.
  static void SetUpTestSuite() {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    LoadProgramResources();
    wxFileSystem::AddHandler(new wxZipFSHandler);
  }
  void SetUp() override {
    // std::exchange empties m_later before the action runs. An action that calls Later again
    // therefore installs its successor instead of having it wiped after it returns.
    m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      if (auto action = std::exchange(m_later, {})) action();
    });
    setenv("HOME", m_dir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (m_dir / "config-dirs").c_str(), 1);
    // Each test starts in language 0, whose labels are the literal strings the tests compare
    // against.
    SelectLanguage(0);
    // The earlier folder-prompt handler is kept so TearDown can put it back.
    m_previousPrompt = SetFolderPromptHandler(AnswerFolderPrompt);
    // The dialogs are owned by this shown frame, which the services also report as the main
    // window.
    m_parent = new wxFrame(nullptr, wxID_ANY, "owner");
    m_parent->Show();
    m_services.top = m_parent;
    // ConfigurationApp holds pointers to three fixture members, so it must not outlive the
    // fixture.
    m_app = {&m_core, &m_services, &m_registry};
  }
  void TearDown() override {
    // The timer is stopped and any queued action dropped first, so no pending step can run against
    // a dialog that is being destroyed.
    m_timer.Stop();
    m_later = {};
    m_dialog.reset();
    SetFolderPromptHandler(m_previousPrompt);
    // Destroy only schedules the frame's deletion; the PumpEvents that follows lets it happen
    // before the next test.
    m_parent->Destroy();
    PumpEvents();
    // A test may leave another language selected, so language 0 is chosen again for the next one.
    SelectLanguage(0);
  }

  // The store file: the machine's when this process may write there (root), else the user's.
  std::string StoreBytes() const {
    // Read returns an empty string when the machine file is absent, and the user's file is then
    // used. For example, a non-root run writes no machine file, so StoreBytes yields the file
    // under config.
    const std::string machine = m_dir.Read("config-dirs/Tessaly Ombrel/Corvada Hot Folder.conf");
    return machine.empty() ? m_dir.Read("config/Tessaly Ombrel/Corvada Hot Folder.conf") : machine;
  }

  // A built dialog that is not shown; destroyed with the test.
  ConfigurationDialog* Build(int page = -1) {
    // Resetting m_dialog destroys a dialog from an earlier Build, so tests that loop get a fresh
    // dialog each round.
    m_dialog.reset(new ConfigurationDialog(m_parent, m_app, page));
    EXPECT_TRUE(m_dialog->IsCreated());
    // Pumping lets events the dialog queued while it was built, such as page validity reports,
    // reach it before the caller checks OK.
    PumpEvents();
    return m_dialog.get();
  }

  // Opens the dialog as the main window does and runs whileOpen inside each
  // dialog built, once it is modal; whileOpen must end the dialog. Returns how
  // many dialogs were opened.
  int RunDialog(const std::function<void(ConfigurationDialog&)>& whileOpen) {
    // done is set once ShowConfigurationDialog has returned, so a step still queued stops; opened
    // counts dialogs handed to whileOpen.
    struct State {
      bool done = false;
      int opened = 0;
    };
    auto state = std::make_shared<State>();
    // The step reaches itself only through a weak pointer. A strong copy captured inside itself
    // would form a cycle, and the function would never be freed.
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, state, whileOpen, weakStep = std::weak_ptr<std::function<void()>>(step)] {
      // Lock fails once every strong copy is gone, which ends the polling.
      auto again = weakStep.lock();
      if (state->done || !again) return;
      ConfigurationDialog* shown = OpenDialog();
      // The dialog may not exist yet or may not have entered its modal loop, so the step retries 5
      // ms later.
      if (!shown || !shown->IsModal()) {
        Later([again] { (*again)(); });
        return;
      }
      ++state->opened;
      // Waiting until the dialog is on screen lets drawing and sizing happen as they would for a
      // user.
      PumpUntil([shown] { return shown->IsShownOnScreen(); });
      PumpEvents();
      whileOpen(*shown);
      PumpEvents();
      // A dialog that did not end would hang the test.
      if (shown->IsModal()) {
        ADD_FAILURE() << "the dialog stayed open";
        shown->EndModal(wxID_ABORT);
      }
      // Remembering the ended dialog keeps the next step from picking it up again while it awaits
      // deletion, so only a rebuilt dialog is counted.
      m_lastEnded = shown;
      Later([again] { (*again)(); });
    };
    // The first step has to be queued before the call, because ShowConfigurationDialog does not
    // return until the last dialog ends.
    Later([step] { (*step)(); });
    ShowConfigurationDialog(m_parent, m_app);
    state->done = true;
    PumpEvents();
    return state->opened;
  }

  // Runs action from the event loop a little later: queued again at once, it
  // would keep the loop's pending events from ever running dry.
  void Later(std::function<void()> action) {
    m_later = std::move(action);
    m_timer.StartOnce(5);
  }

  // The open configuration dialog other than the one that last ended.
  ConfigurationDialog* OpenDialog() const {
    // Dialogs that are only waiting for deletion are skipped, as is the one that ended last.
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<ConfigurationDialog*>(window);
      if (dialog && dialog != m_lastEnded && !wxPendingDelete.Member(dialog)) return dialog;
    }
    return nullptr;
  }

  // Counts live configuration dialogs. A second open request must leave this at 1.
  static int CountDialogs() {
    int count = 0;
    for (wxWindow* window : wxTopLevelWindows) {
      if (dynamic_cast<ConfigurationDialog*>(window) && !wxPendingDelete.Member(window)) ++count;
    }
    return count;
  }

  // Builds the button event with the button's id and object and processes it on the button. It
  // then travels up to the dialog's handlers as a real click's event would, without any mouse
  // input.
  static void Click(wxWindow* button) {
    ASSERT_NE(button, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
  }

  // Pumping after the change lets the page's validation run, and that validation switches OK on or
  // off before the caller looks.
  static void TypeInto(QvCcTextCtrl* text, const std::string& value) {
    ASSERT_NE(text, nullptr);
    text->ChangeValueNotify(wxString::FromUTF8(value), true);
    PumpEvents();
  }

  // May return nullptr; callers that dereference it depend on the dialog having built its General
  // page.
  static GeneralPanel* General(ConfigurationDialog& dialog) { return dialog.GetGeneralPanel(); }

  ScratchDir m_dir;
  // An application core built with a null argument; one test later gives it an empty printer
  // snapshot source.
  DravoAppCore m_core{nullptr};
  TranslationRegistry m_registry;
  Services m_services;
  ConfigurationApp m_app;
  wxFrame* m_parent = nullptr;
  // Holds only the dialog from the latest Build. Dialogs opened through RunDialog are not held
  // here.
  DialogPtr<ConfigurationDialog> m_dialog;
  // Cleared between RunDialog calls within one test.
  ConfigurationDialog* m_lastEnded = nullptr;
  FolderPromptHandler m_previousPrompt;
  wxTimer m_timer;
  // The single action the timer will run next, or empty.
  std::function<void()> m_later;
};

// One dialog opened in language 0: its three pages, buttons, version line and minimum size. A
// second open request while it is shown must not make another dialog.
TEST_F(ConfigurationDialogTest, ShowsItsPagesButtonsAndVersionAndOpensOnce) {
  int seen = 0;
  const int opened = RunDialog([&](ConfigurationDialog& dialog) {
    ++seen;
    EXPECT_EQ(dialog.GetTitle(), "Configuration");
    QvCcNotebook* notebook = dialog.GetNotebook();
    ASSERT_NE(notebook, nullptr);
    ASSERT_EQ(notebook->GetPageCount(), 3u);
    EXPECT_EQ(notebook->GetPageText(0), "Hot Folders");
    EXPECT_EQ(notebook->GetPageText(1), "General");
    EXPECT_EQ(notebook->GetPageText(2), "Version");
    EXPECT_EQ(dialog.FindWindow(wxID_CANCEL)->GetLabel(), "Cancel");
    EXPECT_EQ(dialog.FindWindow(wxID_OK)->GetLabel(), "OK");
    EXPECT_EQ(FindWindowByNameRecursive("CONFIGURE_BTN_HELP", &dialog)->GetLabel(), "Help");
    wxWindow* version = FindWindowByNameRecursive("CONFIGURE_LBL_VERSION", &dialog);
    ASSERT_NE(version, nullptr);
    // The exact version line, including its suffix after the slash.
    EXPECT_EQ(version->GetLabel(), "Version 1.0.173 / US - 152");
    EXPECT_TRUE(version->IsShown());
    EXPECT_TRUE(FindWindowByNameRecursive("CONFIGURE_LBL_COPYRIGHT", &dialog)->IsShown());
    // The dialog is at least this size when first shown.
    EXPECT_GE(dialog.GetSize().GetWidth(), 789);
    EXPECT_GE(dialog.GetSize().GetHeight(), 535);
    EXPECT_TRUE(dialog.FindWindow(wxID_OK)->IsEnabled());

    // The main window's button pressed again while the dialog is open.
    ShowConfigurationDialog(m_parent, m_app);
    // The repeated request returns without starting a second modal loop, and no new dialog exists.
    EXPECT_EQ(CountDialogs(), 1);
    Click(dialog.FindWindow(wxID_CANCEL));
  });
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(seen, 1);
}

// Each of three ways to leave must restore the opening language and leave the store file byte for
// byte as it was. This holds even after the page was made invalid and the language switched.
TEST_F(ConfigurationDialogTest, CancelCloseAndEscapeStoreNothingAndKeepTheLanguageEvenWhileInvalid) {
  GeneralSettings stored;
  stored.MoveProcessedFilesPath = "Sent Files";
  stored.SaveSentPdlLimitInMb = 250;
  ASSERT_TRUE(SaveGeneralSettings(stored));
  const std::string before = StoreBytes();
  ASSERT_FALSE(before.empty());
  // Called without an argument, SelectLanguage reports the current language.
  const int openingLanguage = SelectLanguage();
  const int otherLanguage = openingLanguage == kGerman ? 0 : kGerman;

  // Esc is delivered as a char-hook event on the dialog itself, the way wx hands keys to a
  // top-level window before its children see them.
  const std::vector<std::pair<const char*, std::function<void(ConfigurationDialog&)>>> ways = {
      {"Cancel", [](ConfigurationDialog& dialog) { Click(dialog.FindWindow(wxID_CANCEL)); }},
      {"close box", [](ConfigurationDialog& dialog) { dialog.Close(); }},
      {"Esc",
       [](ConfigurationDialog& dialog) {
         wxKeyEvent escape(wxEVT_CHAR_HOOK);
         escape.m_keyCode = WXK_ESCAPE;
         escape.SetEventObject(&dialog);
         dialog.ProcessWindowEvent(escape);
       }},
  };
  for (const auto& [name, end] : ways) {
    SCOPED_TRACE(name);
    // The previous round's dialog is deleted by now. Clearing the pointer keeps a new dialog that
    // happened to reuse its address from being skipped.
    m_lastEnded = nullptr;
    // end is copied into the lambda because a structured binding cannot be captured by a lambda
    // before C++20.
    const int opened = RunDialog([&, end = end](ConfigurationDialog& dialog) {
      GeneralPanel* general = General(dialog);
      ASSERT_NE(general, nullptr);
      // A real edit, so a Cancel that saved would change the store.
      Find<QvCcCheckBox>(general, "GENERAL_CHK_SENDEXISTINGFILES")->SetValue(true, true);
      // A name longer than a folder name may be: the page is invalid, OK disabled.
      TypeInto(Find<QvCcTextCtrl>(general, "GENERAL_TXT_HOTFOLDERFILEHANDLINGMOVETO"), std::string(300, 'x'));
      EXPECT_FALSE(dialog.FindWindow(wxID_OK)->IsEnabled());
      // A language switch shows at once and goes again with the dialog.
      Find<QvCcChoice>(general, "GENERAL_CH_LANGUAGE")->SetSelectionNotify(otherLanguage, true);
      // The language applies at once, before the dialog ends.
      EXPECT_EQ(SelectLanguage(), otherLanguage);
      end(dialog);
    });
    // Afterwards the language is back to the opening one and the store is untouched.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(SelectLanguage(), openingLanguage);
    EXPECT_EQ(StoreBytes(), before);
  }
}

TEST_F(ConfigurationDialogTest, OkWithoutEditsKeepsTheStoredOptions) {
  struct Case {
    bool deleteFiles;
    const char* moveTo;
  };
  // Three stored combinations. The last one has an empty move-to folder, which the page cannot
  // show as the chosen option.
  for (const Case& c : {Case{false, "Sent Files"}, Case{true, "Sent Files"}, Case{false, ""}}) {
    SCOPED_TRACE(c.moveTo);
    GeneralSettings stored;
    stored.DeleteProcessedFiles = c.deleteFiles;
    stored.MoveProcessedFilesPath = c.moveTo;
    stored.SaveSentPdl = true;
    // The sent-files folder is the scratch folder, which exists.
    stored.SaveSentPdlPath = m_dir.path();
    ASSERT_TRUE(SaveGeneralSettings(stored));
    // Each round opens a new dialog through RunDialog, so the last ended one from the previous
    // round no longer applies.
    m_lastEnded = nullptr;
    RunDialog([](ConfigurationDialog& dialog) {
      // Looking at the General page is no edit either.
      dialog.GetNotebook()->SetSelection(1);
      PumpEvents();
      Click(dialog.FindWindow(wxID_OK));
    });
    GeneralSettings expected = stored;
    // The page stores which of the two was chosen, and the folder as shown.
    expected.DeleteProcessedFiles = c.deleteFiles || std::string(c.moveTo).empty();
    EXPECT_EQ(LoadGeneralSettings(), expected);
  }
}

// Only reports from GeneralPanel and HotFolderPanel count, and the latest report of each page
// wins. OK is enabled unless one of those two pages was last reported invalid.
TEST_F(ConfigurationDialogTest, PageReportsDecideWhetherOkIsEnabled) {
  struct Report {
    const char* page;
    bool valid;
  };
  struct Case {
    std::vector<Report> reports;
    bool okEnabled;
  };
  // Tracing the seventh case: HotFolderPanel invalid, GeneralPanel invalid, then HotFolderPanel
  // valid leaves GeneralPanel invalid, so OK stays disabled. The eighth case adds GeneralPanel
  // valid, and OK comes back.
  const std::vector<Case> cases = {
      {{{"GeneralPanel", false}}, false},
      {{{"HotFolderPanel", false}}, false},
      {{{"AboutPanel", false}}, true},
      {{{"SomethingElse", false}}, true},
      {{{"GeneralPanel", false}, {"GeneralPanel", true}}, true},
      {{{"GeneralPanel", false}, {"HotFolderPanel", true}}, false},
      {{{"HotFolderPanel", false}, {"GeneralPanel", false}, {"HotFolderPanel", true}}, false},
      {{{"HotFolderPanel", false}, {"GeneralPanel", false}, {"HotFolderPanel", true}, {"GeneralPanel", true}},
       true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // A fresh dialog per case, so reports from earlier cases do not carry over.
    ConfigurationDialog* dialog = Build();
    for (const Report& report : cases[i].reports) {
      // The page is named by its class name in the event string. QueueEvent takes ownership of the
      // heap event, and the events arrive in the order queued.
      auto* event = new wxCommandEvent(report.valid ? EVT_CONFIG_PAGE_VALID : EVT_CONFIG_PAGE_INVALID, 0);
      event->SetString(report.page);
      dialog->GetEventHandler()->QueueEvent(event);
    }
    // Only after pumping have the queued reports reached the dialog.
    PumpEvents();
    EXPECT_EQ(dialog->FindWindow(wxID_OK)->IsEnabled(), cases[i].okEnabled);
  }
}

TEST_F(ConfigurationDialogTest, InitShowsStoredOptionsWithinTheirLimits) {
  struct Case {
    std::uint32_t limit;
    bool deleteFiles;
    const char* moveTo;
    int shownLimit;
    bool deleteSelected;
  };
  // The spin control shows the limit clamped into 1 to 10000: a stored 0 shows as 1, and 20000 as
  // 10000. An empty move-to folder selects delete even when DeleteProcessedFiles is false.
  const Case cases[] = {
      {0, false, "Sent Files", 1, false},
      {20000, false, "Sent Files", 10000, false},
      {10000, true, "Sent Files", 10000, true},
      {1, false, "", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    GeneralSettings stored;
    stored.SaveSentPdlLimitInMb = c.limit;
    stored.DeleteProcessedFiles = c.deleteFiles;
    stored.MoveProcessedFilesPath = c.moveTo;
    ASSERT_TRUE(SaveGeneralSettings(stored));
    ConfigurationDialog* dialog = Build();
    GeneralPanel* general = General(*dialog);
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(Find<QvCcSpinCtrl>(general, "GENERAL_SPIN_LIMIT")->GetValue(), c.shownLimit);
    EXPECT_EQ(Find<QvCcRadioButton>(general, "GENERAL_RB_HOTFOLDERFILEHANDLINGDELETE")->GetValue(),
              c.deleteSelected);
    EXPECT_EQ(general->IsMoveSelected(), !c.deleteSelected);
    // Clamped values still leave the page valid.
    EXPECT_TRUE(dialog->FindWindow(wxID_OK)->IsEnabled());
  }
}

TEST_F(ConfigurationDialogTest, OkAsksBeforeCreatingAMissingMoveToFolder) {
  // Two folder levels that do not exist below the scratch folder.
  const std::string target = m_dir / "done/printed";
  for (const int answer : {wxID_NO, wxID_YES}) {
    SCOPED_TRACE(answer);
    // The store is reset each round, so the second answer does not find the first round's saved
    // folder.
    ASSERT_TRUE(SaveGeneralSettings(GeneralSettings{}));
    const std::string before = StoreBytes();
    ConfigurationDialog* dialog = Build();
    TypeInto(Find<QvCcTextCtrl>(General(*dialog), "GENERAL_TXT_HOTFOLDERFILEHANDLINGMOVETO"), target);
    EXPECT_TRUE(General(*dialog)->IsMoveSelected()) << "typing chooses the sub-folder";
    int asked = 0;
    // While this answerer lives, message boxes come here instead of to the screen. The question
    // must offer Yes and No.
    ScopedMessageBoxAnswerer answerer([&](const MessageBoxRequest& request) {
      ++asked;
      EXPECT_NE(request.style & wxYES_NO, 0);
      return answer;
    });
    // ApplyPages(false) applies the pages as OK would; with true it applies them as Cancel would.
    const bool applied = dialog->ApplyPages(false);
    EXPECT_EQ(asked, 1);
    // No refuses the save and creates nothing. Yes creates both missing levels and stores the
    // folder with move selected.
    if (answer == wxID_NO) {
      EXPECT_FALSE(applied);
      EXPECT_FALSE(std::filesystem::exists(target));
      EXPECT_EQ(StoreBytes(), before);
    } else {
      EXPECT_TRUE(applied);
      EXPECT_TRUE(std::filesystem::is_directory(target));
      const GeneralSettings saved = LoadGeneralSettings();
      EXPECT_FALSE(saved.DeleteProcessedFiles);
      EXPECT_EQ(saved.MoveProcessedFilesPath, target);
    }
  }
}

// A relative folder with a 256-character final component is refused. OK is disabled, and applying
// as OK fails without showing any message or touching the store.
TEST_F(ConfigurationDialogTest, UnusableRelativeMoveToFolderIsRefusedWithoutAMessage) {
  ASSERT_TRUE(SaveGeneralSettings(GeneralSettings{}));
  const std::string before = StoreBytes();
  ConfigurationDialog* dialog = Build();
  // The text is typed into the move-to field of the General page.
  TypeInto(Find<QvCcTextCtrl>(General(*dialog), "GENERAL_TXT_HOTFOLDERFILEHANDLINGMOVETO"),
           "Sent/" + std::string(256, 'n'));
  EXPECT_FALSE(dialog->FindWindow(wxID_OK)->IsEnabled());
  int messages = 0;
  ScopedMessageBoxAnswerer answerer([&](const MessageBoxRequest&) {
    ++messages;
    return wxID_OK;
  });
  EXPECT_FALSE(dialog->ApplyPages(false));
  EXPECT_EQ(messages, 0);
  EXPECT_EQ(StoreBytes(), before);
  // Cancelling still closes.
  EXPECT_TRUE(dialog->ApplyPages(true));
}

TEST_F(ConfigurationDialogTest, OkThatCannotStoreTheOptionsSaysSoOnceAndStaysOpen) {
  // A store cut within a character is never written.
  const std::string damaged = std::string(CORVADA_TEST_FIXTURES) + "/damaged_stores/cut_utf32.conf";
  // The damaged store is placed under both the user and the machine config roots, so StoreBytes
  // reads it whichever file exists.
  for (const char* folder : {"config/Tessaly Ombrel", "config-dirs/Tessaly Ombrel"}) {
    std::filesystem::create_directories(m_dir / folder);
    std::filesystem::copy_file(damaged, m_dir / folder + "/Corvada Hot Folder.conf");
  }
  const std::string before = StoreBytes();
  int messages = 0;
  ScopedMessageBoxAnswerer answerer([&](const MessageBoxRequest& request) {
    ++messages;
    EXPECT_NE(request.style & wxICON_ERROR, 0);
    return wxID_OK;
  });
  const int opened = RunDialog([&](ConfigurationDialog& dialog) {
    // An edit gives OK something to save.
    Find<QvCcCheckBox>(General(dialog), "GENERAL_CHK_SENDEXISTINGFILES")->SetValue(true, true);
    Click(dialog.FindWindow(wxID_OK));
    PumpEvents();
    EXPECT_TRUE(dialog.IsModal()) << "a failed save is no success";
    // Exactly one error message, shown with the error icon.
    EXPECT_EQ(messages, 1);
    Click(dialog.FindWindow(wxID_CANCEL));
  });
  EXPECT_EQ(opened, 1);
  // Cancelling afterwards shows no further message, and the damaged file stays as it was.
  EXPECT_EQ(messages, 1);
  EXPECT_EQ(StoreBytes(), before);
}

TEST_F(ConfigurationDialogTest, ChoosingALanguageRetitlesInPlaceAndStoresIt) {
  auto storedLanguage = [] {
    // Reads the language value with kAbsent as the default, so getting kAbsent back means no value
    // is stored.
    SettingsHandlePtr settings = OpenAppSettings();
    constexpr std::uint32_t kAbsent = 0xFFFFFFFEu;
    const std::uint32_t value = settings->ReadUInt(kAbsent, ConfigKey(kKeyLanguage), -1);
    return value == kAbsent ? std::nullopt : std::optional<std::uint32_t>(value);
  };
  ConfigurationDialog* dialog = Build();
  auto* choice = Find<QvCcChoice>(General(*dialog), "GENERAL_CH_LANGUAGE");
  ASSERT_NE(choice, nullptr);
  // The choice lists at least nine languages; index 0 is selected because SetUp chose language 0.
  ASSERT_GE(choice->GetCount(), 9u);
  EXPECT_TRUE(choice->IsShown());
  EXPECT_EQ(choice->GetSelection(), 0);
  std::vector<std::pair<int, std::string>> closes;
  // While the language changes, any help call goes to this recorder instead of a viewer. The
  // previous viewer is restored at the end.
  const HelpViewer previous =
      SetHelpViewer([&](wxWindow*, int command, const std::string&, const std::string& topic) {
        closes.emplace_back(command, topic);
        return false;
      });

  // A language other than the default, so choosing it must store a value.
  const int fallback = GetDefaultLanguage() == kGerman ? 0 : kGerman;
  choice->SetSelectionNotify(fallback, true);
  PumpEvents();
  EXPECT_EQ(SelectLanguage(), fallback);
  // Title, page tab, buttons and version line are all retitled in the new language.
  EXPECT_EQ(dialog->GetTitle(), Text(TextId::CONFIGURE_LBL_CONFIGURE));
  EXPECT_EQ(dialog->GetNotebook()->GetPageText(1), Text(TextId::CONFIGURE_PNL_GENERAL));
  EXPECT_EQ(dialog->FindWindow(wxID_CANCEL)->GetLabel(), Text(TextId::CONFIGURE_BTN_CANCEL));
  EXPECT_EQ(FindWindowByNameRecursive("CONFIGURE_LBL_VERSION", dialog)->GetLabel(),
            ConfigurationVersionText());
  EXPECT_EQ(choice->GetSelection(), fallback);
  // The stored value is the index of the chosen language.
  EXPECT_EQ(storedLanguage(), std::optional<std::uint32_t>(fallback));
  if (fallback == kGerman) {
    EXPECT_EQ(dialog->GetTitle(), "Konfiguration");
  }

  // Choosing the default language again removes the stored value.
  choice->SetSelectionNotify(GetDefaultLanguage(), true);
  PumpEvents();
  EXPECT_EQ(storedLanguage(), std::nullopt) << "the default language removes the value";
  // The dialog is retitled in place: the same object is still the open dialog.
  EXPECT_EQ(OpenDialog(), dialog) << "the same window, not rebuilt";
  SetHelpViewer(previous);
}

// An end request from a page closes the dialog and reopens it on the page it was on. The new
// dialog shows what was stored meanwhile.
TEST_F(ConfigurationDialogTest, EndRequestRebuildsOnTheSamePageWithValuesStoredMeanwhile) {
  ASSERT_TRUE(SaveGeneralSettings(GeneralSettings{}));
  std::vector<int> pages;
  std::vector<bool> sendExisting;
  const int opened = RunDialog([&](ConfigurationDialog& dialog) {
    pages.push_back(dialog.GetNotebook()->GetSelection());
    GeneralPanel* general = General(dialog);
    sendExisting.push_back(Find<QvCcCheckBox>(general, "GENERAL_CHK_SENDEXISTINGFILES")->GetValue());
    // First pass: move to page 1, store a changed setting and ask for the end. Second pass: check
    // and cancel.
    if (pages.size() == 1) {
      dialog.GetNotebook()->SetSelection(1);
      GeneralSettings imported;
      imported.SendExistingFilesInHotFolder = true;
      ASSERT_TRUE(SaveGeneralSettings(imported));
      // The page sends the end request itself, naming its own class.
      general->NotifyPageState(kConfigPageEndRequest, general->GetClassInfo());
    } else {
      Click(dialog.FindWindow(wxID_CANCEL));
    }
  });
  // Two dialogs opened: the first on page 0, the rebuilt one on page 1 with the newly stored
  // value.
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(pages, (std::vector<int>{0, 1}));
  EXPECT_EQ(sendExisting, (std::vector<bool>{false, true}));
}

TEST_F(ConfigurationDialogTest, TheBuiltHelpBookHoldsTheTopicsAndHelpOpensConfiguration) {
  // The help book is a zip archive: its entry names are read first, then the help reader parses
  // it.
  const std::string book = CORVADA_HELP_BOOK;
  {
    wxFFileInputStream file(wxString::FromUTF8(book));
    ASSERT_TRUE(file.IsOk());
    wxZipInputStream zip(file);
    std::set<std::string> names;
    // GetNextEntry returns null at the end of the archive, and each entry is freed by its
    // unique_ptr.
    while (std::unique_ptr<wxZipEntry> entry{zip.GetNextEntry()})
      names.insert(entry->GetName().ToStdString());
    for (const char* topic : {kHelpTopicMainDialog, kHelpTopicConfiguration, kHelpTopicJobHistory,
                              kHelpTopicPrinterSearch, "Hot_Folder_en.hhp"}) {
      EXPECT_EQ(names.count(topic), 1u) << topic;
    }
  }
  // The help reader takes the book: its contents name the four pages.
  wxHtmlHelpData data;
  // wxHtmlHelpData reads the book; its contents list exactly the four topic pages.
  ASSERT_TRUE(data.AddBook(wxString::FromUTF8(book)));
  std::set<std::string> pages;
  const wxHtmlHelpDataItems& contents = data.GetContentsArray();
  for (size_t i = 0; i < contents.size(); ++i) pages.insert(contents[i].page.ToStdString());
  EXPECT_EQ(pages, (std::set<std::string>{kHelpTopicMainDialog, kHelpTopicConfiguration, kHelpTopicJobHistory,
                                          kHelpTopicPrinterSearch}));

  // The program beside the book.
  std::filesystem::copy_file(book, m_dir / "Hot_Folder_en.htb");
  // An empty file stands as the program in the scratch folder.
  const std::string program = m_dir.Write("Corvada Hot Folder", "");
  // The environment value names that program file, and the dialog then looks for the help book in
  // the same folder.
  setenv("RunAsResourceParentPath_Varnel", program.c_str(), 1);
  std::vector<std::pair<std::string, std::string>> shown;
  const HelpViewer previous =
      SetHelpViewer([&](wxWindow*, int, const std::string& file, const std::string& topic) {
        shown.emplace_back(file, topic);
        return true;
      });
  ConfigurationDialog* dialog = Build();
  // Help passes the book beside the program and the configuration topic to the viewer, exactly
  // once.
  Click(FindWindowByNameRecursive("CONFIGURE_BTN_HELP", dialog));
  SetHelpViewer(previous);
  // The variable is removed so later tests do not find a book in this folder.
  unsetenv("RunAsResourceParentPath_Varnel");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(PathsEqual(shown[0].first, m_dir / "Hot_Folder_en.htb"));
  EXPECT_EQ(shown[0].second, "configuration.htm");
}

// A picture whose bottom row is a colour per column above a green body.
wxImage TestPicture() {
  // 40 by 20 pixels. Rows 0 to 18 are green (0, 200, 0); row 19 has blue 255 and red x*6, for
  // example (60, 0, 255) at column 10.
  wxImage image(40, 20);
  for (int x = 0; x < 40; ++x) {
    for (int y = 0; y < 19; ++y) image.SetRGB(x, y, 0, 200, 0);
    image.SetRGB(x, 19, static_cast<unsigned char>(x * 6), 0, 255);
  }
  return image;
}

TEST_F(ConfigurationDialogTest, AboutPageFillsTheWidthAndStretchesTheBottomRow) {
  // The About page is found by type, not by its position in the notebook.
  ConfigurationDialog* dialog = Build();
  AboutPanel* about = nullptr;
  // Keeps the first page that is an AboutPanel.
  for (size_t i = 0; i < dialog->GetNotebook()->GetPageCount(); ++i) {
    if (!about) about = dynamic_cast<AboutPanel*>(dialog->GetNotebook()->GetPage(i));
  }
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->GetLogoImage().IsOk()) << "the program's picture";

  // Replacing the logo makes the drawn colours predictable.
  about->SetLogoImage(TestPicture());
  // At width 80 the picture is scaled to 80 by 40; at width 160 to 160 by 80. The rest of the
  // 200-pixel height is filled from the picture's bottom row.
  for (const int width : {80, 160}) {
    SCOPED_TRACE(width);
    const int height = 200;
    MemoryCanvas canvas(width, height);
    about->DrawPicture(canvas.dc(), wxSize(width, height));
    const wxImage drawn = canvas.Image();
    // The height the scaled picture takes at this width, keeping 40 by 20: 80 gives 40.
    const int pictureHeight = 20 * width / 40;
    // The body keeps the aspect ratio: green through its height, the bottom row's blue below it.
    EXPECT_EQ(MemoryCanvas::PixelAt(drawn, width / 2, pictureHeight / 2), wxColour(0, 200, 0));
    EXPECT_GT(MemoryCanvas::PixelAt(drawn, width / 2, pictureHeight + 2).Blue(), 150);
    // Every seventh column below the picture must hold only the colour of that column's last
    // picture row, so the bottom row is stretched downwards.
    for (int x = 0; x < width; x += 7) {
      const wxColour last = MemoryCanvas::PixelAt(drawn, x, pictureHeight - 1);
      EXPECT_EQ(MemoryCanvas::CountPixelsOtherThan(drawn, wxRect(x, pictureHeight, 1, height - pictureHeight),
                                                   last),
                0)
          << "column " << x;
    }
  }

  // No size yet, or no picture: nothing is drawn and nothing fails.
  MemoryCanvas canvas(50, 50);
  // A zero width, a zero height and an empty picture each draw nothing, so the canvas stays all
  // white.
  about->DrawPicture(canvas.dc(), wxSize(0, 50));
  about->DrawPicture(canvas.dc(), wxSize(50, 0));
  about->SetLogoImage(wxImage());
  about->DrawPicture(canvas.dc(), wxSize(50, 50));
  EXPECT_EQ(MemoryCanvas::CountPixelsOtherThan(canvas.Image(), wxRect(0, 0, 50, 50), *wxWHITE), 0);
}

// Export writes what the General page shows, unsaved; an import stores the
// file at once and rebuilds the dialog on the page it was opened from, and
// OK there keeps the imported hot folders. Refused files and failed exports
// give one message each and change nothing.
TEST_F(ConfigurationDialogTest, ExportAndImportThroughTheGeneralPage) {
  // The core sees no printers while exporting and importing.
  m_core.SetSnapshotSource([] { return PrinterEntryList{}; });
  ASSERT_TRUE(SaveGeneralSettings(GeneralSettings{}));
  const std::string exported = m_dir / "all.hfcfg";
  std::vector<FileDialogRequest> asked;
  std::string answer;
  // File dialogs return whatever answer holds at the moment, and each request is recorded.
  ScopedFileDialogAnswerer files([&](const FileDialogRequest& request, wxArrayString& paths) {
    asked.push_back(request);
    paths.Add(wxString::FromUTF8(answer));
    return wxID_OK;
  });
  std::vector<wxString> messages;
  // Message boxes are recorded and answered with OK.
  ScopedMessageBoxAnswerer boxes([&](const MessageBoxRequest& request) {
    messages.push_back(request.message);
    return wxID_OK;
  });
  const std::string before = StoreBytes();
  RunDialog([&](ConfigurationDialog& dialog) {
    GeneralPanel* general = General(dialog);
    Find<QvCcCheckBox>(general, "GENERAL_CHK_SENDEXISTINGFILES")->SetValue(true, true);
    // The first export targets a folder that does not exist: it gives one message and creates no
    // folder.
    answer = m_dir / "missing/all.hfcfg";
    Click(FindWindowByNameRecursive("GENERAL_BTN_EXPORT", general));
    // The second export writes the file, still without storing the unsaved checkbox.
    answer = exported;
    Click(FindWindowByNameRecursive("GENERAL_BTN_EXPORT", general));
    Click(dialog.FindWindow(wxID_CANCEL));
  });
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].message, Text(TextId::GENERAL_LBL_EXPORTTITLE));
  EXPECT_EQ(asked[0].wildcard, Text(TextId::GENERAL_LBL_EXPORTIMPORTFILEFORMAT));
  EXPECT_EQ(asked[0].style, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  ASSERT_EQ(messages.size(), 1u) << "the export into a missing folder";
  EXPECT_FALSE(std::filesystem::exists(m_dir / "missing"));
  EXPECT_EQ(StoreBytes(), before) << "an export changes nothing";
  // The export carries the page's unsaved value as a CRLF-ended line.
  ASSERT_NE(m_dir.Read("all.hfcfg").find("SendExistingFilesInHotFolder=1\r\n"), std::string::npos);

  // The exported file with a hot folder added, and two files that are not configurations.
  {
    // The exported file is loaded, given one hot folder and written back, so an import has folders
    // to bring.
    auto file = SettingsConfig::LoadFile(exported);
    ASSERT_TRUE(file);
    ASSERT_TRUE(SaveHotFolders({{m_dir / "hot", "NTWRK_cA==", "{1}", true, u"x"}}, file.get()));
    ASSERT_TRUE(file->Flush());
  }
  // Both files are offered to the import first. Each must bring one message and leave the store as
  // it was.
  m_dir.Write("empty.hfcfg", "");
  m_dir.Write("picture.hfcfg", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  messages.clear();
  asked.clear();
  std::vector<int> pages;
  std::vector<bool> sendExisting;
  // First pass: two refused imports, then a switch to page 1 and a good import that rebuilds the
  // dialog. Second pass: OK.
  const int opened = RunDialog([&](ConfigurationDialog& dialog) {
    GeneralPanel* general = General(dialog);
    pages.push_back(dialog.GetNotebook()->GetSelection());
    sendExisting.push_back(Find<QvCcCheckBox>(general, "GENERAL_CHK_SENDEXISTINGFILES")->GetValue());
    if (pages.size() == 1) {
      for (const char* refused : {"empty.hfcfg", "picture.hfcfg"}) {
        answer = m_dir / refused;
        Click(FindWindowByNameRecursive("GENERAL_BTN_IMPORT", general));
        PumpEvents();
        EXPECT_EQ(StoreBytes(), before) << refused;
      }
      // The page is changed before the import so the rebuild can be checked to return to it.
      dialog.GetNotebook()->SetSelection(1);
      answer = exported;
      Click(FindWindowByNameRecursive("GENERAL_BTN_IMPORT", general));
    } else {
      Click(dialog.FindWindow(wxID_OK));
    }
  });
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(pages, (std::vector<int>{0, 1})) << "rebuilt on the page it was on";
  EXPECT_EQ(sendExisting, (std::vector<bool>{false, true}));
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].message, Text(TextId::GENERAL_LBL_IMPORTTITLE));
  EXPECT_EQ(asked[0].style, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  EXPECT_EQ(messages.size(), 2u) << "one for each refused file";
  const HotFolderList folders = LoadHotFolders();
  ASSERT_EQ(folders.size(), 1u) << "kept through OK in the rebuilt dialog";
  // The stored folder path is compared in normalized form.
  EXPECT_EQ(folders[0].path, NormalizePath(m_dir / "hot"));
  // The imported folder's owner is compared with the current user's name.
  EXPECT_EQ(folders[0].owner, Utf8ToWide(GetCurrentUserName()));
}

// The import file is read on a thread of its own: while the read waits, the
// windows go on being drawn, and the import then stores
// and reopens the dialog as before.
TEST_F(ConfigurationDialogTest, AnImportReadsTheFileWhileTheWindowsStayLive) {
  // The core sees no printers.
  m_core.SetSnapshotSource([] { return PrinterEntryList{}; });
  // A printer whose record names a plug-in file: reading the file looks it up.
  PrinterEntryPtr printer =
      MakeNetworkPrinterEntry(PrinterIdentity(u"Press", u"10.0.0.9", PrinterKind::Network), nullptr, u"me",
                              9100, 5, MacAddress{}, u"No Such Model");
  // The printer's record names a plug-in file that does not exist.
  printer->SetStoredPlugin("/nowhere/plugin.so", 1);
  // The stored printer gives the export a plug-in to look up when the import reads the file.
  ASSERT_TRUE(SavePrinters({printer}));
  const std::string exported = m_dir / "all.hfcfg";
  // Writes the file the import reads, with default general settings.
  ASSERT_TRUE(ExportSettings(exported, GeneralSettings{}, nullptr));

  // The thread running the event loop. Lookups made on it return at once.
  const std::thread::id gui = std::this_thread::get_id();
  std::atomic<bool> drawn{false};
  std::atomic<int> readAside{0}, sawDrawing{0};
  // A lookup on another thread waits up to 3000 times 10 ms for a paint of the dialog. If the read
  // held up the event loop, no paint would come, and sawDrawing would stay below readAside.
  SetDiscoveredPluginLookup([&](const std::string&) -> PluginHandlePtr {
    if (std::this_thread::get_id() == gui) return nullptr;  // the store, read when the import stores
    ++readAside;
    for (int i = 0; i < 3000 && !drawn; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sawDrawing += drawn ? 1 : 0;
    return nullptr;
  });
  ScopedFileDialogAnswerer files([&](const FileDialogRequest&, wxArrayString& paths) {
    paths.Add(wxString::FromUTF8(exported));
    return wxID_OK;
  });
  std::vector<wxString> messages;
  ScopedMessageBoxAnswerer boxes([&](const MessageBoxRequest& request) {
    messages.push_back(request.message);
    return wxID_OK;
  });
  // First pass: watch for paints, ask for one and start the import. After the rebuild a read has
  // happened, so the second pass cancels.
  const int opened = RunDialog([&](ConfigurationDialog& dialog) {
    if (readAside > 0) {
      Click(dialog.FindWindow(wxID_CANCEL));
      return;
    }
    // Skip lets the dialog's own drawing go on after the flag is set.
    dialog.Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
      drawn = true;
      event.Skip();
    });
    dialog.Refresh();
    Click(FindWindowByNameRecursive("GENERAL_BTN_IMPORT", General(dialog)));
  });
  // The lookup is reset so later tests get the default again.
  SetDiscoveredPluginLookup({});
  EXPECT_EQ(opened, 2) << "rebuilt after the import";
  EXPECT_GT(readAside.load(), 0) << "the file is read on another thread";
  EXPECT_EQ(sawDrawing.load(), readAside.load()) << "while the windows were live";
  ASSERT_EQ(messages.size(), 1u);
  // The one message names the printer, since no plug-in served it.
  EXPECT_NE(messages[0].ToStdString(wxConvUTF8).find("Press"), std::string::npos) << "no plug-in serves it";
}

}  // namespace

}  // namespace corvada
