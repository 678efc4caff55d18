#include "controls/spin_model.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace corvada {

namespace {

constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

// The window side of the model: a text and the events it was told about.
struct FakeHost : SpinModel::Host {
  std::string text;
  std::vector<int32_t> changed;
  std::vector<int32_t> stepped;
  int writes = 0;

  std::string ReadText() const override { return text; }
  void WriteText(const std::string& t) override {
    text = t;
    ++writes;
  }
  void Changed(int32_t value) override { changed.push_back(value); }
  void Stepped(int32_t value) override { stepped.push_back(value); }
};

struct Spin {
  FakeHost host;
  SpinModel model{host};

  Spin(int32_t lo, int32_t hi, uint32_t display = 1, uint32_t up = 1) {
    SpinParameters p;
    p.displayDenominator = display;
    p.upDivisions = up;
    model.SetParameters(p);
    model.SetRange(lo, hi);
  }
  // Types text and returns the value an action leaves.
  int32_t After(const std::string& typed, int64_t clicks) {
    host.text = typed;
    model.Step(clicks);
    return model.GetValue();
  }
};

// ---- Conversions ----

struct RescaleCase {
  int64_t x;
  uint64_t from, to;
  int32_t expected32;
  int64_t expected64;
};

TEST(RescaleValue, RoundsWhenShrinkingAndSaturates) {
  const RescaleCase cases[] = {
      {125, 10, 1, 13, 13},     // half away from zero
      {-125, 10, 1, -13, -13},  //
      {124, 10, 1, 12, 12},
      {7, 0, 1, 7, 7},  // a zero source counts as 1
      {5, 3, 3, 5, 5},
      {3, 2, 3, 4, 4},  // growing truncates
      {6, 4, 2, 3, 3},  // common factor removed first
      {5, 1, 0, 0, 0},  // a zero target gives 0, never a division by zero
      {kMax32, 1, 2, kMax32, 2LL * kMax32},
      {kMin32, 1, 2, kMin32, 2LL * kMin32},
      {kMin64, 1, 1, kMin32, kMin64},
      {kMin64, 1, 0xFFFFFFFFu, kMin32, kMin64},
      {kMax64, 1, 0xFFFFFFFFFFFFFFFFull, kMax32, kMax64},
      {kMin64, 3, 1, kMin32, -3074457345618258603LL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.from << "->" << c.to);
    EXPECT_EQ(RescaleValue(c.x, c.from, c.to), c.expected32);
    EXPECT_EQ(RescaleValue64(c.x, c.from, c.to), c.expected64);
  }
}

// ---- Text to value ----

struct ParseCase {
  const char* text;  // UTF-8
  uint32_t display;
  int32_t expected;  // button units at scale 1
};

TEST(SpinModel, ParsesTypedText) {
  const ParseCase cases[] = {
      {"12,5", 10, 125},
      {"12.5", 10, 125},
      {"--3", 1, 3},
      {"-3", 1, -3},
      {"3-", 1, 3},
      {"7abc", 1, 7},
      {".5", 10, 5},
      {"1.2.3", 10, 12},  // a second separator ends the number
      {"0.05", 10, 1},    // half up
      {"0.04", 10, 0},
      {"-0.05", 10, -1},
      {"1.9999999999", 1, 2},  // only nine decimals count
      {"0", 1, 0},
      {"00000", 1, 0},
      {"0000000000012", 1, 12},  // leading zeros are no digits of the limit
      {"1234567890", 1, 1234567890},
      {"-2147483648", 1, kMin32},
      {"2147483648", 1, kMax32},
      {"12345678901", 1, kMax32},  // an eleventh digit overflows
      {"-12345678901", 1, kMin32},
      {"99999999999999999999999", 1, kMax32},
      {"214748364.8", 10, kMax32},          // fits the digits, not the 32 bits
      {"\xEF\xBC\x91\xEF\xBC\x92", 1, 12},  // full-width digits
      {"\xEF\xBC\x8D\xEF\xBC\x95", 1, -5},  // full-width minus
      {"\xE6\xBC\xA2", 1, 42},              // a letter: no digit, fallback
      {"", 1, 42},
      {"abc", 1, 42},
      {"-", 1, 42},
      {".", 1, 42},
      {"\xFF\xFE", 1, 42},  // not UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FakeHost host;
    SpinModel model(host);
    SpinParameters p;
    p.displayDenominator = c.display;
    p.fallback = 42;  // the fallback cases all show whole units
    model.SetParameters(p);
    EXPECT_EQ(model.ParseText(c.text), c.expected);
  }
}

TEST(SpinModel, FallbackIsAShownNumber) {
  Spin spin(0, 1000, 10);
  SpinParameters p = spin.model.GetParameters();
  p.fallback = 5;
  p.upDivisions = 0;
  p.downDivisions = 0;
  spin.model.SetParameters(p);
  // 5 shown is the value 50, whatever the button scale.
  spin.host.text = "";
  spin.model.UpdateValueFromText();
  EXPECT_EQ(spin.model.GetValue(), 50);
  EXPECT_EQ(spin.host.text, "5");
  const SpinParameters back = spin.model.GetParameters();
  EXPECT_EQ(back.fallback, 5);
  EXPECT_EQ(back.upDivisions, 1u);
  EXPECT_EQ(back.downDivisions, 1u);
  // A new range keeps it.
  spin.model.SetRange(-100, 100000);
  EXPECT_EQ(spin.model.GetParameters().fallback, 5);
}

// ---- Value to text ----

struct FormatCase {
  uint32_t display;
  int minDecimals, maxDecimals;
  int64_t value;
  const char* expected;
};

TEST(SpinModel, FormatsInTheCLocale) {
  const FormatCase cases[] = {
      {10, 0, -1, 125, "12.5"},
      {10, 0, -1, 120, "12"},
      {10, 2, -1, 120, "12.0"},  // the minimum is capped by what D needs
      {100, 0, -1, 1205, "12.05"},
      {100, 0, -1, 1250, "12.5"},
      {100, 2, -1, 1250, "12.50"},
      {100, 0, 0, 1250, "13"},
      {1, 0, -1, -7, "-7"},
      {10, 0, -1, -4, "-0.4"},
      {10, 0, 0, -4, "0"},  // no "-0"
      {10, 0, 0, -5, "-1"},
      {1, 0, -1, kMin32, "-2147483648"},
      {1, 0, -1, kMax32, "2147483647"},
      {1000000000, 0, -1, kMax32, "2.147483647"},
      {1000000000, 0, -1, kMin32, "-2.147483648"},
      {0, 0, -1, 5, "5"},  // a zero denominator counts as 1
      {0xFFFFFFFFu, 0, -1, 1, "0"},
      {10, 12, 12, 125, "12.500000000"},  // decimals are capped at nine
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << "/" << c.display);
    FakeHost host;
    SpinModel model(host);
    SpinParameters p;
    p.displayDenominator = c.display;
    p.minDecimals = c.minDecimals;
    p.maxDecimals = c.maxDecimals;
    model.SetParameters(p);
    EXPECT_EQ(model.FormatValue(c.value), c.expected);
  }
}

