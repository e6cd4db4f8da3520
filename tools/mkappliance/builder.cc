/*
 * Builds a sandbox appliance under a folder: the files of an installed system, shell-script
 * versions of system tools, a simulated flash chip and board state, an update package and,
 * optionally, its signature. Build runs these steps in a fixed order through one Writer. The
 * Writer prefixes every system path with the root and records only the first error, so a failing
 * step does not stop later ones, and Build returns that first message or an empty string. Package
 * must come before Trust, because signing writes a manifest of the package's files and tampering
 * changes a file after signing.
 */
#include "appliance/builder.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "boardsim/board_sim.h"
#include "mkpatch/sign_package.h"
#include "platform/shellword.h"
#include "tool_scripts.h"
#include "trust/minisign.h"

extern char** environ;

namespace appliance {
namespace {

namespace fs = std::filesystem;

class Writer {
 public:
  // dir_ is the appliance root without a trailing slash; system paths start with '/', so Path only
  // appends them.
  explicit Writer(std::string dir) : dir_(std::move(dir)) {}
  std::string Path(const std::string& system_path) const { return dir_ + system_path; }
  void File(const std::string& system_path, const std::string& content) {
    std::string path = Path(system_path);
    std::error_code ec;
    // A parent folder that cannot be created is not reported here; the open then fails and the
    // flush below reports it.
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) Fail("cannot write " + path);
  }
  void Dir(const std::string& system_path) {
    std::error_code ec;
    fs::create_directories(Path(system_path), ec);
    if (ec) Fail("cannot create " + Path(system_path));
  }
  void Script(const std::string& system_path, const std::string& body) {
    // The shared prelude and the body run after root is set to the shell-quoted appliance folder.
    File(system_path, "#!/bin/sh\nroot=" + platform::ShellWord(dir_) + "\n" + scripts::kPrelude + body);
    chmod(Path(system_path).c_str(), 0755);
  }
  void Fail(const std::string& what) {
    // Only the first failure is kept; later calls leave it unchanged.
    if (error_.empty()) error_ = what;
  }
  const std::string& error() const { return error_; }

 private:
  std::string dir_;
  std::string error_;
};

bool Missing(const Options& o, const std::string& name) {
  return std::find(o.missing.begin(), o.missing.end(), name) != o.missing.end();
}

bool HasFault(const Options& o, const std::string& name) {
  return std::find(o.faults.begin(), o.faults.end(), name) != o.faults.end();
}

std::string VersionFile(const BuildVersion& v) {
  std::ostringstream out;
  out << "majorversion=\"" << v.major << "\"\nminorversion=\"" << v.minor << "\"\nbuildphase=\"" << v.phase
      << "\"\nbuildnumber=\"" << v.build << "\"\n";
  return out.str();
}

// Bytes that look like an image and do not compress to nothing.
std::string Pattern(uint64_t size, uint32_t seed) {
  const auto n = static_cast<size_t>(size);  // held in memory: 32-bit size_t on the board
  std::string out(n, '\0');
  // Each seed starts the generator in a different state, so images with different seeds differ and
  // the same seed always gives the same bytes; bits 16 to 23 of each state form one byte.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<char>((x >> 16) & 0xFF);
  }
  return out;
}

// A system archive that compresses like one: text lines with some noise.
std::string SystemArchive(uint64_t size) {
  const auto n = static_cast<size_t>(size);  // held in memory: 32-bit size_t on the board
  std::string out;
  out.reserve(n);
  uint32_t x = 7;
  // Lines are appended until the size is reached, then the last one is cut so the result has
  // exactly n bytes; size 0 gives an empty string.
  for (uint64_t line = 0; out.size() < n; ++line) {
    x = x * 1103515245u + 12345u;
    out += "usr/lib/module" + std::to_string(line) + ".so " + std::to_string(x) + "\n";
  }
  out.resize(n);
  return out;
}

int Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  // posix_spawnp searches PATH for argv[0]; a failed spawn, a failed wait and death by a signal
  // all give -1.
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Settings of /etc/kivoinfo.conf beyond the model's defaults that a configured appliance holds:
// host name, time zone and the disk-space warning levels. The warning levels are the same for
// every kind of external disk, as the appliance ships them.
std::string LiveSettings() {
  std::string out = "hostname=\"KivoStation\"\ntimezone=\"Taipei\"\n";
  for (const char* kind : {"usb_disk", "sdcard", "esata_disk"})
    out += std::string(kind) + "_warning_percent=\"10\"\n";
  for (const char* kind : {"usb", "sdcard", "esata"})
    out += std::string(kind) + "_partition_warning_percent=\"5\"\n";
  return out;
}

// What the boot-time configuration upgrade reads on an installed system: the zone files, the
// package database, the SMB password file, the SMS settings, a start-up script of the site's own,
// the VPN client folder and the name-service switch.
void BootTimeFiles(Writer& w, const std::string& at) {
  w.File(at + "/usr/share/zoneinfo/Timezone/Taipei", "TZif2 CST-8\n");
  w.File(at + "/usr/share/zoneinfo/Timezone/tzlist", "Taipei=CST-8\nAmsterdam=CET-1CEST,M3.5.0,M10.5.0/3\n");
  w.File(at + "/var/lib/dpkg/status",
         "Package: kivo-base\nStatus: install ok installed\nVersion: 4.0-1000\n");
  w.File(at + "/usr/kivo/etc/private/smbpasswd",
         "admin:1024:NO PASSWORDXXXXXXXXXXXXXXXXXXXXX:31D6CFE0D16AE931B73C59D7E0C089C0:"
         "[U          ]:LCT-00000000:\n");
  w.File(at + "/usr/kivo/etc/kivosms.conf", "[kivosms]\n\tsms_enable=\"no\"\n\tserver=\"clickatell\"\n");
  w.File(at + "/usr/local/etc/rc.d/local.sh", "#!/bin/sh\n# the site's own start-up commands\n");
  w.Dir(at + "/usr/kivo/etc/kivovpnclient/openvpn");
  std::string nsswitch = "passwd: files\nshadow: files\ngroup: files\nhosts: files dns\n";
  w.File(at + "/etc.defaults/nsswitch.conf", nsswitch);
  w.File(at + "/etc/nsswitch.conf", nsswitch);
}

void InstalledSystem(Writer& w, const Options& o, const std::string& at) {
  w.File(at + "/etc.defaults/VERSION", VersionFile(o.installed));
  // supportraid follows o.raid, which also picks md0 or sda1 as the system disk in Board.
  std::string kivoinfo = "unique=\"" + o.unique + "\"\nsupportraid=\"" + (o.raid ? "yes" : "no") +
                         "\"\ninternalportcfg=\"0xf\"\nesataportcfg=\"0x10\"\nusbportcfg=\"0x30000\"\n"
                         "maxlanport=\"1\"\n";
  w.File(at + "/etc.defaults/kivoinfo.conf", kivoinfo);
  // Only the live copy gets the configured settings; the /etc.defaults copy keeps the model's
  // defaults.
  w.File(at + "/etc/kivoinfo.conf", kivoinfo + LiveSettings());
  w.File(at + "/etc/VERSION", VersionFile(o.installed));
  BootTimeFiles(w, at);
  // A few of the configuration files every appliance has, for the migration steps to read.
  w.File(at + "/etc/crontab",
         "MAILTO=\"\"\nPATH=/sbin:/bin:/usr/sbin:/usr/bin\n"
         "#minute\thour\tmday\tmonth\twday\twho\tcommand\n"
         "0\t3\t*\t*\t*\troot\t/usr/kivo/bin/kivoupgrade --check\n");
  w.File(at + "/etc/sysconfig/network", "HOSTNAME=KivoStation\nNETWORKING=yes\n");
  w.File(at + "/etc/hostname", "KivoStation\n");
  w.File(at + "/usr/kivo/etc/smb.conf",
         "[global]\n\tworkgroup=WORKGROUP\n\tsecurity=user\n\tserver string=KivoStation\n"
         "[public]\n\tpath=/volume1/public\n\tcomment=\"public folder\"\n");
  w.File(at + "/usr/kivo/etc.defaults/smb.conf", "[global]\n\tworkgroup=WORKGROUP\n\tsecurity=user\n");
  w.File(at + "/usr/kivo/etc/smbinfo.conf",
         "[global]\n\tenable nt4 enum=no\n\tserver signing=no\n\tadvanced_domain_option=no\n"
         "\twinbind expand groups=1\n");
}

