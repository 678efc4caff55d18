#include "app/headless/list_column_fit.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace corvada {

void FitColumnWidths(ColumnFitTarget& target, const std::set<int>& fixed, ColumnWidthMap& remembered,
                     bool remember) {
  if (target.GetRowCount() == 0) return;
  ColumnWidthMap working = remembered;
  const int count = target.GetColumnCount();
  int total = 0;
  int shrinkable = 0;
  std::vector<std::pair<int, int>> widths;  // (width, column) of the columns that may shrink
  for (int column = 0; column < count; ++column) {
    const bool isFixed = fixed.count(column) != 0;
    const auto found = working.find(column);
    const int known = found == working.end() ? -1 : found->second;
    if (!remember && known != -1 && known != 0) {
      if (!isFixed) target.SetColumnWidth(column, known);
    } else {
      target.SetColumnWidth(column, -1);
    }
    const int width = target.GetShownWidth(column);
    total += width;
    if (isFixed) continue;
    if (remember) working[column] = width;
    shrinkable += width;
    widths.emplace_back(width, column);
  }
  if (!widths.empty()) {
    const int available = target.GetClientWidth();
    if (available < total + count - 1) {
      // The room left for the shrinkable columns after the fixed ones and one
      // pixel between columns.
      int room = available - (count - 1 + total - shrinkable);
      if (room >= 0) {
        // Narrowest first: a column narrower than its share keeps its width
        // and leaves the rest to the wider ones.
        std::stable_sort(widths.begin(), widths.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < widths.size(); ++i) {
          const int share = room / static_cast<int>(widths.size() - i);
          if (widths[i].first < share) {
            room -= widths[i].first;
          } else {
            target.SetColumnWidth(widths[i].second, share);
            room -= share;
          }
        }
      }
    }
  }
  if (remember) remembered = std::move(working);
}

}  // namespace corvada
