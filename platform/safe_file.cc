/*
 * Opens, creates and checks files so that a write lands only on a regular file that is the sole
 * link to its inode, never on a link, FIFO, device or folder found at the name. InPlace does the
 * work. It looks at the name with fstatat and has RemoveForeign clear anything else standing
 * there. It then opens with O_NOFOLLOW and O_NONBLOCK and uses fstat to confirm the descriptor is
 * the inode it looked at, starting over for up to kAttempts rounds while the name keeps changing.
 * The OpenInPlace variants only choose the folder descriptor and the name shown in logs. The other
 * functions cover temporary files, private folders and owner and mode checks.
 */
#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"

namespace platform {
namespace {

// A name that another process keeps replacing is given up after a few rounds.
constexpr int kAttempts = 4;

// Restores errno after close, so the caller still sees the error of the call that failed before,
// such as openat's ELOOP in OpenDirBeneath.
void CloseKeepingErrno(int fd) {
  int saved = errno;
  close(fd);
  errno = saved;
}

// Blocking I/O again once a regular file is known to be behind the descriptor.
void ClearNonBlock(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
}

const char* KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISREG(mode)) return "a file with other links";
  return "not a regular file";
}

// "Own" means the name is the file's only link, not who owns it: another user's file with one link
// passes, and a hard link to any file (st_nlink 2) does not.
bool IsOwnRegular(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

// Removes what stands at `name` (not a regular file of its own); false, logged, with errno
// EISDIR, ELOOP or EPERM when it is a folder or the folder of the name does not allow it.
bool RemoveForeign(int dir_fd, const char* name, const struct stat& st, const char* shown) {
  if (S_ISDIR(st.st_mode)) {
    SYSLOG(LOG_ERR, "refusing to write %s: it is a folder", shown);
    errno = EISDIR;
    return false;
  }
  // Only root makes device nodes, so one at the name was put there on purpose; removing it could
  // take a device away from the whole system.
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    SYSLOG(LOG_ERR, "refusing to write %s: it is a device", shown);
    errno = EPERM;
    return false;
  }
  const char* kind = KindOf(st.st_mode);
  // ENOENT from unlinkat means the object is already gone, which counts as removed; the caller's
  // next round then creates the file.
  if (unlinkat(dir_fd, name, 0) != 0 && errno != ENOENT) {
    SYSLOG(LOG_ERR, "refusing to write %s: it is %s and cannot be removed (%s)", shown, kind,
           std::strerror(errno));
    // The unlinkat error goes only to the log; the caller sees ELOOP for a link and EPERM for
    // anything else.
    errno = S_ISLNK(st.st_mode) ? ELOOP : EPERM;
    return false;
  }
  SYSLOG(LOG_WARNING, "%s was %s: removed, a new file takes its place", shown, kind);
  return true;
}

int InPlace(int dir_fd, const char* name, int flags, mode_t mode, const char* shown) {
  // Only the access mode and O_APPEND come from the caller. Creating is done below with O_EXCL,
  // and truncating with ftruncate after the checks, so a file that fails them is never emptied.
  // O_NOFOLLOW makes a link at the name fail with ELOOP, and O_NONBLOCK keeps the open of a FIFO
  // from waiting for a peer.
  const int access = (flags & (O_ACCMODE | O_APPEND)) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW reports a link as a link, so the link is removed rather than its target
    // examined.
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return -1;
      // O_EXCL with O_CREAT fails on any name that exists, a dangling link included.
      int fd = openat(dir_fd, name, access | O_CREAT | O_EXCL, mode);
      if (fd >= 0) {
        ClearNonBlock(fd);
        return fd;
      }
      if (errno == EEXIST) continue;
      return -1;
    }
    // For a hard link (st_nlink 2), one round unlinks the name and the next creates a fresh file,
    // so the other file's content stays as it was. A folder or device ends the call here.
    if (!IsOwnRegular(st)) {
      if (!RemoveForeign(dir_fd, name, st, shown)) return -1;
      continue;
    }
    // No O_CREAT here: if the file vanished since fstatat, the open fails with ENOENT instead of
    // creating something unchecked.
    int fd = openat(dir_fd, name, access);
    if (fd < 0) {
      // Replaced between the look and the open (gone, now a link or a FIFO without a reader).
      if (errno == ENOENT || errno == ELOOP || errno == ENXIO) continue;
      return -1;
    }
    struct stat now {};
    // The descriptor is kept only if it is still a regular file with one link and the same device
    // and inode that fstatat reported, which catches a swap between the look and the open.
    if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_nlink != 1 || now.st_dev != st.st_dev ||
        now.st_ino != st.st_ino) {
      close(fd);
      continue;
    }
    ClearNonBlock(fd);
    if ((flags & O_TRUNC) && ftruncate(fd, 0) != 0) {
      CloseKeepingErrno(fd);
      return -1;
    }
    return fd;
  }
  SYSLOG(LOG_ERR, "refusing to write %s: it keeps being replaced", shown);
  errno = EAGAIN;
  return -1;
}

