/* Section configuration files: a header line "[name]" followed by key=value lines up to the
 * next line that begins with '['.
 *
 *  - A header line begins with '[' and its last non-blank character is ']'. It belongs to the
 *    section N when it is exactly '[' N ']' followed only by white space (names compare exactly:
 *    "[ a ]" is not the section "a"; "[a] " is).
 *  - A body line is an entry when it holds '=' with a non-empty key before it; key and value are
 *    trimmed and unquoted (NLIBCStrTrimSpace). Other body lines are ignored by readers; writers
 *    keep a rewritten section's comment lines ('#' or ';' first) after its new entries.
 *  - A repeated key keeps its last value; readers use the first section of a name, writers
 *    replace or remove every one.
 *
 * Writers replace the file whole, as the key/value writers do (nlibc_file.h). */
#ifndef CORELIB_NLIBC_SECTION_H
#define CORELIB_NLIBC_SECTION_H

#include "corelib/nlibc_list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the first `length` bytes of `line` are a section header, else 0. */
int NLIBCFileIsSectionLine(const char* line, int length);

/* 1 when the line is the header of section `name`, 0 when not, -1 with 0x0D00 for null. */
int NLIBCFileMatchSection(const char* line, int length, const char* name);

/* Pushes the key and then the value of an entry line onto *list. 0, or -1 (0x0D00 no '=',
 * empty key or null argument; 0x0200). */
int NLIBCStrSepPair(const char* line, NLIBC_SZLIST** list);

/* Pushes the name of every header line (the text between its first '[' and last ']') onto
 * *list in file order. The list's item count, or -1 (0x0D00, 0x0900, 0x0A00, 0x0200). */
int NLIBCFileEnumSection(const char* path, NLIBC_SZLIST** list);

/* Sets the entries of `section` into *hash. The hash's key count (0 when the section is absent
 * or has no entries; no code is set), or -1 (0x0D00, 0x0200, 0x0900, 0x0A00). */
int NLIBCFileGetSection(const char* path, const char* section, NLIBC_SZHASH** hash);

/* Copies the value of `key` in `section` into `value` (cut to size - 1 bytes). 0, or -1:
 * 0x2200 section absent or without entries, 0x2000 key absent, 0x0D00 bad argument. */
int NLIBCFileGetSectionValue(const char* path, const char* section, const char* key,
                             char* value, int size);

/* Appends the section with the entries of `hash` (may be null) unless a section of that name
 * exists. 0 when it exists (file untouched), 1 or more when appended, -1 on failure. A missing
 * file is created. */
int NLIBCFileAddSection(const char* path, const char* section, const NLIBC_SZHASH* hash,
                        const char* format);

/* Replaces every section `section` by a header (`newName`, or the same name when null) and the
 * entries of `hash` (null: header only), keeping its comment lines. 1; 0 with 0x2000 when the
 * section is absent (file untouched); -1. */
int NLIBCFileSetSection(const char* path, const char* section, const char* newName,
                        const NLIBC_SZHASH* hash, const char* format);

/* Removes every section `section` with its body. 1; 0 with 0x2000 when absent; -1. */
int NLIBCFileRemoveSection(const char* path, const char* section);

/* Sets `key` to `value` in an existing section that has entries (a missing one is not created:
 * -1 with 0x2200). `format` is required. 0, or -1. */
int NLIBCFileSetSectionValue(const char* path, const char* section, const char* key,
                             const char* value, const char* format);

/* The writer behind the three functions above: with `write` set, each header of `section` is
 * replaced by the new header and entries; without it, the section goes. 1 when a section
 * matched, 0 with 0x2000 when none did, -1 on failure. */
int NLIBCFileModifySection(const char* path, const char* section, const char* newName,
                           const NLIBC_SZHASH* hash, int write, const char* format);

#ifdef __cplusplus
}
#endif

#endif /* CORELIB_NLIBC_SECTION_H */
