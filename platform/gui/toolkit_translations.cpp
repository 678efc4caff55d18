#include "platform/gui/toolkit_translations.h"

#include <wx/translation.h>

namespace corvada {

bool UseToolkitTranslations(const std::string& localeName) {
  // "de_DE.UTF-8@euro" -> "de_DE": the catalog lookup falls back to "de".
  const std::string language = localeName.substr(0, localeName.find_first_of(".@"));
  // A fresh object: the catalogs of the language before go with the old one.
  auto* translations = new wxTranslations;
  translations->SetLanguage(wxString::FromUTF8(language.empty() ? std::string("en") : language));
  wxTranslations::Set(translations);
  return translations->AddStdCatalog();
}

}  // namespace corvada
