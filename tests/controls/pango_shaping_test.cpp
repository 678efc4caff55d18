/*
 * Tests that the threaded Pango measuring gives the same widths as the window's own context.
 * PangoContextSettings captures a window context's settings and builds a matching context on a
 * separate font map; PangoTextMeasurer measures batches with TextWidths and single texts with
 * TextWidth; PangoShapingPool shapes a batch, given a caller-side shaping function. The first
 * three tests run each case in ContextChanges on a fresh panel and, where fonts are varied, over
 * the four styles of CellFonts. The last test checks that QvCcListCtrl::AutoSizeColumns fits each
 * column to the widest cell as measured one cell at a time.
 */
#include "controls/pango_shaping.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/fontutil.h>
#include <wx/panel.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/list_ctrl.h"
#include "controls/pango_text_measurer.h"
#include "controls/word_wrap.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

// Thousands of texts of each kind the measurer tells apart: ASCII with and
// without a letter (enough of each to be shared out), texts beyond ASCII, and empty ones.
std::vector<wxString> ManyTexts() {
  std::vector<wxString> texts;
  // Twice kThreadedTexts iterations, each adding three ASCII texts, so every ASCII kind has more
  // than kThreadedTexts entries.
  for (int i = 0; i < 2 * static_cast<int>(PangoShapingPool::kThreadedTexts); ++i) {
    texts.push_back(wxString::Format("document-%05d.pdf", i));
    // Kerning pairs and ligature sequences, where shaping and plain per-character widths can
    // differ.
    texts.push_back(wxString::Format("/home/user/AVAWATTo Ty. office fi fl ffi %d", i * 7919));
    texts.push_back(wxString::Format("%d-%02d-%02d %d:%02d -%d.5%% (%d)", 2000 + i, i % 12, i % 28, i % 24,
                                     i % 60, i, i * 31));
    // Every tenth iteration adds non-ASCII texts (Latin accents, Hebrew, CJK) and one with a tab.
    if (i % 10 == 0) {
      texts.push_back(wxString::FromUTF8("Straße Ünïcödé ") + wxString::Format("%d", i));
      texts.push_back(wxString::FromUTF8("שלום 123 ") + wxString::Format("%d", i));
      texts.push_back(wxString::FromUTF8("打印机 ") + wxString::Format("%d", i));
      texts.push_back(wxString::Format("tab\t%d", i));
    }
  }
  // One empty text at the end covers the zero-length case.
  texts.push_back("");
  return texts;
}

// Ways a window's Pango context can differ from a fresh one; a worker's
// context must follow each.
struct ContextChange {
  const char* name;
  std::function<void(PangoContext*)> apply;
};

const std::vector<ContextChange>& ContextChanges() {
  // Built once and kept for the whole run.
  static const std::vector<ContextChange> changes = {
      {"as made", [](PangoContext*) {}},
      {"144 dpi", [](PangoContext* context) { pango_cairo_context_set_resolution(context, 144); }},
      {"other font options",
       [](PangoContext* context) {
         cairo_font_options_t* options = cairo_font_options_create();
         const cairo_font_options_t* current = pango_cairo_context_get_font_options(context);
         // Hint metrics are flipped from whatever the context has, so this case always differs
         // from the fresh context.
         const bool metricsOn =
             current && cairo_font_options_get_hint_metrics(current) == CAIRO_HINT_METRICS_ON;
         cairo_font_options_set_hint_metrics(options,
                                             metricsOn ? CAIRO_HINT_METRICS_OFF : CAIRO_HINT_METRICS_ON);
         cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
         cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
         pango_cairo_context_set_font_options(context, options);
         cairo_font_options_destroy(options);
       }},
      {"unrounded positions",
       [](PangoContext* context) {
         // Unrounded glyph positions combined with a resolution that is not a whole multiple of
         // 96, where fractional widths show.
         pango_context_set_round_glyph_positions(context, FALSE);
         pango_cairo_context_set_resolution(context, 101);
       }},
      {"Hebrew, right to left",
       [](PangoContext* context) {
         pango_context_set_language(context, pango_language_from_string("he"));
         pango_context_set_base_dir(context, PANGO_DIRECTION_RTL);
       }},
  };
  return changes;
}

