// The digests a checked manifest promises, for the steps that read the package's files later:
// the flash copy hashes each image as it writes it, the package move hashes the system archive.
// A file the manifest does not list (or a run without manifest) has no expected digest.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "trust/manifest.h"
#include "trust/sha256.h"

namespace trust {

// Replaces the expected digests by those of `entries`, for the files under the folder `dir`.
void ExpectDigests(const std::string& dir, const std::vector<ManifestEntry>& entries);
void ClearExpectedDigests();

// What the manifest says of the file at `path` (the folder as given above, "/", the listed path).
std::optional<ManifestEntry> ExpectedDigest(const std::string& path);

// The bytes one copy of a file reads, hashed as they go by.
class ReadDigest {
 public:
  explicit ReadDigest(std::string path) : path_(std::move(path)) {}
  void Update(const void* data, size_t size) {
    hash_.Update(data, size);
    size_ += size;
  }
  // True when the manifest says nothing of the file or lists exactly the bytes seen; else
  // logs the file, what was read and what was expected, and returns false. Call once.
  bool Matches();
  // The digest of what was read (after Matches).
  const Sha256Digest& digest() const { return digest_; }

 private:
  std::string path_;
  Sha256 hash_;
  uint64_t size_ = 0;
  Sha256Digest digest_{};
};

}  // namespace trust
