/*
 * Sorts each planned image name with lstat, so a link is judged as itself, into missing, regular
 * or refused, and later reopens the file to confirm it still has the planned byte count.
 */
#include "package_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/log.h"
#include "platform/safe_file.h"

namespace flash {

ImageState PlannedImage(const char* file, int64_t* size) {
  struct stat st {};
  // Any other lstat failure leaves st zeroed, which is not a regular file, so the name is refused.
  if (lstat(file, &st) != 0 && errno == ENOENT) return ImageState::kMissing;
  if (!S_ISREG(st.st_mode)) {
    FUNCLOG(LOG_ERR, "file [%s] is not a regular file", file);
    return ImageState::kRefused;
  }
  *size = st.st_size;
  return ImageState::kRegular;
}

bool ImageUnchanged(const char* path, uint32_t datalen) {
  int fd = platform::OpenRegularForRead(path);
  struct stat st {};
  bool same = fd >= 0 && fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(datalen);
  if (fd >= 0) close(fd);
  if (!same) FUNCLOG(LOG_ERR, "image [%s] is no longer the file of the plan", path);
  return same;
}

}  // namespace flash
