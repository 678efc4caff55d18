#include "controls/help_topics.h"

#include <filesystem>
#include <system_error>

#include "common/paths.h"
#include "common/text_table.h"
#include "platform/gui/help.h"

namespace corvada {

namespace {

HelpViewer& CurrentViewer() {
  static HelpViewer viewer;
  return viewer;
}

// A book of 0 or 1 bytes is a placeholder an installer may leave behind; it is
// passed over like a missing one.
bool IsUsableBook(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error || size > 1;
}

}  // namespace

const char* HelpLanguageCode(int language) {
  switch (language) {
    case kLanguageJapanese:
      return "ja";
    case kLanguageGerman:
      return "de";
    case kLanguageFrench:
      return "fr";
    case kLanguageItalian:
      return "it";
    case kLanguageSpanish:
      return "es";
    case kLanguageChineseTaiwan:
      return "tw";
    case kLanguageChinesePrc:
      return "cn";
    case kLanguageKorean:
      return "ko";
    default:
      return "en";
  }
}

std::string GetHelpFileName(int language) {
  // Without the program's folder a bare name would be looked up in whatever
  // folder the program was started from.
  const std::string folder = GetModulePath(false);
  if (folder.empty() || folder.back() != '/') return {};
  return folder + "Hot_Folder_" + HelpLanguageCode(language) + ".htb";
}

std::string ChooseHelpFile(int language) {
  std::string file = GetHelpFileName(language);
  if (IsUsableBook(file)) return file;
  if (language == kLanguageUsEnglish) return {};
  file = GetHelpFileName(kLanguageUsEnglish);
  if (IsUsableBook(file)) return file;
  return {};
}

bool ShowHelpTopic(wxWindow* owner, int command, const std::string& topic) {
  const std::string file = ChooseHelpFile(SelectLanguage());
  if (file.empty()) return false;
  const HelpViewer& viewer = CurrentViewer();
  if (viewer) return viewer(owner, command, file, topic);
  return ShowHtmlHelp(owner, command, file, topic);
}

HelpViewer SetHelpViewer(HelpViewer viewer) {
  HelpViewer previous = std::move(CurrentViewer());
  CurrentViewer() = std::move(viewer);
  return previous;
}

}  // namespace corvada
