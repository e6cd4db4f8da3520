// The target build's stand-in for the ICU functions: Debian carries no PowerPC build of ICU.
// Upper-casing covers ASCII texts, where it is the same as the full Unicode mapping; any other
// text is refused, as is every case-insensitive order (no collator available).
#include <cstring>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"
#include "list_block.h"
#include "list_unicode.h"

namespace corelib::lists {

std::optional<std::string> Utf8Upper(const char* text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::optional<int> CaseCompare(const char*, const char*) { return std::nullopt; }

std::optional<std::string> CaseSortKey(const char*) { return std::nullopt; }

}  // namespace corelib::lists

extern "C" int NLIBCUnicodeUTF8StrUpper(const char* src, char* dst, int size) {
  if (src == nullptr || dst == nullptr || size <= 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  const auto upper = corelib::lists::Utf8Upper(src);
  if (!upper) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (upper->size() >= static_cast<std::size_t>(size)) {
    NLIBC_ERR_SET(NLIBC_ERR_BUFFER_SMALL);
    return -1;
  }
  std::memcpy(dst, upper->c_str(), upper->size() + 1);
  return static_cast<int>(upper->size());
}
