#include "fault_judge.h"

#include <filesystem>
#include <regex>

#include "testsupport/sandbox.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;

namespace faults {
namespace {

enum class Kind { kReplaced, kInPlace, kAppended, kCache };

// Files that are not replaced whole; every other file is.
const std::map<std::string, Kind> kKinds = {
    {"tmp/update.progress", Kind::kInPlace},
    {"var/log/kivoupdate.log", Kind::kAppended},
    // The share database is a cache of smb.conf that records the file's time: rebuilt when stale.
    {"tmp/.db.kivoshare.3827", Kind::kCache},
};

Kind KindOf(const std::string& path) {
  auto it = kKinds.find(path);
  return it == kKinds.end() ? Kind::kReplaced : it->second;
}

// The update log's lines without their time stamps (a whole program's run stamps real time).
std::string Unstamped(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    size_t tab = line.find('\t');
    out += tab == std::string::npos ? line : line.substr(tab + 1);
    at = end;
  }
  return out;
}

// A file that a whole program changes in several steps may stop after any step, in a state of
// its own: then it must end with a whole line and still hold every line that both the old and
// the new file hold (a cut-off or emptied file loses some).
bool WholeStep(const std::string& content, const std::string& old, const std::string& clean) {
  if (!content.empty() && content.back() != '\n') return false;
  auto lines = [](const std::string& text) {
    std::multiset<std::string> out;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      end = end == std::string::npos ? text.size() : end + 1;
      out.insert(text.substr(at, end - at));
      at = end;
    }
    return out;
  };
  const auto now = lines(content), before = lines(old), after = lines(clean);
  for (const auto& line : before)
    if (after.count(line) && !now.count(line)) return false;
  return true;
}

}  // namespace

Snapshot Take(const std::string& dir, const std::set<std::string>& skip) {
  Snapshot snap;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), dir).string();
    if (it->is_directory() && !it->is_symlink() && (it->path().filename() == ".board" || skip.count(rel))) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && !it->is_symlink()) snap[rel] = ReadFile(it->path());
  }
  return snap;
}

std::string Judge(const std::string& path, const std::string* old, const std::string* clean,
                  const std::string& content, bool steps) {
  bool is_old = old && *old == content;
  bool is_new = clean && *clean == content;
  switch (KindOf(path)) {
    case Kind::kCache:
      return "";
    case Kind::kInPlace:
      if (is_old || is_new || (!old && content.empty())) return "";
      // A whole program that the fault sent another way (a failed update) reports another value.
      if (steps && std::regex_match(content, std::regex("[A-Z]:-?[0-9]+: +"))) return "";
      return "progress neither old nor new";
    case Kind::kAppended: {
      std::string was = old ? Unstamped(*old) : "", now = Unstamped(content);
      std::string full = clean ? Unstamped(*clean) : "";
      if (now.compare(0, was.size(), was) != 0) return "earlier log lines changed";
      std::string added = now.substr(was.size());
      if (!added.empty() && added.back() != '\n') return "half line appended";
      if (steps) return "";  // another way through the program logs other whole lines
      if (full.compare(was.size(), added.size(), added) != 0) return "appended lines differ";
      return "";
    }
    case Kind::kReplaced:
      if (is_old || is_new) return "";
      if (steps && old && clean && WholeStep(content, *old, *clean)) return "";
      return !old && !clean ? "left behind" : "half-written";
  }
  return "";
}

std::vector<std::string> Check(const Snapshot& before, const Snapshot& clean_after, const Snapshot& after,
                               bool steps) {
  std::vector<std::string> wrong;
  for (const auto& [path, content] : after) {
    auto old = before.find(path);
    auto clean = clean_after.find(path);
    std::string what = Judge(path, old == before.end() ? nullptr : &old->second,
                             clean == clean_after.end() ? nullptr : &clean->second, content, steps);
    if (!what.empty()) wrong.push_back(path + ": " + what + ", holds:\n" + content);
  }
  for (const auto& entry : before)
    if (!after.count(entry.first) && clean_after.count(entry.first)) wrong.push_back(entry.first + ": lost");
  return wrong;
}

}  // namespace faults
