#include "partition_line.h"

#include <cstdlib>
#include <string>

namespace storage {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Next field: skips blanks, takes the word; the word must be followed by a blank or a tab.
bool NextField(std::string_view line, size_t& pos, std::string& field) {
  while (pos < line.size() && Blank(line[pos])) ++pos;
  size_t start = pos;
  while (pos < line.size() && !Blank(line[pos]) && line[pos] != '\n') ++pos;
  if (pos >= line.size() || !Blank(line[pos]) || pos == start) return false;
  field.assign(line.substr(start, pos - start));
  return true;
}

}  // namespace

bool ParsePartitionLine(std::string_view line, uint64_t* start, int64_t* size, uint32_t* type) {
  size_t pos = 0;
  while (pos < line.size() && !Blank(line[pos])) ++pos;
  std::string s, n, t;
  if (!NextField(line, pos, s) || !NextField(line, pos, n) || !NextField(line, pos, t)) return false;
  *start = std::strtoull(s.c_str(), nullptr, 10);
  *size = std::strtoll(n.c_str(), nullptr, 10);
  *type = static_cast<uint32_t>(std::strtoul(t.c_str(), nullptr, 16));
  return true;
}

}  // namespace storage
