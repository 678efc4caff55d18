// The embedded XRC documents in the global XRC store.
//
// Each function puts its set of embedded files into the in-memory file system
// (common/embedded_resources.h) and loads the set's documents, after which
// windows, bitmaps and pictures are found by object name. Start-up calls them
// after the image handlers and the XRC handlers are installed, in the order
// dialogs, bitmaps, about. A second call finds everything in place and changes
// nothing. GUI thread only.
#pragma once

namespace corvada {

void RegisterDialogResources();
void RegisterBitmapResources();
void RegisterAboutResources();

}  // namespace corvada
