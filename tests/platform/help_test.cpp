/*
 * Tests the help viewer and the control tooltip helper under a real wxApp. The fixture writes a
 * small zipped help book into a temporary folder for each process, and each test opens or closes
 * its topics through ShowHtmlHelp. Help frames are found by scanning the top-level windows.
 * TearDown closes every help window and runs idle processing so deferred deletions finish before
 * the folder is removed. main starts wxWidgets before any test runs, except when only listing the
 * tests.
 */
#include "platform/gui/help.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/html/htmlwin.h>
#include <wx/mimetype.h>
#include <wx/wfstream.h>
#include <wx/wx.h>
#include <wx/zipstrm.h>

#include <filesystem>
#include <fstream>

#include "platform/gui/tooltip.h"

namespace corvada {

namespace {

namespace fs = std::filesystem;

// Writes a help book with two topics, as the program's books are laid out.
std::string MakeBook(const fs::path& dir) {
  fs::create_directories(dir);
  const std::string path = (dir / "Hot_Folder_en.htb").string();
  wxFFileOutputStream file(path);
  wxZipOutputStream zip(file);
  // Entries are written in call order; each PutNextEntry ends the previous entry.
  auto add = [&](const char* name, const std::string& text) {
    zip.PutNextEntry(name);
    zip.Write(text.data(), text.size());
  };
  // The project file names the contents file and the default topic, and lists both pages the tests
  // open.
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
  // This page links to the other one, which the XHTML test follows by a simulated click.
  add("maindialog.htm",
      "<html><head><title>Main window</title></head><body><h1>Main window</h1>"
      "<p>See the <a href=\"jobhistory.htm\">job history</a>.</p></body></html>");
  add("jobhistory.htm",
      "<html><head><title>Job history</title></head><body><h1>Job history</h1></body></html>");
  // The zip stream must close before the file so the archive's central directory is written;
  // without it the book cannot be read.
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
    // The process id keeps concurrent runs from sharing or removing each other's book.
    m_dir = fs::path(::testing::TempDir()) / ("help_" + std::to_string(getpid()));
    m_book = MakeBook(m_dir);
  }
  void TearDown() override {
    (void)ShowHtmlHelp(nullptr, kHelpCloseAll, m_book, "");
    // Idle processing deletes the closed frames before their book's folder goes away.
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
  // The opened page is a location inside the archive, so only its end is compared.
  EXPECT_TRUE(frames[0]->GetHelpWindow()->GetHtmlWindow()->GetOpenedPage().EndsWith("jobhistory.htm"));

  // A second topic of the same book reuses its window.
  ASSERT_TRUE(ShowHtmlHelp(nullptr, kHelpDisplayTopic, m_book, "maindialog.htm"));
  frames = ShownHelpFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0]->GetHelpWindow()->GetHtmlWindow()->GetOpenedPage().EndsWith("maindialog.htm"));

  (void)ShowHtmlHelp(nullptr, kHelpCloseAll, m_book, "");
  wxTheApp->ProcessIdle();
  EXPECT_TRUE(ShownHelpFrames().empty());

  // The book loads again after closing.
  EXPECT_TRUE(ShowHtmlHelp(nullptr, kHelpDisplayTopic, m_book, ""));
}

TEST_F(HelpTest, UnreadableBooksShowNothing) {
  const std::string junk = (m_dir / "Hot_Folder_de.htb").string();
  std::ofstream(junk) << "x";
  // An empty path, a missing file and a one-byte file that is no zip must all fail without opening
  // a window.
  for (const std::string& file : {std::string(), (m_dir / "absent.htb").string(), junk}) {
    EXPECT_FALSE(ShowHtmlHelp(nullptr, kHelpDisplayTopic, file, "maindialog.htm")) << file;
  }
  EXPECT_TRUE(ShownHelpFrames().empty());
}

// The page the help window shows, as text.
wxHtmlWindow* ShownPage() {
  const auto frames = ShownHelpFrames();
  // Returns null unless exactly one help frame is shown.
  return frames.size() == 1 ? frames[0]->GetHelpWindow()->GetHtmlWindow() : nullptr;
}

