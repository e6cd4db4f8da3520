// mkappliance DIR [options]: builds a sandbox appliance in DIR (see appliance/builder.h).
// Without options a full system update succeeds on it:
//   cd DIR/volume1/upd@te && UPDATER_ROOT=DIR ./updater
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "appliance/builder.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: mkappliance DIR [options]\n"
               "  --installed MAJOR.MINOR.PHASE.BUILD   installed system (default 4.0.0.1000)\n"
               "  --patch MAJOR.MINOR.PHASE.BUILD       patch package (default 4.1.0.1200)\n"
               "  --model UNIQUE                        model of the installed system\n"
               "  --patch-model UNIQUE                  model of the package\n"
               "  --no-raid                             system partition on /dev/hda1 (sfdisk geometry)\n"
               "  --hda1 SECTORS --hda3-start SECTOR    geometry of /dev/hda\n"
               "  --md0-bytes N                         size of /dev/md0\n"
               "  --volume-free KB                      available space of /volume1\n"
               "  --usb-only                            the only data volume is a USB volume\n"
               "  --network-install                     no /initrd; system disk behind /tmpRoot\n"
               "  --hda1-bytes N                        size of the system archive before compression\n"
               "  --zimage-bytes N --rd-bytes N         sizes of the kernel and ramdisk images\n"
               "  --missing FILE                        leave FILE out of the package (repeatable)\n"
               "  --fault LINE                          board fault line, or kill-decompressor (repeatable)\n"
               "  --updater PATH                        program copied into the package (default: beside mkappliance)\n");
}

bool ParseVersion(const char* text, appliance::BuildVersion& v) {
  return std::sscanf(text, "%d.%d.%d.%d", &v.major, &v.minor, &v.phase, &v.build) == 4;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    Usage();
    return 2;
  }
  appliance::Options o;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && std::filesystem::exists(self.parent_path() / "updater")) o.updater_binary = (self.parent_path() / "updater").string();
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    auto need = [&]() {
      if (!next) {
        Usage();
        std::exit(2);
      }
      ++i;
      return next;
    };
    if (a == "--installed") {
      if (!ParseVersion(need(), o.installed)) return 2;
    } else if (a == "--patch") {
      if (!ParseVersion(need(), o.patch)) return 2;
    } else if (a == "--model") {
      o.unique = need();
    } else if (a == "--patch-model") {
      o.patch_unique = need();
    } else if (a == "--no-raid") {
      o.raid = false;
    } else if (a == "--hda1") {
      o.hda1_sectors = std::strtoull(need(), nullptr, 10);
    } else if (a == "--hda3-start") {
      o.hda3_start = std::strtoull(need(), nullptr, 10);
    } else if (a == "--md0-bytes") {
      o.md0_bytes = std::strtoull(need(), nullptr, 10);
    } else if (a == "--volume-free") {
      o.volumes[0].avail_kb = std::strtoull(need(), nullptr, 10);
    } else if (a == "--usb-only") {
      o.volumes = {appliance::Volume{"/volumeUSB1/usbshare", "/dev/sdq1", "vfat", false, 1 << 20, 1 << 21, 0x4D44}};
      o.update_volume = "/volumeUSB1/usbshare";
    } else if (a == "--network-install") {
      o.network_install = true;
    } else if (a == "--hda1-bytes") {
      o.hda1_bytes = std::strtoull(need(), nullptr, 10);
    } else if (a == "--zimage-bytes") {
      o.zimage_bytes = std::strtoull(need(), nullptr, 10);
    } else if (a == "--rd-bytes") {
      o.rd_bytes = std::strtoull(need(), nullptr, 10);
    } else if (a == "--missing") {
      o.missing.push_back(need());
    } else if (a == "--fault") {
      o.faults.push_back(need());
    } else if (a == "--updater") {
      o.updater_binary = need();
    } else {
      Usage();
      return 2;
    }
  }
  std::string err = appliance::Build(argv[1], o);
  if (!err.empty()) {
    std::fprintf(stderr, "mkappliance: %s\n", err.c_str());
    return 1;
  }
  std::printf("%s\n", appliance::PackageDir(argv[1], o).c_str());
  return 0;
}
