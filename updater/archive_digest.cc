// The system archive's digest beside it on the update volume.
#include "updater/archive_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "platform/safe_file.h"
#include "trust/expected.h"
#include "trust/package_check.h"

namespace {

// SHA-256 of a file on the volume, opened without following a link.
bool HashVolumeFile(const std::string& path, trust::Sha256Digest& digest, uint64_t& size) {
  int fd = platform::OpenRegularForRead(platform::SysPath(path));
  if (fd < 0) return false;
  bool ok = trust::HashFd(fd, digest, size);
  close(fd);
  return ok;
}

}  // namespace

extern "C" int UPDTArchiveDigestRecord(const char* dir, const char* volume, int moved) {
  if (!dir || !volume) return -1;
  const std::string source = std::string(dir) + "/hda1.tgz";
  auto expected = trust::ExpectedDigest(source);
  if (!expected) return 0;
  const std::string vol(volume);
  const std::string digestFile = vol + "/" + paths::kArchiveDigest;
  const std::string name = moved ? "KivoUpgrade.tar.gz" : "KivoUpgrade.tar";
  trust::Sha256Digest digest{}, compressed{};
  uint64_t size = 0, compressedSize = 0;
  // Moved: the archive is the listed file itself. Decompressed: the listed file stays in the
  // package folder and is checked there; the digest recorded is that of the decompressed archive.
  bool ok = HashVolumeFile(vol + "/" + name, digest, size);
  if (ok && moved) {
    compressed = digest;
    compressedSize = size;
  } else if (ok) {
    int folder = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int fd = folder >= 0 ? trust::OpenBeneath(folder, "hda1.tgz") : -1;
    ok = fd >= 0 && trust::HashFd(fd, compressed, compressedSize);
    if (fd >= 0) close(fd);
    if (folder >= 0) close(folder);
  }
  if (!ok) {
    SYSLOG(LOG_ERR, "cannot read %s to check it [%m]", name.c_str());
  } else if (compressed != expected->sha256 || compressedSize != expected->size) {
    SYSLOG(LOG_ERR, "[hda1.tgz] SHA-256 %s, the manifest lists %s", trust::DigestHex(compressed).c_str(),
           trust::DigestHex(expected->sha256).c_str());
    ok = false;
  } else {
    platform::UniqueTemp temp(platform::SysPath(digestFile));
    const std::string line = trust::DigestHex(digest) + "  " + name + "\n";
    ok = temp.created() && write(temp.fd(), line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
         temp.RenameOver(platform::SysPath(digestFile));
    if (!ok) SYSLOG(LOG_ERR, "cannot write %s [%m]", digestFile.c_str());
  }
  if (!ok) unlink(platform::SysPath(digestFile).c_str());
  return ok ? 0 : -1;
}
