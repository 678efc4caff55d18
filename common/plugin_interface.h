// Agreement between host and plug-in on the interface they speak.
//
// After loading a plug-in, the host asks it for the checksum of each interface
// revision and compares the answer with its own; only equal values count. The
// checksum covers the names and parameter types of the revision's functions, so
// a plug-in built against another signature list is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvada {

// Checksum of one interface revision's signature list (0 or 1). Any other
// revision has no items and gives the start value 0xFFFFFFFF.
[[nodiscard]] std::uint32_t ComputeInterfaceRevisionCrc(int revision);

// Name of the plug-in function with the given index (0-9), as passed to the
// plug-in's entry point; null for any other index.
[[nodiscard]] const char* PluginFunctionName(int index);

// Whether the file at path may be a plug-in of this build, judged from its
// bytes without loading it: a regular file of 4096 bytes to 1 GiB, an ELF
// shared object of this build's class, byte order and machine, whose dynamic
// symbol table exports a function DravoCallFunctionEx that the file defines.
// Never says why a file was refused; a truncated or hostile file is refused.
[[nodiscard]] bool IsPluginDllFile(const std::string& path);

// The build's own ELF class and machine, which IsPluginDllFile demands.
[[nodiscard]] bool IsElfOfThisBuild(bool is64Bit, bool littleEndian, std::uint16_t machine);

// Running checksum over signature items: CRC-32 (reflected, polynomial
// 0xEDB88320) continued item by item from 0xFFFFFFFF, the same as zlib's
// crc32(0xFFFFFFFF, all item bytes).
class InterfaceSignatureCrc {
 public:
  // A function name: only ASCII letters, digits and '_' count, lower-cased,
  // followed by a NUL byte.
  void AddName(std::string_view name);
  // A type text: blanks become '_', then as a name ("const uint32_t" adds
  // "const_uint32_t\0").
  void AddType(std::string_view type);
  // An integer item, big-endian in 2, 4 or 8 bytes, the fewest that hold it.
  void AddInteger(std::uint64_t value);
  // A 32-bit integer item: -1 is the four bytes FF FF FF FF, any other value
  // is taken as unsigned.
  void AddInteger32(std::int32_t value);

  [[nodiscard]] std::uint32_t value() const { return m_value; }

 private:
  void AddBytes(const std::uint8_t* bytes, std::size_t count);

  std::uint32_t m_value = 0xFFFFFFFFu;
};

}  // namespace corvada
