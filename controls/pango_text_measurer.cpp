/*
 * Measures pixel widths of text in a window's font through the widget's own Pango context, which
 * is set up lazily on first use. Printable ASCII text whose class Pango itemises as a single item
 * is shaped directly with that item, skipping the layout. Other text goes through one shared
 * layout, or through the window's GetTextExtent when no context can be had. TextWidths groups the
 * single-item texts by class, packs each group into one buffer and passes it to PangoShapingPool,
 * which may share the work with its threads.
 */
#include "controls/pango_text_measurer.h"

#include <gtk/gtk.h>
#include <wx/fontutil.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/pango_shaping.h"
#include "controls/word_wrap.h"

namespace corvada {

// Owns the layout, attributes, glyphs and items, but not the context or font: the destructor
// leaves those to the widget and the wxFont.
struct PangoTextMeasurer::Pango {
  PangoContext* context = nullptr;             // the widget's own
  const PangoFontDescription* font = nullptr;  // the wxFont's
  // Measures what no item covers: non-ASCII text, or a class for which ItemiseAsciiClass returned
  // null.
  PangoLayout* layout = nullptr;
  PangoAttrList* attributes = nullptr;
  // One reusable glyph buffer for every ShapedWidth on the calling thread.
  PangoGlyphString* glyphs = nullptr;
  PangoShapeFlags shapeFlags = PANGO_SHAPE_NONE;
  // Per AsciiClass: the item every text of the class is shaped as (see
  // ItemiseAsciiClass), once itemised; null for a class the layout measures.
  PangoItem* items[2] = {nullptr, nullptr};
  // Tells "not tried yet" apart from "tried and got null", so a failed itemisation is not
  // repeated.
  bool itemised[2] = {false, false};
  // Reused byte buffer, so TextWidth does not allocate on each call.
  std::string text;

  // Only NoLetter or WithLetter may be passed, since the arrays hold two entries.
  const PangoItem* Item(AsciiClass cls) {
    const int index = static_cast<int>(cls);
    if (!itemised[index]) {
      itemised[index] = true;
      items[index] = ItemiseAsciiClass(context, attributes, cls);
    }
    return items[index];
  }

