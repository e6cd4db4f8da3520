// An open MTD device, closed when it goes out of scope. Private to the flash library.
#pragma once

#include <cstring>

#include "platform/mtd.h"

namespace flash {

class MtdFd {
 public:
  MtdFd(const char* device, int flags) : fd_(platform::MtdOpen(device, flags)) {}
  ~MtdFd() {
    if (fd_ >= 0) platform::MtdClose(fd_);
  }
  MtdFd(const MtdFd&) = delete;
  MtdFd& operator=(const MtdFd&) = delete;
  bool ok() const { return fd_ >= 0; }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The MEMSETFISENTRY argument that registers `name` (at most 15 characters, NUL-padded).
inline MtdFisEntry MakeFisEntry(const char* name, uint32_t flash_base, uint32_t size, uint32_t data_length) {
  MtdFisEntry entry;
  memset(&entry, 0, sizeof entry);
  memcpy(entry.name, name, strnlen(name, sizeof entry.name - 1));
  entry.flash_base = flash_base;
  entry.size = size;
  entry.data_length = data_length;
  return entry;
}

}  // namespace flash
