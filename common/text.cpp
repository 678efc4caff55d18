/*
 * Converts between UTF-8 and UTF-16, replacing ill-formed input with U+FFFD, and adds helpers for
 * hex, Base64, trimming, case-blind comparison, paths and timing. Conversions decode one code
 * point at a time through DecodeUtf8At and re-encode it with AppendUtf16 or AppendUtf8. The
 * C-style buffer forms wrap the string forms through ConvertIntoBuffer, which lets a caller ask
 * for a size first and then fill a buffer. Base64 encoding and decoding share one alphabet and a
 * decode table built from it at compile time. Stopwatch keeps nanosecond readings of the steady
 * clock and reports whole milliseconds.
 */
#include "common/text.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstring>

namespace corvada {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one well-formed UTF-8 sequence at text[i]; returns its length, or 0
// when the bytes there are ill-formed (Unicode table 3-7).
std::size_t DecodeUtf8At(std::string_view text, std::size_t i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  // lo and hi bound only the second byte; later continuation bytes always take 80..BF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    // E0 needs A0 or more: E0 A0 80 decodes to U+0800, while E0 80 80 would be an overlong form of
    // U+0000.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    // Below 90 after F0 would be overlong; above 8F after F4 would pass U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as ill-formed.
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return len;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // Example: U+1F600 less 0x10000 is 0xF600; its top ten bits 0x3D give D83D and its low ten
    // bits 0x200 give DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  // The thresholds 0x80, 0x800 and 0x10000 choose the one-, two-, three- or four-byte form.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::size_t WideLength(const char16_t* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

template <typename Out, typename In>
int ConvertIntoBuffer(Out* dest, const In* src, std::size_t capacity, std::size_t srcLength, auto convert) {
  // Rejects a null source and a mismatched dest and capacity; a null dest with capacity 0 asks for
  // the size. Returns the units written or needed, terminator included, or 0 on failure.
  if (!src || (dest && capacity == 0) || (!dest && capacity != 0)) return 0;
  auto converted = convert(std::basic_string_view<In>(src, srcLength));
  // Example: UTF-8 "héllo" becomes five UTF-16 units, so 6 are needed.
  std::size_t needed = converted.size() + 1;
  if (needed > static_cast<std::size_t>(INT32_MAX)) return 0;
  if (!dest) return static_cast<int>(needed);
  // A buffer that is too small gets nothing written, not a cut text.
  if (needed > capacity) return 0;
  std::memcpy(dest, converted.c_str(), needed * sizeof(Out));
  return static_cast<int>(needed);
}

// The six characters isspace takes in the C locale, without depending on the current locale.
bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet maps to -1, '=' and whitespace included, so the decoder skips
// them with one test.
constexpr std::array<signed char, 256> MakeDecodeTable() {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i)
    t[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<signed char>(i);
  return t;
}
constexpr auto kBase64Decode = MakeDecodeTable();

}  // namespace

// Besides the ASCII set, accepts NEL, no-break spaces and the Unicode space separators,
// U+2000..U+200A being taken as a range.
bool IsWideSpace(char16_t c) {
  switch (c) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// ---- UTF-8 and UTF-16 ----

std::u16string Utf8ToWide(std::string_view src) {
  std::u16string out;
  out.reserve(src.size());
  for (std::size_t i = 0; i < src.size();) {
    char32_t cp;
    std::size_t len = DecodeUtf8At(src, i, cp);
    // Each ill-formed byte becomes one U+FFFD, and decoding resumes at the next byte, so C3
    // followed by 41 gives U+FFFD then 'A'.
    if (len == 0) {
      out.push_back(static_cast<char16_t>(kReplacement));
      ++i;
    } else {
      AppendUtf16(out, cp);
      i += len;
    }
  }
  return out;
}

std::string WideToUtf8(std::u16string_view src) {
  std::string out;
  out.reserve(src.size());
  for (std::size_t i = 0; i < src.size(); ++i) {
    char32_t c = src[i];
    // A high surrogate joins a following low one into one code point; D83D DE00 gives U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < src.size() && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

int Utf8ToWide(char16_t* dest, const char* src, std::size_t capacity) {
  // Only the part of the source before its first NUL is converted.
  return ConvertIntoBuffer(dest, src, capacity, src ? std::strlen(src) : 0,
                           [](std::string_view s) { return Utf8ToWide(s); });
}

int WideToUtf8(char* dest, const char16_t* src, std::size_t capacity) {
  return ConvertIntoBuffer(dest, src, capacity, src ? WideLength(src) : 0,
                           [](std::u16string_view s) { return WideToUtf8(s); });
}

void Utf8WideText::SetUtf8(std::string_view utf8) {
  m_wide = Utf8ToWide(utf8);
  m_utf8 = WideToUtf8(m_wide);  // both sides hold the same (repaired) text
}

void Utf8WideText::SetWide(std::u16string_view wide) {
  m_utf8 = WideToUtf8(wide);
  // The round trip through UTF-8 puts U+FFFD in both forms wherever a surrogate was unpaired.
  m_wide = Utf8ToWide(m_utf8);
}

void Utf8WideText::Clear() {
  m_utf8.clear();
  m_wide.clear();
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // A NUL ends the check as valid; the bytes after it are not looked at.
    if (b == 0) return true;
    std::size_t extra;
    if (b < 0x80)
      extra = 0;
    else if (b >= 0xC2 && b <= 0xDF)
      extra = 1;
    else if (b >= 0xE0 && b <= 0xEF)
      extra = 2;
    else if (b >= 0xF0 && b <= 0xF4)
      extra = 3;
    else
      return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      // A sequence that runs past the end is invalid.
      if (i + k >= text.size()) return false;
      unsigned char c = static_cast<unsigned char>(text[i + k]);
      // The byte after the lead narrows for overlong forms (E0, F0), encoded
      // surrogates (ED) and code points beyond U+10FFFF (F4): none of them
      // names a character, and no file of such a name could be reached
      // through its UTF-16 form.
      unsigned char low = 0x80, high = 0xBF;
      if (k == 1) {
        if (b == 0xE0)
          low = 0xA0;
        else if (b == 0xED)
          high = 0x9F;
        else if (b == 0xF0)
          low = 0x90;
        else if (b == 0xF4)
          high = 0x8F;
      }
      if (c < low || c > high) return false;
    }
    i += extra + 1;
  }
  return true;
}

// A null pointer counts as invalid.
bool IsValidUtf8(const char* text) { return text && IsValidUtf8(std::string_view(text)); }

char* CopyUtf8Truncated(char* dest, const char* src, std::size_t capacity) {
  if (!dest || capacity == 0) return dest;
  // Zero-filling the whole buffer leaves the result terminated whatever gets copied.
  std::memset(dest, 0, capacity);
  if (!src) return dest;
  // One byte stays free for the terminator.
  const std::size_t room = capacity - 1;
  std::string_view s(src);
  if (IsValidUtf8(s)) {
    std::size_t i = 0;
    while (i < s.size()) {
      unsigned char b = static_cast<unsigned char>(s[i]);
      // The lead byte alone gives the length, which holds because the text was just validated.
      // Example: with capacity 4 and "aé€", a and é take 3 bytes and € would reach 6, so the copy
      // stops at "aé".
      std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      if (i + len > room) break;
      std::memcpy(dest + i, s.data() + i, len);
      i += len;
    }
  } else {
    // Text that is not UTF-8 is cut byte by byte, and each non-ASCII byte is turned into '?'.
    for (std::size_t i = 0; i < s.size() && i < room; ++i)
      dest[i] = static_cast<unsigned char>(s[i]) >= 0x80 ? '?' : s[i];
  }
  return dest;
}

// ---- Numbers ----

bool ParseDouble(std::string_view text, double& out) {
  std::size_t i = 0;
  while (i < text.size() && IsAsciiSpace(text[i])) ++i;
  // Only a truly empty text reads as 0; one of spaces only fails below, and so do trailing spaces,
  // since the parse must reach the end.
  if (text.empty()) {
    out = 0;
    return true;
  }
  if (i < text.size() && text[i] == '+') ++i;  // from_chars rejects the plus sign that strtod takes
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  if (first == last) return false;
  double value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec != std::errc() || ptr != last) return false;
  out = value;
  return true;
}

int HexDigitValue(char ch, bool* valid) {
  int v = -1;
  if (ch >= '0' && ch <= '9')
    v = ch - '0';
  else if (ch >= 'A' && ch <= 'F')
    v = ch - 'A' + 10;
  else if (ch >= 'a' && ch <= 'f')
    v = ch - 'a' + 10;
  // A character that is not a hex digit gives 0 and, when asked, sets *valid false.
  if (valid) *valid = v >= 0;
  return v < 0 ? 0 : v;
}

std::size_t HexToBytes(std::string_view text, std::uint8_t* buffer, std::size_t capacity) {
  std::size_t pairs = 0;
  int high = -1;
  for (char ch : text) {
    bool ok;
    int v = HexDigitValue(ch, &ok);
    // Characters that are not hex digits are skipped, so "de:ad be" gives DE AD BE; a final
    // unpaired digit is dropped.
    if (!ok) continue;
    if (high < 0) {
      high = v;
      continue;
    }
    // Bytes past capacity are counted but not written, so a null buffer measures the size.
    if (buffer && pairs < capacity) buffer[pairs] = static_cast<std::uint8_t>((high << 4) | v);
    ++pairs;
    high = -1;
  }
  return pairs;
}

std::uint64_t HexToUInt64(std::string_view text, bool* valid) {
  bool allDigits = !text.empty();
  std::uint64_t value = 0;
  for (char ch : text) {
    bool ok;
    int v = HexDigitValue(ch, &ok);
    if (!ok) {
      allDigits = false;
      continue;
    }
    // A non-hex character only marks the result invalid; the digits around it are still taken, and
    // beyond 16 digits the earliest shift out.
    value = (value << 4) | static_cast<std::uint64_t>(v);
  }
  if (valid) *valid = allDigits;
  return value;
}

std::uint64_t PowerU64(std::uint64_t base, unsigned exponent) {
  std::uint64_t result = 1;
  // Square-and-multiply, wrapping modulo 2^64. Example 3^5: exponent 101b multiplies the result by
  // 3 and then by 81, giving 243.
  while (exponent) {
    if (exponent & 1) result *= base;
    base *= base;
    exponent >>= 1;
  }
  return result;
}

std::uint64_t ByteSwap64(std::uint64_t value) { return __builtin_bswap64(value); }

// ---- Base64 ----

std::string Base64Encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Four symbols for each started group of three bytes.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(kBase64Alphabet[(v >> 6) & 63]);
    out.push_back(kBase64Alphabet[v & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest) {
    // The last one or two bytes are padded with zero bits; "M" (0x4D) gives "TQ==".
    std::uint32_t v = bytes[i] << 16;
    if (rest == 2) v |= bytes[i + 1] << 8;
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  return Base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool Base64Decode(std::string_view text, std::uint8_t* buffer, std::size_t capacity, std::size_t* count) {
  if (count) *count = 0;
  // First pass: validate and count symbols, so nothing is written for a text
  // that would fail part-way.
  std::size_t symbols = 0, padding = 0;
  for (char ch : text) {
    if (IsAsciiSpace(ch)) continue;
    if (ch == '=') {
      ++padding;
      continue;
    }
    // A symbol after any '=' fails, so padding may only end the text.
    if (padding || kBase64Decode[static_cast<unsigned char>(ch)] < 0) return false;
    ++symbols;
  }
  if (padding > 2 || (symbols + padding) % 4 != 0) return false;
  // Each full group of four symbols gives three bytes, and a tail of 2 or 3 symbols gives one or
  // two. Example: "QUJDRA==" has 6 symbols, giving 3 + 1 = 4 bytes.
  std::size_t produced = symbols / 4 * 3 + (symbols % 4 ? symbols % 4 - 1 : 0);
  if (!buffer) {
    if (count) *count = produced;
    return true;
  }
  // Too small a buffer fails before anything is written.
  if (produced > capacity) return false;

  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t n = 0;
  for (char ch : text) {
    signed char v = kBase64Decode[static_cast<unsigned char>(ch)];
    // Whitespace and '=' are -1 in the table and add no bits.
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // A byte leaves whenever 8 bits have gathered; the 2 or 4 bits left at the end are padding
      // and are dropped, and older bits shifting out of the 32-bit accumulator no longer matter.
      buffer[n++] = static_cast<std::uint8_t>(acc >> bits);
    }
  }
  if (count) *count = n;
  return true;
}

std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text) {
  std::size_t needed = 0;
  if (!Base64Decode(text, nullptr, 0, &needed)) return std::nullopt;
  std::vector<std::uint8_t> out(needed);
  std::uint8_t dummy;
  // A non-null pointer keeps the second call on the writing path even for an empty result; with
  // capacity 0 nothing is written through it.
  if (!Base64Decode(text, needed ? out.data() : &dummy, needed, &needed)) return std::nullopt;
  return out;
}

std::optional<std::string> Base64DecodeToString(std::string_view text) {
  auto bytes = Base64Decode(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// ---- Texts and paths ----

void TrimNarrow(std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsAsciiSpace(text[b])) ++b;
  while (e > b && IsAsciiSpace(text[e - 1])) --e;
  // Text that is all spaces becomes empty.
  text = text.substr(b, e - b);
}

void TrimWide(std::u16string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsWideSpace(text[b])) ++b;
  while (e > b && IsWideSpace(text[e - 1])) --e;
  text = text.substr(b, e - b);
}

int CompareNoCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) {
    // Only ASCII letters fold; other bytes compare by unsigned value.
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : static_cast<unsigned char>(c);
  };
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Returns the difference of the first unequal folded bytes, or else orders the shorter text
    // first.
    int d = lower(a[i]) - lower(b[i]);
    if (d) return d;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::u16string ReplaceAllWide(std::u16string_view text, std::u16string_view from, std::u16string_view to) {
  if (from.empty()) return std::u16string(text);
  std::u16string out;
  std::size_t pos = 0;
  for (;;) {
    // Matches are found left to right without overlap: replacing "aa" with "b" in "aaa" gives
    // "ba".
    std::size_t hit = text.find(from, pos);
    if (hit == std::u16string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

void SplitPath(std::string_view path, std::string* folder, std::string* name, std::string* extension) {
  std::string_view dir, rest;
  // "." and ".." are taken whole as the folder, with no name or extension.
  if (path == "." || path == "..") {
    dir = path;
  } else {
    std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) {
      dir = path.substr(0, slash + 1);
      rest = path.substr(slash + 1);
    } else {
      rest = path;
    }
  }
  // The folder keeps its trailing slash. Example: "/tmp/a.tar.gz" gives "/tmp/", "a.tar" and
  // ".gz"; ".bashrc" gives an empty name and the extension ".bashrc".
  std::size_t dot = rest.rfind('.');
  std::string_view base = dot == std::string_view::npos ? rest : rest.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : rest.substr(dot);
  if (folder) *folder = dir;
  if (name) *name = base;
  if (extension) *extension = ext;
}

// ---- Timing ----

namespace {
// Readings are kept in nanoseconds so that short intervals add up exactly.
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
constexpr std::int64_t kNsPerMs = 1'000'000;
}  // namespace

Stopwatch::Stopwatch(bool autoStart) {
  if (autoStart) Start();
}

void Stopwatch::Start() {
  m_running = true;
  // Both readings start equal, so the first Update measures from here.
  m_previous = m_current = NowNs();
}

std::int64_t Stopwatch::Update() {
  m_current = NowNs();
  std::int64_t interval = m_current - m_previous;
  // The total grows in nanoseconds; only the returned value is cut to whole milliseconds.
  m_total += interval;
  m_lastInterval = interval;
  m_previous = m_current;
  return interval / kNsPerMs;
}

// While running, gives the time since Start or the last Update; otherwise the summed total.
std::int64_t Stopwatch::ElapsedMs() const { return (m_running ? NowNs() - m_previous : m_total) / kNsPerMs; }

// While running, this equals ElapsedMs; otherwise it is the last Update's interval.
std::int64_t Stopwatch::LastIntervalMs() const { return m_running ? ElapsedMs() : m_lastInterval / kNsPerMs; }

}  // namespace corvada
