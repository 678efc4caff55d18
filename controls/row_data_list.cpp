/*
 * Keeps one heap ListRowData record per row, stored as a pointer in the row's data value.
 * GetOrCreateRowData makes a record on demand. DeleteRow, DeleteAllRows, SetRowData and the
 * destructor take each record back from the base list and free it only after the base list has
 * dropped or replaced the row.
 */
#include "controls/row_data_list.h"

#include <memory>
#include <vector>

namespace corvada {

RowDataListCtrl::~RowDataListCtrl() { DeleteAllRows(); }

int RowDataListCtrl::AppendRowWithText(std::intptr_t rowData, const wxString& text) {
  return QvCcListCtrl::AppendRowWithText(rowData, text);
}

int RowDataListCtrl::AppendRow(std::intptr_t rowData) { return QvCcListCtrl::AppendRow(rowData); }

int RowDataListCtrl::InsertRow(int position, std::intptr_t rowData, const wxString& text) {
  return QvCcListCtrl::InsertRow(position, rowData, text);
}

void RowDataListCtrl::DeleteRow(int row) {
  if (row < 0 || row >= GetRowCount()) return;
  // Freed after the row is gone, so that handlers of the events the deletion
  // sends still find it.
  std::unique_ptr<ListRowData> record(FindRowData(row));
  QvCcListCtrl::DeleteRow(row);
}

void RowDataListCtrl::DeleteAllRows() {
  // Each record goes into an owner before the base list clears the rows, and is freed only when
  // this vector goes out of scope at the end of the method, after the deletion events.
  std::vector<std::unique_ptr<ListRowData>> records;
  for (int row = 0; row < GetRowCount(); ++row)
    if (ListRowData* record = FindRowData(row)) records.emplace_back(record);
  QvCcListCtrl::DeleteAllRows();
}

void RowDataListCtrl::SetRowData(int row, std::intptr_t value) {
  if (row < 0 || row >= GetRowCount()) return;
  ListRowData* old = FindRowData(row);
  QvCcListCtrl::SetRowData(row, value);
  // Setting the same record again skips the delete, so the row never points at a freed record.
  if (old && reinterpret_cast<std::intptr_t>(old) != value) delete old;
}

std::intptr_t RowDataListCtrl::GetRowData(int row) const { return QvCcListCtrl::GetRowData(row); }

ListRowData* RowDataListCtrl::FindRowData(int row) const {
  return reinterpret_cast<ListRowData*>(GetRowData(row));
}

ListRowData* RowDataListCtrl::GetOrCreateRowData(int row) {
  if (row < 0 || row >= GetRowCount()) return nullptr;
  if (ListRowData* record = FindRowData(row)) return record;
  auto record = std::make_unique<ListRowData>();
  // The record is stored in the row before ownership is released, so a row that failed to take it
  // would not leak it.
  QvCcListCtrl::SetRowData(row, reinterpret_cast<std::intptr_t>(record.get()));
  return record.release();
}

}  // namespace corvada
