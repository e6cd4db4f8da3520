// Joining a list into one text, and splitting a text into a list.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"
#include "list_block.h"

using namespace corelib::lists;

extern "C" {

// Joins the items into *buf with `sep` between them, growing *buf with realloc when *size is too
// small, and returns the byte count it computed for the buffer. That count includes one separator
// after every item, the last one too, plus the NUL. For example, items "a" and "bc" with sep ","
// give needed = 1 + 2 + 3 = 6, and the text written is "a,bc" followed by zero bytes.
int NLIBCSzListJoin(const NLIBC_SZLIST* list, const char* sep, char** buf, int* size) {
  // A null *buf is accepted only with *size 0, so realloc then acts as malloc.
  if (list == nullptr || sep == nullptr || buf == nullptr || size == nullptr || *size < 0 ||
      (*buf == nullptr && *size != 0)) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // An empty list returns 0 and leaves *buf and *size untouched, so nothing is written, not even a
  // NUL.
  if (list->count == 0) return 0;
  const std::size_t sepLength = std::strlen(sep);
  std::size_t needed = 1;
  for (int i = 0; i < list->count; ++i) needed += std::strlen(Text(list, i)) + sepLength;
  // The total must fit in an int because it is both returned and stored in *size.
  if (needed > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return -1;
  }
  if (static_cast<std::size_t>(*size) < needed) {
    // On failure realloc leaves the old block in place, so *buf stays valid and the caller still
    // owns it.
    char* grown = static_cast<char*>(std::realloc(*buf, needed));
    if (grown == nullptr) {
      NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
      return -1;
    }
    *buf = grown;
    *size = static_cast<int>(needed);
  }
  char* out = *buf;
  // The loop writes no terminator, so zeroing the whole buffer first is what ends the text with a
  // NUL.
  std::memset(out, 0, static_cast<std::size_t>(*size));
  for (int i = 0; i < list->count; ++i) {
    const char* text = Text(list, i);
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    out += length;
    if (i + 1 < list->count) {
      std::memcpy(out, sep, sepLength);
      out += sepLength;
    }
  }
  return static_cast<int>(needed);
}

// Pushes every piece of `text` cut at single delimiter characters, empty pieces included. "a,,b"
// with "," pushes "a", "", "b" and returns 3, and an empty text pushes one empty item. Pieces
// pushed before a failing push stay in the list.
int NLIBCStrSep(const char* text, const char* delims, NLIBC_SZLIST** list) {
  if (text == nullptr || delims == nullptr || list == nullptr || *list == nullptr) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // Split a copy: the text may be an item of this very list, moved when a push grows it.
  const std::string copy(text);
  const std::string_view rest_all(copy);
  int pushed = 0;
  std::size_t start = 0;
  while (true) {
    // `delims` is a set of characters, and any one of them ends a piece.
    const std::size_t end = rest_all.find_first_of(delims, start);
    const std::string part(rest_all.substr(start, end == std::string_view::npos ? end : end - start));
    if (NLIBCSzListPush(list, part.c_str()) < 0) return -1;
    ++pushed;
    if (end == std::string_view::npos) return pushed;
    // Only the one delimiter is skipped, which is why adjacent delimiters and a trailing delimiter
    // each yield an empty piece.
    start = end + 1;
  }
}

}  // extern "C"
