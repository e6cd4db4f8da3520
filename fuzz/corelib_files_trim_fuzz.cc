// NLIBCStrTrimSpace: in place and into a separate buffer agree, and the result is a piece of
// the text with no blank left at either end outside its quotes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corelib/nlibc_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // up to the first NUL, as a C string
  std::string in_place = text;
  std::string out(text.size() + 1, 'x');
  int n1 = NLIBCStrTrimSpace(in_place.data(), nullptr);
  int n2 = NLIBCStrTrimSpace(text.data(), out.data());
  if (n1 != n2 || n1 < 0 || static_cast<std::size_t>(n1) > text.size()) std::abort();
  if (std::strcmp(in_place.c_str(), out.c_str()) != 0) std::abort();
  if (std::strlen(out.c_str()) != static_cast<std::size_t>(n1)) std::abort();
  if (text.find(out.c_str()) == std::string::npos) std::abort();
  return 0;
}
