/*
 * Reads a hardware address from separated hex groups or from one bare hex number, writes it back
 * as six colon-separated upper-case pairs, and tells whether any byte is nonzero. ParseMacAddress
 * fills a local array and copies it into the result only when the whole text was accepted, so
 * every rejected text gives six zero bytes.
 */
#include "common/mac_address.h"

#include <cstdio>

#include "common/text.h"

namespace corvada {

namespace {

// A whole text of hexadecimal digits; false when empty, when anything else is
// in it, or when it would not fit into 64 bits.
bool ParseHexStrict(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (char ch : text) {
    bool valid = false;
    int digit = HexDigitValue(ch, &valid);
    if (!valid) return false;
    // Above 2^60 - 1 a shift by four would drop high bits, so such a number with one more digit is
    // refused rather than wrapped.
    if (value > (UINT64_MAX >> 4)) return false;
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return true;
}

}  // namespace

bool MacAddress::IsSet() const {
  for (std::uint8_t byte : bytes)
    if (byte != 0) return true;
  return false;
}

MacAddress ParseMacAddress(std::string_view text) {
  MacAddress result;
  if (text.empty()) return result;
  std::array<std::uint8_t, 6> bytes{};
  if (text.find_first_of(":-") == std::string_view::npos) {
    std::uint64_t value = 0;
    // Example: "0011223344AA" gives 0x0011223344AA; the loop puts its low byte 0xAA in bytes[5]
    // and 0x00 in bytes[0].
    if (!ParseHexStrict(text, value) || value >= (std::uint64_t{1} << 48)) return result;
    for (int i = 5; i >= 0; --i) {
      bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xFF);
      value >>= 8;
    }
  } else {
    std::size_t group = 0;
    std::size_t start = 0;
    for (;;) {
      std::size_t end = text.find_first_of(":-", start);
      std::string_view part = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
      std::uint64_t value = 0;
      // An empty last group also rejects a separator at the end.
      if (group >= 6 || !ParseHexStrict(part, value) || value > 0xFF) return result;
      // group is below 6 here, as the test above refuses a seventh group before it is stored.
      bytes[group++] = static_cast<std::uint8_t>(value);
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    // Fewer than six groups, such as "aa:bb", give the zero address.
    if (group != 6) return result;
  }
  result.bytes = bytes;
  return result;
}

std::string FormatMacAddress(const MacAddress& mac) {
  // Six pairs and five colons are seventeen characters, plus the NUL.
  char buffer[18];
  std::snprintf(buffer, sizeof buffer, "%02X:%02X:%02X:%02X:%02X:%02X", mac.bytes[0], mac.bytes[1],
                mac.bytes[2], mac.bytes[3], mac.bytes[4], mac.bytes[5]);
  return buffer;
}

}  // namespace corvada
