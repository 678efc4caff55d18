// Text conversion and the small text and number utilities every part uses.
//
// Narrow text is UTF-8 in std::string; wide text is UTF-16 in std::u16string.
// Conversions never go through wchar_t or the C locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvada {

// ---- UTF-8 and UTF-16 ----

// Converts UTF-8 to UTF-16. Ill-formed sequences become U+FFFD, one per
// offending byte, so the result is always well-formed.
[[nodiscard]] std::u16string Utf8ToWide(std::string_view src);

// Converts UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
[[nodiscard]] std::string WideToUtf8(std::u16string_view src);

// Fixed-buffer forms for callers that fill a record of fixed size. src is
// NUL-terminated and the terminator is converted and counted. With dest null
// and capacity 0 they return the size needed; with dest and capacity set they
// convert and return the units written (terminator included), or 0 when the
// result does not fit. Any other combination returns 0.
[[nodiscard]] int Utf8ToWide(char16_t* dest, const char* src, std::size_t capacity);
[[nodiscard]] int WideToUtf8(char* dest, const char16_t* src, std::size_t capacity);

// The same text in both encodings.
class Utf8WideText {
 public:
  Utf8WideText() = default;
  explicit Utf8WideText(std::string_view utf8) { SetUtf8(utf8); }
  explicit Utf8WideText(std::u16string_view wide) { SetWide(wide); }
  void SetUtf8(std::string_view utf8);
  void SetWide(std::u16string_view wide);
  void Clear();
  [[nodiscard]] const std::string& utf8() const { return m_utf8; }
  [[nodiscard]] const std::u16string& wide() const { return m_wide; }

 private:
  std::string m_utf8;
  std::u16string m_wide;
};

// Whether text is well-formed UTF-8: overlong forms, encoded surrogates and
// code points beyond U+10FFFF are not. Stops at an embedded NUL.
[[nodiscard]] bool IsValidUtf8(std::string_view text);
[[nodiscard]] bool IsValidUtf8(const char* text);  // null gives false

// Copies src into dest (capacity >= 1) without cutting a character, NUL
// terminates and zero-fills the rest. Text that is not valid UTF-8 is copied
// byte by byte with every byte >= 0x80 replaced by '?'. Returns dest.
char* CopyUtf8Truncated(char* dest, const char* src, std::size_t capacity);

// ---- Numbers ----

// Parses a whole text as a decimal floating-point number, independent of the
// C locale. Leading white space is allowed, anything after the number is not.
// An empty text gives 0.
[[nodiscard]] bool ParseDouble(std::string_view text, double& out);

// Value of one hexadecimal digit; valid (if given) says whether ch is one.
[[nodiscard]] int HexDigitValue(char ch, bool* valid = nullptr);

// Decodes pairs of hex digits, skipping other characters. Writes at most
// capacity bytes and returns the number of complete pairs (buffer may be null).
[[nodiscard]] std::size_t HexToBytes(std::string_view text, std::uint8_t* buffer, std::size_t capacity);

// Accumulates hex digits into a 64-bit value; valid is false for an empty text
// or any non-digit (which is skipped).
[[nodiscard]] std::uint64_t HexToUInt64(std::string_view text, bool* valid = nullptr);

// base to the power exponent, wrapping modulo 2^64.
[[nodiscard]] std::uint64_t PowerU64(std::uint64_t base, unsigned exponent);
[[nodiscard]] std::uint64_t ByteSwap64(std::uint64_t value);

// ---- Base64 (standard alphabet, '=' padding) ----

[[nodiscard]] std::string Base64Encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string Base64Encode(std::string_view bytes);

// Decodes text; white space (line breaks included) is skipped. Fails on any
// other character outside the alphabet, on misplaced or excess padding, on a
// symbol count that is not a multiple of four, and when the result does not
// fit into capacity: a text is decoded whole or not at all. buffer null is a
// size query. count (if given) receives the bytes produced (or needed).
[[nodiscard]] bool Base64Decode(std::string_view text, std::uint8_t* buffer, std::size_t capacity,
                                std::size_t* count);
[[nodiscard]] std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text);
// Decodes base64 whose bytes are UTF-8 text.
[[nodiscard]] std::optional<std::string> Base64DecodeToString(std::string_view text);

// ---- Texts and paths ----

// Removes leading and trailing white space in place (ASCII for narrow text,
// Unicode white space of the BMP for wide text).
void TrimNarrow(std::string& text);
void TrimWide(std::u16string& text);
// Unicode white space of the BMP, as TrimWide sees it.
[[nodiscard]] bool IsWideSpace(char16_t c);

// ASCII case-insensitive comparison: <0, 0, >0.
[[nodiscard]] int CompareNoCase(std::string_view a, std::string_view b);

// Replaces every occurrence of from; the search resumes after the inserted
// text, so a replacement that contains from cannot loop. An empty from changes
// nothing.
[[nodiscard]] std::u16string ReplaceAllWide(std::u16string_view text, std::u16string_view from,
                                            std::u16string_view to);

// Splits a POSIX path: folder up to and including the last '/', then name and
// extension at the last '.' (the extension keeps its dot). "." and ".." are
// all folder.
void SplitPath(std::string_view path, std::string* folder, std::string* name, std::string* extension);

// ---- Timing ----

// Milliseconds on the monotonic clock.
class Stopwatch {
 public:
  explicit Stopwatch(bool autoStart = false);
  void Start();
  // Takes a reading; returns the milliseconds since the previous one.
  std::int64_t Update();
  // While running: milliseconds since the previous reading, without taking one.
  // Never started: the accumulated total (0).
  [[nodiscard]] std::int64_t ElapsedMs() const;
  [[nodiscard]] std::int64_t LastIntervalMs() const;
  [[nodiscard]] bool running() const { return m_running; }
  // Owners may stop it; the stopwatch never clears this itself.
  void Stop() { m_running = false; }

 private:
  std::int64_t m_previous = 0;
  std::int64_t m_current = 0;
  std::int64_t m_lastInterval = 0;
  std::int64_t m_total = 0;
  bool m_running = false;
};

}  // namespace corvada
