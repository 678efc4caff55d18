// The events of QvCcListCtrl. QvCcListEvent is no command event: it goes
// through the list's own handler chain and not to its parents, so users bind
// their handlers on the list itself.
#pragma once

#include <wx/event.h>

namespace corvada {

class QvCcTextCtrl;
class QvCcChoice;

class QvCcListEvent : public wxEvent {
 public:
  explicit QvCcListEvent(wxEventType type = wxEVT_NULL, int row = -1, int column = -1)
      : wxEvent(-1, type), m_row(row), m_column(column) {}

  wxEvent* Clone() const override { return new QvCcListEvent(*this); }

  int GetRow() const { return m_row; }
  int GetColumn() const { return m_column; }
  // A handler of EVT_QVCC_LIST_BEGIN_CHOICE_EDIT may store its own editor here.
  QvCcChoice* GetChoiceEditor() const { return m_choiceEditor; }
  void SetChoiceEditor(QvCcChoice* editor) { m_choiceEditor = editor; }
  // A handler of EVT_QVCC_LIST_BEGIN_TEXT_EDIT may store its own editor here.
  QvCcTextCtrl* GetTextEditor() const { return m_textEditor; }
  void SetTextEditor(QvCcTextCtrl* editor) { m_textEditor = editor; }
  // Set by a handler of a started event to stop the edit.
  void Veto(bool veto = true) { m_veto = veto; }
  bool IsVetoed() const { return m_veto; }
  // A handler of EVT_QVCC_LIST_HOT_CELL_CHANGED may give a tooltip text here.
  const wxString& GetText() const { return m_tip; }
  void SetText(const wxString& text) { m_tip = text; }

 private:
  int m_row;
  int m_column;
  QvCcChoice* m_choiceEditor = nullptr;
  QvCcTextCtrl* m_textEditor = nullptr;
  bool m_veto = false;
  wxString m_tip;

  wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(QvCcListEvent);
};

// Sent synchronously, once per row whose check box or expander was toggled,
// after the value changed.
wxDECLARE_EVENT(EVT_QVCC_LIST_CHECK_TOGGLED, QvCcListEvent);
// Before a text editor is made; a handler may supply it.
wxDECLARE_EVENT(EVT_QVCC_LIST_BEGIN_TEXT_EDIT, QvCcListEvent);
// The text editor exists and is sized, not yet shown; vetoable.
wxDECLARE_EVENT(EVT_QVCC_LIST_TEXT_EDIT_STARTED, QvCcListEvent);
// On every key release in the text editor.
wxDECLARE_EVENT(EVT_QVCC_LIST_EDIT_TEXT_CHANGED, QvCcListEvent);
// Once per affected row (the edited row, then the other selected rows).
wxDECLARE_EVENT(EVT_QVCC_LIST_TEXT_EDIT_COMMITTED, QvCcListEvent);
wxDECLARE_EVENT(EVT_QVCC_LIST_TEXT_EDIT_CANCELLED, QvCcListEvent);
// Before a choice editor is made; a handler may supply it.
wxDECLARE_EVENT(EVT_QVCC_LIST_BEGIN_CHOICE_EDIT, QvCcListEvent);
// The empty choice editor exists and is sized; handlers fill its items and
// select one before it drops down; vetoable.
wxDECLARE_EVENT(EVT_QVCC_LIST_CHOICE_EDIT_STARTED, QvCcListEvent);
// Once per affected row (the edited row, then the other selected rows).
wxDECLARE_EVENT(EVT_QVCC_LIST_CHOICE_EDIT_COMMITTED, QvCcListEvent);
wxDECLARE_EVENT(EVT_QVCC_LIST_CHOICE_EDIT_CANCELLED, QvCcListEvent);
// The mouse moved onto another cell; a handler may give a tooltip text.
wxDECLARE_EVENT(EVT_QVCC_LIST_HOT_CELL_CHANGED, QvCcListEvent);
// After SortByColumn: row -1 and the sort column.
wxDECLARE_EVENT(EVT_QVCC_LIST_SORTED, QvCcListEvent);
// Queued to the list after an edit ended (event object: the edit handler);
// the list then deletes the handler and its editor.
wxDECLARE_EVENT(EVT_QVCC_LIST_DELETE_EDITOR, wxCommandEvent);

}  // namespace corvada