void Tools(Writer& w, const Options& o, const std::string& self_dir) {
  w.Script("/sbin/sfdisk", scripts::kSfdisk);
  w.Script("/bin/mount", scripts::kMount);
  w.Script("/bin/umount", scripts::kUmount);
  w.Script("/bin/hostname", scripts::kHostname);
  w.Script("/sbin/initctl", scripts::kRecorder);
  w.Script("/bin/busybox", scripts::kRecorder);
  // The tool is looked for in the bin folder of the running program, so a built get_key_value is
  // used when present.
  std::string gkv = self_dir + "/get_key_value";
  std::error_code ec;
  if (!self_dir.empty() && fs::exists(gkv, ec)) {
#ifdef UPDATER_TARGET_EMULATOR
    // Target build: the tool is the board's program, which runs here under the emulator only.
    w.Script("/bin/get_key_value",
             std::string("exec ") + UPDATER_TARGET_EMULATOR + " " + platform::ShellWord(gkv) + " \"$@\"\n");
    // Marks ec as used in this branch, where nothing sets it.
    static_cast<void>(ec);
#else
    // overwrite_existing replaces a copy left from an earlier build of the same folder.
    fs::copy_file(gkv, w.Path("/bin/get_key_value"), fs::copy_options::overwrite_existing, ec);
    if (ec) w.Fail("cannot copy " + gkv);
#endif
  } else {
    // Without the built tool: answer from the file with the shell.
    w.Script("/bin/get_key_value",
             "sed -n \"s/^$2=\\\"\\{0,1\\}\\([^\\\"]*\\)\\\"\\{0,1\\}$/\\1/p\" \"$1\" | head -n 1 | grep . || exit 1\n");
  }
  // The kill-decompressor fault is carried out by replacing xz, and Board skips it when it passes
  // the faults to the chip.
  if (HasFault(o, "kill-decompressor")) w.Script("/usr/bin/xz", scripts::kKilledXz);
}

