// Files the system writes as root in folders that other users can write into (/tmp, the shared
// folders of the data volumes). Nothing planted at a name beforehand -- a link, a FIFO, a device,
// a hard link to another file -- may redirect a write, make root create a file elsewhere, or make
// a write block:
// - files written in place (status files, logs, lock files) are opened without following a link
//   and without blocking, and used only when they are regular files of their own;
// - temporary files get a unique name, created exclusively, never a fixed name;
// - paths on a data volume are walked one component at a time without following links, and
//   modes are set on the open descriptor.
// Functions return a descriptor or 0 on success and -1 with errno set; they log what they refuse.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

// Opens the file `name` in the open folder `dir_fd` for writing in place, without following a
// link and without blocking. `flags` holds the access mode and O_APPEND / O_TRUNC; a missing file
// is created with `mode` (less the umask).
// Anything at the name other than a regular file with a single link -- a link, a FIFO, a socket,
// a hard link to another file -- is removed and replaced by a fresh file when the folder allows
// that; when it does not, or the name is a folder or a device (only root makes those, so it is
// never removed), nothing is opened, the refusal is logged and errno is ELOOP (link), EISDIR
// (folder) or EPERM.
int OpenInPlaceAt(int dir_fd, const char* name, int flags, mode_t mode);

// OpenInPlaceAt for a path whose folder is trusted (opened as it is).
int OpenInPlace(const std::string& path, int flags, mode_t mode);

// For a file in such a folder that the system reads and then replaces whole (temporary file and
// rename): removes whatever stands at `path` other than a regular file with a single link, so
// that the read neither follows a link nor blocks on a FIFO. True when the name is now free or a
// regular file; false (logged, errno as OpenInPlaceAt sets it) when it could not be removed.
bool ClearForRewrite(const std::string& path);

// Opens the existing file `path` for reading without following a link at its last component and
// without blocking on a FIFO; -1 (errno ELOOP, or EINVAL for anything but a regular file) when
// it is not a regular file.
int OpenRegularForRead(const std::string& path);

// A temporary file with a unique name: `base` followed by "." and six random characters, created
// exclusively (O_EXCL never follows a link) with mode 0600. Removed on destruction unless it has
// been renamed into place or released.
class UniqueTemp {
 public:
  explicit UniqueTemp(std::string base);
  ~UniqueTemp();
  UniqueTemp(const UniqueTemp&) = delete;
  UniqueTemp& operator=(const UniqueTemp&) = delete;

  bool created() const { return created_; }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  // Closes the descriptor; false when close reports an error.
  bool Close();
  // Renames the file over `target` (closing it first); false (errno set) when that fails, and
  // the temporary file is then removed on destruction.
  bool RenameOver(const std::string& target);
  // Leaves the file in place for the caller (closing it).
  void Release();

 private:
  std::string name_;
  int fd_ = -1;
  bool created_ = false;
  bool kept_ = false;
};

// Writes all of `data` to `fd`, going on after interruptions and short writes; false (errno set)
// when a write fails.
bool WriteAll(int fd, std::string_view data);

// Opens the folder `rel` below the trusted folder `base`, one component at a time with
// O_NOFOLLOW|O_DIRECTORY: a link at any component is refused (ELOOP, or ENOTDIR), as are empty,
// "." and ".." components (EINVAL). An empty `rel` opens `base` itself.
int OpenDirBeneath(const std::string& base, std::string_view rel);

// Opens the file `rel` below `base` for writing in place: its folders are walked as
// OpenDirBeneath does and the file itself is opened as OpenInPlaceAt does.
int OpenInPlaceBeneath(const std::string& base, std::string_view rel, int flags, mode_t mode);

// Makes sure `dir` is a folder that only this process's user can change entries of: creates it
// with mode `mode` (set exactly) when missing. "Its own" means owned by the effective user (root
// on the appliance); a link, anything but a folder, or a folder owned by someone else is refused
// (false, logged, errno ENOTDIR or EPERM) and must not be used.
bool EnsureOwnDir(const std::string& dir, mode_t mode);

// True when the file open as `fd` can be trusted as input written by the system: owned by the
// effective user or by root, and writable by others not at all. Logs the refusal with `what`.
bool IsTrustedFile(int fd, const char* what);

// Whether the system may trust `path`, a file in such a folder that it reads as its own input:
// it must be a regular file with a single link, owned by the effective user or by root, and not
// writable by others. A file that is writable by every user by design (other programs rely on
// its mode) is checked for its kind and owner only (`open_to_all`). kRefused is logged; the name
// is looked at without following a link.
enum class Trust { kMissing, kTrusted, kRefused };
Trust CheckTrusted(const std::string& path, bool open_to_all = false);

}  // namespace platform
