/*
 * Opens the kernel's mount table through the system root and hands out its entries one at a time,
 * skipping aufs mounts; the file is closed with the object.
 */
#include "mount_table.h"

#include <cstring>

#include "platform/paths.h"
#include "platform/root.h"

namespace storage {

MountTable::MountTable() : file_(setmntent(platform::SysPath(paths::kProcMounts).c_str(), "r")) {}

MountTable::~MountTable() {
  if (file_) endmntent(file_);
}

const mntent* MountTable::Next() {
  while (const mntent* e = getmntent_r(file_, &entry_, buf_, sizeof buf_)) {
    if (std::strcmp(e->mnt_type, "aufs") != 0) return e;
  }
  return nullptr;
}

}  // namespace storage
