/*
 * Tests the helper library's two exported functions by loading it with dlopen and calling them
 * through pointers found with dlsym, as an outside caller would. The fixture resolves Flingprint
 * and GetLngFileName before each test. Build splits a table into null-terminated pieces and runs
 * the two-call protocol: a first call with no buffer reports the required size, and a second call
 * with a buffer of that size writes the file. The tests check the set of exported symbols, name
 * copying into short buffers, refusals that write nothing, the size contract, the four-byte size
 * slot, and that built files decrypt and read back as the parsed table.
 */
#include "lngbuilder/builder_exports.h"

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "common/elf_file.h"
#include "common/language_file.h"
#include "tests/common/language_table_fixture.h"
#include "tests/common/scratch_dir.h"

namespace corvada {

namespace {

using FlingprintFn = decltype(&Flingprint);
using GetLngFileNameFn = decltype(&GetLngFileName);

// Does nothing; the tests only need a non-null function pointer, because a null callback is
// refused (see the "no callback" case).
void Callback() {}

// The library as a translation tool sees it: loaded by path, called by name.
class Builder : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than
    // on the first call. RTLD_LOCAL keeps the library's symbols out of the global namespace.
    m_handle.reset(::dlopen(ZORV_HELPER_LIBRARY, RTLD_NOW | RTLD_LOCAL));
    // The assertion ends SetUp before dlsym can run on a null handle.
    ASSERT_TRUE(m_handle) << ::dlerror();
    m_flingprint = reinterpret_cast<FlingprintFn>(::dlsym(m_handle.get(), "Flingprint"));
    m_getName = reinterpret_cast<GetLngFileNameFn>(::dlsym(m_handle.get(), "GetLngFileName"));
    ASSERT_TRUE(m_flingprint && m_getName);
  }

  // Builds from a table split into pieces of pieceLength characters.
  bool Build(const std::u16string& table, std::size_t pieceLength, std::vector<std::uint8_t>& file) {
    std::vector<std::u16string> parts;
    // For example, a table of 7 units with pieceLength 3 gives parts of 3, 3 and 1 units; the last
    // substr is simply shorter.
    for (std::size_t at = 0; at < table.size(); at += pieceLength)
      parts.push_back(table.substr(at, pieceLength));
    // The pointers are taken only after parts has stopped growing: reallocation moves the strings,
    // and short strings keep their text inline, so earlier c_str pointers could dangle.
    std::vector<const char16_t*> pieces;
    for (const auto& part : parts) pieces.push_back(part.c_str());
    // A null pointer ends the list; the "no first piece" case shows that a list starting with null
    // is refused.
    pieces.push_back(nullptr);
    const int flag = 1;
    std::uint32_t size = 0;
    // The sizing call must return false and set a non-zero size. A true answer with no buffer, or
    // a size of 0, means the table was refused, so Build fails.
    if (m_flingprint(nullptr, &size, pieces.data(), &flag, Callback) || size == 0) return false;
    file.assign(size, 0);
    // Success needs both a true answer and a size left equal to the buffer length.
    return m_flingprint(file.data(), &size, pieces.data(), &flag, Callback) && size == file.size();
  }

  struct Closer {
    void operator()(void* handle) const { ::dlclose(handle); }
  };
  // Closer calls dlclose when the fixture is destroyed, after each test.
  std::unique_ptr<void, Closer> m_handle;
  FlingprintFn m_flingprint = nullptr;
  GetLngFileNameFn m_getName = nullptr;
};

TEST_F(Builder, ExportsOnlyItsTwoFunctions) {
  ElfFile elf;
  ASSERT_EQ(elf.OpenFile(ZORV_HELPER_LIBRARY), ElfError::None);
  const auto symbols = elf.DynamicSymbols();
  ASSERT_TRUE(symbols);
  std::set<std::string> exported;
  // Only symbols the library itself defines, with non-local binding, default visibility and a
  // name, are counted. Imports such as libc functions, hidden or local symbols, and unnamed
  // entries are left out.
  for (const auto& s : *symbols)
    if (s.defined && s.binding != STB_LOCAL && s.visibility == STV_DEFAULT && !s.name.empty())
      exported.insert(s.name);
  EXPECT_EQ(exported, (std::set<std::string>{"Flingprint", "GetLngFileName"}));
}

