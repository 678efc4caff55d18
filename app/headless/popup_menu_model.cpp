/*
 * Builds the printer pop-up menu as data. It walks printers in order, numbers items from start +
 * 2, and records in map what each command id stands for. The two overloads differ only in how a
 * file is judged printable.
 */
#include "app/headless/popup_menu_model.h"

namespace corvada {

int FillPrinterPopupMenu(const PrinterEntryList& printers, const PathList& files, int start,
                         PopupMenuModel* menu, PopupMenuMap& map) {
  return FillPrinterPopupMenu(printers, files, start, menu, map, {});
}

int FillPrinterPopupMenu(const PrinterEntryList& printers, const PathList& files, int start,
                         PopupMenuModel* menu, PopupMenuMap& map, const PrintableFileTest& test) {
  map.clear();
  // map is cleared even when menu is null.
  if (!menu) return start;
  menu->items.clear();
  menu->rejectingFilters = 0;
  if (printers.empty()) return start;

  int counter = start;
  bool first = true;
  for (const PrinterEntryPtr& printer : printers) {
    if (!first) {
      // Every printer after the first, even one without a plug-in, gets a separator that uses up a
      // number but keeps id 0.
      menu->items.push_back({PopupMenuItem::Type::Separator, 0, {}, true, {}});
      ++counter;
    }
    first = false;
    if (!printer) continue;
    const PluginHandlePtr& plugin = printer->GetPlugin();
    if (!plugin) continue;

    const std::shared_ptr<FileTypeList> types = plugin->GetFileTypes();
    const FileTypeList& accepted = types ? *types : FileTypeList(0);
    bool enabled = false;
    if (test) {
      bool rejected = false;
      // With no files neither flag is set, so the printer's items are disabled; a printer counts
      // once in rejectingFilters however many files it refused.
      for (const std::string& file : files) (test(file, accepted) ? enabled : rejected) = true;
      if (rejected) ++menu->rejectingFilters;
    } else {
      PathList printable;
      if (FilterFilesForPrinter(files, accepted, printable)) ++menu->rejectingFilters;
      enabled = !printable.empty();
    }
    const std::string printerId = printer->GetIdentity().ToIdString();
    const std::u16string& label = printer->GetIdentity().GetDisplayName();

    if (files.size() == 1) {
      menu->items.push_back({PopupMenuItem::Type::Command, counter + 2, label + u"\u2026", enabled, {}});
      map[counter + 2] = {1, printerId, ""};
      ++counter;
    }
    if (printer->GetSettings().empty()) continue;
    PopupMenuItem submenu{PopupMenuItem::Type::Submenu, 0, label, enabled, {}};
    for (const NamedSettingPtr& setting : printer->GetSettings()) {
      submenu.children.push_back(
          {PopupMenuItem::Type::Command, counter + 2, setting->GetDisplayName(), enabled, {}});
      map[counter + 2] = {0, printerId, setting->GetId()};
      ++counter;
    }
    // The submenu takes the id after its children. Example: start 100, one file, two settings
    // gives 102 for the printer item, 103 and 104 for the settings and 105 for the submenu, with
    // counter ending at 104.
    submenu.id = counter + 2;
    ++counter;
    menu->items.push_back(std::move(submenu));
  }
  return counter;
}

}  // namespace corvada
