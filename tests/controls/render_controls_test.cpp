// Renders each control of the library into a PNG in the build folder
// (control-renders/) for people to look at. It asserts nothing about the
// pictures.
#include <gtest/gtest.h>
#include <wx/filename.h>

#include <functional>

#include "controls/bitmap_button.h"
#include "controls/choice.h"
#include "controls/label_controls.h"
#include "controls/list_ctrl.h"
#include "controls/spin_ctrl.h"
#include "controls/text_ctrl.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

// A PNG file name without extension and a factory that builds the control under the given parent.
struct Sample {
  const char* file;
  std::function<wxWindow*(wxWindow*)> make;
};

// The label contains an ampersand, so the picture shows whether it is drawn as text.
const wxString kLabel = "A label long enough to wrap onto a few lines & keep its ampersand";

const Sample kSamples[] = {
    {"QvCcCheckBox", [](wxWindow* p) { return new QvCcCheckBox(p, wxID_ANY, kLabel); }},
    {"QvCcRadioButton", [](wxWindow* p) { return new QvCcRadioButton(p, wxID_ANY, kLabel); }},
    {"QvCcStaticText", [](wxWindow* p) { return new QvCcStaticText(p, wxID_ANY, kLabel); }},
    {"QvCcTextCtrl",
     [](wxWindow* p) {
       auto* field = new QvCcTextCtrl(p, wxID_ANY);
       field->ChangeValue("12.5");
       return field;
     }},
    {"QvCcTextCtrlBelowMinimum",
     [](wxWindow* p) {
       auto* field = new QvCcTextCtrl(p, wxID_ANY);
       // A minimum of three characters with one typed shows the below-minimum state.
       field->SetMinChars(3);
       field->ChangeValue("1");
       field->Enable(true);
       return field;
     }},
    // The owner-drawn ones, to look at under a dark theme too
    // (GTK_THEME=Adwaita:dark): text and background must differ.
    {"QvCcSpinCtrl",
     [](wxWindow* p) {
       auto* spin = new QvCcSpinCtrl(p, wxID_ANY);
       spin->SetRange(0, 500);
       spin->SetValue(250);
       return spin;
     }},
    {"QvCcChoice",
     [](wxWindow* p) {
       auto* choice = new QvCcChoice(p, wxID_ANY);
       choice->Append("Printed");
       choice->SetSelection(0);
       return choice;
     }},
    {"QvCcBitmapButton",
     [](wxWindow* p) {
       auto* button = new QvCcBitmapButton(p, wxID_ANY, wxNullBitmap);
       button->SetLabel("Add");
       return button;
     }},
    {"QvCcListCtrl",
     [](wxWindow* p) {
       auto* list = new QvCcListCtrl(p, wxID_ANY, wxDefaultPosition, wxSize(-1, 100));
       list->AppendColumn("", true);
       list->AppendColumn("Name");
       list->AppendColumn("Pages");
       for (const char* name : {"report.pdf", "invoice.pdf", "letter.pdf"})
         list->SetCellText(list->AppendRowWithText(0, name), 2, "3");
       list->SelectRow(1, ListSelect::Focus, true);
       list->AutoSizeColumns();
       return list;
     }},
};

TEST(RenderControls, WritesPngPerControl) {
  // Output folder from the CORVADA_RENDER_DIR macro, created with every missing parent.
  const wxString folder = wxString::FromUTF8(CORVADA_RENDER_DIR);
  wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
  for (const Sample& sample : kSamples) {
    TestFrame f(wxSize(220, 120));
    wxWindow* control = sample.make(f.panel());
    // Added with a 4-pixel border on every side, so in the 220-pixel frame the control ends up 212
    // wide.
    f.sizer()->Add(control, 0, wxEXPAND | wxALL, 4);
    f.panel()->Layout();
    // Waits until layout has given the control its 212-pixel width and it is on screen before
    // capturing.
    PumpUntil([&] { return control->GetSize().x == 212 && control->IsShownOnScreen(); });
    PumpEvents();
    // Themes fade a changed background in; read the screen once it has settled.
    wxMilliSleep(300);
    PumpEvents();
    const wxImage image = CaptureWindow(f.panel());
    const wxString path = folder + "/" + sample.file + ".png";
    if (image.IsOk() && image.SaveFile(path, wxBITMAP_TYPE_PNG)) {
      // The written path is recorded as a test property under the sample's name.
      RecordProperty(sample.file, path.utf8_str().data());
    } else {
      // A failed capture or save is only printed; the test still passes.
      std::printf("could not render %s\n", sample.file);
    }
  }
}

}  // namespace

}  // namespace corvada
