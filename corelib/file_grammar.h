// The line grammar shared by the key/value and section file functions.
#pragma once

#include <string>
#include <string_view>

namespace corelib::files {

inline constexpr std::string_view kBlanks = " \t\r\n";

// Surrounding blanks removed, then one pair of surrounding double quotes (text longer than one
// character). The view points into `text`.
std::string_view TrimUnquote(std::string_view text);

// The text of a line as the readers see it: up to its first NUL byte.
std::string_view LineText(std::string_view line);

// The line without one trailing "\n".
std::string_view WithoutNewline(std::string_view line);

// A comment line: its very first character is '#' or ';'.
bool IsComment(std::string_view text);

// One key/value line taken apart (views into the text).
struct KeyLine {
  bool comment = false;
  std::string_view key_as_written;  // text before the key '=' (whole text without "\n" if none)
  std::string_view key;             // trimmed and unquoted
  bool has_value = false;           // something (even a blank) follows the key '='
  std::string_view value;           // trimmed and unquoted
};
KeyLine ParseKeyLine(std::string_view text);

// True when the (NUL-cut) text of `line` defines `key`.
bool DefinesKey(std::string_view line, std::string_view key);

// Fills a line format: each "%s" in turn takes the key, then the value (later ones nothing),
// "%%" is a percent sign, everything else is copied. Never interprets other conversions.
std::string FormatLine(std::string_view format, std::string_view key, std::string_view value);

// Offset of the first occurrence of `needle` in `data` at or after `from`, or npos.
size_t FindBytes(std::string_view data, std::string_view needle, size_t from);

// Calls fn(line) for each line of `data`, each with its "\n" when it has one.
template <typename Fn>
void ForEachLine(std::string_view data, Fn&& fn) {
  while (!data.empty()) {
    size_t end = data.find('\n');
    size_t len = end == std::string_view::npos ? data.size() : end + 1;
    if (!fn(data.substr(0, len))) return;
    data.remove_prefix(len);
  }
}

// Calls fn(offset, line) for each line of `data` that defines `key`, in file order, until fn
// returns false. Only lines that hold the key's bytes are parsed, so a look-up costs little
// more than a search of the file.
template <typename Fn>
void ForEachKeyLine(std::string_view data, std::string_view key, Fn&& fn) {
  if (key.find('\n') != std::string_view::npos) return;  // no line's key holds a newline
  if (key.empty()) {
    size_t offset = 0;
    ForEachLine(data, [&](std::string_view line) {
      size_t at = offset;
      offset += line.size();
      return !DefinesKey(line, key) || fn(at, line);
    });
    return;
  }
  size_t from = 0;
  while (from < data.size()) {
    size_t pos = FindBytes(data, key, from);
    if (pos == std::string_view::npos) return;
    size_t begin = data.rfind('\n', pos);
    begin = begin == std::string_view::npos ? 0 : begin + 1;
    size_t end = data.find('\n', pos);
    end = end == std::string_view::npos ? data.size() : end + 1;
    std::string_view line = data.substr(begin, end - begin);
    if (DefinesKey(line, key) && !fn(begin, line)) return;
    from = end;
  }
}

// Section grammar.
bool IsSectionHeader(std::string_view text);
bool IsSectionOf(std::string_view text, std::string_view name);
// An entry line split into key and value; false when it has no '=' or an empty key.
bool SplitPair(std::string_view text, std::string_view& key, std::string_view& value);

}  // namespace corelib::files
