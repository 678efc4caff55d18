/*
 * Checks how a headless list sorts its rows by one column: by whole numbers or by the number
 * pieces inside text, by locale-aware text collation, by check-box state, and by a custom
 * comparator. It also checks that selection, the current row, hidden rows and the placeholder row
 * follow the sort. Lists built through HeadlessList::Make give each row the data 100 plus its
 * input index, which the tests read back through GetRowData. Column returns the texts in their new
 * order. UserCollationLocale and ExtractNumbers are tested directly.
 */
#include "controls/list_sort.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/controls/list_fake.h"

namespace corvada {

namespace {

using Texts = std::vector<wxString>;

// Sorts texts as a one-column list with the given mode and locale.
Texts Sorted(const Texts& texts, ListSortMode mode, bool descending, const std::string& locale = "en_US") {
  auto list = HeadlessList::Make({"c"}, texts);
  list->SetColumnSortMode(0, mode);
  const TextCollator collator(locale);
  // SortRowsByColumn returns true on success, so a failed sort is reported here as well as through
  // a wrong order.
  EXPECT_TRUE(list->SortRowsByColumn(0, descending, collator));
  return list->Column();
}

TEST(ListSort, NumericModeOrdersNumbersAndNumberPieces) {
  struct Case {
    Texts input;
    Texts ascending;
  };
  const Case cases[] = {
      {{"100", "9", "10"}, {"9", "10", "100"}},
      {{"1.5", "-5", "1.25", "", "3"}, {"-5", "", "1.25", "1.5", "3"}},
      // Not whole numbers: compared by their number pieces.
      {{"file10", "file9", "file1"}, {"file1", "file9", "file10"}},
      {{"v1.10", "v1.9", "v1"}, {"v1", "v1.9", "v1.10"}},
      // Full-width and native digits count as ASCII digits.
      {{wxString::FromUTF8("\xef\xbc\x91\xef\xbc\x90"), "9"},
       {"9", wxString::FromUTF8("\xef\xbc\x91\xef\xbc\x90")}},
      // a to f are hexadecimal digits, other letters separate.
      {{"item a", "item 9"}, {"item 9", "item a"}},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case's first input text.
    SCOPED_TRACE(c.input.front());
    EXPECT_EQ(Sorted(c.input, ListSortMode::Numeric, false), c.ascending);
    // Reversing the ascending list is a valid descending expectation only because no case holds
    // two equal keys; equal keys keep their input order instead, as the next test shows.
    const Texts descending(c.ascending.rbegin(), c.ascending.rend());
    EXPECT_EQ(Sorted(c.input, ListSortMode::Numeric, true), descending);
  }
}

TEST(ListSort, EqualKeysKeepTheirOrderInBothDirections) {
  // "10" and "10.0" are equal numbers; "a1"/"A1" equal texts apart from case.
  EXPECT_EQ(Sorted({"10", "2", "10.0", "1"}, ListSortMode::Numeric, false), (Texts{"1", "2", "10", "10.0"}));
  // Descending flips the key comparison, not the finished list, so "10" still comes before "10.0".
  EXPECT_EQ(Sorted({"10", "2", "10.0", "1"}, ListSortMode::Numeric, true), (Texts{"10", "10.0", "2", "1"}));
  EXPECT_EQ(Sorted({"b", "a1", "c", "A1"}, ListSortMode::Text, false), (Texts{"a1", "A1", "b", "c"}));
  EXPECT_EQ(Sorted({"b", "a1", "c", "A1"}, ListSortMode::Text, true), (Texts{"c", "b", "a1", "A1"}));
  // A larger list, so that the halves of the merge meet equal keys too.
  Texts many;
  // Each text is key then index, for example i = 7 gives "1-07".
  for (int i = 0; i < 40; ++i) many.push_back(wxString::Format("%d-%02d", i % 3, i));
  auto list = HeadlessList::Make({"key", "tag"}, {});
  for (int i = 0; i < 40; ++i) {
    // The row data is i, and the key column holds i % 3, so only three distinct keys exist among
    // 40 rows.
    list->AppendRowWithText(i, wxString::Format("%d", i % 3));
    list->SetCellText(i, 1, many[i]);
  }
  list->SetColumnSortMode(0, ListSortMode::Numeric);
  list->SortRowsByColumn(0, true, TextCollator("en"));
  for (int r = 1; r < 40; ++r) {
    const long previous = list->GetRowData(r - 1), current = list->GetRowData(r);
    // Rows with the same key must keep their ascending input order even though the sort is
    // descending, and otherwise keys must fall, for example 2 before 1.
    if (previous % 3 == current % 3)
      EXPECT_LT(previous, current) << r;
    else
      EXPECT_GT(previous % 3, current % 3) << r;
  }
}

TEST(ListSort, TextFollowsTheLanguagesRules) {
  struct Case {
    std::string locale;
    Texts input;
    Texts ascending;
  };
  const wxString apfelUmlaut = wxString::FromUTF8("\xc3\x84pfel");
  const wxString fullWidthB = wxString::FromUTF8("\xef\xbc\xa2");  // full-width B
  const Case cases[] = {
      {"de_DE", {"Birne", apfelUmlaut, "Apfel", "Zitrone"}, {"Apfel", apfelUmlaut, "Birne", "Zitrone"}},
      // Swedish puts the letter after z.
      {"sv_SE", {"Birne", apfelUmlaut, "Apfel", "Zitrone"}, {"Apfel", "Birne", "Zitrone", apfelUmlaut}},
      // Case and width do not count.
      {"en_US", {"c", fullWidthB, "A", "b"}, {"A", fullWidthB, "b", "c"}},
      // Katakana and hiragana of one sound are equal and keep their order.
      {"ja_JP",
       {wxString::FromUTF8("\xe3\x81\x8d"), wxString::FromUTF8("\xe3\x82\xab"),
        wxString::FromUTF8("\xe3\x81\x8b")},
       {wxString::FromUTF8("\xe3\x82\xab"), wxString::FromUTF8("\xe3\x81\x8b"),
        wxString::FromUTF8("\xe3\x81\x8d")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(Sorted(c.input, ListSortMode::Text, false, c.locale), c.ascending);
  }
}

TEST(ListSort, CollationLocaleComesFromTheEnvironment) {
  const char* saved = std::getenv("LC_ALL");
  // The value is copied because a later setenv may invalidate the pointer returned by getenv.
  const std::string previous = saved ? saved : "";
  setenv("LC_ALL", "sv_SE.UTF-8@euro", 1);
  // The codeset and modifier are stripped, leaving only language and region.
  EXPECT_EQ(UserCollationLocale(), "sv_SE");
  setenv("LC_ALL", "C", 1);
  // The "C" locale maps to "root".
  EXPECT_EQ(UserCollationLocale(), "root");
  if (saved)
    setenv("LC_ALL", previous.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

TEST(ListSort, CheckBoxesSortByStateAfterOtherCells) {
  auto list = HeadlessList::Make({"c"}, {"a", "b", "c", "d"});
  for (int r : {0, 1, 2}) list->SetCellType(r, 0, ListCellType::CheckBox);
  list->SetCellChecked(0, 0, true);
  list->SetCellImage(1, 0, -1);
  // Row 3 stays a label (type 1), which sorts before check boxes (type 5).
  list->SortRowsByColumn(0, false, TextCollator("en"));
  std::vector<std::intptr_t> data;
  for (int r = 0; r < 4; ++r) data.push_back(list->GetRowData(r));
  // The label row 103 comes first, then the unchecked boxes 101 and 102 in their input order, then
  // the checked box 100.
  EXPECT_EQ(data, (std::vector<std::intptr_t>{103, 101, 102, 100}));
}

TEST(ListSort, CustomComparatorDecidesAndGetsRowDataAndDirection) {
  struct ByLength : ListColumnComparator {
    mutable std::vector<bool> directions;
    bool Less(const ListSortItem& a, const ListSortItem& b, bool descending) const override {
      directions.push_back(descending);
      // Row data from Make reaches the comparator through the sort item.
      EXPECT_GE(a.rowData, 100);
      return a.text.length() < b.text.length();
    }
  };
  auto comparator = std::make_shared<ByLength>();
  auto list = HeadlessList::Make({"c"}, {"ccc", "a", "bb"});
  // Custom mode cannot be chosen on its own. A comparator switches the column to it, and there is
  // no column 5 in this one-column list.
  EXPECT_FALSE(list->SetColumnSortMode(0, ListSortMode::Custom));
  EXPECT_FALSE(list->SetColumnComparator(5, comparator));
  ASSERT_TRUE(list->SetColumnComparator(0, comparator));
  list->SortRowsByColumn(0, false, TextCollator("en"));
  EXPECT_EQ(list->Column(), (Texts{"a", "bb", "ccc"}));
  list->SortRowsByColumn(0, true, TextCollator("en"));
  // Less compares lengths the same way in both calls, so the list itself reverses the outcome for
  // descending. The flag is only passed along.
  EXPECT_EQ(list->Column(), (Texts{"ccc", "bb", "a"}));
  EXPECT_TRUE(comparator->directions.back());
  // Another mode drops the comparator.
  ASSERT_TRUE(list->SetColumnSortMode(0, ListSortMode::Text));
  EXPECT_EQ(list->GetColumnComparator(0), nullptr);
}

TEST(ListSort, RememberedRowsFollowTheirRows) {
  auto list = HeadlessList::Make({"c"}, {"d", "b", "e", "a", "c"});
  list->SetPlaceholderKind(ListPlaceholderKind::DisplayOnly);
  list->SelectRow(0, ListSelect::Select, false);  // d
  list->SelectRow(3, ListSelect::Select, false);  // a
  list->SetCurrentRow(2, true);                   // e
  list->ShowRow(1, false);                        // b hidden
  ASSERT_TRUE(list->SortRowsByColumn(0, false, TextCollator("en")));
  EXPECT_EQ(list->Column(), (Texts{"a", "b", "c", "d", "e"}));
  std::vector<int> selected;
  list->GetSelectedRows(selected);
  // d was selected before a, and it is now row 3 while a is row 0.
  EXPECT_EQ(selected, (std::vector<int>{3, 0}));  // selection order kept
  // Row e moved from 2 to 4, and the anchor set with the current row moved with it.
  EXPECT_EQ(list->GetCurrentRow(), 4);
  EXPECT_EQ(list->GetAnchorRow(), 4);
  EXPECT_FALSE(list->IsRowShown(1));
  EXPECT_EQ(list->GetRowData(0), 103);
  EXPECT_EQ(list->GetSortColumn(), 0);
  EXPECT_FALSE(list->IsSortDescending());

  // The placeholder row is never sorted.
  list->SetCurrentRow(5, true);
  list->SortRowsByColumn(0, true, TextCollator("en"));
  EXPECT_EQ(list->GetCurrentRow(), 5);
  EXPECT_TRUE(list->IsSortDescending());
  // Column 1 does not exist, so the sort fails.
  EXPECT_FALSE(list->SortRowsByColumn(1, false, TextCollator("en")));
}

TEST(ListSort, ExtractNumbersReadsHexPieces) {
  struct Case {
    const char16_t* text;
    std::vector<double> numbers;
  };
  const Case cases[] = {
      {u"9 10", {9, 16}}, {u"x-12 y", {-18}}, {u"a-b", {}},
      {u"--3", {}},       {u"-", {}},         {u"v1.2\t3\n4", {1, 2, 3, 4}},
      {u"no", {}},        {u"", {}},
  };
  // Pieces are read as hexadecimal, so "10" gives 16 and "-12" gives -18. The length streamed
  // after the check identifies a failing case, since the char16_t text itself is not printed.
  for (const Case& c : cases) EXPECT_EQ(ExtractNumbers(c.text), c.numbers) << std::u16string(c.text).size();
  // Digit strings longer than 64 bits hold still keep their order.
  EXPECT_GT(ExtractNumbers(u"100000000000000000000")[0], ExtractNumbers(u"99999999999999999999")[0]);
}

}  // namespace

}  // namespace corvada
