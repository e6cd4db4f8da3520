// mkappliance DIR [options]: builds a sandbox appliance in DIR (see appliance/builder.h and the
// usage below).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "appliance/builder.h"
#include "boardsim/board_sim.h"
#include "tools/out_of_memory.h"

namespace {

// Reads DIR and its options into an appliance::Options, starting from the builder's defaults plus
// the updater found beside this program. It then checks that DIR is new or empty and hands both to
// appliance::Build. Every bad argument ends the program through BadArgument with status 2 before
// anything is built; a failed build prints its reason and returns 1. On success only the package
// folder is printed on stdout. Options are read left to right, so a later option that sets the
// same field overrides an earlier one.
constexpr char kUsage[] =
    "usage: mkappliance DIR [options]\n"
    "Builds a sandbox appliance in DIR (a new or empty folder): the installed system, the\n"
    "simulated flash and disks, the appliance's tools, and a patch package in\n"
    "DIR/volume1/upd@te (its path is printed). Without options a full system update succeeds:\n"
    "  cd DIR/volume1/upd@te && UPDATER_ROOT=DIR ./updater\n"
    "\n"
    "options (N: a decimal number):\n"
    "  --installed MAJOR.MINOR.PHASE.BUILD   installed system (default 4.0.0.1000)\n"
    "  --patch MAJOR.MINOR.PHASE.BUILD       patch package (default 4.1.0.1200)\n"
    "  --model UNIQUE                        model of the installed system (default kivo_powerpc_ds410j)\n"
    "  --patch-model UNIQUE                  model of the package (default: the installed model)\n"
    "  --no-raid                             system partition on /dev/hda1 (sfdisk geometry)\n"
    "  --hda1 N                              sectors of /dev/hda1 (default 530082)\n"
    "  --hda3-start N                        start sector of /dev/hda3 (default 1400000)\n"
    "  --md0-bytes N                         size of /dev/md0 (default 2 GiB)\n"
    "  --volume-free N                       KB available on /volume1 (default 4 GiB)\n"
    "  --usb-only                            the only data volume is a USB volume\n"
    "  --network-install                     no /initrd; system disk behind /tmpRoot\n"
    "  --hda1-bytes N                        size of the system archive before compression\n"
    "  --zimage-bytes N                      size of the kernel image (default 1.5 MiB)\n"
    "  --rd-bytes N                          size of the ramdisk image (default 2 MiB)\n"
    "  --missing FILE                        leave FILE out of the package (repeatable): VERSION,\n"
    "                                        zImage, rd.bin, hda1.tgz, packages, indexdb.tgz, updater\n"
    "  --fault LINE                          board fault line (flashsim --help lists them), or\n"
    "                                        kill-decompressor (repeatable)\n"
    "  --updater PATH                        program copied into the package (default: the updater\n"
    "                                        beside mkappliance)\n"
    "  --unsigned                            no trusted key installed, package without MANIFEST\n"
    "  --tampered                            signed package, then one byte of zImage changed\n"
    "  --wrong-key                           package signed by a key the appliance does not trust\n"
    "                                        (default: the test key installed in\n"
    "                                        /etc.defaults/updater/keys, the package signed with it)\n"
    "  -h, --help                            this text\n"
    "Exit status: 0 built, 1 the build failed, 2 a bad argument, 23 out of memory.\n";

// A bad argument: one line, and the pointer to the usage.
[[noreturn]] void BadArgument(const std::string& what) {
  std::fprintf(stderr, "mkappliance: %s (mkappliance --help shows the usage)\n", what.c_str());
  std::exit(2);
}

// Accepts plain decimal digits only. The first-character test rejects the empty string and the
// sign or blank prefixes that strtoull would take, errno catches a value beyond unsigned long
// long, and *end catches a trailing character: "12" gives 12, while "12k", "-1", " 5" and "" fail.
bool ParseNumber(const char* text, uint64_t& out) {
  if (!text || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

// %n stores how many characters the four fields used, so "4.1.0.1200" passes while "4.1.0.1200x"
// or "4.1" fails. On failure v may be partly written, which does not matter because the caller
// then exits.
bool ParseVersion(const char* text, appliance::BuildVersion& v) {
  int n = 0;
  return std::sscanf(text, "%d.%d.%d.%d%n", &v.major, &v.minor, &v.phase, &v.build, &n) == 4 &&
         text[n] == '\0';
}

// DIR must be new or empty: building over an appliance (perhaps one an update has changed)
// would leave a mixture of both.
void CheckFolder(const char* dir) {
  std::error_code ec;
  auto status = std::filesystem::status(dir, ec);
  // A missing folder is accepted here because Build creates it.
  if (status.type() == std::filesystem::file_type::not_found) return;
  if (status.type() != std::filesystem::file_type::directory)
    BadArgument(std::string(dir) + " exists and is not a folder");
  // The error_code overload of is_empty gives false when it fails, so a folder that cannot be read
  // is refused as well.
  if (!std::filesystem::is_empty(dir, ec) || ec)
    BadArgument(std::string(dir) + " is not empty: give a new or empty folder (remove it to build it again)");
}

}  // namespace

int main(int argc, char** argv) try {
  // Help is looked for before anything else, so -h anywhere prints the usage and exits 0, even
  // next to a bad argument.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc < 2) BadArgument("no folder given");
  // DIR is positional and must be argv[1]; the options are read from index 2.
  if (argv[1][0] == '-') BadArgument("the folder comes first, before the options");
  appliance::Options o;
  std::error_code ec;
  // The default updater is the file "updater" in this program's own folder, found through
  // /proc/self/exe. If that link cannot be read or the file is absent, updater_binary stays empty
  // unless --updater names a program.
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && std::filesystem::exists(self.parent_path() / "updater", ec))
    o.updater_binary = (self.parent_path() / "updater").string();
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument as the value of option a, whatever it looks like, and advances i so
    // that the loop skips it.
    auto value = [&]() {
      if (i + 1 >= argc) BadArgument(a + " needs a value");
      return argv[++i];
    };
    auto number = [&]() {
      const char* text = value();
      uint64_t n = 0;
      if (!ParseNumber(text, n)) BadArgument(a + ": \"" + text + "\" is not a decimal number");
      return n;
    };
    auto version = [&](appliance::BuildVersion& v) {
      const char* text = value();
      if (!ParseVersion(text, v)) BadArgument(a + ": \"" + text + "\" is not MAJOR.MINOR.PHASE.BUILD");
    };
    if (a == "--installed") {
      version(o.installed);
    } else if (a == "--patch") {
      version(o.patch);
    } else if (a == "--model") {
      o.unique = value();
    } else if (a == "--patch-model") {
      o.patch_unique = value();
    } else if (a == "--no-raid") {
      o.raid = false;
    } else if (a == "--hda1") {
      o.hda1_sectors = number();
    } else if (a == "--hda3-start") {
      o.hda3_start = number();
    } else if (a == "--md0-bytes") {
      o.md0_bytes = number();
    } else if (a == "--volume-free") {
      // Sets the first volume only. A later --usb-only replaces the list and drops this value,
      // while a --volume-free given after --usb-only sets the USB volume.
      o.volumes[0].avail_kb = number();
    } else if (a == "--usb-only") {
      // A single vfat volume with 1<<20 KB available out of 1<<21 KB. It is also made the update
      // volume, so the package is created on it.
      o.volumes = {
          appliance::Volume{"/volumeUSB1/usbshare", "/dev/sdq1", "vfat", false, 1 << 20, 1 << 21, 0x4D44}};
      o.update_volume = "/volumeUSB1/usbshare";
    } else if (a == "--network-install") {
      o.network_install = true;
    } else if (a == "--hda1-bytes") {
      o.hda1_bytes = number();
    } else if (a == "--zimage-bytes") {
      o.zimage_bytes = number();
    } else if (a == "--rd-bytes") {
      o.rd_bytes = number();
    } else if (a == "--missing") {
      std::string file = value();
      // The seven names accepted for --missing. A name given twice is recorded twice.
      static const char* const kFiles[] = {"VERSION",  "zImage",      "rd.bin", "hda1.tgz",
                                           "packages", "indexdb.tgz", "updater"};
      if (std::find(std::begin(kFiles), std::end(kFiles), file) == std::end(kFiles))
        BadArgument("--missing: \"" + file + "\" is not a package file");
      o.missing.push_back(file);
    } else if (a == "--fault") {
      std::string line = value();
      // kill-decompressor is not a board fault line, so only other lines go through the board
      // simulator's check, which returns "" for a valid line.
      std::string error = line == "kill-decompressor" ? "" : platform::boardsim::FaultLineError(line);
      if (!error.empty()) BadArgument("--fault: " + error);
      o.faults.push_back(line);
    } else if (a == "--updater") {
      o.updater_binary = value();
    } else if (a == "--unsigned") {
      // The three signing options set one field, so the last one given wins.
      o.signing = appliance::Options::Signing::kUnsigned;
    } else if (a == "--tampered") {
      o.signing = appliance::Options::Signing::kTampered;
    } else if (a == "--wrong-key") {
      o.signing = appliance::Options::Signing::kWrongKey;
    } else {
      BadArgument("unknown option " + a);
    }
  }
  // The folder is checked only after every option has been parsed, so argument errors are reported
  // first.
  CheckFolder(argv[1]);
  std::string err = appliance::Build(argv[1], o);
  if (!err.empty()) {
    std::fprintf(stderr, "mkappliance: %s\n", err.c_str());
    return 1;
  }
  // Only the package path goes to stdout, which lets a script capture it.
  std::printf("%s\n", appliance::PackageDir(argv[1], o).c_str());
  return 0;
} catch (const std::bad_alloc&) {
  // An allocation failure anywhere in main ends in tools::OutOfMemory, whose result becomes the
  // exit status.
  return tools::OutOfMemory("mkappliance");
}
