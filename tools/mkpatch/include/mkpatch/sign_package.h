// Writing a package folder's MANIFEST and signing it, as the release side does (mkpatch, and
// the sandbox appliance builder for its test packages).
#pragma once

#include <string>

namespace mkpatch {

// Writes DIR/MANIFEST (every regular file of the folder). "" or what failed.
std::string WriteManifest(const std::string& dir);

// Signs DIR/MANIFEST with the minisign secret key text `secretKey` (stored without password)
// into DIR/MANIFEST.minisig, with `trustedComment` (empty: minisign's default form). "" or
// what failed; an encrypted key gives trust::kEncryptedKey.
std::string SignManifest(const std::string& dir, const std::string& secretKey, std::string trustedComment,
                         bool prehashed = true);

// Reads the file at `path` whole into `text`. "" or what failed.
std::string ReadWhole(const std::string& path, std::string& text);

}  // namespace mkpatch
