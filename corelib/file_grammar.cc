/*
 * Takes key/value and section-file lines apart without copying them. It trims and unquotes, cuts a
 * line at a NUL, splits a key line at its key '=', recognises section headers and fills a line
 * format. Every returned view points into the caller's text and is valid only while that text is.
 * DefinesKey chains LineText and ParseKeyLine, and ForEachKeyLine in the header uses FindBytes to
 * reach candidate lines before calling it.
 */
#include "file_grammar.h"

#include <string.h>

#include <cctype>

namespace corelib::files {

std::string_view TrimUnquote(std::string_view text) {
  size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return text.substr(text.size());
  size_t end = text.find_last_not_of(kBlanks);
  text = text.substr(begin, end - begin + 1);
  // Only one pair goes, so `""x""` becomes `"x"`, and a lone '"' is kept rather than emptied.
  if (text.size() > 1 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

std::string_view LineText(std::string_view line) {
  size_t nul = line.find('\0');
  return nul == std::string_view::npos ? line : line.substr(0, nul);
}

std::string_view WithoutNewline(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

bool IsComment(std::string_view text) {
  return !text.empty() && (text.front() == '#' || text.front() == ';');
}

KeyLine ParseKeyLine(std::string_view text) {
  KeyLine parsed;
  // The test looks at the first character as given, so a '#' after leading blanks still parses as
  // a key.
  if (IsComment(text)) {
    parsed.comment = true;
    return parsed;
  }
  // The key '=' is the first one that follows some other character.
  size_t start = text.find_first_not_of('=');
  size_t eq = start == std::string_view::npos ? start : text.find('=', start);
  if (eq == std::string_view::npos) {
    // No value. Leading '=' characters are skipped here too, so that the line written back
    // with a value ("=a" becomes "=a=v") still defines the same key.
    parsed.key_as_written = WithoutNewline(text);
    parsed.key = TrimUnquote(start == std::string_view::npos ? text.substr(text.size())
                                                             : text.substr(start));
    return parsed;
  }
  // Kept with its leading '=' and blanks: for `==a = b` this is `==a `, while the key is `a` and
  // the value `b`.
  parsed.key_as_written = text.substr(0, eq);
  parsed.key = TrimUnquote(text.substr(start, eq - start));
  std::string_view rest = WithoutNewline(text.substr(eq + 1));
  // `k= ` has a value (an empty one), while `k=` has none.
  parsed.has_value = !rest.empty();
  parsed.value = TrimUnquote(rest);
  return parsed;
}

size_t FindBytes(std::string_view data, std::string_view needle, size_t from) {
  // Offsets count from the start of `data`, not from `from`.
  if (from > data.size()) return std::string_view::npos;
  const void* hit = memmem(data.data() + from, data.size() - from, needle.data(), needle.size());
  if (!hit) return std::string_view::npos;
  return static_cast<size_t>(static_cast<const char*>(hit) - data.data());
}

bool DefinesKey(std::string_view line, std::string_view key) {
  KeyLine parsed = ParseKeyLine(LineText(line));
  return !parsed.comment && parsed.key == key;
}

// For format `%s="%s"\n` with key k and value v this gives `k="v"` and a newline. A final '%', or
// a '%' followed by anything but 's' or '%', is copied as it is.
std::string FormatLine(std::string_view format, std::string_view key, std::string_view value) {
  std::string line;
  line.reserve(format.size() + key.size() + value.size());
  int filled = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 's') {
        if (filled == 0) line += key;
        if (filled == 1) line += value;
        ++filled;
        ++i;
        continue;
      }
      if (format[i + 1] == '%') {
        line += '%';
        ++i;
        continue;
      }
    }
    line += format[i];
  }
  return line;
}

namespace {
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view TrimTrailingSpace(std::string_view text) {
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}
}  // namespace

bool IsSectionHeader(std::string_view text) {
  // The '[' must be the very first character, and only whitespace may follow the ']', so `[]`
  // counts.
  if (text.empty() || text.front() != '[') return false;
  text = TrimTrailingSpace(text);
  return text.size() >= 2 && text.back() == ']';
}

bool IsSectionOf(std::string_view text, std::string_view name) {
  if (text.size() < name.size() + 2 || text.front() != '[') return false;
  // A header with blanks inside its brackets names no section.
  if (!name.empty() && (IsSpace(name.front()) || IsSpace(name.back()))) return false;
  // For name `net`, `[net] ` passes, but `[ net ]` and `[network]` do not.
  if (text.substr(1, name.size()) != name || text[name.size() + 1] != ']') return false;
  return TrimTrailingSpace(text.substr(name.size() + 2)).empty();
}

bool SplitPair(std::string_view text, std::string_view& key, std::string_view& value) {
  // Splits at the very first '=', so unlike ParseKeyLine, `=a=b` gives an empty key and is
  // refused; an empty value is accepted.
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return false;
  key = TrimUnquote(text.substr(0, eq));
  if (key.empty()) return false;
  value = TrimUnquote(text.substr(eq + 1));
  return true;
}

}  // namespace corelib::files
