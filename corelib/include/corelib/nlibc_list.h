/* String lists, string hashes and the small string helpers around them.
 *
 * Both containers are single heap blocks that own copies of their strings: free the whole block
 * with its free function, never an item. An operation that may grow a container takes the
 * address of the caller's pointer and stores the new block there. Texts returned by these
 * functions point into the container and stay valid until it is changed again or freed.
 *
 * Failures return -1 or null and set the error record (nlibc_err.h): 0x0D00 bad argument,
 * 0x0200 out of memory, 0x0B00 a write to a file failed, 0x4000 a bad line format. */
#ifndef CORELIB_NLIBC_LIST_H
#define CORELIB_NLIBC_LIST_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sort modes of a string list (NLIBCSzListSort, NLIBC_SZLIST.sortMode). */
#define NLIBC_LIST_SORT_NONE 0x0
#define NLIBC_LIST_SORT_BYTE 0x1  /* kept sorted by byte comparison */
#define NLIBC_LIST_SORT_CASE 0x10 /* kept sorted by UTF-8 upper-case, locale collation */

/* Mode of NLIBCSzListAnd / NLIBCSzListOr: give the result in a new list, leave list 1 alone. */
#define NLIBC_LIST_NEW 0x1000

/* A string list: this 24-byte header, then `count` 32-bit item offsets growing upwards, free
 * space, and the string area growing downwards from the end of the block. Offsets count from
 * the start of the block, so the block is its own packed form (NLIBCListDBPack) and can be
 * copied with one memory copy. An item at offset `emptyItem` (the block's last byte, always
 * NUL) is an empty placeholder. Read items with NLIBCSzListGet; treat the fields as read-only. */
typedef struct NLIBC_SZLIST {
  int capacity;    /* size of the whole block in bytes */
  int count;       /* number of items */
  int free;        /* bytes free between the item offsets and the string area */
  int sortMode;    /* NLIBC_LIST_SORT_* */
  int stringStart; /* offset of the lowest byte of the string area */
  int emptyItem;   /* offset of the last byte of the block */
} NLIBC_SZLIST, *PNLIBC_SZLIST;

/* A string hash: this header, then `slots` slots {key offset, value offset, key sum} (offset 0 =
 * none), then a string area of `capacity` bytes. Keys enumerate in slot order, which is the order a section
 * is written in; the slot of a key and the growth points (31, 119, 471, ... slots) are fixed.
 * Treat the fields as read-only. */
typedef struct NLIBC_SZHASH {
  int capacity; /* size of the string area */
  int free;     /* bytes still free in the string area */
  int slots;    /* number of slots */
  int count;    /* number of live keys */
  int next;     /* offset of the first free byte of the string area */
} NLIBC_SZHASH, *PNLIBC_SZHASH;

/* ---- string lists */

/* New empty list of max(size, 512) bytes; null with 0x0D00 (negative size) or 0x0200. */
NLIBC_SZLIST* NLIBCSzListAlloc(int size);
void NLIBCSzListFree(NLIBC_SZLIST* list);

/* Appends `text`, or inserts it at its sorted place on a sorted list. Index of the new item, or
 * -1. May replace *list by a larger block. */
int NLIBCSzListPush(NLIBC_SZLIST** list, const char* text);

/* Inserts `text` at `index` (on a sorted list: at its sorted place). An index beyond the end
 * fills the gap with empty placeholder items. `text` may be an item of this list. Index used,
 * or -1. May replace *list. */
int NLIBCSzListInsert(NLIBC_SZLIST** list, int index, const char* text);

/* Item text, or null (0x0D00) for an index outside 0..count-1. */
const char* NLIBCSzListGet(const NLIBC_SZLIST* list, int index);

/* Index of the first item equal to `text` (byte comparison; placeholders never match), or -1.
 * Refused (-1, 0x0D00) on a case-insensitive sorted list. */
int NLIBCSzListFind(const NLIBC_SZLIST* list, const char* text);

/* As NLIBCSzListFind, equal without regard to case (UTF-8); refused on a byte-sorted list. */
int NLIBCSzListCaseFind(const NLIBC_SZLIST* list, const char* text);

/* Removes an item and returns its text (still inside the block), or null (0x0D00). */
const char* NLIBCSzListRemove(NLIBC_SZLIST* list, int index);
const char* NLIBCSzListRemoveFirst(NLIBC_SZLIST* list);
const char* NLIBCSzListRemoveLast(NLIBC_SZLIST* list);

/* Removes every item and reclaims the string area; keeps capacity and sortMode. */
void NLIBCSzListClear(NLIBC_SZLIST* list);

/* Sets the sort mode to `mode`, sorting the items first (placeholders dropped) when the list is
 * not already kept in that order. 0, or -1 (0x0D00: null list or a text that is not UTF-8 in
 * case-insensitive mode; the list is then unchanged). */
