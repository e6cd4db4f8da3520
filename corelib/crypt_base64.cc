// Base64, standard alphabet with "=" fill and no line breaks.
#include <cstring>

#include "crypt_base64.h"

#include "corelib/nlibc_crypt.h"
#include "corelib/nlibc_err.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a Base64 character, -1 for "=" and -2 for anything else.
int Sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return -1;
  return -2;
}

char result_area[KIVO_BASE64_RESULT_SIZE];

}  // namespace

char* corelib::crypt::Base64EncodeInto(const unsigned char* data, size_t n, char* out) {
  for (size_t i = 0; i < n; i += 3) {
    unsigned b0 = data[i];
    unsigned b1 = i + 1 < n ? data[i + 1] : 0;
    unsigned b2 = i + 2 < n ? data[i + 2] : 0;
    unsigned word = (b0 << 16) | (b1 << 8) | b2;
    *out++ = kAlphabet[(word >> 18) & 63];
    *out++ = kAlphabet[(word >> 12) & 63];
    *out++ = i + 1 < n ? kAlphabet[(word >> 6) & 63] : '=';
    *out++ = i + 2 < n ? kAlphabet[word & 63] : '=';
  }
  return out;
}

extern "C" {

char* KIVOEncodingBase64Encode(const unsigned char* data, int len, int stopAtZero) {
  if ((!data && len > 0) || len < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  memset(result_area, 0, sizeof result_area);
  size_t n = static_cast<size_t>(len);
  if (stopAtZero) {
    // Encoding ends before the first group that begins with a zero byte.
    for (size_t i = 0; i < n; i += 3) {
      if (data[i] == 0) {
        n = i;
        break;
      }
    }
  }
  // The area keeps its terminating zero; a text that would not fit is refused rather than cut.
  if ((n + 2) / 3 * 4 >= sizeof result_area) {
    NLIBC_ERR_SET(NLIBC_ERR_BUFFER_SMALL);
    return nullptr;
  }
  corelib::crypt::Base64EncodeInto(data, n, result_area);
  return result_area;
}

int KIVOEncodingBase64Decode(const char* text, int len, unsigned char* out, int* outLen) {
  if (!text || !out || !outLen || len < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  const size_t capacity = *outLen > 0 ? static_cast<size_t>(*outLen) : static_cast<size_t>(len) / 4 * 3 + 3;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  const size_t n = static_cast<size_t>(len);
  size_t pos = 0;
  size_t written = 0;
  bool ended = false;  // a group with "=" fill ends the data
  while (!ended && pos + 4 <= n) {
    int v[4];
    for (int k = 0; k < 4; ++k) v[k] = Sextet(in[pos + static_cast<size_t>(k)]);
    if (v[0] < 0 || v[1] < 0 || v[0] == -2 || v[1] == -2 || v[2] == -2 || v[3] == -2) break;
    if (v[2] == -1 && v[3] != -1) break;  // "x=y" is not a valid ending
    size_t bytes = v[2] == -1 ? 1 : (v[3] == -1 ? 2 : 3);
    if (written + bytes > capacity) {
      *outLen = static_cast<int>(written);
      NLIBC_ERR_SET(NLIBC_ERR_BUFFER_SMALL);
      return -1;
    }
    unsigned word = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                    (static_cast<unsigned>(v[2] < 0 ? 0 : v[2]) << 6) | static_cast<unsigned>(v[3] < 0 ? 0 : v[3]);
    out[written++] = static_cast<unsigned char>(word >> 16);
    if (bytes > 1) out[written++] = static_cast<unsigned char>(word >> 8);
    if (bytes > 2) out[written++] = static_cast<unsigned char>(word);
    ended = bytes < 3;
    pos += 4;
  }
  *outLen = static_cast<int>(written);
  if (pos != n) {
    NLIBC_ERR_SET(NLIBC_ERR_LINE_FORMAT);
    return -1;
  }
  return 0;
}

}  // extern "C"
