// Shaping texts of printable ASCII for PangoTextMeasurer: how such a text is
// itemised (one item serves every text of its class), and a small pool of
// threads that shape thousands of them at once. Each worker thread shapes with
// its own font map, context and fonts, set up as the caller's context is and
// checked against the caller's widths before it is trusted; it never touches
// the caller's Pango objects.
#pragma once

#include <pango/pangocairo.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvada {

// Pango's itemisation of a printable ASCII text depends only on whether it
// holds a letter: letters are Latin, everything else is Common and takes the
// script of the letters around it, and nothing is right-to-left.
enum class AsciiClass { NoLetter = 0, WithLetter = 1, NotAscii = 2 };

AsciiClass AsciiClassOf(std::u16string_view text);

// Every character of the class in one text: when Pango makes one item of it,
// every character of the class takes the same font, script and level, so
// every text of the class is that item. Null otherwise (a font without some
// of ASCII, a right-to-left context for texts without a letter): the class
// then goes through a layout.
PangoItem* ItemiseAsciiClass(PangoContext* context, PangoAttrList* attributes, AsciiClass cls);

// The width of a text of the item's class shaped as that item.
int ShapedWidth(const PangoItem& item, std::string_view ascii, PangoGlyphString* glyphs,
                PangoShapeFlags flags);

// The settings of a context that decide how it shapes, copied so that
// another thread can make a context alike on its own font map.
class PangoContextSettings {
 public:
  explicit PangoContextSettings(PangoContext* context);
  ~PangoContextSettings();
  PangoContextSettings(const PangoContextSettings&) = delete;
  PangoContextSettings& operator=(const PangoContextSettings&) = delete;
  bool operator==(const PangoContextSettings& other) const;

  PangoContext* NewContext(PangoFontMap* fontMap) const;
  PangoShapeFlags ShapeFlags() const;

 private:
  PangoFontDescription* m_font = nullptr;
  double m_resolution = 0;
  cairo_font_options_t* m_options = nullptr;
  bool m_roundPositions = false;
  PangoDirection m_baseDir = PANGO_DIRECTION_LTR;
  PangoGravity m_gravity = PANGO_GRAVITY_SOUTH;
  PangoGravityHint m_gravityHint = PANGO_GRAVITY_HINT_NATURAL;
  PangoLanguage* m_language = nullptr;
  bool m_hasMatrix = false;
  PangoMatrix m_matrix = PANGO_MATRIX_INIT;
};

class PangoShapingPool {
 public:
  // The process's pool, used from the GUI thread only; its threads start at
  // the first batch large enough to share out and are joined at exit.
  static PangoShapingPool& Get();
  ~PangoShapingPool();
  PangoShapingPool(const PangoShapingPool&) = delete;
  PangoShapingPool& operator=(const PangoShapingPool&) = delete;

  // widths[i] = the width of texts[i] (all of item's class), shaped as
  // shapeHere shapes them on the calling thread with item, which
  // ItemiseAsciiClass made on context with font. The calling thread shapes
  // its share with shapeHere, and all of them when the batch is small, no
  // thread can start or a worker's context measures differently.
  void Shape(PangoContext* context, const PangoFontDescription* font, const PangoItem& item, AsciiClass cls,
             std::span<const std::string_view> texts, std::span<int> widths,
             const std::function<int(std::string_view)>& shapeHere);

  // Below this many texts, handing them out costs more than it saves.
  static constexpr std::size_t kThreadedTexts = 1500;

 private:
  struct Setup;
  struct Batch;
  PangoShapingPool() = default;
  // The recorded setup equal to the caller's (settings, item and widths of
  // the probe texts), or the caller's, recorded.
  std::shared_ptr<Setup> SetupFor(PangoContext* context, const PangoFontDescription* font,
                                  const PangoItem& item, AsciiClass cls,
                                  const std::function<int(std::string_view)>& shapeHere);
  // False when no worker could start.
  bool StartWorkers();
  void Work();

  std::vector<std::shared_ptr<Setup>> m_setups;  // caller's thread only
  std::uint64_t m_nextSetupId = 1;
  bool m_started = false;

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::shared_ptr<Batch> m_batch;  // the batch on offer, null between batches
  std::uint64_t m_generation = 0;
  bool m_stop = false;
  std::vector<std::thread> m_workers;
  pid_t m_process = 0;  // that started the workers
};

}  // namespace corvada
