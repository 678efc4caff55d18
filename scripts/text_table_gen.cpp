// Turns the text table's data file into C++ source.
//
//   text_table_gen <text_table.tsv> <output.cpp>
//
// The data file is UTF-8 with one row per line: the key, then the texts of the
// nine built-in languages, separated by tabs. Lines starting with '#' are
// comments. In a text, "\t", "\n" and "\\" stand for a tab, a line feed and a
// backslash; blanks are kept as they stand. The generated source asserts that
// every row's key is the TextId enumerator of that row, so the header and the
// data file cannot drift apart unnoticed.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kLanguages = 9;
constexpr int kRows = 278;

struct Row {
  std::string key;
  std::vector<std::u32string> texts;
};

bool Fail(const std::string& where, const std::string& message) {
  std::cerr << where << ": " << message << "\n";
  return false;
}

// Strict UTF-8 decoding; false on any ill-formed sequence.
bool DecodeUtf8(const std::string& in, std::u32string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size();) {
    const auto b = static_cast<unsigned char>(in[i]);
    int extra = 0;
    char32_t cp = 0;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, cp = b & 0x07;
    } else {
      return false;
    }
    if (i + extra >= in.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(in[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    out.push_back(cp);
    i += extra + 1;
  }
  return true;
}

bool Unescape(const std::u32string& in, std::u32string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != U'\\') {
      out.push_back(in[i]);
      continue;
    }
    if (++i == in.size()) return false;
    switch (in[i]) {
      case U't':
        out.push_back(U'\t');
        break;
      case U'n':
        out.push_back(U'\n');
        break;
      case U'\\':
        out.push_back(U'\\');
        break;
      default:
        return false;
    }
  }
  return true;
}

bool IsKey(const std::string& key) {
  if (key.empty()) return false;
  for (char c : key)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

bool ReadTable(const char* path, std::vector<Row>& rows) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(path, "cannot be read");
  std::string line;
  std::set<std::string> keys;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    const std::string where = std::string(path) + ":" + std::to_string(lineNo);
    if (line.empty() || line[0] == '#') continue;
    if (line.find('\r') != std::string::npos) return Fail(where, "carriage return in a line");
    std::u32string decoded;
    if (!DecodeUtf8(line, decoded)) return Fail(where, "not UTF-8");
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    if (fields.size() != kLanguages + 1)
      return Fail(where, "expected a key and " + std::to_string(kLanguages) + " texts, found " +
                             std::to_string(fields.size()) + " fields");
    Row row;
    row.key = fields[0];
    if (!IsKey(row.key)) return Fail(where, "bad key \"" + row.key + "\"");
    if (!keys.insert(row.key).second) return Fail(where, "key " + row.key + " appears twice");
    for (int c = 1; c <= kLanguages; ++c) {
      std::u32string raw, text;
      DecodeUtf8(fields[c], raw);
      if (!Unescape(raw, text)) return Fail(where, "bad escape in column " + std::to_string(c));
      row.texts.push_back(text);
    }
    rows.push_back(std::move(row));
  }
  if (rows.size() != kRows)
    return Fail(path, "expected " + std::to_string(kRows) + " rows, found " + std::to_string(rows.size()));
  return true;
}

// A u"" literal with every character outside printable ASCII written as a
// universal character name, so the output does not depend on the compiler's
// source character set.
std::string Literal(const std::u32string& text) {
  std::string out = "u\"";
  char buf[16];
  for (char32_t c : text) {
    if (c == U'"' || c == U'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned>(c));
      out += buf;
    } else if (c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c < 0xA0) {
      std::snprintf(buf, sizeof buf, "\\x%04X\"u\"", static_cast<unsigned>(c));
      out += buf;
    } else if (c <= 0xFFFF) {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "\\U%08X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out + "\"";
}

std::string Generate(const std::vector<Row>& rows) {
  std::ostringstream out;
  out << "// Generated from resources/text_table.tsv by text_table_gen. Do not edit.\n"
      << "#include \"common/text_table.h\"\n#include \"common/text_table_data.h\"\n\nnamespace corvada {\n\n";
  for (std::size_t r = 0; r < rows.size(); ++r)
    out << "static_assert(static_cast<int>(TextId::" << rows[r].key << ") == " << r << ");\n";
  out << "\nconst char* const kTextTableKeys[" << kRows << "] = {\n";
  for (const auto& row : rows) out << "    \"" << row.key << "\",\n";
  out << "};\n\nconst char16_t* const kTextTableTexts[" << kRows << "][" << kLanguages << "] = {\n";
  for (const auto& row : rows) {
    out << "    {";
    for (int c = 0; c < kLanguages; ++c) out << (c ? ",\n     " : "") << Literal(row.texts[c]);
    out << "},\n";
  }
  out << "};\n\n}  // namespace corvada\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: text_table_gen <text_table.tsv> <output.cpp>\n";
    return 2;
  }
  std::vector<Row> rows;
  if (!ReadTable(argv[1], rows)) return 1;
  const std::string code = Generate(rows);
  // Write beside the target and rename, so an interrupted build leaves no half file.
  const std::string temp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !(out << code) || !out.flush()) return Fail(temp, "cannot be written"), 1;
  }
  if (std::rename(temp.c_str(), argv[2]) != 0) return Fail(argv[2], "cannot be replaced"), 1;
  return 0;
}
