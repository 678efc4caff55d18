/*
 * Keeps a copy of the hot-folder list in place of rows: Init loads the stored list,
 * SetRowsFromEntries replaces it and marks it replaced, and Save hands a marked list to the
 * application core to apply. Validation always passes.
 */
#include "app/hot_folder_panel.h"

#include "app/configuration_dialog.h"
#include "app/dravo_app_core.h"
#include "app/translation_registry.h"
#include "controls/dialog_helpers.h"

wxIMPLEMENT_DYNAMIC_CLASS(HotFolderPanelList, QvCcListCtrl);
wxIMPLEMENT_DYNAMIC_CLASS(HotFolderPanelListXmlHandler, wxXmlResourceHandler);
wxIMPLEMENT_DYNAMIC_CLASS(HotFolderPanel, wxPanel);

HotFolderPanelListXmlHandler::HotFolderPanelListXmlHandler() { AddWindowStyles(); }

wxObject* HotFolderPanelListXmlHandler::DoCreateResource() {
  // XRC_MAKE_INSTANCE uses an object XRC was given to subclass, else creates a new list.
  XRC_MAKE_INSTANCE(list, HotFolderPanelList)
  list->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle(), GetName());
  SetupWindow(list);
  return list;
}

bool HotFolderPanelListXmlHandler::CanHandle(wxXmlNode* node) {
  return IsOfClass(node, wxS("HotFolderPanelList"));
}

void InsertHotFolderPanelXmlHandler() {
  // The static flag turns every later call into a no-op.
  static bool inserted = false;
  if (inserted) return;
  inserted = true;
  wxXmlResource::Get()->InsertHandler(new HotFolderPanelListXmlHandler);
}

void HotFolderPanel::Init(AppServices* app) {
  if (!app) return;
  m_app = app;
  if (ConfigurationDialog* dialog = ConfigurationDialog::Of(this)) {
    if (wxWindow* box = FindWindowByNameRecursive("HOTFOLDER_GRP_HOTFOLDER", this))
      dialog->GetApp().translations->TranslateControl(box, TextId::HOTFOLDER_GRP_HOTFOLDER);
  }
  SetRowsFromEntries(LoadHotFolders());
  // SetRowsFromEntries marks the list replaced, so Init clears the mark: an unchanged stored list
  // is never re-applied on OK.
  m_replaced = false;
}

bool HotFolderPanel::Validate(bool) { return true; }

void HotFolderPanel::Save() {
  if (!m_replaced) return;
  ConfigurationDialog* dialog = ConfigurationDialog::Of(this);
  if (!dialog) return;
  dialog->GetApp().core->ApplyHotFolders(m_entries, StopMode::FinishJobs);
  // Cleared after applying, so a second Save without a new replacement does nothing.
  m_replaced = false;
}

bool HotFolderPanel::RefreshRows() {
  NotifyPageState(kConfigPageValid, GetClassInfo());
  return true;
}

void HotFolderPanel::SetRowsFromEntries(const HotFolderList& entries) {
  m_entries = entries;
  m_replaced = true;
}

HotFolderList HotFolderPanel::RowsToEntries() const { return m_entries; }

void HotFolderPanel::RetranslateSettingCells(int, int) {}
