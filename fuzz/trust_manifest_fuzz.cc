// The manifest, signature and public key parsers on any bytes. What the manifest parser
// accepts must be sound: every path stays in the folder, no path is listed twice, and writing
// the entries again gives a manifest that parses to the same entries. A parsed signature is
// checked against a fixed key, which must never accept it (the fuzzer cannot forge Ed25519).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "trust/manifest.h"
#include "trust/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::vector<trust::ManifestEntry> entries;
  if (trust::ParseManifest(text, entries).empty()) {
    std::set<std::string> seen;
    std::string again;
    for (const auto& e : entries) {
      if (!trust::SafeRelativePath(e.path) || !seen.insert(e.path).second) abort();
      again += trust::ManifestLine(e);
    }
    std::vector<trust::ManifestEntry> reread;
    if (!trust::ParseManifest(again, reread).empty() || reread.size() != entries.size()) abort();
    for (size_t i = 0; i < entries.size(); ++i)
      if (reread[i].path != entries[i].path || reread[i].size != entries[i].size || reread[i].sha256 != entries[i].sha256)
        abort();
  }

  trust::Signature sig;
  if (trust::ParseSignature(text, sig).empty()) {
    trust::PublicKey key;
    key.id = sig.keyId;
    key.key.fill(0x42);
    if (trust::Verify(sig, key, "MANIFEST").empty()) abort();
  }
  trust::PublicKey pk;
  static_cast<void>(trust::ParsePublicKey(text, pk));
  return 0;
}
