// The simulated board: one NOR flash chip with its MTD partitions and the bootloader's FIS
// directory, kept in files under "<root>/.board/", and the device nodes "<root>/dev/mtdN".
//
// State files:
//   chip      the whole chip, byte for byte
//   mtd       the MTD partition table: "chip <size> <erase size> <flash base>", then one line
//             "mtdN <offset in the chip> <size> <name>" per partition (hexadecimal numbers), and
//             "locks <one 0/1 per erase block>"
//   faults    injected faults, one per line (below); a fault is removed once it has fired
//   journal   one line per driver request and per read or write pass, e.g. "mtd1 MEMERASE
//             0x00000000 0x00500000", "mtd1 write 4194304", for tests that check what was touched
//   mtd_buffer  "reserved" or "released": the last answer to system call 405
//
// Device nodes. "<root>/dev/mtdN" are regular files that always show partition N's window of the
// chip, so the shell's dd and cksum read them as on the board. Every simulated request keeps the
// nodes up to date, and stamps them with a fixed modification time (2000-01-01 00:00:00 UTC). A
// node whose time differs has been written by someone else (dd in a roll-back): the next request
// folds that node into the chip with NOR rules (each byte ANDed into the chip, as programming an
// MTD device does) and rewrites the node from the chip.
//
// NOR rules: erase sets whole erase blocks to 0xFF and must be block aligned; a write clears bits
// only (chip &= data), so writing over unerased data corrupts it, as on the board; a write or
// erase of a locked block fails with EROFS; writes stop at the partition end.
//
// Faults (file "faults"; N counts from when the fault was added, T is how many times it fires,
// default 1):
//   erase mtdN N [T]        the Nth erase of the partition fails (EIO)
//   write mtdN N [T]        the Nth write pass (an open descriptor that writes) fails at its first
//                           write (EIO)
//   read mtdN N [T]         the Nth read pass fails at its first read (EIO)
//   corrupt mtdN OFFSET [T] the next T read passes return the byte at OFFSET inverted
//   ioctl REQUEST N [T]     the Nth request of that name (MEMSETFISENTRY, MEMSETPARTSIZE,
//                           MEMGETINFO, MEMERASE, MEMLOCK, MEMUNLOCK), on any device, fails (EIO)
//   syscall405 ERRNO [ARG]  system call 405 answers -1 with ERRNO (only for ARG 1 or 0 when given)
//   powercut mtdN OFFSET    when a write reaches OFFSET of the partition, the bytes before it are
//                           written and the power goes: the partition table is rebuilt from the
//                           FIS directory (as the board's kernel does at boot) and the process is
//                           killed (SIGKILL)
//   powercut fis N AT       the Nth FIS entry change (MEMSETFISENTRY) erases the directory's block,
//                           programs only the first AT bytes of the new directory (a number, or
//                           "half": half of its entries and end mark; 0: right after the erase)
//                           and cuts the power as above
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::boardsim {

// One partition of a new chip. Partitions lie back to back from the chip's start.
struct PartitionSpec {
  std::string name;        // FIS name, at most 15 characters
  uint32_t size = 0;       // bytes, a multiple of the erase size
  std::string data;        // initial contents from offset 0 (the rest is erased);
                           // the FIS data_length is its length
  uint32_t mem_base = 0;
  uint32_t entry_point = 0;
  bool locked = false;     // its blocks start locked
};

struct ChipLayout {
  uint32_t erase_size = 0;
  uint64_t base = 0;                  // flash address of the chip's first byte
  std::vector<PartitionSpec> parts;   // /dev/mtd0, /dev/mtd1, ... in this order
  std::string fis_image;              // raw contents of the "FIS Directory" partition; empty:
                                      // the directory made from `parts` (see LayoutFis)
};

// One FIS directory entry, host byte order.
struct FisRecord {
  std::string name;
  uint32_t flash_base = 0;
  uint32_t mem_base = 0;
  uint32_t size = 0;
  uint32_t entry_point = 0;
  uint32_t data_length = 0;
  bool operator==(const FisRecord&) const = default;
};

// The appliance's six-partition RedBoot layout on a 16 MiB chip with 128 KiB erase blocks at
// 0xFF000000: RedBoot (256 KiB, locked), zImage (5 MiB), rd.gz (10 MiB), vendor (512 KiB),
// RedBoot Config and FIS Directory (one block each). With `erase_size` and the sizes in bytes
// (0 keeps the default) a different geometry; the chip then sits just below 4 GiB. Partitions
// other than the directory get a small recognisable image each.
ChipLayout DefaultLayout(uint32_t erase_size = 0, const std::vector<uint32_t>& sizes = {});

// The FIS directory of a layout: one entry per partition, in order.
std::vector<FisRecord> LayoutFis(const ChipLayout& layout);

// The 256-byte on-flash form of an entry (big-endian, rest of the descriptor zero).
std::string EncodeFisRecord(const FisRecord& record);

// Creates (or replaces) the chip of the board under `root`: "<root>/.board/" and the device
// nodes "<root>/dev/mtdN". Returns "" on success, else what is wrong with the layout or the
// file that could not be written.
std::string CreateChip(const std::string& root, const ChipLayout& layout);

// ---- looking at a board (each folds in what dd wrote to the nodes first)

struct MtdPartition {
  int index = 0;
  std::string name;
  uint32_t offset = 0;  // in the chip
  uint32_t size = 0;
};

struct BoardInfo {
  uint32_t chip_size = 0;
  uint32_t erase_size = 0;
  uint64_t base = 0;
  std::vector<MtdPartition> parts;
};

// The chip's geometry and partition table; false when `root` has no chip.
bool ReadBoard(const std::string& root, BoardInfo* info);

// The FIS directory as on the chip: the entries of the "FIS Directory" partition up to the first
// record that begins with 0xFF. `terminated` (optional) tells whether that record was found.
std::vector<FisRecord> ReadFisDirectory(const std::string& root, bool* terminated = nullptr);

// Partition N's window of the chip, or the whole chip.
std::string ReadPartition(const std::string& root, int index);
std::string ReadChip(const std::string& root);

// Puts `record` in place of the directory entry of the same name, straight into the chip (no
// erase, no NOR rule): a directory as a faulty or interrupted writer may leave it. false when the
// board or the entry is not there.
bool WriteFisRecord(const std::string& root, const FisRecord& record);

// Appends one fault line to "<root>/.board/faults".
void AddFault(const std::string& root, const std::string& line);

// "" when `line` is a fault line of the form above, else what is wrong with it. A line the
// simulator does not understand never fires, so tools check lines before they add them.
std::string FaultLineError(const std::string& line);

// The journal lines so far, and emptying it.
std::vector<std::string> Journal(const std::string& root);
void ClearJournal(const std::string& root);

}  // namespace platform::boardsim
