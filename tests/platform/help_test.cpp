#include "platform/gui/help.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/html/htmlwin.h>
#include <wx/wfstream.h>
#include <wx/wx.h>
#include <wx/zipstrm.h>

#include <filesystem>
#include <fstream>

#include "platform/gui/tooltip.h"

namespace {

namespace fs = std::filesystem;

// Writes a help book with two topics, as the program's books are laid out.
std::string MakeBook(const fs::path& dir) {
  fs::create_directories(dir);
  const std::string path = (dir / "Hot_Folder_en.htb").string();
  wxFFileOutputStream file(path);
  wxZipOutputStream zip(file);
  auto add = [&](const char* name, const std::string& text) {
    zip.PutNextEntry(name);
    zip.Write(text.data(), text.size());
  };
  add("book.hhp",
      "[OPTIONS]\nTitle=Test help\nContents file=book.hhc\nDefault topic=maindialog.htm\n\n"
      "[FILES]\nmaindialog.htm\njobhistory.htm\n");
  add("book.hhc",
      "<html><body><ul>"
      "<li><object type=\"text/sitemap\"><param name=\"Name\" value=\"Main\">"
      "<param name=\"Local\" value=\"maindialog.htm\"></object>"
      "<li><object type=\"text/sitemap\"><param name=\"Name\" value=\"History\">"
      "<param name=\"Local\" value=\"jobhistory.htm\"></object>"
      "</ul></body></html>");
  add("maindialog.htm", "<html><body>Main window</body></html>");
  add("jobhistory.htm", "<html><body>Job history</body></html>");
  zip.Close();
  file.Close();
  return path;
}

// The help frames that are open and shown.
std::vector<wxHtmlHelpFrame*> ShownHelpFrames() {
  std::vector<wxHtmlHelpFrame*> frames;
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* frame = dynamic_cast<wxHtmlHelpFrame*>(w);
        frame && frame->IsShown() && !wxPendingDelete.Member(frame))
      frames.push_back(frame);
  return frames;
}

class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::path(::testing::TempDir()) / ("help_" + std::to_string(getpid()));
    m_book = MakeBook(m_dir);
  }
  void TearDown() override {
    ShowHtmlHelp(nullptr, kHelpCloseAll, m_book, "");
    wxTheApp->ProcessIdle();
    fs::remove_all(m_dir);
  }
  fs::path m_dir;
  std::string m_book;
};

TEST_F(HelpTest, ShowsTheTopicAndCloseAllClosesIt) {
  // Closing before anything was shown does nothing.
  EXPECT_FALSE(ShowHtmlHelp(nullptr, kHelpCloseAll, m_book, ""));
  EXPECT_TRUE(ShownHelpFrames().empty());

  ASSERT_TRUE(ShowHtmlHelp(nullptr, kHelpDisplayTopic, m_book, "jobhistory.htm"));
  auto frames = ShownHelpFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0]->GetHelpWindow()->GetHtmlWindow()->GetOpenedPage().EndsWith("jobhistory.htm"));

  // A second topic of the same book reuses its window.
  ASSERT_TRUE(ShowHtmlHelp(nullptr, kHelpDisplayTopic, m_book, "maindialog.htm"));
  frames = ShownHelpFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0]->GetHelpWindow()->GetHtmlWindow()->GetOpenedPage().EndsWith("maindialog.htm"));

  ShowHtmlHelp(nullptr, kHelpCloseAll, m_book, "");
  wxTheApp->ProcessIdle();
  EXPECT_TRUE(ShownHelpFrames().empty());

  // The book loads again after closing.
  EXPECT_TRUE(ShowHtmlHelp(nullptr, kHelpDisplayTopic, m_book, ""));
}

TEST_F(HelpTest, UnreadableBooksShowNothing) {
  const std::string junk = (m_dir / "Hot_Folder_de.htb").string();
  std::ofstream(junk) << "x";
  for (const std::string& file : {std::string(), (m_dir / "absent.htb").string(), junk}) {
    EXPECT_FALSE(ShowHtmlHelp(nullptr, kHelpDisplayTopic, file, "maindialog.htm")) << file;
  }
  EXPECT_TRUE(ShownHelpFrames().empty());
}

TEST(Tooltip, SecondCallReplacesTheText) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "t");
  auto* button = new wxButton(frame, wxID_ANY, "Print");
  wxToolTip* first = SetControlTooltip(button, "first line\nsecond line");
  ASSERT_NE(first, nullptr);
  wxToolTip* second = SetControlTooltip(button, "replaced");
  EXPECT_EQ(second, first);
  EXPECT_EQ(button->GetToolTipText(), "replaced");
  EXPECT_EQ(SetControlTooltip(nullptr, "x"), nullptr);
  frame->Destroy();
}

}  // namespace

// GTK, GLib and fontconfig keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgtk-3.so\nleak:libgdk-3.so\n"
         "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libX11.so\nleak:libgio-2.0.so\nleak:"
         "libdbus-1.so\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 1;
  delete wxLog::SetActiveTarget(new wxLogStderr);  // never a modal log window in a test
  int rc = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return rc;
}