std::vector<wxFont> CellFonts(const wxFont& base) {
  return {base, base.Bold(), base.Italic(), base.Bold().Italic()};
}

// Lays the text out in one font and returns the logical width in whole pixels, as PANGO_PIXELS
// rounds it.
int LayoutWidth(PangoContext* context, const wxFont& font, const wxString& text) {
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, font.GetNativeFontInfo()->description);
  const wxScopedCharBuffer utf8 = text.utf8_str();
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.length()));
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return PANGO_PIXELS(logical.width);
}

TEST(PangoShaping, ContextOnItsOwnFontMapMeasuresAsTheWindowsContext) {
  TestFrame f;
  std::vector<wxString> texts = ManyTexts();
  // Only the first 300 texts, plus one Arabic text for right-to-left shaping.
  texts.resize(300);
  texts.push_back(wxString::FromUTF8("مرحبا بالعالم 42"));
  for (const ContextChange& change : ContextChanges()) {
    SCOPED_TRACE(change.name);
    auto* window = new wxPanel(f.panel());
    PangoContext* context = gtk_widget_get_pango_context(window->GetHandle());
    change.apply(context);
    // Captured after the change, so the copy must reproduce it.
    const PangoContextSettings settings(context);
    PangoFontMap* fontMap = pango_cairo_font_map_new();
    PangoContext* copy = settings.NewContext(fontMap);
    for (const wxFont& font : CellFonts(window->GetFont())) {
      for (const wxString& text : texts)
        ASSERT_EQ(LayoutWidth(copy, font, text), LayoutWidth(context, font, text)) << text;
    }
    // Shape flags follow the context's round-glyph-positions setting: round positions when it is
    // on, none otherwise.
    EXPECT_EQ(settings.ShapeFlags(), pango_context_get_round_glyph_positions(context)
                                         ? PANGO_SHAPE_ROUND_POSITIONS
                                         : PANGO_SHAPE_NONE);
    g_object_unref(copy);
    g_object_unref(fontMap);
    // A fresh panel per case, so each change starts from an unaltered context.
    window->Destroy();
  }
}

TEST(PangoShaping, ManyTextsAtOnceMeasureAsEachAlone) {
  TestFrame f;
  const std::vector<wxString> wxTexts = ManyTexts();
  std::vector<std::u16string> owned;
  for (const wxString& text : wxTexts) owned.push_back(WxToWide(text));
  const std::vector<std::u16string_view> texts(owned.begin(), owned.end());
  for (const ContextChange& change : ContextChanges()) {
    SCOPED_TRACE(change.name);
    auto* window = new wxPanel(f.panel());
    change.apply(gtk_widget_get_pango_context(window->GetHandle()));
    for (const wxFont& font : CellFonts(window->GetFont())) {
      SCOPED_TRACE(font.GetNativeFontInfoDesc());
      const PangoTextMeasurer measurer(*window, font);
      // Twice: the second time the workers have this setting in place.
      for (int round = 0; round < 2; ++round) {
        // Filled with -1 so any entry TextWidths leaves unwritten fails the comparison.
        std::vector<int> widths(texts.size(), -1);
        measurer.TextWidths(texts, widths);
        for (std::size_t i = 0; i < texts.size(); ++i)
          ASSERT_EQ(widths[i], measurer.TextWidth(texts[i])) << wxTexts[i];
      }
    }
    window->Destroy();
  }
}

