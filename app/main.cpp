// The program's entry point. The GUI library gives no exit code when start-up
// ends the program, so main() runs the application's steps itself and maps
// each way of ending onto ExitCode.
#include <signal.h>
#include <stdlib.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/init.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/dravo_app.h"
#include "app/exit_codes.h"
#include "common/file_version.h"
#include "common/program_version.h"
#include "common/system_services.h"

QV_FILE_VERSION(kProgramVersionMajor, kProgramVersionMinor, kProgramVersionBuild, kProgramVersionRevision);

wxIMPLEMENT_APP_NO_MAIN(DravoApp);

namespace {

#ifdef NDEBUG
// The GUI library's own handler shows a dialog, and before the toolkit is up
// (the store is read while the application object is built) it stops the
// process instead: a release build logs the failed check and goes on.
void LogAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message) {
  std::fprintf(stderr, "Corvada Hot Folder: check failed at %s:%d in %s: %s %s\n",
               static_cast<const char*>(file.utf8_str()), line, static_cast<const char*>(function.utf8_str()),
               static_cast<const char*>(condition.utf8_str()), static_cast<const char*>(message.utf8_str()));
}
#endif

int RunApplication(int argc, char** argv) {
  // The arguments as the user gave them: the GUI library's copy is converted
  // through the locale, which loses names that are not in its encoding.
  std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  // Printing from the command line shows no more than its progress dialog:
  // the toolkit need not load an OpenGL driver to choose its visuals, which
  // would double the process's memory and slow its start. A user's own
  // choice stands.
  if (ScanCommandLine(arguments).startMode == StartMode::Print) setenv("GDK_GL", "disable", 0);
  DravoApp::SetProgramArguments(std::move(arguments));
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "Corvada Hot Folder: the user interface could not start (no display?)\n");
    return ToInt(ExitCode::GuiInitFailed);
  }
  int code = 0;
  if (!wxTheApp->CallOnInit()) {
    code = ToInt(wxGetApp().GetStartupExitCode());
  } else {
    // OnExit runs whichever way the main loop ends.
    struct CallOnExit {
      ~CallOnExit() { wxTheApp->OnExit(); }
    } callOnExit;
    code = wxTheApp->OnRun();
  }
  wxEntryCleanup();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // A printer or peer that goes away must not end the program.
  ::signal(SIGPIPE, SIG_IGN);
  KeepFreedMemoryReturnable();
#ifdef NDEBUG
  wxSetAssertHandler(LogAssertion);
#endif
  try {
    return RunApplication(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Corvada Hot Folder: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "Corvada Hot Folder: unexpected error\n");
  }
  return ToInt(ExitCode::UnhandledError);
}
