// The package check: keys, signature, manifest, and the files the update uses.
#include "trust/package_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "trust/minisign.h"

namespace trust {
namespace {

constexpr char kManifest[] = "MANIFEST";
constexpr char kSignature[] = "MANIFEST.minisig";
constexpr size_t kSignatureMaxBytes = 16384;  // comments included, as minisign bounds them
constexpr size_t kKeyMaxBytes = 4096;

// Owns one descriptor and closes it at scope end, so every early return from CheckPackage releases
// what it opened; copying is forbidden to keep a single owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Wording for the errno values OpenBeneath leaves: EINVAL there means a non-regular file or a path
// SafeRelativePath refuses.
std::string ErrnoText(int e) {
  if (e == ELOOP) return "is a link";
  if (e == ENOTDIR) return "lies below a link or a file, not a folder";
  if (e == EINVAL) return "is not a regular file";
  return std::strerror(e);
}

// Reads a small file whole; "" for success, else the reason (too large, unreadable).
std::string ReadSmall(int fd, size_t max, std::string& out) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  // The stat size refuses an oversized file before reading; the check after each chunk also
  // catches a file that grows or whose reported size is smaller than its content.
  if (static_cast<uint64_t>(st.st_size) > max) return "larger than " + std::to_string(max) + " bytes";
  out.clear();
  char buffer[16384];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return "";
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    out.append(buffer, static_cast<size_t>(n));
    if (out.size() > max) return "larger than " + std::to_string(max) + " bytes";
  }
}

struct NamedKey {
  std::string file;
  PublicKey key;
};

// The installed keys; `any` tells whether a key file exists at all (also one that does not
// parse: a damaged key must not turn the check off).
std::vector<NamedKey> LoadKeys(const std::string& keysDir, bool& any) {
  std::vector<NamedKey> keys;
  any = false;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(keysDir.c_str()), closedir);
  if (!dir) return keys;
  std::vector<std::string> names;
  while (dirent* d = readdir(dir.get())) {
    std::string name = d->d_name;
    // A name must have something before ".pub"; a file named just ".pub" is ignored.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pub") == 0) names.push_back(name);
  }
  // Sorted so keys are tried in a fixed order whatever order readdir returns.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    any = true;
    Fd fd(openat(dirfd(dir.get()), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    std::string text;
    NamedKey k{name, {}};
    struct stat st {};
    // A key file that cannot be opened as a regular file, is too large or does not parse is left
    // out, but any is still true.
    if (fd.ok() && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && ReadSmall(fd.get(), kKeyMaxBytes, text).empty() &&
        ParsePublicKey(text, k.key).empty())
      keys.push_back(std::move(k));
  }
  return keys;
}

// Moves r out, leaving the caller's result empty, so it is only used as the value of a return.
CheckResult Refuse(CheckResult& r, Verdict v, std::string file, std::string reason) {
  r.verdict = v;
  r.file = std::move(file);
  r.reason = std::move(reason);
  return std::move(r);
}

}  // namespace

