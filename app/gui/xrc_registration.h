// Every class and handler the program's XRC documents need, made known by
// name from start-up. XRC looks classes up by name only, and an object file of
// a static library that no code refers to is left out of the program, with
// its class: so each one is referred to here, whatever the linker would do.
// GUI thread only.
#pragma once

namespace corvada {

// Installs the control library's and the application's XRC handlers in front
// of the standard ones and registers every window class the documents name.
// Start-up calls it after the standard handlers and before the documents are
// loaded; later calls do nothing.
void RegisterProgramXrcClasses();

}  // namespace corvada
