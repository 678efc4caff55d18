/*
 * Holds the list's state: columns, rows whose cells are created only when first written, the
 * selection with its current and anchor rows, hidden rows, an optional placeholder row at index
 * GetRowCount(), the vertical and horizontal scroll positions, and a text-width cache. Row indexes
 * kept outside the rows (selected, pending-commit and hidden lists, current and anchor) are
 * shifted on every insert and delete and remapped after a sort, so they keep naming the same rows.
 * Redraws, selection notices and scrollbar updates go through RequestRefresh, NoteSelectionChanged
 * and RecordScrollbar. While an update lock is held, these only record what is pending.
 * ReleaseUpdateLock then replays the recorded work in one pass when the outermost lock ends.
 */
#include "controls/list_model.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "common/text.h"
#include "controls/list_sort.h"
#include "controls/text_wrap.h"

namespace corvada {

namespace {

// Removes every occurrence of value, not just the first.
void EraseValue(std::vector<int>& list, int value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

bool Contains(const std::vector<int>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Index of value in list, or -1.
int PositionOf(const std::vector<int>& list, int value) {
  auto it = std::find(list.begin(), list.end(), value);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Converts through UTF-8 into a UTF-16 string for the measurer.
std::u16string ToWide(const wxString& text) {
  const wxScopedCharBuffer utf8 = text.utf8_str();
  return Utf8ToWide(std::string_view(utf8.data(), utf8.length()));
}

}  // namespace

// Decides which editor a cell opens: both text types open the text editor, Choice opens the choice
// editor, and every other type opens none.
ListEditorKind EditorKindOf(ListCellType type) {
  switch (type) {
    case ListCellType::Text:
    case ListCellType::SelfStoredText:
      return ListEditorKind::Text;
    case ListCellType::Choice:
      return ListEditorKind::Choice;
    default:
      return ListEditorKind::None;
  }
}

// ---- Text-extent cache ----

std::size_t ListFontKeyHash::operator()(const ListFontKey& key) const {
  // Starts from the valid flag and folds each field into the running hash in turn. The point size
  // is hashed as a double, so 9.0 and 9.5 give different keys.
  std::size_t h = std::hash<bool>()(key.valid);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<int>()(key.weight));
  mix(std::hash<int>()(key.style));
  mix(std::hash<double>()(key.pointSize));
  mix(std::hash<std::wstring_view>()(std::wstring_view(key.faceName.wc_str(), key.faceName.length())));
  return h;
}

std::size_t ListTextExtentCache::WxStringHash::operator()(const wxString& text) const {
  return std::hash<std::wstring_view>()(std::wstring_view(text.wc_str(), text.length()));
}

ListTextExtent ListTextExtentCache::Measure(const ListFontKey& font, const TextMeasurer& measurer,
                                            const wxString& text) {
  // operator[] creates the font's entry on first use. Its line height is measured once per font,
  // and widths are measured once per distinct string.
  FontEntry& entry = m_fonts[font];
  auto found = entry.strings.find(text);
  if (found != entry.strings.end()) return found->second;
  if (entry.lineHeight < 0) entry.lineHeight = measurer.LineHeight();
  const ListTextExtent extent{measurer.TextWidth(ToWide(text)), entry.lineHeight};
  entry.strings.emplace(text, extent);
  // m_entries counts strings over all fonts; TextExtents uses it to decide when to drop the whole
  // cache.
  ++m_entries;
  return extent;
}

ListTextExtentBatch::ListTextExtentBatch(ListTextExtentCache& cache, const ListFontKey& font,
                                         const TextMeasurer& measurer)
    : m_cache(cache), m_entry(cache.m_fonts[font]), m_measurer(measurer) {}

ListTextExtentBatch::~ListTextExtentBatch() {
  // Strings that Find added but Measure never measured are removed, so no entry keeps its width of
  // -1 after the batch ends.
  for (const auto& [key, extent] : m_pending) {
    // The key is copied first, because key points into the very map node that erase destroys.
    const wxString text = *key;
    m_entry.strings.erase(text);
    --m_cache.m_entries;
  }
}

const ListTextExtent& ListTextExtentBatch::Find(const wxString& text) {
  // A new string is entered at once with width -1 and queued. Its width stays -1 until Measure
  // runs, so a caller must call Measure before reading it.
  const auto [found, added] = m_entry.strings.try_emplace(text, ListTextExtent{-1, m_entry.lineHeight});
  if (!added) return found->second;
  // The line height is measured the first time any string of this font is added.
  if (m_entry.lineHeight < 0) found->second.height = m_entry.lineHeight = m_measurer.LineHeight();
  ++m_cache.m_entries;
  m_pending.emplace_back(&found->first, &found->second);
  return found->second;
}

void ListTextExtentBatch::Measure() {
  if (m_pending.empty()) return;
  // One buffer for every text; a plain ASCII string needs no conversion.
  std::size_t units = 0;
  for (const auto& pending : m_pending) units += pending.first->length();
  std::u16string characters;
  characters.reserve(units);
  std::vector<std::size_t> ends;
  ends.reserve(m_pending.size());
  for (const auto& pending : m_pending) {
    const wxString& text = *pending.first;
    // Only strings made entirely of printable ASCII (0x20 to 0x7E) are copied unit by unit. Any
    // other string goes through UTF-8.
    const bool ascii = std::all_of(text.wc_str(), text.wc_str() + text.length(),
                                   [](wchar_t ch) { return ch >= 0x20 && ch <= 0x7E; });
    if (ascii)
      characters.append(text.wc_str(), text.wc_str() + text.length());
    else
      characters += ToWide(text);
    // Records where each text ends. For example, pending "ab" and "xyz" give the buffer "abxyz"
    // and ends [2, 5].
    ends.push_back(characters.size());
  }
  std::vector<std::u16string_view> texts;
  texts.reserve(m_pending.size());
  std::size_t begin = 0;
  // The views are made only once the buffer is complete, because appending could reallocate it and
  // leave earlier pointers dangling.
  for (std::size_t end : ends) {
    texts.emplace_back(characters.data() + begin, end - begin);
    begin = end;
  }
  std::vector<int> widths(texts.size());
  m_measurer.TextWidths(texts, widths);
  // The widths come back in m_pending order and are written straight into the cache entries.
  for (std::size_t i = 0; i < widths.size(); ++i) m_pending[i].second->width = widths[i];
  // Clearing the queue keeps the destructor from erasing the entries that are now measured.
  m_pending.clear();
}

// ---- ListModel ----

ListModel::ListModel() : m_self(std::make_shared<ListModel*>(this)) {}

// Destroying m_self expires every ListUpdateLocker's weak pointer, so a locker outliving the model
// does not touch it.
ListModel::~ListModel() = default;

// ---- Columns ----

int ListModel::AddColumnRecord(const wxString& title, bool locked, int width) {
  ListColumn column;
  column.locked = locked;
  // A locked column starts out not resizable.
  column.resizable = !locked;
  column.title = title;
  column.width = std::max(0, width);
  m_columns.push_back(std::move(column));
  // A new column may change row heights; ValidateSortColumn also updates the horizontal scrollbar
  // for the wider total.
  ForgetRowHeights();
  ValidateSortColumn();
  return GetColumnCount() - 1;
}

wxString ListModel::GetColumnTitle(int column) const {
  return ValidColumn(column) ? m_columns[column].title : wxString();
}

bool ListModel::StoreColumnTitle(int column, const wxString& title) {
  // Returns true only when the title really changed; an invalid column or the same title returns
  // false.
  if (!ValidColumn(column) || m_columns[column].title == title) return false;
  m_columns[column].title = title;
  return true;
}

int ListModel::GetColumnWidth(int column) const { return ValidColumn(column) ? m_columns[column].width : 0; }

int ListModel::GetColumnInitialWidth(int column) const {
  return ValidColumn(column) ? m_columns[column].initialWidth : -1;
}

void ListModel::StoreColumnWidth(int column, int width, int initialWidth) {
  if (!ValidColumn(column)) return;
  // Negative widths are stored as 0. The horizontal range is recomputed through
  // ValidateSortColumn.
  m_columns[column].width = std::max(0, width);
  m_columns[column].initialWidth = initialWidth;
  ValidateSortColumn();
}

ListAlignment ListModel::GetColumnAlignment(int column) const {
  return ValidColumn(column) ? m_columns[column].alignment : ListAlignment::Left;
}

void ListModel::LockColumnWidth(int column) {
  // Stops resizing only; IsColumnLocked still reports the locked flag set when the column was
  // added.
  if (ValidColumn(column)) m_columns[column].resizable = false;
}

void ListModel::HideColumn(int column) {
  // Hiding an invalid or already hidden column is ignored, so the hidden list holds no duplicates.
  // If the sort column is hidden, the sort is cleared.
  if (!IsColumnShown(column)) return;
  m_hiddenColumns.push_back(column);
  ForgetRowHeights();
  ValidateSortColumn();
}

bool ListModel::IsColumnShown(int column) const {
  return ValidColumn(column) && !Contains(m_hiddenColumns, column);
}

// An invalid column counts as locked.
bool ListModel::IsColumnLocked(int column) const { return !ValidColumn(column) || m_columns[column].locked; }

bool ListModel::IsColumnEditable(int column) const {
  return ValidColumn(column) && m_columns[column].editable;
}

bool ListModel::IsColumnResizable(int column) const {
  // A hidden column is never resizable, whatever its flag says.
  return IsColumnShown(column) && m_columns[column].resizable;
}

int ListModel::GetColumnCount(ListColumnSet which) const {
  const int all = static_cast<int>(m_columns.size());
  const int hidden = static_cast<int>(m_hiddenColumns.size());
  switch (which) {
    case ListColumnSet::Shown:
      return std::max(0, all - hidden);
    case ListColumnSet::Hidden:
      return hidden;
    default:
      return all;
  }
}

void ListModel::SetColumnDefaultCellType(int column, ListCellType type) {
  if (!ValidColumn(column)) return;
  m_columns[column].defaultCellType = type;
  ForgetRowHeights();
}

ListCellType ListModel::GetColumnDefaultCellType(int column) const {
  return ValidColumn(column) ? m_columns[column].defaultCellType : ListCellType::Empty;
}

bool ListModel::SetColumnSortMode(int column, ListSortMode mode) {
  // Custom cannot be set here; SetColumnComparator does that. Any built-in mode drops the column's
  // comparator.
  if (!ValidColumn(column) || mode == ListSortMode::Custom) return false;
  m_columns[column].sortMode = mode;
  m_columns[column].comparator.reset();
  return true;
}

bool ListModel::SetColumnComparator(int column, std::shared_ptr<ListColumnComparator> comparator) {
  // A null comparator is refused, so a Custom column always has one.
  if (!ValidColumn(column) || !comparator) return false;
  m_columns[column].sortMode = ListSortMode::Custom;
  m_columns[column].comparator = std::move(comparator);
  return true;
}

ListSortMode ListModel::GetColumnSortMode(int column) const {
  return ValidColumn(column) ? m_columns[column].sortMode : ListSortMode::Text;
}

std::shared_ptr<ListColumnComparator> ListModel::GetColumnComparator(int column) const {
  return ValidColumn(column) ? m_columns[column].comparator : nullptr;
}

int ListModel::GetShownColumnsWidth() const {
  int total = 0;
  // Only shown columns count; this sum is the horizontal scroll range.
  for (int c = 0; c < GetColumnCount(); ++c)
    if (IsColumnShown(c)) total += m_columns[c].width;
  return total;
}

void ListModel::StoreSortState(int column, bool descending) {
  m_sortColumn = column;
  m_sortDescending = descending;
  ValidateSortColumn();
}

void ListModel::ValidateSortColumn() {
  // If the sort column is no longer shown, the sort is cleared and a redraw is requested.
  if (m_sortColumn != -1 && !IsColumnShown(m_sortColumn)) {
    m_sortColumn = -1;
    m_sortDescending = false;
    RequestRefresh();
  }
  // Always updates the horizontal bar, which is why column and width changes call this.
  UpdateHorizontalScrollbar();
}

bool ListModel::SortRowsByColumn(int column, bool descending, const TextCollator& collator) {
  if (!ValidColumn(column)) return false;
  StoreSortState(column, descending);
  // Each row's sort key is taken before anything moves, and the sort orders row indexes rather
  // than rows.
  const int count = GetRowCount();
  std::vector<ListSortKey> keys(count);
  for (int r = 0; r < count; ++r) {
    keys[r].type = GetCellType(r, column);
    keys[r].checked = IsCellChecked(r, column);
    keys[r].imageIndex = GetCellImage(r, column);
    keys[r].text = GetCellText(r, column);
    keys[r].rowData = m_rows[r].data;
  }
  ListSortRule rule;
  rule.mode = m_columns[column].sortMode;
  rule.descending = descending;
  rule.comparator = m_columns[column].comparator;
  rule.collator = &collator;
  std::vector<int> order(count);
  for (int r = 0; r < count; ++r) order[r] = r;
  // Being stable, equal keys keep their present order. Sorting by column 2 and then by column 1
  // therefore leaves ties in column 1 ordered by column 2.
  StableMergeSort(order, [&](int a, int b) { return ListSortLess(keys[a], keys[b], rule); });

  std::vector<int> newPosition(count);
  std::deque<Row> sorted;
  for (int position = 0; position < count; ++position) {
    // newPosition maps old index to new index. For order [2, 0, 1], row 2 goes to 0, row 0 to 1
    // and row 1 to 2, so a selected row 0 becomes row 1.
    newPosition[order[position]] = position;
    sorted.push_back(std::move(m_rows[order[position]]));
  }
  m_rows = std::move(sorted);
  // Indexes outside the rows (the placeholder row) stay as they are.
  auto follow = [&](int& index) {
    // The placeholder index equals count and so is left as it is.
    if (index >= 0 && index < count) index = newPosition[index];
  };
  for (auto* list : {&m_selectedRows, &m_pendingCommit, &m_hiddenRows})
    for (int& index : *list) follow(index);
  follow(m_currentRow);
  follow(m_anchorRow);
  RequestRefresh();
  return true;
}

// ---- Header and flags ----

void ListModel::ShowHeader(bool show) {
  m_headerShown = show;
  // A list without a header always draws rows across the full width.
  if (!show) m_rowsFullWidth = true;
  // With m_paintedLast at -1, RefreshRow redraws any row and AppendRow takes its full path, until
  // UpdateVerticalScrollbar records the painted range again.
  m_paintedLast = -1;  // the rows' area changed
  RequestRefresh();
}

void ListModel::DisableHeaderSorting() {
  m_headerClickSorts = false;
  RequestRefresh();
}

void ListModel::ShowCellButtonsAlways() {
  m_cellButtonsPermanent = true;
  RequestRefresh();
}

void ListModel::ExtendRowsToFullWidth() {
  if (m_rowsFullWidth) return;
  m_rowsFullWidth = true;
  RequestRefresh();
}

void ListModel::SetGridLines(int bits) {
  // Only the two lowest bits are kept.
  m_gridLines = bits & 3;
  RequestRefresh();
}

// ---- Rows ----

int ListModel::GetLastRow() const {
  // The placeholder, when present, is the last index. For example, 5 rows with a placeholder give
  // 5, 5 rows without give 4, and an empty list without one gives -1.
  return GetRowCount() - 1 + (m_placeholderKind != ListPlaceholderKind::None ? 1 : 0);
}

int ListModel::AppendRowWithText(std::intptr_t rowData, const wxString& text) {
  const int row = AppendRow(rowData);
  SetPrimaryCellText(row, text);
  return row;
}

int ListModel::AppendRow(std::intptr_t rowData) {
  CancelOpenEdit();
  const int row = GetRowCount();
  // Only a current or anchor row on the placeholder can be at the end; it stays there.
  ShiftForInsert(row);
  m_rows.emplace_back();
  m_rows.back().data = rowData;
  // For example, with 10 rows painted down to row 6 and an unchanged top, appending row 10 only
  // enlarges the bar's range and redraws nothing. Under an update lock this path is skipped and
  // the full path records the change instead.
  if (!IsUpdateLocked() && m_paintedLast >= 0 && row > m_paintedLast && m_paintedTop == m_topRow) {
    // Below the view: the top stays valid and only the bar's range grows.
    ApplyScrollbar(ListScrollBar::Vertical,
                   ListScrollState{ShownRowsAboveTop(), m_paintedThumb,
                                   GetItemCount(ListItemKind::ShownRowsAndPlaceholder)});
    return row;
  }
  AdjustScrollPosition();
  RefreshRow(row);
  return row;
}

int ListModel::InsertRow(int position, std::intptr_t rowData, const wxString& text) {
  // position may equal GetRowCount(), which appends; anything outside that range returns -1 and
  // inserts nothing.
  if (position < 0 || position > GetRowCount()) return -1;
  CancelOpenEdit();
  ShiftForInsert(position);
  Row row;
  row.data = rowData;
  m_rows.insert(m_rows.begin() + position, std::move(row));
  SetPrimaryCellText(position, text);
  AdjustScrollPosition();
  // The rows from position on moved down; below the view nothing shows it.
  if (position <= LastPaintedRow()) RequestRefresh();
  return position;
}

void ListModel::DeleteRow(int row) {
  if (!ValidRow(row)) return;
  CancelOpenEdit();
  // The selection is removed while row still names the right row, before erase and shift renumber
  // them.
  if (m_rows[row].selected) {
    RemoveSelected(row);
    SelectionChanged();
  }
  m_rows.erase(m_rows.begin() + row);
  // Runs after the erase, so GetLastRow already reflects the smaller count when current and anchor
  // are clamped.
  ShiftForDelete(row);
  AdjustScrollPosition();
  RequestRefresh();
}

void ListModel::DeleteAllRows() {
  CancelOpenEdit();
  // Read before the clear, so a notice goes out only when something was actually selected.
  const bool hadSelection = !m_selectedRows.empty();
  m_rows.clear();
  m_selectedRows.clear();
  m_pendingCommit.clear();
  m_hiddenRows.clear();
  m_currentRow = -1;
  m_anchorRow = -1;
  // The text-width cache is dropped along with the rows.
  DiscardTextExtentCache();
  if (hadSelection) NoteSelectionChanged();
  AdjustScrollPosition();
  RequestRefresh();
}

void ListModel::ShiftForInsert(int position) {
  // Every kept index at or after the insert point moves down one, the placeholder index included.
  for (auto* list : {&m_selectedRows, &m_pendingCommit, &m_hiddenRows})
    for (int& index : *list)
      if (index >= position) ++index;
  for (int* index : {&m_currentRow, &m_anchorRow})
    if (*index >= position) ++*index;
}

void ListModel::ShiftForDelete(int row) {
  for (auto* list : {&m_selectedRows, &m_pendingCommit, &m_hiddenRows}) {
    // For example, deleting row 3 with selected [1, 3, 5] gives [1, 4].
    EraseValue(*list, row);
    for (int& index : *list)
      if (index > row) --index;
  }
  // A deleted current row hands the focus to the row that takes its place
  // (or the new last row).
  for (int* index : {&m_currentRow, &m_anchorRow}) {
    // A current row of 3 stays 3 and so names the next row; a current row of -1 stays -1 through
    // the min.
    if (*index > row) --*index;
    *index = std::min(*index, GetLastRow());
  }
}

void ListModel::SetRowData(int row, std::intptr_t value) {
  if (ValidRow(row)) m_rows[row].data = value;
}

std::intptr_t ListModel::GetRowData(int row) const { return ValidRow(row) ? m_rows[row].data : 0; }

void ListModel::SetPrimaryCellText(int row, const wxString& text) {
  // The text goes to the first column that is not locked; if every column is locked, nothing is
  // stored.
  for (int c = 0; c < GetColumnCount(); ++c) {
    if (!m_columns[c].locked) {
      SetCellText(row, c, text);
      return;
    }
  }
}

void ListModel::SetRowHeightFactor(int row, double factor) {
  if (!ValidRow(row)) return;
  // Scaled rows drop any fixed height and are measured again.
  m_rows[row].heightKind = ListRowHeightKind::Scaled;
  m_rows[row].heightStale = true;
  m_rows[row].heightFactor = factor;
  m_rows[row].fixedHeight = 0;
  RefreshRow(row);
}

ListRowHeightKind ListModel::GetRowHeightKind(int row) const {
  return ValidRow(row) ? m_rows[row].heightKind : ListRowHeightKind::Automatic;
}

double ListModel::GetRowHeightFactor(int row) const { return ValidRow(row) ? m_rows[row].heightFactor : 1.0; }

int ListModel::GetRowFixedHeight(int row) const { return ValidRow(row) ? m_rows[row].fixedHeight : 0; }

bool ListModel::IsRowDisabled(int row) const { return ValidRow(row) && m_rows[row].disabled; }

// Showing removes the row from the hidden list. Hiding appends it; the top row
// and the current row then move to the next shown row (else the previous one),
// the anchor with the current row unless it is another shown row, and a
// selected row is deselected.
void ListModel::ShowRow(int row, bool show) {
  // Asking for the state the row is already in does nothing and cancels no edit.
  if (!ValidRow(row) || m_rows[row].hidden == !show) return;
  CancelOpenEdit();
  if (show) {
    m_rows[row].hidden = false;
    EraseValue(m_hiddenRows, row);
  } else {
    m_rows[row].hidden = true;
    m_hiddenRows.push_back(row);
    if (m_topRow == row) {
      // The top row moves to the next shown row, else the previous one; if no row is shown, it
      // stays where it is.
      int top = row;
      if (MoveToShownRow(top)) m_topRow = top;
    }
    if (m_currentRow == row) {
      int current = row;
      if (!MoveToShownRow(current)) current = -1;
      const bool anchorElsewhere = m_anchorRow != row && IsRowShown(m_anchorRow);
      m_currentRow = current;
      if (!anchorElsewhere) m_anchorRow = current;
    }
    if (m_rows[row].selected) {
      RemoveSelected(row);
      SelectionChanged();
    }
  }
  AdjustScrollPosition();
  RequestRefresh();
}

bool ListModel::IsRowShown(int row) const { return ValidRow(row) && !m_rows[row].hidden; }

bool ListModel::IsRowSelectable(int row) const { return IsRowShown(row) && !m_rows[row].disabled; }

bool ListModel::IsPlaceholderRow(int row) const {
  // The placeholder's index is the first one past the real rows.
  return row == GetRowCount() && m_placeholderKind != ListPlaceholderKind::None;
}

void ListModel::SetPlaceholderText(const wxString& text) {
  m_placeholderText = text;
  // The placeholder is redrawn only when it exists.
  if (m_placeholderKind != ListPlaceholderKind::None) RefreshRow(GetRowCount());
}

void ListModel::SetPlaceholderKind(ListPlaceholderKind kind) {
  if (kind == m_placeholderKind) return;
  m_placeholderKind = kind;
  AdjustScrollPosition();
  RequestRefresh();
}

// ---- Cells ----

const ListCell* ListModel::FindCell(int row, int column) const {
  // Returns null for a cell never written, and readers then fall back to their defaults. Reading
  // never creates a cell.
  if (!ValidRow(row) || !CellColumn(column)) return nullptr;
  const auto& cells = m_rows[row].cells;
  return column < static_cast<int>(cells.size()) ? &cells[column] : nullptr;
}

ListCell* ListModel::TouchCell(int row, int column) {
  if (!ValidRow(row) || !CellColumn(column)) return nullptr;
  // Every write through this marks the row's height stale, even one that ends up changing nothing.
  m_rows[row].heightStale = true;
  auto& cells = m_rows[row].cells;
  // Missing cells up to column are created with their column's default type. For example, a row
  // with one cell touched at column 3 gets cells 1, 2 and 3.
  while (static_cast<int>(cells.size()) <= column) {
    ListCell cell;
    cell.type = m_columns[cells.size()].defaultCellType;
    cells.push_back(std::move(cell));
  }
  return &cells[column];
}

ListCellType ListModel::EffectiveType(const Row& row, int column) const {
  if (!CellColumn(column)) return ListCellType::Empty;
  // A cell not yet created takes its column's default type.
  return column < static_cast<int>(row.cells.size()) ? row.cells[column].type
                                                     : m_columns[column].defaultCellType;
}

void ListModel::SetCellType(int row, int column, ListCellType type) {
  ListCell* cell = TouchCell(row, column);
  if (!cell) return;
  if (type == ListCellType::Expander) {
    // A row has one expander at most, also where it would come from a column default.
    for (int c = 0; c < GetColumnCount(); ++c) {
      if (c != column && EffectiveType(m_rows[row], c) == ListCellType::Expander)
        TouchCell(row, c)->type = ListCellType::Empty;
    }
    // Touching other columns may grow the cell storage, so cell is fetched again before use.
    cell = TouchCell(row, column);
  }
  cell->type = type;
  RefreshRow(row);
}

ListCellType ListModel::GetCellType(int row, int column) const {
  return ValidRow(row) ? EffectiveType(m_rows[row], column) : ListCellType::Empty;
}

void ListModel::SetCellText(int row, int column, const wxString& text) {
  ListCell* cell = TouchCell(row, column);
  if (!cell) return;
  // Text on an Empty cell turns it into a Label, because GetCellText returns nothing for Empty
  // cells.
  if (cell->type == ListCellType::Empty) cell->type = ListCellType::Label;
  if (cell->text == text) return;
  cell->text = text;
  RefreshRow(row);
}

wxString ListModel::GetCellText(int row, int column) const {
  const ListCell* cell = FindCell(row, column);
  // An Empty cell reports no text even if text is stored in it.
  return cell && cell->type != ListCellType::Empty ? cell->text : wxString();
}

void ListModel::SetCellChecked(int row, int column, bool checked) {
  if (ListCell* cell = TouchCell(row, column)) {
    cell->checked = checked;
    RefreshRow(row);
  }
}

bool ListModel::IsCellChecked(int row, int column) const {
  const ListCell* cell = FindCell(row, column);
  return cell && cell->checked;
}

bool ListModel::IsRowChecked(int row, int column) const {
  // Column -1 means the row's expander column. The result is true only for a shown expander cell
  // that is checked.
  if (column == -1) column = FindCheckColumn(row);
  if (!IsColumnShown(column) || GetCellType(row, column) != ListCellType::Expander) return false;
  return IsCellChecked(row, column);
}

int ListModel::FindCheckColumn(int row) const {
  if (!ValidRow(row)) return -1;
  for (int c = 0; c < GetColumnCount(); ++c)
    if (IsColumnShown(c) && EffectiveType(m_rows[row], c) == ListCellType::Expander) return c;
  return -1;
}

void ListModel::SetCellEnableState(int row, int column, ListCellEnable state) {
  if (ListCell* cell = TouchCell(row, column)) {
    cell->enableState = state;
    RefreshRow(row);
  }
}

ListCellEnable ListModel::GetCellEnableState(int row, int column) const {
  const ListCell* cell = FindCell(row, column);
  return cell ? cell->enableState : ListCellEnable::FollowColumn;
}

void ListModel::EnableCell(int row, int column, bool enable) {
  SetCellEnableState(row, column, enable ? ListCellEnable::Enabled : ListCellEnable::Disabled);
}

bool ListModel::IsCellEnabled(int row, int column) const {
  // Placeholder cells are always enabled.
  if (IsPlaceholderRow(row)) return true;
  if (!ValidRow(row) || !CellColumn(column)) return false;
  switch (GetCellEnableState(row, column)) {
    case ListCellEnable::Enabled:
      return true;
    case ListCellEnable::Disabled:
      return false;
    default:
      // FollowColumn takes the column's editable flag.
      return m_columns[column].editable;
  }
}

void ListModel::SetCellBold(int row, int column) {
  if (ListCell* cell = TouchCell(row, column)) {
    cell->bold = true;
    RefreshRow(row);
  }
}

bool ListModel::IsCellBold(int row, int column) const {
  const ListCell* cell = FindCell(row, column);
  return cell && cell->bold;
}

bool ListModel::IsCellItalic(int row, int column) const {
  const ListCell* cell = FindCell(row, column);
  return cell && cell->italic;
}

int ListModel::AddImageSlot() {
  RequestRefresh();
  // Slots are numbered 0, 1, 2 and so on in the order they are added.
  return m_imageCount++;
}

void ListModel::SetCellImage(int row, int column, int index) {
  // -1 is accepted and clears the image; an index with no slot yet is ignored.
  if (index < -1 || index >= m_imageCount) return;
  if (ListCell* cell = TouchCell(row, column)) {
    cell->imageIndex = index;
    cell->imageFitted = true;
    RefreshRow(row);
  }
}

int ListModel::GetCellImage(int row, int column) const {
  const ListCell* cell = FindCell(row, column);
  return cell ? cell->imageIndex : -1;
}

bool ListModel::IsCellImageFitted(int row, int column) const {
  const ListCell* cell = FindCell(row, column);
  return cell && cell->imageFitted;
}

// ---- Selection ----

void ListModel::AddSelected(int row) {
  // The row's flag and m_selectedRows are kept in step. Every caller here first checks that the
  // row is not already selected, so the list holds no duplicates.
  m_rows[row].selected = true;
  m_selectedRows.push_back(row);
}

void ListModel::RemoveSelected(int row) {
  m_rows[row].selected = false;
  EraseValue(m_selectedRows, row);
}

bool ListModel::ClearSelection() {
  if (m_selectedRows.empty()) return false;
  for (int row : m_selectedRows) m_rows[row].selected = false;
  m_selectedRows.clear();
  return true;
}

void ListModel::NoteSelectionChanged() {
  // Under an update lock the notice is deferred and sent once, when the outermost lock is
  // released.
  if (IsUpdateLocked())
    m_lock.selectionPending = true;
  else
    NotifySelectionChanged();
}

void ListModel::SelectionChanged() {
  NoteSelectionChanged();
  RequestRefresh();
}

void ListModel::SetSelectionMode(ListSelectionMode mode) {
  m_selectionMode = mode;
  bool shrank = false;
  // None clears the selection and the current and anchor rows. Single keeps only the first entry
  // of m_selectedRows.
  if (mode == ListSelectionMode::None) {
    shrank = ClearSelection();
    m_currentRow = -1;
    m_anchorRow = -1;
  } else if (mode == ListSelectionMode::Single && m_selectedRows.size() > 1) {
    const int keep = m_selectedRows.front();
    ClearSelection();
    AddSelected(keep);
    shrank = true;
  }
  if (shrank) SelectionChanged();
}

bool ListModel::IsRowSelected(int row) const { return ValidRow(row) && m_rows[row].selected; }

void ListModel::SelectRow(int row, ListSelect select, bool clearOthers) {
  // On an empty list or in None mode, nothing happens, the current row included.
  if (m_rows.empty() || m_selectionMode == ListSelectionMode::None) return;
  bool changed = false;
  if (row == -1) {
    // Row -1 without clearOthers does nothing. With clearOthers it clears the selection, and with
    // Focus the current row as well.
    if (!clearOthers) return;
    changed = ClearSelection();
    if (select == ListSelect::Focus && m_currentRow != -1) {
      m_currentRow = -1;
      changed = true;
    }
    if (changed) SelectionChanged();
    return;
  }
  // The placeholder passes these checks, so Focus can move the current and anchor rows onto it
  // even though it is never selected.
  if (row < 0 || row > GetLastRow()) return;
  if (!IsPlaceholderRow(row) && !IsRowShown(row)) return;
  if (clearOthers) {
    // The row's own selection survives the clear, and change is judged by count. For example,
    // selected {2, 4} clicked on 2 gives {2} and a notice, while selected {2} clicked on 2 changes
    // nothing.
    const bool keep = IsRowSelected(row);
    const std::size_t before = m_selectedRows.size();
    ClearSelection();
    if (keep) AddSelected(row);
    changed = m_selectedRows.size() != before;
  }
  const bool want = select != ListSelect::Deselect;
  // Disabled and placeholder rows are never selected or deselected here, though Focus still moves
  // to them.
  if (IsRowSelectable(row) && IsRowSelected(row) != want) {
    if (want) {
      if (m_selectionMode == ListSelectionMode::Single) ClearSelection();
      AddSelected(row);
    } else {
      RemoveSelected(row);
    }
    changed = true;
  }
  if (select == ListSelect::Focus) {
    if (m_currentRow != row) changed = true;
    m_currentRow = row;
    m_anchorRow = row;
  }
  if (changed) SelectionChanged();
}

void ListModel::SelectRange(int from, int to, ListSelect select) {
  if (from == -1 && to == -1) return;
  if (m_rows.empty() || m_selectionMode == ListSelectionMode::None) return;
  // A missing end takes the other end. Both ends are then clamped to the last real row, so the
  // placeholder is never in a range.
  if (from < 0) from = to;
  if (to < 0) to = from;
  if (from < 0) return;
  const int last = GetRowCount() - 1;
  from = std::min(from, last);
  to = std::min(to, last);
  const bool want = select != ListSelect::Deselect;
  bool changed = false;
  // Single mode considers only the end row to, never the rows in between.
  if (m_selectionMode == ListSelectionMode::Single) {
    if (IsRowSelectable(to) && IsRowSelected(to) != want) {
      ClearSelection();
      if (want) AddSelected(to);
      changed = true;
    }
  } else {
    // The walk covers both ends in either direction. For example, from 7 to 3 visits 7, 6, 5, 4
    // and 3.
    const int step = from <= to ? 1 : -1;
    for (int row = from;; row += step) {
      if (IsRowSelectable(row) && IsRowSelected(row) != want) {
        if (want)
          AddSelected(row);
        else
          RemoveSelected(row);
        changed = true;
      }
      if (row == to) break;
    }
  }
  // MoveCurrent moves only the current row; the anchor stays so a later Shift move extends from
  // the same row.
  if (select == ListSelect::MoveCurrent && m_currentRow != to) {
    m_currentRow = to;
    changed = true;
  }
  if (changed) SelectionChanged();
}

std::size_t ListModel::GetSelectedRows(std::vector<int>& rows) const {
  // Appends to rows without clearing it, in selection-list order. The return value counts only the
  // selected rows.
  rows.insert(rows.end(), m_selectedRows.begin(), m_selectedRows.end());
  return m_selectedRows.size();
}

bool ListModel::MoveToShownRowBackward(int& index) const {
  if (IsRowShown(index)) return true;
  // The previous shown row is preferred, then the next one. For example, with rows 4 and 5 hidden,
  // index 5 becomes 3. An index past the end searches from the last row.
  for (int row = std::min(index, GetRowCount()) - 1; row >= 0; --row) {
    if (!m_rows[row].hidden) {
      index = row;
      return true;
    }
  }
  for (int row = index + 1; row < GetRowCount(); ++row) {
    if (!m_rows[row].hidden) {
      index = row;
      return true;
    }
  }
  return false;
}

void ListModel::SetCurrentRow(int row, bool setAnchor) {
  // In None mode there is never a current row.
  if (m_selectionMode == ListSelectionMode::None) {
    row = -1;
    setAnchor = true;
  }
  if (row < -1 || row > GetLastRow()) return;
  // A hidden row moves back to a shown one, or to -1 when no row is shown.
  if (ValidRow(row) && m_rows[row].hidden && !MoveToShownRowBackward(row)) row = -1;
  const bool refresh = row != m_currentRow || (setAnchor && row != m_anchorRow);
  m_currentRow = row;
  if (setAnchor) m_anchorRow = row;
  if (refresh) RequestRefresh();
}

int ListModel::GetCurrentRow() const {
  if (m_selectionMode == ListSelectionMode::None || GetLastRow() < 0) return -1;
  // Clamping covers a stale index. For example, current 5 on the placeholder of a 5-row list reads
  // as 4 once the placeholder is turned off.
  return std::min(m_currentRow, GetLastRow());
}

int ListModel::GetAnchorRow() const {
  if (m_selectionMode == ListSelectionMode::None || GetLastRow() < 0) return -1;
  return std::min(m_anchorRow, GetLastRow());
}

void ListModel::SelectWithModifiers(int row, bool shift, bool ctrl, ListSelectOrigin origin) {
  // The anchor moves only on a move without modifiers, so Shift ranges start from the last plain
  // move. The view then scrolls to the new current row.
  SetCurrentRow(row, !shift && !ctrl);
  EnsureRowVisible(GetCurrentRow());
  // Ctrl with a key moves only the current row and leaves the selection alone.
  if (origin == ListSelectOrigin::Keyboard && ctrl && !shift) return;
  if (!shift && !ctrl) {
    // A plain move selects the row alone, except that Space keeps the other selected rows.
    SelectRow(row, ListSelect::Focus, origin != ListSelectOrigin::SpaceKey);
  } else if (ctrl && !shift) {
    SelectRow(row, IsRowSelected(row) ? ListSelect::Deselect : ListSelect::Focus, false);
  } else {
    // Shift selects only the range from anchor to current, while Ctrl with Shift adds the range to
    // the selection.
    if (!ctrl) SelectRow(-1, ListSelect::Deselect, true);
    SelectRange(GetAnchorRow(), GetCurrentRow(), ListSelect::MoveCurrent);
  }
}

void ListModel::SetPendingCommitRows(std::vector<int> rows) { m_pendingCommit = std::move(rows); }

bool ListModel::TakePendingCommitRow(int& row) {
  if (m_pendingCommit.empty()) return false;
  // Rows are taken first in, first out; the queue's indexes follow inserts, deletes and sorts.
  row = m_pendingCommit.front();
  m_pendingCommit.erase(m_pendingCommit.begin());
  return true;
}

// ---- Iteration ----

int ListModel::GetItemCount(ListItemKind kind) const {
  const int placeholder = m_placeholderKind != ListPlaceholderKind::None ? 1 : 0;
  // Shown rows are counted from the hidden list without visiting the rows.
  const int shown = GetRowCount() - static_cast<int>(m_hiddenRows.size());
  switch (kind) {
    case ListItemKind::AllRows:
      return GetRowCount();
    case ListItemKind::AllRowsAndPlaceholder:
      return GetRowCount() + placeholder;
    case ListItemKind::ShownRows:
      return shown;
    case ListItemKind::ShownRowsAndPlaceholder:
      return shown + placeholder;
    case ListItemKind::HiddenRows:
      return static_cast<int>(m_hiddenRows.size());
    case ListItemKind::SelectedRows:
      return static_cast<int>(m_selectedRows.size());
  }
  return 0;
}

int ListModel::GetFirstItem(ListItemKind kind) const {
  int index = -1;
  // Starting from -1 yields the first item of the kind, or -1 when there is none.
  return GetNextItem(kind, index) ? index : -1;
}

int ListModel::GetLastItem(ListItemKind kind) const {
  int index = -1;
  // Starting from -1 walks back from the end, giving the last item of the kind.
  return GetPrevItem(kind, index) ? index : -1;
}

bool ListModel::GetNextItem(ListItemKind kind, int& index) const {
  if (kind == ListItemKind::HiddenRows || kind == ListItemKind::SelectedRows) {
    const auto& list = kind == ListItemKind::HiddenRows ? m_hiddenRows : m_selectedRows;
    // Hidden and selected kinds follow their list's order, not row order. For example, with
    // selected [5, 2], next from -1 gives 5 and next from 5 gives 2. An index not in the list
    // fails.
    const int at = index == -1 ? -1 : PositionOf(list, index);
    if ((index != -1 && at < 0) || at + 1 >= static_cast<int>(list.size())) return false;
    index = list[at + 1];
    return true;
  }
  const bool shownOnly = kind == ListItemKind::ShownRows || kind == ListItemKind::ShownRowsAndPlaceholder;
  const bool placeholder =
      (kind == ListItemKind::AllRowsAndPlaceholder || kind == ListItemKind::ShownRowsAndPlaceholder) &&
      m_placeholderKind != ListPlaceholderKind::None;
  const int end = GetRowCount() + (placeholder ? 1 : 0);
  if (index < -1) return false;
  // On failure index is left unchanged. The placeholder index GetRowCount() is reached only when
  // the kind includes it.
  for (int row = index + 1; row < end; ++row) {
    if (!shownOnly || row == GetRowCount() || !m_rows[row].hidden) {
      index = row;
      return true;
    }
  }
  return false;
}

bool ListModel::GetPrevItem(ListItemKind kind, int& index) const {
  if (kind == ListItemKind::HiddenRows || kind == ListItemKind::SelectedRows) {
    const auto& list = kind == ListItemKind::HiddenRows ? m_hiddenRows : m_selectedRows;
    // Index -1 starts after the list's last entry, giving its last element.
    const int at = index == -1 ? static_cast<int>(list.size()) : PositionOf(list, index);
    if (at <= 0) return false;
    index = list[at - 1];
    return true;
  }
  const bool shownOnly = kind == ListItemKind::ShownRows || kind == ListItemKind::ShownRowsAndPlaceholder;
  const bool placeholder =
      (kind == ListItemKind::AllRowsAndPlaceholder || kind == ListItemKind::ShownRowsAndPlaceholder) &&
      m_placeholderKind != ListPlaceholderKind::None;
  const int end = GetRowCount() + (placeholder ? 1 : 0);
  // An index past the end is clamped, so the walk starts at the last index of the kind.
  const int start = index == -1 ? end - 1 : std::min(index - 1, end - 1);
  for (int row = start; row >= 0; --row) {
    if (!shownOnly || row == GetRowCount() || !m_rows[row].hidden) {
      index = row;
      return true;
    }
  }
  return false;
}

bool ListModel::MoveToShownRow(int& index) const {
  // A shown row or the placeholder passes unchanged. An invalid index fails, except for the
  // placeholder index.
  if (!ValidRow(index) || !m_rows[index].hidden) return IsRowShown(index) || IsPlaceholderRow(index);
  // Unlike MoveToShownRowBackward, the next shown row is preferred here. For example, with rows 4
  // and 5 hidden among 0 to 6, index 4 becomes 6.
  for (int row = index + 1; row < GetRowCount(); ++row) {
    if (!m_rows[row].hidden) {
      index = row;
      return true;
    }
  }
  for (int row = index - 1; row >= 0; --row) {
    if (!m_rows[row].hidden) {
      index = row;
      return true;
    }
  }
  return false;
}

// ---- Vertical position ----

int ListModel::GetTopRowForBottom(int row) const {
  // Finds the highest top row that still shows row completely, by adding shown row heights upward
  // until the area overflows. For example, with an area of 100 and rows of 30, row 10 uses 30, 9
  // uses 60 and 8 uses 90, while 7 would make 120, so the result is 8.
  if (row < 0) return 0;
  if (!MoveToShownRow(row)) return 0;
  const int area = RowsAreaHeight();
  int top = row;
  int used = RowHeightForLayout(row);
  int candidate = row;
  while (GetPrevItem(ListItemKind::ShownRows, candidate)) {
    used += RowHeightForLayout(candidate);
    if (used > area) break;
    top = candidate;
  }
  return top;
}

int ListModel::GetLastVisibleRow() const {
  const int area = RowsAreaHeight();
  // The last row that fits completely below the top, but never less than the top itself. For
  // example, with an area of 100, top 8 and rows of 30, rows 8, 9 and 10 fit and 11 would make
  // 120, so the result is 10.
  int last = m_topRow;
  int used = 0;
  int row = m_topRow - 1;
  while (GetNextItem(ListItemKind::ShownRowsAndPlaceholder, row)) {
    used += RowHeightForLayout(row);
    if (used > area) break;
    last = row;
  }
  return last;
}

void ListModel::SetTopRow(int row) {
  const int last = GetLastRow();
  // -1 or an index past the end means the last row.
  if (row == -1 || row > last) row = last;
  if (row < 0) row = 0;
  MoveToShownRow(row);
  // The top never goes below the top that still fills the view, so the view never scrolls past the
  // end. With the figures above, SetTopRow(10) with last row 10 gives 8.
  m_topRow = std::min(row, GetTopRowForBottom(last));
  AdjustScrollPosition();
}

void ListModel::AdjustScrollPosition() {
  // A top row of 0 is always allowed; only a later one needs the walk.
  if (!IsUpdateLocked() && m_topRow > 0 && GetTopRowForBottom(GetLastRow()) < m_topRow) {
    SetTopRow(GetTopRowForBottom(GetLastRow()));
    return;
  }
  // Under a lock, the top is clamped later by ReleaseUpdateLock, and only the bar update is marked
  // pending.
  if (IsUpdateLocked()) {
    m_lock.verticalPending = true;
    return;
  }
  UpdateVerticalScrollbar();
}

bool ListModel::EnsureRowVisible(int row) {
  // A hidden row has no place in the view, and must not become the top row.
  if (row < 0 || row > GetLastRow() || (!IsRowShown(row) && !IsPlaceholderRow(row))) return false;
  const int before = m_topRow;
  // A row above the view becomes the top. A row below becomes the bottom row through
  // GetTopRowForBottom.
  if (row < m_topRow) {
    m_topRow = row;
    AdjustScrollPosition();
  } else if (row > GetLastVisibleRow()) {
    SetTopRow(GetTopRowForBottom(row));
  }
  return m_topRow != before;
}

int ListModel::ShownRowsAboveTop() const {
  int hiddenAbove = 0;
  for (int row : m_hiddenRows)
    if (row < m_topRow) ++hiddenAbove;
  // This is the bar position. The min keeps a top on the placeholder index from counting past the
  // real rows.
  return std::min(m_topRow, GetRowCount()) - hiddenAbove;
}

// Counted from the kept counts and the visible rows only, so that a change
// outside the update lock costs no walk over the whole list.
void ListModel::UpdateVerticalScrollbar() {
  ListScrollState state;
  state.range = GetItemCount(ListItemKind::ShownRowsAndPlaceholder);
  state.position = ShownRowsAboveTop();
  const int lastVisible = GetLastVisibleRow();
  // The thumb counts the rows from the top to the last fully visible row. For example, top 8 and
  // last visible 10 give 3.
  for (int row = m_topRow - 1; GetNextItem(ListItemKind::ShownRowsAndPlaceholder, row) && row <= lastVisible;)
    ++state.thumb;
  // Under a lock the state is only recorded, and m_paintedLast is reset so that every RefreshRow
  // meanwhile requests a refresh.
  if (RecordScrollbar(ListScrollBar::Vertical, state)) {
    m_paintedLast = -1;
    RequestRefresh();
    return;
  }
  ApplyScrollbar(ListScrollBar::Vertical, state);
  // Only a view that moved or changed its rows is drawn again: a row added
  // below the view changes nothing but the bar, and structural changes in
  // view refresh what they changed themselves.
  if (m_paintedTop != m_topRow || m_paintedThumb != state.thumb) RequestRefresh();
  m_paintedTop = m_topRow;
  m_paintedThumb = state.thumb;
  // The row after the last complete one shows in part; without one the view
  // has room left, and a row added at the end shows too.
  int last = lastVisible;
  m_paintedLast = GetNextItem(ListItemKind::ShownRowsAndPlaceholder, last) ? last : kViewHasRoom;
}

int ListModel::LastPaintedRow() const {
  // This is the partly shown row after the last complete one, or the last complete row when none
  // follows. InsertRow uses it to decide whether an insert shows.
  int row = GetLastVisibleRow();
  // The row after the last complete one may show in part.
  GetNextItem(ListItemKind::ShownRowsAndPlaceholder, row);
  return row;
}

void ListModel::UpdateHorizontalScrollbar() {
  ListScrollState state;
  state.thumb = ClientWidthForLayout();
  state.range = GetShownColumnsWidth();
  // For example, with columns 800 wide and a client 500 wide, the scroll is clamped to 0..300.
  // When the columns are narrower than the client, it is always 0.
  m_horizontalScroll = std::clamp(m_horizontalScroll, 0, std::max(0, state.range - state.thumb));
  state.position = m_horizontalScroll;
  if (!RecordScrollbar(ListScrollBar::Horizontal, state)) ApplyScrollbar(ListScrollBar::Horizontal, state);
  RequestRefresh();
}

void ListModel::SetHorizontalScroll(int pixels) {
  // Any value is accepted here; UpdateHorizontalScrollbar clamps it.
  m_horizontalScroll = pixels;
  UpdateHorizontalScrollbar();
}

bool ListModel::GetCachedRowHeight(int row, int& height) const {
  if (!ValidRow(row)) return false;
  const Row& r = m_rows[row];
  // A height stored under an older epoch counts as unmeasured, so changing m_heightEpoch drops
  // every cached height without visiting the rows.
  if (r.heightStale || r.heightEpoch != m_heightEpoch) return false;
  height = r.cachedHeight;
  return true;
}

void ListModel::StoreRowHeight(int row, int height) const {
  if (!ValidRow(row)) return;
  const Row& r = m_rows[row];
  // A row in the view that changed its height moves the rows after it.
  if (row <= m_paintedLast && (r.heightEpoch != m_heightEpoch || r.cachedHeight != height))
    m_paintedLast = -1;
  r.cachedHeight = height;
  r.heightEpoch = m_heightEpoch;
  r.heightStale = false;
}

// ---- Update lock ----

void ListModel::RequestRefresh(bool eraseBackground) {
  if (IsUpdateLocked()) {
    m_lock.refreshPending = true;
    // Erasing is ORed in, so one request for erasure during the lock is enough.
    m_lock.eraseBackground = m_lock.eraseBackground || eraseBackground;
    return;
  }
  RefreshView(eraseBackground);
}

void ListModel::RefreshRow(int row) {
  if (IsUpdateLocked())
    RequestRefresh();
  else if (m_paintedLast < 0 || (row >= m_topRow && row <= m_paintedLast))
    RefreshRowView(row);
}

bool ListModel::RecordScrollbar(ListScrollBar bar, const ListScrollState& state) {
  // Returns false when no lock is held, and the caller then applies the state itself. Under a lock
  // the latest state replaces any earlier one.
  if (!IsUpdateLocked()) return false;
  RecordedBar& recorded = m_lock.bars[static_cast<int>(bar)];
  recorded.hasSetup = true;
  recorded.hasPosition = true;
  recorded.state = state;
  return true;
}

bool ListModel::RecordScrollPos(ListScrollBar bar, int position) {
  if (!IsUpdateLocked()) return false;
  // A position alone keeps any earlier setup, replacing only its position.
  RecordedBar& recorded = m_lock.bars[static_cast<int>(bar)];
  recorded.hasPosition = true;
  recorded.state.position = position;
  return true;
}

bool ListModel::GetRecordedScrollPos(ListScrollBar bar, int& position) const {
  const RecordedBar& recorded = m_lock.bars[static_cast<int>(bar)];
  if (!IsUpdateLocked() || !recorded.hasPosition) return false;
  position = recorded.state.position;
  return true;
}

bool ListModel::GetRecordedScrollbar(ListScrollBar bar, ListScrollState& state) const {
  const RecordedBar& recorded = m_lock.bars[static_cast<int>(bar)];
  if (!IsUpdateLocked() || !recorded.hasSetup) return false;
  state = recorded.state;
  return true;
}

void ListModel::ReleaseUpdateLock() {
  if (m_lock.count <= 0) return;
  // Runs before the count drops, so even on a nested release the update is still recorded into the
  // lock rather than applied.
  if (m_lock.verticalPending) {
    m_lock.verticalPending = false;
    UpdateVerticalScrollbar();
  }
  // For example, with two locks held, the first release records the bar, drops the count to 1 and
  // stops here.
  if (--m_lock.count > 0) return;

  const UpdateLock recorded = m_lock;
  // The lock is reset before anything is replayed, so handlers reached from here see an unlocked
  // list.
  m_lock = UpdateLock();
  m_releasingLock = true;
  if (recorded.selectionPending) NotifySelectionChanged();
  auto apply = [this](ListScrollBar bar, const RecordedBar& values) {
    if (values.hasSetup)
      ApplyScrollbar(bar, values.state);
    else if (values.hasPosition)
      ApplyScrollPos(bar, values.state.position);
  };
  apply(ListScrollBar::Horizontal, recorded.bars[0]);
  const int allowedTop = GetTopRowForBottom(GetLastRow());
  // If the top row is now too far down, SetTopRow sets the bar itself and the recorded vertical
  // state is dropped.
  if (allowedTop < m_topRow) {
    SetTopRow(allowedTop);
  } else {
    apply(ListScrollBar::Vertical, recorded.bars[1]);
  }
  m_releasingLock = false;
  // The refresh comes last, after the selection notice and the scrollbars.
  if (recorded.refreshPending) RefreshView(recorded.eraseBackground);
}

void ListUpdateLocker::Lock(ListModel* list) {
  // Any list held before is released first; a null list only unlocks.
  Unlock();
  if (!list) return;
  // The locker holds a weak pointer, so a model destroyed while locked is never touched.
  m_list = list->WeakSelf();
  ++list->m_lock.count;
}

void ListUpdateLocker::Unlock() {
  const std::shared_ptr<ListModel*> list = m_list.lock();
  // The pointer is dropped before the release, so an Unlock reached during it finds nothing to
  // release twice.
  m_list.reset();
  if (list) (*list)->ReleaseUpdateLock();
}

// ---- Text-extent cache ----

ListTextExtentCache& ListModel::TextExtents() {
  const std::size_t cells =
      static_cast<std::size_t>(GetColumnCount()) * static_cast<std::size_t>(GetRowCount()) + 1;
  // The cache is dropped whole, not trimmed, once it holds more than max(10000, columns × rows +
  // 1) strings. For example, 20 columns by 1000 rows give a limit of 20001.
  const std::size_t limit = std::max<std::size_t>(10000, cells);
  if (!m_textExtents || m_textExtents->EntryCount() > limit)
    m_textExtents = std::make_unique<ListTextExtentCache>();
  return *m_textExtents;
}

ListTextExtent ListModel::MeasureText(const ListFontKey& font, const TextMeasurer& measurer,
                                      const wxString& text) {
  // Going through TextExtents checks the size limit on every measurement.
  return TextExtents().Measure(font, measurer, text);
}

}  // namespace corvada
