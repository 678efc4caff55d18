#include "common/lng_table.h"

#include <unordered_set>

#include "common/text.h"
#include "common/text_table.h"

namespace corvada {

namespace {

// Keys are short ASCII names; anything else is no key of the table.
std::optional<TextId> KeyId(std::u16string_view key) {
  constexpr std::size_t kLongestKey = 80;
  if (key.empty() || key.size() > kLongestKey) return std::nullopt;
  std::string narrow;
  narrow.reserve(key.size());
  for (char16_t c : key) {
    if (c == 0 || c >= 0x80) return std::nullopt;
    narrow += static_cast<char>(c);
  }
  return TextIdFromKey(narrow);
}

// The line without the "\r" of a CR LF line end. Every trailing "\r" goes:
// a text kept with one would lose it when the builder writes its line again
// with a plain "\n", and the file would no longer say what the table said.
std::u16string_view StripCarriageReturn(std::u16string_view line) {
  while (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
  return line;
}

std::u16string_view FirstField(std::u16string_view line) { return line.substr(0, line.find(u'\t')); }

constexpr int kCodeRow = static_cast<int>(TextId::LBL_LANGUAGECODE);

}  // namespace

bool LanguageTokenizer::Next(std::u16string_view& piece) {
  if (m_done) return false;
  const std::size_t at = m_rest.find(m_separator);
  if (at == std::u16string_view::npos) {
    piece = m_rest;
    m_rest = {};
    m_done = true;
  } else {
    piece = m_rest.substr(0, at);
    m_rest.remove_prefix(at + 1);
  }
  return true;
}

bool IsAcceptedFileLanguage(std::uint16_t langId) {
  const int index = LanguageIndexFromLangId(langId);
  // Indexes 7 to 11 and 16 to 48 of the language table; the built-in
  // languages, eng, tha, ind, chk and vie are not offered from a file.
  return (index >= 7 && index <= 11) || (index >= 16 && index <= 48);
}

std::optional<LanguageFileTable> ParseLanguageTable(std::u16string_view text) {
  // Codes: the accepted column of each data column, or -1.
  std::optional<std::u16string_view> codeLine;
  {
    LanguageTokenizer lines(text, u'\n');
    std::u16string_view line;
    while (!codeLine && lines.Next(line)) {
      line = StripCarriageReturn(line);
      if (KeyId(FirstField(line)) == TextId::LBL_LANGUAGECODE) codeLine = line;
    }
  }
  if (!codeLine) return std::nullopt;

  std::vector<int> columnOf;
  int accepted = 0;
  {
    LanguageTokenizer fields(*codeLine, u'\t');
    std::u16string_view field;
    (void)fields.Next(field);  // the key: a fresh tokenizer always has a first piece
    while (fields.Next(field)) {
      const auto langId = ParseLanguageCode(field);
      if (langId && IsAcceptedFileLanguage(*langId)) {
        if (accepted == kMaxLanguageFileColumns) return std::nullopt;
        columnOf.push_back(accepted++);
      } else {
        columnOf.push_back(-1);
      }
    }
  }
  if (accepted == 0) return std::nullopt;

  // Rows: a later line with the same key replaces the whole row.
  std::vector<std::vector<std::u16string>> rows(kLanguageFileRows);
  std::vector<bool> seen(kLanguageFileRows, false);
  {
    LanguageTokenizer lines(text, u'\n');
    std::u16string_view line;
    while (lines.Next(line)) {
      line = StripCarriageReturn(line);
      LanguageTokenizer fields(line, u'\t');
      std::u16string_view field;
      (void)fields.Next(field);  // a fresh tokenizer always has a first piece
      const auto id = KeyId(field);
      if (!id) continue;
      const int row = static_cast<int>(*id);
      if (row < 0 || row >= kLanguageFileRows) continue;
      // Row 1 is the code line itself: a later line with its key would give
      // the columns codes other than the ones they were accepted for.
      if (row == kCodeRow && seen[row]) continue;
      std::vector<std::u16string> texts(accepted);
      for (std::size_t column = 0; column < columnOf.size() && fields.Next(field); ++column)
        if (columnOf[column] >= 0) texts[columnOf[column]] = std::u16string(field);
      rows[row] = std::move(texts);
      seen[row] = true;
    }
  }
  for (bool s : seen)
    if (!s) return std::nullopt;

  // Duplicate codes: of columns with equal LBL_LANGUAGECODE texts only the
  // last remains.
  const auto& codes = rows[kCodeRow];
  std::vector<bool> keep(accepted, true);
  {
    std::unordered_set<std::u16string_view> later;
    for (int j = accepted - 1; j >= 0; --j)
      if (!later.insert(codes[j]).second) keep[j] = false;
  }
  LanguageFileTable table;
  table.rows.resize(kLanguageFileRows);
  for (int row = 0; row < kLanguageFileRows; ++row)
    for (int j = 0; j < accepted; ++j)
      if (keep[j]) table.rows[row].push_back(std::move(rows[row][j]));
  table.columnCount = static_cast<int>(table.rows[0].size());
  return table;
}

std::u16string FormatLanguageTable(const LanguageFileTable& table, std::u16string_view headerLine) {
  std::u16string out(headerLine);
  for (int row = 0; row < kLanguageFileRows; ++row) {
    out += Utf8ToWide(TextKey(static_cast<TextId>(row)));
    const auto* texts = row < static_cast<int>(table.rows.size()) ? &table.rows[row] : nullptr;
    for (int column = 0; column < table.columnCount; ++column) {
      out += u'\t';
      if (texts && column < static_cast<int>(texts->size())) out += (*texts)[column];
    }
    out += u'\n';
  }
  return out;
}

}  // namespace corvada
