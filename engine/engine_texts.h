// The engine's access to the text table and the current user's name.
//
// Both come from the foundation library. Until its text table and system
// services are part of this tree, the fallbacks below stand in for them with
// the same names, English texts and the login name; once the real headers are
// present they are used and the fallbacks drop out.
#pragma once

#include <string>

#if __has_include("common/text_table.h")
#include "common/text_table.h"
#else
// Rows of the text table that the engine shows, at their table positions.
enum class TextId : int {
  FILE_LBL_PRINTABLEFILES = 18,
  FILE_LBL_WILDCARD = 19,
  FILE_LBL_PS = 20,
  FILE_LBL_EPS = 21,
  FILE_LBL_TIF = 22,
  FILE_LBL_PDF = 23,
  FILE_LBL_PCL = 24,
  FILE_LBL_JPG = 25,
  FILE_LBL_TXT = 26,
  FILE_LBL_ZIP = 27,
  FILE_LBL_XPS = 28,
  FILE_LBL_PRN = 29,
  HOTFOLDER_LBL_DEFAULT = 33,
  HOTFOLDER_LBL_UNMODIFIED = 38,
};

// Text of a row in the current language (English only here).
std::u16string GetText(TextId id);
#define CORVADA_ENGINE_TEXT_FALLBACK 1
#endif

#if __has_include("common/system_services.h")
#include "common/system_services.h"
#else
// Login name of the user running the process (UTF-8); empty when unknown.
std::string GetCurrentUserName();
#define CORVADA_ENGINE_USER_FALLBACK 1
#endif
