// A private system root for the scheduler's fuzz targets: the input becomes one file there.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/root.h"

// Built once on first call: a fresh directory (or "/tmp" if mkdtemp fails) with the system folders
// the targets read, set as the platform root; mkdir errors are ignored. `removed` is static so the
// captureless atexit lambda can reach it.
inline const std::string& SchedFuzzRoot() {
  static const std::string root = [] {
    char tmpl[] = "/tmp/sched_fuzz.XXXXXX";
    std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    for (const char* sub : {"/etc", "/tmp", "/usr", "/usr/kivo", "/usr/kivo/etc", "/var",
                            "/var/run", "/dev"})
      mkdir((dir + sub).c_str(), 0755);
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

// "wb" truncates; empty input leaves an empty file.
inline void SchedFuzzWrite(const char* system_path, const std::uint8_t* data, std::size_t size) {
  std::string path = SchedFuzzRoot() + system_path;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
}
