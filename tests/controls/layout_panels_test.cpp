/*
 * Tests the panels from layout_panels.h. QvCcMinSizePanel hides itself while none of its children
 * is shown and lays out its parent again, and its minimum-size override raises the best size only
 * where the override is the larger one. QvCcMinHeightLikeComboBoxPanel takes a combo box's height.
 * The last two tests check that the control classes are registered by name after
 * InsertControlXmlHandlers, and that an XRC document builds the QvCcNotebook subclass without
 * logging anything.
 */
#include "controls/layout_panels.h"

#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include <string>
#include <vector>

#include "controls/control_xml_handlers.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

// The two children are each 20 pixels high, so "below" starts at y 40. It moves to 0 when both are
// hidden and to 20 when only b is shown again.
TEST(QvCcMinSizePanel, HidesWhileNoChildIsShown) {
  TestFrame f;
  auto* panel = new QvCcMinSizePanel(f.panel());
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* a = new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxSize(50, 20));
  auto* b = new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxSize(50, 20));
  sizer->Add(a);
  sizer->Add(b);
  panel->SetSizer(sizer);
  auto* below = new wxPanel(f.panel(), wxID_ANY, wxDefaultPosition, wxSize(50, 20));
  f.sizer()->Add(panel);
  f.sizer()->Add(below);
  f.panel()->Layout();
  PumpEvents();
  ASSERT_TRUE(panel->IsShown());
  ASSERT_EQ(below->GetPosition().y, 40);

  // With one child still shown, the panel must stay visible. The pump gives any queued reaction
  // time to run.
  a->Hide();
  PumpEvents();
  EXPECT_TRUE(panel->IsShown());
  b->Hide();
  EXPECT_TRUE(PumpUntil([&] { return !panel->IsShown(); }));
  // The parent was laid out again: what came below moved up.
  EXPECT_EQ(below->GetPosition().y, 0);

  b->Show();
  EXPECT_TRUE(PumpUntil([&] { return panel->IsShown(); }));
  // Only b is shown now.
  EXPECT_TRUE(PumpUntil([&] { return below->GetPosition().y == 20; }));
}

// Destroying the only child hides the panel. A child-changed event queued afterwards must not show
// it again.
TEST(QvCcMinSizePanel, WithoutChildrenStaysHidden) {
  TestFrame f;
  auto* panel = new QvCcMinSizePanel(f.panel());
  auto* child = new wxPanel(panel);
  PumpEvents();
  EXPECT_TRUE(panel->IsShown());
  child->Destroy();
  EXPECT_TRUE(PumpUntil([&] { return !panel->IsShown(); }));
  panel->GetEventHandler()->QueueEvent(new wxCommandEvent(EVT_QVCC_MINSIZE_CHILD_CHANGED, 0));
  PumpEvents();
  EXPECT_FALSE(panel->IsShown());
}

TEST(QvCcMinSizePanel, OverrideRaisesBestSize) {
  TestFrame f;
  auto* panel = new QvCcMinSizePanel(f.panel());
  new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxSize(40, 30));
  const wxSize natural = panel->GetBestSize();
  // The negative height -7 is stored as -1, and only the width of 200 then raises the best size.
  panel->SetMinSizeOverride(wxSize(200, -7));
  EXPECT_EQ(panel->GetMinWidthOverride(), 200);
  EXPECT_EQ(panel->GetMinHeightOverride(), -1);
  EXPECT_EQ(panel->GetBestSize(), wxSize(200, natural.y));
  // An override below the natural size leaves the best size at the natural size.
  panel->SetMinSizeOverride(wxSize(10, 10));
  EXPECT_EQ(panel->GetBestSize(), natural);
}

TEST(QvCcMinHeightLikeComboBoxPanel, IsAsHighAsAComboBox) {
  TestFrame f;
  auto* combo = new wxComboBox(f.panel(), wxID_ANY);
  auto* panel = new QvCcMinHeightLikeComboBoxPanel(f.panel());
  new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxSize(40, 5));
  // The override equals the height of a real combo box on the same panel, not the 5-pixel height
  // of the panel's child.
  EXPECT_EQ(panel->GetMinHeightOverride(), combo->GetSize().y);
  EXPECT_EQ(panel->GetBestSize().y, combo->GetSize().y);
  // The measuring combo box is gone again.
  EXPECT_EQ(panel->GetChildren().size(), 1u);
}

