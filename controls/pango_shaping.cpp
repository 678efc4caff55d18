#include "controls/pango_shaping.h"

#include <pango/pangocairo.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>

namespace corvada {

namespace {

bool IsLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

std::string ClassText(AsciiClass cls) {
  std::string text;
  for (char ch = 0x20; ch <= 0x7E; ++ch)
    if (cls == AsciiClass::WithLetter || !IsLetter(ch)) text += ch;
  return text;
}

// What a worker's context must measure as the caller's does before it is
// trusted: every character alone, the whole class, and the pairs that fonts
// kern or join.
std::vector<std::string> ProbeTexts(AsciiClass cls) {
  const std::string all = ClassText(cls);
  std::vector<std::string> probes;
  for (char ch : all) probes.emplace_back(1, ch);
  probes.push_back(all);
  const char* const withLetter[] = {"AV", "AVA", "To", "Ty",  "Wa", "Yo", "LT",
                                    "ff", "fi",  "fl", "ffi", "r.", "P,"};
  const char* const noLetter[] = {"1.5", "10:30", "-7.5%", "//", "...", "(1)", "\"'"};
  if (cls == AsciiClass::WithLetter)
    probes.insert(probes.end(), std::begin(withLetter), std::end(withLetter));
  else
    probes.insert(probes.end(), std::begin(noLetter), std::end(noLetter));
  return probes;
}

bool SameDescription(const PangoFontDescription* a, const PangoFontDescription* b) {
  return a && b ? pango_font_description_equal(a, b) : a == b;
}

// Items shape alike in these; their fonts are compared by description.
bool SameAnalysis(const PangoAnalysis& a, const PangoAnalysis& b) {
  return a.script == b.script && a.level == b.level && a.gravity == b.gravity && a.flags == b.flags &&
         a.language == b.language;
}

bool SameOptions(const cairo_font_options_t* a, const cairo_font_options_t* b) {
  return a && b ? cairo_font_options_equal(a, b) : a == b;
}

// Texts a thread takes at a time: small enough that a slow thread holds up
// little, large enough that taking them costs nothing.
constexpr std::size_t kChunk = 64;
constexpr unsigned kMaxWorkers = 6;
// Contexts a worker keeps (one per font, class and window setting in use).
constexpr std::size_t kKeptSetups = 16;

}  // namespace

AsciiClass AsciiClassOf(std::u16string_view text) {
  bool letter = false;
  for (char16_t unit : text) {
    if (unit < 0x20 || unit > 0x7E) return AsciiClass::NotAscii;
    letter = letter || IsLetter(static_cast<char>(unit));
  }
  return letter ? AsciiClass::WithLetter : AsciiClass::NoLetter;
}

PangoItem* ItemiseAsciiClass(PangoContext* context, PangoAttrList* attributes, AsciiClass cls) {
  const std::string probe = ClassText(cls);
  // As the layout decides: a text with a letter is left-to-right, one without
  // takes the context's direction, where digits and signs resolve to several
  // levels unless it is left-to-right.
  PangoDirection direction = PANGO_DIRECTION_LTR;
  if (cls == AsciiClass::NoLetter) {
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

int ShapedWidth(const PangoItem& item, std::string_view ascii, PangoGlyphString* glyphs,
                PangoShapeFlags flags) {
  const int length = static_cast<int>(ascii.size());
  pango_shape_with_flags(ascii.data(), length, ascii.data(), length, &item.analysis, glyphs, flags);
  return PANGO_PIXELS(pango_glyph_string_get_width(glyphs));
}

PangoContextSettings::PangoContextSettings(PangoContext* context) {
  m_font = pango_font_description_copy(pango_context_get_font_description(context));
  m_resolution = pango_cairo_context_get_resolution(context);
  if (const cairo_font_options_t* options = pango_cairo_context_get_font_options(context))
    m_options = cairo_font_options_copy(options);
  m_roundPositions = pango_context_get_round_glyph_positions(context);
  m_baseDir = pango_context_get_base_dir(context);
  m_gravity = pango_context_get_base_gravity(context);
  m_gravityHint = pango_context_get_gravity_hint(context);
  m_language = pango_context_get_language(context);
  if (const PangoMatrix* matrix = pango_context_get_matrix(context)) {
    m_hasMatrix = true;
    m_matrix = *matrix;
  }
}

PangoContextSettings::~PangoContextSettings() {
  if (m_font) pango_font_description_free(m_font);
  if (m_options) cairo_font_options_destroy(m_options);
}

bool PangoContextSettings::operator==(const PangoContextSettings& other) const {
  const PangoMatrix& a = m_matrix;
  const PangoMatrix& b = other.m_matrix;
  return SameDescription(m_font, other.m_font) && m_resolution == other.m_resolution &&
         SameOptions(m_options, other.m_options) && m_roundPositions == other.m_roundPositions &&
         m_baseDir == other.m_baseDir && m_gravity == other.m_gravity &&
         m_gravityHint == other.m_gravityHint && m_language == other.m_language &&
         m_hasMatrix == other.m_hasMatrix &&
         (!m_hasMatrix ||
          (a.xx == b.xx && a.xy == b.xy && a.yx == b.yx && a.yy == b.yy && a.x0 == b.x0 && a.y0 == b.y0));
}

PangoContext* PangoContextSettings::NewContext(PangoFontMap* fontMap) const {
  PangoContext* context = pango_font_map_create_context(fontMap);
  pango_context_set_font_description(context, m_font);
  pango_context_set_base_dir(context, m_baseDir);
  pango_context_set_base_gravity(context, m_gravity);
  pango_context_set_gravity_hint(context, m_gravityHint);
  pango_context_set_language(context, m_language);
  if (m_hasMatrix) pango_context_set_matrix(context, &m_matrix);
  pango_context_set_round_glyph_positions(context, m_roundPositions);
  pango_cairo_context_set_resolution(context, m_resolution);
  pango_cairo_context_set_font_options(context, m_options);
  return context;
}

PangoShapeFlags PangoContextSettings::ShapeFlags() const {
  return m_roundPositions ? PANGO_SHAPE_ROUND_POSITIONS : PANGO_SHAPE_NONE;
}

// What a worker needs to shape as the caller does, and what the caller's
// item and probe texts came to, which a worker's must match.
struct PangoShapingPool::Setup {
  std::uint64_t id = 0;
  PangoContextSettings settings;
  PangoFontDescription* font = nullptr;
  AsciiClass cls = AsciiClass::NotAscii;
  PangoFontDescription* itemFont = nullptr;
  PangoAnalysis analysis{};  // the caller's item's, without font and attributes
  std::vector<std::string> probes;
  std::vector<int> probeWidths;
  // A worker's context measured differently: this setup is shaped on the caller only.
  std::atomic<bool> refused{false};

  Setup(PangoContext* context, const PangoFontDescription* desc, AsciiClass textClass)
      : settings(context), font(pango_font_description_copy(desc)), cls(textClass) {}
  ~Setup() {
    if (font) pango_font_description_free(font);
    if (itemFont) pango_font_description_free(itemFont);
  }
  Setup(const Setup&) = delete;
  Setup& operator=(const Setup&) = delete;

  // Records what the caller's item and its widths of the probe texts are.
  void Describe(const PangoItem& item, const std::function<int(std::string_view)>& shapeHere) {
    itemFont = pango_font_describe_with_absolute_size(item.analysis.font);
    analysis = item.analysis;
    analysis.font = nullptr;
    analysis.extra_attrs = nullptr;
    if (item.analysis.extra_attrs) refused = true;
    probes = ProbeTexts(cls);
    for (const std::string& probe : probes) probeWidths.push_back(shapeHere(probe));
  }

  // Also the item and the widths: the same settings may come to another font
  // once fontconfig's configuration changed.
  bool SameAs(const Setup& other) const {
    return cls == other.cls && SameDescription(font, other.font) && settings == other.settings &&
           SameDescription(itemFont, other.itemFont) && SameAnalysis(analysis, other.analysis) &&
           probeWidths == other.probeWidths;
  }

  // Whether item, made by a worker's context, shapes as the caller's does.
  bool Matches(const PangoItem* item, PangoGlyphString* glyphs) const {
    if (!item || !item->analysis.font || item->analysis.extra_attrs) return false;
    if (!SameAnalysis(item->analysis, analysis)) return false;
    PangoFontDescription* described = pango_font_describe_with_absolute_size(item->analysis.font);
    const bool sameFont = SameDescription(described, itemFont);
    pango_font_description_free(described);
    if (!sameFont) return false;
    for (std::size_t i = 0; i < probes.size(); ++i)
      if (ShapedWidth(*item, probes[i], glyphs, settings.ShapeFlags()) != probeWidths[i]) return false;
    return true;
  }
};

// One call's texts, shared out a chunk at a time.
struct PangoShapingPool::Batch {
  std::shared_ptr<Setup> setup;
  std::span<const std::string_view> texts;
  std::span<int> widths;
  std::size_t chunks = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::condition_variable finished;

  // Shapes chunks until none is left. A chunk counts as done also when
  // shaping it throws, so that the caller's wait ends.
  template <class Shape>
  void Run(const Shape& shape) {
    for (;;) {
      const std::size_t chunk = next.fetch_add(1, std::memory_order_relaxed);
      if (chunk >= chunks) return;
      struct Done {
        Batch& batch;
        ~Done() { batch.ChunkDone(); }
      } counted{*this};
      const std::size_t end = std::min(texts.size(), (chunk + 1) * kChunk);
      for (std::size_t i = chunk * kChunk; i < end; ++i) widths[i] = shape(texts[i]);
    }
  }

  void ChunkDone() {
    done.fetch_add(1, std::memory_order_release);
    std::lock_guard<std::mutex> lock(mutex);
    finished.notify_all();
  }

  // No chunk is handed out any more; returns once every one handed out is done.
  void Finish() {
    const std::size_t claimed = std::min(next.exchange(chunks), chunks);
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [&] { return done.load(std::memory_order_acquire) >= claimed; });
  }
};

PangoShapingPool& PangoShapingPool::Get() {
  static PangoShapingPool pool;
  return pool;
}

PangoShapingPool::~PangoShapingPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  // A forked child that exits normally has none of these threads.
  const bool ours = getpid() == m_process;
  for (std::thread& worker : m_workers) ours ? worker.join() : worker.detach();
}

bool PangoShapingPool::StartWorkers() {
  if (m_started) return !m_workers.empty();
  m_started = true;
  m_process = getpid();
  const unsigned cores = std::thread::hardware_concurrency();
  const unsigned count = cores > 1 ? std::min(cores - 1, kMaxWorkers) : 0;
  // The workers take no signal meant for the process: they start with every
  // signal blocked, as this thread has them for that moment.
  sigset_t all, previous;
  sigfillset(&all);
  const bool masked = pthread_sigmask(SIG_SETMASK, &all, &previous) == 0;
  try {
    for (unsigned i = 0; i < count; ++i) m_workers.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the ones that started serve.
  }
  if (masked) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return !m_workers.empty();
}

std::shared_ptr<PangoShapingPool::Setup> PangoShapingPool::SetupFor(
    PangoContext* context, const PangoFontDescription* font, const PangoItem& item, AsciiClass cls,
    const std::function<int(std::string_view)>& shapeHere) {
  auto setup = std::make_shared<Setup>(context, font, cls);
  setup->Describe(item, shapeHere);
  for (auto it = m_setups.begin(); it != m_setups.end(); ++it) {
    if (!(*it)->SameAs(*setup)) continue;
    std::shared_ptr<Setup> found = *it;
    m_setups.erase(it);
    m_setups.push_back(found);
    return found;
  }
  setup->id = m_nextSetupId++;
  if (m_setups.size() >= kKeptSetups) m_setups.erase(m_setups.begin());
  m_setups.push_back(setup);
  return setup;
}

void PangoShapingPool::Shape(PangoContext* context, const PangoFontDescription* font, const PangoItem& item,
                             AsciiClass cls, std::span<const std::string_view> texts, std::span<int> widths,
                             const std::function<int(std::string_view)>& shapeHere) {
  const std::size_t count = std::min(texts.size(), widths.size());
  auto shapeAllHere = [&] {
    for (std::size_t i = 0; i < count; ++i) widths[i] = shapeHere(texts[i]);
  };
  if (count < kThreadedTexts || !StartWorkers()) return shapeAllHere();
  std::shared_ptr<Setup> setup = SetupFor(context, font, item, cls, shapeHere);
  if (setup->refused) return shapeAllHere();
  auto batch = std::make_shared<Batch>();
  batch->setup = setup;
  batch->texts = texts.first(count);
  batch->widths = widths.first(count);
  batch->chunks = (count + kChunk - 1) / kChunk;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_batch = batch;
    ++m_generation;
  }
  m_wake.notify_all();
  {
    // Whatever happens here, no worker may still write into widths afterwards.
    struct Finish {
      PangoShapingPool& pool;
      Batch& batch;
      ~Finish() {
        batch.Finish();
        std::lock_guard<std::mutex> lock(pool.m_mutex);
        pool.m_batch.reset();
      }
    } finish{*this, *batch};
    batch->Run(shapeHere);
  }
  if (batch->failed) shapeAllHere();
}

