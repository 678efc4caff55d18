/*
 * Helpers of the GUI shell. They filter dropped or command-line files, and write Desktop Entry
 * shortcut files that start a target program with a printer id and a setting id. They also find
 * the user's desktop folder through the XDG user-dirs file. Finally they build and show the report
 * of files left unprinted, with long paths shortened in the middle to fit the width of the message
 * box.
 */
#include "app/gui/shell_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/dcscreen.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "common/file_descriptor.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/text_table.h"
#include "controls/message_box.h"
#include "engine/printer_model.h"

namespace corvada {

namespace {

wxString ToWx(std::u16string_view text) { return wxString::FromUTF8(WideToUtf8(text)); }

// Bytes below 0x20 and DEL count as control characters; UTF-8 multibyte bytes are 0x80 or above
// and pass.
bool HasControlCharacter(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// Escapes of a Desktop Entry string value; a leading blank would be trimmed.
std::string EscapeStringValue(std::string_view text) {
  // Only a backslash and a leading space are escaped, so " a\b" becomes "\sa\\b". The callers in
  // this file refuse control characters before they get here.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == ' ' && i == 0) {
      out += "\\s";
    } else {
      out += c;
    }
  }
  return out;
}

std::string FolderOf(const std::string& path) {
  // For "/a/b" this gives "/a", for "/a" it gives "/", and for "a" it gives an empty string.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string FileStem(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  constexpr std::string_view kSuffix = ".desktop";
  // ".desktop" is stripped only when something is left before it, so a name that is just
  // ".desktop" stays as it is.
  if (name.size() > kSuffix.size() &&
      name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
    name.resize(name.size() - kSuffix.size());
  return name;
}

// A value of user-dirs.dirs: "$HOME/..." or an absolute path in double quotes.
std::string ParseUserDirValue(std::string_view value, const std::string& home) {
  // An unquoted or relative value gives an empty string. With home "/home/u", "\"$HOME/Desk\""
  // gives "/home/u/Desk".
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
  value = value.substr(1, value.size() - 2);
  std::string path;
  if (value.substr(0, 5) == "$HOME") {
    path = home + std::string(value.substr(5));
  } else if (!value.empty() && value.front() == '/') {
    path = value;
  } else {
    return {};
  }
  // The format escapes '"', '\' and '$' with a backslash.
  std::string unescaped;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // A backslash drops out and the character after it is kept, so "\$" becomes "$". A trailing
    // lone backslash is kept as it is.
    if (path[i] == '\\' && i + 1 < path.size()) ++i;
    unescaped += path[i];
  }
  return unescaped;
}

}  // namespace

// ---- File lists ----

void CollectDroppedFiles(const std::vector<std::string>& paths, PathList& accepted, const FileTypeList& types,
                         PathList* rejected) {
  // The paths are made long before filtering, and there is a beep whenever the filter returns
  // true.
  if (FilterPrintableFiles(ToLongPaths(paths), accepted, types, rejected)) MessageBeep();
}

void ExpandCommandLineFiles(const std::vector<std::string>& paths, const FileTypeList& types,
                            std::vector<std::string>& out, PathList* rejected) {
  PathList accepted;
  CollectDroppedFiles(paths, accepted, types, rejected);
  // The accepted paths are appended, so out keeps what it held before.
  out.insert(out.end(), accepted.begin(), accepted.end());
}

// ---- Shortcuts ----

bool IsPrinterIdText(std::string_view text) {
  // Only text that comes back unchanged from parsing and printing again is accepted, so any other
  // spelling the parser tolerates is refused.
  const PrinterIdentity identity = PrinterIdentity::FromIdString(u"", text);
  return identity.GetKind() != PrinterKind::Invalid && !text.empty() && identity.ToIdString() == text;
}

