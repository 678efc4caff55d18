/*
 * Tests AnswerListViewMessage, which answers list-view and header messages from a HeadlessList as
 * a native list control would. ViewFixture builds a list of three columns and three rows, hides
 * column 1 and row 2, and sends messages through Send, which expects each message to be handled
 * and returns the result written. The tests check that counts and indices follow only the shown
 * rows and columns, that text is cut to the caller's room and always terminated, that the narrow
 * forms give UTF-8 cut only between characters, and that malformed requests answer -1.
 */
#include "controls/list_view_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/controls/list_fake.h"

namespace corvada {

namespace {

// Handle passed with every message; kLvmGetHeader answers it back while the header is shown.
constexpr std::intptr_t kHandle = 0x5150;

struct ViewFixture {
  std::unique_ptr<HeadlessList> list =
      HeadlessList::Make({"Name", "Hidden", "Done"}, {"Printer", "Zurich", "gone"});
  ViewFixture() {
    // Hiding column 1 and row 2 leaves two shown columns (Name, Done) and two shown rows, which is
    // why the counts below are 2.
    list->HideColumn(1);
    list->ShowRow(2, false);
    // Row 1, column 0 gets a second character that takes two bytes in UTF-8, which the narrow
    // reads below depend on.
    list->SetCellText(1, 0, wxString::FromUTF8("Z\xc3\xbcrich"));
    // Row 0 gets a checked box and row 1 an unchecked one in column 2; their text reads back as a
    // check mark or a cross.
    list->SetCellType(0, 2, ListCellType::CheckBox);
    list->SetCellChecked(0, 2, true);
    list->SetCellType(1, 2, ListCellType::CheckBox);
    list->ShowHeader(true);
  }
  std::intptr_t Send(unsigned message, std::uintptr_t wParam = 0, void* lParam = nullptr) {
    std::intptr_t result = 12345;
    EXPECT_TRUE(AnswerListViewMessage(*list, kHandle, message, wParam, lParam, result));
    return result;
  }
};

TEST(ListViewMessages, CountsAndHeaderFollowWhatIsShown) {
  ViewFixture f;
  EXPECT_EQ(f.Send(kLvmGetItemCount), 2);
  EXPECT_EQ(f.Send(kLvmGetHeader), kHandle);
  EXPECT_EQ(f.Send(kHdmGetItemCount), 2);
  std::intptr_t result = 7;
  EXPECT_FALSE(AnswerListViewMessage(*f.list, kHandle, 0x000F, 0, nullptr, result));
  EXPECT_EQ(result, 7);

  f.list->ShowHeader(false);
  // With the header hidden, the header handle and every header message answer -1.
  EXPECT_EQ(f.Send(kLvmGetHeader), -1);
  EXPECT_EQ(f.Send(kHdmGetItemCount), -1);
  char16_t title[8] = {};
  HeaderItem<char16_t> header{kHdiText, title, 8};
  EXPECT_EQ(f.Send(kHdmGetItemW, 0, &header), -1);
}

TEST(ListViewMessages, ItemTextIsCutAndAlwaysTerminated) {
  ViewFixture f;
  char16_t buffer[16];
  auto item = [&](int subItem, int room) {
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    return ListViewItem<char16_t>{kLvifText, 0, subItem, buffer, room};
  };
  ListViewItem<char16_t> cut = item(0, 4);
  // Room 4 holds three characters plus the terminator, so "Pri" comes back and the answer is 3.
  EXPECT_EQ(f.Send(kLvmGetItemTextW, 0, &cut), 3);
  EXPECT_EQ(std::u16string(buffer), u"Pri");
  // Shown column 1 is column 2 (column 1 is hidden): the check marks.
  ListViewItem<char16_t> checked = item(1, 16);
  EXPECT_EQ(f.Send(kLvmGetItemTextW, 0, &checked), 1);
  EXPECT_EQ(std::u16string(buffer), u"\u2714");
  ListViewItem<char16_t> unchecked = item(1, 16);
  EXPECT_EQ(f.Send(kLvmGetItemTextW, 1, &unchecked), 1);
  EXPECT_EQ(std::u16string(buffer), u"\u2718");
  char16_t title[4];
  HeaderItem<char16_t> header{kHdiText, title, 4};
  // Header index 1 is shown column 1, the "Done" column; room 4 cuts it to "Don".
  EXPECT_EQ(f.Send(kHdmGetItemW, 1, &header), 3);
  EXPECT_EQ(std::u16string(title), u"Don");

  // The narrow forms are UTF-8, never cut inside a character.
  char narrow[8];
  ListViewItem<char> zurich{kLvifText, 0, 0, narrow, 3};
  // Room 3 would fit "Z" and the two-byte character but no terminator, so only "Z" is written and
  // 1 returned.
  EXPECT_EQ(f.Send(kLvmGetItemTextA, 1, &zurich), 1);
  EXPECT_EQ(std::string(narrow), "Z");
  zurich.textMax = 8;
  // With room 8 the seven bytes and the terminator fit, so all 7 bytes come back.
  EXPECT_EQ(f.Send(kLvmGetItemTextA, 1, &zurich), 7);
  EXPECT_EQ(std::string(narrow), "Z\xc3\xbcrich");
  HeaderItem<char> narrowHeader{kHdiText, narrow, 8};
  EXPECT_EQ(f.Send(kHdmGetItemA, 0, &narrowHeader), 4);
  EXPECT_EQ(std::string(narrow), "Name");
}

TEST(ListViewMessages, InvalidRequestsAnswerMinusOne) {
  ViewFixture f;
  char16_t buffer[8];
  const ListViewItem<char16_t> good{kLvifText, 0, 0, buffer, 8};
  struct Case {
    const char* what;
    std::uintptr_t row;
    ListViewItem<char16_t> item;
  };
  const Case cases[] = {
      {"no text flag", 0, {0, 0, 0, buffer, 8}},
      {"no room", 0, {kLvifText, 0, 0, buffer, 0}},
      {"no buffer", 0, {kLvifText, 0, 0, nullptr, 8}},
      {"hidden row counts not", 2, good},
      {"column past the shown ones", 0, {kLvifText, 0, 2, buffer, 8}},
      {"negative column", 0, {kLvifText, 0, -1, buffer, 8}},
  };
  // Row 2 is past the two shown rows, and subItem 2 past the two shown columns, so both fail like
  // the malformed items.
  for (Case c : cases) EXPECT_EQ(f.Send(kLvmGetItemTextW, c.row, &c.item), -1) << c.what;
  EXPECT_EQ(f.Send(kLvmGetItemTextW, 0, nullptr), -1);
  HeaderItem<char16_t> header{0, buffer, 8};
  EXPECT_EQ(f.Send(kHdmGetItemW, 0, &header), -1);
  header.mask = kHdiText;
  // Header index 2 is past the two shown columns.
  EXPECT_EQ(f.Send(kHdmGetItemW, 2, &header), -1);
}

}  // namespace

}  // namespace corvada
