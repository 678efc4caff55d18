// The main of every GUI test: a wx application on the display of the test run
// (Xvfb under ./test.sh), with an active event loop for the helpers of gui_test.h.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "controls/message_box.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

class GuiTestApp : public wxApp {
 public:
  // The base would parse the command line, which holds GoogleTest's options.
  bool OnInit() override { return true; }
};

void AssertToFailure(const wxString& file, int line, const wxString& function, const wxString& condition,
                     const wxString& message) {
  ADD_FAILURE_AT(file.utf8_str().data(), line)
      << "wx assertion in " << function.utf8_str().data() << ": " << condition.utf8_str().data() << " "
      << message.utf8_str().data();
}

}  // namespace

// GTK and the libraries under it keep caches (fonts, type registrations) for
// the life of the process and never free them; LeakSanitizer is to report ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libX11.so\n"
         "leak:libatk\n"
         "leak:libdbus-1.so\n";
}

}  // namespace corvada

int main(int argc, char** argv) {
  using namespace corvada;
  ::testing::InitGoogleTest(&argc, argv);
  // Test discovery only lists the tests and must not need a display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  // Many test processes connect to the one X server at once, and under load a
  // connection is now and then refused: try a few times before giving up.
  for (int attempt = 0; attempt < 5 && !gtk_init_check(&argc, &argv); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  wxApp::SetInstance(new GuiTestApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "GUI tests need a display (run them through ./test.sh)\n");
    return 1;
  }
  wxSetAssertHandler(AssertToFailure);
  // A log window or an unanswered message box would block the run.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  SetMessageBoxAnswerer([](const MessageBoxRequest&) { return static_cast<int>(wxID_CANCEL); });
  wxInitAllImageHandlers();

  int rc = 0;
  {
    wxEventLoop loop;
    wxEventLoopActivator active(&loop);
    rc = RUN_ALL_TESTS();
    // Destroy takes a window out of the list, so iterate over a copy.
    const std::vector<wxWindow*> leftOver(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    for (wxWindow* window : leftOver) window->Destroy();
    PumpEvents();
  }
  SetMessageBoxAnswerer({});
  wxTheApp->OnExit();
  wxEntryCleanup();
  return rc;
}
