// The shared holder through which printers use their model's plug-in.
//
// Printers hold a std::shared_ptr<PluginHandle>; the loaded plug-in lives as long
// as its last holder. Every operation that reaches the plug-in answers false, an
// empty text or list, or a failed job-data call at once when the handle is
// not usable. Only ProcessJobData tells a failed call apart from an answer:
// a job must never count as printed when the plug-in produced nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/buffers.h"
#include "common/plugin_abi.h"
#include "engine/file_types.h"

namespace corvada {

class PrinterIdentity;

using PluginJobDataAnswer = std::optional<PluginProcessJobDataStatus>;

class PluginHandle {
 public:
  virtual ~PluginHandle() = default;

  // Whether the plug-in was loaded and agreed on an interface revision.
  [[nodiscard]] virtual bool IsUsable() const = 0;

  // The plug-in's file types; the list of mask 0 when the handle is not usable.
  [[nodiscard]] virtual std::shared_ptr<FileTypeList> GetFileTypes() const = 0;

  // The library path the plug-in was loaded from ("" without plug-in).
  [[nodiscard]] virtual std::string GetLibraryPath() const = 0;

  // Model names the plug-in serves.
  [[nodiscard]] virtual std::vector<std::u16string> GetSupportedModelNames() = 0;

  // Shows the plug-in's settings dialog for the printer. settingName and
  // driverData are in/out. True when the user confirmed (OK), changed or not:
  // the caller goes on with the values as they are now; false for Cancel or a
  // failure.
  [[nodiscard]] virtual bool ShowSettingsDialog(const PrinterIdentity& printer, PluginWindowHandle parent,
                                                std::u16string& settingName, ByteBuffer& driverData,
                                                bool readOnly) = 0;

  // Asks the plug-in for the driver data of a setting (settingName may be empty).
  [[nodiscard]] virtual bool GetSettings(const PrinterIdentity& printer, const std::u16string& settingName,
                                         ByteBuffer& driverData) = 0;

  // Announces a spooler open or a network connection attempt.
  virtual void BeginPrint(const PrinterIdentity& printer) = 0;

  // The feature text of driverData for the printer; empty on failure.
  [[nodiscard]] virtual std::u16string MakeFeatureInfoString(const PrinterIdentity& printer,
                                                             const ByteBuffer& driverData) = 0;

  // One round of job data for filePath, the file the plug-in reads, printed
  // as documentName (the file's own name, UTF-8; filePath may name it by the
  // descriptor the sender holds). range and state are in/out; outData
  // receives what goes before the range's bytes. The status the plug-in
  // returned, or none when the call failed (not usable, the plug-in answered
  // false, or its status is missing or wrongly sized).
  [[nodiscard]] virtual PluginJobDataAnswer ProcessJobData(
      const PrinterIdentity& printer, const std::string& filePath, const std::string& documentName,
      const ByteBuffer& driverData, PluginPrintRange& range, ByteBuffer& outData, ByteBuffer& state) = 0;
};

using PluginHandlePtr = std::shared_ptr<PluginHandle>;

}  // namespace corvada