// ---- Range and button scale ----

struct RangeCase {
  int32_t a, b;
  uint32_t display;
  uint32_t scale;
  int32_t min, max;
};

TEST(SpinModel, RangeChoosesAButtonScaleThatFits) {
  const RangeCase cases[] = {
      {1, 10000, 1, 71582, 1, 10000},
      {10000, 1, 1, 71582, 1, 10000},  // either order
      {0, 0, 1, 715827882, 0, 1},      // an empty range becomes 0..1
      {0, 10000, 100, 10000, 0, 10000},
      {kMin32, kMax32, 1, 1, kMin32, kMax32},  // the scale would be 0
      {0, 1000000000, 1000000, 1, 0, 1000000000},
      {kMin32, kMin32, 1, 1, kMin32, kMin32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ".." << c.b << " D=" << c.display);
    Spin spin(c.a, c.b, c.display);
    EXPECT_EQ(spin.model.ButtonScale(), c.scale);
    EXPECT_EQ(spin.model.GetMin(), c.min);
    EXPECT_EQ(spin.model.GetMax(), c.max);
    EXPECT_LE(spin.model.ButtonMin(), spin.model.ButtonMax());
  }
}

TEST(SpinModel, NewRangeKeepsAndClampsTheValue) {
  Spin spin(0, 100);
  spin.model.SetValue(40, false);
  spin.model.SetRange(0, 5000);
  EXPECT_EQ(spin.model.GetValue(), 40);
  spin.model.SetRange(50, 60);
  EXPECT_EQ(spin.model.GetValue(), 50);
  spin.model.SetValue(1000, false);
  EXPECT_EQ(spin.model.GetValue(), 60);
  EXPECT_EQ(spin.host.text, "60");
}

// ---- Stepping ----

struct StepCase {
  const char* name;
  int32_t lo, hi;
  uint32_t display, up;
  const char* typed;
  int64_t clicks;
  int32_t value;
  const char* shown;
};

