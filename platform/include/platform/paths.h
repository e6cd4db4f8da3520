// Every file, folder and device the system names, in one place. Open them through
// platform::SysPath (programs through platform::ToolPath), never directly: see root.h.
// Each subsystem keeps its own block below.
#pragma once

namespace paths {

// ---- update driver: status files, version records, package folder
inline constexpr char kUpdateProgress[] = "/tmp/update.progress";
inline constexpr char kUpdateMessage[] = "/tmp/update.message";
inline constexpr char kUpdateLog[] = "/var/log/kivoupdate.log";
inline constexpr char kDefaultsVersion[] = "/etc.defaults/VERSION";
inline constexpr char kDefaultsKivoinfo[] = "/etc.defaults/kivoinfo.conf";
inline constexpr char kInitrd[] = "/initrd";
inline constexpr char kDefaultUpdateVolume[] = "/volume1";

// ---- flash and board

// ---- configuration library: named locks

// ---- storage
inline constexpr char kSfdisk[] = "/sbin/sfdisk";
inline constexpr char kGetKeyValue[] = "/bin/get_key_value";
inline constexpr char kProcMounts[] = "/proc/mounts";
inline constexpr char kScsiHostDir[] = "/sys/class/scsi_host";
inline constexpr char kDevDir[] = "/dev";
inline constexpr char kSysRaidDevice[] = "/dev/md0";

// ---- migration steps

// ---- scheduler

// ---- record databases and shares

}  // namespace paths
