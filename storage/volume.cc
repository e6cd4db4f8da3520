// Mounted volumes, volume path names and free space.
#include "storage/volume.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "corelib/nlibc_err.h"
#include "mount_table.h"
#include "platform/fsinfo.h"
#include "platform/log.h"

namespace {

// Error code that share_vol_path_get sets when the path matches no volume pattern.
constexpr int kErrNotVolume = 0xBE00;

// Compares only as many characters as the prefix has, so the text may continue past it.
bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Empty, all digits, or at least one digit followed by "/".
bool VolumeNumberText(std::string_view rest) {
  // Examples: "12/share" has two digits then '/', so it is true, and "" is true; "2abc" and "/x"
  // are false.
  size_t digits = 0;
  while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
  // Past this point digits < size, so rest[digits] below is in range.
  if (digits == rest.size()) return true;
  return digits > 0 && rest[digits] == '/';
}

}  // namespace

extern "C" int fs_path_enum(const FS_ENUM_FILTER* pFilter, NLIBC_SZLIST** ppList) {
  // Appends to a list the caller allocated; nothing already in it is removed.
  if (!ppList || !*ppList) {
    SYSLOG(LOG_DEBUG, "bad parameter");
    return -1;
  }
  storage::MountTable table;
  if (!table.ok()) {
    SYSLOG(LOG_DEBUG, "Failed to open /proc/mounts, errno=%m");
    return -1;
  }
  while (const mntent* e = table.Next()) {
    if (pFilter) {
      if (pFilter->szPrefix && !StartsWith(e->mnt_dir, pFilter->szPrefix)) continue;
      // The mode comes from the first option, so "rw,relatime" counts as rw. A filter with both
      // mode bits takes either mode.
      bool ro = StartsWith(e->mnt_opts, "ro"), rw = StartsWith(e->mnt_opts, "rw");
      bool take = pFilter->mode == FS_MOUNT_ANY || (ro && (pFilter->mode & FS_MOUNT_RO)) ||
                  (rw && (pFilter->mode & FS_MOUNT_RW));
      if (!take) continue;
    }
    // On a failed push, the items appended so far stay in the list.
    if (NLIBCSzListPush(ppList, e->mnt_dir) < 0) return -1;
  }
  return 0;
}

extern "C" int VolumePathParse(const char* szPath, VOLUME_NUM* pNum) {
  if (!szPath || !pNum) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  struct Prefix {
    const char* text;
    int kind;
  };
  // The longer prefixes come before "/volume", which begins every volume path. If "/volumeUSB1"
  // were tried as "/volume", the rest would be "USB1" and the path would be refused.
  static constexpr Prefix kPrefixes[] = {
      {"/volumeX", VOLUME_KIND_X}, {"/volumeUSB", VOLUME_KIND_USB}, {"/volumeSATA", VOLUME_KIND_SATA},
      {"/volume", VOLUME_KIND_INTERNAL}};
  for (const auto& p : kPrefixes) {
    if (!StartsWith(szPath, p.text)) continue;
    const char* rest = szPath + std::strlen(p.text);
    // Internal and X paths need number text, while USB and SATA paths take whatever atoi reads,
    // such as 1 from "1/usbshare". A failed check ends the search instead of trying later
    // prefixes.
    if ((p.kind == VOLUME_KIND_INTERNAL || p.kind == VOLUME_KIND_X) && !VolumeNumberText(rest)) break;
    pNum->volNumber = std::atoi(rest);
    pNum->volKind = p.kind;
    return 1;
  }
  SYSLOG(LOG_DEBUG, "NOT supported volume path: %s", szPath);
  return 0;
}

