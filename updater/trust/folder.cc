// Files of a package folder, opened without following links.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "trust/package_check.h"
#include "trust/sha256.h"

namespace trust {

// Walks the path one component at a time, e.g. "a/b.img": openat(dirfd, "a", O_DIRECTORY), then
// openat on that descriptor for "b.img", so a link at any level makes the open fail instead of
// being followed.
int OpenBeneath(int dirfd, const std::string& relative) {
  if (!SafeRelativePath(relative)) {
    errno = EINVAL;
    return -1;
  }
  // The caller's dirfd is never closed here; each intermediate directory is closed right after the
  // next component is opened from it.
  int at = dirfd;
  size_t start = 0;
  for (;;) {
    size_t slash = relative.find('/', start);
    const std::string part = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const bool last = slash == std::string::npos;
    // Only the last component may be a non-directory; O_NONBLOCK keeps a FIFO from blocking the
    // open before fstat rejects it.
    int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
    int fd = openat(at, part.c_str(), flags);
    // Saved because the close below may change errno.
    int e = errno;
    if (at != dirfd) close(at);
    if (fd < 0) {
      errno = e;
      return -1;
    }
    if (last) {
      struct stat st {};
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
      }
      return fd;
    }
    at = fd;
    start = slash + 1;
  }
}

// Size counts the bytes actually read, not what stat reports; after a failed read, digest is left
// as it was and size holds the bytes read so far.
bool HashFd(int fd, Sha256Digest& digest, uint64_t& size) {
  Sha256 hash;
  size = 0;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    hash.Update(buffer, static_cast<size_t>(n));
    size += static_cast<uint64_t>(n);
  }
  digest = hash.Final();
  return true;
}

void ListFiles(int dirfd, const std::string& folder, std::vector<std::string>& files, std::string& bad) {
  int fd = openat(dirfd, folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT && bad.empty()) bad = folder;
    return;
  }
  // On success the DIR owns fd and closedir closes it; only when fdopendir fails must fd be closed
  // by hand.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(fd), closedir);
  if (!dir) {
    close(fd);
    if (bad.empty()) bad = folder;
    return;
  }
  const std::string prefix = folder.empty() ? "" : folder + "/";
  std::vector<std::pair<std::string, bool>> children;
  while (dirent* d = readdir(dir.get())) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // The global ::dirfd is needed because the parameter shadows it; each entry is examined
    // without following links.
    if (fstatat(::dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
      if (bad.empty()) bad = prefix + name;
      continue;
    }
    children.emplace_back(name, S_ISDIR(st.st_mode));
  }
  // Sorting the gathered names before recursing gives name order at every level, with each
  // subfolder expanded in place among the files.
  std::sort(children.begin(), children.end());
  for (const auto& [name, isDir] : children) {
    if (isDir)
      ListFiles(dirfd, prefix + name, files, bad);
    else
      files.push_back(prefix + name);
  }
}

std::string MakeManifest(const std::string& dir, std::string& error) {
  int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    error = dir + ": " + std::strerror(errno);
    return "";
  }
  std::vector<std::string> files;
  std::string bad;
  ListFiles(folder, "", files, bad);
  std::string text;
  // A bad entry stops the loop below before any file is hashed.
  if (!bad.empty()) error = bad + ": a link or not a regular file";
  for (const auto& f : files) {
    if (!error.empty()) break;
    // Only the top-level names are skipped; a nested MANIFEST is hashed like any other file.
    if (f == "MANIFEST" || f == "MANIFEST.minisig") continue;
    ManifestEntry e;
    e.path = f;
    int fd = OpenBeneath(folder, f);
    if (fd < 0 || !SafeRelativePath(f) || !HashFd(fd, e.sha256, e.size)) {
      error = f + ": " + std::strerror(errno);
    } else {
      text += ManifestLine(e);
    }
    if (fd >= 0) close(fd);
  }
  close(folder);
  return error.empty() ? text : "";
}

}  // namespace trust
