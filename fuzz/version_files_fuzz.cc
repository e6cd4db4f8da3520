// The three readers of VERSION files on any bytes: the package's VERSION (UPDTPatchVersionGet),
// the installed system's VERSION and kivoinfo.conf (UPDTSystemVersionGet) and the version file of
// a boot stage (ConfigUpdateInfoGet). The input is the file; its first byte also becomes part of
// kivoinfo.conf so the "unique" is as hostile as the rest.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "configupdate/configupdate.h"
#include "platform/root.h"
#include "updater/version.h"

namespace {

const std::string& Root() {
  static const std::string root = [] {
    char tmpl[] = "/tmp/version_fuzz.XXXXXX";
    std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    std::filesystem::create_directories(dir + "/etc.defaults");
    std::filesystem::create_directories(dir + "/pkg");
    platform::SetRoot(dir);
    static const std::string removed = dir;
    atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removed, ignored);
    });
    return dir;
  }();
  return root;
}

void Put(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
}

bool Terminated(const char* text, size_t capacity) { return memchr(text, '\0', capacity) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = Root();
  Put(root + "/pkg/VERSION", data, size);
  Put(root + "/etc.defaults/VERSION", data, size);
  Put(root + "/etc.defaults/kivoinfo.conf", data, size);

  PatchVersion patch;
  memset(&patch, 0x5A, sizeof patch);
  int err = 0;
  const bool have_patch = UPDTPatchVersionGet((root + "/pkg").c_str(), &patch, &err) == 0;
  if (have_patch) {
    if (!Terminated(patch.unique, sizeof patch.unique)) abort();
    if (patch.buildNumber == 0 || patch.versionNumber < 100) abort();
    if (patch.majorVersion < 1000000 && patch.majorVersion > -1000000 &&
        patch.versionNumber != patch.majorVersion * 100 + patch.minorVersion % 100)
      abort();
  } else if (err != UPDT_ERR_PATCH_VERSION && err != UPDT_ERR_PATCH_UNIQUE) {
    abort();
  }

  SystemVersion system;
  memset(&system, 0x5A, sizeof system);
  err = 0;
  if (UPDTSystemVersionGet("/", &system, &err) == 0) {
    if (!Terminated(system.unique, sizeof system.unique)) abort();
    int gate = 0;
    if (have_patch) {
      UPDTVersionCheck(&system, &patch, 0, 0, &gate);
      UPDTUniqueCheck(system.unique, patch.unique, &gate);
    }
  }

  ConfigUpdateInfo info;
  memset(&info, 0, sizeof info);
  ConfigUpdateInfoGet((root + "/pkg/VERSION").c_str(), "before_service_start", &info);
  return 0;
}
