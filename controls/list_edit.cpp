/*
 * Runs in-place editing of list cells. It places the editor over the cell, and an edit handler
 * pushed onto the editor turns Enter, Esc, focus loss and choice picks into commit and cancel
 * events. The list opens an editor through a begin event, which may supply the editor, and a
 * started event, which may veto it. Committed events fan out over every selected row. A handler
 * that has ended is deleted later through a queued event, because it is usually still on the call
 * stack when it ends.
 */
#include "controls/list_edit.h"

#include <wx/toplevel.h>
#include <wx/utils.h>

#include <algorithm>

#include "controls/choice.h"
#include "controls/list_ctrl.h"
#include "controls/text_ctrl.h"

namespace corvada {

wxIMPLEMENT_DYNAMIC_CLASS(QvCcListEvent, wxEvent);

wxDEFINE_EVENT(EVT_QVCC_LIST_CHECK_TOGGLED, QvCcListEvent);
wxDEFINE_EVENT(EVT_QVCC_LIST_BEGIN_TEXT_EDIT, QvCcListEvent);
wxDEFINE_EVENT(EVT_QVCC_LIST_TEXT_EDIT_STARTED, QvCcListEvent);
wxDEFINE_EVENT(EVT_QVCC_LIST_EDIT_TEXT_CHANGED, QvCcListEvent);
wxDEFINE_EVENT(EVT_QVCC_LIST_TEXT_EDIT_COMMITTED, QvCcListEvent);
wxDEFINE_EVENT(EVT_QVCC_LIST_TEXT_EDIT_CANCELLED, QvCcListEvent);
wxDEFINE_EVENT(EVT_QVCC_LIST_BEGIN_CHOICE_EDIT, QvCcListEvent);
wxDEFINE_EVENT(EVT_QVCC_LIST_CHOICE_EDIT_STARTED, QvCcListEvent);
wxDEFINE_EVENT(EVT_QVCC_LIST_CHOICE_EDIT_COMMITTED, QvCcListEvent);
wxDEFINE_EVENT(EVT_QVCC_LIST_CHOICE_EDIT_CANCELLED, QvCcListEvent);
wxDEFINE_EVENT(EVT_QVCC_LIST_HOT_CELL_CHANGED, QvCcListEvent);
wxDEFINE_EVENT(EVT_QVCC_LIST_SORTED, QvCcListEvent);
wxDEFINE_EVENT(EVT_QVCC_LIST_DELETE_EDITOR, wxCommandEvent);

// Keeps the editor inside the client area and at least 100 pixels wide. For example, with cell x
// -20, width 80 and client 300×200, the width becomes 60 at x 0 and is then raised to 100. With
// shift, the rectangle moves 2 left and 1 down.
wxRect ListEditorRect(const wxRect& cell, const wxSize& client, bool shift) {
  int x = cell.x, y = cell.y, w = cell.width;
  const int h = cell.height;
  if (x < 0) {
    w += x;
    x = 0;
  }
  y = std::max(y, 0);
  w = std::min(w, client.x - x);
  w = std::max(w, 100);
  if (x + w > client.x) x = client.x - w;
  if (y + h > client.y) y = client.y - h;
  return shift ? wxRect(x - 2, y + 1, w, h) : wxRect(x, y, w, h);
}

// ---- QvCcListEditHandler ----

QvCcListEditHandler::QvCcListEditHandler(QvCcListCtrl* list, wxWindow* editor, int row, int column)
    : m_list(list), m_editor(editor), m_row(row), m_column(column) {
  // Pushed on top of the editor's handler chain, the handler sees its keys, focus and choice
  // events first. End and Discard pop it before it goes.
  editor->PushEventHandler(this);
  m_pushed = true;
  // Lets DestroyEditor tell that the editor is already being destroyed, so it does not destroy it
  // a second time.
  editor->Bind(wxEVT_DESTROY, &QvCcListEditHandler::OnEditorDestroy, this);
  // Inside a dialog, Esc must reach the editor instead of closing the dialog, so the escape id is
  // cleared here and saved for RestoreEscapeId.
  if (auto* dialog = dynamic_cast<wxDialog*>(wxGetTopLevelParent(list))) {
    m_dialog = dialog;
    m_savedEscapeId = dialog->GetEscapeId();
    m_escapeSaved = true;
    dialog->SetEscapeId(wxID_NONE);
  }
}

// Unhooks the handler and destroys the editor, unless the editor is already on its way out.
QvCcListEditHandler::~QvCcListEditHandler() { Discard(); }

QvCcTextCtrl* QvCcListEditHandler::GetTextEditor() const {
  return dynamic_cast<QvCcTextCtrl*>(m_editor.get());
}

QvCcChoice* QvCcListEditHandler::GetChoiceEditor() const { return dynamic_cast<QvCcChoice*>(m_editor.get()); }

bool QvCcListEditHandler::IsChoiceEditor() const { return GetChoiceEditor() != nullptr; }

// Restores the id at most once, and not into a dialog that is being deleted.
void QvCcListEditHandler::RestoreEscapeId() {
  if (!m_escapeSaved) return;
  m_escapeSaved = false;
  if (m_dialog && !m_dialog->IsBeingDeleted()) m_dialog->SetEscapeId(m_savedEscapeId);
}

// Commits at most once, and never after End. The list then sends the committed events.
void QvCcListEditHandler::Commit() {
  if (m_committed || m_ended) return;
  m_committed = true;
  m_list->CommitEdit(*this);
}

// Safe to call repeatedly. A cancelled event goes out only when nothing was committed, and while
// the editor still exists, so handlers can read it. The handler is then unhooked, the editor
// hidden and the handler queued for deletion.
void QvCcListEditHandler::End() {
  if (m_ended) return;
  m_ended = true;
  RestoreEscapeId();
  if (!m_committed) {
    QvCcListEvent event(
        IsChoiceEditor() ? EVT_QVCC_LIST_CHOICE_EDIT_CANCELLED : EVT_QVCC_LIST_TEXT_EDIT_CANCELLED, m_row,
        m_column);
    event.SetTextEditor(GetTextEditor());
    event.SetChoiceEditor(GetChoiceEditor());
    if (GetTextEditor() || GetChoiceEditor()) m_list->SendListEvent(event);
  }
  if (m_pushed && m_editor) m_editor->RemoveEventHandler(this);
  m_pushed = false;
  if (m_editor && !m_editor->IsBeingDeleted()) {
    const wxWindow* focus = wxWindow::FindFocus();
    const bool hadFocus =
        focus && (focus == m_editor || m_editor->IsDescendant(const_cast<wxWindow*>(focus)));
    // An open drop-down is closed first, so the list does not stay on screen over a hidden editor.
    if (QvCcChoice* choice = GetChoiceEditor(); choice && choice->IsPopupShown()) choice->Dismiss();
    m_editor->Hide();
    if (hadFocus) {
      // A focusable child makes a panel unfocusable itself until the child
      // is gone, and a hidden editor cannot take the focus: without this no
      // window would have it, and the next key (a second Esc) would be lost.
      m_list->SetCanFocus(true);
      m_list->SetFocusIgnoringChildren();
    }
  }
  m_list->EditEnded(*this);
}

// On focus loss a text edit commits, but a choice edit only ends, so End sends its cancelled
// event.
void QvCcListEditHandler::EndAsFocusLoss() {
  if (m_ended || m_committed) return;
  if (!IsChoiceEditor()) Commit();
  End();
}

void QvCcListEditHandler::Discard() {
  if (m_pushed && m_editor) m_editor->RemoveEventHandler(this);
  m_pushed = false;
  RestoreEscapeId();
  DestroyEditor();
}

// m_editor is cleared before Destroy, so any later call finds no editor.
void QvCcListEditHandler::DestroyEditor() {
  wxWindow* editor = m_editor.get();
  m_editor = nullptr;
  // Not IsBeingDeleted: that is also true while the list or the dialog goes,
  // and an editor left to their destruction outlives the list's own parts.
  if (editor && !m_editorGoing) editor->Destroy();
}

void QvCcListEditHandler::OnEditorDestroy(wxWindowDestroyEvent& event) {
  event.Skip();
  if (event.GetEventObject() == m_editor.get()) m_editorGoing = true;
}

// Only Enter and Esc are consumed while the edit is open; every other key is skipped on to the
// editor. Esc cancels. Enter restores the escape id, then commits and ends.
void QvCcListEditHandler::OnChar(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (m_ended || (key != WXK_RETURN && key != WXK_NUMPAD_ENTER && key != WXK_ESCAPE)) {
    event.Skip();
    return;
  }
  if (key == WXK_ESCAPE) {
    End();
    return;
  }
  RestoreEscapeId();
  Commit();
  End();
}

// After each key release, handlers get the editor, so they can read its current text.
void QvCcListEditHandler::OnKeyUp(wxKeyEvent& event) {
  event.Skip();
  if (QvCcTextCtrl* text = GetTextEditor(); text && !m_ended) {
    QvCcListEvent changed(EVT_QVCC_LIST_EDIT_TEXT_CHANGED, m_row, m_column);
    changed.SetTextEditor(text);
    m_list->SendListEvent(changed);
  }
}

// Ends the edit as on focus loss. A choice editor is exempt while its drop-down is open, while a
// pick is pending, or when the focus went to a window in the same top-level window as the
// drop-down's control.
void QvCcListEditHandler::OnKillFocus(wxFocusEvent& event) {
  event.Skip();
  if (m_ended || m_committed) return;
  if (QvCcChoice* choice = GetChoiceEditor()) {
    // The open list takes the focus on GTK; that is still the editor. A focus
    // change reported late, after the user picked, must not undo the pick.
    if (choice->IsPopupShown() || choice->IsPickPending()) return;
    wxWindow* to = event.GetWindow();
    wxComboPopup* popup = choice->GetPopupControl();
    if (to && popup && popup->GetControl() &&
        wxGetTopLevelParent(to) == wxGetTopLevelParent(popup->GetControl()))
      return;
  }
  EndAsFocusLoss();
}

// Only choice events whose object is the editor itself count. A pick commits and ends the edit.
void QvCcListEditHandler::OnChoice(wxCommandEvent& event) {
  event.Skip();
  if (m_ended || m_committed || event.GetEventObject() != m_editor) return;
  Commit();
  End();
}

// clang-format off
wxBEGIN_EVENT_TABLE(QvCcListEditHandler, wxEvtHandler)
  EVT_CHAR(QvCcListEditHandler::OnChar)
  EVT_KEY_UP(QvCcListEditHandler::OnKeyUp)
  EVT_KILL_FOCUS(QvCcListEditHandler::OnKillFocus)
  EVT_CHOICE(wxID_ANY, QvCcListEditHandler::OnChoice)
wxEND_EVENT_TABLE()
    // clang-format on

