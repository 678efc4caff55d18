/*
 * Tests QvCcBitmapButton together with the tools scroller, the XRC handlers and the theme metrics,
 * each inside a shown TestFrame. Input tests build mouse and key events and hand them straight to
 * the button's event handler, then count the wxEVT_BUTTON events that reach the panel. Drawing
 * tests call Render into a MemoryCanvas and compare pixels with the parent's background colour.
 * Layout tests add the button to the frame's sizer, lay it out and pump events before reading its
 * size and the label lines it shows. The XRC test writes PNG files to the temp folder, loads
 * resources from an XML string, and unloads them and deletes the files at the end.
 */
#include "controls/bitmap_button.h"

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include <functional>
#include <memory>

#include "controls/animated_button.h"
#include "controls/control_xml_handlers.h"
#include "controls/theme.h"
#include "controls/tools_scroller.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

wxBitmap SolidBitmap(const wxColour& colour, int w = 16, int h = 16) {
  wxImage image(w, h);
  image.SetRGB(wxRect(0, 0, w, h), colour.Red(), colour.Green(), colour.Blue());
  return wxBitmap(image);
}

// ProcessEvent runs the button's handlers at once, without going through the display. For a press,
// SetLeftDown makes the event report the left button as held, as a real press would.
void SendMouse(wxWindow* window, wxEventType type, const wxPoint& pos) {
  wxMouseEvent event(type);
  event.SetPosition(pos);
  event.SetEventObject(window);
  if (type == wxEVT_LEFT_DOWN) event.SetLeftDown(true);
  window->GetEventHandler()->ProcessEvent(event);
}

// Only the key code is set, so the event carries no modifiers.
void SendKey(wxWindow* window, wxEventType type, int key) {
  wxKeyEvent event(type);
  event.m_keyCode = key;
  event.SetEventObject(window);
  window->GetEventHandler()->ProcessEvent(event);
}

// A shown frame with one button and a count of the button events it sends.
struct ButtonFixture {
  TestFrame frame{wxSize(300, 200)};
  QvCcBitmapButton* button;
  int clicks = 0;

  // The handler is bound on the panel, so it counts only button events that travel up from the
  // button. It also checks their id and source. PumpEvents lets the frame show and lay out before
  // a test acts.
  explicit ButtonFixture(long style = wxBU_AUTODRAW) {
    button = new QvCcBitmapButton(frame.panel(), wxID_HIGHEST + 7, SolidBitmap(*wxRED), wxDefaultPosition,
                                  wxSize(80, 40), style);
    frame.sizer()->Add(button);
    frame.panel()->Layout();
    frame.panel()->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
      EXPECT_EQ(e.GetId(), wxID_HIGHEST + 7);
      EXPECT_EQ(e.GetEventObject(), button);
      ++clicks;
    });
    PumpEvents();
  }

  // The canvas is the button's client size and is filled with back first, so any pixel the button
  // does not paint keeps that colour.
  wxImage Render(const wxColour& back = *wxWHITE) {
    MemoryCanvas canvas(button->GetClientSize().x, button->GetClientSize().y, back);
    button->Render(canvas.dc());
    return canvas.Image();
  }
};

struct InputCase {
  const char* name;
  bool enabled;
  std::function<void(QvCcBitmapButton*)> act;
  int clicks;
};

