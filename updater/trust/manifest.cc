// Parsing and writing the package manifest.
#include "trust/manifest.h"

#include <charconv>
#include <set>

namespace trust {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two hex digits per byte, high nibble first: "a0" gives 0xa0; any length but 64 is refused.
bool ParseDigest(std::string_view hex, Sha256Digest& digest) {
  if (hex.size() != 64) return false;
  for (size_t i = 0; i < digest.size(); ++i) {
    int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    digest[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

bool ParseSize(std::string_view text, uint64_t& size) {
  // A leading zero is refused except for "0" itself, so each size has one spelling; 20 digits is
  // the length of the largest uint64_t, and from_chars reports a 20-digit value above it as out of
  // range.
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
  return ec == std::errc() && end == text.data() + text.size();
}

// "<64 hex>  <decimal size>  <path>"
bool ParseLine(std::string_view line, ManifestEntry& entry) {
  // 70 is the shortest line: 64 digest characters, two spaces, one size digit, two spaces and a
  // one-character path.
  if (line.size() < 64 + 2 + 1 + 2 + 1 || line.substr(64, 2) != "  ") return false;
  if (!ParseDigest(line.substr(0, 64), entry.sha256)) return false;
  std::string_view rest = line.substr(66);
  // Size digits hold no space, so the first double space ends the size and the path after it may
  // itself contain spaces.
  size_t gap = rest.find("  ");
  if (gap == std::string_view::npos || !ParseSize(rest.substr(0, gap), entry.size)) return false;
  std::string_view path = rest.substr(gap + 2);
  if (!SafeRelativePath(path)) return false;
  entry.path.assign(path);
  return true;
}

}  // namespace

bool SafeRelativePath(std::string_view path) {
  // Bytes from 0x80 up pass, so non-ASCII names are allowed; "a//b" fails on its empty component.
  if (path.empty() || path.size() > kManifestPathMax || path.front() == '/') return false;
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '\\') return false;
  }
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::string ParseManifest(std::string_view text, std::vector<ManifestEntry>& entries) {
  entries.clear();
  if (text.size() > kManifestMaxBytes) return "manifest larger than " + std::to_string(kManifestMaxBytes) + " bytes";
  if (!text.empty() && text.back() != '\n') return "manifest does not end with a line break";
  std::set<std::string_view> seen;
  size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The text is known to end with a line break, so nl is never npos here.
    text.remove_prefix(nl + 1);
    ManifestEntry entry;
    // A CRLF line fails here, since the carriage return is a control character that
    // SafeRelativePath refuses in the path.
    if (!ParseLine(line, entry)) return "manifest line " + std::to_string(lineNo) + " does not parse";
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) return "manifest is empty";
  // Duplicates are sought only once entries has stopped growing, because seen holds views into the
  // entries' own strings.
  for (const auto& e : entries)
    if (!seen.insert(e.path).second) return "manifest lists " + e.path + " twice";
  return "";
}

std::string DigestHex(const Sha256Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string ManifestLine(const ManifestEntry& entry) {
  return DigestHex(entry.sha256) + "  " + std::to_string(entry.size) + "  " + entry.path + "\n";
}

}  // namespace trust
