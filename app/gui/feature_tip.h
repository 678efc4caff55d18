// The feature tip of the main window's printers list: while the pointer rests
// on a named setting's name, a small table of the setting's features (key and
// value per row) shows at the pointer. GUI thread only.
#pragma once

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/gdicmn.h>

#include <vector>

#include "engine/printer_model.h"

class wxFocusEvent;
class wxMouseEvent;
class wxPopupWindow;
class wxWindowDestroyEvent;

namespace corvada {

class MainDialog;
class QvCcListCtrl;

// The tip's picture of pairs drawn in font: a key column as wide as the
// widest key and a value column as wide as the widest value (values wider
// than 550 pixels wrapped), white, light-grey lines between rows and columns,
// a yellow border. An invalid bitmap for no pairs.
wxBitmap BuildFeatureTip(const std::vector<FeaturePair>& pairs, const wxFont& font);

class FeatureTip {
 public:
  FeatureTip() = default;
  ~FeatureTip();
  FeatureTip(const FeatureTip&) = delete;
  FeatureTip& operator=(const FeatureTip&) = delete;

  // Follows the pointer over list, tipping the settings of owner's rows in
  // column.
  void BindTipEvents(MainDialog* owner, QvCcListCtrl* list, int column);

  // Tips the cell (row, column) with the tip's corner at screenPosition;
  // (-1, -1) for none. Nothing when that cell is tipped already.
  void UpdateFeatureTip(int row, int column, const wxPoint& screenPosition);
  void Hide();

  // The tip window shown now, or null.
  wxPopupWindow* GetTipWindow() const { return m_window; }
  int GetRow() const { return m_row; }
  int GetColumn() const { return m_column; }
  // How many tips were built; a cell tipped again is not rebuilt.
  int GetBuildCount() const { return m_builds; }

  // No tip while false: until the window is built, and while a plug-in
  // dialog is open.
  bool enabled = false;

 private:
  void Show(const wxPoint& screenPosition);
  void OnTipMouse(wxMouseEvent& event);
  void OnKillFocus(wxFocusEvent& event);
  void OnListDestroyed(wxWindowDestroyEvent& event);

  MainDialog* m_owner = nullptr;
  QvCcListCtrl* m_list = nullptr;
  int m_tipColumn = -1;
  wxPopupWindow* m_window = nullptr;
  int m_row = -1;
  int m_column = -1;
  int m_builds = 0;
};

}  // namespace corvada
