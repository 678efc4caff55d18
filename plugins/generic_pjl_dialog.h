// The settings dialog of the generic PJL plug-in. It lives in a module of its
// own beside the plug-in, the only part that links the GUI toolkit, so that
// printing never loads it; the plug-in loads the module when the dialog is
// asked for.
#pragma once

#include <string>

#include "common/plugin_abi.h"
#include "plugins/generic_pjl_core.h"

namespace corvada {

// Shows the dialog modally over parent (a native window handle of the
// program, or 0). name and settings are in/out. True when the user pressed
// OK, whether or not anything changed (read-only: the values stay as they
// were); false when the user cancelled, there is no GUI to show it on or the
// dialog module cannot be used.
bool ShowGenericPjlDialog(PluginWindowHandle parent, std::u16string& name, GenericPjlSettings& settings,
                          bool readOnly);

// The dialog module's one export, with the contract above.
using GenericPjlDialogEntry = bool (*)(PluginWindowHandle parent, std::u16string* name,
                                       GenericPjlSettings* settings, bool readOnly);
inline constexpr char kGenericPjlDialogEntryName[] = "CorvadaGenericPjlShowDialog";

}  // namespace corvada
