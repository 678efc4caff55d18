/*
 * Reads a binary's version from its .fileversion ELF section without loading the binary, and
 * orders versions. The section and the bytes read must each be exactly one QvFixedFileInfo. Words
 * are decoded in the binary's own byte order, and the signature is checked before the file-version
 * words are split into four 16-bit parts.
 */
#include "common/file_version.h"

#include <tuple>

#include "common/elf_file.h"

namespace corvada {

bool FileVersion::IsNewerThan(const FileVersion& other) const {
  return std::tie(major, minor, build, revision) >
         std::tie(other.major, other.minor, other.build, other.revision);
}

bool GetFileVersion(const std::string& path, FileVersion& out) {
  if (path.empty()) return false;
  ElfFile elf;
  if (elf.OpenFile(path) != ElfError::None) return false;
  const ElfSection* section = elf.FindSection(".fileversion");
  if (!section || section->size != sizeof(QvFixedFileInfo)) return false;
  auto bytes = elf.ReadSection(*section);
  if (!bytes || bytes->size() != sizeof(QvFixedFileInfo)) return false;
  // The record is in the binary's byte order, which need not be ours.
  auto word = [&](std::size_t index) {
    const std::uint8_t* p = bytes->data() + index * 4;
    return elf.IsLittleEndian() ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                      std::uint32_t(p[3]) << 24
                                : std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16 |
                                      std::uint32_t(p[0]) << 24;
  };
  if (word(0) != kFileVersionSignature) return false;
  // Words 2 and 3 are the file-version halves; the product version and later fields are not read.
  // For ms 0x00020005 the result is major 2, minor 5.
  const std::uint32_t ms = word(2), ls = word(3);
  out = FileVersion{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms & 0xFFFF),
                    static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls & 0xFFFF)};
  return true;
}

}  // namespace corvada