// Every control class listed must be found by name once the XML handlers are inserted, and the two
// subclasses must sit under the stated base classes.
TEST(LayoutPanels, ClassesAreKnownByName) {
  InsertControlXmlHandlers();
  for (const char* name : {"QvCcMinSizePanel", "QvCcMinHeightLikeComboBoxPanel", "QvCcParentDrawnPanel",
                           "QvCcRadioPanel", "QvCcNotebook", "QvCcToolsScroller", "QvCcBitmapButton",
                           "AnimatedButton", "QvCcChoice", "QvCcSpinCtrl", "QvCcListCtrl", "QvCcCheckBox",
                           "QvCcRadioButton", "QvCcStaticText", "QvCcTextCtrl"}) {
    EXPECT_NE(wxClassInfo::FindClass(name), nullptr) << name;
  }
  EXPECT_TRUE(wxClassInfo::FindClass("QvCcNotebook")->IsKindOf(wxCLASSINFO(wxNotebook)));
  EXPECT_TRUE(
      wxClassInfo::FindClass("QvCcMinHeightLikeComboBoxPanel")->IsKindOf(wxCLASSINFO(QvCcMinSizePanel)));
}

// What wx logs while a document loads: an unknown subclass is logged, not
// returned as a failure.
class CollectingLog : public wxLog {
 public:
  // Collects each logged text as UTF-8, in the order logged.
  std::vector<std::string> messages;

 protected:
  void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { messages.push_back(text.utf8_string()); }
};

// Optimised builds are the ones that used to lose the notebook class. Nothing
// here names the class in code, as a program made from XRC documents would not.
TEST(LayoutPanels, XrcMakesTheNotebookSubclass) {
  // Both the stock wx handlers and the program's own handlers are needed to load this document.
  wxXmlResource::Get()->InitAllHandlers();
  InsertControlXmlHandlers();
  const char* xrc = R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.3.0.1">
  <object class="wxPanel" name="NOTEBOOK_PNL">
    <object class="wxNotebook" name="NOTEBOOK_BOOK" subclass="QvCcNotebook">
      <size>200,100</size>
      <object class="notebookpage">
        <label>One</label>
        <object class="wxPanel" name="NOTEBOOK_PAGE"/>
      </object>
    </object>
  </object>
</resource>)";
  wxStringInputStream input(xrc);
  auto* doc = new wxXmlDocument(input);
  ASSERT_TRUE(doc->IsOk());
  ASSERT_TRUE(wxXmlResource::Get()->LoadDocument(doc, "notebook_test"));
  CollectingLog log;
  // The collector is active only around LoadPanel. FlushActive hands over any buffered messages
  // before the previous log target is restored.
  wxLog* previous = wxLog::SetActiveTarget(&log);
  TestFrame f;
  wxPanel* panel = wxXmlResource::Get()->LoadPanel(f.panel(), "NOTEBOOK_PNL");
  wxLog::FlushActive();
  wxLog::SetActiveTarget(previous);
  // Unloaded before the checks, so a failed assertion does not leave the document behind for later
  // tests.
  wxXmlResource::Get()->Unload("notebook_test");
  ASSERT_NE(panel, nullptr);
  auto* book = dynamic_cast<wxNotebook*>(wxWindow::FindWindowByName("NOTEBOOK_BOOK", panel));
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->GetClassInfo()->GetClassName(), wxString("QvCcNotebook"));
  EXPECT_EQ(book->GetPageCount(), 1u);
  // gtest evaluates the streamed message only on failure, when the vector is not empty, so front()
  // is safe to call.
  EXPECT_TRUE(log.messages.empty()) << log.messages.front();
}

}  // namespace

}  // namespace corvada
