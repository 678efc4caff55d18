/*
 * Implements ElfFile. OpenFile and OpenImage first reset the object, record the size of the source
 * and call Parse, which reads the identification bytes, the file header and every section header,
 * then names the sections from the section-name string table. Any failure resets the object again.
 * All byte access goes through ReadAt, which checks the range against m_size and then copies from
 * the in-memory image or preads from the descriptor, so one parser serves both sources. U16, U32,
 * U64 and Word decode fields in the byte order and class that Parse stores in m_little and m_is64,
 * so they only mean something after those are set. The symbol lookups read .dynsym and its string
 * table anew on every call.
 */
#include "common/elf_file.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvada {

namespace {

// No table this reader needs comes near this size; a header that claims more
// is damaged, and refusing it keeps a hostile file from costing much memory.
constexpr std::uint64_t kMaxTableBytes = 64ull << 20;

// Sizes of the file header, section header and symbol entry for each ELF class, as the format
// fixes them.
constexpr std::size_t kHeaderSize32 = 52;
constexpr std::size_t kHeaderSize64 = 64;
constexpr std::size_t kSectionHeaderSize32 = 40;
constexpr std::size_t kSectionHeaderSize64 = 64;
constexpr std::size_t kSymbolSize32 = 16;
constexpr std::size_t kSymbolSize64 = 24;

// Whether [offset, offset + size) lies inside a file of total bytes.
bool Fits(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
  // The test is written as size <= total - offset, not offset + size <= total, so a huge size
  // cannot wrap around, and the first test keeps the subtraction from going below zero. Example:
  // offset 10, size 5 and total 12 give 5 <= 2, which is false.
  return offset <= total && size <= total - offset;
}

}  // namespace

ElfError ElfFile::OpenFile(const std::string& path) {
  *this = ElfFile();
  // A path that is missing, unreadable or not a regular file leaves m_fd invalid and is reported
  // as CannotOpen.
  m_fd = OpenRegularFileForReading(path);
  struct stat st {};
  if (!m_fd.valid() || ::fstat(m_fd.get(), &st) != 0) {
    m_fd.Reset();
    return ElfError::CannotOpen;
  }
  // The size is taken once and every range check uses it, so a file that shrinks later shows up as
  // a failed pread, never as a read past this size.
  m_size = static_cast<std::uint64_t>(st.st_size);
  ElfError error = Parse();
  if (error != ElfError::None) *this = ElfFile();
  return error;
}

ElfError ElfFile::OpenImage(std::vector<std::uint8_t> image) {
  *this = ElfFile();
  m_image = std::move(image);
  m_size = m_image.size();
  ElfError error = Parse();
  if (error != ElfError::None) *this = ElfFile();  // a failed open leaves nothing half read
  return error;
}

