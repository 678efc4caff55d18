/*
 * Tests the dialog helper functions on a TestFrame: setters that act only on a change, lookups by
 * name, class or Cancel id, the order buttons are collected in, position conversion,
 * hidden-content checks on windows and sizers, and relayout. Most tests also pass nullptr and
 * expect false, nullptr or the origin. DrawnLabel walks the native GTK widget tree, so the
 * stock-button test can check the text actually drawn rather than the label that wxWidgets holds.
 */
#include "controls/dialog_helpers.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/stockitem.h>

#include <string>
#include <vector>

#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

// The text GTK draws on a button: its label child's.
std::string DrawnLabel(wxButton* button) {
  GtkWidget* widget = button->GetHandle();
  // Depth first with an explicit stack, returning the first GtkLabel found.
  std::vector<GtkWidget*> open{widget};
  while (!open.empty()) {
    GtkWidget* w = open.back();
    open.pop_back();
    if (GTK_IS_LABEL(w)) return gtk_label_get_text(GTK_LABEL(w));
    if (!GTK_IS_CONTAINER(w)) continue;
    // gtk_container_get_children returns a new list, freed once its widgets have been pushed.
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* c = children; c; c = c->next) open.push_back(GTK_WIDGET(c->data));
    g_list_free(children);
  }
  // An empty string when the button holds no label widget.
  return {};
}

// A label that happens to equal the toolkit's word for a stock id (as a
// translation does in some languages) is still the program's own text: GTK
// must not draw its stock item's word, which follows the process's locale.
TEST(SetLabelIfChanged, AStockIdButtonDrawsTheTextSetNotTheStockItem) {
  TestFrame f;
  struct Case {
    wxWindowID id;
    wxString label;
  } const cases[] = {
      {wxID_CANCEL, wxGetStockLabel(wxID_CANCEL, wxSTOCK_NOFLAGS)},
      {wxID_OK, wxGetStockLabel(wxID_OK, wxSTOCK_WITH_MNEMONIC)},
  };
  for (const Case& c : cases) {
    auto* button = new wxButton(f.panel(), c.id, "x");
    SetLabelIfChanged(button, c.label);
    // Starting at TRUE means a FALSE result shows that the property really was read as off.
    gboolean stock = TRUE;
    g_object_get(button->GetHandle(), "use-stock", &stock, nullptr);
    EXPECT_FALSE(stock) << c.label;
    // Mnemonic markers are stripped to give the expected drawn text, because the wxID_OK label
    // includes one.
    EXPECT_EQ(DrawnLabel(button), wxControl::RemoveMnemonics(c.label).utf8_string()) << c.label;
  }
}

TEST(FindCancelButton, FindsButtonInNestedPanelAndNullWithoutOne) {
  TestFrame f;
  auto* outer = new wxPanel(f.panel());
  auto* inner = new wxPanel(outer);
  // The OK button in the same panel is passed over; only the wxID_CANCEL button is returned.
  new wxButton(inner, wxID_OK, "OK");
  auto* cancel = new wxButton(inner, wxID_CANCEL, "Cancel");
  EXPECT_EQ(FindCancelButton(f.frame()), cancel);

  auto* other = new wxPanel(f.panel());
  new wxButton(other, wxID_OK, "OK");
  // A non-button carrying wxID_CANCEL does not count.
  new wxStaticText(other, wxID_CANCEL, "not a button");
  EXPECT_EQ(FindCancelButton(other), nullptr);
  EXPECT_EQ(FindCancelButton(nullptr), nullptr);
}

TEST(CollectButtons, DepthFirstInChildOrderWithoutTheWindowItself) {
  TestFrame f;
  auto* first = new wxPanel(f.panel());
  auto* a = new wxButton(first, wxID_ANY, "a");
  auto* nested = new wxPanel(first);
  auto* b = new wxButton(nested, wxID_ANY, "b");
  auto* c = new wxButton(f.panel(), wxID_ANY, "c");
  std::vector<wxWindow*> buttons;
  CollectButtons(f.panel(), buttons);
  // Depth-first in child order gives a and b from the first panel before c, a later child of the
  // frame's panel.
  EXPECT_EQ(buttons, (std::vector<wxWindow*>{a, b, c}));
  buttons.clear();
  // A window with no children gives an empty list, because the window itself is never collected.
  CollectButtons(a, buttons);
  EXPECT_TRUE(buttons.empty());
}

