// The value arithmetic of the spin control, free of any window: an integer
// value shown as a decimal number (value / display denominator), held by the
// arrow button in finer "button units" (value x button scale) so that the whole
// range fits its 32-bit position. Parsing and formatting use the C locale.
// Every conversion saturates at the integer limits instead of wrapping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvada {

// x * to / from, with a zero from counted as 1: exact for equal denominators,
// rounded half away from zero when the ratio shrinks (after removing the
// common factor), truncated otherwise. Saturates at the result's limits.
int32_t RescaleValue(int64_t x, uint64_t from, uint64_t to);
int64_t RescaleValue64(int64_t x, uint64_t from, uint64_t to);

// What SetParameters takes and GetParameters gives back.
struct SpinParameters {
  uint32_t displayDenominator = 1;  // shown number = value / this
  int32_t fallback = 0;             // in shown units: the value of a text without digits
  uint32_t upDivisions = 1;         // arrow clicks per shown unit upwards (0 counts as 1)
  uint32_t downDivisions = 1;
  int minDecimals = 0;
  int maxDecimals = -1;   // -1: as many as the display denominator needs
  void* extra = nullptr;  // only stored and returned
};

class SpinModel {
 public:
  // What the arithmetic needs of the window it runs in.
  class Host {
   public:
    virtual ~Host() = default;
    virtual std::string ReadText() const = 0;  // UTF-8
    virtual void WriteText(const std::string& text) = 0;
    // The value (in value units) changed or was confirmed.
    virtual void Changed(int32_t value) = 0;
    // A step started from or ended at value (value units).
    virtual void Stepped(int32_t value) = 0;
    // The arrow button's range or position changed (button units).
    virtual void ButtonStateChanged(int32_t /*min*/, int32_t /*max*/, int32_t /*position*/) {}
  };

  explicit SpinModel(Host& host) : m_host(host) {}

  // Divisions of 0 become 1; the fallback is converted to button units.
  void SetParameters(const SpinParameters& parameters);
  SpinParameters GetParameters() const;

  // The range in value units, in either order; the button scale is chosen so
  // that the range fits the button's 32-bit position with room for stepping.
  void SetRange(int32_t a, int32_t b);
  int32_t GetMin() const;
  int32_t GetMax() const;
  // The button position in value units.
  int32_t GetValue() const;
  // Moves the button to value (clamped to the range) and rewrites the text;
  // with notify, reports Changed.
  void SetValue(int32_t value, bool notify);

  // Text to button units: the fallback for a text without digits; never fails.
  int32_t ParseText(std::string_view text) const;
  // Button units to the shown text.
  std::string FormatValue(int64_t buttonUnits) const;
  // Formats p and (unless checkOnly) writes it when the text differs; returns
  // what the formatted text parses back to.
  int32_t UpdateText(int32_t p, bool checkOnly = false);
  // After Enter, focus loss or a click on the arrows: takes the typed value
  // (clamped) and reports Changed when it differs from the shown value.
  // Returns whether the value changed.
  bool UpdateValueFromText();
  // Steps by clicks (positive up); the extreme values reach the ends.
  void Step(int64_t clicks);
  // The arrow button moved to position by itself (a click on an arrow).
  void ButtonSpun(int32_t position);
  // A wheel turn: one click in its direction.
  void Wheel(int rotation);

  int32_t ButtonMin() const { return m_min; }
  int32_t ButtonMax() const { return m_max; }
  int32_t ButtonPosition() const { return m_position; }
  uint32_t ButtonScale() const { return m_scale; }

 private:
  int32_t TextValueClamped() const;
  int32_t Clamp(int64_t p) const;
  void SetButtonValue(int32_t f);
  void MoveButton(int32_t position);
  int32_t ToValue(int64_t buttonUnits) const { return RescaleValue(buttonUnits, m_scale, 1); }
  uint32_t Display() const { return m_display ? m_display : 1; }

  Host& m_host;
  uint32_t m_display = 1;
  uint32_t m_scale = 1;    // button units per value unit, never 0
  int32_t m_fallback = 0;  // button units
  uint32_t m_up = 1;
  uint32_t m_down = 1;
  int m_minDecimals = 0;
  int m_maxDecimals = -1;
  void* m_extra = nullptr;
  int32_t m_min = 0;
  int32_t m_max = 100;
  int32_t m_position = 0;
  int32_t m_lastReported = 0;
};

}  // namespace corvada
