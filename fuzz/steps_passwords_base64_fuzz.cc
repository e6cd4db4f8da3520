// Any text decodes without harm; any bytes encode and decode back; any text round-trips through
// the password cipher's stored form.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corelib/nlibc_crypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);

  // Decoding arbitrary text stays inside the given capacity.
  std::vector<unsigned char> out(size / 4 * 3 + 3);
  int outLen = static_cast<int>(out.size());
  KIVOEncodingBase64Decode(text.data(), static_cast<int>(size), out.data(), &outLen);
  if (outLen < 0 || static_cast<size_t>(outLen) > out.size()) abort();

  // Encoding then decoding gives the bytes back.
  if (const char* enc = KIVOEncodingBase64Encode(data, static_cast<int>(size), 0)) {
    std::vector<unsigned char> back(size + 3);
    int backLen = static_cast<int>(back.size());
    if (KIVOEncodingBase64Decode(enc, static_cast<int>(strlen(enc)), back.data(), &backLen) != 0) abort();
    if (static_cast<size_t>(backLen) != size || memcmp(back.data(), data, size) != 0) abort();
  }

  // The stored form of a text decrypts to the text; arbitrary stored text never overflows.
  const std::string plain = text.substr(0, text.find('\0'));
  std::vector<char> stored((plain.size() + 2) / 3 * 4 + 1);
  if (!NLIBCryptSzEncrypt(plain.c_str(), stored.data(), static_cast<int>(stored.size()))) abort();
  std::vector<char> again(plain.size() + 4);
  if (!NLIBCryptSzDecrypt(stored.data(), again.data(), static_cast<int>(again.size()))) abort();
  if (plain != again.data()) abort();
  std::vector<char> any(plain.size() / 4 * 3 + 4);
  NLIBCryptSzDecrypt(plain.c_str(), any.data(), static_cast<int>(any.size()));
  return 0;
}
