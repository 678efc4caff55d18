// Hardware-address text for the engine. The foundation library's sockets
// header has a MacAddress type of its own, so the engine reaches its parser
// through this header instead of including both.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Six hex groups separated by ':' or '-', or one hex number below 2^48; any
// other text gives six zero bytes.
std::array<std::uint8_t, 6> ParseMacAddressBytes(std::string_view text);
