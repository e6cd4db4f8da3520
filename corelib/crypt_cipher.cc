// The reversible password cipher (a three-table rotor machine) and the current stored form.
#include <crypt.h>
#include <syslog.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "crypt_base64.h"

#include "corelib/nlibc_crypt.h"
#include "corelib/nlibc_err.h"
#include "platform/log.h"

namespace {

// The key is 12 hash characters plus one zero byte, and that zero still takes part in both the
// seed fold and the per-step additions in BuildRotor.
constexpr int kKeySize = 13;
// Seed start and generator constants of the table shuffle. Changing any of them makes every
// stored password unreadable.
constexpr uint32_t kSeedStart = 123;
constexpr uint32_t kSeedMultiplier = 5;
constexpr uint32_t kRandomModulus = 65521;

// The three tables are built fresh from the key on every KIVOBufCrypt call, and forward and
// inverse undo each other.
struct Rotor {
  std::array<uint8_t, 256> forward;  // the rotor permutation
  std::array<uint8_t, 256> inverse;  // its inverse
  // Each byte is paired with a different byte, so applying reflector twice gives back the original
  // value and no byte maps to itself.
  std::array<uint8_t, 256> reflector;  // pairs every byte with another one
};

// The 13-byte key: the first 12 characters of crypt(3)'s DES hash of the key text, and a zero.
std::optional<std::array<uint8_t, kKeySize>> DeriveKey() {
  char text[64];
  char salt[3];
  if (NLIBCryptKeyMaterialGet(text, sizeof text, salt, sizeof salt) != 0) return std::nullopt;
  crypt_data data{};
  const char* hash = crypt_r(text, salt, &data);
  explicit_bzero(text, sizeof text);
  if (!hash || strlen(hash) < kKeySize - 1 || hash[0] == '*') {
    explicit_bzero(&data, sizeof data);
    return std::nullopt;
  }
  std::array<uint8_t, kKeySize> key{};
  memcpy(key.data(), hash, kKeySize - 1);
  explicit_bzero(&data, sizeof data);
  return key;
}

Rotor BuildRotor(const std::array<uint8_t, kKeySize>& key) {
  Rotor r{};
  uint32_t seed = kSeedStart;
  // Every key byte is folded into the seed, and uint32_t arithmetic wraps modulo 2^32.
  for (uint32_t i = 0; i < kKeySize; ++i) seed = seed * key[i] + i;
  std::array<bool, 256> paired{};
  for (int i = 0; i < 256; ++i) r.forward[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  // This is a Fisher–Yates shuffle run from the top: step i fixes position k = 255 - i by swapping
  // it with some position in 0..k.
  for (uint32_t i = 0; i < 256; ++i) {
    seed = kSeedMultiplier * seed + key[i % kKeySize];
    uint32_t random = seed % kRandomModulus;
    const uint32_t k = 255 - i;
    // The low 8 bits choose the swap partner; for example, with i = 0 and k = 255 the partner is
    // (random & 0xFF) % 256. The next 8 bits are kept for the pairing choice.
    uint32_t ic = (random & 0xFF) % (k + 1);
    random >>= 8;
    std::swap(r.forward[k], r.forward[ic]);
    if (paired[k]) continue;
    // k is unpaired, and so is an odd number of the bytes below it: pair k with one of them.
    ic = (random & 0xFF) % k;
    while (paired[ic]) ic = (ic + 1) % k;
    // The probe above only searches upward below k, wrapping around, and it always stops. Bytes
    // are paired off two at a time and all bytes above k are already paired, so an odd number of
    // unpaired bytes is always left below k.
    r.reflector[k] = static_cast<uint8_t>(ic);
    r.reflector[ic] = static_cast<uint8_t>(k);
    paired[k] = paired[ic] = true;
  }
  // Fills inverse so that inverse[forward[i]] == i for every i.
  for (int i = 0; i < 256; ++i) r.inverse[r.forward[static_cast<size_t>(i)]] = static_cast<uint8_t>(i);
  return r;
}

}  // namespace

extern "C" {

// Running this twice with the same key gives back the input, so one function both encrypts and
// decrypts. Because the reflector has no fixed points, no output byte ever equals its input byte.
// in may equal out, since each byte is read before it is written.
int KIVOBufCrypt(const unsigned char* in, unsigned char* out, int len) {
  if (len == 0) return 0;
  if (!in || !out || len < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  auto key = DeriveKey();
  if (!key) {
    NLIBC_ERR_SET(NLIBC_ERR_READ);
    return -1;
  }
  // The derived key is wiped as soon as the tables have been built.
  const Rotor r = BuildRotor(*key);
  explicit_bzero(key->data(), key->size());
  // fast moves forward with every byte, and slow moves only when fast wraps around; for example,
  // byte 256 is processed with fast = 0 and slow = 1.
  uint8_t fast = 0;
  uint8_t slow = 0;
  for (int i = 0; i < len; ++i) {
    const size_t idx = static_cast<size_t>(i);
    // The uint8_t casts make every offset addition and subtraction wrap modulo 256.
    uint8_t b = r.forward[static_cast<uint8_t>(in[idx] + fast)];
    b = r.reflector[static_cast<uint8_t>(b + slow)];
    b = static_cast<uint8_t>(r.inverse[static_cast<uint8_t>(b - slow)] - fast);
    out[idx] = b;
    if (++fast == 0) ++slow;
  }
  return 0;
}

int KIVOStrCrypt(const char* text, char* out, int size) {
  if (!text || !out || size <= 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  const size_t len = strlen(text);
  // size must be larger than the text length to leave room for the terminator. A nonzero input
  // byte can still encrypt to zero, so out may contain zero bytes before out[len].
  if (len >= static_cast<size_t>(size)) {
    platform::Log(LOG_ERR, "%s %s(%d): iLen is not enough!!", __FILE_NAME__, __func__, __LINE__);
    NLIBC_ERR_SET(NLIBC_ERR_BUFFER_SMALL);
    return -1;
  }
  if (KIVOBufCrypt(reinterpret_cast<const unsigned char*>(text), reinterpret_cast<unsigned char*>(out),
                   static_cast<int>(len)) != 0)
    return -1;
  out[len] = '\0';
  return 0;
}

char* NLIBCryptSzEncrypt(const char* plain, char* out, int size) {
  if (!plain) {
    SYSLOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", "((void *)0) != szPlain", 0);
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  if (!out) {
    SYSLOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", "((void *)0) != szOut", 0);
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  const size_t len = strlen(plain);
  // Space for the Base64 text plus the terminator; for example, a 5-character text needs 8
  // characters plus 1.
  const size_t needed = (len + 2) / 3 * 4 + 1;
  if (size <= 0 || static_cast<size_t>(size) < needed) {
    NLIBC_ERR_SET(NLIBC_ERR_BUFFER_SMALL);
    return nullptr;
  }
  // Base64EncodeInto writes no terminator, so the zero fill here is what ends the string.
  memset(out, 0, static_cast<size_t>(size));
  std::vector<unsigned char> bytes;
  try {
    bytes.resize(len);
  } catch (const std::bad_alloc&) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  if (KIVOBufCrypt(reinterpret_cast<const unsigned char*>(plain), bytes.data(), static_cast<int>(len)) != 0)
    return nullptr;
  // Encoded here rather than in the shared 3072-byte area, so a long text is not limited by it.
  corelib::crypt::Base64EncodeInto(bytes.data(), len, out);
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
  return out;
}

char* NLIBCryptSzDecrypt(const char* encoded, char* out, int size) {
  if (!encoded) {
    SYSLOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", "((void *)0) != szEncrypted", 0);
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  if (!out) {
    SYSLOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", "((void *)0) != szOut", 0);
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  const size_t len = strlen(encoded);
  // For example, an 8-character encoding needs (11 / 4) * 3 + 1 = 7 bytes.
  const size_t needed = (len + 3) / 4 * 3 + 1;
  if (size <= 0 || static_cast<size_t>(size) < needed) {
    NLIBC_ERR_SET(NLIBC_ERR_BUFFER_SMALL);
    return nullptr;
  }
  memset(out, 0, static_cast<size_t>(size));
  // The decoder is limited to size - 1 bytes so that one byte stays free for the terminator. On
  // return it holds the number of bytes actually decoded.
  int decoded = size - 1;
  if (KIVOEncodingBase64Decode(encoded, static_cast<int>(len), reinterpret_cast<unsigned char*>(out), &decoded) != 0) {
    // Any decode failure, including a full buffer, is reported as a format error.
    if (NLIBCErrGet() != NLIBC_ERR_LINE_FORMAT) NLIBC_ERR_SET(NLIBC_ERR_LINE_FORMAT);
    memset(out, 0, static_cast<size_t>(size));
    return nullptr;
  }
  auto* bytes = reinterpret_cast<unsigned char*>(out);
  // Decrypting is the same transform applied to the decoded bytes in place.
  if (KIVOBufCrypt(bytes, bytes, decoded) != 0) {
    memset(out, 0, static_cast<size_t>(size));
    return nullptr;
  }
  out[decoded] = '\0';
  return out;
}

}  // extern "C"
