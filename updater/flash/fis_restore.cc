// Putting the FIS directory back from the previous run's backup.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "flash/mtd.h"
#include "flash/patch_info.h"
#include "flash/plan_check.h"
#include "mtd_device.h"
#include "platform/log.h"
#include "platform/safe_file.h"
#include "shell_args.h"

namespace {

// Bytes per MtdWrite or MtdRead in WriteDirectory. The last piece is shorter when the directory's
// size is not a multiple of it.
constexpr size_t kChunk = 16384;

// The backup copy of the directory, whole, or "" after a log line.
std::string ReadBackup(const std::string& file, uint32_t partition_size) {
  struct stat st {};
  const std::string dir = flash::BackupDir();
  // Written by this user (root on the board) and by nobody else.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    FUNCLOG(LOG_ERR, "no backup of the FIS directory in [%s]", dir.c_str());
    return "";
  }
  // The file must open as a regular file, pass IsTrustedFile and be exactly the partition's size
  // before any byte is read, so a cut-short copy is refused early.
  int fd = platform::OpenRegularForRead(file);
  if (fd < 0 || !platform::IsTrustedFile(fd, file.c_str()) || fstat(fd, &st) != 0 ||
      st.st_size != static_cast<off_t>(partition_size)) {
    FUNCLOG(LOG_ERR, "[%s] is not a whole backup of the FIS directory", file.c_str());
    if (fd >= 0) close(fd);
    return "";
  }
  std::string data(partition_size, '\0');
  size_t got = 0;
  // EINTR is retried. End of file or any other error leaves `got` short, and the check below
  // rejects that.
  while (got < data.size()) {
    ssize_t n = read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got != data.size()) {
    FUNCLOG(LOG_ERR, "[%s] is not a whole backup of the FIS directory", file.c_str());
    return "";
  }
  return data;
}

// The entries of a raw directory up to its 0xFF record; empty when there is no such record.
std::vector<FIS_ENTRY> Entries(const std::string& raw) {
  std::vector<FIS_ENTRY> out;
  // Walks 256-byte records. For example, records 0 to 5 followed by a 0xFF byte at offset 1536
  // give six entries. A copy with no 0xFF record at all returns empty, which the caller treats as
  // unsound.
  for (size_t off = 0; off + FIS_ENTRY_SIZE <= raw.size(); off += FIS_ENTRY_SIZE) {
    if (static_cast<unsigned char>(raw[off]) == 0xFF) return out;
    FIS_ENTRY e;
    // The record is copied as it lies, so its integers stay big-endian for FISEntryValue.
    memcpy(&e, raw.data() + off, sizeof e);
    out.push_back(e);
  }
  return {};
}

// Erases the directory's partition, writes `raw` and reads it back.
bool WriteDirectory(const char* device, const std::string& raw) {
  // The whole partition is unlocked and erased before anything is written. A failure here happens
  // before any byte of the directory is written.
  if (KIVOMTDUnlock(device) != 0 || KIVOMTDErasePartition(device) != 0) return false;
  {
    flash::MtdFd out(device, O_WRONLY);
    for (size_t off = 0; out.ok() && off < raw.size(); off += kChunk) {
      size_t n = std::min(kChunk, raw.size() - off);
      if (platform::MtdWrite(out.get(), raw.data() + off, n) != static_cast<ssize_t>(n)) return false;
    }
    // The loop simply skips when the open failed, so that case is caught here.
    if (!out.ok()) return false;
  }
  flash::MtdFd in(device, O_RDONLY);
  std::string back(raw.size(), '\0');
  for (size_t off = 0; in.ok() && off < raw.size(); off += kChunk) {
    size_t n = std::min(kChunk, raw.size() - off);
    if (platform::MtdRead(in.get(), back.data() + off, n) != static_cast<ssize_t>(n)) return false;
  }
  // Success needs every byte read back to equal `raw`, not just complete reads.
  return in.ok() && back == raw;
}

}  // namespace

// Nothing is erased until the backup has been read in full at the partition's reported size,
// parsed and passed UPDTCheckFisDirectory. Every earlier failure leaves the flash as it was.
extern "C" int UPDTRestoreFisDirectory(void) {
  mtd_info_user info{};
  if (KIVOMTDGetDeviceInfo(gszDevMtdPartition, &info, sizeof info) != 0) return -1;
  // The name contains a space; the path is passed straight to open, never through a shell.
  const std::string file = flash::BackupDir() + "/mtd_FIS Directory";
  const std::string raw = ReadBackup(file, info.size);
  if (raw.empty()) return -1;
  std::vector<FIS_ENTRY> entries = Entries(raw);
  if (entries.empty() || UPDTCheckFisDirectory(entries.data(), static_cast<int>(entries.size())) != 0) {
    FUNCLOG(LOG_ERR, "[%s] holds no sound FIS directory", file.c_str());
    return -1;
  }
  if (!WriteDirectory(gszDevMtdPartition, raw)) {
    FUNCLOG(LOG_ERR, "fail to write the FIS directory back to %s", gszDevMtdPartition);
    return -1;
  }
  FUNCLOG(LOG_ERR, "FIS directory restored from [%s]", file.c_str());
  return 0;
}