TEST(FindWindowByNameRecursive, MatchesNameAndClass) {
  TestFrame f;
  auto* earlier = new wxStaticText(f.panel(), wxID_ANY, "x", wxDefaultPosition, wxDefaultSize, 0, "TARGET");
  auto* holder = new wxPanel(f.panel());
  auto* button =
      new wxButton(holder, wxID_ANY, "x", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "TARGET");

  // Without a class filter, the static text wins because it comes first in child order.
  EXPECT_EQ(FindWindowByNameRecursive("TARGET", f.panel()), earlier);
  EXPECT_EQ(FindWindowByNameRecursive("TARGET", f.panel(), wxCLASSINFO(wxButton)), button);
  // wxStaticText derives from wxControl, so the class filter accepts subclasses.
  EXPECT_EQ(FindWindowByNameRecursive("TARGET", f.panel(), wxCLASSINFO(wxControl)), earlier);
  // Names are compared case-sensitively.
  EXPECT_EQ(FindWindowByNameRecursive("target", f.panel()), nullptr);
  EXPECT_EQ(FindWindowByNameRecursive("TARGET", f.panel(), wxCLASSINFO(wxFrame)), nullptr);
  EXPECT_EQ(FindWindowByNameRecursive("TARGET", nullptr), nullptr);
  holder->SetName("HOLDER");
  // The starting window itself can match, unlike CollectButtons, which excludes it.
  EXPECT_EQ(FindWindowByNameRecursive("HOLDER", holder, wxCLASSINFO(wxPanel)), holder);
}

TEST(PositionRelativeTo, ConvertsThroughScreen) {
  TestFrame f;
  auto* child = new wxPanel(f.panel(), wxID_ANY, wxPoint(10, 20), wxSize(5, 5));
  auto* grandchild = new wxPanel(child, wxID_ANY, wxPoint(3, 4), wxSize(1, 1));
  // Pumping applies the requested positions before they are read.
  PumpEvents();
  EXPECT_EQ(PositionRelativeTo(child, f.panel()), wxPoint(10, 20));
  // Offsets add up through each parent: (10+3, 20+4) gives (13, 24).
  EXPECT_EQ(PositionRelativeTo(grandchild, f.panel()), wxPoint(13, 24));
  // A null reference window yields screen coordinates.
  EXPECT_EQ(PositionRelativeTo(child, nullptr), f.panel()->ClientToScreen(wxPoint(10, 20)));
  EXPECT_EQ(PositionRelativeTo(nullptr, f.panel()), wxPoint(0, 0));
  EXPECT_EQ(PositionRelativeTo(f.frame(), nullptr), wxPoint(0, 0));
}

TEST(AllChildrenHidden, ShallowAndDeep) {
  TestFrame f;
  // panel -> box (hidden child panel) -> shown label inside the box's sizer
  auto* box = new wxPanel(f.panel());
  auto* label = new wxStaticText(box, wxID_ANY, "x");
  auto* boxSizer = new wxBoxSizer(wxVERTICAL);
  boxSizer->Add(label);
  box->SetSizer(boxSizer);
  box->Hide();

  // Shallow looks only at direct children, and the hidden box is the only one. Deep goes into the
  // box, whose label is still shown.
  EXPECT_TRUE(AllChildrenHidden(f.panel(), false));
  EXPECT_FALSE(AllChildrenHidden(f.panel(), true));
  label->Hide();
  EXPECT_TRUE(AllChildrenHidden(f.panel(), true));
  box->Show();
  EXPECT_FALSE(AllChildrenHidden(f.panel(), false));
  // The label, the box's only child, is hidden, so the box counts as all-hidden even though it is
  // itself shown.
  EXPECT_TRUE(AllChildrenHidden(box, true));
  // A null window gives false, not a vacuous true.
  EXPECT_FALSE(AllChildrenHidden(nullptr, false));
}

