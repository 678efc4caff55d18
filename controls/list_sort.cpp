/*
 * Orders list rows by one column. ListSortLess compares two rows' ListSortKey under a
 * ListSortRule, and StableMergeSort arranges a vector of row indices with any such comparison.
 * Text goes through a TextCollator, an ICU collator for the user's or a given locale, or through
 * UTF-16 code-unit order when there is none. Numeric columns compare whole parsed values, or else
 * the number pieces ExtractNumbers finds. Ties fall back to image index, and the stable sort keeps
 * rows that still compare equal in their previous order.
 */
#include "controls/list_sort.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <cstdlib>

#include "common/text.h"
#include "controls/text_validator.h"
#include "controls/word_wrap.h"

namespace corvada {

std::string UserCollationLocale() {
  std::string name;
  // The first variable that is set and not empty wins, so LC_ALL overrides LC_COLLATE, which
  // overrides LANG.
  for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      name = value;
      break;
    }
  }
  // Cuts at the first '.' or '@', so "de_DE.UTF-8@euro" gives "de_DE"; with neither, find_first_of
  // gives npos and the whole name stays.
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "root";
  return name;
}

TextCollator::TextCollator(const std::string& locale) {
  const std::string name = locale.empty() ? UserCollationLocale() : locale;
  UErrorCode status = U_ZERO_ERROR;
  m_collator = ucol_open(name.c_str(), &status);
  // U_FAILURE counts only errors, so a collator ICU opened with a fallback warning is kept; on
  // error m_collator stays null and Less uses code-unit order.
  if (U_FAILURE(status)) {
    if (m_collator) ucol_close(m_collator);
    m_collator = nullptr;
    return;
  }
  // Secondary strength: accents count, case, kana type and width do not.
  ucol_setStrength(m_collator, UCOL_SECONDARY);
}

TextCollator::~TextCollator() {
  if (m_collator) ucol_close(m_collator);
}

bool TextCollator::Less(std::u16string_view a, std::u16string_view b) const {
  if (!m_collator) return a < b;
  // Only UCOL_LESS counts, so texts that secondary strength makes equal, such as "abc" and "ABC",
  // are less in neither direction.
  return ucol_strcoll(m_collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                      static_cast<int32_t>(b.size())) == UCOL_LESS;
}

