/*
 * Stateless helpers over the window tree. The name and button searches walk children depth-first
 * in child order. The visibility checks recurse back and forth between windows and sizers through
 * AllChildrenHidden and AllSizerItemsHidden. The setters report whether they changed anything.
 * SetLabelIfChanged always passes the window to KeepOwnButtonLabel, which works on the GTK widget
 * directly.
 */
#include "controls/dialog_helpers.h"

#include <gtk/gtk.h>
#include <wx/button.h>

namespace corvada {

namespace {

// The label in GTK's mnemonic form: "&x" underlines x, "&&" is "&", and
// GTK's own marker "_" is doubled to stay a character.
wxString ToGtkMnemonics(const wxString& label) {
  wxString out;
  for (size_t i = 0; i < label.length(); ++i) {
    const wxUniChar c = label[i];
    // For example, "&Save" becomes "_Save", "a&&b" becomes "a&b" and "a_b" becomes "a__b". A lone
    // "&" at the end has no following character and is copied as it is.
    if (c == '&' && i + 1 < label.length()) {
      ++i;
      out += label[i] == '&' ? wxString("&") : wxString("_") + label[i];
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

wxWindow* FindWindowByNameRecursive(const wxString& name, wxWindow* root, wxClassInfo* cls) {
  if (!root) return nullptr;
  if (root->GetName() == name && (!cls || root->IsKindOf(cls))) return root;
  // Without a class the library's own descendant search by name is used.
  if (!cls) return root->FindWindow(name);
  for (wxWindow* child : root->GetChildren()) {
    if (wxWindow* found = FindWindowByNameRecursive(name, child, cls)) return found;
  }
  return nullptr;
}

void CollectButtons(wxWindow* window, std::vector<wxWindow*>& buttons) {
  if (!window) return;
  for (wxWindow* child : window->GetChildren()) {
    // A button is still descended into, so buttons inside its children are collected too.
    if (child->IsKindOf(wxCLASSINFO(wxButton))) buttons.push_back(child);
    CollectButtons(child, buttons);
  }
}

wxWindow* FindCancelButton(wxWindow* window) {
  std::vector<wxWindow*> buttons;
  CollectButtons(window, buttons);
  for (wxWindow* button : buttons) {
    // The first match in depth-first child order is the one returned.
    if (button->GetId() == wxID_CANCEL) return button;
  }
  return nullptr;
}

wxPoint PositionRelativeTo(wxWindow* window, wxWindow* reference) {
  if (!window || !window->GetParent()) return wxPoint(0, 0);
  // The position is relative to the parent's client area, so the parent converts it to screen
  // coordinates.
  wxPoint point = window->GetParent()->ClientToScreen(window->GetPosition());
  if (reference) point = reference->ScreenToClient(point);
  return point;
}

bool AllChildrenHidden(wxWindow* window, bool deep) {
  if (!window) return false;
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsShown()) return false;
    // With deep, a hidden child still makes the answer false when its sizer holds a shown item.
    if (deep && child->GetSizer() && !AllSizerItemsHidden(child->GetSizer(), true)) return false;
  }
  // The window's own sizer is checked with the caller's deep flag.
  if (window->GetSizer() && !AllSizerItemsHidden(window->GetSizer(), deep)) return false;
  return true;
}

bool AllSizerItemsHidden(wxSizer* sizer, bool deep) {
  if (!sizer) return false;
  if (!deep) return !sizer->AreAnyItemsShown();
  for (wxSizerItem* item : sizer->GetChildren()) {
    if (item->IsWindow()) {
      wxWindow* window = item->GetWindow();
      // Spacer items are neither windows nor sizers and never make the answer false.
      if (window->IsShown() || !AllChildrenHidden(window, true)) return false;
    } else if (item->IsSizer()) {
      if (!AllSizerItemsHidden(item->GetSizer(), true)) return false;
    }
  }
  return true;
}

bool RelayoutWindow(wxWindow* window) {
  if (!window) return false;
  // The window is laid out first, then the sizer holding it, then that sizer's window, so the
  // outer layout sees the window's new needs.
  window->Layout();
  if (wxSizer* sizer = window->GetContainingSizer()) {
    sizer->Layout();
    if (wxWindow* owner = sizer->GetContainingWindow()) owner->Layout();
  }
  return true;
}

bool SetLabelIfChanged(wxWindow* window, const wxString& text) {
  if (!window) return false;
  const bool changed = window->GetLabel() != text;
  if (changed) window->SetLabel(text);
  // This runs even when the text is unchanged, so a stock label already on the button is replaced.
  KeepOwnButtonLabel(window);
  return changed;
}

void KeepOwnButtonLabel(wxWindow* window) {
  auto* button = dynamic_cast<wxButton*>(window);
  GtkWidget* widget = button ? button->GetHandle() : nullptr;
  if (!widget || !GTK_IS_BUTTON(widget)) return;
  gboolean stock = FALSE;
  g_object_get(widget, "use-stock", &stock, nullptr);
  if (!stock) return;
  const wxString label = ToGtkMnemonics(button->GetLabel());
  // The new label may differ in width from the stock word, so the cached best size is dropped.
  g_object_set(widget, "use-stock", FALSE, "use-underline", TRUE, "label", label.utf8_str().data(), nullptr);
  button->InvalidateBestSize();
}

// The window's own flag, not the one inherited from a disabled parent: a window
// left enabled inside a disabled panel must still be disabled here.
bool DisableIfEnabled(wxWindow* window) {
  if (!window || !window->IsThisEnabled()) return false;
  window->Disable();
  return true;
}

bool ShowIfChanged(wxWindow* window, bool show) {
  // The result is whatever Show reports.
  if (!window || window->IsShown() == show) return false;
  return window->Show(show);
}

}  // namespace corvada