TEST(AllSizerItemsHidden, NestedSizersAndWindows) {
  TestFrame f;
  auto* a = new wxStaticText(f.panel(), wxID_ANY, "a");
  auto* nested = new wxBoxSizer(wxHORIZONTAL);
  auto* b = new wxStaticText(f.panel(), wxID_ANY, "b");
  nested->Add(b);
  f.sizer()->Add(a);
  f.sizer()->Add(nested);
  // The spacer has no window and does not stop the sizer from counting as hidden once a and b are
  // hidden.
  f.sizer()->AddSpacer(5);
  a->Hide();

  // b in the nested sizer is still shown, so both the shallow and deep checks say false.
  EXPECT_FALSE(AllSizerItemsHidden(f.sizer(), false));
  EXPECT_FALSE(AllSizerItemsHidden(f.sizer(), true));
  b->Hide();
  EXPECT_TRUE(AllSizerItemsHidden(f.sizer(), true));
  EXPECT_TRUE(AllSizerItemsHidden(nested, false));
  EXPECT_FALSE(AllSizerItemsHidden(nullptr, false));
  EXPECT_FALSE(AllSizerItemsHidden(nullptr, true));
}

TEST(RelayoutWindow, MovesSiblingsAfterMinSizeChange) {
  TestFrame f;
  auto* top = new wxPanel(f.panel(), wxID_ANY, wxDefaultPosition, wxSize(50, 10));
  auto* below = new wxPanel(f.panel(), wxID_ANY, wxDefaultPosition, wxSize(50, 10));
  f.sizer()->Add(top);
  f.sizer()->Add(below);
  f.panel()->Layout();
  // The second panel starts right below the 10-pixel-high first one.
  EXPECT_EQ(below->GetPosition().y, 10);
  top->SetMinSize(wxSize(50, 80));
  // Raising the first panel's minimum height to 80 and relaying out moves the second panel down to
  // y = 80.
  EXPECT_TRUE(RelayoutWindow(top));
  EXPECT_EQ(below->GetPosition().y, 80);
  EXPECT_FALSE(RelayoutWindow(nullptr));
}

TEST(StateHelpers, ChangeOnlyWhenDifferent) {
  TestFrame f;
  auto* label = new wxStaticText(f.panel(), wxID_ANY, "Text");
  // The same text changes nothing and returns false; a change only in letter case counts as a
  // change.
  EXPECT_FALSE(SetLabelIfChanged(label, "Text"));
  EXPECT_TRUE(SetLabelIfChanged(label, "TEXT"));
  EXPECT_EQ(label->GetLabel(), "TEXT");
  EXPECT_FALSE(SetLabelIfChanged(nullptr, "x"));

  EXPECT_TRUE(ShowIfChanged(label, false));
  EXPECT_FALSE(label->IsShown());
  EXPECT_FALSE(ShowIfChanged(label, false));
  EXPECT_TRUE(ShowIfChanged(label, true));
  EXPECT_FALSE(ShowIfChanged(nullptr, true));

  // The first call disables the label and returns true; the second finds it already disabled and
  // returns false.
  EXPECT_TRUE(DisableIfEnabled(label));
  EXPECT_FALSE(DisableIfEnabled(label));
  EXPECT_FALSE(DisableIfEnabled(nullptr));
}

// A window left enabled inside a disabled panel must still end up disabled
// once the panel is enabled again.
TEST(StateHelpers, DisableIfEnabledInsideDisabledParent) {
  TestFrame f;
  auto* holder = new wxPanel(f.panel());
  auto* label = new wxStaticText(holder, wxID_ANY, "x");
  holder->Disable();
  // The label's own enabled state is what counts: it is still on inside the disabled holder, so it
  // gets disabled.
  EXPECT_TRUE(DisableIfEnabled(label));
  holder->Enable();
  // With the holder enabled again, the label stays disabled by its own state.
  EXPECT_FALSE(label->IsEnabled());
}

}  // namespace

}  // namespace corvada