TEST_F(Builder, NamesTheLanguageFile) {
  const std::u16string name = u"Corvada Hot Folder.lng";
  // With a null buffer the count is ignored, and the answer is the name's length in UTF-16 units
  // without its terminator: 22.
  EXPECT_EQ(m_getName(nullptr, 0), 22);
  EXPECT_EQ(m_getName(nullptr, 100), 22);
  // Counts up to 22 leave no room for the 22 units plus a NUL, so only buffer[0] becomes NUL, and
  // only when count is above 0. From 23 upward, the name and its NUL fill the first 23 units. The
  // '#' fill shows that nothing past those units is written.
  for (std::size_t count : {0u, 1u, 22u, 23u, 40u}) {
    std::u16string buffer(41, u'#');
    EXPECT_EQ(m_getName(buffer.data(), count), 22) << count;
    std::u16string expected(41, u'#');
    if (count > 22)
      expected.replace(0, 23, name + u'\0');
    else if (count > 0)
      expected[0] = u'\0';
    EXPECT_EQ(buffer, expected) << count;
  }
}

TEST_F(Builder, RefusesMissingArgumentsAndBadTables) {
  const std::u16string table = MakeLanguageTable({u"0x0419"});
  const std::u16string missingRow = MakeLanguageTable({u"0x0419"}, 206);
  // 0x0409 is a code the builder refuses, so this table leaves no language to build.
  const std::u16string builtInOnly = MakeLanguageTable({u"0x0409"});
  const char16_t* good[] = {table.c_str(), nullptr};
  const char16_t* empty[] = {nullptr};
  const char16_t* noRow[] = {missingRow.c_str(), nullptr};
  const char16_t* noLanguage[] = {builtInOnly.c_str(), nullptr};
  const int one = 1, zero = 0;
  struct Case {
    const char* what;
    std::uint32_t* size;
    const char16_t* const* pieces;
    const int* flag;
    FlingprintCallback callback;
  };
  std::uint32_t size = 4096;
  const Case cases[] = {
      {"no size", nullptr, good, &one, Callback},
      {"no pieces", &size, nullptr, &one, Callback},
      {"no first piece", &size, empty, &one, Callback},
      {"no flag", &size, good, nullptr, Callback},
      {"flag 0", &size, good, &zero, Callback},
      {"no callback", &size, good, &one, nullptr},
      {"missing row", &size, noRow, &one, Callback},
      {"no accepted language", &size, noLanguage, &one, Callback},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> out(8192, 0xAB);
    // Reset for each case. A refused call must leave size at 4096 and the 0xAB fill untouched,
    // which shows that refusals write nothing.
    size = 4096;
    EXPECT_FALSE(m_flingprint(out.data(), c.size, c.pieces, c.flag, c.callback)) << c.what;
    EXPECT_EQ(size, 4096u) << c.what;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xAB; })) << c.what;
  }
}

TEST_F(Builder, ReportsTheSizeBeforeWriting) {
  const std::u16string table = MakeLanguageTable({u"0x0419"});
  const char16_t* pieces[] = {table.c_str(), nullptr};
  const int flag = 1;
  std::uint32_t size = 0;
  // With no buffer and a capacity of 0, the call returns false but sets size to the required byte
  // count.
  EXPECT_FALSE(m_flingprint(nullptr, &size, pieces, &flag, Callback));
  const std::uint32_t required = size;
  // The file holds more bytes than the table's UTF-16 text (two bytes per unit), in whole 16-byte
  // blocks.
  ASSERT_GT(required, table.size() * 2);
  EXPECT_EQ(required % 16, 0u);

  // A null buffer with a capacity that is already large enough returns true and leaves size as it
  // is.
  EXPECT_TRUE(m_flingprint(nullptr, &size, pieces, &flag, Callback));
  EXPECT_EQ(size, required);

  std::vector<std::uint8_t> out(required + 16, 0xAB);
  // One byte short is refused: size is set back to the requirement and the first byte is not
  // written.
  size = required - 1;
  EXPECT_FALSE(m_flingprint(out.data(), &size, pieces, &flag, Callback));
  EXPECT_EQ(size, required);
  EXPECT_EQ(out[0], 0xAB);

  size = required;
  ASSERT_TRUE(m_flingprint(out.data(), &size, pieces, &flag, Callback));
  EXPECT_EQ(size, required);
  // The 16 spare bytes past required keep their fill, so the call writes exactly required bytes.
  EXPECT_TRUE(std::all_of(out.begin() + required, out.end(), [](std::uint8_t b) { return b == 0xAB; }));
}

