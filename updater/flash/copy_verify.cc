// Copying an image onto an MTD device and comparing it back.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "flash/write.h"
#include "mtd_device.h"
#include "platform/safe_file.h"
#include "platform/log.h"
#include "progress.h"
#include "trust/expected.h"

namespace {

// "<file>:<line>(<function>) " messages of the copy and the compare.
#define STEPLOG(format, ...) \
  ::platform::Log(LOG_ERR, "%s:%d(%s) " format, __FILE_NAME__, __LINE__, __func__ __VA_OPT__(, ) __VA_ARGS__)

// Frees the malloc'd chunk buffers, so every early return in the copy and compare releases them.
struct FreeDeleter {
  void operator()(char* p) const { free(p); }
};
using Buffer = std::unique_ptr<char, FreeDeleter>;

// Owns a descriptor opened by platform::OpenRegularForRead, which is negative on failure. It
// closes the descriptor on scope exit so each error return below leaves no file open. Copying is
// deleted so the descriptor is closed once.
class FileFd {
 public:
  explicit FileFd(const char* path) : fd_(platform::OpenRegularForRead(path)) {}
  ~FileFd() {
    if (fd_ >= 0) close(fd_);
  }
  FileFd(const FileFd&) = delete;
  FileFd& operator=(const FileFd&) = delete;
  bool ok() const { return fd_ >= 0; }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// Reads the source chunk by chunk and writes each chunk's bytes to the device. The byte count is
// checked against `expected` and the digest only after end of file. For example, expected 40000
// with chunk 16384 reads 16384, 16384, 7232 and then 0, so copied is 40000. A short read is fine
// because exactly n bytes are written.
extern "C" int UPDTCopyFile(const char* source, const char* device, int64_t expected, int64_t chunk) {
  if (!source || !device || expected <= 0 || chunk <= 0) return -1;
  FileFd in(source);
  if (!in.ok()) {
    int e = errno;
    STEPLOG("open [%s] error: (%d) %s.", source, e, strerror(e));
    return -1;
  }
  flash::MtdFd out(device, O_WRONLY);
  if (!out.ok()) {
    int e = errno;
    STEPLOG("open [%s] error: (%d) %s.", device, e, strerror(e));
    return -1;
  }
  Buffer buffer(static_cast<char*>(malloc(static_cast<size_t>(chunk))));
  if (!buffer) {
    int e = errno;
    STEPLOG("malloc [%zd] fail: (%d) %s.", static_cast<ssize_t>(chunk), e, strerror(e));
    return -1;
  }
  int64_t copied = 0;
  // The bytes written are the bytes hashed: the package folder is writable by others, so the
  // image is compared with its manifest over exactly what this loop read.
  trust::ReadDigest digest(source);
  for (;;) {
    ssize_t n = read(in.get(), buffer.get(), static_cast<size_t>(chunk));
    if (n == 0) break;
    if (n < 0) {
      int e = errno;
      STEPLOG("read file [%s] error: (%d) %s.", source, e, strerror(e));
      return -1;
    }
    // The digest is updated before the write, so it covers the same buffer contents that go to
    // flash.
    digest.Update(buffer.get(), static_cast<size_t>(n));
    // errno is cleared so a short write that sets no error logs 0 rather than a stale value.
    errno = 0;
    ssize_t w = platform::MtdWrite(out.get(), buffer.get(), static_cast<size_t>(n));
    if (w != n) {
      int e = errno;
      STEPLOG("write file [%s] error: (%d) %s.", device, e, strerror(e));
      return -1;
    }
    copied += n;
    // gFlashBytesDone is shared with UPDTDoPatch, which resets it to the earlier rows' total
    // before each attempt, so a retried partition does not count twice.
    gFlashBytesDone += n;
    flash::ReportBytes();
  }
  if (copied != expected) {
    // The image changed after the plan was made: what was written is not what the plan (and
    // the FIS entry about to be written) describes, so the attempt fails.
    int e = errno;
    STEPLOG("read file [%s] only %lld bytes, %lld bytes needed: (%d) %s.", source, static_cast<long long>(copied),
            static_cast<long long>(expected), e, strerror(e));
    return -1;
  }
  // The digest is judged only once the whole file has been read and its length matched.
  if (!digest.Matches()) return -1;
  return 0;
}

// Reads the image and the device in step from their starts and compares each pair of chunks.
// Device bytes past the image's length are never compared.
extern "C" int UPDTVerifyFile(const char* image, const char* device, int64_t expected, int64_t chunk) {
  if (!image || !device || expected <= 0 || chunk <= 0) return -1;
  FileFd in(image);
  if (!in.ok()) {
    int e = errno;
    STEPLOG("open [%s] error: (%d) %s.", image, e, strerror(e));
    return -1;
  }
  flash::MtdFd dev(device, O_RDONLY);
  if (!dev.ok()) {
    int e = errno;
    STEPLOG("open [%s] error: (%d) %s.", device, e, strerror(e));
    return -1;
  }
  Buffer want(static_cast<char*>(malloc(static_cast<size_t>(chunk))));
  Buffer got(static_cast<char*>(malloc(static_cast<size_t>(chunk))));
  if (!want || !got) {
    int e = errno;
    STEPLOG("malloc [%zd] fail: (%d) %s.", static_cast<ssize_t>(chunk), e, strerror(e));
    return -1;
  }
  int64_t compared = 0;
  for (;;) {
    ssize_t n = read(in.get(), want.get(), static_cast<size_t>(chunk));
    if (n == 0) break;
    if (n < 0) {
      int e = errno;
      STEPLOG("read file [%s] error: (%d) %s.", image, e, strerror(e));
      return -1;
    }
    errno = 0;
    // The device is asked for n bytes, not `chunk`, so its position stays level with the file's
    // even after a short file read.
    ssize_t m = platform::MtdRead(dev.get(), got.get(), static_cast<size_t>(n));
    if (m != n) {
      int e = errno;
      STEPLOG("read file [%s] error: (%d) %s.", device, e, strerror(e));
      return -1;
    }
    if (memcmp(want.get(), got.get(), static_cast<size_t>(n)) != 0) {
      // The offset logged is where the differing chunk begins, not the first differing byte.
      STEPLOG("compare file [%s] vs [%s] error at offset 0x%lld", image, device, static_cast<long long>(compared));
      return -1;
    }
    compared += n;
    gFlashBytesDone += n;
    flash::ReportBytes();
  }
  // An image longer or shorter than `expected` fails even when every compared byte matched.
  if (compared != expected) {
    int e = errno;
    STEPLOG("read file [%s] only %lld bytes, %lld bytes needed: (%d) %s.", image, static_cast<long long>(compared),
            static_cast<long long>(expected), e, strerror(e));
    return -1;
  }
  return 0;
}
