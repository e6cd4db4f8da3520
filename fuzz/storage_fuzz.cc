// Arbitrary text as the partitioning tool's first line, as a volume or shared-folder path, as a
// disk name, and as the mount table of a sandbox.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../storage/partition_line.h"
#include "platform/root.h"
#include "storage/disk.h"
#include "storage/fs_info.h"
#include "storage/volume.h"
#include "testsupport/sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  uint64_t start = 0;
  int64_t sectors = 0;
  uint32_t type = 0;
  storage::ParsePartitionLine(text, &start, &sectors, &type);

  std::string path(text.c_str());  // up to the first NUL, as a C caller passes it
  VOLUME_NUM num{};
  VolumePathParse(path.c_str(), &num);
  VOLUME_PATH root{};
  VolumeRootPathGet(path.c_str(), &root);
  char out[64];
  share_vol_path_get(path.c_str(), out, sizeof out);
  char letters[32];
  disk_partition_num_get(path.c_str(), letters, sizeof letters);
  disk_partition_num_remove(path.c_str(), letters, sizeof letters);

  static testsupport::SandboxRoot box;  // removed at exit
  box.Write("/proc/mounts", text);
  NLIBC_SZLIST* list = NLIBCSzListAlloc(512);
  FS_ENUM_FILTER filter{"/volume", FS_MOUNT_RW};
  fs_path_enum(&filter, &list);
  NLIBCSzListFree(list);
  return 0;
}
