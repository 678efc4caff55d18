/*
 * Holds the generic PJL plug-in's logic without GUI code. It decodes and encodes the 8-byte
 * settings block, summarises the settings as hex-encoded feature text, and builds the PJL header
 * and footer from the settings and the document name. MakeGenericPjlJobName reduces the UTF-16
 * name to printable ASCII, while GenericPjlUtf8 is a separate full UTF-16 to UTF-8 converter. The
 * model names live in one static list that EncodeGenericPjlModelNames serialises.
 */
#include "plugins/generic_pjl_core.h"

#include <utility>

namespace corvada {

namespace {

constexpr std::uint8_t kTag[4] = {'C', 'G', 'P', '1'};
constexpr std::uint8_t kFlagDocumentName = 0x01;
constexpr const char* kUniversalExit = "\x1B%-12345X";

// Each byte becomes two upper-case hex digits, high nibble first: "é" as the UTF-8 bytes C3 A9
// gives u"C3A9".
std::u16string HexOfUtf8(std::string_view utf8) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string hex;
  for (unsigned char ch : utf8) {
    hex.push_back(kDigits[ch >> 4]);
    hex.push_back(kDigits[ch & 0x0F]);
  }
  return hex;
}

}  // namespace

std::optional<GenericPjlSettings> DecodeGenericPjlSettings(const std::uint8_t* data, std::size_t size) {
  if (!data || size != kGenericPjlSettingsSize) return std::nullopt;
  for (int i = 0; i < 4; ++i)
    if (data[i] != kTag[i]) return std::nullopt;
  GenericPjlSettings settings;
  // Copies are little-endian: the bytes 0xE7 0x03 give 999, the largest allowed, while 0 or 1000
  // rejects the whole block.
  settings.copies = static_cast<std::uint16_t>(data[4] | data[5] << 8);
  if (settings.copies < 1 || settings.copies > kGenericPjlMaxCopies) return std::nullopt;
  // Only bit 0 of the flag byte is read; the other bits and the last byte are ignored.
  settings.sendDocumentName = (data[6] & kFlagDocumentName) != 0;
  return settings;
}

std::vector<std::uint8_t> EncodeGenericPjlSettings(const GenericPjlSettings& settings) {
  return {kTag[0],
          kTag[1],
          kTag[2],
          kTag[3],
          static_cast<std::uint8_t>(settings.copies & 0xFF),
          static_cast<std::uint8_t>(settings.copies >> 8),
          settings.sendDocumentName ? kFlagDocumentName : std::uint8_t{0},
          0};
}

std::u16string MakeGenericPjlFeatureText(const GenericPjlSettings& settings) {
  const std::pair<const char*, std::string> pairs[] = {
      {"Copies", std::to_string(settings.copies)},
      {"Document name", settings.sendDocumentName ? "On" : "Off"},
  };
  // With one copy, the first pair appended below reads ;436F70696573=31, which is "Copies" and "1"
  // in hex.
  std::u16string text = u"JSIV=10";
  for (const auto& [key, value] : pairs) {
    text.push_back(u';');
    text.append(HexOfUtf8(key));
    text.push_back(u'=');
    text.append(HexOfUtf8(value));
  }
  return text;
}

std::string MakeGenericPjlJobName(std::u16string_view documentName) {
  std::string name;
  // The limit is checked before each unit, and each unit adds exactly one byte, so the name stops
  // at kGenericPjlMaxJobName bytes.
  for (std::size_t i = 0; i < documentName.size() && name.size() < kGenericPjlMaxJobName; ++i) {
    const char16_t unit = documentName[i];
    // A surrogate pair is one character: one replacement for both units.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < documentName.size() && documentName[i + 1] >= 0xDC00 &&
        documentName[i + 1] <= 0xDFFF)
      ++i;
    // A lone surrogate or any unit outside printable ASCII becomes '_'; a double quote becomes an
    // apostrophe, so it cannot end the quoted NAME value.
    if (unit == u'"')
      name.push_back('\'');
    else if (unit >= 0x20 && unit < 0x7F)
      name.push_back(static_cast<char>(unit));
    else
      name.push_back('_');
  }
  return name;
}

std::string MakeGenericPjlHeader(const GenericPjlSettings& settings, std::u16string_view documentName) {
  std::string header = kUniversalExit;
  header += "@PJL\r\n";
  // Without a name to send, the JOB line carries no NAME at all.
  if (settings.sendDocumentName && !documentName.empty())
    header += "@PJL JOB NAME=\"" + MakeGenericPjlJobName(documentName) + "\"\r\n";
  else
    header += "@PJL JOB\r\n";
  header += "@PJL SET COPIES=" + std::to_string(settings.copies) + "\r\n";
  return header;
}

std::string MakeGenericPjlFooter() { return std::string(kUniversalExit) + "@PJL EOJ\r\n" + kUniversalExit; }

const std::vector<std::u16string>& GenericPjlModelNames() {
  static const std::vector<std::u16string> names = {u"Generic PJL Printer", u"Generic PCL Printer with PJL",
                                                    u"Generic PostScript Printer with PJL"};
  return names;
}

std::vector<std::uint8_t> EncodeGenericPjlModelNames() {
  std::vector<std::uint8_t> bytes;
  auto put = [&bytes](char16_t unit) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  };
  for (const std::u16string& name : GenericPjlModelNames()) {
    for (char16_t unit : name) put(unit);
    put(0);
  }
  // A final zero unit after the last name's terminator forms the empty name that ends the list;
  // every unit is written low byte first.
  put(0);
  return bytes;
}

std::string GenericPjlUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // A pair joins into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600, which is written as four bytes.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | cp >> 6));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | cp >> 12));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | cp >> 18));
      out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace corvada
