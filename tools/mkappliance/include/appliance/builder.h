// Builds a sandbox appliance: a directory that the system uses as its root (UPDATER_ROOT) and on
// which a system update runs as on the board.
//
// Layout of an appliance DIR (system paths under DIR):
//   /etc.defaults/VERSION, /etc.defaults/kivoinfo.conf, /etc/...   the installed system
//   /proc/mounts                                                    the mount table
//   /volume1, ...                                                   data volumes
//   /volume1/upd@te                                                 the patch package
//   /initrd                                                         present on an installed system
//   /bin, /sbin, /usr/bin                                           the appliance's own tools
//   /.board/                                                        the simulated board: flash chip
//       (boardsim/board_sim.h), "statfs" and "blockdev" figures (platform/fsinfo.h), "sfdisk/<disk>"
//       partition tables, "disks/<device>" contents of mountable devices
//
// The appliance tools are small shell scripts: "sfdisk -l -uS -N<n> /dev/<disk>" prints the line
// of partition n from .board/sfdisk/<disk> ("<n> <start> <size> <type>" lines); "mount DEV DIR"
// puts the contents of .board/disks/<DEV name> at DIR and adds a line to /proc/mounts; "umount"
// undoes it; "hostname", "initctl" and "busybox" record their calls under /var/log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace appliance {

struct BuildVersion {
  int major = 4;
  int minor = 0;
  int phase = 0;
  int build = 1000;
};

struct Volume {
  std::string path = "/volume1";
  std::string device = "/dev/md2";
  std::string type = "ext4";
  bool read_only = false;
  uint64_t avail_kb = 4ull * 1024 * 1024;  // available to ordinary users
  uint64_t total_kb = 8ull * 1024 * 1024;
  uint32_t magic = 0xEF53;
};

struct Options {
  std::string unique = "kivo_powerpc_ds410j";  // model of the installed system
  std::string patch_unique;                    // model of the package; empty: the same
  BuildVersion installed;                      // /etc.defaults/VERSION
  BuildVersion patch{4, 1, 0, 1200};           // the package's VERSION

  bool raid = true;                        // "supportraid": system partition /dev/md0
  uint64_t md0_bytes = 2ull << 30;         // size of /dev/md0
  uint64_t hda1_sectors = 530082;          // first partition of /dev/hda (models without RAID)
  uint64_t hda3_start = 1400000;           // start sector of the third partition
  uint64_t system_avail_kb = 1024 * 1024;  // free space of the mounted system partition

  std::vector<Volume> volumes{Volume{}};
  std::string update_volume = "/volume1";  // where the package folder "upd@te" is made

  bool network_install = false;  // no /initrd; the system disk is a separate device behind /tmpRoot
  bool disk_has_system = true;   // network install: the disk holds an installed system

  // The package. Sizes of the generated images in bytes; hda1.tgz is xz-compressed.
  uint64_t zimage_bytes = 1536 * 1024;
  uint64_t rd_bytes = 2 * 1024 * 1024;
  uint64_t hda1_bytes = 4 * 1024 * 1024;  // before compression
  int64_t extract_size_kb = -1;           // VERSION "extractsize"; -1: hda1 size in KB
  int64_t package_extract_size_kb = 1024;
  int64_t indexdb_extract_size_kb = 64;
  std::vector<std::string> missing;  // package files left out ("zImage", "rd.bin", "packages", ...)
  std::string bootloader_script;     // body of "uboot_do_upd.sh"; empty: none
  std::string updater_binary;        // copied into the package as "updater"; empty: none

  // Package trust. kSigned: the test key is installed as "/etc.defaults/updater/keys/test.pub"
  // and the package carries MANIFEST and MANIFEST.minisig signed with it. kUnsigned: no key, no
  // manifest. kTampered: signed, then one byte of zImage changed. kWrongKey: the test key is
  // installed, the package is signed by another key.
  enum class Signing { kSigned, kUnsigned, kTampered, kWrongKey };
  Signing signing = Signing::kSigned;

  // Faults: lines for the board simulator's fault file (boardsim/board_sim.h), and
  // "kill-decompressor": the decompression of hda1.tgz is killed by a signal.
  std::vector<std::string> faults;
};

// Builds the appliance in `dir` (created when missing). Returns "" on success, else what failed.
std::string Build(const std::string& dir, const Options& options);

// Signs the package folder `pkg` (a real path) again with the test key, after a test changed it.
// "" or what failed.
std::string SignPackage(const std::string& pkg);

// The test key pair (minisign formats, the secret key stored without password).
std::string TestPublicKey();
std::string TestSecretKey();

// The folder of the patch package: DIR + update volume + "/upd@te".
std::string PackageDir(const std::string& dir, const Options& options);

}  // namespace appliance
