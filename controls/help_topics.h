// The help book of the user-interface language and the way every window opens
// a topic in it. Books are "Hot_Folder_<code>.htb" beside the program; a
// language without a usable book of its own falls back to the English one.
// GUI thread only.
#pragma once

#include <functional>
#include <string>

class wxWindow;

namespace corvada {

// Topics the windows open.
inline constexpr const char* kHelpTopicMainDialog = "maindialog.htm";
inline constexpr const char* kHelpTopicConfiguration = "configuration.htm";
inline constexpr const char* kHelpTopicJobHistory = "jobhistory.htm";
inline constexpr const char* kHelpTopicPrinterSearch = "printersearch.htm";

// The two-letter code of a language's book: "ja", "de", "fr", "it", "es",
// "tw", "cn", "ko" for the built-in languages 1 to 8, "en" for US English and
// for every other index (languages of the language file among them).
const char* HelpLanguageCode(int language);

// The full path of a language's book: the program's folder +
// "Hot_Folder_" + HelpLanguageCode(language) + ".htb"; empty when the
// program's folder is unknown.
std::string GetHelpFileName(int language);

// The book a help request in language uses: its own when that is a file of
// more than 1 byte (a size that cannot be read counts as large enough), else
// the English book under the same test; empty when neither passes.
std::string ChooseHelpFile(int language);

// Passes command (kHelpDisplayTopic or kHelpCloseAll of platform/gui/help.h)
// and topic to the help viewer with the book ChooseHelpFile picks for the
// current language. Without a usable book nothing happens, silently. Returns
// what the viewer returned; false when no book was usable.
bool ShowHelpTopic(wxWindow* owner, int command, const std::string& topic);

// Receives every help request ShowHelpTopic passes on: owner, command, book
// and topic. The default is ShowHtmlHelp of the help layer.
using HelpViewer = std::function<bool(wxWindow*, int, const std::string&, const std::string&)>;

// Replaces the viewer (tests record requests with it); an empty one restores
// the default. Returns the previous one.
HelpViewer SetHelpViewer(HelpViewer viewer);

}  // namespace corvada