// Debian's type table calls ".htm" XHTML, and the HTML window then showed the
// source. Pages of a book show as pages whatever the table says.
TEST_F(HelpTest, PagesTypedAsXhtmlShowAsPagesAndTheirLinksWork) {
  // Associate returns a new wxFileType, which is deleted at once; the association itself stays, so
  // ".htm" now maps to XHTML, as the next line checks.
  delete wxTheMimeTypesManager->Associate(
      wxFileTypeInfo("application/xhtml+xml", "", "", "XHTML page", "htm", "html", wxNullPtr));
  ASSERT_EQ(wxFileSystemHandler::GetMimeTypeFromExt("page.htm"), "application/xhtml+xml");

  ASSERT_TRUE(ShowHtmlHelp(nullptr, kHelpDisplayTopic, m_book, "maindialog.htm"));
  wxHtmlWindow* page = ShownPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetOpenedPageTitle(), "Main window");
  EXPECT_TRUE(page->ToText().Strip(wxString::both).StartsWith("Main window")) << page->ToText();
  // A "<" in the text would mean the markup was shown as source instead of being rendered.
  EXPECT_EQ(page->ToText().Find("<"), wxNOT_FOUND) << page->ToText();

  // Following the page's link, as a click does.
  page->OnLinkClicked(wxHtmlLinkInfo("jobhistory.htm"));
  EXPECT_TRUE(page->GetOpenedPage().EndsWith("jobhistory.htm"));
  EXPECT_EQ(page->GetOpenedPageTitle(), "Job history");
  EXPECT_EQ(page->ToText().Find("<"), wxNOT_FOUND) << page->ToText();

  // Every topic the windows open, in the book the program installs.
  for (const char* topic : {"maindialog.htm", "configuration.htm", "jobhistory.htm", "printersearch.htm"}) {
    SCOPED_TRACE(topic);
    ASSERT_TRUE(ShowHtmlHelp(nullptr, kHelpDisplayTopic, CORVADA_HELP_BOOK, topic));
    wxHtmlWindow* shown = nullptr;
    // The fixture book's frame may still be shown, so the frame is picked by its opened page
    // rather than through ShownPage.
    for (wxHtmlHelpFrame* frame : ShownHelpFrames())
      if (frame->GetHelpWindow()->GetHtmlWindow()->GetOpenedPage().EndsWith(topic))
        shown = frame->GetHelpWindow()->GetHtmlWindow();
    ASSERT_NE(shown, nullptr);
    const wxString title = shown->GetOpenedPageTitle();
    EXPECT_FALSE(title.empty());
    EXPECT_TRUE(shown->ToText().Strip(wxString::both).StartsWith(title)) << shown->ToText().Left(200);
    EXPECT_EQ(shown->ToText().Find("</"), wxNOT_FOUND);
  }
  (void)ShowHtmlHelp(nullptr, kHelpCloseAll, CORVADA_HELP_BOOK, "");
}

TEST(Tooltip, SecondCallReplacesTheText) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "t");
  auto* button = new wxButton(frame, wxID_ANY, "Print");
  // A second call on the same control returns the same tooltip object with new text, and a null
  // control yields null.
  wxToolTip* first = SetControlTooltip(button, "first line\nsecond line");
  ASSERT_NE(first, nullptr);
  wxToolTip* second = SetControlTooltip(button, "replaced");
  EXPECT_EQ(second, first);
  EXPECT_EQ(button->GetToolTipText(), "replaced");
  EXPECT_EQ(SetControlTooltip(nullptr, "x"), nullptr);
  // Destroy defers deletion of the frame and its button to the toolkit.
  frame->Destroy();
}

}  // namespace

// GTK, GLib and fontconfig keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  // Each line is a LeakSanitizer suppression pattern that matches a library by its name.
  return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgtk-3.so\nleak:libgdk-3.so\n"
         "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libX11.so\nleak:libgio-2.0.so\nleak:"
         "libdbus-1.so\n";
}

}  // namespace corvada

int main(int argc, char** argv) {
  using namespace corvada;
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // The instance must be set before wxEntryStart, which initialises the toolkit for it.
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 1;
  // SetActiveTarget returns the previous target, which is deleted here.
  delete wxLog::SetActiveTarget(new wxLogStderr);  // never a modal log window in a test
  int rc = RUN_ALL_TESTS();
  // OnExit runs before wxEntryCleanup, matching the CallOnInit that ran after wxEntryStart.
  wxTheApp->OnExit();
  wxEntryCleanup();
  return rc;
}
