/*
 * Tests ElfFile on built plugin objects named by VERSIONED_PLUGIN, UNVERSIONED_PLUGIN and
 * ELF32_PLUGIN. The tests cover header fields, section lookup and reading, and dynamic symbols,
 * and check that a file and its bytes in memory give the same answers. The failure tests open
 * paths that are not readable ELF files, images cut short, and copies of a good 64-bit image with
 * single header, section or symbol fields overwritten through Put. For each one they check the
 * ElfError given and that nothing stays readable afterwards.
 */
#include "common/elf_file.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/common/scratch_dir.h"

namespace corvada {

namespace {

// Reads the whole file as bytes; a file that does not open gives an empty vector.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ElfFile, ReadsTheHeaderAndSectionsOfASharedObject) {
  ElfFile elf;
  // ASSERT stops the test when the open fails, so no query below runs on a closed object.
  ASSERT_EQ(elf.OpenFile(VERSIONED_PLUGIN), ElfError::None);
  EXPECT_TRUE(elf.Is64Bit());
  EXPECT_TRUE(elf.IsLittleEndian());
  EXPECT_EQ(elf.type(), ET_DYN);
  EXPECT_EQ(elf.machine(), EM_X86_64);
  ASSERT_NE(elf.FindSection(".dynsym"), nullptr);
  ASSERT_NE(elf.FindSection(".fileversion"), nullptr);
  EXPECT_EQ(elf.FindSection(".no-such-section"), nullptr);
  // The result of ReadSection tests false on failure; this plugin's .fileversion section holds 52
  // bytes.
  auto bytes = elf.ReadSection(".fileversion");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 52u);

  // The same answers from the bytes in memory.
  ElfFile image;
  ASSERT_EQ(image.OpenImage(ReadAll(VERSIONED_PLUGIN)), ElfError::None);
  EXPECT_EQ(image.sections().size(), elf.sections().size());
  // The in-memory image must give the same section count and the same .fileversion bytes as the
  // file.
  EXPECT_EQ(image.ReadSection(".fileversion"), bytes);
}

TEST(ElfFile, DynamicSymbolsTellDefinedFunctionsFromTheRest) {
  ElfFile versioned, unversioned;
  ASSERT_EQ(versioned.OpenFile(VERSIONED_PLUGIN), ElfError::None);
  ASSERT_EQ(unversioned.OpenFile(UNVERSIONED_PLUGIN), ElfError::None);

  // Exported and defined here; the hidden helper is present but is neither a defined global
  // function nor a dynamic symbol, and the lower-case spelling shows that names match
  // case-sensitively.
  EXPECT_TRUE(versioned.HasDefinedGlobalFunction("DravoCallFunctionEx"));
  EXPECT_FALSE(versioned.HasDefinedGlobalFunction("HiddenHelper"));  // not exported
  EXPECT_FALSE(versioned.FindDynamicSymbol("HiddenHelper"));
  EXPECT_FALSE(versioned.HasDefinedGlobalFunction("dravocallfunctionex"));

  // In the unversioned plugin the function is only imported, so it appears as an undefined dynamic
  // symbol, and HasDefinedGlobalFunction needs it defined.
  auto imported = unversioned.FindDynamicSymbol("DravoCallFunctionEx");
  ASSERT_TRUE(imported);
  EXPECT_FALSE(imported->defined);
  EXPECT_FALSE(unversioned.HasDefinedGlobalFunction("DravoCallFunctionEx"));

  auto table = unversioned.FindDynamicSymbol("DravoPluginTable");
  ASSERT_TRUE(table);
  EXPECT_TRUE(table->defined);
  // A defined data object of 16 bytes is not a function, so HasDefinedGlobalFunction gives false
  // for it.
  EXPECT_EQ(table->type, STT_OBJECT);
  EXPECT_EQ(table->size, 16u);
  EXPECT_FALSE(unversioned.HasDefinedGlobalFunction("DravoPluginTable"));
  EXPECT_TRUE(unversioned.HasDefinedGlobalFunction("ForwardCall"));
}

