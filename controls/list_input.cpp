// Keyboard and mouse of QvCcListCtrl, sorting by a column and the answers to
// list-view messages.
#include <wx/event.h>

#include "controls/list_ctrl.h"
#include "controls/list_sort.h"
#include "controls/list_view_messages.h"

namespace corvada {

namespace {

// Keyboard moves walk the shown rows plus the placeholder row when there is one. They skip hidden
// rows, and Home, End and the arrows can land on the placeholder.
constexpr ListItemKind kNavigable = ListItemKind::ShownRowsAndPlaceholder;

}  // namespace

// ---- Sorting ----

void QvCcListCtrl::SortByColumn(int column, bool descending) {
  // An out-of-range column changes nothing: the rows keep their order, the sort state is not
  // touched and no event is sent.
  if (column < 0 || column >= GetColumnCount()) return;
  const TextCollator collator;
  // Besides reordering, this stores the column and direction as the sort state and remaps the
  // selected, hidden, current and anchor rows to the rows' new places.
  SortRowsByColumn(column, descending, collator);
  // The sort arrow takes room from the title: the column widens to keep it whole.
  if (IsHeaderShown() && !IsColumnLocked(column)) {
    const int titleRoom = FitColumnWidth(column, -2);
    // The column only ever grows here; a column already wider than the title room keeps its width.
    if (GetColumnWidth(column) < titleRoom) SetColumnWidth(column, titleRoom);
  }
  // The event goes out after the rows have moved, so a handler already sees the new order.
  QvCcListEvent event(EVT_QVCC_LIST_SORTED, -1, column);
  SendListEvent(event);
  Refresh();
}

void QvCcListCtrl::ClearSort() {
  // Only the remembered column and direction are dropped; the rows stay in the order the last sort
  // left them.
  StoreSortState(-1, false);
  Refresh();
}

void QvCcListCtrl::Resort() {
  // Sorts again by the stored column and direction, so rows changed since the last sort are placed
  // again; with no sort column (-1) it does nothing.
  if (GetSortColumn() >= 0) SortByColumn(GetSortColumn(), IsSortDescending());
}

bool QvCcListCtrl::AnswerListViewMessage(unsigned message, std::uintptr_t wParam, void* lParam,
                                         std::intptr_t& result) const {
  // Forwards to the free function, passing the native window handle as an integer.
  return corvada::AnswerListViewMessage(*this, reinterpret_cast<std::intptr_t>(GetHandle()), message, wParam,
                                        lParam, result);
}

// ---- Keyboard ----

void QvCcListCtrl::MoveCurrentTo(int row, bool shift, bool ctrl) {
  // A negative row means no target was found, and then neither the current row nor the selection
  // changes.
  if (row >= 0) SelectWithModifiers(row, shift, ctrl, ListSelectOrigin::Keyboard);
}

// A handled key returns without Skip. A key that reaches the break instead goes on to the parent
// through Skip at the end.
void QvCcListCtrl::OnKeyDown(wxKeyEvent& event) {
  const bool shift = event.ShiftDown();
  const bool ctrl = event.ControlDown();
  // With the selection mode None there is no current row, so the navigation keys scroll the view
  // instead of moving a selection.
  const bool selecting = GetSelectionMode() != ListSelectionMode::None;
  const int current = GetCurrentRow();
  const int key = event.GetKeyCode();
  switch (key) {
    case WXK_TAB:
      if (wxWindow* parent = GetParent()) {
        wxNavigationKeyEvent navigation;
        // The focus moves forward, or backward with Shift. If the parent does not handle the
        // navigation event, the key is skipped like any unused key.
        navigation.SetDirection(!shift);
        navigation.SetWindowChange(false);
        navigation.SetFromTab(true);
        navigation.SetCurrentFocus(this);
        navigation.SetEventObject(this);
        if (parent->GetEventHandler()->ProcessEvent(navigation)) return;
      }
      break;
    case WXK_SPACE: {
      // FindCheckColumn returns -1 for a current row of -1, so with no current row Space only
      // selects.
      const int expander = FindCheckColumn(current);
      if (expander >= 0) {
        // Space only expands a collapsed row and never collapses an expanded one; it is consumed
        // either way.
        if (!IsCellChecked(current, expander)) ToggleCheck(current, expander);
      } else if (selecting && current >= 0) {
        SelectWithModifiers(current, shift, ctrl, ListSelectOrigin::SpaceKey);
      }
      return;
    }
    case WXK_END:
    case WXK_HOME: {
      const int target = key == WXK_END ? GetLastItem(kNavigable) : GetFirstItem(kNavigable);
      // A negative target means there are no shown rows and no placeholder; the key is then
      // skipped.
      if (target < 0) break;
      if (selecting)
        MoveCurrentTo(target, shift, ctrl);
      else
        SetTopRow(target);
      return;
    }
    case WXK_LEFT:
    case WXK_RIGHT: {
      const int expander = FindCheckColumn(current);
      if (ctrl || expander < 0) {
        // Ctrl, or a row without an expander, scrolls horizontally by one step in the key's
        // direction.
        ScrollToX(GetHorizontalScroll() + (key == WXK_LEFT ? -1 : 1));
      } else if ((key == WXK_LEFT) == IsCellChecked(current, expander)) {
        // Left collapses an expanded row, Right expands a collapsed one.
        ToggleCheck(current, expander);
      }
      // Left on a collapsed row or Right on an expanded one does nothing, but the key is still
      // consumed.
      return;
    }
    case WXK_UP:
    case WXK_DOWN: {
      if (!selecting) {
        ScrollLines(key == WXK_UP ? -1 : 1);
        return;
      }
      int row = current;
      // With no current row, the first navigable item becomes the target. At either end
      // GetPrevItem or GetNextItem fails and leaves row unchanged, so it is set to -1, and
      // MoveCurrentTo then keeps the current row where it is.
      if (row < 0)
        row = GetFirstItem(kNavigable);
      else if (!(key == WXK_UP ? GetPrevItem(kNavigable, row) : GetNextItem(kNavigable, row)))
        row = -1;
      MoveCurrentTo(row, shift, ctrl);
      return;
    }
    case WXK_PAGEUP:
      if (selecting && current >= 0) {
        // Pressed on the top row, the view first scrolls up a page, and the current row then moves
        // to the new top. Repeated presses therefore walk up page by page.
        if (current == GetTopRow()) ScrollPages(-1);
        MoveCurrentTo(GetTopRow(), shift, ctrl);
      } else {
        ScrollPages(-1);
      }
      // With Ctrl the key also turns the page of a notebook around the list.
      if (ctrl) break;
      return;
    case WXK_PAGEDOWN:
      if (selecting) {
        // Unlike PageUp there is no check for a current row here, so with no current row PageDown
        // makes the last fully visible row current.
        if (current == GetLastVisibleRow()) ScrollPages(1);
        MoveCurrentTo(GetLastVisibleRow(), shift, ctrl);
      } else {
        ScrollPages(1);
      }
      if (ctrl) break;
      return;
    case WXK_NUMPAD_ADD:
      // Only Ctrl with numpad plus, without Shift, auto-sizes the columns; any other combination
      // is skipped.
      if (!ctrl || shift) break;
      AutoSizeColumns();
      return;
    default:
      break;
  }
  // Only a key the list did not use goes on: GTK would take an arrow key to
  // move the focus out of the list, and Space to press the button it lands on.
  event.Skip();
}

// ---- Mouse ----

void QvCcListCtrl::ReleasePressCapture() {
  // The flag is cleared even when the capture was already lost, so a later release does not act on
  // a stale press.
  m_pressCaptured = false;
  if (HasCapture()) ReleaseMouse();
}

void QvCcListCtrl::ProcessLeftPress(const wxPoint& position) {
  // Builds a left-button press at the given point and sends it to the control's own event handler,
  // so any handler bound to left presses on this control runs for it.
  wxMouseEvent press(wxEVT_LEFT_DOWN);
  press.SetPosition(position);
  press.SetEventObject(this);
  press.SetId(GetId());
  // Marks the left button as held in the event's state.
  press.m_leftDown = true;
  GetEventHandler()->ProcessEvent(press);
}

void QvCcListCtrl::OnLeftDown(wxMouseEvent& event) {
  const bool editing = IsEditOpen();
  SetFocus();
  // A click while an editor is open only ends that edit. It takes focus but neither selects nor
  // opens another editor.
  if (editing) {
    EndOpenEdit();
    return;
  }
  const wxPoint position = event.GetPosition();
  const bool shift = event.ShiftDown();
  const bool ctrl = event.ControlDown();
  const bool plain = !shift && !ctrl;
  // Marks the press so that OnLeftUp acts on the release, and captures the mouse so the release is
  // delivered here even outside the window.
  auto capture = [this] {
    m_pressCaptured = true;
    if (!HasCapture()) CaptureMouse();
  };
  // Clears that flag bit and redraws the hot row, but only when the bit was set.
  auto refreshHover = [this] {
    if (!(m_hoverFlags & 2)) return;
    m_hoverFlags &= ~2;
    RefreshRow(m_hotRow);
  };

  // The header band covers y from 0 up to, but not including, the header height.
  if (IsHeaderShown() && position.y >= 0 && position.y < GetHeaderHeight()) {
    bool onEdge = false;
    const int column = HitTestHeader(position.x, position.y, &onEdge);
    // A press on the edge of a resizable column starts resizing it; OnLeftUp then skips sorting
    // because a column is resizing.
    if (column >= 0 && onEdge && IsColumnResizable(column)) SetResizingColumn(column);
    // A release in the header sorts.
    capture();
    return;
  }

  int row = -1, column = -1;
  HitTest(position.x, position.y, row, column);
  // The hit must be on a real row, which excludes the placeholder, and on a column.
  if (row >= 0 && row < GetRowCount() && column >= 0) {
    const ListCellType type = GetCellType(row, column);
    // Asked before the click selects the row: the first click on a row selects, a later one edits.
    const bool editable = IsCellClickEditable(row, column);
    const bool toggles = type == ListCellType::CheckBox || type == ListCellType::Expander;
    // A click that edits or toggles several selected rows must not drop them.
    const bool keepSelection = plain && GetSelectionMode() == ListSelectionMode::Multiple &&
                               IsRowSelected(row) && (editable || toggles);
    if (!keepSelection) SelectWithModifiers(row, shift, ctrl, ListSelectOrigin::Mouse);
    // Only plain, unmodified clicks toggle or edit. An expander toggles on the press, while a
    // checkbox waits for OnLeftUp.
    if (plain && IsCellEnabled(row, column)) {
      if (type == ListCellType::Expander)
        ToggleCheck(row, column);
      else if (type == ListCellType::CheckBox)
        capture();  // toggles on release
    }
    refreshHover();
    // IsEditOpen is checked again so that a toggle or selection handler that opened an editor is
    // not answered with a second one.
    if (plain && editable && !IsEditOpen()) {
      if (EditorKindOf(type) == ListEditorKind::Text)
        BeginTextEdit(row, column);
      else if (EditorKindOf(type) == ListEditorKind::Choice)
        BeginChoiceEdit(row, column);
    }
    return;
  }
  // A plain click below the rows clears the selection. A click on the placeholder keeps the
  // selection and instead may open its editor.
  if (plain && !IsPlaceholderRow(row)) SelectRow(-1, ListSelect::Deselect, true);
  refreshHover();
  if (IsPlaceholderRow(row)) {
    if (GetPlaceholderKind() == ListPlaceholderKind::ChoiceOnClick)
      BeginChoiceEdit(row, column);
    else if (GetPlaceholderKind() == ListPlaceholderKind::TextOnClick)
      BeginTextEdit(row, column);
  }
}

// The release acts only on a press that OnLeftDown captured, and never while a column is being
// resized.
void QvCcListCtrl::OnLeftUp(wxMouseEvent& event) {
  const wxPoint position = event.GetPosition();
  const bool shift = event.ShiftDown();
  const bool ctrl = event.ControlDown();
  if (m_pressCaptured && GetResizingColumn() < 0) {
    bool onEdge = false;
    const int header = HitTestHeader(position.x, position.y, &onEdge);
    if (header >= 0) {
      // A release on a column edge never sorts. Ctrl clears the sort. Releasing on the sorted
      // column flips its direction, while another column takes the current direction: sorted
      // ascending by column 1, a click on column 1 gives descending, then a click on column 2
      // sorts column 2 descending.
      if (!onEdge && IsHeaderSortable(header)) {
        if (ctrl)
          ClearSort();
        else
          SortByColumn(header, header == GetSortColumn() ? !IsSortDescending() : IsSortDescending());
      }
    } else {
      int row = -1, column = -1;
      HitTest(position.x, position.y, row, column);
      // The toggle uses the cell under the release, which must be an enabled checkbox clicked
      // without modifiers.
      if (row >= 0 && row < GetRowCount() && column >= 0 && !shift && !ctrl &&
          GetCellType(row, column) == ListCellType::CheckBox && IsCellEnabled(row, column))
        ToggleCheck(row, column);
    }
  }
  if (m_hoverFlags & 2) {
    m_hoverFlags &= ~2;
    RefreshRow(m_hotRow);
  }
  // Resizing, capture and the hover state are reset on every release, whether or not the release
  // did anything.
  SetResizingColumn(-1);
  ReleasePressCapture();
  UpdateHover(position, false, shift, ctrl);
}

void QvCcListCtrl::OnLeftDClick(wxMouseEvent& event) {
  const wxPoint position = event.GetPosition();
  if (IsHeaderShown() && position.y >= 0 && position.y < GetHeaderHeight()) {
    bool onEdge = false;
    const int column = HitTestHeader(position.x, position.y, &onEdge);
    // A double-click in the header acts only on the edge of a resizable column; anywhere else in
    // the header it does nothing.
    if (column >= 0 && onEdge && IsColumnResizable(column)) SetColumnWidth(column, -1);
    return;
  }
  int row = -1, column = -1;
  HitTest(position.x, position.y, row, column);
  if (row >= 0 && row < GetRowCount() && column >= 0) {
    const ListCellType type = GetCellType(row, column);
    // A double-click on a disabled toggle cell, or on any other cell type, is consumed without
    // effect.
    if ((type == ListCellType::CheckBox || type == ListCellType::Expander) && IsCellEnabled(row, column))
      ToggleCheck(row, column);
    return;
  }
  // On the placeholder row or below the last row.
  if (GetPlaceholderKind() == ListPlaceholderKind::ChoiceOnDoubleClick &&
      (IsPlaceholderRow(row) || row < 0)) {
    SelectRow(-1, ListSelect::Deselect, true);
    // The choice editor opens at index GetRowCount(), which is the placeholder row, with no
    // particular column.
    BeginChoiceEdit(GetRowCount(), -1);
  }
}

}  // namespace corvada
