// Measures many texts in one font exactly as a window's text extent does
// (wxWindow::GetTextExtent, the logical width of a Pango layout), for column
// sizing over thousands of cells: one layout serves every text instead of a
// new one per text, and a text of printable ASCII characters skips the
// layout's line breaking and extents and is only shaped, with the
// itemisation it shares with every other such text; thousands of them at
// once are shaped on a few threads (controls/pango_shaping.h). GUI thread
// only; the window and the font must outlive the measurer.
#pragma once

#include <wx/font.h>
#include <wx/window.h>

#include <memory>
#include <span>
#include <string_view>

#include "controls/text_wrap.h"

namespace corvada {

class PangoTextMeasurer final : public TextMeasurer {
 public:
  PangoTextMeasurer(const wxWindow& window, const wxFont& font);
  ~PangoTextMeasurer() override;
  PangoTextMeasurer(const PangoTextMeasurer&) = delete;
  PangoTextMeasurer& operator=(const PangoTextMeasurer&) = delete;

  int TextWidth(std::u16string_view text) const override;
  int LineHeight() const override;
  void TextWidths(std::span<const std::u16string_view> texts, std::span<int> widths) const override;

 private:
  struct Pango;
  // Made at the first text: a measurer that is never used costs nothing.
  Pango* GetPango() const;
  int LayoutWidth(const char* utf8, int length) const;

  const wxWindow& m_window;
  const wxFont& m_font;
  mutable std::unique_ptr<Pango> m_pango;
  mutable bool m_pangoTried = false;
};

}  // namespace corvada