  ~Pango() {
    for (PangoItem* item : items)
      if (item) pango_item_free(item);
    if (glyphs) pango_glyph_string_free(glyphs);
    if (attributes) pango_attr_list_unref(attributes);
    if (layout) g_object_unref(layout);
  }
};

PangoTextMeasurer::PangoTextMeasurer(const wxWindow& window, const wxFont& font)
    : m_window(window), m_font(font) {}

PangoTextMeasurer::~PangoTextMeasurer() = default;

// Tried only once: after a failure every later call returns null without retrying. It fails when
// the window has no handle, the font has no Pango description, or the widget has no context.
PangoTextMeasurer::Pango* PangoTextMeasurer::GetPango() const {
  if (m_pangoTried) return m_pango.get();
  m_pangoTried = true;
  GtkWidget* widget = m_window.GetHandle();
  const wxNativeFontInfo* info = m_font.IsOk() ? m_font.GetNativeFontInfo() : nullptr;
  if (!widget || !info || !info->description) return nullptr;
  PangoContext* context = gtk_widget_get_pango_context(widget);
  if (!context) return nullptr;
  auto pango = std::make_unique<Pango>();
  pango->context = context;
  pango->font = info->description;
  pango->layout = pango_layout_new(context);
  pango_layout_set_font_description(pango->layout, info->description);
  // The layout applies its font description as the first attribute.
  pango->attributes = pango_attr_list_new();
  pango_attr_list_insert(pango->attributes, pango_attr_font_desc_new(info->description));
  pango->glyphs = pango_glyph_string_new();
  if (pango_context_get_round_glyph_positions(context)) pango->shapeFlags = PANGO_SHAPE_ROUND_POSITIONS;
  m_pango = std::move(pango);
  return m_pango.get();
}

// Requires GetPango to have succeeded. Logical extents in Pango units are rounded to pixels, so
// 10240 units at 1024 per pixel gives 10.
int PangoTextMeasurer::LayoutWidth(const char* utf8, int length) const {
  pango_layout_set_text(m_pango->layout, utf8, length);
  PangoRectangle logical;
  pango_layout_get_extents(m_pango->layout, nullptr, &logical);
  return PANGO_PIXELS(logical.width);
}

int PangoTextMeasurer::TextWidth(std::u16string_view text) const {
  if (text.empty()) return 0;
  Pango* pango = GetPango();
  if (!pango) {
    int width = 0;
    m_window.GetTextExtent(WideToWx(text), &width, nullptr, nullptr, nullptr, &m_font);
    return width;
  }
  const AsciiClass cls = AsciiClassOf(text);
  if (cls == AsciiClass::NotAscii) {
    // Converted as the window converts it, so that ill-formed text measures the same.
    const wxString wide = WideToWx(text);
    const wxScopedCharBuffer utf8 = wide.utf8_str();
    return LayoutWidth(utf8.data(), static_cast<int>(utf8.length()));
  }
  std::string& ascii = pango->text;
  // Each unit is in 0x20–0x7E, so narrowing to char yields valid UTF-8.
  ascii.assign(text.begin(), text.end());
  const PangoItem* item = pango->Item(cls);
  if (!item) return LayoutWidth(ascii.data(), static_cast<int>(ascii.size()));
  return ShapedWidth(*item, ascii, pango->glyphs, pango->shapeFlags);
}

void PangoTextMeasurer::TextWidths(std::span<const std::u16string_view> texts, std::span<int> widths) const {
  const std::size_t count = std::min(texts.size(), widths.size());
  Pango* pango = count ? GetPango() : nullptr;
  // Per class shaped as one item: which texts, and their characters.
  std::vector<std::size_t> shaped[2];
  std::size_t bytes[2] = {0, 0};
  for (std::size_t i = 0; i < count; ++i) {
    // Empty texts count as NotAscii, so TextWidth returns 0 for them.
    const AsciiClass cls = pango && !texts[i].empty() ? AsciiClassOf(texts[i]) : AsciiClass::NotAscii;
    if (cls != AsciiClass::NotAscii && pango->Item(cls)) {
      shaped[static_cast<int>(cls)].push_back(i);
      bytes[static_cast<int>(cls)] += texts[i].size();
    } else {
      widths[i] = TextWidth(texts[i]);
    }
  }
  for (AsciiClass cls : {AsciiClass::NoLetter, AsciiClass::WithLetter}) {
    const std::vector<std::size_t>& indices = shaped[static_cast<int>(cls)];
    if (indices.empty()) continue;
    std::string characters;
    characters.reserve(bytes[static_cast<int>(cls)]);
    // Texts "ab" and "c" become "abc", viewed as offset 0 length 2 and offset 2 length 1.
    for (std::size_t i : indices) characters.append(texts[i].begin(), texts[i].end());
    std::vector<std::string_view> ascii;
    ascii.reserve(indices.size());
    std::size_t offset = 0;
    for (std::size_t i : indices) {
      ascii.emplace_back(characters.data() + offset, texts[i].size());
      offset += texts[i].size();
    }
    std::vector<int> shapedWidths(indices.size());
    const PangoItem& item = *pango->Item(cls);
    // The lambda shapes on the calling thread with this measurer's glyph buffer, and the pool
    // returns widths in the same order as ascii.
    PangoShapingPool::Get().Shape(
        pango->context, pango->font, item, cls, ascii, shapedWidths,
        [&](std::string_view text) { return ShapedWidth(item, text, pango->glyphs, pango->shapeFlags); });
    for (std::size_t k = 0; k < indices.size(); ++k) widths[indices[k]] = shapedWidths[k];
  }
}

// Measured through wx whether or not Pango is available.
int PangoTextMeasurer::LineHeight() const {
  int height = 0;
  m_window.GetTextExtent(wxS("Ag"), nullptr, &height, nullptr, nullptr, &m_font);
  return height;
}

}  // namespace corvada
