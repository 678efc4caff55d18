// A network printer's hardware address.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvada {

struct MacAddress {
  std::array<std::uint8_t, 6> bytes{};
  [[nodiscard]] bool IsSet() const;
  friend bool operator==(const MacAddress&, const MacAddress&) = default;
};

// Six hexadecimal groups of at most 255 separated by ':' or '-' (mixed is
// fine), or without separators one hexadecimal number below 2^48, its six low
// bytes most significant first. Any other text gives six zero bytes.
[[nodiscard]] MacAddress ParseMacAddress(std::string_view text);

// "%02X:%02X:%02X:%02X:%02X:%02X".
[[nodiscard]] std::string FormatMacAddress(const MacAddress& mac);

}  // namespace corvada