// Dragging out and releasing outside sends nothing, but dragging back in before release sends one
// event. A repeated space key-down still gives one event. Enter sends on key-down alone.
TEST(QvCcBitmapButton, InputSendsButtonEventOnlyWhenEnabled) {
  const wxPoint inside(10, 10), outside(200, 10);
  auto click = [=](QvCcBitmapButton* b) {
    SendMouse(b, wxEVT_LEFT_DOWN, inside);
    SendMouse(b, wxEVT_LEFT_UP, inside);
  };
  const InputCase cases[] = {
      {"click", true, click, 1},
      {"press, drag out, release", true,
       [=](QvCcBitmapButton* b) {
         SendMouse(b, wxEVT_LEFT_DOWN, inside);
         SendMouse(b, wxEVT_MOTION, outside);
         SendMouse(b, wxEVT_LEFT_UP, outside);
       },
       0},
      {"drag out and back", true,
       [=](QvCcBitmapButton* b) {
         SendMouse(b, wxEVT_LEFT_DOWN, inside);
         SendMouse(b, wxEVT_MOTION, outside);
         SendMouse(b, wxEVT_MOTION, inside);
         SendMouse(b, wxEVT_LEFT_UP, inside);
       },
       1},
      {"release without press", true, [=](QvCcBitmapButton* b) { SendMouse(b, wxEVT_LEFT_UP, inside); }, 0},
      {"space", true,
       [](QvCcBitmapButton* b) {
         SendKey(b, wxEVT_KEY_DOWN, WXK_SPACE);
         SendKey(b, wxEVT_KEY_DOWN, WXK_SPACE);  // auto-repeat
         SendKey(b, wxEVT_KEY_UP, WXK_SPACE);
       },
       1},
      {"enter", true, [](QvCcBitmapButton* b) { SendKey(b, wxEVT_KEY_DOWN, WXK_RETURN); }, 1},
      {"other key", true,
       [](QvCcBitmapButton* b) {
         SendKey(b, wxEVT_KEY_DOWN, 'A');
         SendKey(b, wxEVT_KEY_UP, 'A');
       },
       0},
      {"disabled click", false, click, 0},
      {"disabled space", false,
       [](QvCcBitmapButton* b) {
         SendKey(b, wxEVT_KEY_DOWN, WXK_SPACE);
         SendKey(b, wxEVT_KEY_UP, WXK_SPACE);
       },
       0},
      {"disabled enter", false, [](QvCcBitmapButton* b) { SendKey(b, wxEVT_KEY_DOWN, WXK_RETURN); }, 0},
  };
  for (const auto& c : cases) {
    // A new fixture for each case keeps click counts and mouse capture from carrying over between
    // cases.
    ButtonFixture f;
    f.button->Enable(c.enabled);
    c.act(f.button);
    PumpEvents();
    EXPECT_EQ(f.clicks, c.clicks) << c.name;
    // After every sequence, including the ones that send nothing, the button must have released
    // the mouse capture.
    EXPECT_FALSE(f.button->HasCapture()) << c.name;
  }
}

// Disabling during a press releases the capture, so the later release sends nothing. The second
// Enable(false) returns false because the state does not change.
TEST(QvCcBitmapButton, DisablingDuringPressSendsNothing) {
  ButtonFixture f;
  SendMouse(f.button, wxEVT_LEFT_DOWN, wxPoint(5, 5));
  EXPECT_TRUE(f.button->HasCapture());
  EXPECT_TRUE(f.button->Enable(false));
  EXPECT_FALSE(f.button->HasCapture());
  SendMouse(f.button, wxEVT_LEFT_UP, wxPoint(5, 5));
  EXPECT_EQ(f.clicks, 0);
  EXPECT_FALSE(f.button->Enable(false));
}

