// Fitting a list's columns to its width: every column is fitted to its
// content (or takes its remembered natural width), and when the columns do
// not fit, the room is shared out among the columns that may shrink, so no
// column but the widest ones loses width. The arithmetic works on any list
// through ColumnFitTarget, so it runs without a display.
#pragma once

#include <map>
#include <set>

namespace corvada {

// The list as the fitting sees it.
class ColumnFitTarget {
 public:
  virtual ~ColumnFitTarget() = default;
  virtual int GetRowCount() const = 0;
  virtual int GetColumnCount() const = 0;
  // The column's width now; 0 when it is hidden.
  virtual int GetShownWidth(int column) const = 0;
  // A pixel width, or -1: fit the column to its title and cells.
  virtual void SetColumnWidth(int column, int width) = 0;
  virtual int GetClientWidth() const = 0;
};

// Column index -> remembered natural width (-1: none).
using ColumnWidthMap = std::map<int, int>;

// Fits the columns of target (nothing when it has no rows). Columns in fixed
// never shrink. With remember, every column is fitted to its content and the
// natural widths of the columns not in fixed go into remembered; without it,
// a column not in fixed that has a remembered width takes that width instead
// of being measured again (size changes reuse the natural widths).
void FitColumnWidths(ColumnFitTarget& target, const std::set<int>& fixed, ColumnWidthMap& remembered,
                     bool remember);

}  // namespace corvada
