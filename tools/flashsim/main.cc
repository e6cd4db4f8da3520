// flashsim: the simulated NOR flash of a sandbox appliance (usage below, and `flashsim --help`).
// The fault lines are those of boardsim/board_sim.h.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "boardsim/board_sim.h"
#include "flash/mtd.h"
#include "flash/patch_info.h"
#include "flash_stage.h"
#include "platform/mtd.h"
#include "platform/root.h"
#include "tools/out_of_memory.h"

namespace {

namespace sim = platform::boardsim;

constexpr char kUsage[] =
    "usage: flashsim [--root DIR] COMMAND [ARGS]\n"
    "The simulated NOR flash of a sandbox appliance, and the flash stage of the update run on it.\n"
    "\n"
    "  --root DIR   the sandbox appliance (default: $UPDATER_ROOT). With neither, print, read and\n"
    "               update act on the real devices /dev/mtd0../dev/mtd5 of this machine\n"
    "               (create and fault refuse to run without a sandbox).\n"
    "\n"
    "commands:\n"
    "  create [--erase-size N] [--sizes S0,S1,S2,S3,S4,S5]\n"
    "        a new chip with the six-partition RedBoot layout (default 16 MiB, 128 KiB erase\n"
    "        blocks); sizes are bytes with an optional K or M suffix, one per partition\n"
    "        (RedBoot, zImage, rd.gz, vendor, RedBoot Config, FIS Directory), 0 keeps the default\n"
    "  print  the FIS directory: name, flash base, size, data length, memory base, entry point\n"
    "  read NAME|mtdN [FILE]\n"
    "        a partition's bytes (by FIS name or device) to FILE or standard output\n"
    "  fault LINE\n"
    "        adds a fault for the next requests; N counts requests from now, T is how often it\n"
    "        fires (default 1):\n"
    "          erase mtdN N [T]        the Nth erase of the partition fails (EIO)\n"
    "          write mtdN N [T]        the Nth write pass fails at its first write (EIO)\n"
    "          read mtdN N [T]         the Nth read pass fails at its first read (EIO)\n"
    "          corrupt mtdN OFFSET [T] the next T read passes see the byte at OFFSET inverted\n"
    "          ioctl REQUEST N [T]     the Nth MEMGETINFO, MEMERASE, MEMLOCK, MEMUNLOCK,\n"
    "                                  MEMSETPARTSIZE or MEMSETFISENTRY request fails (EIO)\n"
    "          syscall405 ERRNO [ARG]  system call 405 answers ERRNO (for ARG 1 or 0 only)\n"
    "          powercut mtdN OFFSET    the power goes when a write reaches OFFSET\n"
    "          powercut fis N AT       the Nth FIS entry change erases the directory, programs\n"
    "                                  its first AT bytes (a number, or half) and the power goes\n"
    "  update PATCHDIR\n"
    "        the flash stage of a system update (plan, backup, write, verify, roll-back) with\n"
    "        the images of PATCHDIR; exit 0, or the exit code of the updater for the step that\n"
    "        failed (15 backup, 18 FIS directory, 19 plan or script, 20 write, 23 buffer or\n"
    "        memory)\n";

// A bad argument: one line, and the pointer to the usage.
int BadArgument(const std::string& what) {
  // Exit status 2 is used for every usage error.
  fprintf(stderr, "flashsim: %s (flashsim --help shows the usage)\n", what.c_str());
  return 2;
}

bool ParseSize(const std::string& text, uint32_t* out) {
  char* end = nullptr;
  errno = 0;
  // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal.
  unsigned long long v = strtoull(text.c_str(), &end, 0);
  if (errno || end == text.c_str()) return false;
  // A K or M suffix multiplies by 1024 or 1048576, e.g. 128K is 131072, the same as 0x20000.
  if (*end == 'k' || *end == 'K')
    v <<= 10, ++end;
  else if (*end == 'm' || *end == 'M')
    v <<= 20, ++end;
  // Anything left after the number or its suffix, or a result above 32 bits, is rejected.
  if (*end || v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

int Create(const std::vector<std::string>& args) {
  uint32_t erase = 0;
  std::vector<uint32_t> sizes;
  for (size_t i = 0; i < args.size(); ++i) {
    // A flag with no value after it falls through to the unknown-argument branch.
    if (args[i] == "--erase-size" && i + 1 < args.size()) {
      if (!ParseSize(args[++i], &erase)) return BadArgument("bad erase size " + args[i]);
    } else if (args[i] == "--sizes" && i + 1 < args.size()) {
      std::string list = args[++i];
      // pos <= size still parses an empty field after a trailing comma, and ParseSize rejects an
      // empty string, so e.g. 1M,,2M fails at the middle field.
      for (size_t pos = 0; pos <= list.size();) {
        size_t comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        uint32_t size = 0;
        if (!ParseSize(list.substr(pos, comma - pos), &size)) return BadArgument("bad size in " + list);
        sizes.push_back(size);
        pos = comma + 1;
      }
    } else {
      return BadArgument("create: unknown argument " + args[i]);
    }
  }
  // erase stays 0 and sizes stays empty when not given, and DefaultLayout receives them as they
  // are.
  std::string error = sim::CreateChip(platform::Root(), sim::DefaultLayout(erase, sizes));
  if (!error.empty()) {
    fprintf(stderr, "flashsim: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

// The directory as the flash update reads it, through the MTD library (so it works on the board).
int Print() {
  // Sets gszDevMtdPartition, which the calls below read.
  UPDTSelectFlashLayout();
  int used = 0;
  int count = KIVOMTDGetPartitionInfo(gszDevMtdPartition, nullptr, 0, &used);
  // Zero entries is not an error: the header and an empty table are still printed.
  if (count < 0) {
    fprintf(stderr, "flashsim: cannot read the FIS directory of %s\n", gszDevMtdPartition);
    return 1;
  }
  std::vector<FIS_ENTRY> entries(static_cast<size_t>(count));
  // The second call must return the same count; a directory that changed between the two calls
  // gives exit 1 with nothing printed.
  if (count > 0 && KIVOMTDGetPartitionInfo(gszDevMtdPartition, entries.data(), used, &used) != count)
    return 1;
  printf("FIS directory on %s: %d entries\n", gszDevMtdPartition, count);
  printf("%-16s %-10s %-10s %-10s %-10s %-10s\n", "name", "flash", "size", "data", "mem", "entry");
  for (const auto& e : entries) {
    char name[17];
    FISEntryName(&e, name);
    // Each field goes through FISEntryValue before it is printed as eight hex digits.
    printf("%-16s 0x%08X 0x%08X 0x%08X 0x%08X 0x%08X\n", name, FISEntryValue(e.flash_base),
           FISEntryValue(e.size), FISEntryValue(e.data_length), FISEntryValue(e.mem_base),
           FISEntryValue(e.entry_point));
  }
  return 0;
}

int Read(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return BadArgument("read takes a partition and an optional file");
  UPDTSelectFlashLayout();
  std::string device;
  // rfind at position 0 tests for a prefix: mtd3 becomes /dev/mtd3, and whether that device exists
  // is only learned at the open below.
  if (args[0].rfind("mtd", 0) == 0) {
    device = "/dev/" + args[0];
  } else if (const char* d = SzUPDTGetDeviceByName(args[0].c_str())) {
    device = d;
  } else {
    fprintf(stderr, "flashsim: no partition %s\n", args[0].c_str());
    return 1;
  }
  int in = platform::MtdOpen(device.c_str(), O_RDONLY);
  if (in < 0) {
    fprintf(stderr, "flashsim: %s: %s\n", device.c_str(), strerror(errno));
    return 1;
  }
  // Without a file the bytes go to standard output, which is never closed here.
  int out = args.size() == 2 ? open(args[1].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                             : STDOUT_FILENO;
  // An output file that cannot be opened gives 1 before any byte is read.
  int rc = out < 0 ? 1 : 0;
  char buf[65536];
  ssize_t n;
  // The copy ends when MtdRead returns 0 or less, or at the first short write, which sets status
  // 1.
  while (rc == 0 && (n = platform::MtdRead(in, buf, sizeof buf)) > 0)
    if (write(out, buf, static_cast<size_t>(n)) != n) rc = 1;
  platform::MtdClose(in);
  if (out >= 0 && out != STDOUT_FILENO) close(out);
  return rc;
}

}  // namespace

int main(int argc, char** argv) try {
  std::vector<std::string> args(argv + 1, argv + argc);
  // --help is honoured only as the first argument, before --root.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    fputs(kUsage, stdout);
    return 0;
  }
  // --root is recognised only in first position, and it must be followed by a folder.
  if (args.size() == 1 && args[0] == "--root") return BadArgument("--root needs a folder");
  if (args.size() >= 2 && args[0] == "--root") {
    // Absolute, since "update" changes into the patch folder.
    std::string root = args[1];
    char cwd[4096];
    // If getcwd fails, the relative path is kept as it is.
    if (!root.empty() && root[0] != '/' && getcwd(cwd, sizeof cwd)) root = std::string(cwd) + "/" + root;
    platform::SetRoot(root);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return BadArgument("no command");
  std::string command = args[0];
  args.erase(args.begin());
  // create and fault only write inside the sandbox, while print, read and update may act on the
  // real devices.
  if ((command == "create" || command == "fault") && !platform::InSandbox()) {
    fprintf(stderr, "flashsim: %s needs a sandbox root (--root DIR or UPDATER_ROOT)\n", command.c_str());
    return 2;
  }
  if (command == "create") return Create(args);
  if (command == "print") return args.empty() ? Print() : BadArgument("print takes no arguments");
  if (command == "read") return Read(args);
  if (command == "fault") {
    std::string line;
    // The arguments are joined with single spaces into one fault line, e.g. erase mtd2 3 gives
    // "erase mtd2 3", which FaultLineError checks before it is stored.
    for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
    if (std::string error = sim::FaultLineError(line); !error.empty()) return BadArgument("fault: " + error);
    sim::AddFault(platform::Root(), line);
    return 0;
  }
  if (command == "update")
    return args.size() == 1 ? flashsim::RunFlashStage(args[0])
                            : BadArgument("update takes one package folder");
  return BadArgument("unknown command " + command);
} catch (const std::bad_alloc&) {
  // An allocation failure anywhere in main ends with exit 23 instead of an abort.
  return tools::OutOfMemory("flashsim");
}
