#include "controls/pango_text_measurer.h"

#include <gtk/gtk.h>
#include <wx/fontutil.h>

#include <string>

#include "controls/word_wrap.h"

namespace {

// Pango's itemisation of a printable ASCII text depends only on whether it
// holds a letter: letters are Latin, everything else is Common and takes the
// script of the letters around it, and nothing is right-to-left. Whether one
// font serves every character is checked once per class (ItemiseClass).
enum AsciiClass { kNoLetter = 0, kWithLetter = 1, kNotAscii = 2 };

AsciiClass ClassOf(std::u16string_view text) {
  bool letter = false;
  for (char16_t unit : text) {
    if (unit < 0x20 || unit > 0x7E) return kNotAscii;
    letter = letter || (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z');
  }
  return letter ? kWithLetter : kNoLetter;
}

// Every character of the class in one text: when Pango makes one item of it,
// every character of the class takes the same font, script and level, so
// every text of the class is that item. Null otherwise (a font without some
// of ASCII, a right-to-left context for texts without a letter): the class
// then goes through the layout.
PangoItem* ItemiseClass(PangoContext* context, PangoAttrList* attributes, AsciiClass cls) {
  std::string probe;
  for (char ch = 0x20; ch <= 0x7E; ++ch) {
    const bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    if (cls == kWithLetter || !letter) probe += ch;
  }
  // As the layout decides: a text with a letter is left-to-right, one without
  // takes the context's direction, where digits and signs resolve to several
  // levels unless it is left-to-right.
  PangoDirection direction = PANGO_DIRECTION_LTR;
  if (cls == kNoLetter) {
    direction = pango_context_get_base_dir(context);
    if (direction != PANGO_DIRECTION_LTR && direction != PANGO_DIRECTION_WEAK_LTR) return nullptr;
  }
  const int length = static_cast<int>(probe.size());
  GList* items =
      pango_itemize_with_base_dir(context, direction, probe.data(), 0, length, attributes, nullptr);
  PangoItem* result = nullptr;
  if (items && !items->next) {
    auto* item = static_cast<PangoItem*>(items->data);
    if (item->offset == 0 && item->length == length && item->analysis.level == 0)
      result = pango_item_copy(item);
  }
  g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free));
  return result;
}

}  // namespace

struct PangoTextMeasurer::Pango {
  PangoContext* context = nullptr;  // the widget's own
  PangoLayout* layout = nullptr;
  PangoAttrList* attributes = nullptr;
  PangoGlyphString* glyphs = nullptr;
  PangoShapeFlags shapeFlags = PANGO_SHAPE_NONE;
  // Per AsciiClass: the item every text of the class is shaped as (see
  // ItemiseClass), once itemised; null for a class the layout measures.
  PangoItem* items[2] = {nullptr, nullptr};
  bool itemised[2] = {false, false};
  std::string text;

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
  const AsciiClass cls = ClassOf(text);
  if (cls == kNotAscii) {
    // Converted as the window converts it, so that ill-formed text measures the same.
    const wxString wide = WideToWx(text);
    const wxScopedCharBuffer utf8 = wide.utf8_str();
    return LayoutWidth(utf8.data(), static_cast<int>(utf8.length()));
  }
  std::string& ascii = pango->text;
  ascii.assign(text.begin(), text.end());
  const int length = static_cast<int>(ascii.size());
  if (!pango->itemised[cls]) {
    pango->itemised[cls] = true;
    pango->items[cls] = ItemiseClass(pango->context, pango->attributes, cls);
  }
  const PangoItem* item = pango->items[cls];
  if (!item) return LayoutWidth(ascii.data(), length);
  pango_shape_with_flags(ascii.data(), length, ascii.data(), length, &item->analysis, pango->glyphs,
                         pango->shapeFlags);
  return PANGO_PIXELS(pango_glyph_string_get_width(pango->glyphs));
}

int PangoTextMeasurer::LineHeight() const {
  int height = 0;
  m_window.GetTextExtent(wxS("Ag"), nullptr, &height, nullptr, nullptr, &m_font);
  return height;
}
