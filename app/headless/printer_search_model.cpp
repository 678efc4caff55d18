/*
 * Maps printer model names through the stored replace-model-name text and finds plug-ins for
 * models. Pairs are parsed from comma-separated from=to pieces. MapToReplacedNames gives each to
 * whose from matches a model exactly. The search, plug-in lookup and stored-name choice all use
 * the same mapping.
 */
#include "app/headless/printer_search_model.h"

#include <algorithm>

#include "common/text.h"
#include "engine/config_persistence.h"
#include "engine/plugin_discovery.h"
#include "engine/snmp_search.h"

namespace corvada {

std::vector<ModelNamePair> ParseReplaceModelName(std::string_view text) {
  std::vector<ModelNamePair> pairs;
  std::size_t start = 0;
  // The <= keeps a trailing empty piece. Example: "A=B, C=D=E,F= " gives only {A, B}: the second
  // piece has two '=' and the third has an empty side after trimming.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view piece = text.substr(start, comma - start);
    start = comma + 1;
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos || piece.find('=', equals + 1) != std::string_view::npos) continue;
    ModelNamePair pair{Utf8ToWide(piece.substr(0, equals)), Utf8ToWide(piece.substr(equals + 1))};
    TrimWide(pair.from);
    TrimWide(pair.to);
    if (!pair.from.empty() && !pair.to.empty()) pairs.push_back(std::move(pair));
  }
  return pairs;
}

// The stored text is read again on every call.
std::vector<ModelNamePair> ParseReplaceModelName() { return ParseReplaceModelName(ReadReplaceModelName("")); }

std::vector<std::u16string> MapToReplacedNames(const std::vector<ModelNamePair>& pairs,
                                               std::u16string_view model) {
  std::vector<std::u16string> names;
  if (model.empty()) return names;
  for (const ModelNamePair& pair : pairs) {
    // The match is exact, and several pairs can give one model many names, in pair order.
    if (!pair.from.empty() && !pair.to.empty() && pair.from == model) names.push_back(pair.to);
  }
  return names;
}

std::vector<std::u16string> MapToReplacedNames(std::u16string_view model) {
  return MapToReplacedNames(ParseReplaceModelName(), model);
}

std::deque<std::u16string> CollectSupportedModels(const PrinterEntryList& printers) {
  const std::vector<ModelNamePair> pairs = ParseReplaceModelName();
  std::deque<std::u16string> models;
  for (const std::string& path : FindPluginLibraries(printers)) {
    PluginHandlePtr plugin = LoadDiscoveredPlugin(path);
    if (!plugin) continue;
    const std::vector<std::u16string> names = plugin->GetSupportedModelNames();
    models.insert(models.end(), names.begin(), names.end());
    for (const ModelNamePair& pair : pairs) {
      // An alias is listed when its target is among the plug-in's names, so an alias may appear
      // once per plug-in; duplicates stay.
      if (std::find(names.begin(), names.end(), pair.to) != names.end()) models.push_back(pair.from);
    }
  }
  return models;
}

PluginHandlePtr FindPluginForModel(const PrinterEntryList& printers, const PrinterDevice& device) {
  const std::u16string model = Utf8ToWide(device.sysDescr);
  std::vector<std::u16string> names{model};
  // The device's own model comes first, then its replacements; only the first library found is
  // loaded.
  for (std::u16string& name : MapToReplacedNames(model)) names.push_back(std::move(name));
  const std::vector<std::string> libraries = FindPluginLibraries(printers, names);
  if (libraries.empty()) return nullptr;
  return LoadDiscoveredPlugin(libraries.front());
}

std::u16string ChooseStoredModelName(PluginHandle& plugin, std::u16string_view sysDescr) {
  const std::vector<std::u16string> supported = plugin.GetSupportedModelNames();
  // The first replacement the plug-in supports is stored; otherwise sysDescr is kept as it is.
  for (const std::u16string& name : MapToReplacedNames(sysDescr)) {
    if (std::find(supported.begin(), supported.end(), name) != supported.end()) return name;
  }
  return std::u16string(sysDescr);
}

}  // namespace corvada
