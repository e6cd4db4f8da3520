// The package manifest "MANIFEST": one line per file of the package folder,
// "<sha256 hex>  <size>  <relative path>", in the order the release tool wrote them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trust {

using Sha256Digest = std::array<uint8_t, 32>;

struct ManifestEntry {
  Sha256Digest sha256{};
  uint64_t size = 0;
  std::string path;  // relative to the package folder, '/' between components
};

// Longest manifest accepted: far more than any package needs, so a huge file is refused
// before it is read into memory.
inline constexpr size_t kManifestMaxBytes = 1 << 20;
inline constexpr size_t kManifestPathMax = 1024;

// Parses the whole manifest. "" and `entries` filled, or the reason with the offending line:
// a line that does not have the form above, a path that is not a plain relative path (see
// SafeRelativePath), a path listed twice, an empty manifest.
std::string ParseManifest(std::string_view text, std::vector<ManifestEntry>& entries);

// A path that stays inside the folder by its text alone: relative, at most kManifestPathMax
// characters, no empty, "." or ".." component, no control characters or backslash.
bool SafeRelativePath(std::string_view path);

// One manifest line, with its line break.
std::string ManifestLine(const ManifestEntry& entry);

std::string DigestHex(const Sha256Digest& digest);

}  // namespace trust