// Style 0 draws no frame, so only the bitmap is painted. The grey disabled picture is weighted by
// brightness, so pure red becomes about 0.299 × 255 = 76 in each channel.
TEST(QvCcBitmapButton, DisabledShowsGreyOrOwnBitmap) {
  ButtonFixture f(0);
  const wxPoint centre(40, 20);  // inside the centred 16 x 16 bitmap
  EXPECT_EQ(MemoryCanvas::PixelAt(f.Render(), centre.x, centre.y), *wxRED);

  f.button->Enable(false);
  const wxColour grey = MemoryCanvas::PixelAt(f.Render(), centre.x, centre.y);
  EXPECT_EQ(grey.Red(), grey.Green());
  EXPECT_EQ(grey.Green(), grey.Blue());
  EXPECT_NEAR(grey.Red(), 76, 1);  // 0.299 x 255

  // A disabled bitmap set explicitly replaces the grey one.
  f.button->SetBitmapDisabled(SolidBitmap(*wxBLUE));
  EXPECT_EQ(MemoryCanvas::PixelAt(f.Render(), centre.x, centre.y), *wxBLUE);

  // A new normal bitmap makes a new grey one; an invalid one makes none.
  f.button->SetBitmapDisabled(wxNullBitmap);
  f.button->SetBitmapLabel(SolidBitmap(*wxGREEN));
  // The grey version of pure green is about 0.587 × 255 = 150.
  EXPECT_NEAR(f.button->GetBitmap(wxAnyButton::State_Disabled).ConvertToImage().GetRed(0, 0), 150, 1);
  f.button->SetBitmapLabel(wxNullBitmap);
  EXPECT_FALSE(f.button->GetBitmap(wxAnyButton::State_Disabled).IsOk());
}

// Rows 0 to 11 lie above the 16 × 16 bitmap, which is centred in the 40-pixel height. A flat
// button must leave them as plain background both at rest and while pressed. Moving focus to the
// other panel keeps the focus rectangle out of the count.
TEST(QvCcBitmapButton, FlatButtonShowsNoFrameAndPressedBitmap) {
  ButtonFixture f(0);
  f.button->SetBitmapPressed(SolidBitmap(*wxBLUE));
  const wxColour back = f.button->GetParent()->GetBackgroundColour();
  const wxRect outsideBitmap(0, 0, 80, 12);
  // The focus rectangle is not what is looked for here.
  auto* other = new wxPanel(f.frame.panel(), wxID_ANY, wxPoint(200, 100), wxSize(20, 20));
  EXPECT_EQ(MemoryCanvas::CountPixelsOtherThan(f.Render(), outsideBitmap, back), 0);

  SendMouse(f.button, wxEVT_LEFT_DOWN, wxPoint(5, 5));
  other->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return !f.button->HasFocus(); }));
  const wxImage pressed = f.Render();
  EXPECT_EQ(MemoryCanvas::PixelAt(pressed, 40, 20), *wxBLUE);
  EXPECT_EQ(MemoryCanvas::CountPixelsOtherThan(pressed, outsideBitmap, back), 0);
  SendMouse(f.button, wxEVT_LEFT_UP, wxPoint(5, 5));
  EXPECT_EQ(MemoryCanvas::PixelAt(f.Render(), 40, 20), *wxRED);
}

TEST(QvCcBitmapButton, FramedButtonDrawsAFrame) {
  ButtonFixture f(wxBU_AUTODRAW);
  const wxColour back = f.button->GetParent()->GetBackgroundColour();
  // With wxBU_AUTODRAW the same top strip is expected to contain frame pixels.
  EXPECT_GT(MemoryCanvas::CountPixelsOtherThan(f.Render(), wxRect(0, 0, 80, 12), back), 0);
}

// Under wxBU_NOTEXT, nothing is drawn below the bitmap until a label is set. Setting one clears
// the style flag but keeps the bitmap above the label.
TEST(QvCcBitmapButton, LabelShownOnlyOnceSetAndNoTextStyleDropped) {
  ButtonFixture f(wxBU_TOP | wxBU_NOTEXT);
  f.button->SetSize(80, 60);
  const wxColour back = f.button->GetParent()->GetBackgroundColour();
  const wxRect labelArea(0, 22, 80, 38);
  EXPECT_EQ(MemoryCanvas::CountPixelsOtherThan(f.Render(), labelArea, back), 0);
  f.button->SetLabel("Print");
  EXPECT_TRUE(f.button->IsLabelSet());
  EXPECT_FALSE(f.button->GetWindowStyleFlag() & wxBU_NOTEXT);
  EXPECT_EQ(f.button->GetBitmapPosition(), wxTOP);
  EXPECT_GT(MemoryCanvas::CountPixelsOtherThan(f.Render(), labelArea, back), 0);
}