bool ElfFile::ReadAt(std::uint64_t offset, std::size_t size, std::uint8_t* out) const {
  if (!Fits(offset, size, m_size)) return false;
  // An invalid descriptor means the bytes are in m_image. On an object that was never opened,
  // m_size is 0, so only empty reads get past Fits.
  if (!m_fd.valid()) {
    if (size) std::memcpy(out, m_image.data() + offset, size);
    return true;
  }
  // pread may return fewer bytes than asked for, and EINTR retries, so the loop runs until size
  // reaches zero.
  while (size > 0) {
    ssize_t n = ::pread(m_fd.get(), out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the file shrank under us
    out += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::uint16_t ElfFile::U16(const std::uint8_t* p) const {
  // Example: the bytes 0x34 0x12 give 0x1234 in a little-endian file and 0x3412 in a big-endian
  // one.
  return m_little ? static_cast<std::uint16_t>(p[0] | p[1] << 8)
                  : static_cast<std::uint16_t>(p[1] | p[0] << 8);
}

std::uint32_t ElfFile::U32(const std::uint8_t* p) const {
  std::uint32_t v = 0;
  // Byte i of the value is p[i] in little-endian order and p[3 - i] in big-endian order; for
  // example, the big-endian bytes 00 00 01 02 give 0x0102.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[m_little ? i : 3 - i]) << (8 * i);
  return v;
}

std::uint64_t ElfFile::U64(const std::uint8_t* p) const {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[m_little ? i : 7 - i]) << (8 * i);
  return v;
}

std::uint64_t ElfFile::Word(const std::uint8_t*& p) const {
  std::uint64_t v = m_is64 ? U64(p) : U32(p);
  p += m_is64 ? 8 : 4;
  return v;
}

std::optional<std::string> ElfFile::StringAt(const std::vector<std::uint8_t>& table, std::uint64_t offset) {
  // An offset past the table, or text with no NUL before the table ends, gives nothing, so a name
  // never runs past its table.
  if (offset >= table.size()) return std::nullopt;
  const auto* begin = table.data() + offset;
  const void* end = std::memchr(begin, 0, table.size() - offset);
  if (!end) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(begin), static_cast<const std::uint8_t*>(end) - begin);
}

ElfError ElfFile::Parse() {
  std::uint8_t header[kHeaderSize64] = {};
  // The magic is checked before the identification length, so a file that is too short for the
  // magic or lacks it is NotElf, while one that has the magic but is cut short is Truncated.
  if (m_size < SELFMAG || !ReadAt(0, SELFMAG, header) || std::memcmp(header, ELFMAG, SELFMAG) != 0)
    return ElfError::NotElf;
  if (m_size < EI_NIDENT) return ElfError::Truncated;
  if (!ReadAt(0, EI_NIDENT, header)) return ElfError::Truncated;
  if (header[EI_CLASS] != ELFCLASS32 && header[EI_CLASS] != ELFCLASS64) return ElfError::NotElf;
  if (header[EI_DATA] != ELFDATA2LSB && header[EI_DATA] != ELFDATA2MSB) return ElfError::NotElf;
  if (header[EI_VERSION] != EV_CURRENT) return ElfError::NotElf;
  m_is64 = header[EI_CLASS] == ELFCLASS64;
  m_little = header[EI_DATA] == ELFDATA2LSB;
  const std::size_t headerSize = m_is64 ? kHeaderSize64 : kHeaderSize32;
  // The header is read again now that the class is known; a 32-bit file fills only 52 bytes of the
  // 64-byte buffer.
  if (!ReadAt(0, headerSize, header)) return ElfError::Truncated;

  const std::uint8_t* p = header + EI_NIDENT;
  m_type = U16(p);
  m_machine = U16(p + 2);
  p += 8;   // type, machine, version
  Word(p);  // entry
  Word(p);  // program header offset
  // Word reads 4 or 8 bytes, so the same walk follows both layouts: shoff is at byte 40 in a
  // 64-bit header and at byte 32 in a 32-bit one.
  const std::uint64_t shoff = Word(p);
  p += 4 + 2 + 2 + 2;  // flags, header size, program header entry size and count
  const std::uint64_t shentsize = U16(p);
  std::uint64_t shnum = U16(p + 2);
  std::uint64_t shstrndx = U16(p + 4);

  if (shoff == 0) {  // no section table: nothing to name or read
    m_open = true;
    return ElfError::None;
  }
  const std::size_t minEntry = m_is64 ? kSectionHeaderSize64 : kSectionHeaderSize32;
  // Larger entries are accepted, and readHeader uses only their leading fields. The minimum also
  // keeps shentsize from being zero in the division below.
  if (shentsize < minEntry) return ElfError::Malformed;

  std::vector<std::uint8_t> entry(shentsize);
  // Decodes one section header into out. The name offset is returned on its own, since names can
  // only be resolved after the string table is read.
  auto readHeader = [&](std::uint64_t index, ElfSection& out, std::uint32_t& nameOffset) {
    if (!ReadAt(shoff + index * shentsize, entry.size(), entry.data())) return false;
    const std::uint8_t* q = entry.data();
    nameOffset = U32(q);
    out.type = U32(q + 4);
    q += 8;
    out.flags = Word(q);
    Word(q);  // address
    out.offset = Word(q);
    out.size = Word(q);
    out.link = U32(q);
    q += 8;   // link, info
    Word(q);  // alignment
    out.entrySize = Word(q);
    return true;
  };

  // Files with very many sections keep the real count and string-table index
  // in the first section header.
  if (shnum == 0 || shstrndx == SHN_XINDEX) {
    ElfSection first;
    std::uint32_t unused = 0;
    if (!readHeader(0, first, unused)) return ElfError::Truncated;
    // When the header's count is 0, the real count is taken from the size field of section 0.
    if (shnum == 0) shnum = first.size;
    if (shstrndx == SHN_XINDEX) shstrndx = first.link;
  }
  // Dividing instead of multiplying keeps shnum * shentsize from overflowing. Example: with
  // 64-byte entries, at most 1048576 sections pass.
  if (shnum > kMaxTableBytes / shentsize) return ElfError::Malformed;
  if (!Fits(shoff, shnum * shentsize, m_size)) return ElfError::Truncated;

  std::vector<std::uint32_t> nameOffsets(shnum);
  m_sections.resize(shnum);
  for (std::uint64_t i = 0; i < shnum; ++i)
    if (!readHeader(i, m_sections[i], nameOffsets[i])) return ElfError::Truncated;

  // Without a name table, every section keeps an empty name.
  if (shstrndx != SHN_UNDEF) {
    if (shstrndx >= shnum) return ElfError::Malformed;
    const ElfSection& names = m_sections[shstrndx];
    // A SHT_NOBITS section has no bytes in the file, and the size cap keeps a damaged header from
    // causing a huge allocation.
    if (names.type == SHT_NOBITS || names.size > kMaxTableBytes) return ElfError::Malformed;
    auto table = ReadSection(names);
    if (!table) return ElfError::Truncated;
    for (std::uint64_t i = 0; i < shnum; ++i) {
      auto name = StringAt(*table, nameOffsets[i]);
      // A single bad name offset fails the whole open.
      if (!name) return ElfError::Malformed;
      m_sections[i].name = std::move(*name);
    }
  }
  m_open = true;
  return ElfError::None;
}

const ElfSection* ElfFile::FindSection(std::string_view name) const {
  for (const ElfSection& section : m_sections)
    if (section.name == name) return &section;
  return nullptr;
}

std::optional<std::vector<std::uint8_t>> ElfFile::ReadSection(const ElfSection& section) const {
  // The range is checked before the vector is allocated, so a section that claims more bytes than
  // the file has costs no memory.
  if (section.type == SHT_NOBITS || !Fits(section.offset, section.size, m_size)) return std::nullopt;
  std::vector<std::uint8_t> bytes(section.size);
  if (!ReadAt(section.offset, bytes.size(), bytes.data())) return std::nullopt;
  return bytes;
}

std::optional<std::vector<std::uint8_t>> ElfFile::ReadSection(std::string_view name) const {
  const ElfSection* section = FindSection(name);
  if (!section) return std::nullopt;
  return ReadSection(*section);
}

std::optional<std::vector<ElfSymbol>> ElfFile::DynamicSymbols() const {
  std::vector<ElfSymbol> symbols;
  // A closed object gives nothing, which differs from the empty list of an open file that has no
  // .dynsym.
  if (!m_open) return std::nullopt;
  const ElfSection* table = nullptr;
  // The loop keeps assigning, so the last SHT_DYNSYM section wins.
  for (const ElfSection& section : m_sections)
    if (section.type == SHT_DYNSYM) table = &section;
  if (!table) return symbols;

  const std::size_t minEntry = m_is64 ? kSymbolSize64 : kSymbolSize32;
  // An entry size of 0 falls back to the size for the class; a larger stride skips padding after
  // the fields that are read.
  const std::uint64_t stride = table->entrySize ? table->entrySize : minEntry;
  if (stride < minEntry || table->size > kMaxTableBytes || table->link >= m_sections.size())
    return std::nullopt;
  const ElfSection& stringSection = m_sections[table->link];
  if (stringSection.type != SHT_STRTAB || stringSection.size > kMaxTableBytes) return std::nullopt;
  auto bytes = ReadSection(*table);
  auto strings = ReadSection(stringSection);
  if (!bytes || !strings) return std::nullopt;

  // Trailing bytes that do not make a whole entry are ignored: a 50-byte table with 24-byte
  // entries gives 2 symbols.
  const std::uint64_t count = bytes->size() / stride;
  symbols.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* q = bytes->data() + i * stride;
    ElfSymbol symbol;
    std::uint8_t info = 0, other = 0;
    std::uint16_t shndx = 0;
    // The two classes order the fields differently: 64-bit entries put info, other and shndx
    // before value and size, and 32-bit entries put them after.
    if (m_is64) {
      info = q[4];
      other = q[5];
      shndx = U16(q + 6);
      symbol.value = U64(q + 8);
      symbol.size = U64(q + 16);
    } else {
      symbol.value = U32(q + 4);
      symbol.size = U32(q + 8);
      info = q[12];
      other = q[13];
      shndx = U16(q + 14);
    }
    auto name = StringAt(*strings, U32(q));
    if (!name) return std::nullopt;
    symbol.name = std::move(*name);
    // Type is the low four bits of info and binding the high four, so info 0x12 gives binding 1
    // (global) and type 2 (function). Visibility is the low two bits of other.
    symbol.type = static_cast<std::uint8_t>(info & 0x0F);
    symbol.binding = static_cast<std::uint8_t>(info >> 4);
    symbol.visibility = static_cast<std::uint8_t>(other & 0x03);
    // Section index SHN_UNDEF marks a symbol the file takes from elsewhere.
    symbol.defined = shndx != SHN_UNDEF;
    symbols.push_back(std::move(symbol));
  }
  return symbols;
}

std::optional<ElfSymbol> ElfFile::FindDynamicSymbol(std::string_view name) const {
  // The whole table is read and decoded again on each lookup.
  auto symbols = DynamicSymbols();
  if (!symbols) return std::nullopt;
  for (ElfSymbol& symbol : *symbols)
    if (symbol.name == name) return std::move(symbol);
  return std::nullopt;
}

bool ElfFile::HasDefinedGlobalFunction(std::string_view name) const {
  auto symbols = DynamicSymbols();
  if (!symbols) return false;
  for (const ElfSymbol& symbol : *symbols) {
    if (symbol.name != name || !symbol.defined || symbol.binding != STB_GLOBAL) continue;
    // An indirect function (STT_GNU_IFUNC) also counts as a function.
    if (symbol.type != STT_FUNC && symbol.type != STT_GNU_IFUNC) continue;
    if (symbol.visibility == STV_DEFAULT || symbol.visibility == STV_PROTECTED) return true;
  }
  return false;
}

}  // namespace corvada