void PangoShapingPool::Work() {
  // This thread's own: nothing of another thread's Pango is touched here.
  struct Font {
    std::uint64_t id = 0;
    PangoContext* context = nullptr;
    PangoAttrList* attributes = nullptr;
    PangoItem* item = nullptr;
    bool trusted = false;
  };
  auto freeFont = [](Font& font) {
    if (font.item) pango_item_free(font.item);
    if (font.attributes) pango_attr_list_unref(font.attributes);
    if (font.context) g_object_unref(font.context);
  };
  PangoFontMap* fontMap = pango_cairo_font_map_new();
  PangoGlyphString* glyphs = pango_glyph_string_new();
  std::vector<Font> fonts;  // least recently used first
  auto fontFor = [&](const Setup& setup) -> Font& {
    for (auto it = fonts.begin(); it != fonts.end(); ++it) {
      if (it->id != setup.id) continue;
      std::rotate(it, it + 1, fonts.end());
      return fonts.back();
    }
    if (fonts.size() >= kKeptSetups) {
      freeFont(fonts.front());
      fonts.erase(fonts.begin());
    }
    Font& font = fonts.emplace_back();
    font.id = setup.id;
    font.context = setup.settings.NewContext(fontMap);
    font.attributes = pango_attr_list_new();
    pango_attr_list_insert(font.attributes, pango_attr_font_desc_new(setup.font));
    font.item = ItemiseAsciiClass(font.context, font.attributes, setup.cls);
    font.trusted = setup.Matches(font.item, glyphs);
    return font;
  };
  std::uint64_t seen = 0;
  for (;;) {
    std::shared_ptr<Batch> batch;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
      if (m_stop) break;
      seen = m_generation;
      batch = m_batch;
    }
    if (!batch) continue;
    try {
      Setup& setup = *batch->setup;
      const Font& font = fontFor(setup);
      if (!font.trusted) {
        setup.refused = true;
        continue;
      }
      const PangoShapeFlags flags = setup.settings.ShapeFlags();
      batch->Run([&](std::string_view text) { return ShapedWidth(*font.item, text, glyphs, flags); });
    } catch (...) {
      batch->failed = true;
    }
  }
  for (Font& font : fonts) freeFont(font);
  pango_glyph_string_free(glyphs);
  g_object_unref(fontMap);
}

}  // namespace corvada
