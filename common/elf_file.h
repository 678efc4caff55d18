// A read-only reader of ELF files (32 and 64 bit, either byte order) that
// never loads or runs them: the file version and the plug-in file check read
// what they need from the file's bytes.
//
// Every read is checked against the size of the image, so a truncated,
// corrupt or hostile file gives an error value and never reads past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_descriptor.h"

namespace corvada {

enum class ElfError {
  None = 0,
  CannotOpen,  // missing, unreadable, or not a regular file
  NotElf,      // no ELF magic, or a class, byte order or version we do not know
  Truncated,   // a header or table runs past the end of the file
  Malformed,   // sizes, indexes or names that make no sense
};

struct ElfSection {
  std::string name;
  std::uint32_t type = 0;  // SHT_*
  std::uint64_t flags = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t link = 0;
  std::uint64_t entrySize = 0;
};

struct ElfSymbol {
  std::string name;
  std::uint8_t type = 0;        // STT_* (FUNC, OBJECT, ...)
  std::uint8_t binding = 0;     // STB_* (LOCAL, GLOBAL, WEAK)
  std::uint8_t visibility = 0;  // STV_* (DEFAULT, HIDDEN, ...)
  bool defined = false;         // false for a symbol the file imports
  std::uint64_t value = 0;
  std::uint64_t size = 0;
};

class ElfFile {
 public:
  ElfFile() = default;
  ElfFile(ElfFile&&) noexcept = default;
  ElfFile& operator=(ElfFile&&) noexcept = default;

  // Reads the header and section table of a regular file; the rest is read on
  // request. Any earlier content of this object is dropped first.
  [[nodiscard]] ElfError OpenFile(const std::string& path);
  // The same over bytes in memory.
  [[nodiscard]] ElfError OpenImage(std::vector<std::uint8_t> image);

  [[nodiscard]] bool IsOpen() const { return m_open; }
  [[nodiscard]] bool Is64Bit() const { return m_is64; }
  [[nodiscard]] bool IsLittleEndian() const { return m_little; }
  [[nodiscard]] std::uint16_t type() const { return m_type; }        // ET_* (EXEC, DYN, ...)
  [[nodiscard]] std::uint16_t machine() const { return m_machine; }  // EM_* (X86_64, 386, ...)
  [[nodiscard]] std::uint64_t fileSize() const { return m_size; }    // bytes of the file or image
  [[nodiscard]] const std::vector<ElfSection>& sections() const { return m_sections; }

  // The first section of that name, or null.
  [[nodiscard]] const ElfSection* FindSection(std::string_view name) const;

  // The bytes of a section. Nothing for a section without bytes in the file
  // (SHT_NOBITS) or one that runs past the end of the file.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> ReadSection(const ElfSection& section) const;
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> ReadSection(std::string_view name) const;

  // The dynamic symbol table (.dynsym). Empty when the file has none; nothing
  // when it is damaged.
  [[nodiscard]] std::optional<std::vector<ElfSymbol>> DynamicSymbols() const;
  // The dynamic symbol of that name, defined or not.
  [[nodiscard]] std::optional<ElfSymbol> FindDynamicSymbol(std::string_view name) const;
  // Whether the file exports a function of that name that it defines itself,
  // with global binding and default or protected visibility: what dlsym
  // would find in it.
  [[nodiscard]] bool HasDefinedGlobalFunction(std::string_view name) const;

 private:
  [[nodiscard]] ElfError Parse();
  [[nodiscard]] bool ReadAt(std::uint64_t offset, std::size_t size, std::uint8_t* out) const;
  [[nodiscard]] std::uint16_t U16(const std::uint8_t* p) const;
  [[nodiscard]] std::uint32_t U32(const std::uint8_t* p) const;
  [[nodiscard]] std::uint64_t U64(const std::uint8_t* p) const;
  // Reads one word of the file's class (4 or 8 bytes) and advances p.
  std::uint64_t Word(const std::uint8_t*& p) const;
  // The NUL-terminated text at offset in a string table.
  [[nodiscard]] static std::optional<std::string> StringAt(const std::vector<std::uint8_t>& table,
                                                           std::uint64_t offset);

  FileDescriptor m_fd;                // read from here when opened by path,
  std::vector<std::uint8_t> m_image;  // else from here
  std::uint64_t m_size = 0;
  bool m_open = false;
  bool m_is64 = false;
  bool m_little = true;
  std::uint16_t m_type = 0;
  std::uint16_t m_machine = 0;
  std::vector<ElfSection> m_sections;
};

}  // namespace corvada
