/*
 * Unwraps the sockets library's MacAddress parse into the engine's plain six-byte array.
 */
#include "engine/mac_address_text.h"

#include "common/sockets.h"

std::array<std::uint8_t, 6> ParseMacAddressBytes(std::string_view text) {
  return ParseMacAddress(text).bytes;
}
