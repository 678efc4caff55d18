#include "engine/engine_texts.h"

#if defined(CORVADA_ENGINE_USER_FALLBACK)
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

#if defined(CORVADA_ENGINE_TEXT_FALLBACK)
std::u16string GetText(TextId id) {
  switch (id) {
    case TextId::FILE_LBL_PRINTABLEFILES: return u"Printable Files";
    case TextId::FILE_LBL_WILDCARD: return u"All Files";
    case TextId::FILE_LBL_PS: return u"PostScript Files";
    case TextId::FILE_LBL_EPS: return u"Encapsulated PostScript Files";
    case TextId::FILE_LBL_TIF: return u"TIFF Files";
    case TextId::FILE_LBL_PDF: return u"PDF Files";
    case TextId::FILE_LBL_PCL: return u"Printer Command Language Files";
    case TextId::FILE_LBL_JPG: return u"JPEG Files";
    case TextId::FILE_LBL_TXT: return u"ASCII Files";
    case TextId::FILE_LBL_ZIP: return u"Personalized Print Markup Language Files";
    case TextId::FILE_LBL_XPS: return u"XPS Files";
    case TextId::FILE_LBL_PRN: return u"PRN Files";
    case TextId::HOTFOLDER_LBL_DEFAULT: return u"Default Settings";
    case TextId::HOTFOLDER_LBL_UNMODIFIED: return u"Unmodified";
  }
  // An id that no case lists yields an empty string.
  return {};
}
#endif

#if defined(CORVADA_ENGINE_USER_FALLBACK)
std::string GetCurrentUserName() {
  // sysconf returns -1 or 0 when it knows no limit; 16384 bytes are used then.
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A lookup error, a missing entry or a null name each yield an empty name.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
    return {};
  return found->pw_name;
}
#endif
