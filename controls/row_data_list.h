// RowDataListCtrl: a QvCcListCtrl whose rows each own a ListRowData record
// (the printer and named setting the row stands for), kept in the row's data
// value. The records move with their rows and are freed with them.
#pragma once

#include <cstdint>
#include <string>

#include "controls/list_ctrl.h"

namespace corvada {

struct ListRowData {
  std::string printerIdentity;  // empty when not set
  std::string settingIdentity;  // empty when not set
};

// Reports QvCcListCtrl's class information; derived lists are made by their
// own XRC handlers.
class RowDataListCtrl : public QvCcListCtrl {
 public:
  using QvCcListCtrl::QvCcListCtrl;
  // Frees every record.
  ~RowDataListCtrl() override;

  int AppendRowWithText(std::intptr_t rowData, const wxString& text) override;
  int AppendRow(std::intptr_t rowData) override;
  int InsertRow(int position, std::intptr_t rowData, const wxString& text) override;
  // Frees the row's record with the row.
  void DeleteRow(int row) override;
  // Frees the records of all rows with them.
  void DeleteAllRows() override;
  // value is a ListRowData the list takes over (from new), or 0; a different
  // record the row held before is freed.
  void SetRowData(int row, std::intptr_t value) override;
  std::intptr_t GetRowData(int row) const override;

  // The row's record, made empty on first use; null for a missing row.
  ListRowData* GetOrCreateRowData(int row);
  // The row's record, or null.
  ListRowData* FindRowData(int row) const;
};

}  // namespace corvada
