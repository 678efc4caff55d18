#include "app/headless/list_column_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvada {

namespace {

// A list whose columns have a natural (content) width; hidden columns are 0 wide.
class FakeColumns : public ColumnFitTarget {
 public:
  FakeColumns(std::vector<int> natural, int clientWidth, int rows = 1)
      : m_natural(natural), m_width(natural), m_client(clientWidth), m_rows(rows) {}
  int GetRowCount() const override { return m_rows; }
  int GetColumnCount() const override { return static_cast<int>(m_natural.size()); }
  int GetShownWidth(int column) const override { return m_width[column]; }
  void SetColumnWidth(int column, int width) override {
    m_width[column] = width == -1 ? m_natural[column] : width;
    ++m_sets;
  }
  int GetClientWidth() const override { return m_client; }

  std::vector<int> m_natural;
  std::vector<int> m_width;
  int m_client;
  int m_rows;
  int m_sets = 0;
};

struct FitCase {
  std::string name;
  std::vector<int> natural;
  std::set<int> fixed;
  int client;
  std::vector<int> expected;
};

TEST(FitColumnWidths, SharesTheRoomFromTheNarrowestColumnUp) {
  const std::vector<FitCase> cases = {
      // 20 + 100 + 1 fit in 200: natural widths.
      {"fits", {20, 100}, {0}, 200, {20, 100}},
      // Narrower than the fixed column and the gaps: nothing shrinks.
      {"narrower than fixed", {40, 300, 200}, {0}, 30, {40, 300, 200}},
      // Room for the shrinkable columns: 200 - (2 + 40) = 158, shared by two: 79 each.
      {"equal shares", {40, 300, 200}, {0}, 200, {40, 79, 79}},
      // 160 for three: the narrow column keeps its 30, the others share 130.
      {"narrow column keeps its width", {40, 300, 30, 200}, {0}, 203, {40, 65, 30, 65}},
      // Integer shares: 101 left for three columns: 33, then 34 and 34.
      {"integer shares", {10, 100, 100, 100}, {0}, 114, {10, 33, 34, 34}},
      // Fixed columns never shrink, wherever they are.
      {"fixed columns keep their width", {300, 50, 300}, {0, 1}, 402, {300, 50, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeColumns list(c.natural, c.client);
    ColumnWidthMap remembered;
    FitColumnWidths(list, c.fixed, remembered, true);
    EXPECT_EQ(list.m_width, c.expected);
  }
}

TEST(FitColumnWidths, RemembersNaturalWidthsAndReusesThemWhenNotRemembering) {
  FakeColumns list({20, 100, 60}, 500);
  ColumnWidthMap remembered{{0, -1}, {1, -1}, {2, -1}};
  FitColumnWidths(list, {0}, remembered, true);
  // Only the columns that may shrink are remembered.
  EXPECT_EQ(remembered, (ColumnWidthMap{{0, -1}, {1, 100}, {2, 60}}));

  // The content grew, but a size change reuses the remembered natural widths
  // and shrinks them to the new room: 120 - (2 + 20) = 98 for 100 and 60.
  list.m_natural = {20, 400, 60};
  list.m_client = 120;
  FitColumnWidths(list, {0}, remembered, false);
  EXPECT_EQ(list.m_width, (std::vector<int>{20, 49, 49}));
  EXPECT_EQ(remembered, (ColumnWidthMap{{0, -1}, {1, 100}, {2, 60}}));

  // Growing again gives the remembered natural widths back.
  list.m_client = 500;
  FitColumnWidths(list, {0}, remembered, false);
  EXPECT_EQ(list.m_width, (std::vector<int>{20, 100, 60}));

  // A row change measures again.
  FitColumnWidths(list, {0}, remembered, true);
  EXPECT_EQ(list.m_width, (std::vector<int>{20, 400, 60}));
  EXPECT_EQ(remembered[1], 400);
}

TEST(FitColumnWidths, ListWithoutRowsIsLeftAlone) {
  FakeColumns list({20, 100}, 10, 0);
  ColumnWidthMap remembered{{0, -1}, {1, -1}};
  FitColumnWidths(list, {0}, remembered, true);
  EXPECT_EQ(list.m_sets, 0);
  EXPECT_EQ(remembered[1], -1);
}

}  // namespace

}  // namespace corvada
