// Reading the share configuration file in one pass: sections with their entries (for share
// records) and their lines (for the reserved sections, stored as they are).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace records {

struct ConfSection {
  std::string name;                                          // as written between the brackets
  std::vector<std::string> lines;                            // non-blank body lines, trimmed
  std::vector<std::pair<std::string, std::string>> entries;  // key=value lines, trimmed, unquoted

  // The value of the last entry of `key`, or null.
  const char* Get(std::string_view key) const;
};

// Sections in file order. Header, entry and trimming rules are those of the section files: a
// header line starts with '[' and its last non-blank character is ']'; lines before the first
// header belong to no section. A section whose name (any case) came before continues that one:
// one section per name, in the order of first appearance, named as first written.
std::vector<ConfSection> ParseShareConf(std::string_view text);

}  // namespace records
