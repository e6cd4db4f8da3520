// Every file, folder and device the system names, in one place. Open them through
// platform::SysPath (programs through platform::ToolPath), never directly: see root.h.
// Each subsystem keeps its own block below.
#pragma once

namespace paths {

// ---- update driver: status files, version records, package folder
inline constexpr char kUpdateProgress[] = "/tmp/update.progress";
// kUpdateMessage is a sibling of kUpdateProgress in /tmp. Both are absolute names, the form that
// SystemName in fsinfo.cc gives back when it strips the root (it needs a '/' right after the
// root).
inline constexpr char kUpdateMessage[] = "/tmp/update.message";
inline constexpr char kUpdateLog[] = "/var/log/kivoupdate.log";
inline constexpr char kDefaultsVersion[] = "/etc.defaults/VERSION";
// The /etc.defaults counterpart of kKivoinfo ("/etc/kivoinfo.conf"). These are two separate files.
inline constexpr char kDefaultsKivoinfo[] = "/etc.defaults/kivoinfo.conf";
inline constexpr char kInitrd[] = "/initrd";
inline constexpr char kDefaultUpdateVolume[] = "/volume1";
// update driver: system partition, package on the update volume, update sequence
inline constexpr char kTmpRoot[] = "/tmpRoot";                // mount point of the system partition
inline constexpr char kBootFolder[] = "/.kivo/patch";         // image copy on the system partition
inline constexpr char kHdaDisk[] = "/dev/hda";
inline constexpr char kBinMkdir[] = "/bin/mkdir";
inline constexpr char kBinMount[] = "/bin/mount";
inline constexpr char kBinUmount[] = "/bin/umount";
inline constexpr char kBinRm[] = "/bin/rm";
inline constexpr char kBinCp[] = "/bin/cp";
inline constexpr char kBinMv[] = "/bin/mv";
inline constexpr char kXz[] = "/usr/bin/xz";
// There is no leading '/': the folder only has a meaning once it is joined to a volume path such
// as kDefaultUpdateVolume.
inline constexpr char kPackageFolder[] = "upd@te";            // on the update volume
inline constexpr char kUpdaterLock[] = "/var/lock/updater.lock";  // one update or boot stage at a time
// update driver: package trust
inline constexpr char kTrustedKeysDir[] = "/etc.defaults/updater/keys";  // "*.pub", minisign format
// kArchiveDigest is a bare file name like kPackageFolder, so it is joined to a folder before use.
inline constexpr char kArchiveDigest[] = "KivoUpgrade.sha256";           // beside the archive on the volume

// ---- flash and board
inline constexpr char kMtdFisDevice[] = "/dev/mtd5";         // the FIS directory's partition
inline constexpr char kMtdBootDevice[] = "/dev/mtd0";        // the bootloader's partition
// There are six slots of 10 bytes each. "/dev/mtd0" is 9 characters plus the NUL, so every name
// fills its slot exactly, and a two-digit device number would not fit. Slot N holds "/dev/mtdN",
// so kMtdBootDevice has the text of slot 0 and kMtdFisDevice that of slot 5.
inline constexpr char kMtdDevices[6][10] = {"/dev/mtd0", "/dev/mtd1", "/dev/mtd2",
                                            "/dev/mtd3", "/dev/mtd4", "/dev/mtd5"};
inline constexpr char kCksum[] = "/usr/bin/cksum";
inline constexpr char kBinDd[] = "/bin/dd";
inline constexpr char kBinSh[] = "/bin/sh";
// kFlashBackupDir and kBootloaderScript carry no '/', so each must be joined to a folder path.
inline constexpr char kFlashBackupDir[] = "b@ckup";          // in the patch folder
inline constexpr char kBootloaderScript[] = "uboot_do_upd.sh";  // in the patch folder
// The statfs and blockdev override files that fsinfo.h describes live in this folder, as do
// kSentSignals and kKernelTimezone. zone.cc creates the parent folder of kKernelTimezone (mode
// 0755) before it writes there.
inline constexpr char kBoardDir[] = "/.board";               // the simulated board's state
inline constexpr char kKivoBios[] = "/dev/kivobios";         // BIOS driver: expansion units, power
inline constexpr char kPowerSerial[] = "/dev/ttyS1";         // the power microcontroller

// ---- configuration library: named locks
inline constexpr char kLockDir[] = "/tmp/lock";
// Every lock here is kLockDir followed by "/lock_" and a name. A new lock that keeps this form
// stays inside the lock folder.
inline constexpr char kLockKivoinfo[] = "/tmp/lock/lock_kivoinfo";
inline constexpr char kLockPw[] = "/tmp/lock/lock_pw";
inline constexpr char kLockGr[] = "/tmp/lock/lock_gr";
inline constexpr char kLockRc[] = "/tmp/lock/lock_rc";
inline constexpr char kLockHost[] = "/tmp/lock/lock_host";
inline constexpr char kLockSmb[] = "/tmp/lock/lock_smb";
inline constexpr char kLockExports[] = "/tmp/lock/lock_exports";
inline constexpr char kLockNw[] = "/tmp/lock/lock_nw";
inline constexpr char kLockApple[] = "/tmp/lock/lock_apple";
inline constexpr char kLockSnmp[] = "/tmp/lock/lock_snmp";
inline constexpr char kLockWin[] = "/tmp/lock/lock_win";
inline constexpr char kLockTapebkp[] = "/tmp/lock/lock_tapebkp";
inline constexpr char kLockConnect[] = "/tmp/lock/lock_connect";
inline constexpr char kLockUsbidmap[] = "/tmp/lock/lock_usbidmap";
inline constexpr char kLockDuseruid[] = "/tmp/lock/lock_duseruid";
inline constexpr char kLockDusergid[] = "/tmp/lock/lock_dusergid";
inline constexpr char kLockFstab[] = "/tmp/lock/lock_fstab";
inline constexpr char kLockHotswap[] = "/tmp/lock/lock_hotswap";
inline constexpr char kLockSpace[] = "/tmp/lock/lock_space";
inline constexpr char kLockTtys1[] = "/tmp/lock/lock_ttys1";
inline constexpr char kLockSrvmgr[] = "/tmp/lock/lock_srvmgr";
inline constexpr char kLockKivomount[] = "/tmp/lock/lock_kivomount";
inline constexpr char kLockLunbkptask[] = "/tmp/lock/lock_lunbkptask";
inline constexpr char kLockLunbkpEnv[] = "/tmp/lock/lock_lunbkp_env";
inline constexpr char kLockPkg[] = "/tmp/lock/lock_pkg";
inline constexpr char kLockFtpCurrlog[] = "/tmp/lock/lock_ftp_currlog";
// The file name uses the same spelling as the constant. A process that names the lock with any
// other spelling locks a different file and does not exclude this one.
inline constexpr char kLockSshdRefernce[] = "/tmp/lock/lock_sshd_refernce";
inline constexpr char kLockSftpCurrlog[] = "/tmp/lock/lock_sftp_currlog";

// ---- configuration library: process execution
inline constexpr char kDevNull[] = "/dev/null";                 // children's standard streams
inline constexpr char kBinPs[] = "/bin/ps";                     // the process list
// The %u takes the caller's pid as an unsigned value. Pid 1234 gives "/tmp/tempNLIBCPs1234", and
// the ".XXXXXX" suffix is added after that.
inline constexpr char kPsListFormat[] = "/tmp/tempNLIBCPs%u";   // process list: caller's pid + ".XXXXXX"
inline constexpr char kSentSignals[] = "/.board/signals";       // sandbox: signals not sent

// ---- storage
inline constexpr char kSfdisk[] = "/sbin/sfdisk";
inline constexpr char kGetKeyValue[] = "/bin/get_key_value";
inline constexpr char kProcMounts[] = "/proc/mounts";
inline constexpr char kScsiHostDir[] = "/sys/class/scsi_host";
inline constexpr char kDevDir[] = "/dev";
inline constexpr char kSysRaidDevice[] = "/dev/md0";

// ---- migration steps
// start-up repairs
inline constexpr char kKivoinfo[] = "/etc/kivoinfo.conf";
inline constexpr char kWebinstMarker[] = "/.WEBINST_OK";
inline constexpr char kGrinstMarker[] = "/.GRINST_OK";
// The %s takes one name. kIfcfgLbr0 and kIfcfgGbr are this pattern filled with "lbr0" and "gbr".
inline constexpr char kIfcfgPattern[] = "/etc/sysconfig/network-scripts/ifcfg-%s";
inline constexpr char kSysconfigNetwork[] = "/etc/sysconfig/network";
inline constexpr char kEtcHostname[] = "/etc/hostname";
inline constexpr char kPciWirelessInfo[] = "/usr/kivo/etc/pci-wireless.info";
inline constexpr char kDhcpdDir[] = "/etc/dhcpd";
// There are two %s here. kDhcpdGbrInfo is this pattern with "gbr" in both places, and
// kDhcpdGbrConf is kDhcpdConfPattern filled the same way.
inline constexpr char kDhcpdInfoPattern[] = "/etc/dhcpd/dhcpd-%s-%s.info";
inline constexpr char kDhcpdConfPattern[] = "/etc/dhcpd/dhcpd-%s-%s.conf";
// The hostapd patterns take a single %s, unlike the dhcpd patterns above them.
inline constexpr char kHostapdInfoPattern[] = "/etc/hostapd/hostapd-%s.info";
inline constexpr char kHostapdConfPattern[] = "/etc/hostapd/hostapd-%s.conf";
inline constexpr char kDefaultsSmbConf[] = "/usr/kivo/etc.defaults/smb.conf";
// This is the same path as kShareConf, so both constants name one file.
inline constexpr char kSmbConf[] = "/usr/kivo/etc/smb.conf";
inline constexpr char kSmbInfoConf[] = "/usr/kivo/etc/smbinfo.conf";
// kSmbInfoConfTmp sits in the same folder as kSmbInfoConf, so rename(2) between the two stays
// within one file system.
inline constexpr char kSmbInfoConfTmp[] = "/usr/kivo/etc/smbinfo.conf.tmp";
inline constexpr char kProcNetDev[] = "/proc/net/dev";  // the machine's network interfaces
inline constexpr char kDpkgStatus[] = "/var/lib/dpkg/status";
inline constexpr char kHostnameTool[] = "/bin/hostname";
inline constexpr char kInitctl[] = "/sbin/initctl";
inline constexpr char kSyslogNg[] = "/usr/sbin/syslog-ng";
// obsolete files and relocated paths
inline constexpr char kManutilConf[] = "/usr/kivo/etc/manutil.conf";
inline constexpr char kOldPhpIni[] = "/usr/kivo/etc/php.ini";
// This is the same file as kSchedCrontab. Moving the crontab means changing both constants.
inline constexpr char kStepsCrontab[] = "/etc/crontab";
inline constexpr char kOldServerCaCert[] = "/usr/kivo/apache/conf/server-ca.crt";
inline constexpr char kInterCertDir[] = "/usr/kivo/etc/ssl/ssl.intercrt";
// This is kInterCertDir plus "/server-ca.crt", with the same file name as kOldServerCaCert.
inline constexpr char kInterServerCaCert[] = "/usr/kivo/etc/ssl/ssl.intercrt/server-ca.crt";
inline constexpr char kPkgRcDir[] = "/usr/local/etc/rc.d";
inline constexpr char kPackagesDir[] = "/var/packages";
inline constexpr char kMailServerOldConf[] = "/usr/kivo/etc/packages/MailServer/OldConf";
inline constexpr char kMaildockAliases[] = "/usr/kivo/maildock/etc/aliases";
inline constexpr char kMaildockMainCf[] = "/usr/kivo/maildock/etc/main.cf";
inline constexpr char kMaildockMasterCf[] = "/usr/kivo/maildock/etc/master.cf";
inline constexpr char kMaildockDovecotConf[] = "/usr/kivo/maildock/etc/dovecot.conf";
inline constexpr char kIpsecBin[] = "/usr/sbin/ipsec";
// Each old ipsec path has a new counterpart: kIpsecBin, kIpsecLib and kIpsecLibexec. The last two
// sit under kIpsecDir.
inline constexpr char kOldIpsecBin[] = "/usr/local/sbin/ipsec";
inline constexpr char kIpsecDir[] = "/usr/kivo/ipsec";
inline constexpr char kIpsecLib[] = "/usr/kivo/ipsec/lib";
inline constexpr char kOldIpsecLib[] = "/usr/local/lib/ipsec";
inline constexpr char kIpsecLibexec[] = "/usr/kivo/ipsec/libexec";
inline constexpr char kOldIpsecLibexec[] = "/usr/local/libexec/ipsec";
inline constexpr char kLdSoPreload[] = "/etc/ld.so.preload";
inline constexpr char kDefaultsProfile[] = "/etc.defaults/profile";
// kEtcProfile is paired with kDefaultsProfile in /etc.defaults, following the same pattern as
// kKivoinfo.
inline constexpr char kEtcProfile[] = "/etc/profile";
inline constexpr char kAdminProfile[] = "/var/services/homes/admin/.profile";
inline constexpr char kBusybox[] = "/bin/busybox";
// stored passwords
inline constexpr char kCryptSettings[] = "/etc.defaults/kivocrypt.conf";  // cipher key material
inline constexpr char kKivoSmsConf[] = "/usr/kivo/etc/kivosms.conf";
inline constexpr char kDdnsConf[] = "/etc/ddns.conf";
inline constexpr char kSmbPasswd[] = "/usr/kivo/etc/private/smbpasswd";
// services
inline constexpr char kSitesAvailable[] = "/usr/kivo/etc/sites-available";
// kSitesEnabled is a sibling of kSitesAvailable, in the same parent folder.
inline constexpr char kSitesEnabled[] = "/usr/kivo/etc/sites-enabled";
inline constexpr char kSnmpdConf[] = "/usr/kivo/etc/snmpd.conf";
inline constexpr char kIfcfgLbr0[] = "/etc/sysconfig/network-scripts/ifcfg-lbr0";
inline constexpr char kIfcfgGbr[] = "/etc/sysconfig/network-scripts/ifcfg-gbr";
inline constexpr char kDhcpdGbrConf[] = "/etc/dhcpd/dhcpd-gbr-gbr.conf";
inline constexpr char kDhcpdGbrInfo[] = "/etc/dhcpd/dhcpd-gbr-gbr.info";
// Unlike most folders here, this one ends in '/', so a file name is appended directly. "x" gives
// "/usr/kivo/etc/services.d/x", while adding another '/' would double the slash.
inline constexpr char kServicesDir[] = "/usr/kivo/etc/services.d/";
inline constexpr char kVpnClientOpenvpnDir[] = "/usr/kivo/etc/kivovpnclient/openvpn";

// ---- scheduler
inline constexpr char kSchedTasks[] = "/usr/kivo/etc/scheduled_tasks";
// kSchedTasksWork has the same file name as kSchedTasks, but lies under /tmp.
inline constexpr char kSchedTasksWork[] = "/tmp/scheduled_tasks";
// With the suffix added, pid 77 gives "/tmp/scheduled_tasks.tmp.77.XXXXXX".
inline constexpr char kSchedTasksTmp[] = "/tmp/scheduled_tasks.tmp";  // + ".<pid>.XXXXXX"
inline constexpr char kSchedCrontab[] = "/etc/crontab";
inline constexpr char kSchedCrondPid[] = "/var/run/crond.pid";
inline constexpr char kSchedTaskLauncher[] = "/tmp/kivoschedtask";
inline constexpr char kSchedHookDir[] = "/usr/libexec";
inline constexpr char kSchedLocalHookDir[] = "/usr/local/libexec";
inline constexpr char kPowerSched[] = "/etc/power_sched.conf";
// With its suffix this becomes "/tmp/power_sched.conf.tmp.XXXXXX". It carries no pid, unlike
// kSchedTasksTmp.
inline constexpr char kPowerSchedTmp[] = "/tmp/power_sched.conf.tmp";  // + ".XXXXXX"
inline constexpr char kPoweroffCheck[] = "/usr/kivo/bin/kivo_poweroff_feasible_check";
inline constexpr char kInternalNetifNum[] = "/proc/sys/kernel/kivo_internal_netif_num";
// scheduled-task conversion steps
inline constexpr char kSmartTasksInfo[] = "/usr/kivo/etc/smarttasks.info";
inline constexpr char kSmartTestProgram[] = "/usr/kivo/bin/kivo_smart_test";
inline constexpr char kSmartctl[] = "/usr/kivo/bin/smartctl";
inline constexpr char kSbinPoweroff[] = "/sbin/poweroff";
inline constexpr char kLocalBkpConf[] = "/etc/kivolocalbkp.conf";
inline constexpr char kNetBkpConf[] = "/etc/kivonetbkp.conf";
inline constexpr char kNetBkpS3Conf[] = "/etc/kivonetbkps3.conf";
inline constexpr char kLunBkpTaskConf[] = "/usr/kivo/etc/lunbkp/lunbkptask.conf";
inline constexpr char kLocalBkpProgram[] = "/usr/kivo/bin/kivolocalbkp";
inline constexpr char kNetBkpProgram[] = "/usr/kivo/bin/kivonetbkp";
inline constexpr char kNetBkpS3Program[] = "/usr/kivo/bin/kivonetbkps3";
inline constexpr char kLunBkpProgram[] = "/usr/kivo/bin/kivolunbkp";
inline constexpr char kAutoUpdatePhp[] = "/usr/kivo/bin/autoupdate.php";
// kKivoUpgradeFetchAll holds a program followed by an option, separated by a space, rather than a
// single file name.
inline constexpr char kKivoUpgradeFetchAll[] = "/usr/kivo/sbin/kivoupgrade --fetch-all";

// ---- record databases and shares
inline constexpr char kShareDb[] = "/tmp/.db.kivoshare.3827";  // carries the build number
// Pid 77 gives "/tmp/.db.kivoshare.tmp.77.XXXXXX" during the build.
inline constexpr char kShareDbTmp[] = "/tmp/.db.kivoshare.tmp";  // + ".<pid>.XXXXXX" while building
inline constexpr char kShareConf[] = "/usr/kivo/etc/smb.conf";
// system settings steps
inline constexpr char kNtpConf[] = "/etc/ntp.conf";
inline constexpr char kNtpConfPool[] = "/etc/ntp.conf.pool";
inline constexpr char kNsswitchConf[] = "/etc/nsswitch.conf";
inline constexpr char kDefaultsNsswitchConf[] = "/etc.defaults/nsswitch.conf";
inline constexpr char kResolvConf[] = "/etc/resolv.conf";
inline constexpr char kResolvConfStatic[] = "/etc/resolv.conf.static";
inline constexpr char kResolvConfPppoe[] = "/etc/ppp/resolv.conf.pppoe";
inline constexpr char kResolvConfDhcp[] = "/etc/dhcpc/resolv.conf";
inline constexpr char kAdslStop[] = "/usr/sbin/adsl-stop";
inline constexpr char kDhcpcd[] = "/sbin/dhcpcd";
inline constexpr char kDiff[] = "/usr/bin/diff";
inline constexpr char kNfsConf[] = "/etc/nfs/kivo_nfs_conf";
// The trailing '/' lets zone.cc append the zone name directly: "Fiji" gives
// "/usr/share/zoneinfo/Timezone/Fiji". zone.cc first refuses any name that starts with '/' or
// contains a ".." component, and takes only a regular file.
inline constexpr char kZoneInfoDir[] = "/usr/share/zoneinfo/Timezone/";
// zone.cc looks up the zone name as the key here. The value, read into an 80-byte buffer, is
// written with a newline to kEtcTZ, and a failed lookup is only logged.
inline constexpr char kZoneList[] = "/usr/share/zoneinfo/Timezone/tzlist";
// This file is replaced whole by a copy of the chosen zone file. The copy is skipped when the
// contents already match, and a failed copy leaves the old file in place.
inline constexpr char kLocaltime[] = "/etc/localtime";
// kEtcTZ holds one line, the short zone, and it is rewritten only when its content differs.
inline constexpr char kEtcTZ[] = "/etc/TZ";
// This file holds three lines. For zone "Fiji" with daylight 0 they are "ZONE=Timezone/Fiji",
// "UTC=false" and "ARC=false". When it already holds that text, nothing is written, but tzset and
// the kernel zone still run.
inline constexpr char kSysconfigClock[] = "/etc/sysconfig/clock";
// kSysconfigClockTmp lives in the same folder as the clock file, so the rename replaces that file
// whole. The temporary file is flushed, fsynced and closed first, and it is unlinked on any
// failure.
inline constexpr char kSysconfigClockTmp[] = "/etc/sysconfig/clock.tmp";
// In a sandbox, zone.cc writes the minutes west of UTC here as one decimal line, for example
// "300\n".
inline constexpr char kKernelTimezone[] = "/.board/timezone";  // sandbox stand-in for settimeofday
// log conversion step
inline constexpr char kRingLogPattern[] = "/var/log/%s.log";
inline constexpr char kTextLogDir[] = "/var/log/kivolog";
inline constexpr char kTextLogPattern[] = "/var/log/kivolog/%s.log";
// kEventTextsDir ends in '/' like kZoneInfoDir, so a name is appended without a separator.
inline constexpr char kEventTextsDir[] = "/usr/kivo/kivosdk/texts/";

}  // namespace paths
