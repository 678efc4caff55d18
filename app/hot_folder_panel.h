// The Hot Folders page of the configuration dialog and its list. This page
// keeps the stored hot folders as they are: it shows no rows, reports itself
// valid and stores nothing of its own, so OK never changes the hot folders.
// GUI thread only.
#pragma once

#include <wx/xrc/xmlres.h>

#include "controls/configuration_page.h"
#include "controls/row_data_list.h"
#include "engine/config_persistence.h"

// The page's list; XRC makes it from objects of the class "HotFolderPanelList".
class HotFolderPanelList : public RowDataListCtrl {
 public:
  using RowDataListCtrl::RowDataListCtrl;

 private:
  wxDECLARE_DYNAMIC_CLASS(HotFolderPanelList);
};

class HotFolderPanelListXmlHandler : public wxXmlResourceHandler {
 public:
  HotFolderPanelListXmlHandler();
  wxObject* DoCreateResource() override;
  bool CanHandle(wxXmlNode* node) override;

 private:
  wxDECLARE_DYNAMIC_CLASS(HotFolderPanelListXmlHandler);
};

// Puts the list's handler in front of the XRC store's handlers, once: later
// calls do nothing, so handlers never pile up.
void InsertHotFolderPanelXmlHandler();

class HotFolderPanel : public ConfigurationPage {
 public:
  HotFolderPanel() = default;

  void Init(AppServices* app) override;
  bool Validate(bool cancelling) override;
  void Save() override;

  // Checks the rows and reports the page's validity to the dialog; true when valid.
  bool RefreshRows();
  // Replaces every row (the settings import does, and Init with the stored list).
  void SetRowsFromEntries(const HotFolderList& entries);
  // The rows as hot-folder entries, in row order.
  HotFolderList RowsToEntries() const;
  // After a language change: setting cells that show a name of the old
  // language take the new language's.
  void RetranslateSettingCells(int oldLanguage, int newLanguage);

 private:
  HotFolderList m_entries;
  // Set once rows were replaced after Init: only then has Save anything to store.
  bool m_replaced = false;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(HotFolderPanel);
};
