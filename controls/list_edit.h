// In-place editing of QvCcListCtrl cells: where the editor goes and the
// handler pushed onto an open editor, which turns its keys, focus loss and
// picks into the list's commit and end.
#pragma once

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/weakref.h>

namespace corvada {

class QvCcListCtrl;
class QvCcTextCtrl;
class QvCcChoice;

// The editor's rectangle for a cell rectangle in a client area of size
// client: kept inside the client area, at least 100 pixels wide; a text
// editor (shift) then moves 2 pixels left and 1 down.
wxRect ListEditorRect(const wxRect& cell, const wxSize& client, bool shift);

// How FinishCellEdit ends an open edit.
enum ListEditFinish : int {
  kEditAsFocusLoss = 0,  // a text edit commits, a choice edit does not
  kEditCommit = 1,
  kEditCancel = 2,
};

// One open edit: pushed onto the editor's handler stack while the edit is
// open; owned by the list, which deletes it when EVT_QVCC_LIST_DELETE_EDITOR
// arrives.
class QvCcListEditHandler : public wxEvtHandler {
 public:
  QvCcListEditHandler(QvCcListCtrl* list, wxWindow* editor, int row, int column);
  // Ends the edit when that has not happened and destroys the editor.
  ~QvCcListEditHandler() override;
  QvCcListEditHandler(const QvCcListEditHandler&) = delete;
  QvCcListEditHandler& operator=(const QvCcListEditHandler&) = delete;

  // Once per edit: sends the committed event for every affected row.
  void Commit();
  // Once per edit: the cancelled event unless committed, the editor hidden
  // and the handler queued for deletion.
  void End();
  // As on focus loss: a text edit commits and ends, a choice edit ends.
  void EndAsFocusLoss();
  // Lets go of the editor without any event (the list is going away).
  void Discard();

  wxWindow* GetEditor() const { return m_editor; }
  // The editor as the kind it is; null for the other kind.
  QvCcTextCtrl* GetTextEditor() const;
  QvCcChoice* GetChoiceEditor() const;
  int GetRow() const { return m_row; }
  int GetColumn() const { return m_column; }
  bool IsEnded() const { return m_ended; }
  bool IsCommitted() const { return m_committed; }

 private:
  void RestoreEscapeId();
  void DestroyEditor();
  bool IsChoiceEditor() const;

  void OnChar(wxKeyEvent& event);
  void OnKeyUp(wxKeyEvent& event);
  void OnKillFocus(wxFocusEvent& event);
  void OnChoice(wxCommandEvent& event);
  void OnEditorDestroy(wxWindowDestroyEvent& event);

  QvCcListCtrl* m_list;
  wxWeakRef<wxWindow> m_editor;
  int m_row;
  int m_column;
  bool m_ended = false;
  bool m_committed = false;
  bool m_pushed = false;
  // The editor's own destruction has begun.
  bool m_editorGoing = false;
  // Esc must not close the dialog while editing.
  bool m_escapeSaved = false;
  int m_savedEscapeId = wxID_NONE;
  wxWeakRef<wxDialog> m_dialog;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace corvada
