#include "plugins/generic_pjl_dialog.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <type_traits>

namespace corvada {

namespace {

// The program's window behind a native handle, so the dialog stays on top of it.
wxWindow* FindParent(PluginWindowHandle handle) {
  if (!handle) return nullptr;
  for (wxWindow* window : wxTopLevelWindows)
    if (reinterpret_cast<PluginWindowHandle>(window->GetHandle()) == handle) return window;
  return nullptr;
}

wxString ToWx(const std::u16string& text) { return wxString::FromUTF8(GenericPjlUtf8(text)); }

std::u16string FromWx(const wxString& text) {
  const wxScopedCharBuffer utf8 = text.utf8_str();
  std::u16string out;
  // wxString holds code points; rebuild UTF-16 from the UTF-8 bytes.
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.length();
  for (std::size_t i = 0; i < n;) {
    std::uint32_t cp = p[i];
    std::size_t len = cp < 0x80 ? 1 : cp < 0xE0 ? 2 : cp < 0xF0 ? 3 : 4;
    if (i + len > n) break;
    if (len > 1) {
      cp &= 0xFF >> (len + 1);
      for (std::size_t k = 1; k < len; ++k) cp = cp << 6 | (p[i + k] & 0x3F);
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool CorvadaGenericPjlShowDialog(
    PluginWindowHandle parent, std::u16string* namePointer, GenericPjlSettings* settingsPointer,
    bool readOnly) {
  if (!namePointer || !settingsPointer) return false;
  std::u16string& name = *namePointer;
  GenericPjlSettings& settings = *settingsPointer;
  // A program without a GUI (or one that has not started it) cannot show it.
  if (!wxTheApp || !wxTheApp->IsGUI()) return false;

  wxDialog dialog(FindParent(parent), wxID_ANY, "Generic PJL Printer Settings", wxDefaultPosition,
                  wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "PLUGIN_DLG_GENERICPJL");
  auto* grid = new wxFlexGridSizer(2, wxSize(12, 8));
  grid->AddGrowableCol(1);

  auto* nameText = new wxTextCtrl(&dialog, wxID_ANY, ToWx(name), wxDefaultPosition, wxSize(240, -1), 0,
                                  wxDefaultValidator, "PLUGIN_TXT_NAME");
  auto* copiesSpin =
      new wxSpinCtrl(&dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1,
                     kGenericPjlMaxCopies, settings.copies, "PLUGIN_SPIN_COPIES");
  auto* nameCheck =
      new wxCheckBox(&dialog, wxID_ANY, "Send the document name to the printer", wxDefaultPosition,
                     wxDefaultSize, 0, wxDefaultValidator, "PLUGIN_CHK_DOCNAME");
  nameCheck->SetValue(settings.sendDocumentName);

  grid->Add(new wxStaticText(&dialog, wxID_ANY, "Setting name:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(nameText, 1, wxEXPAND);
  grid->Add(new wxStaticText(&dialog, wxID_ANY, "Copies:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(copiesSpin, 0);

  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 0, wxEXPAND | wxALL, 12);
  top->Add(nameCheck, 0, wxLEFT | wxRIGHT | wxBOTTOM, 12);
  top->Add(dialog.CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 12);
  // In the plug-in's own words, as its other labels: left to the toolkit, the
  // stock buttons take the host's language in one place and GTK's word for
  // the process's locale in another.
  if (wxWindow* ok = dialog.FindWindow(wxID_OK)) ok->SetLabel("OK");
  if (wxWindow* cancel = dialog.FindWindow(wxID_CANCEL)) cancel->SetLabel("Cancel");
  // Read-only: the user sees the setting and goes on with it as it is (OK)
  // or not at all (Cancel).
  if (readOnly) {
    nameText->Enable(false);
    copiesSpin->Enable(false);
    nameCheck->Enable(false);
  }
  dialog.SetSizerAndFit(top);
  dialog.CentreOnParent();
  // Typing goes to the name from the start; left to the toolkit, the focus
  // lands on OK and the first Space confirms.
  if (!readOnly) nameText->SetFocus();

  // OK is the user's go-ahead, changed or not; only Cancel says no.
  if (dialog.ShowModal() != wxID_OK) return false;
  if (readOnly) return true;
  settings.copies = static_cast<std::uint16_t>(copiesSpin->GetValue());
  settings.sendDocumentName = nameCheck->GetValue();
  name = FromWx(nameText->GetValue());
  return true;
}

// The entry has the type the plug-in looks it up by.
static_assert(std::is_same_v<decltype(&CorvadaGenericPjlShowDialog), GenericPjlDialogEntry>);

}  // namespace corvada
