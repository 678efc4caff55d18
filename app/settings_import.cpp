/*
 * Imports a settings file in steps: ReadSettingsFile parses it, StoreImportedSettings merges and
 * stores it, and the printers are reconciled. The hot folders are then either handed to showRows
 * or applied, and finally saved. DescribeImport turns the resulting report into the text shown to
 * the user.
 */
#include "app/settings_import.h"

#include "app/dravo_app_core.h"
#include "common/text.h"
#include "common/text_table.h"

ImportReport ImportSettingsFile(const std::string& path, DravoAppCore& core,
                                const std::function<void(const HotFolderList&)>& showRows) {
  ImportReport report;
  ImportedSettings settings;
  report.status = ReadSettingsFile(path, core.GetPrinters(), settings);
  // Each failed step returns at once with its status, so no later step runs.
  if (report.status != ImportStatus::Ok) return report;
  report.unserved = settings.unserved;
  report.status = StoreImportedSettings(settings);
  if (report.status != ImportStatus::Ok) return report;
  // Hot folders on printers that came with the file must find them.
  core.ReconcilePrinters();
  // With showRows given, the caller takes the rows instead of the core applying them.
  if (showRows)
    showRows(settings.hotFolders);
  else
    core.ApplyHotFolders(settings.hotFolders, StopMode::AskToStop);
  // A failed save changes the status but keeps the unserved printer names.
  if (!SaveHotFolders(settings.hotFolders)) report.status = ImportStatus::StoreFailed;
  return report;
}

std::u16string DescribeImport(const ImportReport& report, const std::string& path) {
  const std::u16string file = Utf8ToWide(path);
  switch (report.status) {
    case ImportStatus::Unreadable:
      return FormatText(TextId::MSG_LBL_IMPORT_UNREADABLE, file);
    case ImportStatus::NotConfiguration:
      return FormatText(TextId::MSG_LBL_IMPORT_NOCONFIGURATION, file);
    case ImportStatus::Incomplete:
      return FormatText(TextId::MSG_LBL_IMPORT_INCOMPLETE, file);
    case ImportStatus::StoreFailed:
      return GetText(TextId::MSG_LBL_IMPORT_STOREFAILED);
    case ImportStatus::Ok:
      break;
  }
  // A clean import with every printer served gives an empty text.
  if (report.unserved.empty()) return {};
  std::u16string names;
  for (const std::u16string& name : report.unserved)
    names += (names.empty() ? u"\"" : u", \"") + name + u"\"";
  return FormatText(TextId::MSG_LBL_IMPORT_UNSERVED, names);
}

std::u16string DescribeFailedExport(const std::string& path) {
  return ReplaceAllWide(GetText(TextId::MSG_LBL_ERROR_CREATEFOLDER), u"%s", Utf8ToWide(path));
}
