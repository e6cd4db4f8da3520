/*
 * Reads partition geometry and the model's RAID support by running tools through a pipe, and picks
 * the system partition's device from that support. Tool and device paths are mapped through the
 * system root, and each is quoted as one shell word. Pipe closes the stream on every return path.
 * The RAID answer sits in a file-scope record that the first conf_support_raid call fills, so
 * later calls, including those made by DiskSysDevicePathGet, reuse it.
 */
#include "storage/partition.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "platform/shellword.h"
#include "partition_line.h"
#include "storage/cache.h"

namespace {

// known tells "not yet asked" apart from a cached 0; ForgetRaidAnswer resets both fields.
struct RaidAnswer {
  bool known = false;
  int supported = 0;
};
RaidAnswer gRaid;

// popen that always closes.
struct Pipe {
  explicit Pipe(const std::string& cmd) : f(popen(cmd.c_str(), "r")) {}
  ~Pipe() {
    if (f) pclose(f);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  FILE* f;
};

}  // namespace

namespace storage {
void ForgetRaidAnswer() { gRaid = {}; }
}  // namespace storage

extern "C" int64_t RCPartitionConfigs(int partNo, const char* szDisk, uint64_t* pStart, uint32_t* pType) {
  if (partNo < 1 || !szDisk) return -1;
  std::string_view disk(szDisk);
  // Strips one "/dev/" so that "hda" and "/dev/hda" name the same device.
  if (disk.substr(0, 5) == "/dev/") disk.remove_prefix(5);
  std::string dev = platform::SysPath(std::string(paths::kDevDir) + "/" + std::string(disk));
  std::string cmd = platform::ShellWord(platform::ToolPath(paths::kSfdisk)) + " -l -uS -N" + std::to_string(partNo) +
                    " " + platform::ShellWord(dev) + " 2>/dev/null";
  Pipe pipe(cmd);
  if (!pipe.f) return -1;
  char line[256];
  // Only the first output line counts, and at most 255 characters of it; the tool's stderr is
  // discarded.
  if (!fgets(line, sizeof line, pipe.f)) return -1;
  uint64_t start = 0;
  int64_t size = 0;
  uint32_t type = 0;
  if (!storage::ParsePartitionLine(line, &start, &size, &type)) return -1;
  if (pStart) *pStart = start;
  if (pType) *pType = type;
  return size;
}

extern "C" int conf_support_raid(void) {
  if (gRaid.known) return gRaid.supported;
  // The answer is marked known before the tool runs, so a failed popen or empty output is kept as
  // 0 until reset.
  gRaid.known = true;
  std::string cmd = platform::ShellWord(platform::ToolPath(paths::kGetKeyValue)) + " " +
                    platform::ShellWord(platform::SysPath(paths::kDefaultsKivoinfo)) + " supportraid";
  Pipe pipe(cmd);
  if (!pipe.f) {
    SYSLOG(LOG_ERR, "Failed to popen cmd = '%s', errno=%m", cmd.c_str());
    return gRaid.supported;
  }
  char answer[8] = {};
  // Compares only the first three characters and ignores case: "YES\n" gives 1.
  if (fgets(answer, sizeof answer, pipe.f) && strncasecmp(answer, "yes", 3) == 0) gRaid.supported = 1;
  return gRaid.supported;
}

extern "C" int DiskSysDevicePathGet(char* szDevPath, int size) {
  if (!szDevPath || size <= 0) {
    SYSLOG(LOG_ERR, "out put szDevPath can not be NULL and path length can't be zero");
    return -1;
  }
  if (conf_support_raid())
    snprintf(szDevPath, static_cast<size_t>(size), "%s", paths::kSysRaidDevice);
  else
    snprintf(szDevPath, static_cast<size_t>(size), "%s/%sa1", paths::kDevDir, "sd");
  return 0;
}
