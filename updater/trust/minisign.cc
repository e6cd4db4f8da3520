// The minisign key and signature formats, over libsodium's Ed25519 and BLAKE2b.
#include "trust/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace trust {
namespace {

constexpr std::string_view kCommentPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr size_t kCommentMax = 1024;         // minisign's limit on an untrusted comment
constexpr size_t kTrustedCommentMax = 8192;  // and on a trusted comment
constexpr char kAlgLegacy[] = "Ed";
constexpr char kAlgPrehashed[] = "ED";
// Two zero bytes with no terminator, compared with memcmp as a two-byte tag.
constexpr char kKdfNone[2] = {0, 0};
constexpr char kKdfScrypt[] = "Sc";
constexpr char kChecksumAlg[] = "B2";

constexpr size_t kPublicKeyBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr size_t kSignatureBytes = 2 + 8 + crypto_sign_BYTES;
// algorithm, KDF, checksum algorithm, salt, ops and memory limits, key id, key, checksum
constexpr size_t kSecretKeyBytes = 2 + 2 + 2 + 32 + 8 + 8 + 8 + crypto_sign_SECRETKEYBYTES + 32;

// sodium_init returns 0 on first start and 1 when already started, both accepted; each public
// entry point calls it first.
bool Init() { return sodium_init() >= 0; }

// The text split into lines; a final line break ends the last line, "\r" before it is dropped.
std::vector<std::string_view> Lines(std::string_view text) {
  // Trailing lines holding only spaces or tabs are dropped after the split, so blank lines after
  // the last one do not change the count; blank lines in between still count.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Text without a final line break still keeps its last line.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().find_first_not_of(" \t") == std::string_view::npos) lines.pop_back();
  return lines;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Strict Base64 (standard alphabet, padded) of exactly `size` bytes.
bool Decode(std::string_view text, uint8_t* out, size_t size) {
  // With no ignore set, sodium_base642bin stops at any character outside the alphabet; requiring
  // end to reach the text's end refuses such trailing bytes, and len == size refuses short input.
  text = TrimRight(text);
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out, size, text.data(), text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  return len == size && end == text.data() + text.size();
}

std::string Encode(const uint8_t* data, size_t size) {
  // The encoded length includes a terminating NUL, which the resize removes.
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string KeyIdText(const KeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Printed from the last byte to the first: bytes 34 12 00 00 00 00 00 00 give
  // "0000000000001234".
  for (size_t i = id.size(); i-- > 0;) {
    out += kHex[id[i] >> 4];
    out += kHex[id[i] & 15];
  }
  return out;
}

std::string ParsePublicKey(std::string_view text, PublicKey& key) {
  if (!Init()) return "the crypto library does not start";
  auto lines = Lines(text);
  if (lines.size() != 2 || !StartsWith(lines[0], kCommentPrefix)) return "not a minisign public key file";
  uint8_t raw[kPublicKeyBytes];
  // Layout: bytes 0-1 the algorithm, 2-9 the key id, 10-41 the Ed25519 key.
  if (!Decode(lines[1], raw, sizeof raw)) return "public key is not valid Base64 of 42 bytes";
  if (std::memcmp(raw, kAlgLegacy, 2) != 0) return "unknown public key algorithm";
  std::memcpy(key.id.data(), raw + 2, key.id.size());
  std::memcpy(key.key.data(), raw + 10, key.key.size());
  return "";
}

std::string ParseSignature(std::string_view text, Signature& signature) {
  if (!Init()) return "the crypto library does not start";
  auto lines = Lines(text);
  // Unlike the key parsers, this one bounds the untrusted comment line.
  if (lines.size() != 4 || !StartsWith(lines[0], kCommentPrefix) || lines[0].size() > kCommentMax + kCommentPrefix.size())
    return "not a minisign signature file";
  uint8_t raw[kSignatureBytes];
  if (!Decode(lines[1], raw, sizeof raw)) return "signature is not valid Base64 of 74 bytes";
  if (std::memcmp(raw, kAlgPrehashed, 2) == 0)
    signature.prehashed = true;
  else if (std::memcmp(raw, kAlgLegacy, 2) == 0)
    signature.prehashed = false;
  else
    return "unknown signature algorithm";
  std::memcpy(signature.keyId.data(), raw + 2, 8);
  std::memcpy(signature.signature.data(), raw + 10, crypto_sign_BYTES);
  if (!StartsWith(lines[2], kTrustedPrefix)) return "no trusted comment";
  // The comment is kept exactly, trailing spaces included, since the global signature covers these
  // bytes.
  std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  if (comment.size() > kTrustedCommentMax) return "trusted comment too long";
  signature.trustedComment.assign(comment);
  if (!Decode(lines[3], signature.globalSignature.data(), signature.globalSignature.size()))
    return "global signature is not valid Base64 of 64 bytes";
  return "";
}

std::string ParseSecretKey(std::string_view text, SecretKey& key) {
  if (!Init()) return "the crypto library does not start";
  auto lines = Lines(text);
  if (lines.size() != 2 || !StartsWith(lines[0], kCommentPrefix)) return "not a minisign secret key file";
  std::vector<uint8_t> raw(kSecretKeyBytes);
  if (!Decode(lines[1], raw.data(), raw.size())) return "secret key is not valid Base64 of 158 bytes";
  // Offsets: algorithm 0, KDF 2, checksum algorithm 4, salt 6, limits 38 and 46, key id 54, secret
  // key 62, checksum 126.
  const uint8_t* p = raw.data();
  if (std::memcmp(p, kAlgLegacy, 2) != 0 || std::memcmp(p + 4, kChecksumAlg, 2) != 0)
    return "unknown secret key algorithm";
  // Algorithm tags are checked first, so an encrypted key with an unknown algorithm gets the
  // algorithm reason.
  if (std::memcmp(p + 2, kKdfScrypt, 2) == 0) return kEncryptedKey;
  if (std::memcmp(p + 2, kKdfNone, 2) != 0) return "unknown secret key encryption";
  const uint8_t* keynum = p + 2 + 2 + 2 + 32 + 8 + 8;
  const uint8_t* sk = keynum + 8;
  const uint8_t* chk = sk + crypto_sign_SECRETKEYBYTES;
  // minisign leaves the checksum of a key stored without password zero; when one is there, it
  // must match. Either way the secret key's public half must be the one its seed gives.
  uint8_t want[32];
  crypto_generichash_state hs;
  // The checksum is an unkeyed 32-byte BLAKE2b over the algorithm tag, the key id and the 64-byte
  // secret key.
  crypto_generichash_init(&hs, nullptr, 0, sizeof want);
  crypto_generichash_update(&hs, p, 2);
  crypto_generichash_update(&hs, keynum, 8);
  crypto_generichash_update(&hs, sk, crypto_sign_SECRETKEYBYTES);
  crypto_generichash_final(&hs, want, sizeof want);
  // A zero checksum is taken as absent; any other value must equal the computed one, compared in
  // constant time.
  if (!sodium_is_zero(chk, 32) && sodium_memcmp(want, chk, sizeof want) != 0) return "secret key checksum does not match";
  uint8_t pk[crypto_sign_PUBLICKEYBYTES], again[crypto_sign_SECRETKEYBYTES];
  // Rederives the pair from the first 32 bytes as a seed and compares all 64, so both the seed and
  // the stored public half are checked.
  crypto_sign_seed_keypair(pk, again, sk);
  const bool whole = sodium_memcmp(again, sk, sizeof again) == 0;
  sodium_memzero(again, sizeof again);
  if (!whole) return "secret key is damaged";
  std::memcpy(key.id.data(), keynum, 8);
  std::memcpy(key.key.data(), sk, key.key.size());
  sodium_memzero(raw.data(), raw.size());
  return "";
}

namespace {

// What the message signature covers: the message itself, or its BLAKE2b-512.
std::string SignedBytes(bool prehashed, std::string_view message) {
  if (!prehashed) return std::string(message);
  // crypto_generichash_BYTES_MAX is 64, giving an unkeyed BLAKE2b-512.
  std::string digest(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash(reinterpret_cast<uint8_t*>(digest.data()), digest.size(),
                     reinterpret_cast<const uint8_t*>(message.data()), message.size(), nullptr, 0);
  return digest;
}

std::string GlobalBytes(const Signature& s) {
  // The 64 signature bytes followed directly by the trusted comment, with no separator; Sign and
  // Verify both build the global message here, so they agree.
  std::string bytes(reinterpret_cast<const char*>(s.signature.data()), s.signature.size());
  return bytes + s.trustedComment;
}

}  // namespace

std::string Verify(const Signature& signature, const PublicKey& key, std::string_view message) {
  if (!Init()) return "the crypto library does not start";
  // The key id is compared first, so a signature by another key is named by its id rather than
  // failing as a bad signature.
  if (signature.keyId != key.id) return "signed by key " + KeyIdText(signature.keyId) + ", not by key " + KeyIdText(key.id);
  const std::string bytes = SignedBytes(signature.prehashed, message);
  if (crypto_sign_verify_detached(signature.signature.data(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                  bytes.size(), key.key.data()) != 0)
    return "signature verification failed";
  const std::string global = GlobalBytes(signature);
  // The global signature is checked only after the message signature passes, so its reason shows
  // only when the message itself is signed.
  if (crypto_sign_verify_detached(signature.globalSignature.data(), reinterpret_cast<const uint8_t*>(global.data()),
                                  global.size(), key.key.data()) != 0)
    return "trusted comment signature verification failed";
  return "";
}

std::string Sign(const SecretKey& key, std::string_view message, std::string_view trustedComment, bool prehashed) {
  // A line break would split the trusted comment line and the file would no longer parse as four
  // lines; the length limit matches ParseSignature.
  if (!Init() || trustedComment.find_first_of("\r\n") != std::string_view::npos ||
      trustedComment.size() > kTrustedCommentMax)
    return "";
  Signature s;
  s.prehashed = prehashed;
  s.keyId = key.id;
  s.trustedComment.assign(trustedComment);
  const std::string bytes = SignedBytes(prehashed, message);
  if (crypto_sign_detached(s.signature.data(), nullptr, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                           key.key.data()) != 0)
    return "";
  const std::string global = GlobalBytes(s);
  if (crypto_sign_detached(s.globalSignature.data(), nullptr, reinterpret_cast<const uint8_t*>(global.data()),
                           global.size(), key.key.data()) != 0)
    return "";
  // The same 74-byte layout that ParseSignature reads: tag, key id, message signature.
  uint8_t raw[kSignatureBytes];
  std::memcpy(raw, prehashed ? kAlgPrehashed : kAlgLegacy, 2);
  std::memcpy(raw + 2, s.keyId.data(), 8);
  std::memcpy(raw + 10, s.signature.data(), crypto_sign_BYTES);
  // Four lines, each ending in a line break; the untrusted comment text is fixed.
  return std::string(kCommentPrefix) + "signature from minisign secret key\n" + Encode(raw, sizeof raw) + "\n" +
         std::string(kTrustedPrefix) + s.trustedComment + "\n" +
         Encode(s.globalSignature.data(), s.globalSignature.size()) + "\n";
}

KeyFiles KeyPairFromSeed(const std::array<uint8_t, 32>& seed, const KeyId& id) {
  KeyFiles files;
  // When libsodium does not start, both texts are empty.
  if (!Init()) return files;
  uint8_t pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, seed.data());
  uint8_t pub[kPublicKeyBytes];
  std::memcpy(pub, kAlgLegacy, 2);
  std::memcpy(pub + 2, id.data(), 8);
  std::memcpy(pub + 10, pk, sizeof pk);
  files.publicKey = std::string(kCommentPrefix) + "minisign public key " + KeyIdText(id) + "\n" + Encode(pub, sizeof pub) + "\n";

  // Salt and KDF limits stay zero, unused for a key stored without password.
  std::vector<uint8_t> raw(kSecretKeyBytes, 0);
  uint8_t* p = raw.data();
  std::memcpy(p, kAlgLegacy, 2);
  std::memcpy(p + 2, kKdfNone, 2);
  std::memcpy(p + 4, kChecksumAlg, 2);
  uint8_t* keynum = p + 2 + 2 + 2 + 32 + 8 + 8;
  std::memcpy(keynum, id.data(), 8);
  std::memcpy(keynum + 8, sk, sizeof sk);  // checksum left zero, as minisign -W writes it
  files.secretKey = std::string(kCommentPrefix) + "minisign secret key\n" + Encode(raw.data(), raw.size()) + "\n";
  sodium_memzero(sk, sizeof sk);
  return files;
}

}  // namespace trust