TEST(SpinModel, StepsSnapToTheGridAndReachTheEnds) {
  const StepCase cases[] = {
      {"UpFromFive", 1, 10000, 1, 1, "5", 1, 6, "6"},
      {"DownFromFive", 1, 10000, 1, 1, "5", -1, 4, "4"},
      {"PageUpSnapsToTens", 1, 10000, 1, 1, "5", 10, 10, "10"},
      {"PageUpOnTheGrid", 1, 10000, 1, 1, "10", 10, 20, "20"},
      {"CtrlHome", 1, 10000, 1, 1, "5", kMax64, 10000, "10000"},
      {"CtrlEnd", 1, 10000, 1, 1, "5", kMin64, 1, "1"},
      {"UpAtTheTop", 1, 10, 1, 1, "10", 1, 10, "10"},
      {"UpSnapsToTheNextGridPoint", 0, 1000, 10, 1, "12.3", 1, 130, "13"},
      {"DownSnapsTowardsZero", 0, 1000, 10, 1, "12.3", -1, 120, "12"},
      {"UpTowardsZero", -1000, 1000, 10, 1, "-12.3", 1, -120, "-12"},
      {"DownAwayFromZero", -1000, 1000, 10, 1, "-12.3", -1, -130, "-13"},
      {"OnTheGrid", -1000, 1000, 10, 1, "-12", 1, -110, "-11"},
      {"UpDivisions", 0, 10000, 100, 4, "1", 1, 125, "1.25"},
      {"TypedBeyondOnlyClamps", 1, 10, 1, 1, "50", 1, 10, "10"},
      {"TypedBelowOnlyClamps", 1, 10, 1, 1, "-50", -1, 1, "1"},
      {"EmptyUsesFallback", 0, 100, 1, 1, "", 1, 1, "1"},
      {"WholeIntegerRange", kMin32, kMax32, 1, 1, "0", 1, 1, "1"},
      {"WholeRangeToTheTop", kMin32, kMax32, 1, 1, "0", kMax64, kMax32, "2147483647"},
      {"WholeRangeToTheBottom", kMin32, kMax32, 1, 1, "0", kMin64, kMin32, "-2147483648"},
      {"MostNegativeStaysPut", kMin32, kMax32, 1, 1, "-2147483648", -1, kMin32, "-2147483648"},
      {"MostNegativeStepsUp", kMin32, kMax32, 1, 1, "-2147483648", 1, kMin32 + 1, "-2147483647"},
      {"CoarseScaleManyDivisions", kMin32, kMax32, 1, 1000, "7", 1, 8, "8"},
      {"ZeroScale", 0, 100, 0, 1, "7", 1, 8, "8"},
      {"FullWidthDigits", 0, 100, 1, 1, "\xEF\xBC\x91\xEF\xBC\x92", 1, 13, "13"},
      {"LeadingZeros", 0, 100, 1, 1, "0007", 1, 8, "8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Spin spin(c.lo, c.hi, c.display, c.up);
    EXPECT_EQ(spin.After(c.typed, c.clicks), c.value);
    EXPECT_EQ(spin.host.text, c.shown);
    // Every step confirms the value once.
    ASSERT_EQ(spin.host.changed.size(), 1u);
    EXPECT_EQ(spin.host.changed.back(), c.value);
  }
}

TEST(SpinModel, StepReportsWhereItStartedAndEnded) {
  Spin spin(1, 10000);
  spin.After("5", 1);
  EXPECT_EQ(spin.host.stepped, (std::vector<int32_t>{5, 6}));
  // An out-of-range text is only clamped: no second report.
  spin.host.stepped.clear();
  spin.After("99999", 1);
  EXPECT_EQ(spin.host.stepped, (std::vector<int32_t>{10000}));
  // No clicks, nothing at all.
  spin.host.changed.clear();
  spin.model.Step(0);
  EXPECT_TRUE(spin.host.changed.empty());
}

TEST(SpinModel, ConfirmingTextReportsOnlyChanges) {
  Spin spin(1, 100);
  spin.model.SetValue(5, false);
  EXPECT_EQ(spin.host.text, "5");
  // Enter on the unchanged value.
  EXPECT_FALSE(spin.model.UpdateValueFromText());
  EXPECT_TRUE(spin.host.changed.empty());
  // A typed value beyond the range is clamped and the text rewritten.
  spin.host.text = "500";
  EXPECT_TRUE(spin.model.UpdateValueFromText());
  EXPECT_EQ(spin.model.GetValue(), 100);
  EXPECT_EQ(spin.host.text, "100");
  EXPECT_EQ(spin.host.changed, (std::vector<int32_t>{100}));
  // The same value written differently is no change, but is rewritten.
  spin.host.text = "0100";
  EXPECT_FALSE(spin.model.UpdateValueFromText());
  EXPECT_EQ(spin.host.text, "100");
}

TEST(SpinModel, ArrowClicksAreMeasuredFromTheLastPosition) {
  Spin spin(0, 10);
  spin.model.SetValue(5, false);
  const int32_t scale = static_cast<int32_t>(spin.model.ButtonScale());
  // The button moved one unit up by itself: one click.
  spin.model.ButtonSpun(spin.model.ButtonPosition() + 1);
  EXPECT_EQ(spin.model.GetValue(), 6);
  EXPECT_EQ(spin.model.ButtonPosition(), 6 * scale);
  spin.model.ButtonSpun(spin.model.ButtonPosition() - 1);
  EXPECT_EQ(spin.model.GetValue(), 5);
  // At the top the button cannot move: with the text on the value nothing happens.
  spin.model.SetValue(10, false);
  spin.host.changed.clear();
  spin.model.ButtonSpun(spin.model.ButtonPosition());
  EXPECT_EQ(spin.model.GetValue(), 10);
  EXPECT_TRUE(spin.host.changed.empty());
  // Wheel turns are single clicks.
  spin.model.Wheel(-120);
  EXPECT_EQ(spin.model.GetValue(), 9);
  spin.model.Wheel(240);
  EXPECT_EQ(spin.model.GetValue(), 10);
}

}  // namespace

}  // namespace corvada