// A caption aligned bottom-right draws only in the bottom-right corner, and the bottom-left stays
// background.
TEST(QvCcBitmapButton, CaptionAndStoredBitmaps) {
  ButtonFixture f(0);
  f.button->SetSize(80, 60);
  const wxColour back = f.button->GetParent()->GetBackgroundColour();
  f.button->SetCaption(wxALIGN_BOTTOM | wxALIGN_RIGHT, "12");
  const wxImage image = f.Render();
  EXPECT_GT(MemoryCanvas::CountPixelsOtherThan(image, wxRect(50, 40, 26, 16), back), 0);
  EXPECT_EQ(MemoryCanvas::CountPixelsOtherThan(image, wxRect(0, 40, 30, 20), back), 0);

  // Unset states are taken from what is shown and kept from then on.
  EXPECT_FALSE(f.button->GetStoredBitmap(wxAnyButton::State_Focused).IsOk());
  EXPECT_TRUE(f.button->GetStoredBitmap(wxAnyButton::State_Normal).IsOk());
  EXPECT_TRUE(f.button->GetStoredBitmap(wxAnyButton::State_Disabled).IsOk());  // the grey one
}

// The button is 60 wide and its bitmap is also 60 wide, so the label has no room beside it and
// wraps over the bitmap. Faded pixels are black moved two-thirds of the way towards the
// background, which is back - back / 3 in integer terms: a channel of 240 becomes 160. Only red
// and green are compared.
TEST(QvCcBitmapButton, WrappedLabelFadesBitmapBehindIt) {
  TestFrame frame(wxSize(400, 200));
  auto* scroller = new QvCcToolsScroller(frame.panel());
  auto* button = new QvCcBitmapButton(scroller, wxID_ANY, SolidBitmap(*wxBLACK, 60, 60), wxDefaultPosition,
                                      wxSize(60, 70), wxBU_TOP);
  button->SetLabel("Create a desktop shortcut");
  button->EnableNeighbourJoining();
  // No sizer: the scroller does not know the button, which is still painted,
  // and with no room beside it the label wraps over the bitmap.
  frame.sizer()->Add(scroller, 1, wxEXPAND);
  frame.panel()->Layout();
  PumpEvents();
  MemoryCanvas canvas(60, 70);
  EXPECT_TRUE(button->Render(canvas.dc()));
  EXPECT_TRUE(button->IsWrappingLabel());
  const wxImage image = canvas.Image();
  // Under the text the black bitmap is faded two thirds towards the background.
  const wxColour back = scroller->GetBackgroundColour();
  int faded = 0;
  for (int y = 3; y < 63; ++y) {
    for (int x = 0; x < 60; ++x) {
      const wxColour p = MemoryCanvas::PixelAt(image, x, y);
      if (p.Red() == back.Red() - back.Red() / 3 && p.Green() == back.Green() - back.Green() / 3) ++faded;
    }
  }
  EXPECT_GT(faded, 50);
}

