/*
 * Tests LanguageFile, which reads an enciphered UTF-16 table of extra language columns and answers
 * text by column and TextId. Unusable files give no columns, while the built-in text stays
 * available. A LanguageFile reads its file once when constructed. SetExtraLanguageColumns and
 * InstallLanguageFile change the program-wide text table, so the tests that use them reset it with
 * nullptr at the end.
 */
#include "common/language_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "common/paths.h"
#include "tests/common/language_table_fixture.h"
#include "tests/common/scratch_dir.h"

namespace corvada {

namespace {

// Enciphers a plain table with its NUL as the builder does and writes it.
std::string WriteLanguageFile(const ScratchDir& dir, const std::string& name, const std::u16string& text) {
  // Each UTF-16 unit is stored low byte first, then high byte.
  std::string plain;
  for (char16_t c : text) {
    plain += static_cast<char>(c & 0xFF);
    plain += static_cast<char>(c >> 8);
  }
  // Two zero bytes make the 16-bit NUL that ends the table.
  plain.append(2, '\0');
  // The cipher buffer is sized by CipherSizeFor, which may differ from the plain size.
  std::string cipher(CipherSizeFor(plain.size()), '\0');
  EXPECT_TRUE(EncipherLanguageFile(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(),
                                   reinterpret_cast<std::uint8_t*>(cipher.data()), cipher.size()));
  return dir.Write(name, cipher);
}

class ScopedEnv {
 public:
  // Keeps any earlier value so the destructor can put it back, or remove the variable when there
  // was none.
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_old)
      ::setenv(m_name, m_old->c_str(), 1);
    else
      ::unsetenv(m_name);
  }

 private:
  const char* m_name;
  // Empty when the variable was not set before.
  std::optional<std::string> m_old;
};

TEST(LanguageFile, ReadsTheExtraLanguagesOfAFile) {
  ScratchDir dir;
  // Three codes give two columns here: file column 0 holds fixture column 0 and file column 1
  // holds fixture column 2.
  const std::vector<std::u16string> codes = {u"0x0419", u"0x0409", u"0x0415"};
  const LanguageFile file(WriteLanguageFile(dir, "a.lng", MakeLanguageTable(codes)));
  ASSERT_EQ(file.ColumnCount(), 2);
  EXPECT_EQ(file.ColumnText(0, TextId::MAIN_BTN_PRINT), FixtureCell(69, 0));
  EXPECT_EQ(file.ColumnText(1, TextId::MAIN_BTN_PRINT), FixtureCell(69, 2));
  EXPECT_EQ(file.ColumnText(1, TextId::GENERAL_LBL_EXPORTIMPORTFILEFORMAT), FixtureCell(206, 2));
  EXPECT_EQ(file.ColumnText(0, TextId::LBL_LANGUAGECODE), u"0x0419");
  // Rows without a file row, columns outside the file and negative values.
  EXPECT_EQ(file.ColumnText(0, TextId::OPT_LANGUAGE_ID), std::nullopt);
  EXPECT_EQ(file.ColumnText(2, TextId::MAIN_BTN_PRINT), std::nullopt);
  EXPECT_EQ(file.ColumnText(-1, TextId::MAIN_BTN_PRINT), std::nullopt);
  EXPECT_EQ(file.ColumnText(0, TextId::NO_TEXT), std::nullopt);
  EXPECT_EQ(file.LanguageFileText(0, TextId::OPT_LANGUAGE_KEYS), u"Key");
  // LanguageFileText gives the built-in text for this language and row.
  EXPECT_EQ(file.LanguageFileText(5, TextId::MAIN_BTN_PRINT), u"Print");
}