std::string FolderOf(const std::string& path) {
  // "a/b/c" gives "a/b", "/c" gives "/", and "c" gives ".", so a bare name opens relative to the
  // working folder.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// dir_fd and name are passed through unchanged, and the name is also what the logs show; links in
// any folder part of name are still followed by the kernel.
int OpenInPlaceAt(int dir_fd, const char* name, int flags, mode_t mode) {
  return InPlace(dir_fd, name, flags, mode, name);
}

int OpenInPlace(const std::string& path, int flags, mode_t mode) {
  // The folder is opened without O_NOFOLLOW, so links in the folder part of path are followed;
  // only the last component gets InPlace's checks.
  int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  const std::string leaf = LeafOf(path);
  int fd = InPlace(dir, leaf.c_str(), flags, mode, path.c_str());
  CloseKeepingErrno(dir);
  return fd;
}

bool ClearForRewrite(const std::string& path) {
  struct stat st {};
  // A missing name is already clear and gives true; any other lstat failure gives false.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (IsOwnRegular(st)) return true;
  // A link is removed itself, never its target; a folder or device is left in place and false is
  // returned.
  return RemoveForeign(AT_FDCWD, path.c_str(), st, path.c_str());
}

int OpenRegularForRead(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; O_NOFOLLOW makes a final
  // link fail with ELOOP.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  // A FIFO, device or anything else that is not regular is closed and reported as EINVAL, as is an
  // fstat failure.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  ClearNonBlock(fd);
  return fd;
}

UniqueTemp::UniqueTemp(std::string base) : name_(std::move(base) + ".XXXXXX") {
  // mkostemp replaces the six X in name_ in place, so name() holds the real name afterwards. When
  // it fails, created_ stays false and neither RenameOver nor the destructor touches the name.
  fd_ = mkostemp(name_.data(), O_CLOEXEC);
  created_ = fd_ >= 0;
}

UniqueTemp::~UniqueTemp() {
  if (fd_ >= 0) close(fd_);
  // The temporary file is removed unless it was renamed into place or Release was called.
  if (created_ && !kept_) unlink(name_.c_str());
}

bool UniqueTemp::Close() {
  // fd_ is cleared before close, so a failing close is reported once and the destructor does not
  // close again.
  if (fd_ < 0) return true;
  int fd = fd_;
  fd_ = -1;
  return close(fd) == 0;
}

bool UniqueTemp::RenameOver(const std::string& target) {
  // Closing first makes a close error count as failure. A failed RenameOver leaves kept_ false, so
  // the destructor still removes the temporary file.
  if (!created_ || !Close()) return false;
  // rename replaces whatever entry is at target, a link included, without writing through it.
  if (rename(name_.c_str(), target.c_str()) != 0) return false;
  kept_ = true;
  return true;
}

void UniqueTemp::Release() {
  Close();
  kept_ = true;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // Short writes continue from where they stopped, and EINTR is retried. Any other error returns
    // false with write's errno, possibly after part of the data was written.
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int OpenDirBeneath(const std::string& base, std::string_view rel) {
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // An empty rel returns the descriptor of base itself.
  bool more = !rel.empty();
  while (fd >= 0 && more) {
    size_t slash = rel.find('/');
    // For "share/backup/photo" the rounds open "share", "backup" and "photo"; more turns false on
    // the last part.
    const std::string part(rel.substr(0, slash));
    more = slash != std::string_view::npos;
    if (more) rel.remove_prefix(slash + 1);
    // Empty, "." and ".." parts are refused, so "a//b", "a/" and "a/../b" all fail with EINVAL
    // instead of skipping or leaving a level.
    if (part.empty() || part == "." || part == "..") {
      close(fd);
      errno = EINVAL;
      return -1;
    }
    // O_NOFOLLOW makes a linked folder on the way fail. The previous folder is closed either way,
    // and the loop ends on -1 with openat's errno kept.
    int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    CloseKeepingErrno(fd);
    fd = next;
  }
  return fd;
}

int OpenInPlaceBeneath(const std::string& base, std::string_view rel, int flags, mode_t mode) {
  size_t slash = rel.rfind('/');
  // "photo/.Meta" gives folder "photo" and leaf ".Meta"; a rel without a slash gives an empty
  // folder, for which OpenDirBeneath returns base itself.
  std::string_view folder = slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
  const std::string leaf(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
  // A rel ending in a slash leaves an empty leaf and is refused here, before any folder is opened.
  if (leaf.empty() || leaf == "." || leaf == "..") {
    errno = EINVAL;
    return -1;
  }
  int dir = OpenDirBeneath(base, folder);
  if (dir < 0) return -1;
  const std::string shown = base + "/" + std::string(rel);
  int fd = InPlace(dir, leaf.c_str(), flags, mode, shown.c_str());
  CloseKeepingErrno(dir);
  return fd;
}

bool EnsureOwnDir(const std::string& dir, mode_t mode) {
  struct stat st {};
  bool made = false;
  if (lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return false;
    // Made private first, opened to the mode asked for once it is known to be ours.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // EEXIST means another process made the folder between lstat and mkdir. It then goes through
    // the same checks and is still treated as made here.
    if (lstat(dir.c_str(), &st) != 0) return false;
    made = true;
  }
  if (!S_ISDIR(st.st_mode)) {
    SYSLOG(LOG_ERR, "refusing folder %s: it is not a folder", dir.c_str());
    errno = ENOTDIR;
    return false;
  }
  if (st.st_uid != geteuid()) {
    SYSLOG(LOG_ERR, "refusing folder %s: owned by uid %u", dir.c_str(), static_cast<unsigned>(st.st_uid));
    errno = EPERM;
    return false;
  }
  // A folder that already existed keeps its mode.
  if (!made) return true;
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat now {};
  // The mode is set through a descriptor opened with O_NOFOLLOW, and only if it is still the inode
  // lstat saw. fchmod is not reduced by the umask, so 0755 stays 0755 even under umask 077.
  bool ok =
      fstat(fd, &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev && fchmod(fd, mode) == 0;
  CloseKeepingErrno(fd);
  return ok;
}

bool IsTrustedFile(int fd, const char* what) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  // Passes when owned by the effective user or by root and not writable by others. Group write is
  // not checked, so mode 0664 passes and 0666 fails.
  if ((st.st_uid == geteuid() || st.st_uid == 0) && (st.st_mode & S_IWOTH) == 0) return true;
  SYSLOG(LOG_ERR, "not using %s: owned by uid %u, mode %04o", what, static_cast<unsigned>(st.st_uid),
         static_cast<unsigned>(st.st_mode & 07777));
  return false;
}

Trust CheckTrusted(const std::string& path, bool open_to_all) {
  struct stat st {};
  // Any lstat failure, not only ENOENT, reports kMissing.
  if (lstat(path.c_str(), &st) != 0) return Trust::kMissing;
  const bool owner = st.st_uid == geteuid() || st.st_uid == 0;
  // open_to_all drops only the others-write test. Type, link count and owner are still checked,
  // and lstat makes a link fail the regular-file test.
  const bool closed = open_to_all || (st.st_mode & S_IWOTH) == 0;
  if (IsOwnRegular(st) && owner && closed) return Trust::kTrusted;
  SYSLOG(LOG_ERR, "not using %s: %s, owned by uid %u, mode %04o", path.c_str(),
         S_ISREG(st.st_mode) ? "a regular file" : KindOf(st.st_mode), static_cast<unsigned>(st.st_uid),
         static_cast<unsigned>(st.st_mode & 07777));
  return Trust::kRefused;
}

}  // namespace platform
