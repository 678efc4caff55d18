#include "controls/spin_model.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <numeric>

#include "controls/char_classes.h"

namespace corvada {

namespace {

// 128-bit intermediates: a 64-bit value times a 64-bit scale cannot overflow them.
__extension__ typedef __int128 Wide;
__extension__ typedef unsigned __int128 UWide;

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

// Ten digits reach both ends of the 32-bit range (nine could not show
// -2147483648, so a control on the whole range stuck there); anything longer
// saturates in any case.
constexpr int kWholeDigits = 10;

template <typename T>
T Saturate(Wide x) {
  if (x > static_cast<Wide>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  if (x < static_cast<Wide>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  return static_cast<T>(x);
}

UWide Magnitude(Wide x) {
  return x < 0 ? static_cast<UWide>(0) - static_cast<UWide>(x) : static_cast<UWide>(x);
}

Wide Rescale(int64_t x, uint64_t from, uint64_t to) {
  if (from == 0) from = 1;
  if (from == to) return x;
  const uint64_t g = std::gcd(from, to);
  const uint64_t num = to / g;
  const uint64_t den = from / g;
  const UWide product = Magnitude(x) * num;
  UWide q = product / den;
  // Shrinking rounds half away from zero; growing (or an odd ratio) truncates.
  if (num < den && (product % den) * 2 >= den) ++q;
  // |x| * num < 2^127, so q fits the signed type.
  return x < 0 ? -static_cast<Wide>(q) : static_cast<Wide>(q);
}

// UTF-8 to code points; a malformed byte becomes U+FFFD, which ends a number.
std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    const size_t extra = (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : 0;
    char32_t c = b & (0x3F >> extra);
    bool ok = extra != 0 && i + extra < text.size();
    for (size_t k = 1; ok && k <= extra; ++k) {
      const auto n = static_cast<unsigned char>(text[i + k]);
      ok = (n & 0xC0) == 0x80;
      c = (c << 6) | (n & 0x3F);
    }
    out.push_back(ok ? c : 0xFFFD);
    i += ok ? extra + 1 : 1;
  }
  return out;
}

// Decimals needed to show one unit of a denominator: the digits of d - 1 (at least 1).
int AutomaticDecimals(uint32_t d) {
  uint64_t n = static_cast<uint64_t>(d) - 1;
  if (d == 0) n = std::numeric_limits<uint32_t>::max();
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

bool HasNonZeroDigit(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= '1' && c <= '9'; });
}

// The shown number v / d with k decimals, in the C locale.
std::string FormatWithDecimals(int64_t v, uint32_t d, int k) {
  const UWide magnitude = Magnitude(v);
  std::string digits;
  if (k == 0) {
    uint64_t whole = static_cast<uint64_t>((d / 2 + magnitude) / d);
    digits = std::to_string(whole);
  } else {
    char buffer[64];
    const double shown = static_cast<double>(magnitude) / static_cast<double>(d);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, shown, std::chars_format::fixed, k);
    digits.assign(buffer, result.ptr);
  }
  // No "-0": a value that rounds to zero has no sign.
  return (v < 0 && HasNonZeroDigit(digits)) ? "-" + digits : digits;
}

}  // namespace

int32_t RescaleValue(int64_t x, uint64_t from, uint64_t to) {
  return Saturate<int32_t>(Rescale(x, from, to));
}

int64_t RescaleValue64(int64_t x, uint64_t from, uint64_t to) {
  return Saturate<int64_t>(Rescale(x, from, to));
}

void SpinModel::SetParameters(const SpinParameters& p) {
  m_display = p.displayDenominator;
  // The fallback is a shown number: times D for value units, times B for button units.
  m_fallback = RescaleValue(p.fallback, 1, static_cast<uint64_t>(Display()) * m_scale);
  m_up = p.upDivisions ? p.upDivisions : 1;
  m_down = p.downDivisions ? p.downDivisions : 1;
  m_minDecimals = p.minDecimals;
  m_maxDecimals = p.maxDecimals;
  m_extra = p.extra;
}

SpinParameters SpinModel::GetParameters() const {
  SpinParameters p;
  p.displayDenominator = m_display;
  p.fallback = RescaleValue(m_fallback, static_cast<uint64_t>(Display()) * m_scale, 1);
  p.upDivisions = m_up;
  p.downDivisions = m_down;
  p.minDecimals = m_minDecimals;
  p.maxDecimals = m_maxDecimals;
  p.extra = m_extra;
  return p;
}