bool IsSettingIdText(std::string_view text) {
  // Accepts 36 characters of hex digits in either case, with hyphens at positions 8, 13, 18 and 23
  // (the 8-4-4-4-12 form).
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphenPlace ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string QuoteDesktopExecArgument(std::string_view text) {
  // Returns an empty string on a control character, and callers treat that as failure.
  if (HasControlCharacter(text)) return {};
  std::string quoted = "\"";
  for (char c : text) {
    // Inside the double quotes, '"', '`', '$' and '\' get a backslash, and '%' is doubled so it is
    // not read as a field code. The string-value escaping then doubles each backslash again, so
    // a$b is written as "a\\$b".
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  quoted += '"';
  return EscapeStringValue(quoted);
}

// "x" becomes "x.desktop", while "x.desktop" stays unchanged.
std::string ShortcutFilePath(const std::string& path) {
  constexpr std::string_view kExtension = ".desktop";
  if (path.size() >= kExtension.size() &&
      path.compare(path.size() - kExtension.size(), kExtension.size(), kExtension) == 0)
    return path;
  return path + std::string(kExtension);
}

std::string ShortcutIconFor(const std::string& target) {
  constexpr std::string_view kIconName = "corvada-hot-folder";
  // The install layout: <prefix>/lib/corvada-hot-folder/<program> and the
  // icon in <prefix>/share/icons. A prefix outside the icon theme's folders
  // still shows it by its path.
  const std::string programFolder = FolderOf(target);
  // For "/usr/lib/corvada-hot-folder/prog" the prefix is "/usr" and the icon is
  // "/usr/share/icons/hicolor/32x32/apps/corvada-hot-folder.png". A "/" prefix is left out so the
  // path does not start with "//".
  const std::string prefix = FolderOf(FolderOf(programFolder));
  if (!prefix.empty()) {
    const std::string icon = (prefix == "/" ? std::string() : prefix) + "/share/icons/hicolor/32x32/apps/" +
                             std::string(kIconName) + ".png";
    if (IsExistingFile(icon)) return icon;
  }
  return std::string(kIconName);
}

std::string BuildShortcutDesktopEntry(const std::string& target, const std::string& name,
                                      const std::string& description, const std::string& printerId,
                                      const std::string& settingId, const std::string& icon) {
  // Any invalid id, relative target or control character gives an empty entry, which
  // CreateShortcutFile treats as failure.
  if (!IsPrinterIdText(printerId) || !IsSettingIdText(settingId) || !IsAbsolutePath(target)) return {};
  if (HasControlCharacter(target) || HasControlCharacter(name) || HasControlCharacter(description) ||
      HasControlCharacter(icon))
    return {};
  const std::string program = QuoteDesktopExecArgument(target);
  if (program.empty()) return {};
  std::string entry = "[Desktop Entry]\n";
  entry += "Type=Application\n";
  entry += "Version=1.0\n";
  entry += "Name=" + EscapeStringValue(name.empty() ? "Corvada Hot Folder" : name) + "\n";
  if (!description.empty()) entry += "Comment=" + EscapeStringValue(description) + "\n";
  // The target is followed by two quoted arguments, "/P:" plus the printer id and "/S:" plus the
  // setting id, and then %F, which stands for the files handed to the shortcut.
  entry += "Exec=" + program + " " + QuoteDesktopExecArgument("/P:" + printerId) + " " +
           QuoteDesktopExecArgument("/S:" + settingId) + " %F\n";
  entry += "Path=" + EscapeStringValue(FolderOf(target)) + "\n";
  if (!icon.empty()) entry += "Icon=" + EscapeStringValue(icon) + "\n";
  entry += "Terminal=false\n";
  return entry;
}

bool CreateShortcutFile(const std::string& target, const std::string& shortcutPath,
                        const std::string& description, const std::string& printerId,
                        const std::string& settingId) {
  // The target must already exist as a file.
  if (printerId.empty() || settingId.empty() || !IsExistingFile(target) || shortcutPath.empty()) return false;
  const std::string entry = BuildShortcutDesktopEntry(target, FileStem(shortcutPath), description, printerId,
                                                      settingId, ShortcutIconFor(target));
  if (entry.empty()) return false;
  // The name of the shortcut file, without ".desktop", becomes its Name. Success also requires the
  // file to exist after it is written.
  return ReplaceFileContents(shortcutPath, entry, {.mode = 0755}) && IsExistingFile(shortcutPath);
}

std::string GetDesktopFolder() {
  const char* homeVariable = std::getenv("HOME");
  const std::string home = homeVariable ? homeVariable : "";
  const char* configVariable = std::getenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME counts only when it is absolute; otherwise $HOME/.config is used.
  const std::string config =
      configVariable && IsAbsolutePath(configVariable) ? std::string(configVariable) : home + "/.config";
  std::ifstream file(config + "/user-dirs.dirs");
  std::string line;
  std::string desktop;
  while (std::getline(file, line)) {
    constexpr std::string_view kKey = "XDG_DESKTOP_DIR=";
    // The last XDG_DESKTOP_DIR line wins, even when its value does not parse and so clears an
    // earlier one. A missing file leaves desktop empty, which falls back to $HOME/Desktop.
    if (line.compare(0, kKey.size(), kKey) == 0) desktop = ParseUserDirValue(line.substr(kKey.size()), home);
  }
  if (!desktop.empty()) return NormalizePath(desktop);
  return home + "/Desktop";
}

// ---- Folder picker ----

// ---- Unprinted-files report ----

wxString ShortenTextInMiddle(const wxString& text, int limit, const TextWidthFunction& width) {
  // The middle character is dropped first, so "abcdefg" starts as "abc" and "efg". The wider half
  // then loses a character, with the first half losing on a tie, until both halves and the
  // ellipsis fit. If both halves run out, only the ellipsis is returned, even when it is too wide.
  if (width(text) <= limit) return text;
  const wxString ellipsis = wxString::FromUTF8("\xE2\x80\xA6");
  const std::size_t middle = text.length() / 2;
  wxString first = text.Left(middle);
  wxString second = text.Mid(middle + 1);
  const int ellipsisWidth = width(ellipsis);
  while (!(first.empty() && second.empty()) && width(first) + width(second) + ellipsisWidth > limit) {
    if (!first.empty() && width(first) >= width(second)) {
      first.RemoveLast();
    } else {
      second.Remove(0, 1);
    }
  }
  return first + ellipsis + second;
}

wxString BuildUnprintedFilesMessage(const PathList& paths, int limit, const TextWidthFunction& width,
                                    const std::vector<std::string>& reasons) {
  wxString message = wxString::Format("%zu ", paths.size()) +
                     ToWx(GetText(TextId::MSG_LBL_ERROR_UNPRINTED_FILES)) +
                     ToWx(GetText(TextId::MSG_LBL_ERROR_PRINTING_ERRORWITHPRINTER_COLON));
  // Up to four paths are listed in full. Five or more list only the first three, followed by an
  // ellipsis line.
  const std::size_t listed = paths.size() <= 4 ? paths.size() : 3;
  for (std::size_t i = 0; i < listed; ++i) {
    // A name that is not UTF-8 is still shown, its stray bytes replaced.
    message += "\n" + ShortenTextInMiddle(ToWx(Utf8ToWide(QuotePath(paths[i]))), limit, width);
    // Reasons match paths by index, and a missing or empty reason adds nothing.
    if (i < reasons.size() && !reasons[i].empty()) message += ": " + wxString::FromUTF8(reasons[i]);
  }
  if (paths.size() > 4) message += "\n" + wxString::FromUTF8("\xE2\x80\xA6");
  return message;
}

void ShowUnprintedFilesReport(wxWindow* owner, const PathList& paths, const std::vector<std::string>& reasons,
                              const std::string& headline) {
  // With neither paths nor a headline there is nothing to show.
  if (paths.empty() && headline.empty()) return;
  const wxString caption = ToWx(GetText(TextId::MSG_LBL_ERROR_UNPRINTED_FILES_TITLE));
  constexpr long kStyle = wxOK | wxICON_EXCLAMATION;
  // Paths are measured in the font of the box that shows them.
  wxFont font;
  {
    // The dialog exists only to give its font and is destroyed at the end of this block.
    wxMessageDialog dialog(owner, wxString(), caption, kStyle);
    font = dialog.GetFont();
  }
  wxScreenDC dc;
  if (font.IsOk()) dc.SetFont(font);
  const TextWidthFunction width = [&dc](const wxString& text) { return dc.GetTextExtent(text).GetWidth(); };
  // The width limit is the narrower of these two sample strings, measured in the box's font.
  const int limit = std::min(width(wxString(105, '~')), width(wxString(87, '"')));

  MessageBoxRequest request;
  request.parent = owner;
  request.caption = caption;
  request.message = wxString::FromUTF8(headline);
  // The headline comes first, then a blank line, then the list of paths.
  if (!paths.empty()) {
    if (!headline.empty()) request.message += "\n\n";
    request.message += BuildUnprintedFilesMessage(paths, limit, width, reasons);
  }
  request.style = kStyle;
  ShowMessageBox(request);
}

}  // namespace corvada
