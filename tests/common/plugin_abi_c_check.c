/* Plug-ins may be written in C: the interface header must compile as C, and its
 * layout checks run here too. */
#include "common/plugin_abi.h"

size_t PluginAbiContextRecordSizeFromC(void) { return sizeof(PluginContextRecord); }
