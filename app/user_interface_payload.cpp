// The user interface the program carries: the bytes of the library the build
// names in CORVADA_USER_INTERFACE, between two symbols.
#include "user_interface_path.h"

__asm__(
    ".pushsection .rodata.corvada_user_interface,\"a\"\n"
    ".balign 4096\n"
    ".globl corvada_user_interface\n"
    ".globl corvada_user_interface_end\n"
    "corvada_user_interface:\n"
    ".incbin \"" CORVADA_USER_INTERFACE
    "\"\n"
    "corvada_user_interface_end:\n"
    ".popsection\n");
