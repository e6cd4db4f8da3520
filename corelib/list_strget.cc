// Formatted text on the heap, for callers that build paths and messages of any length.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"

extern "C" char* NLIBCStrGet(const char* format, ...) {
  if (format == nullptr) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  va_list args;
  va_start(args, format);
  char* text = nullptr;
  const int length = vasprintf(&text, format, args);
  va_end(args);
  if (length < 0) {
    // vasprintf does not tell a failed allocation from a failed conversion.
    NLIBC_ERR_SET(NLIBC_ERR_FORMAT);
    return nullptr;
  }
  return text;
}

extern "C" void NLIBCStrFree(char* text) { std::free(text); }
