// A list model without a window for headless tests: rows are 20 pixels high
// in a 100-pixel area; what the model asks of the window does nothing.
#pragma once

#include <memory>
#include <vector>

#include "controls/list_model.h"

namespace corvada {

class HeadlessList : public ListModel {
 public:
  // One unlocked column per title; a row per text of the first column.
  static std::unique_ptr<HeadlessList> Make(std::vector<wxString> titles, std::vector<wxString> rows) {
    auto list = std::make_unique<HeadlessList>();
    for (const wxString& title : titles) list->AddColumnRecord(title, false, 50);
    for (std::size_t r = 0; r < rows.size(); ++r)
      list->AppendRowWithText(static_cast<std::intptr_t>(100 + r), rows[r]);
    return list;
  }
  // The first column's texts from top to bottom.
  std::vector<wxString> Column(int column = 0) const {
    std::vector<wxString> texts;
    for (int r = 0; r < GetRowCount(); ++r) texts.push_back(GetCellText(r, column));
    return texts;
  }

 protected:
  int RowHeightForLayout(int) const override { return 20; }
  int RowsAreaHeight() const override { return 100; }
  int ClientWidthForLayout() const override { return 200; }
  void RefreshView(bool) override {}
  void RefreshRowView(int) override {}
  void ApplyScrollbar(ListScrollBar, const ListScrollState&) override {}
  void ApplyScrollPos(ListScrollBar, int) override {}
  void NotifySelectionChanged() override {}
  void CancelOpenEdit() override {}
};

}  // namespace corvada
