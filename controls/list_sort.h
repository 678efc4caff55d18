// How the list orders its rows by a column: text as users of the language
// expect (ICU collation), numbers inside texts by their value, check boxes by
// state, or a column's own comparator. Plain functions without a display.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/list_model.h"

struct UCollator;

namespace corvada {

// The user's collation locale from LC_ALL, LC_COLLATE or LANG, without code
// set and modifier ("de_DE"); "root" for C, POSIX or nothing set.
std::string UserCollationLocale();

// Compares texts ignoring case, kana type and character width. Made for one
// sort and dropped after it.
class TextCollator {
 public:
  // locale: an ICU or POSIX locale name; empty for UserCollationLocale().
  explicit TextCollator(const std::string& locale = std::string());
  ~TextCollator();
  TextCollator(const TextCollator&) = delete;
  TextCollator& operator=(const TextCollator&) = delete;

  // False when ICU had no collator; Less then compares UTF-16 code units.
  bool IsOk() const { return m_collator != nullptr; }
  // True when a sorts before b.
  bool Less(std::u16string_view a, std::u16string_view b) const;

 private:
  UCollator* m_collator = nullptr;
};

// The numbers in a text: every character but 0-9, A-F, a-f and '-' separates;
// each piece is a hexadecimal number, negative after one leading '-'; pieces
// that are not numbers are left out. Decimal digit strings keep their order.
std::vector<double> ExtractNumbers(std::u16string_view text);

// What a row shows in the sort column.
struct ListSortKey {
  ListCellType type = ListCellType::Empty;
  bool checked = false;
  int imageIndex = -1;
  wxString text;
  std::intptr_t rowData = 0;
};

struct ListSortRule {
  ListSortMode mode = ListSortMode::Text;
  bool descending = false;
  std::shared_ptr<ListColumnComparator> comparator;  // used in mode Custom
  const TextCollator* collator = nullptr;            // null: code-unit order
};

// True when row a goes before row b under rule; with descending the order is
// reversed, and rows that compare equal stay equal either way.
bool ListSortLess(const ListSortKey& a, const ListSortKey& b, const ListSortRule& rule);

// Sorts order so that less(x, y) holds for x before y; equal elements keep
// their order. Any less is safe, also one that is not a strict weak order.
void StableMergeSort(std::vector<int>& order, const std::function<bool(int, int)>& less);

}  // namespace corvada
