// Section configuration files: "[name]" headers followed by key=value lines.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "corelib/nlibc_section.h"
#include "file_grammar.h"
#include "file_rewrite.h"
#include "platform/log.h"

using corelib::files::ForEachLine;
using corelib::files::IsComment;
using corelib::files::IsSectionHeader;
using corelib::files::IsSectionOf;
using corelib::files::LineText;
using corelib::files::LoadedFile;
using corelib::files::LoadExistingFile;
using corelib::files::LoadFile;
using corelib::files::LoadResult;
using corelib::files::ReplaceFile;
using corelib::files::SplitPair;

namespace {

// The line is cut at `length` or at its first NUL, whichever comes first, before LineText sees it.
std::string_view Prefix(const char* line, int length) {
  return LineText(std::string_view(line, strnlen(line, static_cast<size_t>(length))));
}

// Writes a hash as a section into memory, through the same writer that files use. The writer's
// result, or -1.
int HashToText(const char* section, const NLIBC_SZHASH* hash, const char* format,
               std::string& out) {
  char* buffer = nullptr;
  size_t size = 0;
  // The buffer and size are only final after fclose, which is why the append waits until then.
  FILE* stream = open_memstream(&buffer, &size);
  if (!stream) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return -1;
  }
  int written = NLIBCSzHashToFile(stream, section, hash, format);
  // A close failure turns a successful write into -1. A writer failure keeps the writer's own
  // error.
  if (fclose(stream) != 0 && written >= 0) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    written = -1;
  }
  // The memstream buffer is freed whether or not the text was kept.
  if (written >= 0) out.append(buffer, size);
  free(buffer);
  return written;
}

// Reads the entries of the first section `name` of `data` into *hash. Key count, or -1.
int ReadSection(std::string_view data, std::string_view name, NLIBC_SZHASH** hash) {
  bool inside = false;
  bool done = false;
  int result = 0;
  // Lines before the first matching header are skipped. Reading stops at the next line starting
  // with '[', so only the first section of that name is read.
  ForEachLine(data, [&](std::string_view line) {
    std::string_view text = LineText(line);
    if (!inside) {
      inside = IsSectionOf(text, name);
      return true;
    }
    if (!text.empty() && text.front() == '[') {
      done = true;
      return false;
    }
    std::string_view key, value;
    // Lines that do not split into key and value, such as blank lines, are ignored.
    if (!SplitPair(text, key, value)) return true;
    if (NLIBCSzHashSetValue(hash, std::string(key).c_str(), std::string(value).c_str()) < 0) {
      result = -1;
      return false;
    }
    return true;
  });
  (void)done;
  if (result < 0) return -1;
  // The count covers every key in the hash, including any it held before this call.
  return NLIBCSzHashEnumKey(*hash, nullptr);
}

// Frees whatever block `hash` points to on every return. Calls that pass &holder.hash may replace
// the block, and the new one is freed too.
struct HashHolder {
  NLIBC_SZHASH* hash = nullptr;
  ~HashHolder() { NLIBCSzHashFree(hash); }
};

}  // namespace

