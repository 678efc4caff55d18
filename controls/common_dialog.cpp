#include "controls/common_dialog.h"

#include <wx/combo.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

#include "controls/app_services.h"
#include "controls/help_topics.h"
#include "controls/label_controls.h"
#include "platform/gui/help.h"

namespace corvada {

namespace {

// Enables again, when it ends, what a modal run disabled, so that no way out
// of the loop (a derived dialog that forgets, an exception, EndModal called
// from elsewhere) leaves the main window dead.
class ReenableGuard {
 public:
  explicit ReenableGuard(CommonDialog& dialog) : m_dialog(dialog) {}
  ~ReenableGuard() { m_dialog.ReenableOwner(); }
  ReenableGuard(const ReenableGuard&) = delete;
  ReenableGuard& operator=(const ReenableGuard&) = delete;

 private:
  CommonDialog& m_dialog;
};

// On GTK a top-level window's native parent is the window it is transient
// for, which the library takes from the window's own parent.
wxWindow* NativeParentOf(wxWindow* window) {
  wxWindow* parent = window->GetParent();
  return parent ? wxGetTopLevelParent(parent) : nullptr;
}

}  // namespace

bool DismissOpenDropDown(wxWindow* window) {
  if (!window) return false;
  for (wxWindow* child : window->GetChildren()) {
    if (auto* combo = dynamic_cast<wxComboCtrl*>(child); combo && combo->IsPopupShown()) {
      combo->Dismiss();
      return true;
    }
    if (!child->IsTopLevel() && DismissOpenDropDown(child)) return true;
  }
  return false;
}

CommonDialog::CommonDialog(AppServices* owner) : m_owner(owner) {
  // Escape and the close box press Cancel when there is one; the library's
  // fallback from Cancel to OK is never taken.
  SetEscapeId(wxID_CANCEL);
}

CommonDialog::~CommonDialog() = default;

bool CommonDialog::CreateFromXrc(wxWindow* parent, const wxString& panelName) {
  if (!Create(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, kCommonDialogStyle))
    return false;
  wxPanel* panel = wxXmlResource::Get()->LoadPanel(this, panelName);
  if (!panel) return false;
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(panel, 1, wxEXPAND);
  SetSizer(sizer);
  return true;
}

int CommonDialog::ShowModal() {
  ReenableGuard guard(*this);
  wxWindow* top = m_owner ? m_owner->GetAppTopWindow() : nullptr;
  if (top && top != this) {
    if (top->IsThisEnabled()) m_disabledTop = top;
    top->Enable(false);
    wxWindow* parent = NativeParentOf(top);
    if (parent && parent != this) {
      if (parent->IsThisEnabled()) m_disabledTopParent = parent;
      parent->Enable(false);
    }
  }
  // Brings the dialog in front of windows that keep themselves above others.
  if (!HasFlag(wxSTAY_ON_TOP)) {
    ToggleWindowStyle(wxSTAY_ON_TOP);
    ToggleWindowStyle(wxSTAY_ON_TOP);
  }
  return wxDialog::ShowModal();
}

void CommonDialog::EndModal(int retCode) { wxDialog::EndModal(retCode); }

void CommonDialog::ReenableOwner() {
  if (wxWindow* top = m_disabledTop.get()) top->Enable(true);
  if (wxWindow* parent = m_disabledTopParent.get()) parent->Enable(true);
  m_disabledTop.Release();
  m_disabledTopParent.Release();
}

bool CommonDialog::EndModalOnCloseId(int id) {
  if (id != wxID_CLOSE && id != wxID_OK && id != wxID_CANCEL) return false;
  if (!IsModal()) return false;
  ReenableOwner();
  EndModal(id);
  return true;
}

void CommonDialog::SetInitialSizeAtLeast(const wxSize& size) {
  m_atLeast = size;
  UpdateMinimumSize();
  // Opens exactly that large, whatever size the window was made with.
  SetSize(GetMinSize());
}

void CommonDialog::UpdateMinimumSize() {
  InvalidateBestSize();
  const wxSize content = LayoutMinSize(this);
  m_framed.SetMinimum(content, m_atLeast);
  Layout();
}

void CommonDialog::CentreOnDisplay() {
  m_framed.SetPlacement([this](const wxSize& outer) {
    const wxWindow* anchor = GetParent() ? GetParent() : this;
    return CentredOnDisplay(outer, anchor->GetScreenRect().GetPosition() + anchor->GetSize() / 2);
  });
}

void CommonDialog::CentreOnParentWindow() {
  m_framed.SetPlacement([this](const wxSize& outer) {
    if (!GetParent()) return CentredOnDisplay(outer, GetScreenRect().GetPosition() + GetSize() / 2);
    return CentredOnWindow(outer, GetParent()->GetScreenRect());
  });
}

void CommonDialog::SetOkButtonDisabled(bool disabled) {
  if (!m_okButton) return;
  if (disabled && m_okButton->IsThisEnabled()) {
    m_okButton->Enable(false);
  } else if (!disabled && !m_okButton->IsThisEnabled()) {
    m_okButton->Enable(true);
  }
}

void CommonDialog::SetHelpTopic(const std::string& topic) {
  if (!m_helpButton) return;
  m_helpTopic = topic;
  // A second topic replaces the first; the button still opens help once.
  if (m_helpBound) return;
  m_helpButton->Bind(wxEVT_BUTTON, &CommonDialog::OnHelpButton, this);
  m_helpBound = true;
}

void CommonDialog::OnHelpButton(wxCommandEvent&) {
  if (!m_helpButton || m_helpTopic.empty() || !m_owner || !m_owner->HasMainWindow()) return;
  ShowHelpTopic(this, kHelpDisplayTopic, m_helpTopic);
}

void CommonDialog::OnCharHook(wxKeyEvent& event) {
  if (event.GetKeyCode() != WXK_ESCAPE || !IsModal()) {
    event.Skip();
    return;
  }
  // Escape over an open list closes the list only; ending the dialog would
  // also drop what the user changed.
  if (DismissOpenDropDown(this)) return;
  // An open in-place editor suppresses the escape id: the key is its own and
  // cancels only the edit.
  const int escapeId = GetEscapeId();
  if (escapeId == wxID_NONE) {
    event.Skip();
    return;
  }
  if (!EmulateButtonClickIfPresent(escapeId == wxID_ANY ? wxID_CANCEL : escapeId)) Close();
}

bool MoveRadioSelection(QvCcRadioButton* from, QvCcRadioButton* to) {
  if (!from || !to || !from->GetValue()) return false;
  // wxRadioButton::SetValue sends no event. GTK cannot clear a radio button
  // on its own: selecting to clears from, as the dialogs group the two.
  to->SetValue(true);
  return true;
}

DialogOpenScope::DialogOpenScope(bool& openFlag) : m_flag(openFlag), m_acquired(!openFlag) {
  if (m_acquired) m_flag = true;
}

DialogOpenScope::~DialogOpenScope() {
  if (m_acquired) m_flag = false;
}

void WindowDestroyer::operator()(wxWindow* window) const {
  if (window) window->Destroy();
}

// clang-format off
wxBEGIN_EVENT_TABLE(CommonDialog, wxDialog)
  EVT_CHAR_HOOK(CommonDialog::OnCharHook)
wxEND_EVENT_TABLE()

}  // namespace corvada
