// The program the launcher carries: the bytes of the file the build names in
// CORVADA_EMBEDDED_PROGRAM, between two symbols.
#include "launcher_payload_path.h"

namespace corvada {

__asm__(
    ".pushsection .rodata.corvada_program,\"a\"\n"
    ".balign 16\n"
    ".globl corvada_embedded_program\n"
    ".globl corvada_embedded_program_end\n"
    "corvada_embedded_program:\n"
    ".incbin \"" CORVADA_EMBEDDED_PROGRAM
    "\"\n"
    "corvada_embedded_program_end:\n"
    ".popsection\n");

}  // namespace corvada
