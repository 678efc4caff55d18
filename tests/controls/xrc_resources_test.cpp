#include "controls/xrc_resources.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/filesys.h>
#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/embedded_resources.h"
#include "controls/control_xml_handlers.h"
#include "controls/list_ctrl.h"
#include "controls/xrc_image.h"
#include "engine/file_types.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

namespace fs = std::filesystem;

const fs::path kResources = fs::path(CORVADA_SOURCE_DIR) / "resources";

// Collects what wx logs while a test runs: a missing picture or an unknown
// class in a document shows up here, not as a failed call.
class CollectingLog : public wxLog {
 public:
  std::vector<std::string> messages;

 protected:
  void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { messages.push_back(text.utf8_string()); }
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes an empty temporary folder the working folder for a scope.
class ScratchFolder {
 public:
  ScratchFolder() : m_previous(fs::current_path()) {
    std::string pattern = (fs::temp_directory_path() / "corvada-xrc-XXXXXX").string();
    if (::mkdtemp(pattern.data())) m_path = pattern;
    fs::current_path(m_path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::current_path(m_previous, ignored);
    fs::remove_all(m_path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

 private:
  fs::path m_previous;
  fs::path m_path;
};

// The main window's printers list and the Hot Folders page's list are classes
// of the application, which this library's tests do not link; their base list
// stands in for them.
class PrinterListStandInHandler : public QvCcListCtrlXmlHandler {
 public:
  bool CanHandle(wxXmlNode* node) override {
    return IsOfClass(node, wxS("PrinterList")) || IsOfClass(node, wxS("HotFolderPanelList"));
  }
};

// So are the configuration dialog's pages, which the document names as subclasses.
#define CORVADA_PAGE_STAND_IN(name) \
  class name : public wxPanel {     \
    wxDECLARE_DYNAMIC_CLASS(name);  \
  };                                \
  wxIMPLEMENT_DYNAMIC_CLASS(name, wxPanel)
CORVADA_PAGE_STAND_IN(HotFolderPanel);
CORVADA_PAGE_STAND_IN(GeneralPanel);
CORVADA_PAGE_STAND_IN(AboutPanel);
#undef CORVADA_PAGE_STAND_IN

// Start-up as the application does it: image handlers (the harness installs
// them), the image XRC handler before the standard ones, the project's
// control handlers in front, then the three sets.
class XrcResourcesTest : public testing::Test {
 protected:
  void SetUp() override {
    m_previous = wxLog::SetActiveTarget(&m_log);
    static bool handlersAdded = false;
    if (!handlersAdded) {
      wxXmlResource::Get()->AddHandler(new wxImageXmlHandler);
      wxXmlResource::Get()->InitAllHandlers();
      InsertControlXmlHandlers();
      wxXmlResource::Get()->InsertHandler(new PrinterListStandInHandler);
      handlersAdded = true;
    }
    RegisterDialogResources();
    RegisterBitmapResources();
    RegisterAboutResources();
  }
  void TearDown() override {
    wxLog::SetActiveTarget(m_previous);
    for (const std::string& message : m_log.messages) ADD_FAILURE() << "wx logged: " << message;
  }

  CollectingLog m_log;
  wxLog* m_previous = nullptr;
};

// The memory URL under which a document of resources/ is embedded; empty when
// the manifest does not list it.
std::string EmbeddedUrlOf(const fs::path& document) {
  const std::string bytes = ReadFile(document);
  for (const EmbeddedFile& file : GetEmbeddedFiles())
    if (std::string_view(file.mimeType) == "text/xml" &&
        std::string_view(reinterpret_cast<const char*>(file.data), file.size) == bytes)
      return std::string(kMemoryFsPrefix) + file.name;
  return {};
}

// Creates one top-level object of a document the way its users will.
bool CreateObject(const wxString& className, const wxString& name, wxWindow* parent) {
  wxXmlResource* store = wxXmlResource::Get();
  if (className == "wxBitmap") return store->LoadBitmap(name).IsOk();
  if (className == "wxIcon") return store->LoadIcon(name).IsOk();
  if (className == "wxImage") return LoadXrcImage(name).IsOk();
  if (className == "wxMenu" || className == "wxMenuBar") {
    std::unique_ptr<wxObject> menu(store->LoadObject(nullptr, name, className));
    return menu != nullptr;
  }
  const bool topLevel = className == "wxDialog" || className == "wxFrame";
  wxObject* object = store->LoadObject(topLevel ? nullptr : parent, name, className);
  auto* window = wxDynamicCast(object, wxWindow);
  if (window) window->Destroy();
  PumpEvents();
  return window != nullptr;
}

}  // namespace

// Picks up every document added to resources/ later: it must be listed in the
// manifest, well-formed, and each of its objects must build without a message.
TEST_F(XrcResourcesTest, EveryDocumentIsEmbeddedAndLoads) {
  TestFrame frame;
  std::set<wxString> names;
  int documents = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kResources)) {
    if (entry.path().extension() != ".xrc") continue;
    ++documents;
    SCOPED_TRACE(entry.path().string());
    const std::string url = EmbeddedUrlOf(entry.path());
    ASSERT_FALSE(url.empty()) << "not listed in resources/resources.manifest";

    wxFileSystem fileSystem;
    std::unique_ptr<wxFSFile> file(fileSystem.OpenFile(wxString::FromUTF8(url)));
    ASSERT_TRUE(file);
    wxXmlDocument document;
    ASSERT_TRUE(document.Load(*file->GetStream())) << "not well-formed";
    ASSERT_EQ(document.GetRoot()->GetName(), "resource");
    EXPECT_EQ(document.GetRoot()->GetAttribute("version"), "2.3.0.1");

    for (wxXmlNode* node = document.GetRoot()->GetChildren(); node; node = node->GetNext()) {
      if (node->GetType() != wxXML_ELEMENT_NODE || node->GetName() != "object") continue;
      const wxString name = node->GetAttribute("name");
      const wxString className = node->GetAttribute("class");
      EXPECT_TRUE(names.insert(name).second) << "object name used twice: " << name;
      EXPECT_TRUE(CreateObject(className, name, frame.panel())) << className << " " << name;
    }
  }
  EXPECT_GE(documents, 2);
}

TEST_F(XrcResourcesTest, NamedBitmapsHaveTheirSizesWithoutFilesBesideTheProgram) {
  // Nothing may come from the disk: run from an empty folder.
  ScratchFolder empty;
  struct Case {
    std::string name;
    int size;
  };
  std::vector<Case> cases;
  for (const FileTypeInfo& row : GetFileTypeTable()) cases.push_back({row.iconName, 16});
  for (int i = 0; i < 15; ++i) cases.push_back({"RING_BUTTON_" + std::to_string(i), 16});
  for (const char* name : {"NAMED_SETTING1", "NAMED_SETTING2", "NAMED_SETTING3"}) cases.push_back({name, 16});
  for (const char* state : {"BUSY", "IDLE", "OFF"}) {
    cases.push_back({std::string("TASKBAR_SMALL_") + state, 16});
    cases.push_back({std::string("TASKBAR_BIG_") + state, 32});
  }
  for (const Case& c : cases) {
    wxBitmap bitmap = wxXmlResource::Get()->LoadBitmap(c.name);
    ASSERT_TRUE(bitmap.IsOk()) << c.name;
    EXPECT_EQ(bitmap.GetSize(), wxSize(c.size, c.size)) << c.name;
  }
  wxIcon icon = wxXmlResource::Get()->LoadIcon("appicon");
  ASSERT_TRUE(icon.IsOk());
  EXPECT_EQ(icon.GetWidth(), 32);

  // The tray states differ from each other, so the user can tell them apart.
  auto pixels = [](const char* name) {
    wxImage image = wxXmlResource::Get()->LoadBitmap(name).ConvertToImage();
    return std::string(reinterpret_cast<const char*>(image.GetData()),
                       image.GetWidth() * image.GetHeight() * 3);
  };
  EXPECT_NE(pixels("TASKBAR_SMALL_IDLE"), pixels("TASKBAR_SMALL_BUSY"));
  EXPECT_NE(pixels("TASKBAR_SMALL_IDLE"), pixels("TASKBAR_SMALL_OFF"));
  EXPECT_NE(pixels("TASKBAR_SMALL_BUSY"), pixels("TASKBAR_SMALL_OFF"));
}

TEST_F(XrcResourcesTest, SecondRegistrationChangesNothing) {
  RegisterDialogResources();
  RegisterBitmapResources();
  RegisterAboutResources();
  EXPECT_TRUE(wxXmlResource::Get()->LoadBitmap("PDF_ICON").IsOk());
  EXPECT_TRUE(LoadXrcImage("ABOUT_IMG_LOGO").IsOk());
  // The store holds one copy of each document: unloading it once removes it.
  ASSERT_TRUE(wxXmlResource::Get()->Unload("memory:XRC/RD31"));
  wxLogNull quiet;
  EXPECT_FALSE(wxXmlResource::Get()->LoadBitmap("PDF_ICON").IsOk());
}

TEST_F(XrcResourcesTest, AboutLogoKeepsSizeAndAlpha) {
  wxImage stored;
  ASSERT_TRUE(stored.LoadFile((kResources / "images" / "about_logo.png").string(), wxBITMAP_TYPE_PNG));
  wxImage logo = LoadXrcImage("ABOUT_IMG_LOGO");
  ASSERT_TRUE(logo.IsOk());
  EXPECT_EQ(logo.GetSize(), stored.GetSize());
  ASSERT_TRUE(logo.HasAlpha());
  const int bytes = stored.GetWidth() * stored.GetHeight();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(logo.GetAlpha()), bytes),
            std::string(reinterpret_cast<const char*>(stored.GetAlpha()), bytes));
  EXPECT_EQ(logo.GetAlpha(0, 0), 0);  // a rounded corner
  EXPECT_EQ(logo.GetAlpha(logo.GetWidth() / 2, logo.GetHeight() - 1), 255);
  // Each request builds its own image: changing one leaves the next alone.
  logo.SetRGB(5, 5, 1, 2, 3);
  EXPECT_NE(LoadXrcImage("ABOUT_IMG_LOGO").GetRed(5, 5), 1);
}

