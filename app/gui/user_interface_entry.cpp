// The user interface's entry point: the program loads the interface once its
// start steps (ProgramStart) ran, and calls this with its arguments. The GUI library gives no
// exit code when start-up ends the program, so the application's steps run
// here and each way of ending maps onto ExitCode.
#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/gui/dravo_app.h"
#include "app/headless/exit_codes.h"
#include "app/headless/program_start.h"

namespace corvada {

wxIMPLEMENT_APP_NO_MAIN(DravoApp);

extern "C" __attribute__((visibility("default"))) int CorvadaRunUserInterface(int argc, char** argv) {
  // main() ran the start steps; a caller that did not gets them here.
  std::optional<ProgramStart> ownStart;
  if (!ProgramStart::Current())
    ownStart.emplace(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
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

}  // namespace corvada