TEST(ElfFile, ThirtyTwoBitObject) {
  // ELF32_PLUGIN is an empty path when no 32-bit object was built, and the test then skips.
  if (std::string(ELF32_PLUGIN).empty()) GTEST_SKIP() << "the tool chain builds no 32-bit objects";
  ElfFile elf;
  ASSERT_EQ(elf.OpenFile(ELF32_PLUGIN), ElfError::None);
  EXPECT_FALSE(elf.Is64Bit());
  EXPECT_EQ(elf.machine(), EM_386);
  EXPECT_TRUE(elf.HasDefinedGlobalFunction("DravoCallFunctionEx"));
  auto bytes = elf.ReadSection(".fileversion");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 52u);
}

TEST(ElfFile, RefusesWhatIsNotAReadableElfFile) {
  ScratchDir dir;
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    ElfError error;
  } const cases[] = {
      {dir / "missing", ElfError::CannotOpen},
      {dir.path(), ElfError::CannotOpen},
      {fifo, ElfError::CannotOpen},  // and does not block
      {"", ElfError::CannotOpen},
      {dir.Write("empty", ""), ElfError::NotElf},
      {dir.Write("text", "#!/bin/sh\necho hello\n"), ElfError::NotElf},
      {dir.Write("magic-only",
                 "\x7f"
                 "ELF"),
       ElfError::Truncated},
      {dir.Write("bad-class", std::string("\x7f"
                                          "ELF\x03\x01\x01",
                                          7) +
                                  std::string(57, '\0')),
       ElfError::NotElf},
  };
  // Each case must fail with its error, leave the object closed and give nothing readable. Magic
  // with no header after it is Truncated, while a full 64-byte header with class byte 3, neither
  // ELFCLASS32 nor ELFCLASS64, is NotElf.
  for (const auto& c : cases) {
    ElfFile elf;
    EXPECT_EQ(elf.OpenFile(c.path), c.error) << c.path;
    EXPECT_FALSE(elf.IsOpen()) << c.path;
    EXPECT_FALSE(elf.ReadSection(".fileversion")) << c.path;
    EXPECT_FALSE(elf.HasDefinedGlobalFunction("DravoCallFunctionEx")) << c.path;
  }
}

TEST(ElfFile, TruncatedFilesFailCleanly) {
  const auto whole = ReadAll(VERSIONED_PLUGIN);
  ASSERT_GT(whole.size(), 1000u);
  // Sizes 5, 16, 40 and 63 cut inside the 64-byte ELF64 header; half the file and all but one byte
  // keep the header but lose later data, and every cut must give Truncated.
  for (std::size_t size : {std::size_t(5), std::size_t(16), std::size_t(40), std::size_t(63),
                           whole.size() / 2, whole.size() - 1}) {
    ElfFile elf;
    EXPECT_EQ(elf.OpenImage({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)}),
              ElfError::Truncated)
        << size;
    EXPECT_FALSE(elf.HasDefinedGlobalFunction("DravoCallFunctionEx")) << size;
  }
}

