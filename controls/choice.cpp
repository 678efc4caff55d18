/*
 * A read-only owner-drawn combo box that acts as a choice list whose items can be disabled, hidden
 * and described by tooltips. Items carry ChoiceItemData records holding a key, either a name or a
 * value with an extra, and a description; disabled state is kept per key in m_disabledKeys, and
 * hidden items leave the list with their record and live in m_hidden until ShowItem puts them back
 * in key order. Arrow, page and letter keys move the selection past disabled rows through
 * ChoiceKeyTarget. QvCcChoicePopup takes every pick itself; its dismissal calls ListClosed, which
 * defers FinishList, and that sends EVT_QVCC_CHOICE_SELECTION_END notifications and applies the
 * selection as wxEVT_CHOICE. m_widest follows every insert, delete and clear so the drop-down can
 * be widened to its widest item.
 */
#include "controls/choice.h"

#include <wx/dc.h>
#include <wx/settings.h>
#include <wx/xml/xml.h>

#include <algorithm>

namespace corvada {

wxDEFINE_EVENT(EVT_QVCC_CHOICE_SELECTION_END, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(QvCcChoice, wxOwnerDrawnComboBox);
wxIMPLEMENT_DYNAMIC_CLASS(QvCcChoiceXmlHandler, wxXmlResourceHandler);

// Returns a new record the caller owns until it is handed to the list as an item's client object.
ChoiceItemData* NewChoiceItem(int key, const std::string& name, const wxString& description) {
  auto* item = new ChoiceItemData;
  item->key = key;
  item->name = name;
  item->description = description;
  item->kind = ChoiceItemData::kWithName;
  return item;
}

// Same as the three-value form with extra 0.
ChoiceItemData* NewChoiceItem(int key, int value, const wxString& description) {
  return NewChoiceItem(key, value, 0, description);
}

ChoiceItemData* NewChoiceItem(int key, int value, int extra, const wxString& description) {
  auto* item = new ChoiceItemData;
  item->key = key;
  item->value = value;
  item->extra = extra;
  item->description = description;
  item->kind = ChoiceItemData::kWithValue;
  return item;
}

// Gives nothing for an empty list or a key it does not handle. It first steps from the raw target
// in the key's direction past disabled rows, clamps into range, then, if that row is still
// disabled, walks back towards the selection. Example: count 5, selection 3, row 4 disabled, Down:
// 4 is disabled so 5, clamped to 4, still disabled, so back to 3, and the selection stays. Page
// keys move pageRows - 1 rows.
std::optional<int> ChoiceKeyTarget(int keyCode, int selection, int count, int pageRows,
                                   const std::function<bool(int)>& isDisabled) {
  if (count <= 0) return std::nullopt;
  int target = 0;
  int direction = 1;
  switch (keyCode) {
    case WXK_END:
    case WXK_NUMPAD_END:
      target = count - 1;
      break;
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
      target = 0;
      break;
    case WXK_DOWN:
    case WXK_RIGHT:
    case WXK_NUMPAD_DOWN:
    case WXK_NUMPAD_RIGHT:
      target = selection + 1;
      break;
    case WXK_UP:
    case WXK_LEFT:
    case WXK_NUMPAD_UP:
    case WXK_NUMPAD_LEFT:
      target = selection - 1;
      direction = -1;
      break;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
      target = std::max(selection - pageRows + 1, 0);
      direction = -1;
      break;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
      target = std::min(selection + pageRows - 1, count - 1);
      break;
    default:
      return std::nullopt;
  }
  while (target >= 0 && target < count && isDisabled(target)) target += direction;
  target = std::clamp(target, 0, count - 1);
  // Nothing enabled that way: back towards where the selection is.
  while (target != selection && isDisabled(target)) target += selection > target ? 1 : -1;
  return target;
}

// Example: a control 120 wide, widest item 150 and a scrolling list with a 17-pixel bar give 167;
// a control wider than that keeps its own width.
int ChoiceDropDownWidth(int controlWidth, int widestItem, bool scrolls, int scrollBarWidth) {
  return std::max(controlWidth, widestItem + (scrolls ? scrollBarWidth : 0));
}

// ---- QvCcChoice ----

QvCcChoice::~QvCcChoice() {
  // The list is closed while this is still whole: the combo's own destructor
  // would close it from a half-destroyed object. The closing reports nothing.
  if (m_popup) m_popup->Detach();
  if (m_popup && IsPopupShown()) Dismiss();
  // With m_popup null, the members that check it (tooltips, highlight, picking) do nothing for the
  // rest of destruction.
  m_popup = nullptr;
}

bool QvCcChoice::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                        const wxArrayString& choices, long style, const wxValidator& validator,
                        const wxString& name) {
  // The base gets no items and a forced wxCB_READONLY, so the text field cannot be typed into and
  // every item is added after the popup is in place.
  if (!wxOwnerDrawnComboBox::Create(parent, id, wxEmptyString, pos, size, wxArrayString(),
                                    style | wxCB_READONLY, validator, name))
    return false;
  // The list is replaced before any item goes in: replacing it would drop them.
  m_popup = new QvCcChoicePopup(this);
  SetPopupControl(m_popup);
  if (!choices.empty()) Append(choices);
  Bind(wxEVT_KEY_DOWN, &QvCcChoice::OnKeyDown, this);
  Bind(wxEVT_CHAR, &QvCcChoice::OnChar, this);
  // Selections are reported as wxEVT_CHOICE; the combo's own event would
  // report changes the choice refuses.
  Bind(wxEVT_COMBOBOX, [](wxCommandEvent&) {});
  return true;
}

// The tied window follows before the choice itself changes, the same order as in Enable.
bool QvCcChoice::Show(bool show) {
  if (m_tied) m_tied->Show(show);
  return wxOwnerDrawnComboBox::Show(show);
}

bool QvCcChoice::Enable(bool enable) {
  if (m_tied) m_tied->Enable(enable);
  return wxOwnerDrawnComboBox::Enable(enable);
}

// An index outside -1 to count - 1 is ignored without any event; -1 clears the selection. With
// notify, wxEVT_CHOICE is sent even when the index was already selected, carrying the selection
// and its text.
void QvCcChoice::SetSelectionNotify(int index, bool notify) {
  if (index < -1 || index >= static_cast<int>(GetCount())) return;
  if (index != GetSelection()) Select(index);
  if (!notify) return;
  wxCommandEvent event(wxEVT_CHOICE, GetId());
  event.SetEventObject(this);
  event.SetInt(GetSelection());
  if (GetSelection() >= 0) event.SetString(GetString(GetSelection()));
  ProcessWindowEvent(event);
}

void QvCcChoice::DeleteItem(int index) {
  if (index < 0 || index >= static_cast<int>(GetCount())) return;
  const int key = GetItemKey(index);
  // Disabled and hidden state is dropped only when the row has a key other than -1 or
  // HasStringData reports true; Delete then goes through DoDeleteOneItem, which recomputes
  // m_widest.
  if (key != -1 || HasStringData(index)) {
    m_disabledKeys.erase(std::remove(m_disabledKeys.begin(), m_disabledKeys.end(), key),
                         m_disabledKeys.end());
    m_hidden.erase(key);
  }
  Delete(index);
  if (GetCount() == 0) Select(wxNOT_FOUND);
}

// Besides clearing the rows, forgets every hidden item and disabled key, so a key reused later
// starts enabled and visible.
void QvCcChoice::ClearAll() {
  Clear();
  m_hidden.clear();
  m_disabledKeys.clear();
  m_widest = 0;
}

// A hidden item's own flag decides; only visible keys are looked up in m_disabledKeys. Because
// state is kept by key, it survives rows moving.
bool QvCcChoice::IsItemDisabled(int key) const {
  const auto hidden = m_hidden.find(key);
  if (hidden != m_hidden.end()) return hidden->second.disabled;
  return std::find(m_disabledKeys.begin(), m_disabledKeys.end(), key) != m_disabledKeys.end();
}

// Returns false when the key is already disabled, which keeps m_disabledKeys free of duplicates;
// Refresh repaints the row greyed.
bool QvCcChoice::DisableItem(int key) {
  if (IsItemDisabled(key)) return false;
  const auto hidden = m_hidden.find(key);
  if (hidden != m_hidden.end())
    hidden->second.disabled = true;
  else
    m_disabledKeys.push_back(key);
  Refresh();
  return true;
}

bool QvCcChoice::EnableItem(int key) {
  if (!IsItemDisabled(key)) return false;
  const auto hidden = m_hidden.find(key);
  if (hidden != m_hidden.end())
    hidden->second.disabled = false;
  else
    m_disabledKeys.erase(std::remove(m_disabledKeys.begin(), m_disabledKeys.end(), key),
                         m_disabledKeys.end());
  Refresh();
  return true;
}

// An index of -1 means look the key up; a given index must hold that key or nothing happens. The
// disabled flag moves from m_disabledKeys into the hidden entry, since a hidden key is answered
// from m_hidden.
bool QvCcChoice::HideItem(int key, int index) {
  if (index == -1) index = IndexOfKey(key);
  if (index < 0 || index >= static_cast<int>(GetCount()) || GetItemKey(index) != key) return false;
  HiddenItem entry;
  entry.text = GetString(index);
  entry.disabled = IsItemDisabled(key);
  // The record moves into the hidden entry; the list must not delete it.
  entry.record.reset(DetachClientObject(index));
  m_disabledKeys.erase(std::remove(m_disabledKeys.begin(), m_disabledKeys.end(), key), m_disabledKeys.end());
  Delete(index);
  m_hidden[key] = std::move(entry);
  return true;
}

// The item goes back before the first row whose key is not less than its own, or at the end.
// Example: visible keys 0, 1, 3 and key 2 shown gives position 2. DisableItem afterwards moves a
// saved disabled flag back into m_disabledKeys.
bool QvCcChoice::ShowItem(int key) {
  auto hidden = m_hidden.find(key);
  if (hidden == m_hidden.end()) return false;
  HiddenItem entry = std::move(hidden->second);
  m_hidden.erase(hidden);
  unsigned position = GetCount();
  for (unsigned i = 0; i < GetCount(); ++i) {
    if (GetItemKey(static_cast<int>(i)) >= key) {
      position = i;
      break;
    }
  }
  Insert(entry.text, position, entry.record.release());
  if (entry.disabled) DisableItem(key);
  return true;
}

// Null gives -1; otherwise the first row whose record's name equals name.
int QvCcChoice::IndexOfName(const char* name) const {
  if (!name) return -1;
  for (unsigned i = 0; i < GetCount(); ++i) {
    const ChoiceItemData* item = GetItemData(static_cast<int>(i));
    if (item && item->name == name) return static_cast<int>(i);
  }
  return -1;
}

// Hidden keys give -1 even though their entry exists.
int QvCcChoice::IndexOfKey(int key) const {
  if (IsItemHidden(key)) return -1;
  const int count = static_cast<int>(GetCount());
  // Lists are mostly keyed by position.
  if (key >= 0 && key < count && GetItemKey(key) == key) return key;
  for (int i = 0; i < count; ++i) {
    const ChoiceItemData* item = GetItemData(i);
    if (item && item->key == key) return i;
  }
  return -1;
}

// The window takes the choice's current enabled and shown state at once; null unties it.
void QvCcChoice::SetTiedWindow(wxWindow* window) {
  m_tied = window;
  if (!window) return;
  window->Enable(IsEnabled());
  window->Show(IsShown());
}

std::string QvCcChoice::GetStringData(int index) const {
  const ChoiceItemData* item = GetItemData(index);
  return item ? item->name : std::string();
}

// -1 for a row without a record, which also covers out-of-range rows.
int QvCcChoice::GetItemKey(int index) const {
  const ChoiceItemData* item = GetItemData(index);
  return item ? item->key : -1;
}

// Null when the list holds no client objects, the index is out of range or the object is not a
// ChoiceItemData.
ChoiceItemData* QvCcChoice::GetItemData(int index) const {
  if (!HasClientObjectData() || index < 0 || index >= static_cast<int>(GetCount())) return nullptr;
  return dynamic_cast<ChoiceItemData*>(GetClientObject(static_cast<unsigned>(index)));
}

// Rows for which HasStringData is false are never disabled.
bool QvCcChoice::IsRowDisabled(int row) const {
  return HasStringData(row) ? IsItemDisabled(GetItemKey(row)) : false;
}

// These three act on the open list only; with it closed the highlight reads -1 and the setters do
// nothing.
int QvCcChoice::GetListHighlight() const { return IsPopupShown() && m_popup ? m_popup->GetHighlight() : -1; }

void QvCcChoice::SetListHighlight(int row) {
  if (IsPopupShown() && m_popup) m_popup->SetHighlight(row);
}

void QvCcChoice::PickListHighlight() {
  if (IsPopupShown() && m_popup) m_popup->Pick();
}

// Does nothing while the list is open, so kChoiceDropDown is sent once per opening, before the
// list appears.
void QvCcChoice::ShowPopup() {
  if (IsPopupShown()) return;
  m_previousSelection = GetSelection();
  SendNotification(kChoiceDropDown);
  wxOwnerDrawnComboBox::ShowPopup();
}

void QvCcChoice::ListClosed(bool picked, int row) {
  // The combo is still inside its own dismissal here; the notifications (whose
  // handlers may well destroy the choice) follow once that has returned.
  m_pickPending = picked;
  CallAfter([this, picked, row] { FinishList(picked, row); });
}

// Sequence: a valid picked row sends kChoiceSelEndOk, then selects with wxEVT_CHOICE; a close
// without a pick sends kChoiceSelEndCancel; kChoiceCloseUp ends the sequence. The weak reference
// lets each step stop if a handler destroyed the choice.
void QvCcChoice::FinishList(bool picked, int row) {
  m_pickPending = false;
  if (m_popup) m_popup->GetControl()->UnsetToolTip();
  wxWeakRef<QvCcChoice> self(this);
  if (picked && row >= 0 && row < static_cast<int>(GetCount())) {
    if (IsRowDisabled(row)) {
      // A disabled item cannot be chosen: the pick ends like a close.
      SendNotification(kChoiceCloseUp);
    } else {
      SendNotification(kChoiceSelEndOk);
      // Stops if the kChoiceSelEndOk handler destroyed the choice, since SetSelectionNotify would
      // use freed memory.
      if (!self) return;
      SetSelectionNotify(row, true);
    }
  } else {
    SendNotification(kChoiceSelEndCancel);
  }
  if (!self) return;
  SendNotification(kChoiceCloseUp);
}

// The notification code travels as the event's integer and is handled synchronously.
void QvCcChoice::SendNotification(int code) {
  wxCommandEvent event(EVT_QVCC_CHOICE_SELECTION_END, GetId());
  event.SetEventObject(this);
  event.SetInt(code);
  ProcessWindowEvent(event);
}

// Out-of-range rows, rows without a record and records with an empty description all clear the
// tooltip.
void QvCcChoice::ShowListTooltip(int row) {
  if (!m_popup) return;
  wxWindow* list = m_popup->GetControl();
  const ChoiceItemData* item = GetItemData(row);
  if (item && !item->description.empty())
    list->SetToolTip(item->description);
  else
    list->UnsetToolTip();
}

void QvCcChoice::OnKeyDown(wxKeyEvent& event) {
  // Keys with Ctrl or Alt belong to the window (Ctrl+Page Down turns a
  // notebook's page), never to the selection.
  if (IsPopupShown() || event.HasAnyModifiers()) {
    event.Skip();
    return;
  }
  const int selection = GetSelection();
  const auto target = ChoiceKeyTarget(event.GetKeyCode(), selection, static_cast<int>(GetCount()),
                                      kChoicePageRows, [this](int row) { return IsRowDisabled(row); });
  // Keys ChoiceKeyTarget does not handle, such as Tab, go on to default processing.
  if (!target) {
    event.Skip();
    return;
  }
  // No event when the target equals the selection, for instance when every row that way is
  // disabled.
  if (*target != selection) SetSelectionNotify(*target, true);
}

// Searches forward from the selection and wraps, case-insensitively, skipping disabled rows.
// Example: count 4 and selection 2 check rows 3, 0, 1, 2; with no selection the search starts at
// row 0. An empty list runs no step, so the modulo never divides by zero.
void QvCcChoice::OnChar(wxKeyEvent& event) {
  const wxChar typed = event.GetUnicodeKey();
  if (IsPopupShown() || typed == WXK_NONE || !wxIsprint(typed) || event.HasAnyModifiers()) {
    event.Skip();
    return;
  }
  // The next enabled item after the selection whose text starts with the letter.
  const int count = static_cast<int>(GetCount());
  const wxString letter = wxString(typed).Lower();
  for (int step = 1; step <= count; ++step) {
    const int row = (GetSelection() + step + count) % count;
    if (!IsRowDisabled(row) && GetString(row).Lower().StartsWith(letter)) {
      if (row != GetSelection()) SetSelectionNotify(row, true);
      return;
    }
  }
}

wxSize QvCcChoice::DoGetBestSize() const {
  // Dialogs size the choice themselves; its items never widen it.
  return wxSize(40, wxOwnerDrawnComboBox::DoGetBestSize().y);
}

// Text is grey when the control or the row is disabled, highlight-coloured when selected. The
// indent rounds the character width down to a multiple of four before halving: a width of 7 gives
// 7 / 4 * 2 = 2 pixels. The previous text colour is put back afterwards.
void QvCcChoice::OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const {
  if (item < 0) return;
  const bool disabled = !IsEnabled() || IsRowDisabled(item);
  const bool selected = (flags & wxODCB_PAINTING_SELECTED) != 0;
  wxColour ink = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
  if (disabled)
    ink = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
  else if (selected)
    ink = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
  const wxColour oldInk = dc.GetTextForeground();
  dc.SetTextForeground(ink);
  dc.SetFont(GetFont());
  const wxString text = GetString(static_cast<unsigned>(item));
  const int x = rect.x + GetCharWidth() / 4 * 2;
  const int y = rect.y + (rect.height - dc.GetCharHeight()) / 2;
  dc.DrawText(text, x, y);
  dc.SetTextForeground(oldInk);
}

// A disabled row always gets the window colour, so the highlight bar never shows over it; a
// disabled control is painted in the button face colour.
void QvCcChoice::OnDrawBackground(wxDC& dc, const wxRect& rect, int item, int flags) const {
  wxSystemColour colour = wxSYS_COLOUR_WINDOW;
  if ((flags & wxODCB_PAINTING_CONTROL) && !IsEnabled())
    colour = wxSYS_COLOUR_BTNFACE;
  else if (item >= 0 && IsRowDisabled(item))
    colour = wxSYS_COLOUR_WINDOW;
  else if (flags & wxODCB_PAINTING_SELECTED)
    colour = wxSYS_COLOUR_HIGHLIGHT;
  const wxColour fill = wxSystemSettings::GetColour(colour);
  dc.SetBrush(wxBrush(fill));
  dc.SetPen(wxPen(fill));
  dc.DrawRectangle(rect);
}

// Example: a best height of 23 and a character height of 15 give max(17, 17) = 17.
wxCoord QvCcChoice::OnMeasureItem(size_t) const { return std::max(GetBestSize().y - 6, GetCharHeight() + 2); }

wxCoord QvCcChoice::OnMeasureItemWidth(size_t item) const {
  return TextWidth(GetString(static_cast<unsigned>(item)));
}

// Inserting can only widen, so m_widest grows here without a rescan; deleting needs the full
// rescan below.
int QvCcChoice::DoInsertItems(const wxArrayStringsAdapter& items, unsigned int pos, void** clientData,
                              wxClientDataType type) {
  const int result = wxOwnerDrawnComboBox::DoInsertItems(items, pos, clientData, type);
  for (unsigned i = 0; i < items.GetCount(); ++i) m_widest = std::max(m_widest, TextWidth(items[i]));
  return result;
}

void QvCcChoice::DoDeleteOneItem(unsigned int n) {
  wxOwnerDrawnComboBox::DoDeleteOneItem(n);
  RecomputeWidest();
}

void QvCcChoice::DoClear() {
  wxOwnerDrawnComboBox::DoClear();
  m_widest = 0;
}

// Example: text 80 pixels wide with a character width of 7 gives 80 + 14 = 94.
int QvCcChoice::TextWidth(const wxString& text) const { return GetTextExtent(text).x + 2 * GetCharWidth(); }

void QvCcChoice::RecomputeWidest() {
  m_widest = 0;
  for (unsigned i = 0; i < GetCount(); ++i) m_widest = std::max(m_widest, TextWidth(GetString(i)));
}

// ---- QvCcChoicePopup ----

bool QvCcChoicePopup::Create(wxWindow* parent) {
  if (!wxVListBoxComboPopup::Create(parent)) return false;
  // Bound handlers run before the list's own table: the list must not choose
  // by itself, so picks and typed letters are taken here.
  Bind(wxEVT_KEY_DOWN, &QvCcChoicePopup::OnKeyDown, this);
  Bind(wxEVT_CHAR, &QvCcChoicePopup::OnChar, this);
  Bind(wxEVT_LEFT_UP, &QvCcChoicePopup::OnLeftUp, this);
  Bind(wxEVT_MOTION, &QvCcChoicePopup::OnMotion, this);
  Bind(wxEVT_LISTBOX, &QvCcChoicePopup::OnListBox, this);
  return true;
}

// Each opening starts without a pending pick and shows the tooltip of the row first highlighted.
void QvCcChoicePopup::OnPopup() {
  wxVListBoxComboPopup::OnPopup();
  m_picking = false;
  m_tipRow = GetHighlight();
  m_choice->ShowListTooltip(m_tipRow);
}

// m_picking is read and reset, so any dismissal not started by Pick, such as Escape or a click
// outside, reports a cancel.
void QvCcChoicePopup::OnDismiss() {
  const bool picked = m_picking;
  m_picking = false;
  if (m_choice) m_choice->ListClosed(picked, GetHighlight());
}

void QvCcChoicePopup::SetStringValue(const wxString& value) {
  // When the current row already shows value, the base lookup is skipped, so among items with the
  // same text the current one stays highlighted.
  if (m_value >= 0 && m_value < static_cast<int>(GetCount()) && m_strings[m_value] == value) return;
  wxVListBoxComboPopup::SetStringValue(value);
}

wxSize QvCcChoicePopup::GetAdjustedSize(int minWidth, int prefHeight, int maxHeight) {
  const wxSize size = wxVListBoxComboPopup::GetAdjustedSize(minWidth, prefHeight, maxHeight);
  // The list has a border of one pixel above and below.
  const bool scrolls = GetTotalHeight() > size.y - 2;
  const int width = ChoiceDropDownWidth(minWidth, m_choice->GetWidestWidth(), scrolls,
                                        wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this));
  return wxSize(width, size.y);
}

