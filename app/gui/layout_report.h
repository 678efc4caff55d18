// A description of the shown windows for tests that run the program itself.
//
// Inert unless the environment variable CORVADA_LAYOUT_REPORT names a file:
// then, each time windows settle after a top-level window was shown, resized,
// destroyed or turned a notebook page, the program appends to that file one
// report of every shown top-level window and its shown controls: screen
// rectangles, minimum sizes, labels as set and as shown, list column titles
// as drawn, where each notebook tab can be clicked, which control has the
// keyboard focus and each list's shown rows and current row (also reported
// when the focus moves or a list's selection or expanded rows change). Every
// log message is
// copied to standard error as well. GUI thread only.
#pragma once

namespace corvada {

// Start-up calls it before the XRC documents are loaded.
void InstallLayoutReport();

}  // namespace corvada
