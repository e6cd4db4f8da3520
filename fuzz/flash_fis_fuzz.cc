// Fuzzes the FIS directory: the input becomes the contents of the "FIS Directory" partition of a
// simulated chip, which is then read (count, then copy), searched and planned as in an update
// (the patch folder holds a zImage), and resized when the plan asks for it.
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "flash/mtd.h"
#include "flash/patch_info.h"
#include "boardsim/board_sim.h"
#include "platform/mtd.h"
#include "platform/root.h"

namespace {

namespace sim = platform::boardsim;
constexpr uint32_t kBlock = 0x1000;

std::string gRoot, gPatch;

void RemoveRoot() {
  std::error_code ec;
  std::filesystem::remove_all(gRoot, ec);
}

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  char templ[] = "/tmp/flash-fuzz-XXXXXX";
  if (!mkdtemp(templ)) abort();
  std::string root = templ;
  gRoot = root;
  atexit(RemoveRoot);
  platform::SetRoot(root);
  auto layout = sim::DefaultLayout(kBlock, {2 * kBlock, 8 * kBlock, 8 * kBlock, 2 * kBlock, kBlock, kBlock});
  if (!sim::CreateChip(root, layout).empty()) abort();
  gPatch = root + "/patch";
  if (mkdir(gPatch.c_str(), 0755) != 0) abort();
  int fd = open((gPatch + "/zImage").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string image(9 * kBlock, 'k');  // one block more than zImage has: the resize step runs
  if (fd < 0 || write(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size())) abort();
  close(fd);
}

// Erases the directory's partition and programs `data` into it.
void Program(const uint8_t* data, size_t size) {
  int fd = platform::MtdOpen("/dev/mtd5", O_RDWR);
  if (fd < 0) abort();
  erase_info_user all{0, kBlock};
  if (platform::MtdIoctl(fd, platform::kMemErase, &all) != 0) abort();
  size = std::min<size_t>(size, kBlock);
  if (size && platform::MtdWrite(fd, data, size) != static_cast<ssize_t>(size)) abort();
  platform::MtdClose(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  Program(data, size);
  UPDTSelectFlashLayout();
  int used = 0;
  int count = KIVOMTDGetPartitionInfo(gszDevMtdPartition, nullptr, 0, &used);
  if (count <= 0) return 0;
  std::vector<FIS_ENTRY> entries(static_cast<size_t>(count));
  if (KIVOMTDGetPartitionInfo(gszDevMtdPartition, entries.data(), used, &used) != count) abort();
  for (const auto& e : entries) {
    char name[17];
    FISEntryName(&e, name);
    if (GetIdxByName(name, entries.data(), count) < 0) abort();  // every entry finds itself (or an earlier twin)
    SzUPDTGetDeviceByName(name);
  }
  // The plan reads the package files from the current directory; libFuzzer's own paths may be
  // relative, so the directory is changed for the plan only.
  int cwd = open(".", O_RDONLY | O_DIRECTORY);
  if (cwd < 0 || chdir(gPatch.c_str()) != 0) abort();
  if (UPDTInitPatchInfo(entries.data(), count) == 0 && UPDTHasNegativeBalance(gPatchInfo, gPatchInfoCount))
    ErrUPDTAdjustPartitionSize(gPatchInfo, gPatchInfoCount);
  if (fchdir(cwd) != 0) abort();
  close(cwd);
  return 0;
}