    // ---- The list's side of editing ----

    void QvCcListCtrl::SendListEvent(QvCcListEvent& event) {
  // The event is processed before this returns, so handlers can fill in an editor or veto it, and
  // the caller reads that back from the event.
  event.SetEventObject(this);
  GetEventHandler()->ProcessEvent(event);
}

// The default editors are returned uncreated; BeginTextEdit and BeginChoiceEdit create them.
QvCcTextCtrl* QvCcListCtrl::CreateTextEditor(int, int) { return new QvCcTextCtrl; }

QvCcChoice* QvCcListCtrl::CreateChoiceEditor(int, int) { return new QvCcChoice; }

// Column -1 passes only for the placeholder row, which takes its first shown unlocked column, or 0
// if there is none. EnsureRowVisible runs before GetCellRect, because a row scrolled out of view
// has no rectangle.
bool QvCcListCtrl::PrepareEdit(int row, int& column, wxRect& cell) {
  if (row < 0 || row > GetLastRow() || column < -1 || column >= GetColumnCount()) return false;
  if (!IsPlaceholderRow(row) && !IsRowShown(row)) return false;
  EnsureRowVisible(row);
  if (IsPlaceholderRow(row)) {
    column = 0;
    for (int c = 0; c < GetColumnCount(); ++c) {
      if (IsColumnShown(c) && !IsColumnLocked(c)) {
        column = c;
        break;
      }
    }
  }
  return column != -1 && GetCellRect(row, column, cell);
}

// m_editHandlers owns every handler until its queued deletion; m_editHandler points only at the
// open one.
void QvCcListCtrl::OpenEdit(wxWindow* editor, int row, int column) {
  auto handler = std::make_unique<QvCcListEditHandler>(this, editor, row, column);
  m_editHandler = handler.get();
  m_editHandlers.push_back(std::move(handler));
}

// The place is worked out before the open edit ends. An editor from the begin event comes first,
// then CreateTextEditor, then a plain QvCcTextCtrl.
void QvCcListCtrl::BeginTextEdit(int row, int column) {
  wxRect cell;
  if (!PrepareEdit(row, column, cell)) return;
  const wxRect place = ListEditorRect(cell, GetClientSize(), true);
  // Ending the open edit here may commit it and queue its handler for deletion, before the new
  // edit's events go out.
  FinishCellEdit(kEditAsFocusLoss);

  QvCcListEvent begin(EVT_QVCC_LIST_BEGIN_TEXT_EDIT, row, column);
  SendListEvent(begin);
  QvCcTextCtrl* editor = begin.GetTextEditor();
  if (!editor) editor = CreateTextEditor(row, column);
  if (!editor) editor = new QvCcTextCtrl;
  // Only an uncreated editor is created and filled with the cell's text; an editor that already
  // has a window keeps its value.
  if (!editor->GetHandle()) {
    editor->Hide();
    const wxString value = IsPlaceholderRow(row) ? wxString() : GetCellText(row, column);
    if (!editor->Create(this, wxID_ANY, value, place.GetPosition(), place.GetSize(), wxTE_PROCESS_ENTER,
                        wxDefaultValidator, wxS("text"))) {
      delete editor;
      return;
    }
  }
  editor->Hide();
  editor->SetSize(wxSize(place.width, editor->GetBestSize().y));
  editor->SelectAll();

  QvCcListEvent started(EVT_QVCC_LIST_TEXT_EDIT_STARTED, row, column);
  started.SetTextEditor(editor);
  SendListEvent(started);
  // A veto destroys the editor before it was ever shown, and no handler is made.
  if (started.IsVetoed()) {
    editor->Hide();
    editor->Destroy();
    return;
  }
  // The handler is pushed before Show and SetFocus, so it receives the editor's first focus and
  // key events.
  OpenEdit(editor, row, column);
  editor->Show();
  editor->SetFocus();
}

void QvCcListCtrl::BeginChoiceEdit(int row, int column) {
  wxRect cell;
  if (!PrepareEdit(row, column, cell)) return;
  const wxRect place = ListEditorRect(cell, GetClientSize(), false);
  FinishCellEdit(kEditAsFocusLoss);

  QvCcListEvent begin(EVT_QVCC_LIST_BEGIN_CHOICE_EDIT, row, column);
  SendListEvent(begin);
  QvCcChoice* editor = begin.GetChoiceEditor();
  if (!editor) editor = CreateChoiceEditor(row, column);
  if (!editor) editor = new QvCcChoice;
  editor->Hide();
  if (!editor->GetHandle() && !editor->Create(this, wxID_ANY, place.GetPosition(), place.GetSize(),
                                              wxArrayString(), 0, wxDefaultValidator, wxS("choice"))) {
    delete editor;
    return;
  }
  editor->SetSize(wxSize(place.width, editor->GetBestSize().y));
  // The list reacts when the drop-down closes; see OnChoiceSelectionEnd.
  editor->Bind(EVT_QVCC_CHOICE_SELECTION_END, &QvCcListCtrl::OnChoiceSelectionEnd, this);

  QvCcListEvent started(EVT_QVCC_LIST_CHOICE_EDIT_STARTED, row, column);
  started.SetChoiceEditor(editor);
  SendListEvent(started);
  if (started.IsVetoed()) {
    editor->Hide();
    editor->Destroy();
    return;
  }
  OpenEdit(editor, row, column);
  editor->Show();
  editor->SetFocus();
  // The drop-down opens only after the editor has the focus.
  editor->Popup();
}

// Any mode other than commit or cancel ends as on focus loss.
bool QvCcListCtrl::FinishCellEdit(int mode) {
  if (!m_editHandler) return false;
  QvCcListEditHandler& handler = *m_editHandler;
  switch (mode) {
    case kEditCommit:
      handler.Commit();
      handler.End();
      break;
    case kEditCancel:
      handler.End();
      break;
    default:
      handler.EndAsFocusLoss();
      break;
  }
  return true;
}

// For example, for row 5 with rows 2, 5 and 7 selected, the work is 5, 2, 7, with no duplicates.
// If a handler inside the loop starts another fan-out, that call finds rows still pending and acts
// on its own row only.
void QvCcListCtrl::FanOut(int row, const std::function<void(int)>& each) {
  if (!GetPendingCommitRows().empty()) {
    // A commit or toggle is being worked off: this one is for its own row only.
    each(row);
    return;
  }
  std::vector<int> work{row};
  std::vector<int> selected;
  GetSelectedRows(selected);
  for (int other : selected)
    if (std::find(work.begin(), work.end(), other) == work.end()) work.push_back(other);
  SetPendingCommitRows(std::move(work));
  int next = -1;
  while (TakePendingCommitRow(next)) each(next);
}

// Each row in the fan-out gets its own committed event carrying the same editor, so handlers read
// one value and apply it to every row.
void QvCcListCtrl::CommitEdit(QvCcListEditHandler& handler) {
  QvCcTextCtrl* text = handler.GetTextEditor();
  QvCcChoice* choice = handler.GetChoiceEditor();
  if (!text && !choice) return;
  const int column = handler.GetColumn();
  FanOut(handler.GetRow(), [&](int row) {
    QvCcListEvent event(choice ? EVT_QVCC_LIST_CHOICE_EDIT_COMMITTED : EVT_QVCC_LIST_TEXT_EDIT_COMMITTED, row,
                        column);
    event.SetTextEditor(text);
    event.SetChoiceEditor(choice);
    SendListEvent(event);
  });
}

// The handler cannot be deleted here, since its End is still running, so its deletion is queued.
// Clearing m_editHandler first lets a new edit open at once.
void QvCcListCtrl::EditEnded(QvCcListEditHandler& handler) {
  if (m_editHandler == &handler) m_editHandler = nullptr;
  auto* event = new wxCommandEvent(EVT_QVCC_LIST_DELETE_EDITOR);
  event->SetEventObject(&handler);
  QueueEvent(event);
}

// Letting the unique_ptr go out of scope deletes the handler, whose destructor discards the
// editor. A handler that is no longer in the list is ignored.
void QvCcListCtrl::OnDeleteEditor(wxCommandEvent& event) {
  auto found = std::find_if(m_editHandlers.begin(), m_editHandlers.end(),
                            [&](const auto& handler) { return handler.get() == event.GetEventObject(); });
  if (found == m_editHandlers.end()) return;
  std::unique_ptr<QvCcListEditHandler> handler = std::move(*found);
  m_editHandlers.erase(found);
  if (m_editHandler == handler.get()) m_editHandler = nullptr;
}

// When the drop-down closes, the edit ends as on focus loss, so a choice edit is cancelled unless
// OnChoice already committed it.
void QvCcListCtrl::OnChoiceSelectionEnd(wxCommandEvent& event) {
  event.Skip();
  if (!m_editHandler || m_editHandler->IsEnded() || event.GetEventObject() != m_editHandler->GetEditor())
    return;
  if (event.GetInt() != kChoiceCloseUp && event.GetInt() != kChoiceSelEndCancel) return;
  const int editedRow = m_editHandler->GetRow();
  const int editedColumn = m_editHandler->GetColumn();
  FinishCellEdit(kEditAsFocusLoss);
  // A click on another cell while the list was open edits that cell at once.
  if (!wxGetMouseState().LeftIsDown()) return;
  const wxPoint mouse = ScreenToClient(wxGetMousePosition());
  int row = -1, column = -1;
  if (!HitTest(mouse.x, mouse.y, row, column) || (row == editedRow && column == editedColumn)) return;
  if (IsPlaceholderRow(row) || !IsCellClickEditable(row, column) || IsEditOpen()) return;
  ProcessLeftPress(mouse);
}

// Acts only for enabled self-stored text cells on real rows of an enabled list. When the edit
// starts it selects the text. On commit it stores the text and reapplies the column's initial
// width request.
void QvCcListCtrl::OnSelfStoredText(QvCcListEvent& event) {
  event.Skip();
  const int row = event.GetRow();
  const int column = event.GetColumn();
  QvCcTextCtrl* editor = event.GetTextEditor();
  if (!editor || GetCellType(row, column) != ListCellType::SelfStoredText || !IsCellEnabled(row, column) ||
      IsPlaceholderRow(row) || !IsEnabled())
    return;
  if (event.GetEventType() == EVT_QVCC_LIST_TEXT_EDIT_STARTED) {
    editor->SelectAll();
  } else if (event.GetEventType() == EVT_QVCC_LIST_TEXT_EDIT_COMMITTED) {
    SetCellText(row, column, editor->GetValue());
    SetColumnWidth(column, GetColumnInitialWidth(column));
  }
}

// The new value is taken once from the clicked row and given to every enabled row in the fan-out.
// A disabled row is left unchanged and gets no event, and that includes the clicked row.
void QvCcListCtrl::ToggleCheck(int row, int column) {
  if (row < 0 || row >= GetRowCount() || column < 0 || column >= GetColumnCount()) return;
  const bool value = !IsCellChecked(row, column);
  EnsureRowVisible(row);
  FanOut(row, [&](int each) {
    if (!IsCellEnabled(each, column)) return;
    SetCellChecked(each, column, value);
    QvCcListEvent event(EVT_QVCC_LIST_CHECK_TOGGLED, each, column);
    SendListEvent(event);
  });
}

}  // namespace corvada
