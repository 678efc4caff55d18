/* The binary contract between the host and printer-model plug-ins.
 *
 * A plug-in is a shared object that exports one C function, DravoCallFunctionEx,
 * through which the host calls every plug-in function by name. Arguments travel in
 * a list of parameter nodes whose value blocks hold the wire types below; every
 * block the host reads or frees is allocated through the host's PluginAllocator.
 * Texts on this interface are NUL-terminated UTF-16 (char16_t), never wchar_t.
 *
 * This header is plain C so plug-ins need nothing else of the project. Sizes are
 * those of the build's own word size; the host accepts plug-ins of that size only.
 */
#ifndef CORVADA_COMMON_PLUGIN_ABI_H
#define CORVADA_COMMON_PLUGIN_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#include <uchar.h>
#endif

/* ---- Entry point and function names ---- */

#define PLUGIN_ENTRY_POINT_NAME "DravoCallFunctionEx"

/* Function names by index; the index is what the host passes around, the name is
 * what goes to the entry point. Indexes 0-6 belong to interface revision 0, 7-9 to
 * revision 1. */
enum PluginFunctionIndex {
  PLUGIN_FN_GET_INTERFACE_REVISION_CRC = 0,
  PLUGIN_FN_SHOW_PLUGIN_AND_GET_CHANGED_SETTINGS = 1,
  PLUGIN_FN_GET_SETTINGS = 2,
  PLUGIN_FN_PROCESS_JOB_DATA = 3,
  PLUGIN_FN_BEGIN_PRINT = 4,
  PLUGIN_FN_MAKE_FEATURE_INFO_STRING = 5,
  PLUGIN_FN_GET_SUPPORTED_MODEL_NAMES = 6,
  PLUGIN_FN_GET_SUPPORTED_FILE_TYPES = 7,
  PLUGIN_FN_INITIALIZE = 8,
  PLUGIN_FN_UNINITIALIZE = 9,
  PLUGIN_FN_COUNT = 10
};

#define PLUGIN_FN_NAME_GET_INTERFACE_REVISION_CRC "GetInterfaceRevisionCrc"
#define PLUGIN_FN_NAME_SHOW_PLUGIN_AND_GET_CHANGED_SETTINGS "ShowPluginAndGetChangedSettings"
#define PLUGIN_FN_NAME_GET_SETTINGS "GetSettings"
#define PLUGIN_FN_NAME_PROCESS_JOB_DATA "ProcessJobData"
#define PLUGIN_FN_NAME_BEGIN_PRINT "BeginPrint"
#define PLUGIN_FN_NAME_MAKE_FEATURE_INFO_STRING "MakeFeatureInfoString"
#define PLUGIN_FN_NAME_GET_SUPPORTED_MODEL_NAMES "GetSupportedModelNames"
#define PLUGIN_FN_NAME_GET_SUPPORTED_FILE_TYPES "GetSupportedFileTypes"
#define PLUGIN_FN_NAME_INITIALIZE "Initialize"
#define PLUGIN_FN_NAME_UNINITIALIZE "Uninitialize"

/* The newest interface revision the host speaks. A plug-in answers
 * GetInterfaceRevisionCrc(r) with the checksum of revision r, or 0xFFFFFFFF for a
 * revision it does not know. */
#define PLUGIN_INTERFACE_REVISION_MAX 1u
#define PLUGIN_INTERFACE_REVISION_0_CRC 0x63B1F818u
#define PLUGIN_INTERFACE_REVISION_1_CRC 0x1FB840A3u
#define PLUGIN_INTERFACE_REVISION_UNKNOWN 0xFFFFFFFFu

/* ---- Memory ---- */

/* One process-wide record. realloc returns null for size 0 and for SIZE_MAX and
 * leaves the old block untouched then; otherwise it behaves like the C library's
 * realloc. user is passed back to realloc and is always 0. free accepts null. */
typedef struct PluginAllocator {
  void* (*realloc)(void* block, size_t size, uintptr_t user);
  uintptr_t user;
  void (*free)(void* block);
} PluginAllocator;

/* One argument or the result. Nodes and their value blocks are allocated through
 * the allocator and zero-filled. position 0 is the result, 1..n the arguments;
 * nodes stand in ascending position and lookups take the first match. */
typedef struct PluginParameterNode {
  size_t position;
  size_t size; /* byte size of the value block */
  void* data;  /* the parameter's wire value */
  struct PluginParameterNode* next;
} PluginParameterNode;

typedef struct PluginParameterList {
  PluginAllocator* allocator;
  PluginParameterNode* first;
} PluginParameterList;

/* ---- Wire types (the value blocks) ---- */

/* A parent window for plug-in dialogs: an opaque native handle of the desktop
 * (0 when there is none). */
