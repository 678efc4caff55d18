// Help books: wxHtmlHelpController books (.htb, a zip of HTML pages with a
// .hhp project) in place of compiled HTML help. GUI thread only.
#pragma once

#include <string>

class wxWindow;

namespace corvada {

// The two help commands the program uses.
enum HelpCommand : int {
  kHelpDisplayTopic = 0,  // show a topic of a book
  kHelpCloseAll = 18,     // close every help window and forget the books
};

// kHelpDisplayTopic: opens the book at file (once; later calls reuse it) and
// shows topic, a page file name inside the book such as "maindialog.htm"; an
// empty topic shows the book's default page. kHelpCloseAll: closes every help
// window and unloads every book; the next request loads its book again.
// An empty file name does nothing. Returns whether a help window shows the
// topic (false for a book that cannot be read or a topic it lacks, and always
// for kHelpCloseAll).
[[nodiscard]] bool ShowHtmlHelp(wxWindow* owner, int command, const std::string& file,
                                const std::string& topic);

}  // namespace corvada
