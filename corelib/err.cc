#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "corelib/nlibc_err.h"
#include "platform/safe_file.h"

namespace {

struct ErrorRecord {
  int code = 0;
  const char* file = nullptr;
  int line = 0;
};

ErrorRecord record;

}  // namespace

extern "C" {

void NLIBCErrSet(int code, const char* file, int line) { record = {code, file, line}; }
void NLIBCErrSetCode(int code) { record = {code, nullptr, 0}; }
int NLIBCErrGet(void) { return record.code; }
const char* NLIBCErrGetFile(void) { return record.file; }
int NLIBCErrGetLine(void) { return record.line; }
const char* NLIBCErrFileText(void) { return record.file ? record.file : "(null)"; }

int NLIBCErrorLogSet(const char* path, const char* text) {
  if (!path || !text) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // Log files are written as root: a link or FIFO at the name is never followed.
  int fd = platform::OpenInPlace(path, O_RDWR | O_APPEND, 0644);
  if (fd < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return -1;
  }
  // The line and its newline in one write; a failed write is cut off again, so the log never
  // holds a half line that the next line would be glued to.
  const off_t end = lseek(fd, 0, SEEK_END);
  std::string line(text);
  line += '\n';
  const bool ok = platform::WriteAll(fd, line);
  if (ok) fsync(fd);
  [[maybe_unused]] const bool cut_back = !ok && end >= 0 && ftruncate(fd, end) == 0;
  close(fd);
  if (!ok) {
    NLIBC_ERR_SET(NLIBC_ERR_WRITE);
    return -1;
  }
  return 0;
}

void NLIBCFileTruncate(const char* path) {
  if (!path) return;
  int fd = platform::OpenInPlace(path, O_WRONLY | O_TRUNC, 0644);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // extern "C"