// The size slot is 32 bits wide on every architecture: a caller that keeps a
// guard word right behind it never sees that word change.
TEST_F(Builder, WritesOnlyTheFourBytesOfItsSizeSlot) {
  const std::u16string table = MakeLanguageTable({u"0x0419"});
  const char16_t* pieces[] = {table.c_str(), nullptr};
  const int flag = 1;
  struct {
    std::uint32_t size;
    std::uint32_t guard;
  } slot{0, 0xA5A5A5A5u};
  EXPECT_FALSE(m_flingprint(nullptr, &slot.size, pieces, &flag, Callback)) << "capacity 0";
  EXPECT_EQ(slot.guard, 0xA5A5A5A5u);
  ASSERT_GT(slot.size, 0u);
  std::vector<std::uint8_t> out(slot.size);
  // As with the sizing call, a null buffer with enough capacity answers true without writing
  // anything.
  EXPECT_TRUE(m_flingprint(nullptr, &slot.size, pieces, &flag, Callback));
  EXPECT_TRUE(m_flingprint(out.data(), &slot.size, pieces, &flag, Callback));
  EXPECT_EQ(slot.size, out.size());
  EXPECT_EQ(slot.guard, 0xA5A5A5A5u);
  // A capacity that only the guard word would make large enough is none.
  slot.size = 0;
  slot.guard = 0xFFFFFFFFu;
  // Read as 8 bytes, the slot would be huge because of the guard's 0xFFFFFFFF; read as its 32
  // bits, it holds 0, so the call refuses.
  EXPECT_FALSE(m_flingprint(out.data(), &slot.size, pieces, &flag, Callback));
  EXPECT_EQ(slot.guard, 0xFFFFFFFFu);
}

// Whatever the input, a true answer means the file reads back as exactly the
// table the builder was given: the same columns, codes and texts.
TEST_F(Builder, EveryFileItWritesReadsBackAsTheTableItWasGiven) {
  const std::u16string two = MakeLanguageTable({u"0x0419", u"0x0415"});
  const std::u16string crlf = MakeLanguageTable({u"0x0419", u"0x041F", u"0x0415"}, std::nullopt, u"\r\n");
  struct Case {
    const char* what;
    std::u16string table;
  };
  const Case cases[] = {
      {"plain", two},
      {"a second code line with a refused code", two + u"LBL_LANGUAGECODE\t0x0409\t0x0419\n"},
      {"a second code line with a repeated code", two + u"LBL_LANGUAGECODE\t0x0419\t0x0419\n"},
      {"a second code line first in the rows", MakeLanguageTable({u"0x0419"}) + u"LBL_LANGUAGECODE\tzz\r\n"},
      {"a repeated code", MakeLanguageTable({u"0x0419", u"0x0415", u"0x0419"})},
      {"the same code with a leading zero", MakeLanguageTable({u"0x0419", u"0x00419"})},
      {"a missing row", MakeLanguageTable({u"0x0419"}, 206)},
      {"only refused codes", MakeLanguageTable({u"0x0409", u"zz"})},
      {"CR LF line ends", crlf},
      {"CR LF and texts ending in CR", crlf + u"MAIN_BTN_PRINT\tp\r\r\tq\r\r\n"},
      {"no line end after the last line", two + u"MAIN_BTN_ADD\ta\tb"},
  };
  int built = 0;
  for (const Case& c : cases) {
    // Pieces of odd lengths cut CR LF pairs, fields and surrogate-free texts anywhere.
    for (std::size_t pieceLength : {1u, 3u, 37u, 100000u}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(pieceLength));
      const auto given = ParseLanguageTable(c.table);
      std::vector<std::uint8_t> file;
      const bool ok = Build(c.table, pieceLength, file);
      // Build must succeed exactly when ParseLanguageTable accepts the table.
      EXPECT_EQ(ok, given.has_value());
      if (!ok) continue;
      ++built;
      ScratchDir dir;
      const std::string path = dir.Write(
          "Corvada Hot Folder.lng", std::string(reinterpret_cast<const char*>(file.data()), file.size()));
      const auto read = ReadLanguageFile(path);
      ASSERT_TRUE(read);
      EXPECT_EQ(read->columnCount, given->columnCount);
      EXPECT_EQ(read->rows[static_cast<int>(TextId::LBL_LANGUAGECODE)],
                given->rows[static_cast<int>(TextId::LBL_LANGUAGECODE)]);
      EXPECT_EQ(read->rows, given->rows);
    }
  }
  // Of the 11 cases, 9 are expected to build, each at all four piece lengths, giving 36 files; the
  // count guards against every case being skipped.
  EXPECT_EQ(built, 9 * 4);
}

