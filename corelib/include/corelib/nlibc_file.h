/* Key/value configuration files, whole-line edits, file tests and the named file locks.
 *
 * Line grammar (every reader here):
 *  - Lines end with "\n" (the last may lack it) and have no length limit. A line's text ends at
 *    its first NUL byte for matching and values; writers copy lines they do not change byte for
 *    byte, NUL bytes included.
 *  - A line whose first character is '#' or ';' is a comment and never matches.
 *  - The key is the text before the first '=' after any leading '=' characters ("=a=b" has the
 *    key "a"), trimmed and unquoted with NLIBCStrTrimSpace; keys compare exactly. A line
 *    without '=' has its whole text as key and no value.
 *  - The value is the rest of the line after that '=' up to the newline, trimmed and unquoted.
 *    "key=" with nothing at all after the sign has no value (reads as not found); "key=\"\"" or
 *    "key= " has the empty value. Readers take the first line of a key, so an earlier "key="
 *    hides a later "key=x".
 *
 * Every writer replaces the file whole: the new content goes to a temporary file beside it
 * ("<path>.XXXXXX"), which is synchronised, given the file's owner, group and mode, renamed
 * over the path, and the directory is synchronised. Any failure leaves the file exactly as it
 * was and removes the temporary file. There is no lock inside: callers that share a file with
 * other processes take a named lock first.
 *
 * Results follow nlibc_err.h: -1 with the error record set on failure; look-ups return 0 with
 * 0x2000 when nothing was found. Paths are used as given. */
#ifndef CORELIB_NLIBC_FILE_H
#define CORELIB_NLIBC_FILE_H

#include <stdio.h>

#include "corelib/nlibc_list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- text helpers */

/* Removes leading and trailing space, tab, CR and LF, then one pair of double quotes when the
 * text (longer than one character) starts and ends with one. The result goes to `out`, or
 * replaces `text` when `out` is null or `text`. Length of the result, or -1 with 0x0D00 (null
 * text, or `out` overlapping the text other than at its start). */
int NLIBCStrTrimSpace(char* text, char* out);

/* 1 when `format` holds "%s", then '=', then "%s", then a newline, in this order (or is null);
 * else 0 with 0x4000. */
int NLIBCFileCheckFormat(const char* format);

/* 1 when `line` defines `key` (comment lines never do), else 0. `line` is a writable copy and
 * is cut at its key '='. */
int NLIBCFileLineKeyMatch(char* line, const char* key);

/* Line selection flags of NLIBCFileLineMatch and the line functions. */
#define NLIBC_LINE_LAST 0x1      /* take the last matching line instead of the first */
#define NLIBC_LINE_BEGIN 0x2     /* the line begins with the pattern */
#define NLIBC_LINE_END 0x4       /* the line's text (without its newline) ends with the pattern */
#define NLIBC_LINE_AFTER 0x200   /* NLIBCFileAddLine: insert after the anchor / at the end */
#define NLIBC_LINE_NOCASE 0x400  /* compare after UTF-8 upper-casing */

/* 1 when `line` matches `pattern` under `flags` (neither BEGIN nor END: contains it), else 0.
 * Comment lines never match. */
int NLIBCFileLineMatch(const char* line, const char* pattern, int flags);

/* ---- key/value files */

/* Flags of NLIBCFileGetKeyValue. */
#define NLIBC_KEY_LAST 0x1 /* use the last line of the key (its value or its lack of one) */

/* Copies the value of `key` into `value` (`size` bytes). Returns the value's length plus one
 * (1 for an empty value); 0 with 0x2000 when the key is absent or has no value; -1 with 0x0D00,
 * 0x0900 (missing, unreadable or a directory), 0x0A00 (read error) or 0x0100 (value does not
 * fit; `value` untouched). `value` may be null with size 0 to learn the size needed. */
int NLIBCFileGetKeyValue(const char* path, const char* key, char* value, int size, int flags);

/* Sets `key` to `value`: the first line of the key is replaced by `format` (null: "%s=%s\n")
 * filled with the key as written in that line and the value, later lines of the key are
 * dropped; a new key is appended (after a newline when the last line lacks one). A missing file
 * is created. 1, or -1 (0x0D00, 0x0900, 0x0B00, 0x2700, 0x2800). */
int NLIBCFileSetKeyValue(const char* path, const char* key, const char* value,
                         const char* format);

/* Drops every line of `key`. Number of lines removed; 0 with 0x2000 (file untouched) when the
 * key is absent; -1 (0x0D00, 0x0900 missing or unreadable file, 0x0B00, 0x2700, 0x2800). */
int NLIBCFileRemoveKey(const char* path, const char* key);

/* 1 when the value of `key` equals `expected` without regard to ASCII case; `absent` when the
 * key is absent; 0 when it differs or the read fails (values of 512 bytes or more fail; logged
 * at LOG_DEBUG). */
int NLIBCFileCheckKeyValue(const char* path, const char* key, const char* expected, int absent);

/* Applies two hashes in one rewrite: the first line of each key of `remove` is dropped, the
 * first line of each key of `set` is replaced by `format` (null: "%s=%s\n") with the hash's
 * value, and keys of `set` left over are appended in slot order. Keys applied to an existing
 * line are taken out of their hash. A missing file is created (mode 0644). Number of lines
 * replaced, removed or appended, or -1. */
int NLIBCFileSetKeys(const char* path, NLIBC_SZHASH* set, NLIBC_SZHASH* remove,
                     const char* format);

/* Sets `key` in "/etc/kivoinfo.conf" as key="value" under the named lock 0x806 (5 seconds).
 * 0, or -1 when the lock cannot be had, the write fails or the release fails. */
int NLIBCINFOSetKeyValue(const char* key, const char* value);

