// libcups, loaded when the spooler layer is first used rather than when the
// program starts: a process that only prints over raw TCP never maps it and
// the two dozen libraries it brings. Only platform/ code includes this header.
#pragma once

#include <cups/cups.h>

#include <string>

// clang-format off
#define CORVADA_CUPS_FUNCTIONS(X) \
  X(cupsCancelJob2) \
  X(cupsCreateJob) \
  X(cupsDoRequest) \
  X(cupsEncryption) \
  X(cupsFinishDocument) \
  X(cupsFreeDests) \
  X(cupsGetDests2) \
  X(cupsGetFd) \
  X(cupsGetOption) \
  X(cupsLastError) \
  X(cupsLastErrorString) \
  X(cupsServer) \
  X(cupsStartDocument) \
  X(cupsUser) \
  X(cupsWriteRequestData) \
  X(httpAssembleURIf) \
  X(httpClose) \
  X(httpConnect2) \
  X(httpSetTimeout) \
  X(ippAddInteger) \
  X(ippAddString) \
  X(ippAddStrings) \
  X(ippDelete) \
  X(ippFindAttribute) \
  X(ippFirstAttribute) \
  X(ippGetBoolean) \
  X(ippGetCount) \
  X(ippGetGroupTag) \
  X(ippGetInteger) \
  X(ippGetName) \
  X(ippGetStatusCode) \
  X(ippGetString) \
  X(ippGetValueTag) \
  X(ippNewRequest) \
  X(ippNextAttribute) \
  X(ippPort)

namespace corvada {

// clang-format on

// The functions of the library, named as in its headers.
struct CupsLibrary {
#define CORVADA_CUPS_POINTER(name) decltype(&::name) name = nullptr;
  CORVADA_CUPS_FUNCTIONS(CORVADA_CUPS_POINTER)
#undef CORVADA_CUPS_POINTER
};

// The library, loaded on the first call; null when it cannot be loaded, with
// the reason in error when given: the library is missing or will not load
// (with the loader's own words), or lacks functions.
[[nodiscard]] const CupsLibrary* LoadCups(std::string* error = nullptr);

// The library, for code that has had it from LoadCups (or from a connection,
// which needs it).
[[nodiscard]] inline const CupsLibrary& Cups() { return *LoadCups(); }

// A request about the printer, job or server at uri, named by targetAttribute
// ("printer-uri" or "job-uri"), from the user running the program.
[[nodiscard]] ipp_t* NewUserRequest(ipp_op_t operation, const char* targetAttribute, const char* uri);

}  // namespace corvada
