// What the printer search dialog decides without a window: the model-name
// replacements of the configuration, the models a search accepts, and the
// plug-in that serves a found printer. Links no GUI toolkit.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "engine/plugin_handle.h"
#include "engine/printer_model.h"

namespace corvada {

class PrinterDevice;

// One entry of General/ReplaceModelName ("from=to,from=to"): a printer that
// reports the model from is served by a plug-in that knows the model to.
struct ModelNamePair {
  std::u16string from;
  std::u16string to;
  friend bool operator==(const ModelNamePair&, const ModelNamePair&) = default;
};

// The pairs of text: pieces split at ",", each split at "="; a piece of
// exactly two parts, both non-empty after trimming, gives a pair. Every other
// piece is skipped.
std::vector<ModelNamePair> ParseReplaceModelName(std::string_view text);
// The pairs of the stored General/ReplaceModelName.
std::vector<ModelNamePair> ParseReplaceModelName();

// The to of each pair whose from equals model (case-sensitive), in order;
// nothing for an empty model.
std::vector<std::u16string> MapToReplacedNames(const std::vector<ModelNamePair>& pairs,
                                               std::u16string_view model);
// The same with the stored pairs.
std::vector<std::u16string> MapToReplacedNames(std::u16string_view model);

// The model names a search accepts: every loadable plug-in's models (plug-ins
// of FindPluginLibraries for printers, in order), each followed by the from of
// every stored pair whose to is among them. Names may repeat.
std::deque<std::u16string> CollectSupportedModels(const PrinterEntryList& printers);

// The plug-in of the first library that serves the device's sysDescr or one of
// its replacement names; null when none does or it does not load.
PluginHandlePtr FindPluginForModel(const PrinterEntryList& printers, const PrinterDevice& device);

// The model name a new printer is stored with: sysDescr, or the first of its
// replacement names that the plug-in supports.
std::u16string ChooseStoredModelName(PluginHandle& plugin, std::u16string_view sysDescr);

}  // namespace corvada