std::vector<double> ExtractNumbers(std::u16string_view text) {
  std::vector<double> numbers;
  std::size_t i = 0;
  // Letters a-f count as well, so "file" yields 15 and 14 while i and l separate, and "v1.10"
  // yields 1 and 16.
  auto isNumberChar = [](char16_t ch) {
    return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F') ||
           ch == u'-';
  };
  while (i < text.size()) {
    if (!isNumberChar(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && isNumberChar(text[end])) ++end;
    std::u16string_view piece = text.substr(i, end - i);
    i = end;
    bool negative = false;
    if (piece.front() == u'-') {
      negative = true;
      piece.remove_prefix(1);
    }
    // A piece such as "a-b" or a lone "-" is dropped; "-ff" gives -255.
    if (piece.empty() || piece.find(u'-') != std::u16string_view::npos) continue;
    // Accumulated as a double, so long digit strings keep growing instead of
    // wrapping around as a 64-bit value would.
    double value = 0;
    // Only 0-9, a-f and A-F remain at this point, so the cast to char loses nothing.
    for (char16_t ch : piece) value = value * 16 + HexDigitValue(static_cast<char>(ch));
    numbers.push_back(negative ? -value : value);
  }
  return numbers;
}

namespace {

// Full-width forms and native digits become ASCII first.
std::u16string NormalizedWide(const wxString& text) { return WxToWide(NormalizeInputCharacters(text)); }

bool ParseWhole(const std::u16string& text, double& value) { return ParseDouble(WideToUtf8(text), value); }

// Ascending order of two rows.
bool AscendingLess(const ListSortKey& a, const ListSortKey& b, const ListSortRule& rule) {
  // When descending, the comparator gets the rows already swapped by ListSortLess, plus the
  // descending flag itself.
  if (rule.mode == ListSortMode::Custom && rule.comparator) {
    return rule.comparator->Less(ListSortItem{a.rowData, a.text}, ListSortItem{b.rowData, b.text},
                                 rule.descending);
  }
  const bool checkA = a.type == ListCellType::CheckBox;
  const bool checkB = b.type == ListCellType::CheckBox;
  // A check box and any other cell type order by their ListCellType values.
  if (checkA != checkB) return a.type < b.type;
  if (checkA) {
    if (a.checked != b.checked) return !a.checked;
    return a.imageIndex < b.imageIndex;
  }
  if (rule.mode == ListSortMode::Numeric) {
    const std::u16string textA = NormalizedWide(a.text);
    const std::u16string textB = NormalizedWide(b.text);
    double valueA = 0, valueB = 0;
    // Both texts must parse whole. Otherwise their number pieces compare in turn, and on a common
    // prefix the text with fewer numbers goes first, so [1] sorts before [1, 2].
    if (ParseWhole(textA, valueA) && ParseWhole(textB, valueB)) {
      if (valueA != valueB) return valueA < valueB;
      return a.imageIndex < b.imageIndex;
    }
    const std::vector<double> numbersA = ExtractNumbers(textA);
    const std::vector<double> numbersB = ExtractNumbers(textB);
    const std::size_t common = std::min(numbersA.size(), numbersB.size());
    for (std::size_t i = 0; i < common; ++i)
      if (numbersA[i] != numbersB[i]) return numbersA[i] < numbersB[i];
    if (numbersA.size() != numbersB.size()) return numbersA.size() < numbersB.size();
    return a.imageIndex < b.imageIndex;
  }
  if (a.text == b.text) return a.imageIndex < b.imageIndex;
  const std::u16string wideA = WxToWide(a.text);
  const std::u16string wideB = WxToWide(b.text);
  // Without a collator this is plain UTF-16 code-unit order, so "Z" sorts before "a".
  return rule.collator ? rule.collator->Less(wideA, wideB) : wideA < wideB;
}

void MergeSort(std::vector<int>& order, std::vector<int>& scratch, std::size_t first, std::size_t count,
               const std::function<bool(int, int)>& less) {
  // scratch needs room for count elements; each merge writes from its index 0 and copies back
  // before the caller's merge reuses it.
  if (count < 2) return;
  const std::size_t half = count / 2;
  MergeSort(order, scratch, first, half, less);
  MergeSort(order, scratch, first + half, count - half, less);
  std::size_t left = first, right = first + half;
  const std::size_t leftEnd = right, rightEnd = first + count;
  std::size_t out = 0;
  while (left < leftEnd && right < rightEnd) {
    // The right element goes first only when it sorts strictly before the
    // left one, so equal elements keep their order.
    if (less(order[right], order[left]))
      scratch[out++] = order[right++];
    else
      scratch[out++] = order[left++];
  }
  while (left < leftEnd) scratch[out++] = order[left++];
  while (right < rightEnd) scratch[out++] = order[right++];
  std::copy(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(count),
            order.begin() + static_cast<std::ptrdiff_t>(first));
}

}  // namespace

bool ListSortLess(const ListSortKey& a, const ListSortKey& b, const ListSortRule& rule) {
  // Descending swaps the arguments, so equal rows stay equal and the stable sort keeps their order
  // in both directions.
  return rule.descending ? AscendingLess(b, a, rule) : AscendingLess(a, b, rule);
}

void StableMergeSort(std::vector<int>& order, const std::function<bool(int, int)>& less) {
  // One scratch buffer as large as order serves every level of the recursion.
  std::vector<int> scratch(order.size());
  MergeSort(order, scratch, 0, order.size(), less);
}

}  // namespace corvada
