// Records of mounted file systems: mount table line plus statfs figures.
#include "storage/fs_info.h"

#include <cstdlib>
#include <cstring>

#include "corelib/nlibc_err.h"
#include "mount_table.h"
#include "platform/fsinfo.h"
#include "platform/log.h"

namespace {

// File-system code of a statfs magic; -1 for a file system the appliance does not list.
int FsCode(const char* type, unsigned long magic) {
  // Ext4 is told apart by its type name, because the ext2, ext3 and ext4 file systems share the
  // 0xEF53 magic.
  if (std::strcmp(type, "ext4") == 0) return 3;
  switch (magic) {
    case 0xEF53: return 2;       // ext2, ext3
    case 0x6969: return 2;       // NFS
    case 0x01021994: return 2;   // tmpfs
    case 0x4D44: return 1;       // FAT
    case 0x5346544E: return 4;   // NTFS
    case 0x65735546: return 4;   // FUSE
    case 0xFF534D42: return 5;   // CIFS
    case 0x482B: return 6;       // HFS+
    case 0x9660: return 7;       // ISO 9660
    case 0x15013346: return 8;   // UDF
    case 0x25521814: return 0;
    default: return -1;
  }
}

// Frees every slot, including null ones, and then the array.
void FreeAll(FS_INFO** array, int count) {
  for (int i = 0; i < count; ++i) std::free(array[i]);
  std::free(array);
}

}  // namespace

// Gives one slot per requested path, in list order. A slot stays null when its path is not
// mounted, its statfs fails or its type has no code. Returns the number of filled slots. The
// caller owns the array and each record.
extern "C" int FSInfoGetAll(const NLIBC_SZLIST* pList, FS_INFO*** prgpFSInfo) {
  if (!pList || !prgpFSInfo) {
    SYSLOG(LOG_ERR, "null input found in FSInfoGetAll()");
    return -1;
  }
  *prgpFSInfo = nullptr;
  storage::MountTable table;
  if (!table.ok()) {
    SYSLOG(LOG_ERR, "Failed to open /proc/mounts, errno=%m");
    return -1;
  }
  const int n = pList->count;
  // Allocates at least one slot, so an empty request still gets a non-null array and a result of
  // 0.
  auto** array = static_cast<FS_INFO**>(std::calloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(FS_INFO*)));
  if (!array) {
    SYSLOG(LOG_ERR, "Failed to calloc for FS_INFO pointer array");
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return -1;
  }
  // The search starts at the last matched slot and wraps round. With n = 3 and last = 2, it checks
  // 2, 0 and 1, so a request in mount-table order matches on the first compare.
  int last = 0;
  while (const mntent* e = table.Next()) {
    int slot = -1;
    for (int k = 0; k < n && slot < 0; ++k) {
      int i = (last + k) % n;
      const char* item = NLIBCSzListGet(pList, i);
      if (item && std::strcmp(item, e->mnt_dir) == 0) slot = i;
    }
    // Mount lines that were not requested are skipped.
    if (slot < 0) continue;
    last = slot;
    auto* info = static_cast<FS_INFO*>(std::calloc(1, sizeof(FS_INFO)));
    if (!info) {
      SYSLOG(LOG_ERR, "Failed to calloc for %s", NLIBCSzListGet(pList, slot));
      NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
      FreeAll(array, n);
      return -1;
    }
    std::free(array[slot]);  // a later line for the same mount point replaces the earlier one
    array[slot] = nullptr;
    std::snprintf(info->szMountPath, sizeof info->szMountPath, "%s", e->mnt_dir);
    std::snprintf(info->szDevice, sizeof info->szDevice, "%s", e->mnt_fsname);
    // Any options text beginning "ro" counts as read-only.
    info->mountMode = std::strncmp(e->mnt_opts, "ro", 2) == 0 ? FS_INFO_MODE_RO : FS_INFO_MODE_RW;
    struct statfs st {};
    if (platform::StatFs(info->szMountPath, &st) != 0) {
      SYSLOG(LOG_ERR, "Failed to statfs %s", info->szMountPath);
      std::free(info);
      continue;
    }
    // Available space uses f_bavail, the blocks free to unprivileged users; both sizes are in
    // bytes.
    info->ullAvailSize = static_cast<uint64_t>(st.f_bsize) * static_cast<uint64_t>(st.f_bavail);
    info->ullTotalSize = static_cast<uint64_t>(st.f_bsize) * static_cast<uint64_t>(st.f_blocks);
    int code = FsCode(e->mnt_type, static_cast<unsigned long>(st.f_type));
    if (code < 0) {
      std::free(info);
      continue;
    }
    info->fsType = code;
    array[slot] = info;
  }
  int kept = 0;
  for (int i = 0; i < n; ++i) kept += array[i] != nullptr;
  *prgpFSInfo = array;
  return kept;
}

// Wraps FSInfoGetAll for a single path. *ppFSInfo is set only when an array comes back, and it may
// be null when the path has no record. Returns 1, 0 or -1.
extern "C" int FsInfoGet(const char* szPath, FS_INFO** ppFSInfo) {
  if (!szPath || !ppFSInfo) {
    SYSLOG(LOG_ERR, "bad parameter");
    return -1;
  }
  NLIBC_SZLIST* list = NLIBCSzListAlloc(512);
  if (!list) return -1;
  if (NLIBCSzListPush(&list, szPath) < 0) {
    NLIBCSzListFree(list);
    return -1;
  }
  FS_INFO** array = nullptr;
  int result = FSInfoGetAll(list, &array);
  NLIBCSzListFree(list);
  if (!array) {
    SYSLOG(LOG_ERR, "FSInfoGetAll(): rgpFSInfo is NULL");
    return result;
  }
  *ppFSInfo = array[0];
  // Frees only the pointer array; the caller releases the record with FsInfoFree.
  std::free(array);
  return result;
}

extern "C" void FsInfoFree(FS_INFO* pFSInfo) { std::free(pFSInfo); }
