// The program's entry point: the start steps that need no GUI toolkit, then
// the user interface, a library installed beside the program. The program
// exports its own symbols: the interface uses the one copy of the engine that
// the start steps already set up.
#include <signal.h>
#include <wx/debug.h>
#include <wx/string.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/headless/exit_codes.h"
#include "app/headless/program_start.h"
#include "common/file_version.h"
#include "common/paths.h"
#include "common/program_version.h"
#include "common/system_services.h"
#include "platform/dynlib.h"

namespace corvada {

QV_FILE_VERSION(kProgramVersionMajor, kProgramVersionMinor, kProgramVersionBuild, kProgramVersionRevision);

namespace {

#ifdef NDEBUG
// The GUI library's own handler shows a dialog, and before the toolkit is up
// (the store is read before it starts) it stops the process instead: a
// release build logs the failed check and goes on.
void LogAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message) {
  std::fprintf(stderr, "Corvada Hot Folder: check failed at %s:%d in %s: %s %s\n",
               static_cast<const char*>(file.utf8_str()), line, static_cast<const char*>(function.utf8_str()),
               static_cast<const char*>(condition.utf8_str()), static_cast<const char*>(message.utf8_str()));
}
#endif

using RunUserInterface = int (*)(int argc, char** argv);

int RunProgram(int argc, char** argv) {
  // The arguments as the user gave them: the GUI library's copy is converted
  // through the locale, which loses names that are not in its encoding.
  std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  // Nothing the program draws needs OpenGL: the toolkit need not load a
  // driver to choose its visuals, which would double the process's memory and
  // slow its start. A user's own choice stands. Set before any thread runs.
  KeepToolkitGlOff();
  // A command-line print is under way before the toolkit's libraries load.
  const ProgramStart start(std::move(arguments));
  // Beside the program's own file, by its absolute path; a copy the launcher
  // runs names the launcher's file (GetModulePath), which lies beside it.
  const std::string interfacePath = GetModulePath(false) + CORVADA_USER_INTERFACE_NAME;
  DllHandle userInterface;
  // Never unloaded: the toolkit's exit handlers are its own.
  if (!userInterface.Load(interfacePath, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
    std::fprintf(stderr, "Corvada Hot Folder: the user interface could not be loaded: %s\n",
                 userInterface.error().c_str());
    return ToInt(ExitCode::GuiInitFailed);
  }
  const auto run = reinterpret_cast<RunUserInterface>(userInterface.Symbol("CorvadaRunUserInterface"));
  if (!run) {
    std::fprintf(stderr, "Corvada Hot Folder: the user interface has no entry point\n");
    return ToInt(ExitCode::GuiInitFailed);
  }
  return run(argc, argv);
}

}  // namespace

}  // namespace corvada

int main(int argc, char** argv) {
  using namespace corvada;
  // A printer or peer that goes away must not end the program.
  ::signal(SIGPIPE, SIG_IGN);
  KeepFreedMemoryReturnable();
  RaiseOpenFileLimit();
#ifdef NDEBUG
  wxSetAssertHandler(LogAssertion);
#endif
  try {
    return RunProgram(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Corvada Hot Folder: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "Corvada Hot Folder: unexpected error\n");
  }
  return ToInt(ExitCode::UnhandledError);
}