// -1 clears the highlight; other out-of-range rows are ignored. The tooltip changes only when the
// row differs from m_tipRow.
void QvCcChoicePopup::SetHighlight(int row) {
  if (row < -1 || row >= static_cast<int>(GetCount())) return;
  wxVListBox::SetSelection(row);
  if (row != m_tipRow) {
    m_tipRow = row;
    m_choice->ShowListTooltip(row);
  }
}

// The flag must be set before Dismiss, since OnDismiss reads it to report a pick.
void QvCcChoicePopup::Pick() {
  m_picking = true;
  Dismiss();
}

// Enter picks the highlighted row, Escape closes without a pick; other keys go on to the list for
// moving the highlight.
void QvCcChoicePopup::OnKeyDown(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      Pick();
      break;
    case WXK_ESCAPE:
      Dismiss();
      break;
    default:
      event.Skip();
  }
}

// Searches forward from the highlight and wraps like the choice's own letter search, but matches
// disabled rows as well.
void QvCcChoicePopup::OnChar(wxKeyEvent& event) {
  const wxChar typed = event.GetUnicodeKey();
  if (typed == WXK_NONE || !wxIsprint(typed)) {
    event.Skip();
    return;
  }
  // Typing only moves the highlight; Enter or a click chooses.
  const int count = static_cast<int>(GetCount());
  const wxString letter = wxString(typed).Lower();
  for (int step = 1; step <= count; ++step) {
    const int row = (GetHighlight() + step + count) % count;
    if (m_strings[row].Lower().StartsWith(letter)) {
      SetHighlight(row);
      return;
    }
  }
}

