/*
 * Keeps one process-wide table from full file path (folder, "/", listed path) to manifest entry:
 * ExpectDigests refills it, ExpectedDigest looks a path up, and ReadDigest::Matches ends a running
 * hash and compares it with the entry. Until ExpectDigests runs, or after ClearExpectedDigests,
 * every lookup misses and Matches passes.
 */
#include "trust/expected.h"

#include <map>

#include "platform/log.h"

namespace trust {
namespace {

std::map<std::string, ManifestEntry>& Table() {
  static std::map<std::string, ManifestEntry> table;
  return table;
}

}  // namespace

void ExpectDigests(const std::string& dir, const std::vector<ManifestEntry>& entries) {
  auto& table = Table();
  table.clear();
  for (const auto& e : entries) table[dir + "/" + e.path] = e;
}

void ClearExpectedDigests() { Table().clear(); }

std::optional<ManifestEntry> ExpectedDigest(const std::string& path) {
  auto it = Table().find(path);
  if (it == Table().end()) return std::nullopt;
  return it->second;
}

bool ReadDigest::Matches() {
  digest_ = hash_.Final();
  auto want = ExpectedDigest(path_);
  // Both size and digest must agree; a path with no entry counts as a match.
  if (!want || (want->sha256 == digest_ && want->size == size_)) return true;
  SYSLOG(LOG_ERR, "[%s] read %llu bytes with SHA-256 %s, the manifest lists %llu bytes with SHA-256 %s", path_.c_str(),
         static_cast<unsigned long long>(size_), DigestHex(digest_).c_str(),
         static_cast<unsigned long long>(want->size), DigestHex(want->sha256).c_str());
  return false;
}

}  // namespace trust
