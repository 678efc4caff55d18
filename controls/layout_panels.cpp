/*
 * Implements the panels declared beside it. The min-size panel watches children being added,
 * removed, shown and hidden, and queues itself a child-changed event for each. On that event it
 * shows itself only while at least one child is shown, and lays its parent out again when its own
 * visibility flips. Its best size is the wxPanel best size raised to the override values. The
 * combo-box-height variant gets its height override by measuring a temporary combo box once.
 */
#include "controls/layout_panels.h"

#include <wx/combobox.h>

#include "controls/dialog_helpers.h"

namespace corvada {

wxDEFINE_EVENT(EVT_QVCC_MINSIZE_CHILD_CHANGED, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(QvCcMinSizePanel, wxPanel);
wxIMPLEMENT_DYNAMIC_CLASS(QvCcMinHeightLikeComboBoxPanel, QvCcMinSizePanel);
wxIMPLEMENT_DYNAMIC_CLASS(QvCcParentDrawnPanel, wxPanel);
wxIMPLEMENT_DYNAMIC_CLASS(QvCcRadioPanel, wxPanel);

// clang-format off
wxBEGIN_EVENT_TABLE(QvCcMinSizePanel, wxPanel)
  EVT_COMMAND(wxID_ANY, EVT_QVCC_MINSIZE_CHILD_CHANGED, QvCcMinSizePanel::OnChildChanged)
wxEND_EVENT_TABLE()
    // clang-format on

    void QvCcMinSizePanel::AddChild(wxWindowBase* child) {
  wxPanel::AddChild(child);
  // Each new child's show and hide events reach this panel, so a child hidden later can hide the
  // whole panel; RemoveChild unbinds the same handler.
  child->Bind(wxEVT_SHOW, &QvCcMinSizePanel::OnChildShow, this);
  NotifyChildChanged(nullptr);
}

void QvCcMinSizePanel::RemoveChild(wxWindowBase* child) {
  child->Unbind(wxEVT_SHOW, &QvCcMinSizePanel::OnChildShow, this);
  wxPanel::RemoveChild(child);
  NotifyChildChanged(nullptr);
}

void QvCcMinSizePanel::SetMinSizeOverride(const wxSize& size) {
  // Anything below -1 is folded to -1, meaning no override, so DoGetBestSize never compares
  // against a negative minimum such as -5.
  m_minWidth = size.x < -1 ? -1 : size.x;
  m_minHeight = size.y < -1 ? -1 : size.y;
  InvalidateBestSize();
}

wxSize QvCcMinSizePanel::DoGetBestSize() const {
  wxSize best = wxPanel::DoGetBestSize();
  const int width = GetMinWidthOverride();
  const int height = GetMinHeightOverride();
  if (width != -1 && best.x < width) best.x = width;
  if (height != -1 && best.y < height) best.y = height;
  return best;
}

void QvCcMinSizePanel::OnChildShow(wxShowEvent& event) {
  event.Skip();
  NotifyChildChanged(dynamic_cast<wxWindow*>(event.GetEventObject()));
}

void QvCcMinSizePanel::NotifyChildChanged(wxWindow* child) {
  // Queued, so that the panel decides once the change is complete (a child
  // being created or destroyed is not yet or no longer whole).
  auto* event = new wxCommandEvent(EVT_QVCC_MINSIZE_CHILD_CHANGED, 0);
  event->SetEventObject(child);
  QueueEvent(event);
}

void QvCcMinSizePanel::OnChildChanged(wxCommandEvent& event) {
  event.Skip();
  const bool show = !GetChildren().empty() && !AllChildrenHidden(this, false);
  // Show returns true only when the visible state actually changed, so the relayout runs only on a
  // real flip. A panel with no children at all counts as having nothing to show.
  if (show != IsShown() && Show(show)) RelayoutWindow(this);
}

int QvCcMinHeightLikeComboBoxPanel::GetMinHeightOverride() const {
  // Children of the panel measure in its theme and font; one panel's answer
  // stands for all.
  static const int height = [this] {
    // The temporary combo box is a child of this panel, so creating and deleting it passes through
    // AddChild and RemoveChild. Each of those queues a child-changed event that the panel handles
    // later.
    auto* combo =
        new wxComboBox(const_cast<QvCcMinHeightLikeComboBoxPanel*>(this), wxID_ANY, wxEmptyString,
                       wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator, "comboBox");
    const int measured = combo->GetSize().y;
    delete combo;
    return measured;
  }();
  return height;
}

}  // namespace corvada
