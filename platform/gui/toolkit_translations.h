// The GUI toolkit's own words (the help viewer's Contents, Index and Search,
// its standard dialogs' labels) in the program's language, from the
// toolkit's message catalogs as the system installs them. GUI thread only.
#pragma once

#include <string>

namespace corvada {

// Loads the toolkit's catalog for localeName, a POSIX locale name such as
// "de_DE.UTF-8" (only its language and territory count); windows built from
// then on use it. Without a catalog for that language, or for English, the
// toolkit's words stay English. Returns what the toolkit reports of adding
// its catalog.
[[nodiscard]] bool UseToolkitTranslations(const std::string& localeName);

}  // namespace corvada
