// File tests and small file utilities.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "platform/log.h"

extern "C" {

int NLIBCFileIsRegular(const char* path) {
  struct stat st {};
  // A null path or any stat failure gives 0. stat follows symbolic links, so a link to a regular
  // file counts as regular.
  return path && stat(path, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int NLIBCFileIsDir(const char* path) {
  // Only absolute paths of at least two characters are accepted, so "/" itself is rejected with a
  // bad-parameter record.
  if (!path || path[0] != '/' || strlen(path) < 2) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    SYSLOG(LOG_ERR, "Parameters error. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return 0;
  }
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int NLIBCFileTouch(const char* path) {
  if (!path) {
    SYSLOG(LOG_ERR, "Bad parameters");
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // An existing regular file is left as it is.
  if (NLIBCFileIsRegular(path)) return 0;
  // O_EXCL makes open fail when anything else, such as a directory or link, already has the name.
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    SYSLOG(LOG_ERR, "file exist: %s, errno=%m", path);
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return -1;
  }
  close(fd);
  return 0;
}

// tmpl must end in six X's and is rewritten in place with the created name. If fdopen fails, the
// file is removed again.
FILE* NLIBCFileTempfileOpen(char* tmpl) {
  if (!tmpl) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  int fd = mkostemp(tmpl, O_CLOEXEC);
  if (fd < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return nullptr;
  }
  FILE* stream = fdopen(fd, "w");
  if (!stream) {
    close(fd);
    unlink(tmpl);
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return nullptr;
  }
  return stream;
}

// Thin wrappers: the libc result and errno are returned unchanged, and no record is set.
int NLIBCFileRemove(const char* path) { return remove(path); }
int NLIBCFileRename(const char* from, const char* to) { return rename(from, to); }
int NLIBCFileUnlink(const char* path) { return unlink(path); }

}  // extern "C"
