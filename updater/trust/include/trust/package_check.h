// Whether a package folder may be used: its manifest, the signature over it by one of the
// installed keys, and every file the update uses, read without following links.
//
// Policy. With at least one key file installed: the folder must hold MANIFEST and
// MANIFEST.minisig, the signature must be by a trusted key (key id and both signatures), and
// the manifest must match. With no key installed: a folder without MANIFEST is accepted as it
// is; a MANIFEST that is present must still match (a corrupt download is refused the same way).
// "Match": every line parses, every listed path stays in the folder, names a regular file (no
// link on the way) of the listed size and SHA-256, and every file the update uses that is
// present is listed.
#pragma once

#include <string>
#include <vector>

#include "trust/manifest.h"

namespace trust {

struct PackageFiles {
  std::vector<std::string> files;    // relative names of the files the update uses when present
  std::vector<std::string> folders;  // folders each of whose files the update uses ("packages")
};

enum class Verdict {
  kAccepted,    // signed and matching, or (no key installed) matching or without manifest
  kNotSigned,   // a key is installed and the signature is missing or not by a trusted key
  kNoMatch,     // the folder does not match its manifest
};

struct CheckResult {
  Verdict verdict = Verdict::kAccepted;
  std::string file;    // the file the refusal is about
  std::string reason;  // why
  bool keysInstalled = false;
  bool hasManifest = false;
  std::string keyId;           // of the key that signed (when signed)
  std::string trustedComment;  // of the signature (when signed)
  std::vector<ManifestEntry> entries;
};

// Checks the folder `dir` (a path to open as it is) against the keys "*.pub" in `keysDir`.
CheckResult CheckPackage(const std::string& dir, const PackageFiles& used, const std::string& keysDir);

// Opens `relative` under the directory `dirfd` one component at a time, following no link;
// the result must be a regular file (opened read-only, non-blocking so a FIFO cannot hang it).
// The descriptor, or -1 with errno set (ELOOP for a link, EINVAL for another kind of file).
int OpenBeneath(int dirfd, const std::string& relative);

// Appends the regular files below `folder` (relative to `dirfd`; "" for the folder itself),
// recursively and in name order, to `files` as relative paths. A missing folder adds nothing;
// the first entry that is neither a regular file nor a folder (a link, a FIFO, ...) or cannot be
// read is named in `bad` (when it is still empty).
void ListFiles(int dirfd, const std::string& folder, std::vector<std::string>& files, std::string& bad);

// The manifest text of every regular file below the folder `dir` except MANIFEST and
// MANIFEST.minisig. "" with `error` set when a file is a link or cannot be read.
std::string MakeManifest(const std::string& dir, std::string& error);

// SHA-256 and size of what is read from `fd` to its end. false when a read fails.
bool HashFd(int fd, Sha256Digest& digest, uint64_t& size);

}  // namespace trust
