// The grammar of the plain table inside a language file, shared by the reader
// and the builder so that a file the builder writes is exactly what readers
// accept.
//
// Lines end at "\n" (any "\r" before it is dropped, so tables saved with CR LF
// read the same); fields are separated by "\t"; a line's first field is its
// key. The first line whose key is LBL_LANGUAGECODE names the language of each
// data column and is row 1; later lines with that key are ignored. Every other
// line whose key is that of text id 0 to 206 gives that row, a later line
// replacing an earlier one.
//
// The text is untrusted: it is read in one bounded pass, no text of it is
// ever used as a format, and a table with more columns than
// kMaxLanguageFileColumns is refused rather than allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_table.h"

namespace corvada {

// Text ids 0 to 206 have rows in a language file; 207 and beyond do not.
inline constexpr int kLanguageFileRows = 207;

// More accepted language columns than this (before duplicates are removed)
// make the table unusable. Only 38 languages can be accepted at all, so a
// real table never comes near it.
inline constexpr int kMaxLanguageFileColumns = 1024;

// Splits a text at a separator: the piece before the first separator (empty
// when the text begins with one), the pieces between separators, and the
// piece after the last one (empty when the text ends with one). An empty text
// gives one empty piece. The pieces are views into the text.
class LanguageTokenizer {
 public:
  LanguageTokenizer(std::u16string_view text, char16_t separator) : m_rest(text), m_separator(separator) {}

  // The next piece; false once every piece was returned.
  [[nodiscard]] bool Next(std::u16string_view& piece);

 private:
  std::u16string_view m_rest;
  char16_t m_separator;
  bool m_done = false;
};

// Whether a language file may supply a column for this LANGID: one of the 38
// languages of the language table that are neither built in nor eng, tha,
// ind, chk or vie.
[[nodiscard]] bool IsAcceptedFileLanguage(std::uint16_t langId);

// The extra languages of a table: N columns, and for each text id 0 to 206 a
// row of N texts.
struct LanguageFileTable {
  int columnCount = 0;
  std::vector<std::vector<std::u16string>> rows;  // kLanguageFileRows rows when parsed
};

// Parses a plain table. Columns whose code is invalid or refused are skipped
// on every line; when two columns carry the same LBL_LANGUAGECODE text
// (compared exactly), the earlier one is removed. None when there is no code
// line, no accepted column, too many columns, or a row of text ids 0 to 206
// has no line.
[[nodiscard]] std::optional<LanguageFileTable> ParseLanguageTable(std::u16string_view text);

// The plain text the builder enciphers: the header line as given (it must
// begin with a tab, so its key is empty and readers skip it, and end with
// "\n"), then for each text id 0 to 206 its key and the table's N texts, tab
// separated, each line ended by "\n". No terminating NUL is added.
[[nodiscard]] std::u16string FormatLanguageTable(const LanguageFileTable& table,
                                                 std::u16string_view headerLine);

}  // namespace corvada