/* ---- whole-line functions (lines selected with NLIBCFileLineMatch) */

/* Copies the first (NLIBC_LINE_LAST: last) matching line without its newline. Its length plus
 * one; 0 with 0x2000 when none matches; -1 (0x0D00, 0x0900, 0x0A00, or 0x0100 when it does not
 * fit: `buf` is left empty). */
int NLIBCFileGetLine(const char* path, const char* pattern, char* buf, int size, int flags);

/* Replaces the first (NLIBC_LINE_LAST: last) matching line by `text` and a newline, or drops it
 * when `text` is null. 1; 0 with 0x2000 when none matches (file untouched); -1. A missing file
 * is created holding `text` and a newline (empty for a null text). */
int NLIBCFileSetLine(const char* path, const char* pattern, const char* text, int flags);

/* Inserts `text` and a newline before the first (NLIBC_LINE_LAST: last) line matching `anchor`,
 * or after it with NLIBC_LINE_AFTER; with no anchor at the start of the file, or at its end
 * with NLIBC_LINE_AFTER (after a newline when the last line lacks one). A missing file is
 * created with the single line. 1; 0 with 0x2000 when the anchor is not found; -1. */
int NLIBCFileAddLine(const char* path, const char* anchor, const char* text, int flags);

/* Pushes every line of the file, with its newline, onto *list (which may be replaced by a
 * larger block). 0, or -1 (0x0D00, 0x0900, 0x0A00, 0x0200). */
int NLIBCFileReadLines(const char* path, NLIBC_SZLIST** list);

/* ---- file tests and utilities */

/* 1 when `path` exists and is a regular file, else 0. */
int NLIBCFileIsRegular(const char* path);

/* 1 when `path` exists and is a directory, else 0. A path that is not absolute or is "/" alone
 * sets 0x0D00 and is logged. */
int NLIBCFileIsDir(const char* path);

/* 0 when `path` is a regular file or was created empty, else -1 (logged; 0x0D00 for null,
 * 0x0900 otherwise). */
int NLIBCFileTouch(const char* path);

/* Creates a unique file from `tmpl` (its six trailing 'X' are replaced in place) and returns a
 * write stream on it, or null with 0x0900 (nothing left behind). */
FILE* NLIBCFileTempfileOpen(char* tmpl);

/* The C library's remove, rename and unlink, with their results. */
int NLIBCFileRemove(const char* path);
int NLIBCFileRename(const char* from, const char* to);
int NLIBCFileUnlink(const char* path);

/* ---- named locks
 *
 * Advisory flock locks on the lock files under "/tmp/lock", shared with the appliance's other
 * programs. A request is the OR of lock masks and, in its low four bits, the flock operation
 * (1 shared, 2 exclusive, plus 4 for non-blocking), e.g. 0x806 for exclusive use of
 * "/etc/kivoinfo.conf". Holds nest within a process: a lock is released by the last matching
 * NLIBCFileUnlock. */
#define NLIBC_LOCK_SH 0x1
#define NLIBC_LOCK_EX 0x2
#define NLIBC_LOCK_NB 0x4

#define NLIBC_LOCK_PW 0x10
#define NLIBC_LOCK_GR 0x20
#define NLIBC_LOCK_SMB 0x40
#define NLIBC_LOCK_RC 0x80
#define NLIBC_LOCK_HOST 0x100
#define NLIBC_LOCK_EXPORTS 0x200
#define NLIBC_LOCK_NW 0x400
#define NLIBC_LOCK_KIVOINFO 0x800
#define NLIBC_LOCK_APPLE 0x1000
#define NLIBC_LOCK_SNMP 0x2000
#define NLIBC_LOCK_WIN 0x4000
#define NLIBC_LOCK_TAPEBKP 0x8000
#define NLIBC_LOCK_CONNECT 0x10000
#define NLIBC_LOCK_USBIDMAP 0x20000
#define NLIBC_LOCK_DUSERUID 0x40000
#define NLIBC_LOCK_DUSERGID 0x80000
#define NLIBC_LOCK_FSTAB 0x100000
#define NLIBC_LOCK_HOTSWAP 0x200000
#define NLIBC_LOCK_SPACE 0x400000
#define NLIBC_LOCK_TTYS1 0x800000
#define NLIBC_LOCK_SRVMGR 0x1000000
#define NLIBC_LOCK_KIVOMOUNT 0x2000000
#define NLIBC_LOCK_LUNBKPTASK 0x4000000
#define NLIBC_LOCK_LUNBKP_ENV 0x8000000
#define NLIBC_LOCK_PKG 0x10000000
#define NLIBC_LOCK_FTP_CURRLOG 0x20000000
#define NLIBC_LOCK_SSHD_REFERNCE 0x40000000
#define NLIBC_LOCK_SFTP_CURRLOG (-0x7FFFFFFF - 1) /* 0x80000000 */

/* Takes every lock of `request`, retrying every 50 ms for up to `timeout` seconds (0: one try).
 * 0 when all are held; -1 with 0x0400 otherwise (nothing taken by this call is kept), at once
 * when an exclusive request meets this process's own shared hold; 0x0C00 / 0x0900 when the
 * lock directory or a lock file cannot be made; 0x0D00 for a bad operation or timeout. */
int NLIBCFileLock(int request, int timeout);

/* Releases one hold of every lock in `mask`. 0, or -1 (0x0500) when releasing failed. */
int NLIBCFileUnlock(int mask);

/* For a forked child before it runs another program: closes the child's copies of the lock
 * streams and forgets them, without releasing the parent's locks. */
void NLIBCFileLockCloseAll(void);

#ifdef __cplusplus
}
#endif

#endif /* CORELIB_NLIBC_FILE_H */
