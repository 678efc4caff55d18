// The entry point of the generic PJL plug-in: unpacks the host's parameter
// lists and answers each function of interface revision 1.
#include <sys/stat.h>

#include <cstring>

#include "common/file_version.h"
#include "common/plugin_abi.h"
#include "plugins/generic_pjl_core.h"
#include "plugins/generic_pjl_dialog.h"
#include "plugins/plugin_args.h"

namespace corvada {

QV_FILE_VERSION(1, 0, 0, 0);

namespace {

// Writes the function's result at position 0. A result node of exactly sizeof(T) is overwritten in
// place; otherwise a new node holding a copy is appended through the list's allocator.
template <typename T>
bool SetResult(PluginParameterList* list, const T& value) {
  if (T* existing = PluginArgument<T>(list, 0)) {
    std::memcpy(existing, &value, sizeof(T));
    return true;
  }
  return AppendPluginNode(list, 0, &value, sizeof(T));
}

// Data that does not decode yields the default settings, so callers always get something to work
// with.
GenericPjlSettings SettingsOf(const std::uint8_t* data, std::size_t size) {
  return DecodeGenericPjlSettings(data, size).value_or(GenericPjlSettings{});
}

// Needs a 32-bit revision at position 1. Revisions 0 and 1 get their own CRC; any other gets
// PLUGIN_INTERFACE_REVISION_UNKNOWN.
bool GetInterfaceRevisionCrc(PluginParameterList* list) {
  const std::uint32_t* revision = PluginArgument<std::uint32_t>(list, 1);
  if (!revision) return false;
  const std::uint32_t answer = *revision == 0   ? PLUGIN_INTERFACE_REVISION_0_CRC
                               : *revision == 1 ? PLUGIN_INTERFACE_REVISION_1_CRC
                                                : PLUGIN_INTERFACE_REVISION_UNKNOWN;
  return SetResult(list, answer);
}

// Arguments are the parent window (1), the name (2), the settings buffer (3) and a read-only flag
// (4). Each must be present at its exact size, or the call fails without a result.
bool ShowPluginAndGetChangedSettings(PluginParameterList* list) {
  const PluginWindowHandle* parent = PluginArgument<PluginWindowHandle>(list, 1);
  PluginWritableString* name = PluginArgument<PluginWritableString>(list, 2);
  PluginWritableBuffer* data = PluginArgument<PluginWritableBuffer>(list, 3);
  const std::uint32_t* readOnly = PluginArgument<std::uint32_t>(list, 4);
  if (!parent || !name || !data || !readOnly) return false;
  // A null name becomes an empty string, so the dialog always gets text to edit.
  std::u16string newName = name->text ? std::u16string(name->text) : std::u16string();
  GenericPjlSettings settings = SettingsOf(data->data, data->size);
  // True for OK, changed or not: the caller goes on with the setting as it
  // is now; false only for Cancel or a failure.
  bool confirmed = ShowGenericPjlDialog(*parent, newName, settings, *readOnly != 0);
  if (confirmed) {
    const std::vector<std::uint8_t> block = EncodeGenericPjlSettings(settings);
    // Both the name and the settings are written back after OK. If either copy cannot be
    // allocated, the result is reported as 0, the same as Cancel.
    confirmed = FillPluginString(*name, newName) && FillPluginBuffer(*data, block.data(), block.size());
  }
  return SetResult<PluginBoolResult>(list, confirmed ? 1 : 0);
}

// Position 1 must hold a read-only string, whose content is not read. The buffer at position 2 is
// rewritten in place with the normalized block.
bool GetSettings(PluginParameterList* list) {
  PluginWritableBuffer* data = PluginArgument<PluginWritableBuffer>(list, 2);
  if (!PluginArgument<PluginReadOnlyString>(list, 1) || !data) return false;
  // Data of ours keeps its values; anything else becomes the defaults.
  const std::vector<std::uint8_t> block = EncodeGenericPjlSettings(SettingsOf(data->data, data->size));
  if (!FillPluginBuffer(*data, block.data(), block.size())) return false;
  return SetResult<PluginBoolResult>(list, 1);
}

// The host calls this twice per job. The first pass emits the header, claims the whole file as the
// range and asks to continue. The second pass emits the footer.
bool ProcessJobData(PluginParameterList* list, const PluginContextRecord* context) {
  const PluginReadOnlyString* path = PluginArgument<PluginReadOnlyString>(list, 1);
  const PluginReadOnlyBuffer* data = PluginArgument<PluginReadOnlyBuffer>(list, 2);
  PluginPrintRange* range = PluginArgument<PluginPrintRange>(list, 3);
  PluginWritableBuffer* out = PluginArgument<PluginWritableBuffer>(list, 4);
  PluginWritableBuffer* state = PluginArgument<PluginWritableBuffer>(list, 5);
  if (!path || !*path || !data || !range || !out || !state) return false;

  // The state byte says which pass this is: none yet, then the header pass.
  const bool headerSent = state->data && state->size == 1 && state->data[0] == 1;
  std::string bytes;
  if (!headerSent) {
    struct stat st {};
    // The job path must name a regular file. Its size then sets the range.
    if (::stat(GenericPjlUtf8(*path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const GenericPjlSettings settings = SettingsOf(data->data, data->size);
    const char16_t* document = context ? context->documentName : nullptr;
    bytes = MakeGenericPjlHeader(settings, document ? std::u16string_view(document) : std::u16string_view());
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // An empty file has no range to send: the host's "none" stays as it is.
    if (size) *range = PluginPrintRange{0, size - 1};
  } else {
    bytes = MakeGenericPjlFooter();
  }
  const std::uint8_t nextState = headerSent ? 2 : 1;
  // Output bytes and the next state are both written before the status. A failed allocation in
  // either fails the call, with no status set.
  if (!FillPluginBuffer(*out, bytes.data(), bytes.size()) || !FillPluginBuffer(*state, &nextState, 1))
    return false;
  // PLUGIN_STATUS_CONTINUE after the header makes the host call again. The footer pass ends with
  // 1.
  return SetResult<PluginProcessJobDataStatus>(list, headerSent ? 1u : PLUGIN_STATUS_CONTINUE);
}

// Renders the decoded settings as feature text into the writable string at position 2.
bool MakeFeatureInfoString(PluginParameterList* list) {
  const PluginReadOnlyBuffer* data = PluginArgument<PluginReadOnlyBuffer>(list, 1);
  PluginWritableString* text = PluginArgument<PluginWritableString>(list, 2);
  if (!data || !text) return false;
  if (!FillPluginString(*text, MakeGenericPjlFeatureText(SettingsOf(data->data, data->size)))) return false;
  return SetResult<PluginBoolResult>(list, 1);
}

// The host must supply a writable buffer at position 0. This fills it instead of appending a node.
bool AnswerBuffer(PluginParameterList* list, const void* bytes, std::size_t size) {
  PluginWritableBuffer* result = PluginArgument<PluginWritableBuffer>(list, 0);
  return result && FillPluginBuffer(*result, bytes, size);
}

}  // namespace

// Dispatches on the function name alone. Comparisons are exact, so an unknown or misspelled name
// falls through to false.
extern "C" PLUGIN_EXPORT bool DravoCallFunctionEx(const char* functionName, PluginParameterList* params,
                                                  const PluginContextRecord* context) {
  if (!functionName) return false;
  const std::string_view name = functionName;
  // The plug-in keeps no state between calls: nothing to set up, tear down or
  // prepare for a print.
  if (name == PLUGIN_FN_NAME_INITIALIZE || name == PLUGIN_FN_NAME_UNINITIALIZE ||
      name == PLUGIN_FN_NAME_BEGIN_PRINT)
    return true;
  // Every function below writes its result through the list's allocator, so it is required before
  // any of them runs.
  if (!params || !params->allocator) return false;
  if (name == PLUGIN_FN_NAME_GET_INTERFACE_REVISION_CRC) return GetInterfaceRevisionCrc(params);
  if (name == PLUGIN_FN_NAME_SHOW_PLUGIN_AND_GET_CHANGED_SETTINGS)
    return ShowPluginAndGetChangedSettings(params);
  if (name == PLUGIN_FN_NAME_GET_SETTINGS) return GetSettings(params);
  if (name == PLUGIN_FN_NAME_PROCESS_JOB_DATA) return ProcessJobData(params, context);
  if (name == PLUGIN_FN_NAME_MAKE_FEATURE_INFO_STRING) return MakeFeatureInfoString(params);
  if (name == PLUGIN_FN_NAME_GET_SUPPORTED_MODEL_NAMES) {
    const std::vector<std::uint8_t> names = EncodeGenericPjlModelNames();
    return AnswerBuffer(params, names.data(), names.size());
  }
  if (name == PLUGIN_FN_NAME_GET_SUPPORTED_FILE_TYPES) {
    // The 32-bit mask goes out most significant byte first; for example, 0x01020304 becomes {1, 2,
    // 3, 4}.
    const std::uint8_t mask[4] = {static_cast<std::uint8_t>(kGenericPjlFileTypes >> 24),
                                  static_cast<std::uint8_t>(kGenericPjlFileTypes >> 16),
                                  static_cast<std::uint8_t>(kGenericPjlFileTypes >> 8),
                                  static_cast<std::uint8_t>(kGenericPjlFileTypes)};
    return AnswerBuffer(params, mask, sizeof(mask));
  }
  return false;
}

}  // namespace corvada
