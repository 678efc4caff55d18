/*
 * Wraps UTF-16 label text into lines no wider than a pixel limit, using any TextMeasurer for
 * widths. WrapText turns "\r\n" and "\r" into "\n", splits the text into words at spaces, tabs and
 * line breaks, and feeds each word to a Wrapper. The Wrapper keeps the line being built and the
 * finished output, and closes the line at each explicit break. A word too wide for the limit, or
 * for the rest of the line when words may be broken, goes through CutWord. WrapTextForDc tries
 * plain word wrapping, then broken words, then truncates the fourth line with an ellipsis.
 */
#include "controls/text_wrap.h"

#include <vector>

namespace corvada {

namespace {

constexpr char16_t kZeroWidthSpace = u'\u200B';
constexpr int kTipWidth = 550;
constexpr int kTipMaxLines = 4;

bool IsSeparator(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n'; }

// Units of the character at i: a surrogate pair is never split.
std::size_t CharLength(std::u16string_view text, std::size_t i) {
  // A high surrogate counts as two units only when a low surrogate follows it; a lone surrogate
  // counts as one, so the index always advances.
  if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
      text[i + 1] <= 0xDFFF) {
    return 2;
  }
  return 1;
}

std::u16string NormalizeLineBreaks(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      out += u'\n';
      // Skipping the "\n" of a "\r\n" pair keeps it from making a second break.
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

int CountLines(std::u16string_view wrapped) {
  // One more line than there are breaks, e.g. "a\nb" gives 2; an empty text has no lines.
  return wrapped.empty() ? 0 : CountOccurrences(wrapped, u"\n") + 1;
}

class Wrapper {
 public:
  Wrapper(const TextMeasurer& measurer, int limit, unsigned flags)
      : m_measurer(measurer), m_limit(limit), m_flags(flags) {}

  void AddWord(std::u16string_view word) {
    const int width = m_measurer.TextWidth(word);
    // A word that measures zero pixels is dropped, e.g. one made only of ZERO WIDTH SPACEs with
    // FixedAdvanceMeasurer.
    if (width <= 0) return;
    if (width > m_limit) {
      CutWord(word);
    } else if (m_line.empty()) {
      m_line = word;
    } else if (Fits(Joined(word))) {
      m_line = Joined(word);
    } else if (m_flags & kWrapBreakWords) {
      CutWord(word);
    } else {
      FinishLine();
      m_line = word;
    }
  }

  void FinishLine() {
    if (m_line.empty()) return;
    // The first finished line gets no leading break, and an empty line is never emitted, which is
    // why blank lines vanish.
    if (!m_out.empty()) m_out += u'\n';
    m_out += m_line;
    m_line.clear();
  }

  std::u16string Take() {
    FinishLine();
    return std::move(m_out);
  }

 private:
  bool Fits(std::u16string_view text) const { return m_measurer.TextWidth(text) <= m_limit; }

  std::u16string Joined(std::u16string_view piece) const {
    std::u16string text = m_line;
    if (!text.empty()) text += u' ';
    text += piece;
    return text;
  }

  void Append(std::u16string_view piece) {
    if (!piece.empty()) m_line = Joined(piece);
  }

  // Cuts a word into pieces that fit, preferring the place after a ZERO WIDTH SPACE.
  void CutWord(std::u16string_view word) {
    // Without kWrapBreakWords the word starts on a fresh line; with it, the first piece continues
    // the current line, since Fits measures the joined text.
    if (!(m_flags & kWrapBreakWords)) FinishLine();
    constexpr std::size_t kNone = std::u16string_view::npos;
    std::size_t start = 0;
    std::size_t breakAt = kNone;  // the ZERO WIDTH SPACE of the last preferred break in this piece
    std::size_t i = 0;
    while (i < word.size()) {
      const std::size_t length = CharLength(word, i);
      if (Fits(Joined(word.substr(start, i + length - start)))) {
        if (word[i] == kZeroWidthSpace) breakAt = i;
        i += length;
        continue;
      }
      std::size_t end = i;
      std::size_t next = i;
      const bool preferred = breakAt != kNone && breakAt > start;
      if (preferred) {
        end = breakAt;
        next = breakAt + 1;
      } else if (start == i && m_line.empty()) {
        // Not even one character fits an empty line (GTK sizes controls 1 pixel
        // wide before their first layout): it gets a line of its own, so the
        // wrap always moves on.
        end = next = i + length;
      }
      Append(word.substr(start, end - start));
      // The added hyphen is skipped when the piece already ends with one.
      if (preferred && m_line.back() != u'-') m_line += u'-';
      FinishLine();
      // A break marker right at the cut has done its work; it must not make a line of its own.
      while (next < word.size() && word[next] == kZeroWidthSpace) ++next;
      start = i = next;
      breakAt = kNone;
    }
    Append(word.substr(start));
  }

  const TextMeasurer& m_measurer;
  const int m_limit;
  const unsigned m_flags;
  std::u16string m_line;
  std::u16string m_out;
};

}  // namespace

int FixedAdvanceMeasurer::TextWidth(std::u16string_view text) const {
  int width = 0;
  // Each step advances by a whole character, so a surrogate pair costs one advance.
  for (std::size_t i = 0; i < text.size(); i += CharLength(text, i)) {
    if (text[i] != kZeroWidthSpace) width += m_advance;
  }
  return width;
}

std::u16string WrapText(const TextMeasurer* measurer, std::u16string_view text, int width, unsigned flags) {
  if (!measurer) return std::u16string(text);
  const std::u16string normalized = NormalizeLineBreaks(text);
  const std::u16string_view all = normalized;
  Wrapper wrapper(*measurer, width, flags);
  std::size_t i = 0;
  while (i < all.size()) {
    if (IsSeparator(all[i])) {
      // Other separators only end the word; a line break also closes the current line.
      if (all[i] == u'\n') wrapper.FinishLine();
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < all.size() && !IsSeparator(all[end])) ++end;
    wrapper.AddWord(all.substr(i, end - i));
    i = end;
  }
  return wrapper.Take();
}

std::u16string WrapTextForDc(const TextMeasurer* measurer, std::u16string_view text) {
  if (!measurer) return std::u16string(text);
  std::u16string wrapped = WrapText(measurer, text, kTipWidth, 0);
  // Words are kept whole when four lines are enough.
  if (CountLines(wrapped) <= kTipMaxLines) return wrapped;
  wrapped = WrapText(measurer, text, kTipWidth, kWrapBreakWords);
  if (CountLines(wrapped) <= kTipMaxLines) return wrapped;

  std::vector<std::u16string_view> lines;
  std::u16string_view rest = wrapped;
  // At most four lines are collected; the rest of the wrapped text is cut off.
  while (lines.size() < kTipMaxLines) {
    const std::size_t cut = rest.find(u'\n');
    lines.push_back(rest.substr(0, cut));
    if (cut == std::u16string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  const std::u16string_view fourth = lines.back();
  std::size_t fitting = 0;
  // The fourth line grows one character at a time while it still fits with the ellipsis appended.
  // With 8-pixel characters, 67 characters plus the ellipsis measure 544 pixels, but 68 plus the
  // ellipsis measure 552, so 67 are kept.
  for (std::size_t i = 0; i < fourth.size();) {
    const std::size_t next = i + CharLength(fourth, i);
    std::u16string candidate(fourth.substr(0, next));
    candidate += u'\u2026';
    if (measurer->TextWidth(candidate) > kTipWidth) break;
    fitting = i = next;
  }
  std::u16string result;
  for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
    result += lines[k];
    result += u'\n';
  }
  result += fourth.substr(0, fitting);
  result += u'\u2026';
  return result;
}

int CountOccurrences(std::u16string_view text, std::u16string_view part) {
  if (part.empty()) return -1;
  int count = 0;
  // The next search starts one unit after the last match, so occurrences overlap: "aa" occurs
  // twice in "aaa".
  for (std::size_t pos = text.find(part); pos != std::u16string_view::npos; pos = text.find(part, pos + 1)) {
    ++count;
  }
  return count;
}

}  // namespace corvada
