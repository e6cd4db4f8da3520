// Writing a string hash as a section of a configuration file.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"
#include "hash_block.h"

using namespace corelib::hashes;

namespace {

constexpr char kDefaultFormat[] = "%s=%s\n";

// A line format is "%s", then '=', then "%s", then a newline, in this order. It is expanded
// here rather than handed to printf: only "%s" (key, then value) and "%%" may appear, so a
// stray conversion cannot read arguments that are not there.
bool ValidFormat(std::string_view format) {
  int strings = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
    } else if (i + 1 < format.size() && format[i + 1] == 's' && strings < 2) {
      ++strings;
      ++i;
    } else {
      return false;
    }
  }
  const std::size_t first = format.find("%s");
  if (first == std::string_view::npos) return false;
  const std::size_t equals = format.find('=', first + 2);
  if (equals == std::string_view::npos) return false;
  const std::size_t second = format.find("%s", equals + 1);
  if (second == std::string_view::npos) return false;
  return format.find('\n', second + 2) != std::string_view::npos;
}

std::string Expand(std::string_view format, const char* key, const char* value) {
  std::string line;
  const char* next = key;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && format[i + 1] == '%') {
      line += '%';
      ++i;
    } else if (format[i] == '%') {  // "%s": ValidFormat allows nothing else
      line += next;
      next = value;
      ++i;
    } else {
      line += format[i];
    }
  }
  return line;
}

bool Write(FILE* out, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

}  // namespace

extern "C" int NLIBCSzHashToFile(FILE* out, const char* section, const NLIBC_SZHASH* hash,
                                 const char* format) {
  if (out == nullptr) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  const std::string_view lineFormat = format != nullptr ? format : kDefaultFormat;
  if (!ValidFormat(lineFormat)) {
    NLIBC_ERR_SET(NLIBC_ERR_LINE_FORMAT);
    return -1;
  }
  // Appended rather than joined with operator+, which gcc 12's -Wrestrict misreads at -O3.
  if (section != nullptr && !Write(out, std::string("[").append(section).append("]\n"))) {
    NLIBC_ERR_SET(NLIBC_ERR_WRITE);
    return -1;
  }
  int lines = 0;
  if (hash != nullptr) {
    for (int i = 0; i < hash->slots; ++i) {
      const Slot& s = Slots(hash)[i];
      if (!IsLive(s)) continue;
      if (!Write(out, Expand(lineFormat, Base(hash) + s.key, Base(hash) + s.value))) {
        NLIBC_ERR_SET(NLIBC_ERR_WRITE);
        return -1;
      }
      ++lines;
    }
  }
  return lines;
}