// Header fields of a 64-bit little-endian file, patched to make it damaged.
void Put(std::vector<std::uint8_t>& image, std::size_t offset, std::uint64_t value, int bytes) {
  // Writes the low bytes of value little-endian, lowest first: 0x1234 with bytes 2 puts 0x34 at
  // offset and 0x12 after it.
  for (int i = 0; i < bytes; ++i) image[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(ElfFile, DamagedHeadersGiveErrorsNotCrashes) {
  const auto whole = ReadAll(VERSIONED_PLUGIN);
  const auto shoffAt = offsetof(Elf64_Ehdr, e_shoff), shentAt = offsetof(Elf64_Ehdr, e_shentsize),
             shnumAt = offsetof(Elf64_Ehdr, e_shnum), shstrAt = offsetof(Elf64_Ehdr, e_shstrndx);
  Elf64_Ehdr header;
  // The plugin is a 64-bit little-endian object, so copying its first bytes into an Elf64_Ehdr
  // gives e_shoff, e_shentsize and e_shnum for the patches below.
  std::memcpy(&header, whole.data(), sizeof header);
  struct Case {
    const char* label;
    std::size_t at;
    std::uint64_t value;
    int bytes;
    ElfError error;
  } const cases[] = {
      {"section table past the end", shoffAt, whole.size() - 10, 8, ElfError::Truncated},
      {"section table offset overflows", shoffAt, ~0ull - 8, 8, ElfError::Truncated},
      {"entry size too small", shentAt, 8, 2, ElfError::Malformed},
      {"name table index out of range", shstrAt, header.e_shnum, 2, ElfError::Malformed},
      {"too many sections", shnumAt, 0xFFFE, 2, ElfError::Truncated},
      {"no section table", shoffAt, 0, 8, ElfError::None},
  };
  // A table offset 10 bytes before the end, or near 2^64, leaves no room for the table. An entry
  // size of 8 is smaller than a section header, e_shstrndx equal to e_shnum is one past the last
  // section, and 0xFFFE full-size sections reach past the file. An offset of 0 opens with no
  // sections.
  for (const auto& c : cases) {
    auto image = whole;
    Put(image, c.at, c.value, c.bytes);
    ElfFile elf;
    EXPECT_EQ(elf.OpenImage(image), c.error) << c.label;
    EXPECT_EQ(elf.IsOpen(), c.error == ElfError::None) << c.label;
    EXPECT_TRUE(elf.sections().empty()) << c.label;  // nothing half read, nothing from a missing table
    EXPECT_FALSE(elf.ReadSection(".fileversion")) << c.label;
    EXPECT_FALSE(elf.HasDefinedGlobalFunction("DravoCallFunctionEx")) << c.label;
  }

  // A section name and a symbol name that point outside their tables.
  ElfFile good;
  ASSERT_EQ(good.OpenImage(whole), ElfError::None);
  const auto sectionsAt = header.e_shoff;
  {
    auto image = whole;
    // Patches sh_name in the section header at index 1; one bad section name fails the whole open.
    Put(image, sectionsAt + header.e_shentsize * 1 + offsetof(Elf64_Shdr, sh_name), 0xFFFFFF, 4);
    ElfFile elf;
    EXPECT_EQ(elf.OpenImage(image), ElfError::Malformed);
  }
  {
    const ElfSection* dynsym = good.FindSection(".dynsym");
    ASSERT_NE(dynsym, nullptr);
    auto image = whole;
    // Symbol 1 is the first after the null symbol 0; a bad name there still lets the file open,
    // but the dynamic symbol table as a whole is refused.
    Put(image, dynsym->offset + sizeof(Elf64_Sym) + offsetof(Elf64_Sym, st_name), 0xFFFFFF, 4);
    ElfFile elf;
    ASSERT_EQ(elf.OpenImage(image), ElfError::None);
    EXPECT_FALSE(elf.DynamicSymbols());
    EXPECT_FALSE(elf.HasDefinedGlobalFunction("DravoCallFunctionEx"));
  }
  {
    const ElfSection* dynsym = good.FindSection(".dynsym");
    auto image = whole;
    // The position of .dynsym in sections() is taken as its index in the file's section table. A
    // size of 2^63-1 makes the symbol table reach past the file, so DynamicSymbols is refused
    // while the open succeeds.
    std::size_t index = static_cast<std::size_t>(dynsym - good.sections().data());
    Put(image, sectionsAt + header.e_shentsize * index + offsetof(Elf64_Shdr, sh_size), ~0ull >> 1, 8);
    ElfFile elf;
    ASSERT_EQ(elf.OpenImage(image), ElfError::None);
    EXPECT_FALSE(elf.DynamicSymbols());
  }
}

}  // namespace

}  // namespace corvada
