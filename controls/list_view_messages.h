// The answers the list gives to the list-view and header messages that screen
// readers and test tools send to a list view. GTK has no bridge that delivers
// them, so they are a plain function over the list's model, which a tool
// (or a test) calls through QvCcListCtrl::AnswerListViewMessage.
#pragma once

#include <cstdint>

namespace corvada {

class ListModel;

enum ListViewMessage : unsigned {
  kLvmGetItemCount = 0x1004,
  kLvmGetHeader = 0x101F,
  kLvmGetItemTextW = 0x1073,
  kLvmGetItemTextA = 0x102D,
  kHdmGetItemCount = 0x1200,
  kHdmGetItemW = 0x120B,
  kHdmGetItemA = 0x1203,
};

inline constexpr unsigned kLvifText = 0x0001;  // ListViewItem::mask
inline constexpr unsigned kHdiText = 0x0002;   // HeaderItem::mask

// The fields of a list-view item that the answers read and write. Char is
// char16_t for the W messages and char (UTF-8) for the A messages.
template <typename Char>
struct ListViewItem {
  unsigned mask = 0;
  int item = 0;
  int subItem = 0;  // n-th shown column
  Char* text = nullptr;
  int textMax = 0;  // room in text, terminator included
};

template <typename Char>
struct HeaderItem {
  unsigned mask = 0;
  Char* text = nullptr;
  int textMax = 0;
};

// Answers message for list into result; false (result untouched) for a
// message that is none of ListViewMessage. wParam and lParam are as in the
// messages: LVM_GETITEMTEXT takes the n-th shown row in wParam and a
// ListViewItem in lParam, HDM_GETITEM the n-th shown column and a HeaderItem.
// ownHandle is what LVM_GETHEADER answers while the header is shown. Any
// invalid input answers -1. Texts are copied cut to textMax - 1 and always
// terminated; the answer is the length copied. A check box cell reads as
// U+2714 when checked and U+2718 when not. The A messages answer UTF-8, cut
// at a whole character.
bool AnswerListViewMessage(const ListModel& list, std::intptr_t ownHandle, unsigned message,
                           std::uintptr_t wParam, void* lParam, std::intptr_t& result);

}  // namespace corvada
