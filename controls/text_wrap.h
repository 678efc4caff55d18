// Word wrapping of label texts, free of any GUI toolkit so that it can be tested
// without a display. Widths come from a TextMeasurer: the program measures with
// a wxDC (controls/word_wrap.h), headless tests with FixedAdvanceMeasurer.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace corvada {

// Measures single lines of text in pixels.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // Width of text drawn on one line.
  virtual int TextWidth(std::u16string_view text) const = 0;
  // Height of one line.
  virtual int LineHeight() const = 0;
  // widths[i] = TextWidth(texts[i]); a measurer may be faster with many at once.
  virtual void TextWidths(std::span<const std::u16string_view> texts, std::span<int> widths) const {
    for (std::size_t i = 0; i < texts.size() && i < widths.size(); ++i) widths[i] = TextWidth(texts[i]);
  }
};

// Every character is `advance` pixels wide, except ZERO WIDTH SPACE, which has no
// width; a surrogate pair is one character.
class FixedAdvanceMeasurer final : public TextMeasurer {
 public:
  explicit FixedAdvanceMeasurer(int advance = 8, int lineHeight = 16)
      : m_advance(advance), m_lineHeight(lineHeight) {}
  int TextWidth(std::u16string_view text) const override;
  int LineHeight() const override { return m_lineHeight; }

 private:
  int m_advance;
  int m_lineHeight;
};

// WrapText flag: fill every line, breaking words anywhere, instead of moving a
// word that does not fit onto the next line.
inline constexpr unsigned kWrapBreakWords = 1;

// Wraps text into lines of at most width pixels and returns them joined by "\n".
// Words are separated by spaces, tabs and line breaks; "\r\n" and "\r" count as
// "\n". An explicit line break stays a break, blank lines vanish. A word wider
// than the width is cut, preferably after a ZERO WIDTH SPACE (the piece then ends
// with "-"). Every line holds at least one character, so any width (0 included)
// gives a result. Without measurer the text is returned unchanged.
std::u16string WrapText(const TextMeasurer* measurer, std::u16string_view text, int width, unsigned flags);

// Wraps a tip text to 550 pixels and at most four lines: by words when that is
// enough, else with words broken anywhere, else cut after the fourth line's
// longest prefix that still fits with "…" appended. Without measurer the text is
// returned unchanged.
std::u16string WrapTextForDc(const TextMeasurer* measurer, std::u16string_view text);

// How often part occurs in text, overlapping occurrences counted; -1 for an
// empty part.
int CountOccurrences(std::u16string_view text, std::u16string_view part);

}  // namespace corvada
