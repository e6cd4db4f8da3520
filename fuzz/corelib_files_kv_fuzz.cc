// Key/value lines: any line parses; a line rewritten with a new value defines the same key and
// reads back that value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corelib/nlibc_file.h"
#include "file_grammar.h"

using namespace corelib::files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // One line as the readers see it.
  std::string_view line = input.substr(0, input.find('\n') == input.npos ? input.size()
                                                                        : input.find('\n') + 1);
  std::string_view text = LineText(line);
  KeyLine parsed = ParseKeyLine(text);

  std::string copy(text);
  int match = NLIBCFileLineKeyMatch(copy.data(), std::string(parsed.key).c_str());
  if (match != (parsed.comment || parsed.key.find('\0') != parsed.key.npos ? 0 : 1)) std::abort();

  for (int flags : {0, NLIBC_LINE_BEGIN, NLIBC_LINE_END, NLIBC_LINE_NOCASE | NLIBC_LINE_END}) {
    NLIBCFileLineMatch(std::string(text).c_str(), "a=", flags);
  }

  // The writer's replacement line: the key as written, then the new value in quotes.
  std::string_view value = input.substr(line.size());
  if (parsed.comment || value.find_first_of(std::string_view("\n\0", 2)) != value.npos) return 0;
  if (parsed.key_as_written.find_first_not_of('=') == std::string_view::npos) return 0;
  std::string rewritten = FormatLine("%s=\"%s\"\n", parsed.key_as_written, value);
  KeyLine again = ParseKeyLine(rewritten);
  if (again.comment || again.key != parsed.key || !again.has_value || again.value != value) {
    std::abort();
  }
  return 0;
}
