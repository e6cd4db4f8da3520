/* The process-wide error record, its codes, and the two log-file helpers.
 *
 * Library functions return -1 (or 0 for "not found") and set the record just before they
 * return failure. The record is never cleared by a success: read it only right after a call
 * that reported failure. Single-threaded, no lock. */
#ifndef CORELIB_NLIBC_ERR_H
#define CORELIB_NLIBC_ERR_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
  NLIBC_ERR_BUFFER_SMALL = 0x0100,   /* result does not fit the caller's buffer */
  NLIBC_ERR_OUT_OF_MEMORY = 0x0200,
  NLIBC_ERR_LOCK = 0x0400,           /* taking a file lock failed */
  NLIBC_ERR_UNLOCK = 0x0500,         /* releasing a file lock failed */
  NLIBC_ERR_DB_OPEN = 0x0700,        /* opening a record database failed */
  NLIBC_ERR_OPEN = 0x0900,           /* opening or creating a file failed */
  NLIBC_ERR_READ = 0x0A00,           /* reading or querying a file or process failed */
  NLIBC_ERR_WRITE = 0x0B00,          /* writing, renaming or changing a file failed */
  NLIBC_ERR_MKDIR = 0x0C00,
  NLIBC_ERR_BAD_PARAMETER = 0x0D00,
  NLIBC_ERR_NOT_FOUND = 0x2000,
  NLIBC_ERR_SECTION_EMPTY = 0x2200,  /* section absent or empty */
  NLIBC_ERR_STAT = 0x2700,
  NLIBC_ERR_RENAME = 0x2800,
  NLIBC_ERR_CHILD = 0x2A00,          /* child failed to run or ended abnormally */
  NLIBC_ERR_TIMEOUT = 0x2E00,        /* child did not finish within its limit */
  NLIBC_ERR_FORMAT = 0x3100,         /* formatting a string failed */
  NLIBC_ERR_LINE_FORMAT = 0x4000,    /* a line format lacks its required parts */
  NLIBC_ERR_SIGNAL = 0x8100          /* signalling a process or reading its status failed */
};

void NLIBCErrSet(int code, const char* file, int line);
void NLIBCErrSetCode(int code);
int NLIBCErrGet(void);
const char* NLIBCErrGetFile(void);
int NLIBCErrGetLine(void);

/* Appends `text` verbatim and a newline to `path` (created when missing), flushes, syncs and
 * closes. 0, or -1 with 0x0D00 (null argument), 0x0900 (open) or 0x0B00 (write). */
int NLIBCErrorLogSet(const char* path, const char* text);

/* Empties (or creates) `path`; best effort, reports nothing. */
void NLIBCFileTruncate(const char* path);

#ifdef __cplusplus
}
#endif

/* Sets the record with this source module's name and line. */
#define NLIBC_ERR_SET(code) NLIBCErrSet((code), __FILE_NAME__, __LINE__)

/* Appending the record to a log line: SYSLOG(LOG_ERR, "x failed " NLIBC_ERR_FMT, NLIBC_ERR_ARGS). */
#define NLIBC_ERR_FMT "[0x%04X %s:%d]"
#define NLIBC_ERR_ARGS NLIBCErrGet(), NLIBCErrFileText(), NLIBCErrGetLine()

#ifdef __cplusplus
extern "C" {
#endif
/* The record's module name, or "(null)" when it has none: safe to pass to "%s". */
const char* NLIBCErrFileText(void);
#ifdef __cplusplus
}
#endif

#endif /* CORELIB_NLIBC_ERR_H */