void Board(Writer& w, const Options& o, const std::string& dir) {
  // The chip is created in the appliance root with the default layout before any fault is added to
  // it.
  std::string err = platform::boardsim::CreateChip(dir, platform::boardsim::DefaultLayout());
  if (!err.empty()) w.Fail("flash: " + err);
  for (const auto& f : o.faults)
    if (f != "kill-decompressor") platform::boardsim::AddFault(dir, f);
  w.File("/dev/kivobios", "eunit_support=0\n");
  w.File("/dev/md0", "");
  w.File("/dev/hda", "");
  w.File("/.board/blockdev", "/dev/md0 " + std::to_string(o.md0_bytes) + "\n");
  std::ostringstream table;
  // hda2 starts right after hda1 and spans 1048576 sectors, e.g. hda1_sectors 4980480 puts hda2 at
  // 4980736; hda3 starts at o.hda3_start.
  table << "1 256 " << o.hda1_sectors << " 83\n2 " << (256 + o.hda1_sectors) << " 1048576 82\n3 " << o.hda3_start
        << " 976773168 fd\n";
  w.File("/.board/sfdisk/hda", table.str());

  std::ostringstream statfs, mounts;
  mounts << "rootfs / rootfs rw 0 0\n";
  // A network installation has no md0 mounted on /, only the rootfs line.
  if (!o.network_install) mounts << "/dev/md0 / ext4 rw,relatime 0 0\n";
  mounts << "proc /proc proc rw 0 0\ntmpfs /tmp tmpfs rw 0 0\n";
  for (const auto& v : o.volumes) {
    w.Dir(v.path);
    if (v.path == "/volume1") w.Dir("/volume1/public");  // the shared folder of smb.conf
    mounts << v.device << " " << v.path << " " << v.type << " " << (v.read_only ? "ro" : "rw") << ",relatime 0 0\n";
    // Each volume's line holds its path, block size 1024, total and available kilobytes and its
    // magic in hex; std::dec restores decimal for the next line.
    statfs << v.path << " 1024 " << v.total_kb << " " << v.avail_kb << " " << std::hex << v.magic << std::dec << "\n";
  }
  // md0_bytes / 1024 is the total in 1024-byte blocks, e.g. 2147483648 bytes gives 2097152.
  statfs << "/tmpRoot 1024 " << (o.md0_bytes / 1024) << " " << o.system_avail_kb << " ef53\n";
  w.File("/.board/statfs", statfs.str());
  w.File("/proc/mounts", mounts.str());

  // What mounting the system partition shows: on an installed system the running root itself,
  // in a network installation a separate disk.
  std::string device = o.raid ? "md0" : "sda1";
  std::error_code ec;
  w.Dir("/.board/disks");
  if (o.network_install) {
    w.Dir("/.board/disks/" + device);
    // A network installation gets an empty disk folder unless disk_has_system asks for an
    // installed system on it.
    if (o.disk_has_system) InstalledSystem(w, o, "/.board/disks/" + device);
  } else {
    // The link /.board/disks/<device> points two levels up, at the appliance root itself.
    fs::create_directory_symlink("../..", w.Path("/.board/disks/" + device), ec);
    if (ec) w.Fail("cannot link the system disk");
  }
}

void Package(Writer& w, const Options& o, const std::string& pkg) {
  const BuildVersion& v = o.patch;
  // A negative extract_size_kb means the hda1 size in kilobytes, e.g. 8388608 bytes gives 8192.
  int64_t extract = o.extract_size_kb >= 0 ? o.extract_size_kb : static_cast<int64_t>(o.hda1_bytes / 1024);
  std::ostringstream version;
  // patch_unique, when set, replaces the installed unique value in the package's VERSION.
  version << "unique=\"" << (o.patch_unique.empty() ? o.unique : o.patch_unique) << "\"\n"
          << VersionFile(v) << "extractsize=\"" << extract << "\"\npackageextractsize=\"" << o.package_extract_size_kb
          << "\"\nindexdbextractsize=\"" << o.indexdb_extract_size_kb << "\"\n";
  w.Dir(pkg);
  // Each name in o.missing leaves that file or folder out of the package.
  if (!Missing(o, "VERSION")) w.File(pkg + "/VERSION", version.str());
  if (!Missing(o, "zImage")) w.File(pkg + "/zImage", Pattern(o.zimage_bytes, 1));
  if (!Missing(o, "rd.bin")) w.File(pkg + "/rd.bin", Pattern(o.rd_bytes, 2));
  if (!Missing(o, "hda1.tgz")) {
    w.File(pkg + "/hda1", SystemArchive(o.hda1_bytes));
    // xz compresses hda1 with the suffix .tgz into hda1.tgz and removes hda1; -0 and -T1 choose
    // the fastest preset and one thread.
    if (Spawn({"xz", "-z", "-0", "-T1", "-f", "-S", ".tgz", w.Path(pkg + "/hda1")}) != 0) w.Fail("xz failed");
  }
  if (!Missing(o, "packages")) {
    w.File(pkg + "/packages/PhotoStation.spk", Pattern(64 * 1024, 3));
    w.File(pkg + "/packages/AudioStation.spk", Pattern(32 * 1024, 4));
  }
  if (!Missing(o, "indexdb.tgz")) w.File(pkg + "/indexdb.tgz", Pattern(16 * 1024, 5));
  if (!o.bootloader_script.empty()) w.File(pkg + "/uboot_do_upd.sh", o.bootloader_script);
  // The updater is copied only when a path is given and updater is not listed as missing.
  if (!o.updater_binary.empty() && !Missing(o, "updater")) {
    std::error_code ec;
    fs::copy_file(o.updater_binary, w.Path(pkg + "/updater"), fs::copy_options::overwrite_existing, ec);
    if (ec) w.Fail("cannot copy " + o.updater_binary);
  }
}