typedef uintptr_t PluginWindowHandle;

/* Host-owned NUL-terminated text, valid during the call. */
typedef const char16_t* PluginReadOnlyString;

/* Host-owned bytes, valid during the call. */
typedef struct PluginReadOnlyBuffer {
  const uint8_t* data;
  size_t size;
} PluginReadOnlyBuffer;

/* In/out text. text is null or a NUL-terminated text allocated through allocator;
 * the plug-in may free it and put another one in its place. */
typedef struct PluginWritableString {
  PluginAllocator* allocator;
  char16_t* text;
} PluginWritableString;

/* In/out bytes, allocated through allocator like PluginWritableString. */
typedef struct PluginWritableBuffer {
  PluginAllocator* allocator;
  uint8_t* data;
  size_t size;
} PluginWritableBuffer;

/* Byte offsets in the file being printed, both inclusive: {5, 5} is one byte.
   The host passes {1, 0} into every pass; a pass that sends none of the file
   leaves first above last. */
typedef struct PluginPrintRange {
  uint64_t first;
  uint64_t last;
} PluginPrintRange;

/* bool results are one byte: 0 false, anything else true. */
typedef uint8_t PluginBoolResult;

/* ProcessJobData results. 0 asks for another round; other values belong to the
 * plug-in, except 2, which the host also uses for a call that failed. */
typedef uint32_t PluginProcessJobDataStatus;
#define PLUGIN_STATUS_CONTINUE 0u
#define PLUGIN_STATUS_FAILED 2u

/* GetSupportedFileTypes answers exactly this many bytes: the mask, big-endian. */
#define PLUGIN_FILE_TYPE_MASK_BYTES 4u

/* ---- Context record ---- */

#define PLUGIN_CONTEXT_TAG 32u

/* Store flags: where the configuration lives. */
#define PLUGIN_STORE_USER 1u
#define PLUGIN_STORE_MACHINE 2u
#define PLUGIN_STORE_FIRST_CHOICE 4u

/* Describes the printer a call is about. Packed: 82 bytes in 64-bit builds, 46 in
 * 32-bit builds. Every pointer is null for an empty value and valid only during
 * the call. */
#pragma pack(push, 1)
typedef struct PluginContextRecord {
  uint32_t tag; /* PLUGIN_CONTEXT_TAG */
  const char16_t* displayName;
  const char16_t* localPrinterName; /* spooler queue name of a local printer */
  const char16_t* networkAddress;   /* address of a network printer */
  const char16_t* documentName;     /* file name without folder, ProcessJobData only */
  uint16_t languageLcid;
  const uint8_t* mac; /* 6 bytes; null when unknown */
  const char16_t* deviceModelName;
  const char16_t* storeApplicationName;
  const char16_t* storeVendorName;
  const char16_t* driverConfigPath; /* configuration group the plug-in may use */
  uint32_t storeFlags;
} PluginContextRecord;
#pragma pack(pop)

/* The one export of a plug-in. Returns true when the call was carried out; its
 * results are then in params. params and context may be null. */
typedef bool (*PluginEntryPoint)(const char* functionName, PluginParameterList* params,
                                 const PluginContextRecord* context);

#if defined(__GNUC__)
#define PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define PLUGIN_EXPORT
#endif

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The layout is the contract: check it wherever the header is compiled. */
#ifdef __cplusplus
#define PLUGIN_ABI_ASSERT static_assert
#else
#define PLUGIN_ABI_ASSERT _Static_assert
#endif

PLUGIN_ABI_ASSERT(sizeof(PluginParameterNode) == 4 * sizeof(void*), "parameter node layout");
PLUGIN_ABI_ASSERT(sizeof(PluginReadOnlyBuffer) == 2 * sizeof(void*), "read-only buffer layout");
PLUGIN_ABI_ASSERT(sizeof(PluginWritableString) == 2 * sizeof(void*), "writable string layout");
PLUGIN_ABI_ASSERT(sizeof(PluginWritableBuffer) == 3 * sizeof(void*), "writable buffer layout");
PLUGIN_ABI_ASSERT(sizeof(PluginPrintRange) == 16, "print range layout");
PLUGIN_ABI_ASSERT(sizeof(PluginContextRecord) == 10 + 9 * sizeof(void*), "context record layout");
PLUGIN_ABI_ASSERT(offsetof(PluginContextRecord, languageLcid) == 4 + 4 * sizeof(void*),
                  "context lcid offset");
PLUGIN_ABI_ASSERT(offsetof(PluginContextRecord, storeFlags) == 6 + 9 * sizeof(void*), "context flags offset");

#undef PLUGIN_ABI_ASSERT

#endif /* CORVADA_COMMON_PLUGIN_ABI_H */
