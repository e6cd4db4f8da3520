// docs/integration.md against the source it describes. When a test here fails, a code or a path
// was added to (or removed from) one side only: change the page together with the source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/sandbox.h"
#include "updater/update_result.h"

namespace {

// Relative to testsupport::SourceDir(). Section reads the page again on every call, so each test
// sees the file as it is on disk.
constexpr char kPage[] = "docs/integration.md";

// A final newline adds no empty element, and a last line without a newline is still returned.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of the section that begins with the heading `heading`, up to the next heading of its
// level or above.
std::vector<std::string> Section(const std::string& heading) {
  // The heading must equal the whole line, with its "## " and nothing after it. Reading stops at
  // the first later line that starts with "## ", so "### " subheadings stay inside. An absent
  // heading gives an empty result.
  std::vector<std::string> out;
  bool inside = false;
  for (const auto& line : Lines(testsupport::ReadFile(testsupport::SourceDir() + "/" + kPage))) {
    if (line == heading) {
      inside = true;
      continue;
    }
    if (inside && line.rfind("## ", 0) == 0) break;
    if (inside) out.push_back(line);
  }
  return out;
}

// Expects a leading '|', so index 0 is skipped. Each later '|' closes a cell, and only blanks are
// trimmed. Text after the last '|' is dropped. Example: "| 3 | `key` |" gives {"3", "`key`"}, and
// "|a|b" gives {"a"}.
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  for (size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '|') {
      // When the cell is empty or all blanks, b is npos and the cell becomes "".
      size_t b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
      cells.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return cells;
}

// Every `...` span of the text that is an absolute path.
std::vector<std::string> QuotedPaths(const std::string& text) {
  std::vector<std::string> out;
  // Backticks are paired in order, and the search resumes after each closing one. So "`a` and
  // `/b`" yields only "/b". A lone last backtick ends the scan.
  for (size_t open = text.find('`'); open != std::string::npos;) {
    size_t close = text.find('`', open + 1);
    if (close == std::string::npos) break;
    std::string span = text.substr(open + 1, close - open - 1);
    if (!span.empty() && span[0] == '/') out.push_back(span);
    open = text.find('`', close + 1);
  }
  return out;
}

TEST(IntegrationDoc, ExitCodeTableEqualsTheUpdatersCodeTable) {
  std::map<int, std::string> page;
  bool table = false;
  // Only the first Markdown table in the section counts. Text before it is skipped, and the first
  // non-table line after it ends the read.
  for (const auto& line : Section("## Exit codes")) {
    if (line.rfind("|", 0) != 0) {
      if (table) break;  // the first table only
      continue;
    }
    table = true;
    auto cells = Cells(line);
    ASSERT_GE(cells.size(), 2u) << line;
    // Skips the header row (first cell "code") and the "---" separator row.
    if (cells[0] == "code" || cells[0].rfind("---", 0) == 0) continue;
    char* end = nullptr;
    long code = std::strtol(cells[0].c_str(), &end, 10);
    // The whole first cell must be a decimal number. "7" passes, while "7a" or an empty cell fails
    // the test.
    ASSERT_TRUE(end != cells[0].c_str() && *end == '\0') << "not a code: " << line;
    std::string key = cells[1];
    // The key must be wrapped in backticks with at least one character inside. The backticks are
    // stripped before storing.
    ASSERT_TRUE(key.size() > 2 && key.front() == '`' && key.back() == '`')
        << "key not in backticks: " << line;
    // emplace keeps the first row for a code and reports each repeat.
    EXPECT_TRUE(page.emplace(static_cast<int>(code), key.substr(1, key.size() - 2)).second)
        << "code twice: " << code;
  }
  ASSERT_FALSE(page.empty()) << "no exit code table under \"## Exit codes\" in " << kPage;
  // Walks every possible exit status. A null key means the updater has no entry for the code, and
  // then the page must not list it either.
  for (int code = 0; code < 256; ++code) {
    const char* key = UPDTExitCodeKey(code);
    auto row = page.find(code);
    if (key) {
      if (row == page.end())
        ADD_FAILURE() << "exit code " << code << " (" << key
                      << ") is in the updater's code table but has no row in " << kPage << ": add one";
      else
        EXPECT_EQ(row->second, key) << "message key of exit code " << code << " in " << kPage;
    } else {
      EXPECT_TRUE(row == page.end()) << "exit code " << code << " has a row in " << kPage
                                     << " but is not in the updater's code table";
    }
  }
}

// The absolute paths of platform/include/platform/paths.h: every string literal that begins with
// '/', comments left out.
std::set<std::string> PathConstants() {
  // A character scanner, not a C++ parser. It tracks whether it is inside double quotes, collects
  // each literal, and outside quotes skips only "//" comments. Only literals starting with '/' are
  // kept, and the set merges repeats.
  std::string text = testsupport::ReadFile(testsupport::SourceDir() + "/platform/include/platform/paths.h");
  std::set<std::string> paths;
  bool quoted = false;
  std::string literal;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
        if (!literal.empty() && literal[0] == '/') paths.insert(literal);
      } else {
        literal += c;
      }
    } else if (c == '"') {
      quoted = true;
      literal.clear();
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      // i lands on the newline, and the loop's ++i moves past it. A comment with no newline after
      // it runs to the end of the file.
      i = text.find('\n', i);
      if (i == std::string::npos) break;
    }
  }
  return paths;
}

TEST(IntegrationDoc, BoardListsNameEveryPathConstantOnce) {
  const std::set<std::string> constants = PathConstants();
  // A floor on the count, so that reading the wrong file or an emptied one cannot pass the
  // per-path checks with nothing to compare.
  ASSERT_GT(constants.size(), 50u);
  // The lists begin with the paragraph "**Programs it runs**" and run to the end of the section.
  std::string lists;
  bool started = false;
  for (const auto& line : Section("## The board")) {
    // The marker line itself is included, and collection runs to the end of the section.
    if (line.rfind("**Programs it runs**", 0) == 0) started = true;
    if (started) lists += line + "\n";
  }
  ASSERT_TRUE(started) << "no \"**Programs it runs**\" list under \"## The board\" in " << kPage;
  std::set<std::string> named;
  for (const auto& path : QuotedPaths(lists)) {
    EXPECT_TRUE(named.insert(path).second) << path << " is named twice in the board lists of " << kPage;
    EXPECT_TRUE(constants.count(path)) << path << " is in the board lists of " << kPage
                                       << " but is no constant of platform/include/platform/paths.h";
  }
  // The reverse check: a constant with no mention in the lists fails here.
  for (const auto& path : constants)
    EXPECT_TRUE(named.count(path))
        << path << " (platform/include/platform/paths.h) is missing from the board lists of " << kPage
        << ": add it to the list it belongs to";
}

}  // namespace