TEST_F(XrcResourcesTest, ImageObjectsThatCannotLoadGiveTheNullImage) {
  // A document of our own beside the embedded ones, with a picture that is not
  // one and objects of other classes.
  XrcResourceInitHelper("XRC/test_broken.png", "not a picture");
  XrcResourceInitHelper("XRC/test_doc.xrc", R"(<?xml version="1.0" encoding="UTF-8"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.3.0.1">
  <object class="wxImage" name="T_MISSING">no_such_picture.png</object>
  <object class="wxImage" name="T_BROKEN">test_broken.png</object>
  <object class="wxImage" name="T_EMPTY"></object>
  <object class="wxImage" name="T_GOOD">
    AD1
  </object>
  <object class="wxDialog" name="T_DIALOG"><title>x</title></object>
</resource>)");
  ASSERT_TRUE(wxXmlResource::Get()->Load("memory:XRC/test_doc.xrc"));

  const size_t windows = wxTopLevelWindows.size();
  for (const char* name : {"", "T_MISSING", "T_BROKEN", "T_EMPTY", "T_DIALOG", "TIF_ICON", "NO_SUCH_OBJECT"})
    EXPECT_FALSE(LoadXrcImage(name).IsOk()) << name;
  PumpEvents();
  EXPECT_EQ(wxTopLevelWindows.size(), windows);  // no dialog was built for the wrong class
  // A name is resolved against its own document, blanks around it ignored.
  EXPECT_EQ(LoadXrcImage("T_GOOD").GetSize(), LoadXrcImage("ABOUT_IMG_LOGO").GetSize());
  wxXmlResource::Get()->Unload("memory:XRC/test_doc.xrc");
}

