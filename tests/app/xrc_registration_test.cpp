// Every class the program's XRC documents name, as a class of the program's
// own or as the subclass of a standard one, is known by name once start-up
// has registered the program's classes: none can be dropped by the linker.
#include "app/gui/xrc_registration.h"

#include <gtest/gtest.h>
#include <wx/object.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace corvada {

namespace {

TEST(XrcRegistrationTest, EveryClassTheDocumentsNameIsKnownByName) {
  RegisterProgramXrcClasses();
  std::set<std::string> names;
  const std::regex attribute(R"re(\b(class|subclass)="([A-Za-z_]+)")re");
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(CORVADA_SOURCE_DIR) + "/resources/xrc")) {
    std::ifstream file(entry.path());
    std::stringstream text;
    text << file.rdbuf();
    const std::string content = text.str();
    for (std::sregex_iterator it(content.begin(), content.end(), attribute), end; it != end; ++it) {
      const std::string name = (*it)[2];
      // The standard classes and the XRC document's own node kinds.
      if (name.rfind("wx", 0) == 0 || name == "sizeritem" || name == "spacer" || name == "notebookpage" ||
          name == "button")
        continue;
      names.insert(name);
    }
  }
  EXPECT_TRUE(names.count("AboutPanel")) << "the documents were read";
  for (const std::string& name : names)
    EXPECT_NE(wxClassInfo::FindClass(wxString::FromUTF8(name)), nullptr) << name;
}

}  // namespace

}  // namespace corvada
