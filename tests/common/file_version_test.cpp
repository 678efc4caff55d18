/*
 * Checks that GetFileVersion reads the four-part version that QV_FILE_VERSION places in an ELF
 * file, here in prebuilt plugins and in this test binary itself. Unversioned, cut-short, altered,
 * non-ELF and non-regular paths must all give no version, and IsNewerThan must compare the parts
 * as numbers from first to last.
 */
#include "common/file_version.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "common/elf_file.h"
#include "common/paths.h"
#include "tests/common/scratch_dir.h"

namespace corvada {

// The test program carries a version of its own, as the program does.
QV_FILE_VERSION(1, 0, 7, 42);

namespace {

TEST(GetFileVersion, ReadsWhatTheMacroWrote) {
  FileVersion version;
  ASSERT_TRUE(GetFileVersion(VERSIONED_PLUGIN, version));
  EXPECT_EQ(version, (FileVersion{2, 10, 3000, 65535}));

  // The test binary, found through its own path, must carry the version given by the macro above.
  ASSERT_TRUE(GetFileVersion(GetModuleFileNameString(), version));
  EXPECT_EQ(version, (FileVersion{1, 0, 7, 42}));

  // Only checked when the build supplies a 32-bit plugin path.
  if (!std::string(ELF32_PLUGIN).empty()) {
    ASSERT_TRUE(GetFileVersion(ELF32_PLUGIN, version));
    EXPECT_EQ(version, (FileVersion{5, 6, 7, 8}));
  }
}

TEST(GetFileVersion, NoVersionWithoutAWellFormedRecord) {
  ScratchDir dir;
  std::ifstream in(VERSIONED_PLUGIN, std::ios::binary);
  const std::string whole{std::istreambuf_iterator<char>(in), {}};
  ElfFile elf;
  ASSERT_EQ(elf.OpenFile(VERSIONED_PLUGIN), ElfError::None);
  const ElfSection* record = elf.FindSection(".fileversion");
  ASSERT_NE(record, nullptr);
  std::string badSignature = whole;
  // Flipping the low bit of the section's first byte spoils the record while the file stays a
  // readable ELF file.
  badSignature[record->offset] ^= 0x01;

  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string cases[] = {
      UNVERSIONED_PLUGIN,
      dir.Write("truncated.so", whole.substr(0, whole.size() / 2)),
      dir.Write("bad-signature.so", badSignature),
      dir.Write("text.so", "not an ELF file"),
      dir.Write("empty.so", ""),
      fifo,
      dir.path(),
      dir / "missing.so",
      "",
  };
  for (const auto& path : cases) {
    // Preset to a marker value; only the false result is required, whatever becomes of the output.
    FileVersion version{9, 9, 9, 9};
    EXPECT_FALSE(GetFileVersion(path, version)) << path;
  }
}

TEST(FileVersion, IsNewerThanComparesPartsInOrder) {
  struct Case {
    FileVersion a, b;
    bool newer;
  } const cases[] = {
      {{1, 2, 0, 0}, {1, 10, 0, 0}, false},  // parts are numbers, not text
      {{1, 10, 0, 0}, {1, 2, 0, 0}, true},  {{1, 2, 3, 4}, {1, 2, 3, 4}, false},
      {{1, 2, 3, 5}, {1, 2, 3, 4}, true},   {{2, 0, 0, 0}, {1, 65535, 65535, 65535}, true},
      {{1, 2, 4, 0}, {1, 2, 3, 9}, true},
  };
  // Each part is compared as a number, so 1.10 is newer than 1.2, and a higher earlier part wins
  // over any later one.
  for (const auto& c : cases) EXPECT_EQ(c.a.IsNewerThan(c.b), c.newer);
  EXPECT_EQ((FileVersion{1, 2, 3, 4}), (FileVersion{1, 2, 3, 4}));
  EXPECT_FALSE((FileVersion{1, 2, 3, 4}) == (FileVersion{1, 2, 4, 3}));
}

}  // namespace

}  // namespace corvada
