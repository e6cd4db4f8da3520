// Building the flash plan from the FIS directory and the patch folder, with the bootloader rule.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "flash/mtd.h"
#include "flash/patch_info.h"
#include "package_image.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "platform/safe_file.h"
#include "platform/shellword.h"

namespace {

constexpr char kBootloaderImage[] = "RedBoot.msys";

// Copies the first word of `text` at or after `pos` into `out` (at most 15 characters).
void TakeWord(const std::string& text, size_t* pos, char* out) {
  size_t start = text.find_first_not_of(" \t\r\n", *pos);
  if (start == std::string::npos) {
    out[0] = '\0';
    *pos = text.size();
    return;
  }
  size_t end = text.find_first_of(" \t\r\n", start);
  if (end == std::string::npos) end = text.size();
  size_t n = std::min<size_t>(end - start, 15);
  memcpy(out, text.data() + start, n);
  out[n] = '\0';
  *pos = end;
}

// The CRC that `cksum` prints (POSIX: polynomial 0x04C11DB7, most significant bit first).
constexpr std::array<uint32_t, 256> kCksumTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    table[i] = crc;
  }
  return table;
}();

uint32_t CksumAdd(uint32_t crc, unsigned char byte) {
  return (crc << 8) ^ kCksumTable[((crc >> 24) ^ byte) & 0xFF];
}

// What `cksum` prints as CRC for the file `image` followed by `pad` bytes 0xFF, computed in the
// process (no padded copy passes through /tmp). False when the image cannot be read.
bool PaddedChecksum(const char* image, long long pad, char* crc_text, size_t size) {
  int fd = platform::OpenRegularForRead(image);
  if (fd < 0) return false;
  uint32_t crc = 0;
  unsigned long long length = 0;
  unsigned char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    for (ssize_t i = 0; i < n; ++i) crc = CksumAdd(crc, buf[i]);
    length += static_cast<unsigned long long>(n);
  }
  close(fd);
  for (long long i = 0; i < pad; ++i) crc = CksumAdd(crc, 0xFF);
  if (pad > 0) length += static_cast<unsigned long long>(pad);
  for (; length != 0; length >>= 8) crc = CksumAdd(crc, static_cast<unsigned char>(length & 0xFF));
  snprintf(crc_text, size, "%u", ~crc);
  return true;
}

// The bootloader rule: true when "RedBoot.msys" (datalen bytes) must be written to /dev/mtd0,
// false when the partition already holds it (padded with 0xFF to the device's length) or when a
// checksum cannot be taken.
bool BootloaderNeedsWrite(uint32_t datalen) {
  char crc_a[16], size_a[16], crc_b[16];
  std::string device = platform::SysPath(paths::kMtdBootDevice);
  if (UPDTGetChecksum(device.c_str(), crc_a, size_a) != 0 || crc_a[0] == '\0') return false;
  const long long pad = atoll(size_a) - static_cast<long long>(datalen);
  if (!PaddedChecksum(kBootloaderImage, pad, crc_b, sizeof crc_b)) {
    SYSLOG(LOG_ERR, "fail to copy Image (%s) to a temp file. WEXITSTATUS()=%d", kBootloaderImage, 1);
    return true;
  }
  return strcmp(crc_a, crc_b) != 0;
}

}  // namespace

extern "C" int UPDTGetChecksum(const char* path, char* crc, char* size) {
  if (!path || !crc || !size) return -1;
  crc[0] = size[0] = '\0';
  // The path is passed as its own argument, never through a shell.
  std::string tool = platform::ToolPath(paths::kCksum);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    platform::Log(LOG_ERR, "Fail to get checksum of %s\n", path);
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    platform::Log(LOG_ERR, "Fail to get checksum of %s\n", path);
    return -1;
  }
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    execl(tool.c_str(), tool.c_str(), path, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  size_t pos = 0;
  TakeWord(text, &pos, crc);
  TakeWord(text, &pos, size);
  return 0;
}

