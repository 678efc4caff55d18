/*
 * Imports an export file in two steps: reading it into ImportedSettings, then storing those
 * settings and bringing the running core in line with them. ImportSettingsFile runs both steps on
 * the calling thread. ReadSettingsFileAside runs only the read, on a worker thread, and the caller
 * then passes its status to ApplyImportedSettings. DescribeImport and DescribeFailedExport turn
 * the outcome into the user's message.
 */
#include "app/gui/settings_import.h"

#include <wx/evtloop.h>
#include <wx/utils.h>

#include <chrono>
#include <future>

#include "app/gui/dravo_app_core.h"
#include "common/text.h"
#include "common/text_table.h"

namespace corvada {

ImportReport ImportSettingsFile(const std::string& path, DravoAppCore& core,
                                const std::function<void(const HotFolderList&)>& showRows) {
  ImportedSettings settings;
  const ImportStatus status = ReadSettingsFile(path, core.GetPrinters(), settings);
  return ApplyImportedSettings(status, settings, core, showRows);
}

ImportStatus ReadSettingsFileAside(const std::string& path, const PrinterEntryList& known,
                                   ImportedSettings& out) {
  // The thread holds a settings handle only while it reads; this thread holds
  // none while it waits, so neither waits for the other's lock.
  PrinterEntryList copies;
  // Null entries are dropped and the rest are cloned. The lambda takes path and out by reference,
  // which stays valid because this function returns only after the future is ready.
  for (const PrinterEntryPtr& printer : known)
    if (printer) copies.push_back(ClonePrinterEntry(*printer));
  std::future<ImportStatus> read = std::async(std::launch::async, [&path, &out, copies = std::move(copies)] {
    return ReadSettingsFile(path, copies, out);
  });
  wxBusyCursor busy;
  using namespace std::chrono_literals;
  // Polls every 20 ms. The IsYielding check keeps a nested yield from starting while one is
  // already under way.
  while (read.wait_for(20ms) != std::future_status::ready) {
    // Drawing only: a click now would act on a configuration about to change.
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop && !loop->IsYielding()) loop->YieldFor(wxEVT_CATEGORY_UI);
  }
  // get() rethrows anything ReadSettingsFile threw on the worker thread.
  return read.get();
}

ImportReport ApplyImportedSettings(ImportStatus status, ImportedSettings& settings, DravoAppCore& core,
                                   const std::function<void(const HotFolderList&)>& showRows) {
  ImportReport report;
  report.status = status;
  // Any status other than Ok returns with empty printer lists, and nothing is stored.
  if (report.status != ImportStatus::Ok) return report;
  report.unserved = settings.unserved;
  report.awaitingServer = settings.awaitingServer;
  report.awaitingQueue = settings.awaitingQueue;
  // The report keeps the printer lists even when storing fails here.
  report.status = StoreImportedSettings(settings);
  if (report.status != ImportStatus::Ok) return report;
  // Hot folders on printers that came with the file must find them.
  core.ReconcilePrinters();
  if (showRows)
    showRows(settings.hotFolders);
  else
    core.ApplyHotFolders(settings.hotFolders, StopMode::AskToStop);
  // The save comes after the hot folders are shown or applied. If it fails, the report says
  // StoreFailed although the core already holds the imported printers.
  if (!SaveHotFolders(settings.hotFolders)) report.status = ImportStatus::StoreFailed;
  return report;
}

std::u16string DescribeImport(const ImportReport& report, const std::string& path) {
  const std::u16string file = Utf8ToWide(path);
  // Each failure has one message of its own, and StoreFailed's message does not name the file.
  // Only Ok goes on to list printers.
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
  std::u16string message;
  const auto add = [&](TextId id, const std::vector<std::u16string>& printers) {
    if (printers.empty()) return;
    std::u16string names;
    // For {"A","B"} this gives "A", "B", with each name quoted. An empty list adds no section, so
    // a report with all three lists empty gives an empty message.
    for (const std::u16string& name : printers) names += (names.empty() ? u"\"" : u", \"") + name + u"\"";
    message += (message.empty() ? u"" : u"\n\n") + FormatText(id, names);
  };
  add(TextId::MSG_LBL_IMPORT_UNSERVED, report.unserved);
  add(TextId::MSG_LBL_IMPORT_SERVERNOTANSWERING, report.awaitingServer);
  add(TextId::MSG_LBL_IMPORT_QUEUEMISSING, report.awaitingQueue);
  return message;
}

std::u16string DescribeFailedExport(const std::string& path) {
  return FormatText(TextId::MSG_LBL_ERROR_CREATEFOLDER, Utf8ToWide(path));
}

}  // namespace corvada
