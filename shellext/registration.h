// Registration with the file manager: the GNOME Files extension beside the
// handler library is linked into the file manager's extension folder.
#pragma once

#include <string>

#include "shellext/com.h"

namespace corvada {

// $CORVADA_NAUTILUS_EXTENSION_DIR when set (tests), else the folder GNOME
// Files loads its extensions from (pkg-config libnautilus-extension-4
// extensiondir at build time).
std::string FileManagerExtensionFolder();

// Links the extension into the folder, replacing an earlier link of that
// name. Any step's failure is returned.
HRESULT RegisterFileManagerExtension();

// Removes the link; one that is not there counts as removed. The first real
// error is returned.
HRESULT UnregisterFileManagerExtension();

}  // namespace corvada
