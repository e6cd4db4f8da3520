// The kernel's mount table, read line by line.
#pragma once

#include <mntent.h>

#include <cstdio>

namespace storage {

// An open "/proc/mounts" (mapped through the system root); closed on destruction.
class MountTable {
 public:
  MountTable();
  ~MountTable();
  MountTable(const MountTable&) = delete;
  MountTable& operator=(const MountTable&) = delete;
  bool ok() const { return file_ != nullptr; }
  // Next line that is not an "aufs" mount, or nullptr at the end.
  const mntent* Next();

 private:
  FILE* file_;
  mntent entry_{};
  char buf_[4096];
};

}  // namespace storage