TEST(LanguageFile, UnusableFilesGiveNoLanguage) {
  ScratchDir dir;
  // A fixed seed makes the random files the same on every run.
  std::mt19937 random(20240611);
  auto randomBytes = [&](std::size_t n) {
    std::string bytes(n, '\0');
    for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
  };
  std::vector<std::string> paths = {
      dir / "missing.lng",
      dir.path(),  // a folder
      dir.Write("one.lng", "x"),
      dir.Write("empty.lng", ""),
      // Valid sizes, but no table inside.
      dir.Write("random2.lng", randomBytes(2)),
      dir.Write("random17.lng", randomBytes(17)),
      dir.Write("random4096.lng", randomBytes(4096)),
      dir.Write("random65537.lng", randomBytes(65537)),
      WriteLanguageFile(dir, "nocodes.lng", u"just text\twith fields\n"),
  };
  // Exactly 100 MiB is one byte too many; a sparse file costs nothing.
  const std::string huge = dir / "huge.lng";
  std::ofstream(huge).close();
  // truncate makes the file exactly kLanguageFileSizeLimit bytes long without writing them.
  ASSERT_EQ(::truncate(huge.c_str(), kLanguageFileSizeLimit), 0);
  paths.push_back(huge);

  for (const auto& path : paths) {
    EXPECT_FALSE(ReadLanguageFile(path)) << path;
    const LanguageFile file(path);
    EXPECT_EQ(file.ColumnCount(), 0) << path;
    // An unusable file still answers with the built-in text.
    EXPECT_EQ(file.LanguageFileText(0, TextId::MAIN_BTN_PRINT), u"Print") << path;
  }
}

TEST(LanguageFile, IsReadOnceEvenWhenReplacedLater) {
  ScratchDir dir;
  const std::string path = WriteLanguageFile(dir, "a.lng", MakeLanguageTable({u"0x0419"}));
  const LanguageFile file(path);
  ASSERT_EQ(file.ColumnCount(), 1);
  // The file is rewritten after construction; the existing object keeps what it read, while a new
  // object reads the new table.
  WriteLanguageFile(dir, "a.lng", MakeLanguageTable({u"0x0419", u"0x0415"}));
  EXPECT_EQ(file.ColumnCount(), 1);
  EXPECT_EQ(LanguageFile(path).ColumnCount(), 2);
}

TEST(LanguageFile, ExtendsTheTextTable) {
  ScratchDir dir;
  auto file = std::make_shared<LanguageFile>(WriteLanguageFile(dir, "a.lng", MakeLanguageTable({u"0x0419"})));
  SetExtraLanguageColumns(file);
  EXPECT_EQ(LanguageCount(), kBuiltInLanguageCount + 1);
  // Index 9 reaches the added column, since the count grew by one; rows the file lacks still give
  // built-in text.
  EXPECT_EQ(TranslateText(9, TextId::MAIN_BTN_PRINT), FixtureCell(69, 0));
  EXPECT_EQ(TranslateText(9, TextId::OPT_LANGUAGE_ID), u"ID");
  EXPECT_EQ(GetLanguageLcid(9), 0x0419);
  // Removing the columns restores the built-in count for the tests that follow.
  SetExtraLanguageColumns(nullptr);
  EXPECT_EQ(LanguageCount(), kBuiltInLanguageCount);
}

TEST(LanguageFile, LivesBesideTheProgram) {
  ScratchDir dir;
  {
    // The launcher names itself: the file keeps its one name all the same.
    ScopedEnv program(kModulePathVariable, "/opt/corvada.d/corvada-hot-folder-launcher");
    // The launcher's own file name is not used: the language file keeps its fixed name in the
    // program's folder.
    EXPECT_EQ(LanguageFilePath(), "/opt/corvada.d/Corvada Hot Folder.lng");
  }
  ScopedEnv program(kModulePathVariable, dir / "Corvada Hot Folder");
  EXPECT_EQ(LanguageFilePath(), dir / "Corvada Hot Folder.lng");

  WriteLanguageFile(dir, "Corvada Hot Folder.lng", MakeLanguageTable({u"0x0415", u"0x0419"}));
  // Reads the file at LanguageFilePath and puts its columns into the text table; index 10 then
  // reaches the second added column.
  InstallLanguageFile();
  EXPECT_EQ(ProgramLanguageFile()->path(), dir / "Corvada Hot Folder.lng");
  EXPECT_EQ(LanguageCount(), kBuiltInLanguageCount + 2);
  EXPECT_EQ(TranslateText(10, TextId::MAIN_BTN_ADD), FixtureCell(53, 1));
  // Resets the program-wide text table so later tests start from the built-in languages.
  SetExtraLanguageColumns(nullptr);
}

}  // namespace

}  // namespace corvada
