// Escape through the X server into a dialog whose list has an editor or a
// drop-down open. The keyboard focus is shared by everything on the display,
// so this runs alone (label "screen").
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "controls/choice.h"
#include "controls/common_dialog.h"
#include "controls/list_ctrl.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

// Without a window manager the X server sends keys to the window under the
// pointer.
bool FocusByPointer(wxWindow* window) {
  wxUIActionSimulator sim;
  sim.MouseMove(window->GetScreenRect().GetPosition() + window->GetSize() / 2);
  wxGetTopLevelParent(window)->Raise();
  window->SetFocus();
  return PumpUntil([&] { return wxWindow::FindFocus() == window; }, std::chrono::milliseconds(500));
}

// Runs dialog modally; steps that never end it are cut short after 10 s.
int ShowModalWithLimit(CommonDialog& dialog) {
  wxTimer safety;
  safety.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (dialog.IsModal()) dialog.EndModal(-1);
  });
  safety.StartOnce(10000);
  return dialog.ShowModal();
}

TEST(DialogInput, EscapeCancelsTheCellEditFirstAndTheDialogSecond) {
  CommonDialog dialog(nullptr);
  ASSERT_TRUE(dialog.Create(nullptr, wxID_ANY, "edit", wxDefaultPosition, wxSize(320, 240)));
  auto* list = new QvCcListCtrl(&dialog, wxID_ANY, wxPoint(0, 0), wxSize(300, 160));
  new wxButton(&dialog, wxID_CANCEL, "Cancel", wxPoint(10, 170));
  list->AppendColumn("name");
  list->SetColumnWidth(0, 200);
  list->AppendRowWithText(0, "unsaved");
  list->SetCellType(0, 0, ListCellType::SelfStoredText);
  std::vector<std::string> steps;
  list->Bind(EVT_QVCC_LIST_TEXT_EDIT_CANCELLED, [&](QvCcListEvent& e) {
    steps.push_back("edit cancelled");
    e.Skip();
  });

  // Each step runs from the dialog's own modal loop, as a user's keys would.
  // The pointer starts off the dialog, wherever an earlier test left it.
  wxUIActionSimulator sim;
  sim.MouseMove(0, 0);
  wxTimer step;
  int stage = 0;
  step.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (stage == 0) {
      // A user's edit starts in a dialog that has the focus; an editor opened
      // in one without it ends at once, as focus lost.
      if (!FocusByPointer(list)) return;
      list->BeginTextEdit(0, 0);
      stage = 1;
    } else if (stage == 1) {
      wxWindow* editor = list->IsEditOpen() ? list->GetEditHandler()->GetEditor() : nullptr;
      if (!editor) {
        stage = 0;
        return;
      }
      if (!FocusByPointer(editor)) return;
      sim.Char(WXK_ESCAPE);
      stage = 2;
    } else if (stage == 2 && !list->IsEditOpen()) {
      steps.push_back(dialog.IsModal() ? "dialog open" : "dialog ended");
      sim.Char(WXK_ESCAPE);
      stage = 3;
    }
  });
  step.Start(100);
  EXPECT_EQ(ShowModalWithLimit(dialog), wxID_CANCEL);
  EXPECT_EQ(steps, (std::vector<std::string>{"edit cancelled", "dialog open"}));
  EXPECT_EQ(list->GetCellText(0, 0), "unsaved");
}

TEST(DialogInput, EscapeClosesAnOpenListFirstAndTheDialogSecond) {
  CommonDialog dialog(nullptr);
  ASSERT_TRUE(dialog.Create(nullptr, wxID_ANY, "list", wxDefaultPosition, wxSize(320, 240)));
  auto* choice = new QvCcChoice(&dialog, wxID_ANY, wxPoint(10, 10), wxSize(200, -1));
  for (const char* item : {"English", "Deutsch", "Francais"}) choice->Append(wxString::FromUTF8(item));
  choice->SetSelection(0);
  new wxButton(&dialog, wxID_CANCEL, "Cancel", wxPoint(10, 170));
  std::vector<std::string> steps;
  choice->Bind(EVT_QVCC_CHOICE_SELECTION_END, [&](wxCommandEvent& e) {
    if (e.GetInt() == kChoiceSelEndCancel) steps.push_back("list cancelled");
  });

  wxUIActionSimulator sim;
  wxTimer step;
  int stage = 0;
  step.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (stage == 0) {
      if (!FocusByPointer(choice)) return;
      choice->ShowPopup();
      stage = 1;
    } else if (stage == 1 && choice->IsPopupShown()) {
      sim.Char(WXK_ESCAPE);
      stage = 2;
    } else if (stage == 2 && !choice->IsPopupShown()) {
      PumpEvents();
      steps.push_back(dialog.IsModal() ? "dialog open" : "dialog ended");
      sim.Char(WXK_ESCAPE);
      stage = 3;
    }
  });
  step.Start(100);
  EXPECT_EQ(ShowModalWithLimit(dialog), wxID_CANCEL);
  EXPECT_EQ(steps, (std::vector<std::string>{"list cancelled", "dialog open"}));
  EXPECT_EQ(choice->GetSelection(), 0);
}

}  // namespace

}  // namespace corvada