// Test keys: fixed seeds, so every sandbox trusts the same key (it signs nothing real).
trust::KeyFiles KeyFiles(bool other) {
  // A fixed seed gives the same key pair on every run; other selects a second key whose public
  // half is never installed.
  std::array<uint8_t, 32> seed{};
  const std::string_view text = other ? "another key, trusted by nobody.." : "sandbox appliance test key......";
  // Each text is exactly 32 characters, filling the seed.
  std::copy(text.begin(), text.end(), seed.begin());
  return trust::KeyPairFromSeed(seed, other ? trust::KeyId{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8}
                                            : trust::KeyId{0x51, 0x6E, 0xD0, 0x0D, 0x7E, 0x57, 0x4B, 0xE7});
}

std::string Sign(const std::string& pkg, bool otherKey) {
  // The manifest is written before it is signed; a failure of either step returns its message.
  if (std::string err = mkpatch::WriteManifest(pkg); !err.empty()) return err;
  return mkpatch::SignManifest(pkg, KeyFiles(otherKey).secretKey, "sandbox appliance test package");
}

void Trust(Writer& w, const Options& o, const std::string& pkg) {
  using S = Options::Signing;
  // An unsigned package also gets no trusted key installed.
  if (o.signing == S::kUnsigned) return;
  // Only the first key is trusted; kWrongKey signs with the other one.
  w.File("/etc.defaults/updater/keys/test.pub", KeyFiles(false).publicKey);
  if (std::string err = Sign(w.Path(pkg), o.signing == S::kWrongKey); !err.empty()) w.Fail("signing: " + err);
  if (o.signing == S::kTampered) {
    std::string image = w.Path(pkg + "/zImage");
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    char c = 0;
    // Flips the lowest bit of the byte at offset 100 of zImage after signing; a zImage of 100
    // bytes or fewer fails here.
    if (!f.seekg(100).get(c) || !f.seekp(100).put(static_cast<char>(c ^ 1)).flush()) w.Fail("cannot tamper with zImage");
  }
}

std::string SelfDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  fs::path dir = exe.parent_path();
  // Test programs live in build/tests; the tools in build/bin.
  if (dir.filename() != "bin") dir = dir.parent_path() / "bin";
  return dir.string();
}

}  // namespace

std::string PackageDir(const std::string& dir, const Options& options) {
  // The same path Build writes the package to, joined to the folder as given.
  return dir + options.update_volume + "/upd@te";
}

std::string Build(const std::string& dir, const Options& o) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return "cannot create " + dir;
  fs::path absolute = fs::absolute(dir, ec);
  if (ec) return "cannot find the absolute path of " + dir;
  // The root is made absolute and normalized, and trailing slashes are removed below, so root plus
  // system path never gets a double slash; a root of / is kept.
  std::string root = absolute.lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  Writer w(root);
  InstalledSystem(w, o, "");
  for (const char* d : {"/tmp", "/var/log", "/etc/lock", "/usr/kivo/etc"}) w.Dir(d);
  // /initrd exists only on an installed system.
  if (!o.network_install) w.Dir("/initrd");
  Tools(w, o, SelfDir());
  Board(w, o, root);
  // Package comes before Trust because signing and tampering need the package files in place.
  Package(w, o, o.update_volume + "/upd@te");
  Trust(w, o, o.update_volume + "/upd@te");
  return w.error();
}

std::string SignPackage(const std::string& pkg) { return Sign(pkg, false); }
std::string TestPublicKey() { return KeyFiles(false).publicKey; }
std::string TestSecretKey() { return KeyFiles(false).secretKey; }

}  // namespace appliance
