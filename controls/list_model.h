// The model of the owner-drawn list (QvCcListCtrl): columns, rows and cells,
// selection, hidden rows, iteration, the update lock and the text-extent cache.
// It includes no GUI header, so it is tested without a display. The window
// derives from it, answers its layout questions and carries out what it asks
// of the window through the protected hooks at the end of ListModel.
//
// Row and column arguments are indexes into the full vectors (hidden ones
// included); -1 means none. Out-of-range indexes make setters do nothing and
// getters answer their default (empty text, false, ListCellType::Empty, -1).
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvada {

class TextMeasurer;
class TextCollator;

enum class ListCellType : int {
  Empty = 0,           // nothing drawn
  Label = 1,           // text, not editable
  Text = 2,            // text; a click opens the text editor, the application stores the result
  SelfStoredText = 3,  // like Text, and the list stores the committed text itself
  Choice = 4,          // text and a drop-down button; a click opens the choice editor
  CheckBox = 5,        // check box centred in the cell
  Expander = 6,        // tree expander before the text; checked = expanded
};

// The in-place editor a cell type opens; the editors themselves are built by
// the editing layer.
enum class ListEditorKind { None, Text, Choice };
ListEditorKind EditorKindOf(ListCellType type);

enum class ListCellEnable : int { FollowColumn = 0, Enabled = 1, Disabled = 2 };
enum class ListAlignment : int { Left = 0, Centre = 1, Right = 2 };
enum class ListSortMode : int { Text = 0, Numeric = 1, Custom = 2 };
enum class ListSelectionMode : int { None = 0, Single = 1, Multiple = 2 };
enum class ListColumnSet : int { All = 0, Shown = 1, Hidden = 2 };
enum class ListRowHeightKind : int { Automatic = 0, Scaled = 1, Fixed = 2 };

// Sets of rows for counting and iteration.
enum class ListItemKind : int {
  AllRows = 0,
  AllRowsAndPlaceholder = 1,
  ShownRows = 2,
  ShownRowsAndPlaceholder = 3,
  HiddenRows = 4,    // in hiding order
  SelectedRows = 5,  // in selection order
};

// A placeholder row (kinds other than None) follows the last row; its index is
// the row count and it is never hidden, selected or sorted.
enum class ListPlaceholderKind : int {
  DisplayOnly = 0,
  ChoiceOnClick = 1,
  ChoiceOnDoubleClick = 2,
  TextOnClick = 3,
  None = 4,
};

// What SelectRow and SelectRange do with the row(s): every value but Deselect
// selects. SelectRange with MoveCurrent makes `to` the current row; SelectRow
// with Focus makes the row the current row and the anchor.
enum class ListSelect : int { Deselect = 0, Select = 1, MoveCurrent = 2, Focus = 3 };

// Where a selection gesture came from.
enum class ListSelectOrigin : int { Keyboard = 0, SpaceKey = 1, Mouse = 2 };

enum class ListScrollBar : int { Horizontal = 0, Vertical = 1 };

struct ListScrollState {
  int position = 0;
  int thumb = 0;
  int range = 0;
  bool operator==(const ListScrollState&) const = default;
};

// What a custom comparator is given of each row.
struct ListSortItem {
  std::intptr_t rowData = 0;
  wxString text;  // the cell text of the sort column
};

// A column's own ordering (sort mode Custom), shared by the columns that hold it.
class ListColumnComparator {
 public:
  virtual ~ListColumnComparator() = default;
  // True when a sorts before b in ascending order.
  virtual bool Less(const ListSortItem& a, const ListSortItem& b, bool descending) const = 0;
};

struct ListColumn {
  ListAlignment alignment = ListAlignment::Left;
  bool locked = false;  // a narrow fixed column without cells
  int width = 0;
  int initialWidth = -1;  // pixels, -1 fit title and cells, -2 fit title only
  wxString title;
  ListSortMode sortMode = ListSortMode::Text;
  ListCellType defaultCellType = ListCellType::Empty;
  std::shared_ptr<ListColumnComparator> comparator;
  bool editable = true;
  bool resizable = true;
};

struct ListCell {
  ListCellType type = ListCellType::Empty;
  ListCellEnable enableState = ListCellEnable::FollowColumn;
  bool checked = false;
  wxString text;  // "\n" separates lines drawn in bands of their own
  bool bold = false;
  bool italic = false;
  int imageIndex = -1;
  bool imageFitted = false;  // scaled to the row's height
};

// Identifies a font for the text-extent cache.
struct ListFontKey {
  bool valid = false;
  int weight = 0;
  int style = 0;
  double pointSize = 0;
  wxString faceName;
  bool operator==(const ListFontKey&) const = default;
};

struct ListFontKeyHash {
  std::size_t operator()(const ListFontKey& key) const;
};

struct ListTextExtent {
  int width = 0;
  int height = 0;
  bool operator==(const ListTextExtent&) const = default;
};

// Sizes of strings per font, measured once each.
class ListTextExtentCache {
 public:
  // The size of text in the measurer's font (keyed by font); measures on a miss.
  ListTextExtent Measure(const ListFontKey& font, const TextMeasurer& measurer, const wxString& text);
  // Strings cached over all fonts.
  std::size_t EntryCount() const { return m_entries; }

 private:
  friend class ListTextExtentBatch;
  struct WxStringHash {
    std::size_t operator()(const wxString& text) const;
  };
  struct FontEntry {
    int lineHeight = -1;  // measured once per font
    std::unordered_map<wxString, ListTextExtent, WxStringHash> strings;
  };
  std::unordered_map<ListFontKey, FontEntry, ListFontKeyHash> m_fonts;
  std::size_t m_entries = 0;
};

// Many strings of one font measured together, which lets the measurer share
// them out: Find gives a string's entry at once, and a new entry's width is
// -1 until Measure. The cache must outlive the batch; entries still
// unmeasured when the batch ends are taken out of the cache again.
class ListTextExtentBatch {
 public:
  ListTextExtentBatch(ListTextExtentCache& cache, const ListFontKey& font, const TextMeasurer& measurer);
  ~ListTextExtentBatch();
  ListTextExtentBatch(const ListTextExtentBatch&) = delete;
  ListTextExtentBatch& operator=(const ListTextExtentBatch&) = delete;

  const ListTextExtent& Find(const wxString& text);
  void Measure();

 private:
  ListTextExtentCache& m_cache;
  ListTextExtentCache::FontEntry& m_entry;
  const TextMeasurer& m_measurer;
  // The new entries: their keys (owned by the cache) and sizes.
  std::vector<std::pair<const wxString*, ListTextExtent*>> m_pending;
};

class ListUpdateLocker;

class ListModel {
 public:
  ListModel();
  virtual ~ListModel();
  ListModel(const ListModel&) = delete;
  ListModel& operator=(const ListModel&) = delete;

  // ---- Columns ----

  // Appends a column whose width is `width` (initial width -1: fit); returns
  // its index. Locked columns are narrow, fixed and hold no cells.
  int AddColumnRecord(const wxString& title, bool locked, int width);
  wxString GetColumnTitle(int column) const;
  // False (nothing stored) for a missing column or an unchanged title.
  bool StoreColumnTitle(int column, const wxString& title);
  int GetColumnWidth(int column) const;
  int GetColumnInitialWidth(int column) const;
  // Stores both widths as the layout computed them; then ValidateSortColumn.
  void StoreColumnWidth(int column, int width, int initialWidth);
  ListAlignment GetColumnAlignment(int column) const;
  void LockColumnWidth(int column);
  // Hides a shown column for good (there is no way back).
  void HideColumn(int column);
  bool IsColumnShown(int column) const;
  bool IsColumnLocked(int column) const;  // true out of range
  bool IsColumnEditable(int column) const;
  bool IsColumnResizable(int column) const;  // and shown
  int GetColumnCount(ListColumnSet which = ListColumnSet::All) const;
  // The columns in the order they were hidden.
  const std::vector<int>& GetHiddenColumns() const { return m_hiddenColumns; }
  void SetColumnDefaultCellType(int column, ListCellType type);
  ListCellType GetColumnDefaultCellType(int column) const;
  // Refused (false) for Custom, which SetColumnComparator sets, and for a
  // missing column; drops the column's comparator.
  virtual bool SetColumnSortMode(int column, ListSortMode mode);
  // Refused for a missing column or comparator; the column sorts with it.
  virtual bool SetColumnComparator(int column, std::shared_ptr<ListColumnComparator> comparator);
  ListSortMode GetColumnSortMode(int column) const;
  std::shared_ptr<ListColumnComparator> GetColumnComparator(int column) const;
  // Total width of the shown columns.
  int GetShownColumnsWidth() const;

  int GetSortColumn() const { return m_sortColumn; }
  bool IsSortDescending() const { return m_sortDescending; }
  // Remembers the sort state the sorting layer applied; then ValidateSortColumn.
  void StoreSortState(int column, bool descending);
  // Forgets a sort column that no longer exists or is hidden; updates the
  // horizontal scroll bar.
  void ValidateSortColumn();
  // Remembers column and direction and sorts the rows by the column, stably
  // (rows that compare equal keep their order in both directions). Selected,
  // current, anchor, pending-commit and hidden rows stay with their rows; the
  // placeholder row stays last. False (nothing changed) for a missing column.
  bool SortRowsByColumn(int column, bool descending, const TextCollator& collator);

  // ---- Header and list-wide flags ----

  void ShowHeader(bool show);  // hiding also extends rows to the full width
  bool IsHeaderShown() const { return m_headerShown; }
  void DisableHeaderSorting();
  bool DoesHeaderClickSort() const { return m_headerClickSorts; }
  void ShowCellButtonsAlways();
  bool AreCellButtonsPermanent() const { return m_cellButtonsPermanent; }
  void EnableCellTooltips(bool enable) { m_cellTooltips = enable; }
  bool AreCellTooltipsEnabled() const { return m_cellTooltips; }
  void ExtendRowsToFullWidth();
  bool DoRowsExtendToFullWidth() const { return m_rowsFullWidth; }
  // Bit 0: vertical lines at column edges; bit 1: horizontal lines under rows.
  void SetGridLines(int bits);
  int GetGridLines() const { return m_gridLines; }

  // ---- Rows ----
  // Structural changes cancel an open in-place edit first and end with
  // AdjustScrollPosition. Derived lists that keep data per row override them.

  // AppendRow, then SetPrimaryCellText.
  virtual int AppendRowWithText(std::intptr_t rowData, const wxString& text);
  // Returns the new row's index (the old row count).
  virtual int AppendRow(std::intptr_t rowData);
  // Inserts before position (the row count appends) and sets the primary cell
  // text; returns position, or -1 past the end. Selected, hidden and
  // pending-commit rows, the current and the anchor row stay on their rows.
  virtual int InsertRow(int position, std::intptr_t rowData, const wxString& text);
  // Deselects the row (with the selection-changed notice) and removes it; the
  // remembered rows after it move up with their rows.
  virtual void DeleteRow(int row);
  virtual void DeleteAllRows();
  virtual void SetRowData(int row, std::intptr_t value);
  virtual std::intptr_t GetRowData(int row) const;  // 0 for a missing row
  int GetRowCount() const { return static_cast<int>(m_rows.size()); }
  // The last row index, the placeholder row included; -1 when there is none.
  int GetLastRow() const;
  // Sets the text of the row's first unlocked column; nothing without one.
  void SetPrimaryCellText(int row, const wxString& text);
  void SetRowHeightFactor(int row, double factor);
  ListRowHeightKind GetRowHeightKind(int row) const;
  double GetRowHeightFactor(int row) const;
  int GetRowFixedHeight(int row) const;
  bool IsRowDisabled(int row) const;
  // Hides or shows a row; see the header comment of the .cpp for what moves.
  void ShowRow(int row, bool show);
  bool IsRowShown(int row) const;
  // Exists, shown, not the placeholder row, not disabled.
  bool IsRowSelectable(int row) const;
  bool IsPlaceholderRow(int row) const;
  ListPlaceholderKind GetPlaceholderKind() const { return m_placeholderKind; }
  // Shows (or, with None, removes) the placeholder row after the last row.
  void SetPlaceholderKind(ListPlaceholderKind kind);
  void SetPlaceholderText(const wxString& text);
  const wxString& GetPlaceholderText() const { return m_placeholderText; }

  // ---- Cells ----
  // Setters create missing cell records up to the column, each with its
  // column's default type; locked columns have no cells.

  void SetCellType(int row, int column, ListCellType type);  // a new expander replaces the row's old one
  ListCellType GetCellType(int row, int column) const;
  // An empty cell becomes a label so that the text shows.
  void SetCellText(int row, int column, const wxString& text);
  wxString GetCellText(int row, int column) const;  // empty for an empty cell
  void SetCellChecked(int row, int column, bool checked);
  bool IsCellChecked(int row, int column) const;
  // Whether the row's expander (column -1: FindCheckColumn) is expanded.
  bool IsRowChecked(int row, int column = -1) const;
  // First shown column whose cell in the row is an expander, or -1.
  int FindCheckColumn(int row) const;
  void SetCellEnableState(int row, int column, ListCellEnable state);
  ListCellEnable GetCellEnableState(int row, int column) const;
  void EnableCell(int row, int column, bool enable);
  bool IsCellEnabled(int row, int column) const;
  void SetCellBold(int row, int column);
  bool IsCellBold(int row, int column) const;
  bool IsCellItalic(int row, int column) const;
  // Reserves an image slot (the window keeps the bitmap) and returns its index.
  int AddImageSlot();
  int GetImageCount() const { return m_imageCount; }
  // index below GetImageCount (or -1 for none); the image is fitted to the row.
  void SetCellImage(int row, int column, int index);
  int GetCellImage(int row, int column) const;
  bool IsCellImageFitted(int row, int column) const;

  // ---- Selection and focus ----

  void SetSelectionMode(ListSelectionMode mode);
  ListSelectionMode GetSelectionMode() const { return m_selectionMode; }
  bool IsRowSelected(int row) const;
  // Row -1 with clearOthers clears the selection (with Focus also the current row).
  void SelectRow(int row, ListSelect select, bool clearOthers);
  // Every selectable row from `from` towards `to`, both included; in single
  // mode only `to`. A -1 end stands for the other end.
  void SelectRange(int from, int to, ListSelect select);
  // Appends the selected rows in selection order; returns how many.
  std::size_t GetSelectedRows(std::vector<int>& rows) const;
  // A hidden row gives way to the previous shown row, else the next one.
  void SetCurrentRow(int row, bool setAnchor);
  // Both clamped to the last row; -1 without rows or in selection mode None.
  int GetCurrentRow() const;
  int GetAnchorRow() const;
  // The selection rules of keys and clicks.
  void SelectWithModifiers(int row, bool shift, bool ctrl, ListSelectOrigin origin);

  // The work list of a commit or toggle in progress; follows row deletions.
  const std::vector<int>& GetPendingCommitRows() const { return m_pendingCommit; }
  void SetPendingCommitRows(std::vector<int> rows);
  // Removes and returns the first pending row; false when there is none.
  bool TakePendingCommitRow(int& row);

  // ---- Iteration ----
  // index -1 starts GetNextItem at the first item and GetPrevItem at the last.

  int GetItemCount(ListItemKind kind) const;
  int GetFirstItem(ListItemKind kind) const;
  int GetLastItem(ListItemKind kind) const;
  bool GetNextItem(ListItemKind kind, int& index) const;
  // visit(row, cell) for a column's cell in every shown row, in order, for
  // walks over thousands of rows: the cell as stored, or one of the column's
  // default type where the row stores none (GetCellText hides the text of an
  // Empty cell). Nothing for a locked column.
  template <class Visit>
  void VisitShownCells(int column, Visit&& visit) const;
  bool GetPrevItem(ListItemKind kind, int& index) const;
  // A hidden index moves to the next shown row, else the previous one; false
  // (index unchanged) when no row is shown.
  bool MoveToShownRow(int& index) const;

  // ---- Vertical position (in rows) ----

  int GetTopRow() const { return m_topRow; }
  // -1 or past the end means the last row; limited so that no empty space is
  // left below the last row.
  void SetTopRow(int row);
  // The top row that shows row as the last complete row.
  int GetTopRowForBottom(int row) const;
  // The last shown row that fits completely from the top row (at least the top row).
  int GetLastVisibleRow() const;
  // Validates the top row and updates the vertical scroll bar (deferred while locked).
  void AdjustScrollPosition();
  // Scrolls row into view; returns whether the top row moved.
  bool EnsureRowVisible(int row);
  void UpdateVerticalScrollbar();
  // Position kept, thumb the client width, range the shown columns' width.
  void UpdateHorizontalScrollbar();
  int GetHorizontalScroll() const { return m_horizontalScroll; }
  void SetHorizontalScroll(int pixels);

  // ---- Update lock ----

  int GetUpdateLockCount() const { return m_lock.count; }
  bool IsUpdateLocked() const { return m_lock.count > 0; }
  // A refresh of the window: recorded while locked, else done at once.
  void RequestRefresh(bool eraseBackground = false);
  // One row's refresh (the whole window while locked).
  void RefreshRow(int row);
  // Scroll-bar changes while locked: recorded (true) instead of applied.
  bool RecordScrollbar(ListScrollBar bar, const ListScrollState& state);
  bool RecordScrollPos(ListScrollBar bar, int position);
  // While locked, the recorded values (false when none was recorded).
  bool GetRecordedScrollPos(ListScrollBar bar, int& position) const;
  bool GetRecordedScrollbar(ListScrollBar bar, ListScrollState& state) const;

  // ---- Text-extent cache ----

  // The size of text in a font, through the cache; the cache starts afresh
  // when it holds more than max(10000, columns x rows + 1) strings.
  ListTextExtent MeasureText(const ListFontKey& font, const TextMeasurer& measurer, const wxString& text);
  // The cache MeasureText uses, started afresh when it is over its limit.
  ListTextExtentCache& TextExtents();
  void DiscardTextExtentCache() { m_textExtents.reset(); }
  bool HasTextExtentCache() const { return m_textExtents != nullptr; }
  std::size_t GetTextExtentCacheEntries() const { return m_textExtents ? m_textExtents->EntryCount() : 0; }

 protected:
  // ---- What the window answers and does ----
  // Height of a shown row (the placeholder row included).
  virtual int RowHeightForLayout(int row) const = 0;
  // Height available to rows (client height minus the header).
  virtual int RowsAreaHeight() const = 0;
  virtual int ClientWidthForLayout() const = 0;
  virtual void RefreshView(bool eraseBackground) = 0;
  virtual void RefreshRowView(int row) = 0;
  virtual void ApplyScrollbar(ListScrollBar bar, const ListScrollState& state) = 0;
  virtual void ApplyScrollPos(ListScrollBar bar, int position) = 0;
  // Queues the selection-changed event.
  virtual void NotifySelectionChanged() = 0;
  // Ends an open in-place edit without commit (before structural changes).
  virtual void CancelOpenEdit() = 0;

  // The window's own row heights, kept per row so that layout walks cost no
  // measuring: false when the row's height must be computed again.
  bool GetCachedRowHeight(int row, int& height) const;
  void StoreRowHeight(int row, int height) const;
  // The last update lock is being released: what it recorded is applied now.
  bool IsReleasingUpdateLock() const { return m_releasingLock; }

  // Every kept row height is stale (font, theme or column types changed).
  void ForgetRowHeights() {
    ++m_heightEpoch;
    m_paintedLast = -1;
  }

 private:
  friend class ListUpdateLocker;

  struct Row {
    std::vector<ListCell> cells;
    std::intptr_t data = 0;
    bool disabled = false;
    ListRowHeightKind heightKind = ListRowHeightKind::Automatic;
    int fixedHeight = 0;
    double heightFactor = 1.0;
    // Mirrors of the hidden and selected lists, for answers in constant time.
    bool hidden = false;
    bool selected = false;
    // The window's row height as last computed, valid while heightEpoch is
    // the model's and the row's cells have not changed since.
    mutable int cachedHeight = -1;
    mutable unsigned heightEpoch = 0;
    mutable bool heightStale = true;
  };

  struct RecordedBar {
    bool hasSetup = false;
    bool hasPosition = false;
    ListScrollState state;
  };

  struct UpdateLock {
    int count = 0;
    bool refreshPending = false;
    bool eraseBackground = false;
    bool verticalPending = false;
    bool selectionPending = false;
    RecordedBar bars[2];
  };

  bool ValidRow(int row) const { return row >= 0 && row < GetRowCount(); }
  bool ValidColumn(int column) const { return column >= 0 && column < GetColumnCount(); }
  bool CellColumn(int column) const { return ValidColumn(column) && !m_columns[column].locked; }
  const ListCell* FindCell(int row, int column) const;
  // The cell record, created with the ones before it; null for locked columns.
  ListCell* TouchCell(int row, int column);
  ListCellType EffectiveType(const Row& row, int column) const;
  bool AnySelectableShownRow() const;
  // Rows at or after position move down by one in every remembered list.
  void ShiftForInsert(int position);
  void ShiftForDelete(int row);
  bool ClearSelection();
  void RemoveSelected(int row);
  void AddSelected(int row);
  void SelectionChanged();
  // One selection-changed notice now, or one for the whole update lock.
  void NoteSelectionChanged();
  // Shown rows (and the placeholder) above the top row.
  int ShownRowsAboveTop() const;
  // The last row drawn at least in part.
  int LastPaintedRow() const;
  bool MoveToShownRowBackward(int& index) const;
  void ReleaseUpdateLock();
  std::weak_ptr<ListModel*> WeakSelf() const { return m_self; }

  std::vector<ListColumn> m_columns;
  std::vector<int> m_hiddenColumns;
  std::deque<Row> m_rows;
  std::vector<int> m_hiddenRows;
  std::vector<int> m_selectedRows;
  std::vector<int> m_pendingCommit;
  int m_imageCount = 0;

  bool m_headerShown = false;
  bool m_headerClickSorts = true;
  bool m_rowsFullWidth = false;
  bool m_cellButtonsPermanent = false;
  bool m_cellTooltips = false;
  int m_gridLines = 0;
  int m_topRow = 0;
  // The top row and the count of complete rows the view last showed.
  int m_paintedTop = -1;
  int m_paintedThumb = -1;
  // The last row the view draws, while known (-1: not known): a change to a
  // row below it needs no redraw. Anything that moves rows in the view
  // recomputes or forgets it.
  mutable int m_paintedLast = -1;
  static constexpr int kViewHasRoom = std::numeric_limits<int>::max();
  bool m_releasingLock = false;
  int m_horizontalScroll = 0;
  int m_sortColumn = -1;
  bool m_sortDescending = false;
  ListPlaceholderKind m_placeholderKind = ListPlaceholderKind::None;
  wxString m_placeholderText;
  ListSelectionMode m_selectionMode = ListSelectionMode::Multiple;
  int m_anchorRow = -1;
  int m_currentRow = -1;

  unsigned m_heightEpoch = 1;

  UpdateLock m_lock;
  std::unique_ptr<ListTextExtentCache> m_textExtents;
  // Lockers refer to the list through this, so a locker outliving its list
  // does nothing instead of touching freed memory.
  std::shared_ptr<ListModel*> m_self;
};

template <class Visit>
void ListModel::VisitShownCells(int column, Visit&& visit) const {
  if (!CellColumn(column)) return;
  ListCell absent;
  absent.type = m_columns[column].defaultCellType;
  const auto index = static_cast<std::size_t>(column);
  int row = 0;
  for (const Row& r : m_rows) {
    if (!r.hidden) visit(row, index < r.cells.size() ? r.cells[index] : absent);
    ++row;
  }
}

// Holds a list's update lock for a scope: while any lock is held, refreshes
// and scroll-bar changes are recorded, and at the last unlock they are done once.
class ListUpdateLocker {
 public:
  ListUpdateLocker() = default;
  explicit ListUpdateLocker(ListModel* list) { Lock(list); }
  ~ListUpdateLocker() { Unlock(); }
  ListUpdateLocker(const ListUpdateLocker&) = delete;
  ListUpdateLocker& operator=(const ListUpdateLocker&) = delete;

  // Releases the list held (if any) and locks list (null: none).
  void Lock(ListModel* list);
  // Releases the lock; nothing when none is held or the list is gone.
  void Unlock();

 private:
  std::weak_ptr<ListModel*> m_list;
};

}  // namespace corvada
