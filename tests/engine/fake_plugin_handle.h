// A plug-in handle that answers from fields the test sets and counts its calls.
#pragma once

#include "engine/plugin_handle.h"

namespace corvada {

// Stands in for a plug-in in engine tests: only the file types and the feature text come from the
// test, and every other call answers with a fixed, empty or refusing value.
class FakePluginHandle : public PluginHandle {
 public:
  // mask goes straight to MakeFileTypeList, so the default of 0 gives a list that supports no
  // extension.
  explicit FakePluginHandle(std::uint32_t mask = 0, std::u16string featureText = {})
      : m_types(MakeFileTypeList(mask)), featureText(std::move(featureText)) {}

  bool IsUsable() const override { return true; }
  std::shared_ptr<FileTypeList> GetFileTypes() const override { return m_types; }
  std::string GetLibraryPath() const override { return "/fake/libplugin.so"; }
  std::vector<std::u16string> GetSupportedModelNames() override { return {}; }
  bool ShowSettingsDialog(const PrinterIdentity&, PluginWindowHandle, std::u16string&, ByteBuffer&,
                          bool) override {
    return false;
  }
  bool GetSettings(const PrinterIdentity&, const std::u16string&, ByteBuffer&) override { return false; }
  void BeginPrint(const PrinterIdentity&) override {}
  // Each call raises featureCalls before answering, so a test can tell whether, and how often, the
  // feature text was asked for.
  std::u16string MakeFeatureInfoString(const PrinterIdentity&, const ByteBuffer&) override {
    ++featureCalls;
    return featureText;
  }
  PluginJobDataAnswer ProcessJobData(const PrinterIdentity&, const std::string&, const std::string&,
                                     const ByteBuffer&, PluginPrintRange&, ByteBuffer&,
                                     ByteBuffer&) override {
    return std::nullopt;
  }

 private:
  std::shared_ptr<FileTypeList> m_types;

 public:
  std::u16string featureText;
  // Only MakeFeatureInfoString raises it; a test may reset it between steps.
  int featureCalls = 0;
};

}  // namespace corvada
