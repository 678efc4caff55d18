// The settings dialog of the generic PJL plug-in.
#pragma once

#include <string>

#include "common/plugin_abi.h"
#include "plugins/generic_pjl_core.h"

// Shows the dialog modally over parent (a native window handle of the
// program, or 0). name and settings are in/out. True only when the user
// confirmed a change; false when nothing changed, the user cancelled, the
// dialog is read-only or there is no GUI to show it on.
bool ShowGenericPjlDialog(PluginWindowHandle parent, std::u16string& name, GenericPjlSettings& settings,
                          bool readOnly);