TEST_F(Builder, BuiltFileReadsBackWithoutRefusedAndDuplicateLanguages) {
  // CR LF line ends and pieces that cut lines and fields anywhere.
  const std::vector<std::u16string> codes = {u"0x0419", u"0x0409", u"0x0415", u"zz", u"0x0419", u"0x041F"};
  std::vector<std::uint8_t> file;
  ASSERT_TRUE(Build(MakeLanguageTable(codes, std::nullopt, u"\r\n"), 37, file));

  ScratchDir dir;
  const std::string path = dir.Write("Corvada Hot Folder.lng",
                                     std::string(reinterpret_cast<const char*>(file.data()), file.size()));
  const auto table = ReadLanguageFile(path);
  ASSERT_TRUE(table);
  // Of the six codes, 0x0409 and zz are refused and 0x0419 appears twice, which leaves three
  // columns.
  EXPECT_EQ(table->columnCount, 3);
  EXPECT_EQ(table->rows, ExpectedRows(codes, {2, 4, 5}));

  // The plain text: the header line the readers skip, the rows, the NUL and
  // the padding.
  LanguageKey key;
  LanguageIv iv;
  ASSERT_TRUE(BuildLanguageFileKey(key, iv));
  std::vector<std::uint8_t> plain(file.size());
  ASSERT_TRUE(AesCbcDecryptBlocks(file.data(), file.size(), plain.data(), key, iv));
  std::u16string text;
  std::size_t at = 0;
  // The plain text is UTF-16 with the low byte first. The loop stops on the first NUL unit,
  // leaving at pointing at that unit.
  for (; at + 1 < plain.size(); at += 2) {
    const char16_t unit = static_cast<char16_t>(plain[at] | (plain[at + 1] << 8));
    if (unit == 0) break;
    text += unit;
  }
  // This counts the bytes after the NUL's two bytes. There must be 1 to 16 of them, each holding
  // the count minus one; for example, 3 padding bytes each hold 2.
  const std::size_t padding = plain.size() - (at + 2);
  EXPECT_GE(padding, 1u);
  EXPECT_LE(padding, 16u);
  for (std::size_t i = at + 2; i < plain.size(); ++i) EXPECT_EQ(plain[i], padding - 1);
  // The header runs up to and including the first LF.
  const std::u16string header = text.substr(0, text.find(u'\n') + 1);
  EXPECT_EQ(header.front(), u'\t');
  // The version, then blanks up to the width of the longest time stamp.
  EXPECT_EQ(header.size(), 46u);
  EXPECT_NE(header.find(u" 1.0.173.0"), std::u16string::npos);
  EXPECT_EQ(header.find_first_not_of(u' ', header.find(u" 1.0.173.0") + 10), header.size() - 1);
  EXPECT_EQ(text.substr(header.size(), 21), u"LBL_LANGUAGE_VERSION\t");
  // The input used CR LF, yet no CR is left in the output, so lines are written with LF alone.
  EXPECT_EQ(text.find(u'\r'), std::u16string::npos);
}

}  // namespace

}  // namespace corvada