// The dialogs set is whole: every top-level object of its document and every
// button picture loads by its name from memory, with nothing beside the
// program.
TEST_F(XrcResourcesTest, DialogSetIsWholeAndLoadsByName) {
  ScratchFolder empty;
  TestFrame frame;
  struct Entry {
    std::string name;
    std::string within = {};  // the top-level object that holds it; empty: top-level itself
  };
  const std::vector<Entry> objects = {
      {"MainDialog"},
      {"ConfigurationDialog"},
      {"CONFIGURE_PNL_GENERAL", "ConfigurationDialog"},
      {"CONFIGURE_PNL_HOTFOLDERS", "ConfigurationDialog"},
      {"CONFIGURE_PNL_ABOUT", "ConfigurationDialog"},
      {"JobLogDialog"},
      {"SearchDialog"},
      {"SpecifyPrinterModelDialog"},
      {"ID_PROGRESSDIALOG"},
  };

  wxFileSystem fileSystem;
  std::unique_ptr<wxFSFile> file(fileSystem.OpenFile("memory:XRC/DD36"));
  ASSERT_TRUE(file) << "the dialogs document";
  wxXmlDocument document;
  ASSERT_TRUE(document.Load(*file->GetStream()));
  std::map<wxString, wxString> classOf;
  std::map<wxString, wxString> topOf;  // every named object, to the top-level object holding it
  const std::function<void(wxXmlNode*, const wxString&)> scan = [&](wxXmlNode* node, const wxString& top) {
    for (; node; node = node->GetNext()) {
      if (node->GetType() != wxXML_ELEMENT_NODE || node->GetName() != "object") continue;
      const wxString name = node->GetAttribute("name");
      if (top.empty()) classOf[name] = node->GetAttribute("class");
      topOf[name] = top.empty() ? name : top;
      scan(node->GetChildren(), top.empty() ? name : top);
    }
  };
  scan(document.GetRoot()->GetChildren(), wxString());

  for (const Entry& entry : objects) {
    SCOPED_TRACE(entry.name);
    if (!entry.within.empty()) {
      const auto holder = topOf.find(entry.name);
      EXPECT_TRUE(holder != topOf.end() && holder->second == entry.within)
          << "not a page of " << entry.within;
      continue;
    }
    const auto found = classOf.find(entry.name);
    if (found == classOf.end()) {
      ADD_FAILURE() << "not a top-level object of XRC/DD36";
      continue;
    }
    const wxString expected = entry.name == "ID_PROGRESSDIALOG" ? "wxDialog" : "wxPanel";
    EXPECT_EQ(found->second, expected);
    EXPECT_TRUE(CreateObject(found->second, entry.name, frame.panel()));
  }

  for (int number = 1; number <= 35; ++number) {
    const std::string name = "XRC/DD" + std::to_string(number);
    SCOPED_TRACE(name);
    if (!IsMemoryFileRegistered(name)) {
      ADD_FAILURE() << "not in the memory file system";
      continue;
    }
    std::unique_ptr<wxFSFile> picture(
        fileSystem.OpenFile(wxString::FromUTF8(std::string(kMemoryFsPrefix) + name)));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->GetMimeType(), "image/png");
    wxImage image(*picture->GetStream(), wxBITMAP_TYPE_PNG);
    EXPECT_TRUE(image.IsOk());
  }
}

}  // namespace corvada
