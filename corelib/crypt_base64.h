// The Base64 encoder behind KIVOEncodingBase64Encode, for callers that bring their own buffer.
#pragma once

#include <cstddef>

namespace corelib::crypt {

// Writes the Base64 form of `n` bytes (standard alphabet, "=" fill) to `out`: exactly
// (n + 2) / 3 * 4 characters, no terminator. Returns the end of what was written.
char* Base64EncodeInto(const unsigned char* data, size_t n, char* out);

}  // namespace corelib::crypt
