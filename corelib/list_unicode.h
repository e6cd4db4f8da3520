// UTF-8 upper-casing and the case-insensitive order of string lists (ICU).
#pragma once

#include <optional>
#include <string>

namespace corelib::lists {

// The Unicode upper case of a UTF-8 text; empty when the text is not UTF-8.
std::optional<std::string> Utf8Upper(const char* text);

// A byte string whose byte order (strcmp) is the case-insensitive order of the text; empty
// when the text is not UTF-8 or no collator is available.
std::optional<std::string> CaseSortKey(const char* text);

}  // namespace corelib::lists