void SpinModel::SetRange(int32_t a, int32_t b) {
  const int32_t lo = std::min(a, b);
  int32_t hi = std::max(a, b);
  if (lo == 0 && hi == 0) hi = 1;
  const int64_t absLo = lo < 0 ? -static_cast<int64_t>(lo) : lo;
  const int64_t absHi = hi < 0 ? -static_cast<int64_t>(hi) : hi;
  const int64_t widest = std::max(absLo, absHi);

  // Leave room for a few steps of the display denominator above the ends.
  uint64_t byLimit = static_cast<uint64_t>(kInt32Max / widest);
  byLimit /= static_cast<uint64_t>(static_cast<double>(Display()) * 2.54 + 1);
  byLimit = std::min<uint64_t>(byLimit, 0xFFFFFFFFu);
  const uint64_t bySpan = std::min<uint64_t>(static_cast<uint64_t>(absLo + absHi), 0xFFFFFFFFu);

  auto fits = [&](uint64_t scale) {
    const int64_t l = RescaleValue64(lo, 1, scale);
    const int64_t h = RescaleValue64(hi, 1, scale);
    return l >= kInt32Min && h <= kInt32Max;
  };
  uint64_t scale = std::max(byLimit, bySpan);
  if (!fits(scale)) scale = std::min(byLimit, bySpan);
  // A range as wide as the integers leaves no room for a finer scale.
  if (scale == 0) scale = 1;

  const int32_t position = RescaleValue(m_position, m_scale, scale);
  m_fallback = RescaleValue(m_fallback, m_scale, scale);
  m_scale = static_cast<uint32_t>(scale);
  m_min = RescaleValue(lo, 1, m_scale);
  m_max = RescaleValue(hi, 1, m_scale);
  MoveButton(Clamp(position));
}

int32_t SpinModel::GetMin() const { return ToValue(m_min); }
int32_t SpinModel::GetMax() const { return ToValue(m_max); }
int32_t SpinModel::GetValue() const { return ToValue(m_position); }

void SpinModel::SetValue(int32_t value, bool notify) {
  MoveButton(Clamp(RescaleValue64(value, 1, m_scale)));
  UpdateText(m_position);
  if (notify) m_host.Changed(GetValue());
}

int32_t SpinModel::ParseText(std::string_view text) const {
  if (text.empty()) return m_fallback;
  const std::u32string folded = NormalizeInputCharacters(DecodeUtf8(text));
  bool negative = false;
  bool anyDigit = false;
  bool inFraction = false;
  bool overflow = false;
  int wholeDigits = 0;
  int fractionDigits = 0;
  uint64_t whole = 0;
  uint64_t fraction = 0;
  for (char32_t c : folded) {
    if (c == '.' || c == ',') {
      if (inFraction) break;
      inFraction = true;
    } else if (c == '-') {
      if (anyDigit || inFraction) break;
      negative = !negative;
    } else if (c >= '0' && c <= '9') {
      const unsigned digit = c - '0';
      anyDigit = true;
      if (inFraction) {
        if (fractionDigits < 9) {
          fraction = fraction * 10 + digit;
          ++fractionDigits;
        }
      } else if (whole == 0 && digit == 0) {
        // Leading zeros carry no magnitude and do not count towards the limit.
      } else if (wholeDigits == kWholeDigits) {
        overflow = true;
      } else {
        whole = whole * 10 + digit;
        ++wholeDigits;
      }
    } else {
      break;
    }
  }
  if (!anyDigit) return m_fallback;
  if (overflow) return negative ? kInt32Min : kInt32Max;

  uint64_t pow10 = 1;
  for (int i = 0; i < fractionDigits; ++i) pow10 *= 10;
  const UWide shown = static_cast<UWide>(whole) * pow10 + fraction;  // < 10^19
  const UWide scaled = shown * Display() * m_scale;                  // < 2^128
  UWide units = scaled / pow10;
  if ((scaled % pow10) * 2 >= pow10) ++units;
  const Wide signedUnits = negative ? -static_cast<Wide>(units) : static_cast<Wide>(units);
  return Saturate<int32_t>(signedUnits);
}

