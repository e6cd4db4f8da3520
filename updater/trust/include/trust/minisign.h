// The minisign formats: public keys, unencrypted secret keys and signature files, as the
// `minisign` tool writes and reads them, and Ed25519 signing and verification over them.
//
// A public key file is an untrusted comment line and one Base64 line of "Ed", the 8-byte key
// id and the 32-byte Ed25519 key. A signature file is an untrusted comment line, one Base64 line
// of the algorithm ("Ed": the signature is over the message; "ED": over its BLAKE2b-512), the key
// id and the 64-byte signature, a "trusted comment: " line and one Base64 line holding the
// global signature over the signature bytes followed by the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace trust {

using KeyId = std::array<uint8_t, 8>;

struct PublicKey {
  KeyId id{};
  std::array<uint8_t, 32> key{};
};

struct SecretKey {
  KeyId id{};
  std::array<uint8_t, 64> key{};  // Ed25519 secret key (seed and public key)
};

struct Signature {
  bool prehashed = false;  // "ED": the signature is over BLAKE2b-512 of the message
  KeyId keyId{};
  std::array<uint8_t, 64> signature{};
  std::string trustedComment;
  std::array<uint8_t, 64> globalSignature{};
};

// Each parser returns "" on success, else why the text was refused.
std::string ParsePublicKey(std::string_view text, PublicKey& key);
std::string ParseSignature(std::string_view text, Signature& signature);
// Only keys stored without a password (minisign -G -W); an encrypted key is refused with a
// reason that names it as such (see kEncryptedKey).
std::string ParseSecretKey(std::string_view text, SecretKey& key);
inline constexpr char kEncryptedKey[] = "the secret key is encrypted with a password";

// "" when `signature` is a valid signature of `message` by `key` (key ids equal, message
// signature and global signature both valid), else the reason.
std::string Verify(const Signature& signature, const PublicKey& key, std::string_view message);

// The signature file of `message` (prehashed "ED", or legacy "Ed"), with `trustedComment`.
// "" when the trusted comment holds a line break or the key does not sign.
std::string Sign(const SecretKey& key, std::string_view message, std::string_view trustedComment,
                 bool prehashed = true);

// The texts of the key files of a key pair made from a 32-byte seed (deterministic: test keys).
struct KeyFiles {
  std::string publicKey;
  std::string secretKey;  // unencrypted
};
KeyFiles KeyPairFromSeed(const std::array<uint8_t, 32>& seed, const KeyId& id);

// The key id as minisign prints it: 16 upper-case hex digits of the little-endian number.
std::string KeyIdText(const KeyId& id);

}  // namespace trust