extern "C" int VolumeRootPathGet(const char* szPath, VOLUME_PATH* pVolPath) {
  if (!szPath || !pVolPath) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  char* root = pVolPath->szRootPath;
  const size_t size = sizeof pVolPath->szRootPath;
  int a = 0, b = 0, c = 0;
  char word[128] = {};
  // A number alone is enough, so "/volume1" matches without a slash, and the root is rebuilt from
  // the parsed number. X, USB and SATA paths fail this pattern because %d cannot read their
  // letters.
  if (std::sscanf(szPath, "/volume%d/%*s", &a) >= 1) {
    std::snprintf(root, size, "%s%d", "/volume", a);
    pVolPath->volKind = VOLUME_KIND_INTERNAL;
  } else if (std::sscanf(szPath, "/volumeX%d/%*s", &a) >= 1) {
    std::snprintf(root, size, "%s%d", "/volumeX", a);
    pVolPath->volKind = VOLUME_KIND_X;
  } else if (std::sscanf(szPath, "/volumeUSB%d/usbshare%d-%d/%*s", &a, &b, &c) == 3) {
    std::snprintf(root, size, "%s%d/%s%d-%d", "/volumeUSB", a, "usbshare", b, c);
    pVolPath->volKind = VOLUME_KIND_USB;
  } else if (std::sscanf(szPath, "/volumeUSB%d/%127[^/]", &a, word) == 2 && std::strcmp(word, "usbshare") == 0) {
    std::snprintf(root, size, "%s%d/%s", "/volumeUSB", a, "usbshare");
    pVolPath->volKind = VOLUME_KIND_USB;
  } else if (std::sscanf(szPath, "/volumeSATA%d/satashare%d-%d/%*s", &a, &b, &c) == 3) {
    std::snprintf(root, size, "%s%d/%s%d-%d", "/volumeSATA", a, "satashare", b, c);
    pVolPath->volKind = VOLUME_KIND_SATA;
  } else if (std::sscanf(szPath, "/volumeSATA%d/%127[^/]", &a, word) == 2 && std::strcmp(word, "satashare") == 0) {
    std::snprintf(root, size, "%s%d/%s", "/volumeSATA", a, "satashare");
    pVolPath->volKind = VOLUME_KIND_SATA;
  } else if (std::sscanf(szPath, "/volumeSATA/satashare%d-%d/%*s", &b, &c) == 2 &&
             StartsWith(szPath, "/volumeSATA/satashare")) {
    std::snprintf(root, size, "%s/%s%d-%d", "/volumeSATA", "satashare", b, c);
    pVolPath->volKind = VOLUME_KIND_SATA;
  } else if (StartsWith(szPath, "/volumeSATA/satashare")) {
    std::snprintf(root, size, "%s/%s", "/volumeSATA", "satashare");
    pVolPath->volKind = VOLUME_KIND_SATA;
  } else {
    return -1;
  }
  return 0;
}

extern "C" int share_vol_path_get(const char* szSharePath, char* szVolPath, int sizeVolPath) {
  const char* failed = nullptr;
  if (!szSharePath) failed = "((void *)0) != szSharePath";
  else if (!szVolPath) failed = "((void *)0) != szVolPath";
  else if (sizeVolPath <= 0) failed = "0 < sizeVolPath";
  if (failed) {
    // The logged value is always 0.
    SYSLOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", failed, 0);
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  VOLUME_PATH vol{};
  if (VolumeRootPathGet(szSharePath, &vol) != 0) {
    NLIBC_ERR_SET(kErrNotVolume);
    return -1;
  }
  // snprintf cuts the root to fit the buffer, and the call still reports success.
  std::snprintf(szVolPath, static_cast<size_t>(sizeVolPath), "%s", vol.szRootPath);
  return 0;
}

extern "C" uint64_t fs_get_fs_avail_size(const char* szPath) {
  if (!szPath) {
    platform::Log(LOG_ERR, "%s(%d)bad parameter", __FILE_NAME__, __LINE__);
    return 0;
  }
  struct statfs st {};
  if (platform::StatFs(szPath, &st) != 0) return 0;
  // Both factors are widened to 64 bits before multiplying; 4096-byte blocks with 300 available
  // give 1228800.
  return static_cast<uint64_t>(st.f_bsize) * static_cast<uint64_t>(st.f_bavail);
}