// A release below the last row is ignored and not skipped.
void QvCcChoicePopup::OnLeftUp(wxMouseEvent& event) {
  const int row = VirtualHitTest(event.GetY());
  if (row == wxNOT_FOUND) return;
  SetHighlight(row);
  Pick();
}

// Skipped first so the list still tracks the mouse; the tooltip follows the row under the pointer,
// and -1 off the rows clears it.
void QvCcChoicePopup::OnMotion(wxMouseEvent& event) {
  event.Skip();
  const int row = VirtualHitTest(event.GetY());
  if (row != m_tipRow) {
    m_tipRow = row;
    m_choice->ShowListTooltip(row);
  }
}

// Keeps the tooltip in step when the list moves its highlight by its own keys.
void QvCcChoicePopup::OnListBox(wxCommandEvent& event) {
  event.Skip();
  const int row = GetHighlight();
  if (row != m_tipRow) {
    m_tipRow = row;
    m_choice->ShowListTooltip(row);
  }
}

// ---- XRC ----

QvCcChoiceXmlHandler::QvCcChoiceXmlHandler() {
  // wxCB_SORT and the common window styles are the styles an XRC node may give.
  XRC_ADD_STYLE(wxCB_SORT);
  AddWindowStyles();
}

bool QvCcChoiceXmlHandler::CanHandle(wxXmlNode* node) { return IsOfClass(node, wxASCII_STR("QvCcChoice")); }

// Items come from the item children of content in document order; a selection outside the item
// range is ignored.
wxObject* QvCcChoiceXmlHandler::DoCreateResource() {
  wxArrayString items;
  if (wxXmlNode* content = GetParamNode("content")) {
    for (wxXmlNode* child = content->GetChildren(); child; child = child->GetNext()) {
      if (child->GetType() == wxXML_ELEMENT_NODE && child->GetName() == "item") items.Add(GetNodeText(child));
    }
  }
  XRC_MAKE_INSTANCE(choice, QvCcChoice)
  choice->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), items, GetStyle(), wxDefaultValidator,
                 GetName());
  if (HasParam("selection")) {
    const long selection = GetLong("selection", -1);
    if (selection >= 0 && selection < static_cast<long>(choice->GetCount()))
      choice->SetSelection(static_cast<int>(selection));
  }
  SetupWindow(choice);
  return choice;
}

}  // namespace corvada
