// Plain language tables for the tests of the language-file reader and builder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/lng_table.h"
#include "common/text.h"
#include "common/text_table.h"

namespace corvada {

// The text a made-up table holds for a text id in a data column (the field
// index after the key). Row 1 holds the codes themselves.
inline std::u16string FixtureCell(int row, int dataColumn) {
  return Utf8ToWide("r" + std::to_string(row) + " c" + std::to_string(dataColumn) + " \xC3\xA4");
}

// A table with one data column per code: the code line first, then a line for
// every other text id 0 to 206 except skipRow, each ended by eol.
inline std::u16string MakeLanguageTable(const std::vector<std::u16string>& codes,
                                        std::optional<int> skipRow = std::nullopt,
                                        const std::u16string& eol = u"\n") {
  std::u16string text = u"LBL_LANGUAGECODE";
  for (const auto& code : codes) text += u"\t" + code;
  text += eol;
  for (int row = 0; row < kLanguageFileRows; ++row) {
    if (row == static_cast<int>(TextId::LBL_LANGUAGECODE) || row == skipRow) continue;
    text += Utf8ToWide(TextKey(static_cast<TextId>(row)));
    for (std::size_t c = 0; c < codes.size(); ++c) text += u"\t" + FixtureCell(row, static_cast<int>(c));
    text += eol;
  }
  return text;
}

// The texts a parsed table should hold when only the given data columns
// survive, in that order.
inline std::vector<std::vector<std::u16string>> ExpectedRows(const std::vector<std::u16string>& codes,
                                                             const std::vector<int>& dataColumns) {
  std::vector<std::vector<std::u16string>> rows(kLanguageFileRows);
  for (int row = 0; row < kLanguageFileRows; ++row)
    for (int c : dataColumns)
      rows[row].push_back(row == static_cast<int>(TextId::LBL_LANGUAGECODE) ? codes[c] : FixtureCell(row, c));
  return rows;
}

}  // namespace corvada