TEST(PangoShaping, WorkersThatMeasureOtherwiseThanTheCallerShapeNothing) {
  TestFrame f;
  auto* window = new wxPanel(f.panel());
  PangoContext* context = gtk_widget_get_pango_context(window->GetHandle());
  // A size of its own, so that no other test's setting is shared.
  const wxFont font = wxFont(wxFontInfo(13.5)).Bold();
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_font_desc_new(font.GetNativeFontInfo()->description));
  // Itemises a run of the ASCII-with-letter class under the font attribute, giving the item each
  // text is shaped with.
  PangoItem* item = ItemiseAsciiClass(context, attributes, AsciiClass::WithLetter);
  ASSERT_NE(item, nullptr);
  std::vector<std::string> owned;
  // Four times kThreadedTexts texts, enough for the pool to hand work out.
  for (int i = 0; i < 4 * static_cast<int>(PangoShapingPool::kThreadedTexts); ++i)
    owned.push_back("document-" + std::to_string(i) + ".pdf");
  const std::vector<std::string_view> texts(owned.begin(), owned.end());
  PangoGlyphString* glyphs = pango_glyph_string_new();
  // The caller's widths are not what a context alike gives: no worker may
  // put its own in their place, the first time or later.
  auto shapeHere = [&](std::string_view text) {
    // Adding 1000 makes the caller's widths differ from any real shaped width, so a width a worker
    // shaped itself would be caught.
    return ShapedWidth(*item, text, glyphs, PANGO_SHAPE_ROUND_POSITIONS) + 1000;
  };
  for (int round = 0; round < 2; ++round) {
    std::vector<int> widths(texts.size(), -1);
    PangoShapingPool::Get().Shape(context, font.GetNativeFontInfo()->description, *item,
                                  AsciiClass::WithLetter, texts, widths, shapeHere);
    // Both rounds must return exactly the caller's widths.
    for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(widths[i], shapeHere(texts[i])) << texts[i];
  }
  pango_glyph_string_free(glyphs);
  pango_item_free(item);
  pango_attr_list_unref(attributes);
  window->Destroy();
}

// The widest cell of a column as the window measures each cell on its own.
int WidestCell(QvCcListCtrl* list, int column) {
  // Measures each cell with its own bold or italic font through the window, as a single-cell
  // reference.
  int widest = 0;
  for (int row = 0; row < list->GetItemCount(ListItemKind::AllRows); ++row) {
    wxFont font = list->GetFont();
    if (list->IsCellBold(row, column)) font.MakeBold();
    if (list->IsCellItalic(row, column)) font.MakeItalic();
    int width = 0;
    list->GetTextExtent(list->GetCellText(row, column), &width, nullptr, nullptr, nullptr, &font);
    widest = std::max(widest, width);
  }
  return widest;
}

TEST(ListCtrl, SizingThousandsOfRowsMeasuresAsTheWindowDoes) {
  TestFrame f;
  const std::vector<wxString> texts = ManyTexts();
  constexpr int kColumns = 3;
  auto fill = [&](QvCcListCtrl* list) {
    for (int c = 0; c < kColumns; ++c) list->AppendColumn("C");
    QvCcListCtrlUpdateLocker locker(list);
    // Steps a whole row of three texts at a time; leftover texts that cannot fill a row are
    // dropped.
    for (std::size_t i = 0; i + kColumns <= texts.size(); i += kColumns) {
      const int row = list->AppendRowWithText(0, texts[i]);
      for (int c = 1; c < kColumns; ++c) list->SetCellText(row, c, texts[i + c]);
      // The widest texts of a column in each style in turn.
      if (i % 7 == 0) list->SetCellBold(row, static_cast<int>(i / 7) % kColumns);
    }
  };
  auto expectFitted = [&](QvCcListCtrl* list) {
    list->AutoSizeColumns();
    // A fitted column is the widest cell plus 8 pixels.
    for (int c = 0; c < kColumns; ++c) EXPECT_EQ(list->GetColumnWidth(c), WidestCell(list, c) + 8) << c;
  };

  auto* list = new QvCcListCtrl(f.panel(), wxID_ANY);
  f.sizer()->Add(list, 1, wxEXPAND);
  fill(list);
  expectFitted(list);
  // A new font measures anew, with the threads' settings from before still kept.
  list->SetFont(list->GetFont().Scaled(1.3f));
  expectFitted(list);
  list->Destroy();
  // Lets the destroyed list finish going away before the next one is made.
  PumpEvents();

  // A list made after the first one is gone, in another font.
  list = new QvCcListCtrl(f.panel(), wxID_ANY);
  f.sizer()->Add(list, 1, wxEXPAND);
  list->SetFont(wxFont(wxFontInfo(9).Family(wxFONTFAMILY_ROMAN)).Italic());
  fill(list);
  expectFitted(list);
}

}  // namespace

}  // namespace corvada
