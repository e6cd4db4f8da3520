// Reading and changing single keys of key/value files.
#include <strings.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "file_grammar.h"
#include "file_rewrite.h"
#include "platform/log.h"

using corelib::files::ForEachKeyLine;
using corelib::files::ForEachLine;
using corelib::files::FormatLine;
using corelib::files::KeyLine;
using corelib::files::LineText;
using corelib::files::LoadedFile;
using corelib::files::LoadExistingFile;
using corelib::files::LoadFile;
using corelib::files::LoadResult;
using corelib::files::ParseKeyLine;
using corelib::files::ReplaceFile;

namespace {

constexpr char kDefaultFormat[] = "%s=%s\n";

bool EndsWithoutNewline(std::string_view data) { return !data.empty() && data.back() != '\n'; }

}  // namespace

extern "C" {

// Trims blanks and one pair of quotes into `out`, or in place when `out` is null, and returns the
// new length. memmove is needed because the trimmed text lies inside `text` and, in place,
// overlaps the destination.
int NLIBCStrTrimSpace(char* text, char* out) {
  if (!text) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  size_t len = strlen(text);
  if (!out) out = text;
  if (out != text) {
    // Compare addresses as integers: the two buffers are unrelated objects.
    auto t = reinterpret_cast<uintptr_t>(text);
    auto o = reinterpret_cast<uintptr_t>(out);
    // Refuses an `out` whose first len+1 bytes overlap those of `text`, terminator included: with
    // `text` at 100 and length 4, `out` at 103 is refused and 105 accepted.
    if (o < t + len + 1 && t < o + len + 1) {
      NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
      return -1;
    }
  }
  std::string_view trimmed = corelib::files::TrimUnquote(std::string_view(text, len));
  memmove(out, trimmed.data(), trimmed.size());
  out[trimmed.size()] = '\0';
  return static_cast<int>(trimmed.size());
}

// A null format passes. Otherwise "%s", '=', "%s" and '\n' must appear in that order: `%s="%s"\n`
// passes, while `%s %s\n` gives 0 with the error record set.
int NLIBCFileCheckFormat(const char* format) {
  if (!format) return 1;
  std::string_view f(format);
  size_t first = f.find("%s");
  size_t eq = first == f.npos ? f.npos : f.find('=', first + 2);
  size_t second = eq == f.npos ? f.npos : f.find("%s", eq + 1);
  size_t newline = second == f.npos ? f.npos : f.find('\n', second + 2);
  if (newline == f.npos) {
    NLIBC_ERR_SET(NLIBC_ERR_LINE_FORMAT);
    return 0;
  }
  return 1;
}

// Writes a NUL over the key '=' in the caller's line, whether or not the key matches, so `line` is
// left holding the key as written. Comment lines and lines without '=' are not touched.
int NLIBCFileLineKeyMatch(char* line, const char* key) {
  if (!line || !key) return 0;
  KeyLine parsed = ParseKeyLine(line);
  if (parsed.comment) return 0;
  bool match = parsed.key == key;
  if (parsed.key_as_written.size() < strlen(line) && line[parsed.key_as_written.size()] == '=') {
    line[parsed.key_as_written.size()] = '\0';
  }
  return match ? 1 : 0;
}

int NLIBCFileGetKeyValue(const char* path, const char* key, char* value, int size, int flags) try {
  // Only NLIBC_KEY_LAST may be set, and a null `value` goes only with size 0, which asks for the
  // needed size.
  if (!path || !key || size < 0 || (flags & ~NLIBC_KEY_LAST) != 0 || (!value && size != 0)) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  LoadedFile file;
  if (!LoadExistingFile(path, file, NLIBC_ERR_READ)) return -1;

  bool found = false;
  KeyLine hit;
  // Returning false stops at the first defining line; with NLIBC_KEY_LAST the walk goes on and the
  // last line wins.
  ForEachKeyLine(file.data, key, [&](size_t, std::string_view line) {
    found = true;
    hit = ParseKeyLine(LineText(line));
    return (flags & NLIBC_KEY_LAST) != 0;
  });
  // `k` and `k=` read as absent, while `k= ` gives an empty value.
  if (!found || !hit.has_value) {
    NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
    return 0;
  }
  size_t needed = hit.value.size() + 1;
  if (needed > static_cast<size_t>(INT32_MAX)) {
    NLIBC_ERR_SET(NLIBC_ERR_BUFFER_SMALL);
    return -1;
  }
  if (!value) return static_cast<int>(needed);
  // The size counts the terminator: value `abc` needs at least 4 and returns 4.
  if (needed > static_cast<size_t>(size)) {
    NLIBC_ERR_SET(NLIBC_ERR_BUFFER_SMALL);
    return -1;
  }
  memcpy(value, hit.value.data(), hit.value.size());
  value[hit.value.size()] = '\0';
  return static_cast<int>(needed);
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

int NLIBCFileSetKeyValue(const char* path, const char* key, const char* value,
                         const char* format) try {
  if (!path || !key || !value) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  std::string_view fmt = format ? format : kDefaultFormat;
  LoadedFile file;
  LoadResult loaded = LoadFile(path, file, NLIBC_ERR_WRITE);
  if (loaded == LoadResult::kFailed) return -1;
  if (loaded == LoadResult::kMissing) {
    return ReplaceFile(path, nullptr, FormatLine(fmt, key, value)) == 0 ? 1 : -1;
  }

  std::string out;
  out.reserve(file.data.size() + strlen(value) + fmt.size() + strlen(key));
  bool replaced = false;
  size_t copied = 0;
  // Each defining line is skipped by moving `copied` past it, and only the first is replaced, so
  // later duplicates vanish: `a=1\nb=2\na=3\n` with a set to 9 becomes `a=9\nb=2\n`.
  ForEachKeyLine(file.data, key, [&](size_t at, std::string_view line) {
    out.append(file.data, copied, at - copied);
    copied = at + line.size();
    if (!replaced) {
      // Reusing the key as written (quotes, blanks, leading '=') keeps the new line defining the
      // same key.
      out += FormatLine(fmt, ParseKeyLine(LineText(line)).key_as_written, value);
      replaced = true;
    }
    return true;
  });
  out.append(file.data, copied);
  if (!replaced) {
    // `a=1` with b set to v becomes `a=1`, newline, `b=v`, newline.
    if (EndsWithoutNewline(file.data)) out += '\n';
    out += FormatLine(fmt, key, value);
  }
  // Boot-time steps set keys that usually hold their value already: an unchanged file keeps
  // its inode and mtime, and costs no rewrite or fsync.
  if (out == file.data) return 1;
  return ReplaceFile(path, &file.st, out) == 0 ? 1 : -1;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

int NLIBCFileRemoveKey(const char* path, const char* key) try {
  if (!path || !key) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  LoadedFile file;
  if (!LoadExistingFile(path, file, NLIBC_ERR_WRITE)) return -1;

  std::string out;
  out.reserve(file.data.size());
  int removed = 0;
  size_t copied = 0;
  // Every defining line is dropped and counted; nothing is written when none is found.
  ForEachKeyLine(file.data, key, [&](size_t at, std::string_view line) {
    out.append(file.data, copied, at - copied);
    copied = at + line.size();
    ++removed;
    return true;
  });
  out.append(file.data, copied);
  if (removed == 0) {
    NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
    return 0;
  }
  return ReplaceFile(path, &file.st, out) == 0 ? removed : -1;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

// Returns 1 when the value equals `expected` ignoring ASCII case, and `absent` when the key is
// missing or has no value. It returns 0 on a read error, including a value of 512 bytes or more.
int NLIBCFileCheckKeyValue(const char* path, const char* key, const char* expected, int absent) {
  if (!path || !key || !expected) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return 0;
  }
  char value[512];
  int result = NLIBCFileGetKeyValue(path, key, value, sizeof value, 0);
  if (result < 0) {
    SYSLOG(LOG_DEBUG, "NLIBCFileGetKeyValue(%s) failed " NLIBC_ERR_FMT, path, NLIBC_ERR_ARGS);
    return 0;
  }
  if (result == 0) return absent;
  return strcasecmp(value, expected) == 0 ? 1 : 0;
}

}  // extern "C"

// ---- several keys at once, and the configuration-info file

namespace {

// Frees a list or hash block on scope exit.
struct ListHolder {
  NLIBC_SZLIST* list = nullptr;
  ~ListHolder() { NLIBCSzListFree(list); }
};

}  // namespace

extern "C" {

// Both hashes are consumed: each key used is taken out, so afterwards `set` holds only the
// appended keys and `remove` only keys the file lacked. A key in both is removed, and the file is
// rewritten even when nothing changed.
int NLIBCFileSetKeys(const char* path, NLIBC_SZHASH* set, NLIBC_SZHASH* remove,
                     const char* format) try {
  if (!path || !set) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  std::string_view fmt = format ? format : kDefaultFormat;
  LoadedFile file;
  LoadResult loaded = LoadFile(path, file, NLIBC_ERR_WRITE);
  if (loaded == LoadResult::kFailed) return -1;

  std::string out;
  out.reserve(file.data.size());
  int changed = 0;
  ForEachLine(file.data, [&](std::string_view line) {
    // Trimming first means a '#' or ';' after leading blanks also marks a comment here, unlike in
    // ParseKeyLine.
    std::string_view text = corelib::files::TrimUnquote(LineText(line));
    if (corelib::files::IsComment(text)) {
      out += line;
      return true;
    }
    // The key ends at the first '=' without skipping leading ones, and a line without '=' is its
    // own key. As used keys leave the hash, only the first line with a key is dropped or replaced.
    std::string key(corelib::files::TrimUnquote(text.substr(0, text.find('='))));
    if (remove && NLIBCSzHashGetValue(remove, key.c_str())) {
      NLIBCSzHashRemoveKey(remove, key.c_str());
      ++changed;
    } else if (const char* value = NLIBCSzHashGetValue(set, key.c_str())) {
      out += FormatLine(fmt, key, value);
      NLIBCSzHashRemoveKey(set, key.c_str());
      ++changed;
    } else {
      out += line;
    }
    return true;
  });

  ListHolder keys;
  keys.list = NLIBCSzListAlloc(512);
  // The keys still in `set` are ones the file lacked; they are appended in the list's order.
  if (!keys.list || NLIBCSzHashEnumKey(set, &keys.list) < 0) {
    SYSLOG(LOG_ERR, "NLIBCSzHashEnumKey() failed!");
    return -1;
  }
  bool separated = !EndsWithoutNewline(out);
  for (int i = 0; i < keys.list->count; ++i) {
    const char* key = NLIBCSzListGet(keys.list, i);
    if (!key || !*key) continue;
    // A last line without its newline would otherwise run into the first new line.
    if (!separated) out += '\n';
    separated = true;
    out += FormatLine(fmt, key, NLIBCSzHashGetValue(set, key));
    ++changed;
  }
  const struct stat* original = loaded == LoadResult::kLoaded ? &file.st : nullptr;
  if (ReplaceFile(path, original, out, 0644, true) != 0) return -1;
  return changed;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

}  // extern "C"