std::string SpinModel::FormatValue(int64_t buttonUnits) const {
  const int64_t v = RescaleValue64(buttonUnits, m_scale, 1);
  const uint32_t d = Display();
  const int n = std::min(m_maxDecimals >= 0 ? m_maxDecimals : AutomaticDecimals(m_display), 9);
  const int least = std::min(std::max(m_minDecimals, 0), 9);
  const int start = std::min(least, n);
  std::string text = FormatWithDecimals(v, d, start);
  for (int k = start + 1; k <= n; ++k) {
    std::string more = FormatWithDecimals(v, d, k);
    if (more.back() != '0') text = std::move(more);
  }
  return text;
}

int32_t SpinModel::UpdateText(int32_t p, bool checkOnly) {
  const std::string text = FormatValue(p);
  if (!checkOnly && m_host.ReadText() != text) m_host.WriteText(text);
  return ParseText(text);
}

bool SpinModel::UpdateValueFromText() {
  const int32_t p = TextValueClamped();
  const int32_t q = UpdateText(p);
  if (q == m_position || FormatValue(q) == FormatValue(m_position)) return false;
  MoveButton(Clamp(q));
  m_host.Changed(GetValue());
  return true;
}

void SpinModel::Step(int64_t clicks) {
  if (clicks == 0) return;
  int32_t f = TextValueClamped();
  m_host.Stepped(ToValue(f));
  const int32_t g = UpdateText(f, true);
  const int32_t typed = ParseText(m_host.ReadText());
  // A text beyond the range only gets clamped, without a step.
  if (typed == f || (typed >= std::min(f, g) && typed <= std::max(f, g))) {
    const Wide roomUp = static_cast<Wide>(m_max) - f;
    const Wide roomDown = static_cast<Wide>(m_min) - f;
    const Wide c = clicks;
    const Wide unit = static_cast<Wide>(m_scale) * Display();
    Wide s;
    if (c > 0 && c < roomUp)
      s = unit * c / m_up;
    else if (c < 0 && c > roomDown)
      s = unit * c / m_down;
    else
      s = c;  // so the extreme click counts reach the ends
    // Many divisions per unit on a coarse scale: at least one button unit.
    if (s == 0) s = c > 0 ? 1 : -1;

    auto text = [this](Wide x) { return FormatValue(Saturate<int64_t>(x)); };
    Wide step = s;
    if ((s > 0 && f >= 0) || (s < 0 && f < 0)) {
      // Away from zero: stop at the next grid point when it shows differently.
      const Wide m = f % s;
      if (m != 0 && text(f + s - m) != text(f)) step = s - m;
    } else {
      // Towards zero: the nearer grid point first.
      Wide o = f % s;
      if (o < 0) o = -o;
      if (s < 0) o = -o;
      if (o != 0 && text(f + o) != text(g)) step = o;
    }
    step = std::clamp(step, roomDown, roomUp);
    f = static_cast<int32_t>(f + step);
    m_host.Stepped(ToValue(f));
  }
  SetButtonValue(f);
}

void SpinModel::ButtonSpun(int32_t position) {
  int64_t clicks = static_cast<int64_t>(position) - m_lastReported;
  if (clicks == 0) {
    const int32_t typed = TextValueClamped();
    clicks = m_lastReported < typed ? -1 : m_lastReported > typed ? 1 : 0;
  }
  if (clicks != 0) {
    Step(clicks);
  } else {
    UpdateText(m_lastReported);
    MoveButton(m_position);
  }
}

void SpinModel::Wheel(int rotation) {
  if (rotation != 0) Step(rotation < 0 ? -1 : 1);
}

int32_t SpinModel::TextValueClamped() const { return Clamp(ParseText(m_host.ReadText())); }

int32_t SpinModel::Clamp(int64_t p) const {
  return static_cast<int32_t>(std::clamp<int64_t>(p, m_min, m_max));
}

void SpinModel::SetButtonValue(int32_t f) {
  MoveButton(f);
  const int32_t q = UpdateText(f);
  if (q != f) MoveButton(Clamp(q));
  m_host.Changed(GetValue());
}

// Every move of the position is also the last one reported, so the next
// click of the arrows is measured from here.
void SpinModel::MoveButton(int32_t position) {
  m_position = position;
  m_lastReported = position;
  m_host.ButtonStateChanged(m_min, m_max, m_position);
}

}  // namespace corvada
