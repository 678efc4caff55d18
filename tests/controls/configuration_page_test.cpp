/*
 * Tests how a ConfigurationPage reports its state. NotifyPageState queues an event, carrying the
 * page's class name, to the configuration dialog containing the page. Nothing is sent for unknown
 * states, for a missing class record, for a page never given its app services, or for a page whose
 * nearest dialog is some other dialog. Each check pumps events before reading
 * ConfigurationDialog's recorded pageEvents.
 */
#include "controls/configuration_page.h"

#include <gtest/gtest.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <vector>

#include "controls/dialog_helpers.h"
#include "tests/controls/dialog_doubles.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

class ConfigurationPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadTestDialogPanels();
    app.top = owners.main;
  }
  FakeAppServices app;
  OwnerWindows owners;
};

TEST_F(ConfigurationPageTest, StatesArePostedToTheDialogWithThePageClassName) {
  struct Case {
    int state;
    wxEventType expected;  // wxEVT_NULL: nothing is posted
  };
  // The values 3 and -1 fall outside the three named states and must post nothing.
  const std::vector<Case> cases = {
      {kConfigPageValid, EVT_CONFIG_PAGE_VALID},
      {kConfigPageInvalid, EVT_CONFIG_PAGE_INVALID},
      {kConfigPageEndRequest, EVT_CONFIG_PAGE_END_REQUEST},
      {3, wxEVT_NULL},
      {-1, wxEVT_NULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    DialogPtr<ConfigurationDialog> dialog(new ConfigurationDialog(owners.main, &app));
    ASSERT_TRUE(dialog->IsCreated());
    dialog->page->NotifyPageState(c.state, dialog->page->GetClassInfo());
    // Queued: the dialog sees nothing until its loop runs.
    EXPECT_TRUE(dialog->pageEvents.empty());
    // PumpEvents dispatches the queued event to the dialog's bound handler.
    PumpEvents();
    if (c.expected == wxEVT_NULL) {
      EXPECT_TRUE(dialog->pageEvents.empty());
    } else {
      ASSERT_EQ(dialog->pageEvents.size(), 1u);
      EXPECT_EQ(dialog->pageEvents[0].first, c.expected);
      // The name comes from the class record that wxIMPLEMENT_DYNAMIC_CLASS registers for
      // GeneralPanel.
      EXPECT_EQ(dialog->pageEvents[0].second, "GeneralPanel");
    }
  }
}

TEST_F(ConfigurationPageTest, NothingIsPostedWithoutInitOrClassName) {
  DialogPtr<ConfigurationDialog> dialog(new ConfigurationDialog(owners.main, &app));
  ASSERT_TRUE(dialog->IsCreated());
  // A null class record sends nothing even from a page that has been given its services.
  dialog->page->NotifyPageState(kConfigPageValid, nullptr);
  // wxObject's record carries the name "wxObject"; only a missing record is nameless.
  auto* fresh = new GeneralPanel;
  fresh->Create(dialog.get());
  fresh->NotifyPageState(kConfigPageInvalid, fresh->GetClassInfo());
  // A page created but not yet given its services through Init finds no dialog, so its
  // notification goes nowhere.
  EXPECT_EQ(fresh->FindConfigurationDialog(), nullptr);
  PumpEvents();
  EXPECT_TRUE(dialog->pageEvents.empty());
}

TEST_F(ConfigurationPageTest, OnlyTheFirstDialogAboveCounts) {
  DialogPtr<ConfigurationDialog> configuration(new ConfigurationDialog(owners.main, &app));
  ASSERT_TRUE(configuration->IsCreated());
  EXPECT_EQ(configuration->page->FindConfigurationDialog(), configuration.get());

  // A page nested deeper inside the configuration dialog still finds it.
  auto* inner = new wxPanel(configuration->page);
  auto* deep = new GeneralPanel;
  deep->Create(inner);
  // Init gives the page its services; without it, as shown above, no dialog is found.
  deep->Init(&app);
  EXPECT_EQ(deep->FindConfigurationDialog(), configuration.get());

  // A page in another dialog, even one the configuration dialog opened, sends nothing.
  DialogPtr<CommonDialog> other(new CommonDialog(&app));
  // The second dialog is a child of the configuration dialog, yet its page stops at its own
  // nearest dialog and does not look further up.
  ASSERT_TRUE(other->CreateFromXrc(configuration.get(), "TestDialogPanel"));
  auto* page = dynamic_cast<GeneralPanel*>(FindWindowByNameRecursive("TEST_PNL_PAGE", other.get()));
  ASSERT_NE(page, nullptr);
  page->Init(&app);
  EXPECT_EQ(page->FindConfigurationDialog(), nullptr);
  page->NotifyPageState(kConfigPageInvalid, page->GetClassInfo());

  // Nor does a page outside any dialog.
  auto* loose = new GeneralPanel;
  loose->Create(owners.main);
  loose->Init(&app);
  EXPECT_EQ(loose->FindConfigurationDialog(), nullptr);
  PumpEvents();
  // None of the notifications above, nor the unmatched lookups, reached the configuration dialog.
  EXPECT_TRUE(configuration->pageEvents.empty());
}

}  // namespace

}  // namespace corvada
