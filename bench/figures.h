// What the benchmarks compute their figures with.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace corvada {

// Converts a steady-clock duration to floating-point seconds, so a duration of 1500 ms gives 1.5.
inline double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// 0 for no values.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  // The vector is taken by value, so sorting leaves the caller's figures in their order; an even
  // count averages the two middle values: {1, 3, 5, 7} gives (3 + 5) / 2 = 4.
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The format must take exactly one double; snprintf cuts the text at 63 characters.
inline std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace corvada
