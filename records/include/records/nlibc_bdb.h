/* Record databases: btree files in the Berkeley DB 1.85 on-disk format.
 *
 * A record is a key (stored as given) and a value (stored scrambled). Keys that begin with '#'
 * are marker records: bookkeeping values that cursor walks can skip. Functions return 0 on
 * success and -1 on failure with the error record set (see the codes below), unless said
 * otherwise. Output buffers belong to the caller: pass the address of a buffer pointer (null for
 * none) and of its size; the layer allocates or enlarges the buffer (zero-filled, always one byte
 * longer than the data so texts end with a NUL) and, on success, sets the size to the length of
 * the returned key or value. */
#ifndef RECORDS_NLIBC_BDB_H
#define RECORDS_NLIBC_BDB_H

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct __db; /* the btree library's database object */

typedef struct _tag_NLIBC_BDB_ {
  struct __db* pDb;
  int32_t cursorType; /* one of NLIBC_BDB_CURSOR_*; 4 (next) after opening */
} NLIBC_BDB, *PNLIBC_BDB;

enum {
  NLIBC_BDB_CURSOR_SET = 1,   /* position at the key passed in (R_CURSOR) */
  NLIBC_BDB_CURSOR_FIRST = 2, /* R_FIRST */
  NLIBC_BDB_CURSOR_LAST = 3,  /* R_LAST */
  NLIBC_BDB_CURSOR_NEXT = 4,  /* R_NEXT; any other stored value reads as this */
  NLIBC_BDB_CURSOR_PREV = 5   /* R_PREV */
};

/* Error codes of this layer (besides 0x0D00 bad parameter, 0x0200 memory, 0x2000 not found). */
enum {
  NLIBC_BDB_ERR_KEY_TOO_LONG = 0x0100,
  NLIBC_BDB_ERR_ACCESS = 0x0300,
  NLIBC_BDB_ERR_NO_FILE = 0x0700,
  NLIBC_BDB_ERR_OPEN = 0x0900,
  NLIBC_BDB_ERR_STAT = 0x2700,
  NLIBC_BDB_ERR_NO_SPACE = 0x2900,
  NLIBC_BDB_ERR_IO = 0x6C00,
  NLIBC_BDB_ERR_INTR = 0xA700,
  NLIBC_BDB_ERR_FORMAT = 0xB100, /* not a btree database: the file has been removed */
  NLIBC_BDB_ERR_GET = 0xB200,
  NLIBC_BDB_ERR_PUT = 0xB300,
  NLIBC_BDB_ERR_DEL = 0xB400,
  NLIBC_BDB_ERR_END = 0xB500 /* the cursor has no record left */
};

/* Marker keys. */
#define NLIBC_BDB_KEY_SYNC_TIME "#KIVO@SYNC@TIME"         /* stored without its NUL (15) */
#define NLIBC_BDB_KEY_DEPRECATED "#KIVO@DEPRECATED"       /* stored with its NUL (17) */
#define NLIBC_BDB_KEY_FILE_SYNC_TIME "#KIVO@SYNC@TIME@%s" /* stored with its NUL */

/* Opens (O_CREAT in flags: creates, mode 0666 before the umask) a btree database at a system
 * path; dup 1 allows several records with one key. Null on failure: 0x0700 missing, 0x0300
 * access, 0xB100 not a database (the file is removed), 0x2900 no space, 0x0900 other. */
PNLIBC_BDB NLIBCBdbOpen(const char* szPath, int flags, int dup);
/* Closes and releases the handle, also when the library reports a failure. Returns 0. */
int NLIBCBdbClose(PNLIBC_BDB pBdb);

/* Reads and unscrambles a value. Not found: -1 with 0x2000, the caller's buffer untouched. */
int NLIBCBdbGet(PNLIBC_BDB pBdb, const void* pKey, int cbKey, void** ppValue, int* pcbValue);
/* Scrambles and stores a value; a marker key first loses every record it had. */
int NLIBCBdbSet(PNLIBC_BDB pBdb, const void* pKey, int cbKey, const void* pValue, int cbValue);
/* Not found: -1 with 0x2000. */
int NLIBCBdbDelete(PNLIBC_BDB pBdb, const void* pKey, int cbKey);

/* Mode outside 1-5: 0x0D00. */
int NLIBCBdbCursorSetType(PNLIBC_BDB pBdb, int type);
/* The record at the cursor (mode 1 starts at the key passed in through ppKey and pcbKey). With
 * skipMarker 1, marker records are passed over (a handle in mode 2 then moves to 4, in mode 3
 * to 5). End of the database: -1 with 0xB500. */
int NLIBCBdbCursorGet(PNLIBC_BDB pBdb, int skipMarker, void** ppKey, int* pcbKey, void** ppValue,
                      int* pcbValue);

/* Makes *ppBuf at least cbNeed bytes (allocating or enlarging it, zero-filled); *pcbAlloc holds
 * the allocated size. 0, or -1 with 0x0D00 or 0x0200. */
int NLIBCCheckAndRealloc(void** ppBuf, int* pcbAlloc, int cbNeed);

int NLIBCBdbConfSyncTimeSet(PNLIBC_BDB pBdb, int32_t syncTime);
int NLIBCBdbConfSyncTimeGet(PNLIBC_BDB pBdb, int32_t* pSyncTime);
int NLIBCBdbDeprecatedSet(PNLIBC_BDB pBdb, int32_t value);
/* The stored value, or -1 when it cannot be read (missing included). */
int NLIBCBdbDeprecatedGet(PNLIBC_BDB pBdb);
/* Stores the file's modification time under "#KIVO@SYNC@TIME@<name>". A name longer than 239
 * characters: 0x0100; a file that cannot be examined: 0x2700. */
int NLIBCBdbFileSyncTimeSet(PNLIBC_BDB pBdb, const char* szFile);
/* 1 when the stored sync time differs from syncTime, 0 when equal, -1 when unreadable. */
int NLIBCBdbIsNeedToRebuild(PNLIBC_BDB pBdb, int32_t syncTime);

/* The value scrambler's key material. Databases written with one setting can be read only with
 * the same setting. The seed text is crypt(3) (DES) of keyText with the two-character salt; the
 * table generator starts from `start` mixed with the seed text and advances as
 * (value * multiplier + next seed character) mod modulus. */
typedef struct _tag_NLIBC_BDB_SCRAMBLE_SETTING_ {
  const char* keyText;
  const char* salt;
  uint32_t start;
  uint32_t multiplier;
  uint32_t modulus; /* a prime */
} NLIBC_BDB_SCRAMBLE_SETTING;

/* The setting in force: the built-in default, overridden by the model's cipher settings file
 * ("/etc.defaults/kivocrypt.conf": db_key_text, db_key_salt, db_generator_start,
 * db_generator_multiplier, db_generator_modulus) when the tables are first built, or by
 * NLIBCBdbScrambleSettingSet. */
const NLIBC_BDB_SCRAMBLE_SETTING* NLIBCBdbScrambleSettingGet(void);
/* Replaces the setting (null: back to the default); the tables are rebuilt on next use.
 * -1 with 0x0D00 for an unusable setting (no key text, salt not 2 characters, modulus < 2). */
int NLIBCBdbScrambleSettingSet(const NLIBC_BDB_SCRAMBLE_SETTING* pSetting);
/* Scrambles (or unscrambles: the operation is its own inverse) cb bytes of in into out. */
int NLIBCBdbScramble(const void* in, void* out, int cb);

#ifdef __cplusplus
}
#endif

#endif /* RECORDS_NLIBC_BDB_H */
