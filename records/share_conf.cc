#include "share_conf.h"

#include <cctype>
#include <map>

namespace records {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view TrimUnquote(std::string_view s) {
  s = Trim(s);
  if (s.size() > 1 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// Section names are compared without regard to case, as the SMB server and the database keys do.
std::string Folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

const char* ConfSection::Get(std::string_view key) const {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->first == key) return it->second.c_str();
  }
  return nullptr;
}

std::vector<ConfSection> ParseShareConf(std::string_view text) {
  std::vector<ConfSection> sections;
  // The section the following lines belong to; none before the first header and after a line
  // that begins a section but is not a header. (A plain index with a "none" value: gcc's
  // cross compiler warns that an optional index may be read uninitialised.)
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t current = kNone;
  std::map<std::string, size_t> byName;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    // A line's text ends at its first NUL byte, as for every configuration reader.
    if (const size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);

    std::string_view rtrimmed = line;
    while (!rtrimmed.empty() && std::isspace(static_cast<unsigned char>(rtrimmed.back()))) {
      rtrimmed.remove_suffix(1);
    }
    if (!line.empty() && line.front() == '[') {
      current = kNone;
      if (rtrimmed.empty() || rtrimmed.back() != ']') continue;
      const std::string_view inner = Trim(rtrimmed);
      const size_t open = inner.find('[');
      const size_t close = inner.rfind(']');
      if (open == std::string_view::npos || close == std::string_view::npos || close <= open) continue;
      const std::string_view name = inner.substr(open + 1, close - open - 1);
      if (name.empty()) continue;
      // A section written again continues the first one, as the SMB server reads it: its
      // lines are added, and for a key given twice the later value counts.
      const auto [at, added] = byName.try_emplace(Folded(name), sections.size());
      if (added) sections.push_back({std::string(name), {}, {}});
      current = at->second;
      continue;
    }
    if (current == kNone) continue;
    const std::string_view body = Trim(line);
    if (body.empty()) continue;
    ConfSection& s = sections[current];
    s.lines.emplace_back(body);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = TrimUnquote(line.substr(0, eq));
    if (key.empty()) continue;
    s.entries.emplace_back(std::string(key), std::string(TrimUnquote(line.substr(eq + 1))));
  }
  return sections;
}

}  // namespace records
