// Whole-line functions: lines selected by a pattern are read, replaced, dropped or added.
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "file_grammar.h"
#include "file_rewrite.h"

using corelib::files::ForEachLine;
using corelib::files::LineText;
using corelib::files::LoadedFile;
using corelib::files::LoadExistingFile;
using corelib::files::LoadFile;
using corelib::files::LoadResult;
using corelib::files::ReplaceFile;
using corelib::files::WithoutNewline;

namespace {

// Upper-cases UTF-8 text; text that is not UTF-8 is upper-cased byte by byte (ASCII only).
std::string Upper(std::string_view text) {
  std::string in(text);
  // The first guess allows three bytes per input byte plus slack. The buffer doubles while the
  // converter reports it too small, and any other failure falls back to ASCII.
  std::string out(in.size() * 3 + 16, '\0');
  for (;;) {
    int n = NLIBCUnicodeUTF8StrUpper(in.c_str(), out.data(), static_cast<int>(out.size()));
    if (n >= 0) {
      out.resize(static_cast<size_t>(n));
      return out;
    }
    if (NLIBCErrGet() != NLIBC_ERR_BUFFER_SMALL) break;
    out.resize(out.size() * 2);
  }
  for (char& c : in) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return in;
}

// Comment lines never match, and the newline is dropped first, so NLIBC_LINE_END anchors at the
// last visible character. With neither BEGIN nor END the pattern may sit anywhere; with both it
// must be a prefix and a suffix, so `abab` matches `ab`. An empty pattern matches every other
// line.
bool Matches(std::string_view text, std::string_view pattern, int flags) {
  if (corelib::files::IsComment(text)) return false;
  text = WithoutNewline(text);
  std::string upper_text, upper_pattern;
  if (flags & NLIBC_LINE_NOCASE) {
    upper_text = Upper(text);
    upper_pattern = Upper(pattern);
    text = upper_text;
    pattern = upper_pattern;
  }
  bool begin = (flags & NLIBC_LINE_BEGIN) != 0;
  bool end = (flags & NLIBC_LINE_END) != 0;
  if (!begin && !end) return text.find(pattern) != std::string_view::npos;
  return (!begin || text.starts_with(pattern)) && (!end || text.ends_with(pattern));
}

// Each view keeps its newline, so joining them all gives the data back byte for byte. The views
// live only as long as `data`.
std::vector<std::string_view> SplitLines(std::string_view data) {
  std::vector<std::string_view> lines;
  ForEachLine(data, [&](std::string_view line) {
    lines.push_back(line);
    return true;
  });
  return lines;
}

// Index of the first (NLIBC_LINE_LAST: last) line matching, or -1.
long FindLine(const std::vector<std::string_view>& lines, std::string_view pattern, int flags) {
  long found = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!Matches(LineText(lines[i]), pattern, flags)) continue;
    found = static_cast<long>(i);
    if (!(flags & NLIBC_LINE_LAST)) break;
  }
  return found;
}

std::string Join(const std::vector<std::string_view>& lines, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) out += lines[i];
  return out;
}

}  // namespace

extern "C" {

// Unlike the other functions, an allocation failure is recorded and then reads as no match.
int NLIBCFileLineMatch(const char* line, const char* pattern, int flags) try {
  if (!line || !pattern) return 0;
  return Matches(line, pattern, flags) ? 1 : 0;
} catch (const std::bad_alloc&) {
  corelib::files::OutOfMemory();
  return 0;
}

int NLIBCFileGetLine(const char* path, const char* pattern, char* buf, int size, int flags) try {
  if (!path || !pattern || !buf || size < 1) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  LoadedFile file;
  if (!LoadExistingFile(path, file, NLIBC_ERR_READ)) return -1;
  std::vector<std::string_view> lines = SplitLines(file.data);
  long index = FindLine(lines, pattern, flags);
  if (index < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
    return 0;
  }
  // The copy stops at a NUL in the line and leaves out its newline.
  std::string_view text = WithoutNewline(LineText(lines[static_cast<size_t>(index)]));
  // `abc` needs size 4 and returns 4; a smaller buffer is zero-filled and -1 is returned.
  if (text.size() + 1 > static_cast<size_t>(size)) {
    memset(buf, 0, static_cast<size_t>(size));
    NLIBC_ERR_SET(NLIBC_ERR_BUFFER_SMALL);
    return -1;
  }
  memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  return static_cast<int>(text.size() + 1);
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

int NLIBCFileSetLine(const char* path, const char* pattern, const char* text, int flags) try {
  if (!path || !pattern) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  LoadedFile file;
  LoadResult loaded = LoadFile(path, file, NLIBC_ERR_READ);
  if (loaded == LoadResult::kFailed) return -1;
  // A missing file is created from `text` alone (empty when it is null), and the pattern is not
  // used.
  if (loaded == LoadResult::kMissing) {
    std::string content = text ? std::string(text) + "\n" : std::string();
    return ReplaceFile(path, nullptr, content) == 0 ? 1 : -1;
  }
  std::vector<std::string_view> lines = SplitLines(file.data);
  long index = FindLine(lines, pattern, flags);
  if (index < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
    return 0;
  }
  size_t at = static_cast<size_t>(index);
  std::string out = Join(lines, 0, at);
  // A null `text` deletes the matched line; a replacement always ends in a newline, even when the
  // old last line had none.
  if (text) {
    out += text;
    out += '\n';
  }
  out += Join(lines, at + 1, lines.size());
  return ReplaceFile(path, &file.st, out) == 0 ? 1 : -1;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

int NLIBCFileAddLine(const char* path, const char* anchor, const char* text, int flags) try {
  if (!path || !text) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  std::string line = std::string(text) + "\n";
  LoadedFile file;
  LoadResult loaded = LoadFile(path, file, NLIBC_ERR_READ);
  if (loaded == LoadResult::kFailed) return -1;
  // A missing file is created with just the new line; the anchor is not consulted.
  if (loaded == LoadResult::kMissing) return ReplaceFile(path, nullptr, line) == 0 ? 1 : -1;

  std::vector<std::string_view> lines = SplitLines(file.data);
  size_t at = 0;
  bool after = (flags & NLIBC_LINE_AFTER) != 0;
  // The line goes before the matching anchor, or after it with NLIBC_LINE_AFTER. With no anchor it
  // goes at the start, or at the end with NLIBC_LINE_AFTER.
  if (anchor) {
    long index = FindLine(lines, anchor, flags);
    if (index < 0) {
      NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
      return 0;
    }
    at = static_cast<size_t>(index) + (after ? 1 : 0);
  } else if (after) {
    at = lines.size();
  }
  std::string out = Join(lines, 0, at);
  // A last line without its newline would otherwise run into the new line.
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += line;
  out += Join(lines, at, lines.size());
  return ReplaceFile(path, &file.st, out) == 0 ? 1 : -1;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

// Each entry keeps its newline unless a NUL comes earlier. A failed push stops the walk, and
// entries already pushed stay in the list.
int NLIBCFileReadLines(const char* path, NLIBC_SZLIST** list) try {
  if (!path || !list || !*list) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  LoadedFile file;
  if (!LoadExistingFile(path, file, NLIBC_ERR_READ)) return -1;
  int result = 0;
  ForEachLine(file.data, [&](std::string_view line) {
    // The temporary string gives the push a terminated copy that lives until the end of the
    // statement.
    if (NLIBCSzListPush(list, std::string(LineText(line)).c_str()) < 0) {
      result = -1;
      return false;
    }
    return true;
  });
  return result;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

}  // extern "C"
