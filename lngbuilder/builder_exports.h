/* The language-file builder library (libZorvHelper32.so): what a translation
 * tool calls to turn a plain language table into an enciphered language file
 * and to learn the name that file must have. Plain C, so a tool in any
 * language can load it with dlopen and call these by name. Wide texts are
 * UTF-16 (char16_t). */
#ifndef CORVADA_LNGBUILDER_BUILDER_EXPORTS_H
#define CORVADA_LNGBUILDER_BUILDER_EXPORTS_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
extern "C" {
#else
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <uchar.h>
#endif

#define CORVADA_BUILDER_EXPORT __attribute__((visibility("default")))

/* A function of the caller; it must be given but is never called. */
typedef void (*FlingprintCallback)(void);

/* Builds the enciphered language file of the plain table made of the
 * concatenated pieces (a null-terminated array of NUL-terminated texts).
 *
 * size points to a 32-bit unsigned number, whatever the width of size_t: in,
 * the capacity of output in bytes; out, the size the file needs, set as soon
 * as the table parsed. Only those 4 bytes are ever written. output null asks
 * for the size only.
 *
 * Returns false when size, pieces, the first piece, flag or callback is null,
 * *flag is 0, the table does not parse (no accepted language, a row missing),
 * the file would need more bytes than a 32-bit size can hold (size is left
 * alone then) or would reach the readers' size limit, or the capacity is
 * below the size needed (also when output is null). With output null and
 * enough capacity it returns true; otherwise it writes the file and returns
 * true. */
CORVADA_BUILDER_EXPORT bool Flingprint(unsigned char* output, uint32_t* size, const char16_t* const* pieces,
                                       const int* flag, FlingprintCallback callback);

/* Copies the language file's name, "Corvada Hot Folder.lng", with its NUL into
 * buffer when count (in characters) holds both; a smaller count leaves an
 * empty text (when count is at least 1) and copies nothing. Returns the
 * name's length without the NUL, whatever the buffer. */
CORVADA_BUILDER_EXPORT int GetLngFileName(char16_t* buffer, size_t count);

#ifdef __cplusplus
}
#endif

#endif