extern "C" int UPDTInitPatchInfo(const FIS_ENTRY* entries, int count) {
  if (!entries || count < 1) {
    FUNCLOG(LOG_ERR, "parameter error ");
    return -1;
  }
  const char* fis_device = SzUPDTGetDeviceByName("FIS Directory");
  mtd_info_user info{};
  if (!fis_device || KIVOMTDGetDeviceInfo(fis_device, &info, sizeof info) != 0) {
    FUNCLOG(LOG_ERR, "fail to get device info");
    return -1;
  }
  gEraseBlockSize = info.erasesize;
  if (gEraseBlockSize == 0) {
    FUNCLOG(LOG_ERR, "gEraseBlockSize == 0");
    return -1;
  }

  uint32_t addr_fis = 0, size_fis = 0, addr_kernel = 0;
  for (int i = 0; i < count; ++i) {
    char name[17];
    FISEntryName(&entries[i], name);
    if (strcasecmp(name, "FIS Directory") == 0) {
      addr_fis = FISEntryValue(entries[i].flash_base);
      size_fis = FISEntryValue(entries[i].size);
    } else if (strcasecmp(name, "zImage") == 0) {
      addr_kernel = FISEntryValue(entries[i].flash_base);
    }
  }
  if (!(addr_kernel < addr_fis && size_fis != 0)) {
    FUNCLOG(LOG_ERR, "ulAddrMtd7 = %lx, ulAddrMtd0 = %lx, ulSizeMtd7 = %lx", static_cast<unsigned long>(addr_fis),
            static_cast<unsigned long>(addr_kernel), static_cast<unsigned long>(size_fis));
    FUNCLOG(LOG_ERR, "flashsize == 0");
    return -1;
  }
  uint32_t flashsize = addr_fis - addr_kernel + size_fis;
  if (flashsize == 0) {
    FUNCLOG(LOG_ERR, "flashsize == 0");
    return -1;
  }
  platform::Log(LOG_ERR, "flashsize = 0x%08X, eraseblock = 0x%08X", flashsize, gEraseBlockSize);

  const int64_t block = gEraseBlockSize;
  int64_t total_blocks = 0;
  for (int row = 0; row < gPatchInfoCount && row < PATCH_INFO_SLOTS; ++row) {
    PatchInfo& r = gPatchInfo[row];
    int64_t nblock = 0;
    int idx = GetIdxByName(r.part, entries, count);
    if (idx < 0) {
      FUNCLOG(LOG_ERR, "get idx of partition %d [%s] fail", row, r.part ? r.part : "(null)");
      return -1;
    }
    int64_t file_size = 0;
    bool write = false;
    flash::ImageState image = r.file ? flash::PlannedImage(r.file, &file_size) : flash::ImageState::kMissing;
    if (image == flash::ImageState::kRefused) return -1;
    if (image == flash::ImageState::kMissing) {
      FUNCLOG(LOG_ERR, "file [%s] not included in the patch package ", r.file ? r.file : "(null)");
    } else {
      r.datalen = static_cast<uint32_t>(file_size);
      write = true;
      if (strcmp(r.file, kBootloaderImage) == 0 && !BootloaderNeedsWrite(r.datalen)) {
        platform::Log(LOG_ERR, "Skipping %s due to the checksum matches", r.file);
        write = false;
      }
    }
    if (write) {
      nblock = (file_size + block - 1) / block;
      r.start = FISEntryValue(entries[idx].flash_base);
      r.size = FISEntryValue(entries[idx].size);
      r.balance = static_cast<int32_t>(r.size / block - nblock);
      r.delta = 0;
      r.fneedupdate = 1;
    } else {
      UPDTKeepPartition(&r, &entries[idx]);
    }
    platform::Log(LOG_ERR,
                  "PATCHINFO: part[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08lX] nblock[%d] "
                  "balance[%d] fneedupdate[%d]",
                  r.part, r.file ? r.file : "(null)", r.start, static_cast<int>(r.size),
                  static_cast<unsigned long>(r.datalen), static_cast<int>(nblock), r.balance, r.fneedupdate);
    total_blocks += nblock;
  }
  if (total_blocks > static_cast<int64_t>(flashsize / gEraseBlockSize)) {
    FUNCLOG(LOG_ERR, "the binary size exceeds flash size limit(total = %d)", static_cast<int>(total_blocks));
    return -1;
  }
  return 0;
}

extern "C" int ErrUPDTAdjustPartitionSize(PatchInfo* rows, int count) {
  if (!rows) return -1;
  // Donation: each row short of blocks takes them one by one from the row with most to spare.
  for (int i = 0; i < count; ++i) {
    while (rows[i].balance < 0) {
      int donor = 0;
      for (int j = 1; j < count; ++j) {
        if (j == i || UPDTIsFixedPartition(rows[j].part)) continue;
        if (rows[j].balance > rows[donor].balance) donor = j;
      }
      if (rows[donor].balance <= 0) {
        FUNCLOG(LOG_ERR, "negative balance");
        return -1;
      }
      --rows[donor].balance;
      --rows[donor].delta;
      ++rows[i].balance;
      ++rows[i].delta;
    }
  }
  // Re-layout: the movable partitions lie at the front of the flash in table order; each one
  // moves by the blocks its predecessors gained and grows or shrinks by its own delta.
  const int64_t block = gEraseBlockSize;
  int64_t shift = 0;
  for (int i = 0; i < PATCH_INFO_SLOTS && rows[i].part; ++i) {
    PatchInfo& r = rows[i];
    if (UPDTIsFixedPartition(r.part)) continue;
    if (shift == 0 && r.delta == 0) continue;
    r.fneedupdate = 1;
    r.start = static_cast<uint32_t>(r.start + shift * block);
    r.size = static_cast<uint32_t>(r.size + r.delta * block);
    shift += r.delta;
  }
  return 0;
}
