// The layout report's texts: UTF-8 with every byte outside a few safe
// characters written as %XX.
#pragma once

#include <string>

namespace corvada {

inline std::string DecodeReportText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace corvada
