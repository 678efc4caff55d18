// The tray icon in this process: what it hands to the toolkit for each state,
// its menu, and what its menu and a left click ask of the application.
#include "app/gui/task_bar_icon.h"

#include <gtest/gtest.h>
#include <wx/xrc/xmlres.h>

#include <cstring>
#include <vector>

#include "controls/word_wrap.h"
#include "controls/xrc_resources.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

// Index of German in the text table, as the German tooltip expected below shows.
constexpr int kGerman = 2;

// Records what the icon shows.
class RecordingIcon : public TaskBarIcon {
 public:
  // Records each icon and tooltip handed over, then passes them on to the real icon so it is still
  // installed.
  bool SetIcon(const wxBitmapBundle& icon, const wxString& tooltip = wxString()) override {
    ++shown;
    image = icon.GetBitmap(wxDefaultSize).ConvertToImage();
    this->tooltip = tooltip;
    return TaskBarIcon::SetIcon(icon, tooltip);
  }
  // Number of SetIcon calls, used to tell whether a state change reached the toolkit.
  int shown = 0;
  wxImage image;
  wxString tooltip;
};

class RecordingHost : public TrayIconHost {
 public:
  void RunTrayCommand(TrayCommand command) override { commands.push_back(command); }
  void ShowMainWindow() override { ++shows; }
  std::vector<TrayCommand> commands;
  int shows = 0;
};

// Compares only RGB data, three bytes per pixel; alpha is ignored. Both images must be valid and
// the same size.
bool SameImage(const wxImage& a, const wxImage& b) {
  return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
         std::memcmp(a.GetData(), b.GetData(), 3u * a.GetWidth() * a.GetHeight()) == 0;
}

class TaskBarIconTest : public ::testing::Test {
 protected:
  // Runs once for the suite so that the XRC icon and the TASKBAR_* bitmaps can be loaded by name.
  static void SetUpTestSuite() {
    wxXmlResource::Get()->InitAllHandlers();
    RegisterBitmapResources();
  }
  // Every test starts and ends in language 0, so a German switch cannot leak into the next test.
  void SetUp() override { SelectLanguage(0); }
  void TearDown() override { SelectLanguage(0); }

  static wxIcon AppIcon() { return wxXmlResource::Get()->LoadIcon("appicon"); }

  RecordingHost m_host;
};

TEST_F(TaskBarIconTest, SetUpNeedsAnIconAndAnApplication) {
  RecordingIcon icon;
  // An invalid icon or a null host is refused before anything is shown.
  EXPECT_FALSE(icon.SetUp(wxIcon(), &m_host));
  EXPECT_FALSE(icon.SetUp(AppIcon(), nullptr));
  EXPECT_EQ(icon.shown, 0);
  ASSERT_TRUE(icon.SetUp(AppIcon(), &m_host));
  // A successful SetUp shows the icon once, with no tooltip.
  EXPECT_EQ(icon.shown, 1);
  EXPECT_TRUE(icon.tooltip.empty());
  EXPECT_TRUE(icon.IsIconInstalled()) << "made even without a tray host";
}

TEST_F(TaskBarIconTest, EachStateShowsItsBitmapAndTooltipInTheCurrentLanguage) {
  RecordingIcon icon;
  ASSERT_TRUE(icon.SetUp(AppIcon(), &m_host));
  const struct {
    TrayState state;
    const char* bitmap;
    const char* tooltip;
  } states[] = {
      {TrayState::Idle, "TASKBAR_SMALL_IDLE", "Status: Monitoring"},
      {TrayState::Busy, "TASKBAR_SMALL_BUSY", "Status: Busy"},
      {TrayState::Off, "TASKBAR_SMALL_OFF", "Status: Suspended"},
  };
  for (const auto& s : states) {
    SCOPED_TRACE(s.bitmap);
    icon.SetState(s.state);
    EXPECT_EQ(icon.tooltip, s.tooltip);
    EXPECT_TRUE(SameImage(icon.image, wxXmlResource::Get()->LoadBitmap(s.bitmap).ConvertToImage()));
  }
  const int shown = icon.shown;
  // 7 is none of the three states, so SetIcon is not called and the tooltip of the last valid
  // state stays.
  icon.SetState(static_cast<TrayState>(7));
  EXPECT_EQ(icon.shown, shown) << "an invalid state changes nothing";
  EXPECT_EQ(icon.tooltip, "Status: Suspended");

  // The same state again after a language switch: the tooltip follows.
  icon.SetState(TrayState::Idle);
  SelectLanguage(kGerman);
  icon.SetState(TrayState::Idle);
  EXPECT_EQ(icon.tooltip, wxString::FromUTF8("Status: Überwachung aktiv"));
}

TEST_F(TaskBarIconTest, MenuHoldsTheThreeCommandsInTheCurrentLanguage) {
  TaskBarIcon icon;
  ASSERT_TRUE(icon.SetUp(AppIcon(), &m_host));
  for (int language : {0, kGerman}) {
    SCOPED_TRACE(language);
    SelectLanguage(language);
    // The caller owns the returned menu.
    std::unique_ptr<wxMenu> menu(icon.CreatePopupMenu());
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->GetTitle().empty());
    const wxMenuItemList& items = menu->GetMenuItems();
    // Exactly three items with ids 1, 2 and 3, labelled from the text table in the selected
    // language.
    ASSERT_EQ(items.size(), 3u);
    const std::pair<int, TextId> expected[] = {
        {1, TextId::TASKBAR_LBL_MONITORHOTFOLDERS_START},
        {2, TextId::TASKBAR_LBL_MONITORHOTFOLDERS_STOP},
        {3, TextId::TASKBAR_LBL_MONITORHOTFOLDERS_EXIT},
    };
    int i = 0;
    for (const wxMenuItem* item : items) {
      EXPECT_EQ(item->GetId(), expected[i].first);
      EXPECT_EQ(item->GetItemLabelText(), WideToWx(GetText(expected[i].second, language)));
      EXPECT_TRUE(item->IsEnabled());
      EXPECT_TRUE(item->GetHelp().empty());
      ++i;
    }
  }
}

TEST_F(TaskBarIconTest, MenuIdsAndALeftClickReachTheApplication) {
  TaskBarIcon icon;
  ASSERT_TRUE(icon.SetUp(AppIcon(), &m_host));
  // Ids 1, 2 and 3 reach the host as Start, Stop and StopAndExit; 4 and -1 are ignored.
  for (int id : {1, 2, 3, 4, -1}) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(&icon);
    icon.ProcessEvent(event);
  }
  EXPECT_EQ(m_host.commands,
            (std::vector<TrayCommand>{TrayCommand::Start, TrayCommand::Stop, TrayCommand::StopAndExit}));
  // Menu commands never open the main window.
  EXPECT_EQ(m_host.shows, 0);

  // A left click only asks the host to show the main window.
  wxTaskBarIconEvent click(wxEVT_TASKBAR_LEFT_DOWN, &icon);
  icon.ProcessEvent(click);
  EXPECT_EQ(m_host.shows, 1);
}

}  // namespace

}  // namespace corvada
