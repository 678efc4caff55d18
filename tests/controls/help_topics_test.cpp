#include "controls/help_topics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/text_table.h"
#include "platform/gui/help.h"

namespace corvada {

namespace fs = std::filesystem;

namespace {

// One extra language from a language file, so that index 9 can be current.
class OneExtraLanguage : public ExtraLanguageColumns {
 public:
  int ColumnCount() const override { return 1; }
  std::optional<std::u16string> ColumnText(int, TextId) const override { return std::nullopt; }
};

// A program folder of its own: the program's path comes from the launcher's
// variable, so the books are looked up beside a program that is not there.
class HelpBooks : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("help-books-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    ::setenv(kModulePathVariable, (m_dir / "Corvada Hot Folder").c_str(), 1);
    m_previousViewer =
        SetHelpViewer([this](wxWindow*, int command, const std::string& file, const std::string& topic) {
          m_requests.push_back({command, file, topic});
          return true;
        });
  }
  void TearDown() override {
    SetHelpViewer(std::move(m_previousViewer));
    SelectLanguage(kLanguageUsEnglish);
    SetExtraLanguageColumns(nullptr);
    ::unsetenv(kModulePathVariable);
    fs::remove_all(m_dir);
  }

  // A book of size bytes for code; -1 makes a folder of that name instead.
  void Book(const std::string& code, int size) {
    const fs::path path = m_dir / ("Hot_Folder_" + code + ".htb");
    if (size < 0) {
      fs::create_directories(path);
      return;
    }
    std::ofstream(path, std::ios::binary) << std::string(static_cast<std::size_t>(size), 'x');
  }
  std::string PathOf(const std::string& code) const {
    return (m_dir / ("Hot_Folder_" + code + ".htb")).string();
  }

  struct Request {
    int command;
    std::string file;
    std::string topic;
  };
  fs::path m_dir;
  std::vector<Request> m_requests;
  HelpViewer m_previousViewer;
};

TEST_F(HelpBooks, FileNameCarriesTheLanguageCodeBesideTheProgram) {
  const std::vector<std::pair<int, const char*>> table = {
      {kLanguageUsEnglish, "en"},
      {kLanguageJapanese, "ja"},
      {kLanguageGerman, "de"},
      {kLanguageFrench, "fr"},
      {kLanguageItalian, "it"},
      {kLanguageSpanish, "es"},
      {kLanguageChineseTaiwan, "tw"},
      {kLanguageChinesePrc, "cn"},
      {kLanguageKorean, "ko"},
      {9, "en"},  // first language of a language file
      {42, "en"},
      {-1, "en"},
  };
  for (const auto& [language, code] : table) {
    EXPECT_EQ(GetHelpFileName(language), PathOf(code)) << "language " << language;
  }
}

// Which book each language opens, with its own book present and when it must
// fall back to the English one.
TEST_F(HelpBooks, EachLanguageOpensItsOwnBookElseTheEnglishOne) {
  const std::vector<std::pair<int, const char*>> languages = {
      {kLanguageUsEnglish, "en"},     {kLanguageJapanese, "ja"},
      {kLanguageGerman, "de"},        {kLanguageFrench, "fr"},
      {kLanguageItalian, "it"},       {kLanguageSpanish, "es"},
      {kLanguageChineseTaiwan, "tw"}, {kLanguageChinesePrc, "cn"},
      {kLanguageKorean, "ko"},        {9, "en"},
  };
  for (const auto& [language, code] : languages) {
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    Book("en", 100);
    Book(code, 100);
    EXPECT_EQ(ChooseHelpFile(language), PathOf(code)) << "own book, language " << language;
    fs::remove(PathOf(code));
    const std::string fallback = std::string(code) == "en" ? std::string() : PathOf("en");
    EXPECT_EQ(ChooseHelpFile(language), fallback) << "no own book, language " << language;
  }
}

TEST_F(HelpBooks, PlaceholderFoldersAndMissingEnglishBook) {
  struct Case {
    const char* what;
    int germanBook;        // size in bytes, -1 a folder, -2 none
    int englishBook;       // the same
    const char* expected;  // code, or "" for none
  };
  const std::vector<Case> cases = {
      {"German book of 2 bytes is used", 2, 100, "de"},
      {"German book of 1 byte falls back", 1, 100, "en"},
      {"empty German book falls back", 0, 100, "en"},
      {"German folder falls back", -1, 100, "en"},
      {"fallback needs the English book too", -2, 1, ""},
      {"an English folder is no book", -2, -1, ""},
      {"no books at all", -2, -2, ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    if (c.germanBook != -2) Book("de", c.germanBook);
    if (c.englishBook != -2) Book("en", c.englishBook);
    const std::string expected = *c.expected ? PathOf(c.expected) : std::string();
    EXPECT_EQ(ChooseHelpFile(kLanguageGerman), expected) << c.what;
  }
}

TEST_F(HelpBooks, ShowHelpTopicUsesTheCurrentLanguageAndStaysSilentWithoutBooks) {
  Book("en", 100);
  SelectLanguage(kLanguageGerman);
  EXPECT_TRUE(ShowHelpTopic(nullptr, kHelpDisplayTopic, kHelpTopicJobHistory));
  Book("de", 100);
  EXPECT_TRUE(ShowHelpTopic(nullptr, kHelpCloseAll, ""));

  // A language of the language file goes straight to the English book.
  SetExtraLanguageColumns(std::make_shared<OneExtraLanguage>());
  ASSERT_EQ(SelectLanguage(9), 9);
  EXPECT_TRUE(ShowHelpTopic(nullptr, kHelpDisplayTopic, kHelpTopicConfiguration));

  ASSERT_EQ(m_requests.size(), 3u);
  EXPECT_EQ(m_requests[0].command, kHelpDisplayTopic);
  EXPECT_EQ(m_requests[0].file, PathOf("en"));
  EXPECT_EQ(m_requests[0].topic, "jobhistory.htm");
  EXPECT_EQ(m_requests[1].command, kHelpCloseAll);
  EXPECT_EQ(m_requests[1].file, PathOf("de"));
  EXPECT_EQ(m_requests[1].topic, "");
  EXPECT_EQ(m_requests[2].file, PathOf("en"));
  EXPECT_EQ(m_requests[2].topic, "configuration.htm");

  // Neither book: nothing reaches the viewer, closing included.
  fs::remove(PathOf("en"));
  fs::remove(PathOf("de"));
  EXPECT_FALSE(ShowHelpTopic(nullptr, kHelpDisplayTopic, kHelpTopicMainDialog));
  EXPECT_FALSE(ShowHelpTopic(nullptr, kHelpCloseAll, ""));
  EXPECT_EQ(m_requests.size(), 3u);
}

TEST_F(HelpBooks, UnknownProgramFolderLooksNowhereElse) {
  // A bare program name would make the books relative to the working folder.
  Book("en", 100);
  fs::current_path(m_dir);
  ::setenv(kModulePathVariable, "Corvada Hot Folder", 1);
  EXPECT_EQ(GetHelpFileName(kLanguageUsEnglish), "");
  EXPECT_EQ(ChooseHelpFile(kLanguageUsEnglish), "");
  fs::current_path(fs::temp_directory_path());
}

}  // namespace

}  // namespace corvada
