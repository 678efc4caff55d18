#include "app/gui/popup_menu.h"

#include <wx/popupwin.h>
#include <wx/utils.h>

#include <memory>
#include <utility>

#include "common/text.h"
#include "controls/message_box.h"

namespace corvada {

namespace {

PopupMenuChooser g_chooser;  // GUI thread only

void AppendItems(const std::vector<PopupMenuItem>& items, wxMenu* menu) {
  for (const PopupMenuItem& item : items) {
    switch (item.type) {
      case PopupMenuItem::Type::Separator:
        menu->AppendSeparator();
        break;
      case PopupMenuItem::Type::Command:
        menu->Append(item.id, MenuItemLabel(item.label));
        menu->Enable(item.id, item.enabled);
        break;
      case PopupMenuItem::Type::Submenu: {
        auto* submenu = new wxMenu;
        AppendItems(item.children, submenu);
        menu->Append(item.id, MenuItemLabel(item.label), submenu);
        menu->Enable(item.id, item.enabled);
        break;
      }
    }
  }
}

// The menu's owner: a 1x1 window under the pointer. GTK pops a menu up only
// for a realised window, so it is shown. It is a pop-up window, which no
// window manager places: a managed frame is moved wherever the manager likes
// (the top-left corner on an empty desktop), and the menu would follow it.
class HiddenOwnerDialog : public wxPopupWindow {
 public:
  HiddenOwnerDialog() : wxPopupWindow(nullptr, wxBORDER_NONE) {
    SetSize(wxRect(wxGetMousePosition(), wxSize(1, 1)));
  }
};

int ShowAtPointer(wxMenu& menu) {
  auto* owner = new HiddenOwnerDialog;
  owner->Show();
  const int chosen = owner->GetPopupMenuSelectionFromUser(menu, wxPoint(0, 0));
  owner->Destroy();
  return chosen;
}

}  // namespace

wxString MenuItemLabel(std::u16string_view text) {
  wxString label = wxString::FromUTF8(WideToUtf8(text));
  label.Replace("&", "&&");
  return label;
}

int BuildPrinterPopupMenu(const PrinterEntryList& printers, const PathList& files, wxMenu* menu,
                          PopupMenuMap& map) {
  PopupMenuModel model;
  const int last = FillPrinterPopupMenu(printers, files, -1, menu ? &model : nullptr, map);
  if (menu) AppendItems(model.items, menu);
  for (int i = 0; i < model.rejectingFilters; ++i) MessageBeep();
  return last;
}

PopupMenuChooser SetPopupMenuChooser(PopupMenuChooser chooser) {
  return std::exchange(g_chooser, std::move(chooser));
}

std::optional<PopupMenuEntry> ChooseFromPrinterPopupMenu(const PrinterEntryList& printers,
                                                         const PathList& files) {
  wxMenu menu;
  PopupMenuMap map;
  const int last = BuildPrinterPopupMenu(printers, files, &menu, map);
  const int chosen = g_chooser ? g_chooser(menu) : ShowAtPointer(menu);
  if (chosen < 1 || chosen > last) return std::nullopt;
  const auto found = map.find(chosen);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

}  // namespace corvada
