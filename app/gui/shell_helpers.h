// Shell-facing helpers of the program: printable-file lists with the beep for
// rejected files, the Desktop Entry shortcut that prints to a printer and
// named setting, the folder picker and the report of unprinted files.
// GUI thread only.
#pragma once

#include <wx/string.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/headless/file_lists.h"
#include "controls/file_dialog.h"

class wxWindow;

namespace corvada {

// ---- File lists ----

// Dropped, pasted or picked paths: their full forms, filtered by types. One
// beep when any path was rejected (a folder too), also without rejected list.
void CollectDroppedFiles(const std::vector<std::string>& paths, PathList& accepted, const FileTypeList& types,
                         PathList* rejected = nullptr);

// The files of the command line, as CollectDroppedFiles, the accepted ones
// appended to out. Folders are rejected, not searched.
void ExpandCommandLineFiles(const std::vector<std::string>& paths, const FileTypeList& types,
                            std::vector<std::string>& out, PathList* rejected = nullptr);

// ---- Shortcuts ----

// Whether text is a printer identifier text exactly as the program writes it.
bool IsPrinterIdText(std::string_view text);
// Whether text has the form of a setting identifier: a GUID of 36 characters,
// hexadecimal digits and four hyphens at their places, no braces.
bool IsSettingIdText(std::string_view text);

// One argument of a Desktop Entry's Exec key: in double quotes, with '"',
// '`', '$' and '\' escaped, '%' doubled, then escaped as a string value.
// Empty for text holding a control character, which a command line cannot
// carry there.
std::string QuoteDesktopExecArgument(std::string_view text);

// The Desktop Entry that starts target with "/P:<printer id>" and
// "/S:<setting id>" and the files dropped on it, named name, starting in the
// target's folder, with icon (a path or an icon-theme name) when given. Empty when an identifier does not
// have its form, the target is not absolute, or a text cannot be written there.
std::string BuildShortcutDesktopEntry(const std::string& target, const std::string& name,
                                      const std::string& description, const std::string& printerId,
                                      const std::string& settingId, const std::string& icon = {});

// The file a shortcut chosen as path is written to: path with ".desktop"
// appended unless it ends so already.
std::string ShortcutFilePath(const std::string& path);

// The icon a shortcut to target carries: the program's icon installed beside
// it (<prefix>/share/icons/... for <prefix>/lib/corvada-hot-folder/<program>)
// by its path when there, else its name in the icon theme.
std::string ShortcutIconFor(const std::string& target);

// Writes the shortcut (named after its file) to shortcutPath, replacing a file
// there in one step, executable so that desktops offer to start it. False
// when an identifier is empty or malformed, the target is not an existing
// file, or writing failed.
bool CreateShortcutFile(const std::string& target, const std::string& shortcutPath,
                        const std::string& description, const std::string& printerId,
                        const std::string& settingId);

// The user's desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs in the user's
// configuration folder, else "$HOME/Desktop".
std::string GetDesktopFolder();

// ---- Folder picker ----

// PickFolder is the control library's (controls/file_dialog.h), so that tests
// answer it like the file dialogs.

// ---- Unprinted-files report ----

// Measures a text's width in pixels.
using TextWidthFunction = std::function<int(const wxString&)>;

// text, shortened in its middle to fit limit: the middle character goes, then
// characters from the end of the first half (while it is not narrower) or the
// start of the second, with "…" between what is left.
wxString ShortenTextInMiddle(const wxString& text, int limit, const TextWidthFunction& width);

// The report's message: the count, "files could not be printed: " and the
// quoted paths (all up to four, else three and a line "…"), each shortened to
// limit and followed by its reason (reasons[i] for paths[i]) when one is given.
wxString BuildUnprintedFilesMessage(const PathList& paths, int limit, const TextWidthFunction& width,
                                    const std::vector<std::string>& reasons = {});

// Shows the report as a warning box owned by owner, after headline (a
// sentence saying what went wrong as a whole) when one is given; nothing
// when both paths and headline are empty.
void ShowUnprintedFilesReport(wxWindow* owner, const PathList& paths,
                              const std::vector<std::string>& reasons = {}, const std::string& headline = {});

}  // namespace corvada