CheckResult CheckPackage(const std::string& dir, const PackageFiles& used, const std::string& keysDir) {
  CheckResult r;
  const std::vector<NamedKey> keys = LoadKeys(keysDir, r.keysInstalled);
  Fd folder(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Without an openable folder: kNotSigned when keys are installed, else kNoMatch.
  if (!folder.ok())
    return Refuse(r, r.keysInstalled ? Verdict::kNotSigned : Verdict::kNoMatch, dir, std::strerror(errno));

  // The manifest and its signature.
  std::string manifest;
  Fd manifestFd(OpenBeneath(folder.get(), kManifest));
  if (!manifestFd.ok()) {
    // A manifest that is a link or not a regular file is refused as kNoMatch even when no key is
    // installed.
    if (errno != ENOENT) return Refuse(r, Verdict::kNoMatch, kManifest, ErrnoText(errno));
    if (r.keysInstalled) return Refuse(r, Verdict::kNotSigned, kManifest, "missing");
    // Accepted with hasManifest false and no entries.
    return r;  // no key, no manifest: the package is taken as it is
  }
  r.hasManifest = true;
  if (std::string why = ReadSmall(manifestFd.get(), kManifestMaxBytes, manifest); !why.empty())
    return Refuse(r, Verdict::kNoMatch, kManifest, why);

  // The signature covers the raw manifest bytes and is checked before parsing, so with keys
  // installed only signed text is parsed.
  if (r.keysInstalled) {
    Fd sigFd(OpenBeneath(folder.get(), kSignature));
    if (!sigFd.ok()) return Refuse(r, Verdict::kNotSigned, kSignature, errno == ENOENT ? "missing" : ErrnoText(errno));
    std::string text;
    if (std::string why = ReadSmall(sigFd.get(), kSignatureMaxBytes, text); !why.empty())
      return Refuse(r, Verdict::kNotSigned, kSignature, why);
    Signature sig;
    if (std::string why = ParseSignature(text, sig); !why.empty())
      return Refuse(r, Verdict::kNotSigned, kSignature, why);
    // Several installed keys may share an id; the first that verifies wins, and otherwise why
    // keeps the reason from the last one tried, or this text when none has the id.
    std::string why = "signed by key " + KeyIdText(sig.keyId) + ", which is not installed";
    bool good = false;
    for (const auto& k : keys) {
      if (k.key.id != sig.keyId) continue;
      why = Verify(sig, k.key, manifest);
      if (why.empty()) {
        good = true;
        break;
      }
    }
    if (!good) return Refuse(r, Verdict::kNotSigned, kSignature, why);
    r.keyId = KeyIdText(sig.keyId);
    r.trustedComment = sig.trustedComment;
  }

  if (std::string why = ParseManifest(manifest, r.entries); !why.empty())
    return Refuse(r, Verdict::kNoMatch, kManifest, why);
  // Pointers into r.entries stay valid, since the vector is not changed after ParseManifest.
  std::map<std::string, const ManifestEntry*> listed;
  for (const auto& e : r.entries) {
    listed[e.path] = &e;
    Fd fd(OpenBeneath(folder.get(), e.path));
    if (!fd.ok()) return Refuse(r, Verdict::kNoMatch, e.path, ErrnoText(errno));
    Sha256Digest digest;
    uint64_t size = 0;
    if (!HashFd(fd.get(), digest, size)) return Refuse(r, Verdict::kNoMatch, e.path, std::strerror(errno));
    // Size is compared before the digest, so a truncated file is reported by its size.
    if (size != e.size)
      return Refuse(r, Verdict::kNoMatch, e.path,
                    "size " + std::to_string(size) + ", manifest says " + std::to_string(e.size));
    if (digest != e.sha256)
      return Refuse(r, Verdict::kNoMatch, e.path,
                    "SHA-256 " + DigestHex(digest) + ", manifest says " + DigestHex(e.sha256));
  }

  // Every file the update uses that is there must be listed (and so was checked above).
  std::vector<std::string> present;
  std::string bad;
  for (const auto& f : used.files) {
    struct stat st {};
    // A used file that fstatat cannot reach is treated as absent and skipped; only its last
    // component is examined without following links.
    if (fstatat(folder.get(), f.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) return Refuse(r, Verdict::kNoMatch, f, "is a link");
    present.push_back(f);
  }
  // Used folders are expanded recursively; a missing folder adds nothing.
  for (const auto& f : used.folders) ListFiles(folder.get(), f, present, bad);
  if (!bad.empty()) return Refuse(r, Verdict::kNoMatch, bad, "is a link or not a regular file");
  // Files in the folder that the update does not use need not be listed; a present file that is
  // listed was already hashed above.
  for (const auto& f : present)
    if (!listed.count(f)) return Refuse(r, Verdict::kNoMatch, f, "not listed in the manifest");
  return r;
}

}  // namespace trust
