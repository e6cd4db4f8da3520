// Section files: any content reads without harm; a section that is set reads back what was set,
// and every header that belongs to a section is a header.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "corelib/nlibc_list.h"
#include "corelib/nlibc_section.h"
#include "file_grammar.h"

namespace {

// Creates the scratch directory once, trying /dev/shm before /tmp and aborting if both fail;
// `made` is static so the captureless atexit lambda can reach it to remove the file, then the
// directory.
std::string& Path() {
  static std::string path = [] {
    // Memory-backed when possible: every write synchronises the file.
    char shm[] = "/dev/shm/section-fuzz.XXXXXX";
    char tmp[] = "/tmp/section-fuzz.XXXXXX";
    char* dir = mkdtemp(shm);
    if (!dir) dir = mkdtemp(tmp);
    if (!dir) std::abort();
    static std::string made = dir;
    std::atexit([] {
      unlink((made + "/conf").c_str());
      rmdir(made.c_str());
    });
    return made + "/conf";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs over 65536 bytes are skipped.
  if (size > 1 << 16) return 0;
  std::string_view content(reinterpret_cast<const char*>(data), size);
  std::string name;
  // Every line goes through IsSectionHeader and SplitPair; only the first header that IsSectionOf
  // accepts sets `name`, e.g. "[abc]" gives close 4 and candidate "abc".
  corelib::files::ForEachLine(content, [&](std::string_view line) {
    std::string_view text = corelib::files::LineText(line);
    bool header = corelib::files::IsSectionHeader(text);
    std::string_view key, value;
    corelib::files::SplitPair(text, key, value);
    if (!header || !name.empty()) return true;
    size_t close = text.rfind(']');
    std::string candidate(text.substr(1, close - 1));
    if (corelib::files::IsSectionOf(text, candidate)) name = candidate;
    return true;
  });

  // Mode "w" truncates, so the file holds exactly this run's input.
  FILE* f = fopen(Path().c_str(), "w");
  if (!f) std::abort();
  fwrite(content.data(), 1, content.size(), f);
  fclose(f);

  NLIBC_SZLIST* list = NLIBCSzListAlloc(0);
  if (NLIBCFileEnumSection(Path().c_str(), &list) < 0) std::abort();
  NLIBCSzListFree(list);
  if (name.empty()) return 0;

  NLIBC_SZHASH* hash = NLIBCSzHashAlloc(0);
  if (NLIBCFileGetSection(Path().c_str(), name.c_str(), &hash) < 0) std::abort();
  // The section is rewritten with one known pair, which must then read back; the 32-byte buffer
  // fits "fuzz value" and its NUL.
  NLIBCSzHashClear(hash);
  NLIBCSzHashSetValue(&hash, "fuzz key", "fuzz value");
  if (NLIBCFileSetSection(Path().c_str(), name.c_str(), nullptr, hash, nullptr) != 1) std::abort();
  char value[32];
  if (NLIBCFileGetSectionValue(Path().c_str(), name.c_str(), "fuzz key", value, sizeof value) != 0 ||
      std::strcmp(value, "fuzz value") != 0) {
    std::abort();
  }
  // After removal, reading the section must give 0.
  if (NLIBCFileRemoveSection(Path().c_str(), name.c_str()) != 1) std::abort();
  NLIBCSzHashClear(hash);
  if (NLIBCFileGetSection(Path().c_str(), name.c_str(), &hash) != 0) std::abort();
  NLIBCSzHashFree(hash);
  return 0;
}