// A label wider than the button's design size widens the button as laid out
// by its sizer: a joined button to its widest word, wrapping only between
// words; a standalone one to its whole label on one line.
TEST(QvCcBitmapButton, LaidOutButtonShowsEveryWordWhole) {
  // The long words have no break inside them, so the button must grow. A joined button grows to
  // its widest word, and a standalone one to its whole label. "Add" fits in the design width of
  // 40.
  const struct {
    const char* label;
    bool joined;
  } cases[] = {{"Hinzufügenhinzufügen", true},
               {"Verknüpfungverknüpfung erstellen", true},
               {"Exportierenexportieren", false},
               {"Add", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestFrame frame(wxSize(600, 200));
    auto* button = new QvCcBitmapButton(frame.panel(), wxID_ANY, SolidBitmap(*wxBLACK, 32, 32),
                                        wxDefaultPosition, wxDefaultSize, wxBU_TOP);
    button->SetInitialSize(wxSize(40, 100));
    button->SetLabel(c.label);
    if (c.joined) button->EnableNeighbourJoining();
    frame.sizer()->Add(button);
    frame.panel()->Layout();
    PumpEvents();
    EXPECT_GE(button->GetSize().x, button->GetEffectiveMinSize().x);
    // The width stays exactly 40 only for "Add", and every other label widens the button.
    EXPECT_EQ(button->GetSize().x == 40, std::string(c.label) == "Add") << "grows only for a long label";
    MemoryCanvas canvas(button->GetSize().x, button->GetSize().y);
    EXPECT_TRUE(button->Render(canvas.dc()));
    bool clipped = true;
    // Joining the shown lines with spaces must give back the label exactly, which shows that no
    // word was split or dropped. The '\0' escape character turns off escaping in wxJoin.
    const wxArrayString lines = button->GetShownLabelLines(&clipped);
    EXPECT_FALSE(clipped);
    EXPECT_EQ(wxJoin(lines, ' ', '\0'), wxString::FromUTF8(c.label));
  }
}

// A wrapped label with more lines than fit beside the bitmap at the design
// height (large fonts) makes the button taller, instead of running off its
// top and over its bitmap.
TEST(QvCcBitmapButton, WrappedLinesThatNeedMoreHeightMakeTheButtonTaller) {
  // With a 48-pixel bitmap below the label in a 70 × 100 button, the wrapped Spanish label needs
  // more lines than fit above the bitmap.
  TestFrame frame(wxSize(600, 500));
  auto* button = new QvCcBitmapButton(frame.panel(), wxID_ANY, SolidBitmap(*wxBLACK, 48, 48),
                                      wxDefaultPosition, wxDefaultSize, wxBU_BOTTOM);
  button->SetInitialSize(wxSize(70, 100));
  button->SetLabel("Crear acceso directo en el escritorio");
  button->EnableNeighbourJoining();
  frame.sizer()->Add(button);
  frame.panel()->Layout();
  PumpEvents();
  MemoryCanvas canvas(button->GetSize().x, button->GetSize().y);
  EXPECT_TRUE(button->Render(canvas.dc()));
  ASSERT_TRUE(button->IsWrappingLabel());
  // Events are pumped again before the height is read, after Render has found that the label
  // wraps.
  PumpEvents();
  EXPECT_GT(button->GetSize().y, 100);
  bool clipped = true;
  const wxArrayString lines = button->GetShownLabelLines(&clipped);
  EXPECT_FALSE(clipped) << wxJoin(lines, '|', '\0');
  EXPECT_GE(lines.size(), 3u);
}

TEST(QvCcBitmapButton, XrcCreatesButtonsScrollerAndTheirBitmaps) {
  wxXmlResource::Get()->InitAllHandlers();
  InsertControlXmlHandlers();
  // The second call must not register the handlers twice.
  InsertControlXmlHandlers();  // a second call adds nothing
  // Adding the process id to the file prefix keeps concurrent runs from overwriting each other's
  // files.
  const wxString dir = wxFileName::GetTempDir() + wxString::Format("/controls2-%lu-", wxGetProcessId());
  ASSERT_TRUE(SolidBitmap(*wxRED).SaveFile(dir + "red.png", wxBITMAP_TYPE_PNG));
  ASSERT_TRUE(SolidBitmap(*wxBLUE).SaveFile(dir + "blue.png", wxBITMAP_TYPE_PNG));
  wxString xrc = R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.3.0.1">
  <object class="wxPanel" name="TEST_PNL">
    <object class="wxScrolledWindow" name="TEST_PNL_TOOLS" subclass="QvCcToolsScroller">
      <object class="wxBoxSizer">
        <orient>wxHORIZONTAL</orient>
        <object class="sizeritem">
          <object class="wxBitmapButton" name="TEST_BTN_ADD" subclass="QvCcBitmapButton">
            <style>wxBU_TOP|wxNO_BORDER</style>
            <bitmap>DIR/red.png</bitmap>
            <selected>DIR/blue.png</selected>
          </object>
        </object>
        <object class="sizeritem">
          <object class="wxBitmapButton" name="TEST_BTN_SEARCH" subclass="AnimatedButton">
            <style>wxBU_AUTODRAW|wxBU_RIGHT</style>
          </object>
        </object>
      </object>
    </object>
    <object class="QvCcBitmapButton" name="TEST_BTN_PLAIN"/>
  </object>
</resource>)";
  // Each bitmap path in the XML now points at the PNG files written just above.
  xrc.Replace("DIR/", dir);
  wxStringInputStream input(xrc);
  auto* doc = new wxXmlDocument(input);
  ASSERT_TRUE(doc->IsOk());
  ASSERT_TRUE(wxXmlResource::Get()->LoadDocument(doc, "controls2_test.xrc"));

  TestFrame frame;
  wxPanel* panel = wxXmlResource::Get()->LoadPanel(frame.panel(), "TEST_PNL");
  ASSERT_NE(panel, nullptr);
  auto* scroller = dynamic_cast<QvCcToolsScroller*>(wxWindow::FindWindowByName("TEST_PNL_TOOLS", panel));
  auto* add = dynamic_cast<QvCcBitmapButton*>(wxWindow::FindWindowByName("TEST_BTN_ADD", panel));
  auto* search = dynamic_cast<AnimatedButton*>(wxWindow::FindWindowByName("TEST_BTN_SEARCH", panel));
  auto* plain = dynamic_cast<QvCcBitmapButton*>(wxWindow::FindWindowByName("TEST_BTN_PLAIN", panel));
  ASSERT_TRUE(scroller && add && search && plain);
  // All the buttons fit, so the scroller must not scroll in either direction. ShownButtons lists
  // both buttons in its sizer.
  EXPECT_FALSE(scroller->CanScroll(wxHORIZONTAL));
  EXPECT_FALSE(scroller->CanScroll(wxVERTICAL));
  EXPECT_EQ(scroller->ShownButtons().size(), 2u);
  EXPECT_TRUE(add->GetWindowStyleFlag() & wxBU_TOP);
  EXPECT_EQ(add->GetBitmap(wxAnyButton::State_Normal).ConvertToImage().GetRed(0, 0), 255);
  // The XRC "selected" bitmap becomes the button's pressed-state bitmap.
  EXPECT_EQ(add->GetBitmap(wxAnyButton::State_Pressed).ConvertToImage().GetBlue(0, 0), 255);
  // The search button is given no bitmap in the XML, so it has none, and its wxBU_RIGHT style puts
  // its bitmap on the right.
  EXPECT_FALSE(search->GetBitmapLabel().IsOk());
  EXPECT_EQ(search->GetBitmapPosition(), wxRIGHT);
  wxXmlResource::Get()->Unload("controls2_test.xrc");
  wxRemoveFile(dir + "red.png");
  wxRemoveFile(dir + "blue.png");
}

// Every metric in this list must map to a value of 0 or more, never a negative unknown result.
TEST(ThemeAdapter, MetricsNeverUnknownForTheTable) {
  for (wxSystemMetric metric : {wxSYS_EDGE_X, wxSYS_EDGE_Y, wxSYS_BORDER_X, wxSYS_ICONSPACING_X,
                                wxSYS_SMALLICON_X, wxSYS_VSCROLL_X, wxSYS_DCLICK_MSEC}) {
    EXPECT_GE(SystemMetric(metric), 0) << metric;
  }
  EXPECT_TRUE(ThemesActive());
}

}  // namespace

}  // namespace corvada
