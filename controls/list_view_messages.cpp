/*
 * Answers list-view and header queries from a ListModel, counting only shown rows and shown
 * columns. AnswerListViewMessage dispatches on the message code. The text queries map the n-th
 * shown row and column to model indices with NthRow and NthColumn, take the cell or title text,
 * and copy it into the caller's buffer, as UTF-16 or as UTF-8 cut at a character boundary. Both
 * lookups walk from the start, so one text query takes time that grows with the index asked for.
 */
#include "controls/list_view_messages.h"

#include <algorithm>
#include <climits>
#include <string>

#include "common/text.h"
#include "controls/list_model.h"
#include "controls/word_wrap.h"

namespace corvada {

namespace {

// The index of the n-th item of the set, or -1.
int NthRow(const ListModel& list, std::uintptr_t n) {
  // Counts the rows GetNextItem yields for ShownRows, starting from -1 before the first row; an n
  // past the last row gives -1.
  std::uintptr_t seen = 0;
  for (int row = -1; list.GetNextItem(ListItemKind::ShownRows, row); ++seen)
    if (seen == n) return row;
  return -1;
}

int NthColumn(const ListModel& list, std::uintptr_t n) {
  std::uintptr_t seen = 0;
  for (int column = 0; column < list.GetColumnCount(); ++column) {
    if (!list.IsColumnShown(column)) continue;
    // seen counts shown columns only, so with column 1 hidden, n = 1 gives column 2.
    if (seen++ == n) return column;
  }
  return -1;
}

std::intptr_t CopyOut(const std::u16string& text, char16_t* dest, int room) {
  // Callers pass room > 0. With room 4, "hello" copies "hel", terminates it and answers 3.
  const std::size_t length = std::min(text.size(), static_cast<std::size_t>(room - 1));
  std::copy_n(text.begin(), length, dest);
  dest[length] = u'\0';
  return static_cast<std::intptr_t>(length);
}

std::intptr_t CopyOut(const std::u16string& text, char* dest, int room) {
  const std::string utf8 = WideToUtf8(text);
  // With room 3, "€x" (bytes E2 82 AC 78) first cuts to 2. Byte 2 and then byte 1 are continuation
  // bytes, so length backs off to 0 and the answer is an empty string.
  std::size_t length = std::min(utf8.size(), static_cast<std::size_t>(room - 1));
  // Never end inside a character.
  if (length < utf8.size())
    while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80) --length;
  std::copy_n(utf8.begin(), length, dest);
  dest[length] = '\0';
  return static_cast<std::intptr_t>(length);
}

std::u16string CellText(const ListModel& list, int row, int column) {
  if (list.GetCellType(row, column) == ListCellType::CheckBox)
    return list.IsCellChecked(row, column) ? u"\u2714" : u"\u2718";
  return WxToWide(list.GetCellText(row, column));
}

template <typename Char>
std::intptr_t ItemText(const ListModel& list, std::uintptr_t wParam, void* lParam) {
  auto* item = static_cast<ListViewItem<Char>*>(lParam);
  // The row comes from wParam, not from item->item; subItem is the n-th shown column.
  if (!item || !(item->mask & kLvifText) || item->textMax <= 0 || !item->text || item->subItem < 0) return -1;
  const int row = NthRow(list, wParam);
  const int column = NthColumn(list, static_cast<std::uintptr_t>(item->subItem));
  if (row < 0 || column < 0) return -1;
  return CopyOut(CellText(list, row, column), item->text, item->textMax);
}

template <typename Char>
std::intptr_t HeaderText(const ListModel& list, std::uintptr_t wParam, void* lParam) {
  auto* item = static_cast<HeaderItem<Char>*>(lParam);
  if (!list.IsHeaderShown() || !item || !(item->mask & kHdiText) || item->textMax <= 0 || !item->text)
    return -1;
  const int column = NthColumn(list, wParam);
  if (column < 0) return -1;
  return CopyOut(WxToWide(list.GetColumnTitle(column)), item->text, item->textMax);
}

}  // namespace

bool AnswerListViewMessage(const ListModel& list, std::intptr_t ownHandle, unsigned message,
                           std::uintptr_t wParam, void* lParam, std::intptr_t& result) {
  switch (message) {
    case kLvmGetItemCount: {
      const int shown = list.GetItemCount(ListItemKind::ShownRows);
      // A negative count from the model answers -1.
      result = shown < 0 ? -1 : shown;
      return true;
    }
    case kLvmGetHeader:
      result = list.IsHeaderShown() ? ownHandle : -1;
      return true;
    case kLvmGetItemTextW:
      result = ItemText<char16_t>(list, wParam, lParam);
      return true;
    case kLvmGetItemTextA:
      result = ItemText<char>(list, wParam, lParam);
      return true;
    case kHdmGetItemCount:
      // Counts shown columns only, the same set NthColumn walks.
      result = list.IsHeaderShown() ? list.GetColumnCount(ListColumnSet::Shown) : -1;
      return true;
    case kHdmGetItemW:
      result = HeaderText<char16_t>(list, wParam, lParam);
      return true;
    case kHdmGetItemA:
      result = HeaderText<char>(list, wParam, lParam);
      return true;
    default:
      return false;
  }
}

}  // namespace corvada