extern "C" {

int NLIBCFileIsSectionLine(const char* line, int length) {
  // Bad arguments give 0 here, with no error set.
  if (!line || length < 0) return 0;
  return IsSectionHeader(Prefix(line, length)) ? 1 : 0;
}

int NLIBCFileMatchSection(const char* line, int length, const char* name) {
  if (!line || !name || length < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  return IsSectionOf(Prefix(line, length), name) ? 1 : 0;
}

// The key is pushed before the value, so a failed value push leaves the key in the list.
int NLIBCStrSepPair(const char* line, NLIBC_SZLIST** list) try {
  std::string_view key, value;
  if (!line || !list || !*list || !SplitPair(line, key, value)) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (NLIBCSzListPush(list, std::string(key).c_str()) < 0 ||
      NLIBCSzListPush(list, std::string(value).c_str()) < 0) {
    return -1;
  }
  return 0;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

// Appends the name between the first '[' and the last ']' of each header, in file order. The
// result is the list's total count, so items present before the call are counted too.
int NLIBCFileEnumSection(const char* path, NLIBC_SZLIST** list) try {
  if (!path || !list || !*list) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  LoadedFile file;
  if (!LoadExistingFile(path, file, NLIBC_ERR_READ)) return -1;
  int result = 0;
  ForEachLine(file.data, [&](std::string_view line) {
    std::string_view text = LineText(line);
    if (!IsSectionHeader(text)) return true;
    text = corelib::files::TrimUnquote(text);
    size_t open = text.find('[');
    size_t close = text.rfind(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
      return true;
    }
    // Headers whose brackets do not enclose a name in order are skipped.
    std::string name(text.substr(open + 1, close - open - 1));
    if (NLIBCSzListPush(list, name.c_str()) < 0) {
      result = -1;
      return false;
    }
    return true;
  });
  return result < 0 ? -1 : (*list)->count;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

int NLIBCFileGetSection(const char* path, const char* section, NLIBC_SZHASH** hash) try {
  if (!path || !section || !hash || !*hash) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  LoadedFile file;
  if (!LoadExistingFile(path, file, NLIBC_ERR_READ)) return -1;
  return ReadSection(file.data, section, hash);
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

int NLIBCFileGetSectionValue(const char* path, const char* section, const char* key,
                             char* value, int size) {
  // The first missing argument picks the message that is logged.
  const char* failed = !path      ? "((void *)0) != szFile"
                       : !section ? "((void *)0) != szSection"
                       : !key     ? "((void *)0) != szKey"
                       : !value   ? "((void *)0) != szValue"
                       : size < 1 ? "0 < cbValue"
                                  : nullptr;
  if (failed) {
    SYSLOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", failed, 0);
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  HashHolder holder;
  holder.hash = NLIBCSzHashAlloc(1024);
  if (!holder.hash) return -1;
  // A section that is absent and one that has no keys both give 0 here, and both are reported as
  // SECTION_EMPTY.
  int count = NLIBCFileGetSection(path, section, &holder.hash);
  if (count < 0) return -1;
  if (count == 0) {
    NLIBC_ERR_SET(NLIBC_ERR_SECTION_EMPTY);
    return -1;
  }
  const char* found = NLIBCSzHashGetValue(holder.hash, key);
  if (!found) {
    NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
    return -1;
  }
  // A value longer than size - 1 bytes is truncated by snprintf, yet the call still returns 0.
  snprintf(value, static_cast<size_t>(size), "%s", found);
  return 0;
}

// Rebuilds the file text and replaces the file. Each header matching `section` is replaced by the
// hash written under newName (or `section`), or by nothing when `write` is 0. The body lines of a
// matched section are dropped, except comment lines, which stay after the replacement. Returns 1
// once rewritten; returns 0 with NOT_FOUND, leaving the file unchanged, when no header matched.
int NLIBCFileModifySection(const char* path, const char* section, const char* newName,
                           const NLIBC_SZHASH* hash, int write, const char* format) try {
  if (!path || !section) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  LoadedFile file;
  if (!LoadExistingFile(path, file, NLIBC_ERR_READ)) return -1;

  std::string replacement;
  // The replacement text is built before the scan so that a writer failure leaves the file
  // untouched.
  if (write && HashToText(newName ? newName : section, hash, format, replacement) < 0) return -1;

  std::string out;
  out.reserve(file.data.size() + replacement.size());
  bool inside = false;
  bool matched = false;
  std::string_view name(section);
  ForEachLine(file.data, [&](std::string_view line) {
    std::string_view text = LineText(line);
    if (IsSectionOf(text, name)) {
      inside = true;
      matched = true;
      out += replacement;
    } else if (!text.empty() && text.front() == '[') {
      // Any line that begins with '[' ends a section body, as it does for the readers.
      inside = false;
      out += line;
    } else if (!inside || IsComment(text)) {
      out += line;
    }
    return true;
  });
  if (!matched) {
    NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
    return 0;
  }
  // The stat of the loaded file is passed on so ReplaceFile can compare against it or carry it
  // over.
  return ReplaceFile(path, &file.st, out) == 0 ? 1 : -1;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

int NLIBCFileSetSection(const char* path, const char* section, const char* newName,
                        const NLIBC_SZHASH* hash, const char* format) {
  return NLIBCFileModifySection(path, section, newName, hash, 1, format);
}

int NLIBCFileRemoveSection(const char* path, const char* section) {
  return NLIBCFileModifySection(path, section, nullptr, nullptr, 0, nullptr);
}

// Reads the whole section, sets the key and writes the section back. A key can therefore only be
// added to a section that already exists and holds at least one key.
int NLIBCFileSetSectionValue(const char* path, const char* section, const char* key,
                             const char* value, const char* format) {
  const char* failed = !path      ? "((void *)0) != szFile"
                       : !section ? "((void *)0) != szSection"
                       : !key     ? "((void *)0) != szKey"
                       : !value   ? "((void *)0) != szValue"
                       : !format  ? "NULL != szFormat"
                                  : nullptr;
  if (failed) {
    SYSLOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", failed, 0);
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  HashHolder holder;
  holder.hash = NLIBCSzHashAlloc(1024);
  if (!holder.hash) return -1;
  int count = NLIBCFileGetSection(path, section, &holder.hash);
  if (count < 0) return -1;
  if (count == 0) {
    NLIBC_ERR_SET(NLIBC_ERR_SECTION_EMPTY);
    return -1;
  }
  if (NLIBCSzHashSetValue(&holder.hash, key, value) < 0) return -1;
  // A successful rewrite returns 1, and that is mapped to 0 here.
  return NLIBCFileSetSection(path, section, nullptr, holder.hash, format) >= 1 ? 0 : -1;
}

// Appends the section only when no header of that name exists, returning 0 without writing if one
// does. When LoadFile reports neither a load nor a failure, the file is written from empty text
// and no original stat is passed.
int NLIBCFileAddSection(const char* path, const char* section, const NLIBC_SZHASH* hash,
                        const char* format) try {
  if (!path || !section) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  LoadedFile file;
  LoadResult loaded = LoadFile(path, file, NLIBC_ERR_READ);
  if (loaded == LoadResult::kFailed) return -1;
  bool exists = false;
  std::string_view name(section);
  ForEachLine(file.data, [&](std::string_view line) {
    exists = IsSectionOf(LineText(line), name);
    // The scan stops at the first matching header, so `exists` keeps that true.
    return !exists;
  });
  if (exists) return 0;

  std::string out = file.data;
  // The section starts on a line of its own; an empty file gets an empty first line.
  if (out.empty() || out.back() != '\n') out += '\n';
  int written = HashToText(section, hash, format, out);
  if (written < 0) return -1;
  const struct stat* original = loaded == LoadResult::kLoaded ? &file.st : nullptr;
  if (ReplaceFile(path, original, out) != 0) return -1;
  // A writer result of 0 is still reported as 1, keeping "added" apart from the 0 that means
  // "already there".
  return written > 0 ? written : 1;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

}  // extern "C"