int NLIBCSzListSort(NLIBC_SZLIST* list, int mode);

/* Writes the items separated by `sep` into *buf, growing *buf (a malloc'd buffer or null) with
 * realloc and updating *size when it is too small. Returns the length needed (every item plus
 * one separator each, plus 1), 0 for an empty list (buffer untouched), or -1. A null *buf
 * must come with *size 0 (refused with 0x0D00 otherwise). */
int NLIBCSzListJoin(const NLIBC_SZLIST* list, const char* sep, char** buf, int* size);

/* Keeps the items of list 1 that list 2 also holds. Mode 0: in place, returns list1. Mode
 * NLIBC_LIST_NEW: list 1 untouched, returns a new list. Null on failure (0x0D00 for two
 * different sort modes). */
NLIBC_SZLIST* NLIBCSzListAnd(NLIBC_SZLIST* list1, const NLIBC_SZLIST* list2, int mode);

/* Adds to list 1 every item of list 2 it does not yet hold, in list 2's order. Mode 0: in place
 * (*list1 updated when it grows), returns *list1. Mode NLIBC_LIST_NEW: *list1 untouched,
 * returns a new list. Null on failure. */
NLIBC_SZLIST* NLIBCSzListOr(NLIBC_SZLIST** list1, const NLIBC_SZLIST* list2, int mode);

/* A new list of twice the capacity holding the same items; frees the old block. On failure
 * returns null and the old block is left as it was. */
NLIBC_SZLIST* NLIBCSzListExpand(NLIBC_SZLIST* list);

/* Packed copy (`size` bytes, at least the capacity) for storing in a record database. */
void* NLIBCListDBPack(const NLIBC_SZLIST* list, int size);

/* List from a packed copy of `size` bytes; null (0x0D00) when the bytes are not a sound list. */
NLIBC_SZLIST* NLIBCListDBUnpack(const void* packed, int size);

/* Splits `text` at every character of `delims` and pushes each part (neighbouring delimiters
 * give empty parts). `text` may be an item of this list. Number of parts pushed, or -1. May
 * replace *list. */
int NLIBCStrSep(const char* text, const char* delims, NLIBC_SZLIST** list);

/* ---- string hashes */

/* New empty hash of 31 slots with a string area of max(size, 512) bytes; null on failure. */
NLIBC_SZHASH* NLIBCSzHashAlloc(int size);
void NLIBCSzHashFree(NLIBC_SZHASH* hash);

/* Value of `key`, or null (0x2000 when absent, 0x0D00 for a null argument). */
const char* NLIBCSzHashGetValue(const NLIBC_SZHASH* hash, const char* key);

/* Sets `key` to `value`. Slot index used, or -1. May replace *hash by a rebuilt block. */
int NLIBCSzHashSetValue(NLIBC_SZHASH** hash, const char* key, const char* value);

/* Removes `key`; returns its value text (still inside the block), or null when absent. */
const char* NLIBCSzHashRemoveKey(NLIBC_SZHASH* hash, const char* key);

/* Number of live keys (-1 for a null hash); when `list` is given, pushes every key onto *list
 * in slot order (-1 when a push fails). */
int NLIBCSzHashEnumKey(const NLIBC_SZHASH* hash, NLIBC_SZLIST** list);

/* Removes every key and reclaims the string area; keeps slots and capacity. */
void NLIBCSzHashClear(NLIBC_SZHASH* hash);

/* Writes "[section]\n" (when `section` is given) and one line per key in slot order with
 * `format` (default "%s=%s\n": "%s", then '=', then "%s", then a newline; "%%" is a percent
 * sign). Non-negative on success; -1 with 0x4000 (bad format, nothing written), 0x0D00 (null
 * stream) or 0x0B00 (write failed). */
int NLIBCSzHashToFile(FILE* out, const char* section, const NLIBC_SZHASH* hash,
                      const char* format);

/* ---- string helpers */

/* Newly allocated printf-formatted text, or null (0x0D00 null format, 0x3100 formatting
 * failed, 0x0200). Free it with NLIBCStrFree. */
char* NLIBCStrGet(const char* format, ...) __attribute__((format(printf, 1, 2)));
void NLIBCStrFree(char* text);

/* Upper-cases the UTF-8 text `src` (Unicode full case mapping, default locale) into `dst` of
 * `size` bytes (may be the same buffer as src). Length of the result without its NUL, or -1:
 * 0x0D00 (null argument, size <= 0, not UTF-8), 0x0100 (result does not fit). */
int NLIBCUnicodeUTF8StrUpper(const char* src, char* dst, int size);

#ifdef __cplusplus
}
#endif

#endif /* CORELIB_NLIBC_LIST_H */
