// The file-backed board: see boardsim/board_sim.h for the files and the rules it keeps.
#include "boardsim/board_sim.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "board_sim_device.h"
#include "platform/mtd.h"

namespace platform::boardsim {
namespace {

// The mtime the simulator stamps on every node it writes; Sync treats a node with any other mtime,
// or with a size other than its partition's, as written from outside and folds it into the chip.
constexpr time_t kNodeStamp = 946684800;  // 2000-01-01 00:00:00 UTC: "written by the simulator"
// Each FIS directory entry takes this many bytes: a name in the first 16 bytes, then five
// big-endian 32-bit fields at offsets 16 to 35, with the rest unused.
constexpr size_t kFisRecord = 256;
// The directory is found by this name, not by partition index, in PowerCut, LayoutFis, CreateChip
// and the readers below.
constexpr char kFisPartition[] = "FIS Directory";

// ---- small file helpers

bool ReadWhole(const std::string& path, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
  close(fd);
  // n is 0 only at end of file; a -1 from read leaves the bytes read so far in out but reports
  // failure.
  return n == 0;
}

// Loops because pwrite may write fewer bytes than asked; a zero or negative return stops with
// false, leaving earlier chunks written; pwrite leaves the descriptor's file offset alone.
bool WriteAll(int fd, const char* data, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = pwrite(fd, data, size, offset);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// Replaces a file whole (temporary file and rename).
bool ReplaceFile(const std::string& path, const std::string& content) {
  // The temporary file sits in the same directory so rename replaces the target in one step and a
  // reader sees the old content or the new, never part of it.
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, content.data(), content.size(), 0);
  // close runs even after a failed write, and its result counts too, since a write error may
  // surface only at close.
  ok = close(fd) == 0 && ok;
  // On any failure the temporary file is removed and the target keeps its old content.
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

void AppendLine(const std::string& path, const std::string& line) {
  // O_APPEND puts each line at the end even when several processes add to the journal; open and
  // write failures are ignored, so logging never fails a device call.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0664);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t ignored = write(fd, text.data(), text.size());
  (void)ignored;
  close(fd);
}

uint32_t GetBE32(const unsigned char* p) {
  // Byte 0 is the most significant: bytes 12 34 56 78 give 0x12345678.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void PutBE32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

std::string Hex(uint64_t v) {
  char buf[24];
  // At least eight hex digits, zero-padded: 0x20000 prints as 0x00020000, and wider values print
  // in full.
  snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(v));
  return buf;
}

bool ParseNumber(const std::string& word, uint64_t* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 accepts decimal, 0x hex and leading-0 octal, so "0x20000" and "131072" both give
  // 131072; errno is cleared first because strtoull does not clear it.
  unsigned long long v = strtoull(word.c_str(), &end, 0);
  // Any trailing character rejects the word ("12k" fails), and errno catches out-of-range values.
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  // Splits on any whitespace, so runs of blanks act as one separator and an all-blank line yields
  // no words.
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Directory entries of a raw FIS partition, up to the 0xFF record.
std::vector<FisRecord> ParseFis(const unsigned char* data, size_t size, bool* terminated) {
  std::vector<FisRecord> out;
  if (terminated) *terminated = false;
  // Only whole records are read: a trailing piece shorter than 256 bytes is ignored, and
  // terminated stays false when no 0xFF record is met.
  for (size_t off = 0; off + kFisRecord <= size; off += kFisRecord) {
    const unsigned char* r = data + off;
    if (r[0] == 0xFF) {
      if (terminated) *terminated = true;
      break;
    }
    FisRecord rec;
    // The name ends at the first NUL within its 16 bytes, or takes all 16.
    rec.name.assign(reinterpret_cast<const char*>(r), strnlen(reinterpret_cast<const char*>(r), 16));
    rec.flash_base = GetBE32(r + 16);
    rec.mem_base = GetBE32(r + 20);
    rec.size = GetBE32(r + 24);
    rec.entry_point = GetBE32(r + 28);
    rec.data_length = GetBE32(r + 32);
    out.push_back(rec);
  }
  return out;
}

// Bytes of a raw directory up to and including its 0xFF record.
uint64_t DirectoryBytes(const unsigned char* data, size_t size) {
  // Steps over records until one starts with 0xFF; adding one record counts that end mark. Six
  // entries in a 131072-byte partition stop off at 1536 and give 1792; without an end mark the
  // result is clipped to size.
  size_t off = 0;
  while (off + kFisRecord <= size && data[off] != 0xFF) off += kFisRecord;
  return std::min(off + kFisRecord, size);
}

// ---- the board

class Board {
 public:
  // Board holds one root's partition table, lock bits and fault list from <root>/.board, and maps
  // the chip file shared; each call below builds its own Board, so state crosses processes only
  // through these files. Load returns null when the table, the chip file or its mapping is
  // unusable.
  static std::shared_ptr<Board> Load(const std::string& root);
  // The mapping is shared, so chip changes are already in the file when it is unmapped.
  ~Board() {
    if (chip_) munmap(chip_, chip_size_);
    if (chip_fd_ >= 0) close(chip_fd_);
  }

  const std::string& root() const { return root_; }
  uint32_t chip_size() const { return chip_size_; }
  uint32_t erase_size() const { return erase_; }
  uint64_t base() const { return base_; }
  const std::vector<MtdPartition>& parts() const { return parts_; }
  // Searches by the index field read from the "mtdN" words, not by vector position; indexes need
  // not be contiguous.
  const MtdPartition* Part(int index) const {
    for (const auto& p : parts_)
      if (p.index == index) return &p;
    return nullptr;
  }
  const unsigned char* chip() const { return chip_; }
  // Null when the chip file could be opened only read-only; callers test it before writing.
  unsigned char* mutable_chip() { return writable_ ? chip_ : nullptr; }

  // Folds nodes written by someone else into the chip and rewrites them.
  void Sync();

  // Device operations; -1 with errno on failure.
  int Erase(int index, uint32_t start, uint32_t length);
  int Program(int index, uint64_t pos, const unsigned char* data, size_t count);
  int SetLock(int index, uint32_t start, uint32_t length, bool lock);
  int SetGeometry(int index, uint32_t flash_offset, uint32_t size);
  int SetFisEntry(int index, const MtdFisEntry& entry);
  [[noreturn]] void PowerCut(int index, uint64_t offset);

  // Fires the fault `op target` when its count is reached; see board_sim.h.
  bool Fire(const std::string& op, const std::string& target);
  // The first fault line whose first two words are `op target`.
  std::optional<std::vector<std::string>> FindFault(const std::string& op, const std::string& target) const;
  void DropFault(const std::vector<std::string>& words);
  // The offset of a "corrupt" fault for this read pass, counting the pass against it.
  std::optional<uint64_t> TakeCorruption(const std::string& target);
  // For a "powercut fis" fault due at this directory rewrite: how many bytes of the new
  // directory are programmed before the power goes (`directory_bytes`: its entries and end mark).
  std::optional<uint64_t> TakeFisCut(uint64_t directory_bytes);

  // Every journal line goes to .board/journal, which Journal reads back.
  void Log(const std::string& line) const { AppendLine(dir_ + "/journal", line); }
  // The node is a plain file mirroring its partition's chip bytes.
  std::string Node(int index) const { return root_ + "/dev/mtd" + std::to_string(index); }

 private:
  bool ReadTable();
  bool SaveTable() const;
  bool SaveFaults() const;
  void RewriteNode(const MtdPartition& p) const;
  void Refresh(uint64_t from, uint64_t to) const;
  bool Locked(uint64_t from, uint64_t to) const;
  MtdPartition* MutablePart(int index) {
    for (auto& p : parts_)
      if (p.index == index) return &p;
    return nullptr;
  }

  std::string root_, dir_;
  // After a successful ReadTable, chip_size_ is a nonzero whole multiple of erase_.
  uint32_t chip_size_ = 0, erase_ = 0;
  // The flash address of chip offset 0; FIS flash_base values and SetGeometry's flash_offset are
  // this plus a chip offset.
  uint64_t base_ = 0;
  std::vector<MtdPartition> parts_;
  std::string locks_;  // '0'/'1' per erase block
  // Each non-empty, non-'#' line of the faults file split into words; counters are changed in
  // place and written back by SaveFaults.
  std::vector<std::vector<std::string>> faults_;
  unsigned char* chip_ = nullptr;
  int chip_fd_ = -1;
  bool writable_ = false;
};

std::shared_ptr<Board> Board::Load(const std::string& root) {
  auto board = std::make_shared<Board>();
  board->root_ = root;
  board->dir_ = root + "/.board";
  // The table comes first because chip_size_ is needed to check the chip file and size the
  // mapping.
  if (!board->ReadTable()) return nullptr;
  std::string chip = board->dir_ + "/chip";
  board->chip_fd_ = open(chip.c_str(), O_RDWR | O_CLOEXEC);
  // Falls back to a read-only open; writes then fail with EROFS and Sync leaves changed nodes as
  // they are.
  board->writable_ = board->chip_fd_ >= 0;
  if (!board->writable_) board->chip_fd_ = open(chip.c_str(), O_RDONLY | O_CLOEXEC);
  if (board->chip_fd_ < 0) return nullptr;
  struct stat st {};
  // The chip file must match the table's size exactly, or the mapping would not match the offsets
  // in the table.
  if (fstat(board->chip_fd_, &st) != 0 || static_cast<uint64_t>(st.st_size) != board->chip_size_) return nullptr;
  // MAP_SHARED makes stores into chip_ land in the chip file itself, so another process loading
  // the same root sees them without an explicit write.
  void* map = mmap(nullptr, board->chip_size_, board->writable_ ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                   board->chip_fd_, 0);
  if (map == MAP_FAILED) return nullptr;
  board->chip_ = static_cast<unsigned char*>(map);
  std::string faults;
  // A missing faults file just means no faults; '#' lines are comments and dropped.
  if (ReadWhole(board->dir_ + "/faults", &faults)) {
    std::istringstream in(faults);
    for (std::string line; std::getline(in, line);) {
      auto words = Words(line);
      if (!words.empty() && words[0][0] != '#') board->faults_.push_back(words);
    }
  }
  return board;
}

// Parses "chip SIZE ERASE BASE", "locks BITS" and "mtdN OFFSET SIZE NAME" lines; unknown or
// malformed lines are skipped, and a later chip line overrides an earlier one.
bool Board::ReadTable() {
  std::string text;
  if (!ReadWhole(dir_ + "/mtd", &text)) return false;
  std::istringstream in(text);
  bool have_chip = false;
  for (std::string line; std::getline(in, line);) {
    auto words = Words(line);
    if (words.empty()) continue;
    uint64_t a = 0, b = 0, c = 0;
    if (words[0] == "chip" && words.size() == 4 && ParseNumber(words[1], &a) && ParseNumber(words[2], &b) &&
        ParseNumber(words[3], &c)) {
      chip_size_ = static_cast<uint32_t>(a);
      erase_ = static_cast<uint32_t>(b);
      base_ = c;
      // A chip line of 0x1000000 0x20000 passes and gives 128 erase blocks; a size that is not a
      // multiple of the erase size fails the load.
      have_chip = a > 0 && b > 0 && a % b == 0;
    } else if (words[0] == "locks" && words.size() == 2) {
      locks_ = words[1];
    } else if (words[0].rfind("mtd", 0) == 0 && words.size() >= 3 && ParseNumber(words[1], &a) &&
               ParseNumber(words[2], &b)) {
      MtdPartition p;
      // atoi reads the digits after "mtd", so "mtd3" gives 3.
      p.index = atoi(words[0].c_str() + 3);
      p.offset = static_cast<uint32_t>(a);
      p.size = static_cast<uint32_t>(b);
      // The name is the rest of the line after the two numbers (it may hold blanks).
      std::istringstream fields(line);
      std::string skip;
      // Skips mtdN and the two numbers; std::ws drops the blanks before the name, so a line ending
      // in "FIS Directory" keeps both words.
      fields >> skip >> skip >> skip;
      std::getline(fields >> std::ws, p.name);
      parts_.push_back(p);
    }
  }
  if (!have_chip) return false;
  // Pads or truncates the lock string to one character per block; with no locks line every block
  // is unlocked.
  locks_.resize(chip_size_ / erase_, '0');
  for (const auto& p : parts_)
    if (uint64_t{p.offset} + p.size > chip_size_) return false;
  return true;
}

// Writes the same format ReadTable parses, numbering mtd lines by each partition's index field.
bool Board::SaveTable() const {
  std::string text = "chip " + Hex(chip_size_) + " " + Hex(erase_) + " " + Hex(base_) + "\n";
  for (const auto& p : parts_)
    text += "mtd" + std::to_string(p.index) + " " + Hex(p.offset) + " " + Hex(p.size) + " " + p.name + "\n";
  text += "locks " + locks_ + "\n";
  return ReplaceFile(dir_ + "/mtd", text);
}

// Rejoins each line's words with single blanks; comment and blank lines are not kept, since Load
// dropped them.
bool Board::SaveFaults() const {
  std::string text;
  for (const auto& words : faults_) {
    for (size_t i = 0; i < words.size(); ++i) text += (i ? " " : "") + words[i];
    text += "\n";
  }
  return ReplaceFile(dir_ + "/faults", text);
}

// Returns a copy of the first match, which DropFault can look up by value.
std::optional<std::vector<std::string>> Board::FindFault(const std::string& op, const std::string& target) const {
  for (const auto& words : faults_)
    if (words.size() >= 2 && words[0] == op && words[1] == target) return words;
  return std::nullopt;
}

void Board::DropFault(const std::vector<std::string>& words) {
  // Removes only the first line equal word for word.
  auto it = std::find(faults_.begin(), faults_.end(), words);
  if (it == faults_.end()) return;
  faults_.erase(it);
  SaveFaults();
}

// "corrupt mtdN OFFSET [TIMES]": each call consumes one read pass, TIMES defaulting to 1. "corrupt
// mtd2 100 3" becomes "corrupt mtd2 100 2" after the first call and is removed after the third.
std::optional<uint64_t> Board::TakeCorruption(const std::string& target) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    auto& words = *it;
    uint64_t offset = 0, times = 1;
    if (words.size() < 3 || words[0] != "corrupt" || words[1] != target || !ParseNumber(words[2], &offset) ||
        (words.size() > 3 && !ParseNumber(words[3], &times)))
      continue;
    if (times <= 1) {
      faults_.erase(it);
    } else {
      // Only lines with a parsed count reach here, so this keeps four words and drops any beyond
      // the count.
      words.resize(4);
      words[3] = std::to_string(times - 1);
    }
    SaveFaults();
    Log("fault corrupt " + target + " " + std::to_string(offset));
    return offset;
  }
  return std::nullopt;
}

// "powercut fis N AT": N counts directory rewrites. Earlier rewrites decrement N and get nothing;
// the Nth gets AT and removes the line, "half" meaning half of directory_bytes, so 1792 gives 896.
std::optional<uint64_t> Board::TakeFisCut(uint64_t directory_bytes) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    auto& words = *it;
    uint64_t nth = 0, at = 0;
    if (words.size() < 4 || words[0] != "powercut" || words[1] != "fis" || !ParseNumber(words[2], &nth)) continue;
    if (words[3] == "half")
      at = directory_bytes / 2;
    else if (!ParseNumber(words[3], &at))
      continue;
    // The decremented count is saved so it carries over to the next process.
    if (nth > 1) {
      words[2] = std::to_string(nth - 1);
      SaveFaults();
      return std::nullopt;
    }
    faults_.erase(it);
    SaveFaults();
    return at;
  }
  return std::nullopt;
}

// "OP TARGET N [TIMES]": N counts calls down to the one that fires, then TIMES consecutive calls
// fire before the line goes. "write mtd1 2" skips the first call, becoming "write mtd1 1", and
// fires once on the second; "write mtd1 1 3" fires on three calls.
bool Board::Fire(const std::string& op, const std::string& target) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    auto& words = *it;
    if (words.size() < 3 || words[0] != op || words[1] != target) continue;
    uint64_t nth = 0, times = 1;
    if (!ParseNumber(words[2], &nth) || (words.size() > 3 && !ParseNumber(words[3], &times))) continue;
    // N of 0 fires as well.
    bool fire = nth <= 1;
    if (!fire) {
      words[2] = std::to_string(nth - 1);
    } else if (times <= 1) {
      faults_.erase(it);
    } else {
      words.resize(4);
      words[3] = std::to_string(times - 1);
    }
    SaveFaults();
    if (fire) Log("fault " + op + " " + target);
    return fire;
  }
  return false;
}

// Truncates the node to the partition size, writes the partition's whole chip range and stamps it,
// so Sync later sees it as untouched; ftruncate also shrinks a node left over from a larger
// geometry.
void Board::RewriteNode(const MtdPartition& p) const {
  std::string node = Node(p.index);
  int fd = open(node.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0664);
  if (fd < 0) return;
  if (ftruncate(fd, p.size) == 0) WriteAll(fd, reinterpret_cast<const char*>(chip_) + p.offset, p.size, 0);
  struct timespec times[2] = {{kNodeStamp, 0}, {kNodeStamp, 0}};
  futimens(fd, times);
  close(fd);
}

// Copies chip range [from, to) into every overlapping partition's node at the matching node
// offset. For a partition at 0x40000 of size 0x20000 and range 0x50000 to 0x70000, bytes 0x50000
// to 0x60000 go to node offset 0x10000.
void Board::Refresh(uint64_t from, uint64_t to) const {
  for (const auto& p : parts_) {
    uint64_t lo = std::max<uint64_t>(from, p.offset), hi = std::min<uint64_t>(to, uint64_t{p.offset} + p.size);
    if (lo >= hi) continue;
    int fd = open(Node(p.index).c_str(), O_WRONLY | O_CLOEXEC);
    // A missing node is recreated whole instead.
    if (fd < 0) {
      RewriteNode(p);
      continue;
    }
    WriteAll(fd, reinterpret_cast<const char*>(chip_) + lo, static_cast<size_t>(hi - lo),
             static_cast<off_t>(lo - p.offset));
    // Restamped so this update is not taken for an outside write by the next Sync.
    struct timespec times[2] = {{kNodeStamp, 0}, {kNodeStamp, 0}};
    futimens(fd, times);
    close(fd);
  }
}

// A node whose stamp or size differs was written as a plain file; its bytes are ANDed into the
// chip as NOR programming would, then the node is rewritten from the chip. A chip byte 0xF0 and
// node byte 0x3C give 0x30: a node write cannot set bits that no erase set.
void Board::Sync() {
  for (const auto& p : parts_) {
    std::string node = Node(p.index);
    struct stat st {};
    if (stat(node.c_str(), &st) != 0) {
      if (writable_) RewriteNode(p);
      continue;
    }
    if (st.st_mtim.tv_sec == kNodeStamp && st.st_mtim.tv_nsec == 0 && static_cast<uint64_t>(st.st_size) == p.size)
      continue;
    if (!writable_) continue;
    std::string data;
    if (ReadWhole(node, &data)) {
      // Programming through the node: each byte can only clear bits of the chip.
      size_t n = std::min<size_t>(data.size(), p.size);
      for (size_t i = 0; i < n; ++i) chip_[p.offset + i] &= static_cast<unsigned char>(data[i]);
      Log("mtd" + std::to_string(p.index) + " node-write " + std::to_string(n));
    }
    // Rewritten even when the read failed, so the node shows the real chip result and carries the
    // stamp again.
    RewriteNode(p);
  }
}

// Checks each erase block [from, to) touches: with erase size 0x20000, 0x30000 to 0x50000 checks
// blocks 1 and 2. Blocks past the lock string count as unlocked.
bool Board::Locked(uint64_t from, uint64_t to) const {
  for (uint64_t b = from / erase_; b * erase_ < to; ++b)
    if (b < locks_.size() && locks_[static_cast<size_t>(b)] == '1') return true;
  return false;
}

// start and length are relative to the partition and must be whole erase blocks inside it (EINVAL
// otherwise); a read-only chip or any locked block gives EROFS; success sets the range to 0xFF and
// mirrors it into the nodes.
int Board::Erase(int index, uint32_t start, uint32_t length) {
  const MtdPartition* p = Part(index);
  if (!p || length == 0 || start % erase_ || length % erase_ || uint64_t{start} + length > p->size) {
    errno = EINVAL;
    return -1;
  }
  uint64_t from = uint64_t{p->offset} + start, to = from + length;
  if (!writable_ || Locked(from, to)) {
    errno = EROFS;
    return -1;
  }
  memset(chip_ + from, 0xFF, length);
  Refresh(from, to);
  return 0;
}

// pos is relative to the partition; bytes are ANDed in, so programming only clears bits and
// writing over unerased data leaves old AND new.
int Board::Program(int index, uint64_t pos, const unsigned char* data, size_t count) {
  const MtdPartition* p = Part(index);
  if (!p) {
    errno = ENODEV;
    return -1;
  }
  uint64_t from = p->offset + pos, to = from + count;
  if (!writable_ || Locked(from, to)) {
    errno = EROFS;
    return -1;
  }
  for (size_t i = 0; i < count; ++i) chip_[from + i] &= data[i];
  Refresh(from, to);
  return 0;
}

// Marks every block the range touches, so a range covering part of a block locks all of it; only
// the table file changes, never the chip.
int Board::SetLock(int index, uint32_t start, uint32_t length, bool lock) {
  const MtdPartition* p = Part(index);
  if (!p || uint64_t{start} + length > p->size) {
    errno = EINVAL;
    return -1;
  }
  uint64_t from = uint64_t{p->offset} + start, to = from + length;
  for (uint64_t b = from / erase_; b * erase_ < to && b < locks_.size(); ++b) locks_[static_cast<size_t>(b)] = lock ? '1' : '0';
  if (!SaveTable()) {
    errno = EIO;
    return -1;
  }
  return 0;
}

// flash_offset is an absolute flash address: with base 0xFF000000, 0xFF040000 becomes chip offset
// 0x40000; it and the size must be whole erase blocks that fit the chip. The node is then
// rewritten at the new size from the new range.
int Board::SetGeometry(int index, uint32_t flash_offset, uint32_t size) {
  MtdPartition* p = MutablePart(index);
  if (!p || flash_offset < base_ || size == 0 || (flash_offset - base_) % erase_ || size % erase_ ||
      flash_offset - base_ + size > chip_size_) {
    errno = EINVAL;
    return -1;
  }
  p->offset = static_cast<uint32_t>(flash_offset - base_);
  p->size = size;
  if (!SaveTable()) {
    errno = EIO;
    return -1;
  }
  RewriteNode(*p);
  return 0;
}

// Finds the record by name in partition index and changes flash_base, size and data_length,
// keeping mem_base and entry_point; ENODEV for an unknown partition, EROFS for a read-only chip,
// ENOENT for no such name.
int Board::SetFisEntry(int index, const MtdFisEntry& entry) {
  const MtdPartition* p = Part(index);
  if (!p || !writable_) {
    errno = p ? EROFS : ENODEV;
    return -1;
  }
  std::string name(entry.name, strnlen(entry.name, sizeof entry.name));
  // A copy, so the chip range can be erased and programmed again from it.
  std::string dir(reinterpret_cast<const char*>(chip_) + p->offset, p->size);
  auto* raw = reinterpret_cast<unsigned char*>(dir.data());
  for (size_t off = 0; off + kFisRecord <= dir.size() && raw[off] != 0xFF; off += kFisRecord) {
    // The name length must match too, so "rd" does not match "rd.gz".
    if (strnlen(dir.data() + off, 16) != name.size() || memcmp(dir.data() + off, name.data(), name.size()) != 0)
      continue;
    PutBE32(raw + off + 16, entry.flash_base);
    PutBE32(raw + off + 24, entry.size);
    PutBE32(raw + off + 32, entry.data_length);
    // As the bootloader does: erase the directory's blocks and program them again; the power
    // may go in between.
    const std::optional<uint64_t> cut = TakeFisCut(DirectoryBytes(raw, p->size));
    memset(chip_ + p->offset, 0xFF, p->size);
    // With a cut only the first AT bytes, capped at the partition size, are programmed; the rest
    // stays 0xFF as the erase left it.
    const size_t programmed = cut ? static_cast<size_t>(std::min<uint64_t>(*cut, p->size)) : p->size;
    for (size_t i = 0; i < programmed; ++i) chip_[p->offset + i] &= raw[i];
    Refresh(p->offset, uint64_t{p->offset} + p->size);
    // PowerCut does not return, so the process dies with the partial directory already in the chip
    // file.
    if (cut) PowerCut(index, programmed);
    return 0;
  }
  errno = ENOENT;
  return -1;
}

// Re-lays out partitions from whatever FIS directory the chip holds now, possibly a half-written
// one, saves the table, rewrites every node, then kills the process.
void Board::PowerCut(int index, uint64_t offset) {
  Log("powercut mtd" + std::to_string(index) + " " + std::to_string(offset));
  // At the next boot the kernel lays the partitions out from the FIS directory again.
  for (const auto& fis_part : parts_) {
    if (fis_part.name != kFisPartition) continue;
    auto records = ParseFis(chip_ + fis_part.offset, fis_part.size, nullptr);
    for (auto& p : parts_) {
      for (const auto& r : records) {
        // Records pointing outside the chip are skipped, leaving that partition's geometry as it
        // was; if several records match a name, the last wins.
        if (r.name != p.name || r.flash_base < base_ || r.flash_base - base_ + uint64_t{r.size} > chip_size_) continue;
        p.offset = static_cast<uint32_t>(r.flash_base - base_);
        p.size = r.size;
      }
    }
    SaveTable();
    for (const auto& p : parts_) RewriteNode(p);
    break;
  }
  // SIGKILL cannot be caught, so no destructor or exit handler runs, as in a real power loss;
  // _exit is reached only if kill returns.
  kill(getpid(), SIGKILL);
  _exit(137);
}

// ---- open descriptors

struct Handle {
  // Per-descriptor state; the reading and writing flags make read and write faults and the
  // corruption pass be decided once per descriptor, at its first read or write.
  std::shared_ptr<Board> board;
  int index = 0;
  std::string name;  // "mtdN"
  uint64_t pos = 0;
  bool reading = false, writing = false;
  bool read_failed = false, write_failed = false;
  // Totals that Detach writes to the journal.
  uint64_t bytes_read = 0, bytes_written = 0;
  // The partition offset whose byte is inverted in every read through this descriptor.
  std::optional<uint64_t> corrupt;
};

// Keyed by descriptor; the function-local static builds the map on first use.
std::map<int, Handle>& Handles() {
  static std::map<int, Handle> handles;
  return handles;
}

// "<root>/dev/mtdN" -> root and N.
bool SplitNode(const std::string& path, std::string* root, int* index) {
  // Accepts only paths ending in "/dev/mtdN" with at least one digit: "/tmp/box/dev/mtd3" gives
  // root "/tmp/box" and 3, and "/dev/mtd3" gives an empty root.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  std::string base = path.substr(slash + 1);
  if (base.size() < 4 || base.compare(0, 3, "mtd") != 0) return false;
  for (size_t i = 3; i < base.size(); ++i)
    if (base[i] < '0' || base[i] > '9') return false;
  std::string dev = path.substr(0, slash);
  if (dev.size() < 4 || dev.compare(dev.size() - 4, 4, "/dev") != 0) return false;
  *root = dev.substr(0, dev.size() - 4);
  *index = atoi(base.c_str() + 3);
  return true;
}

// Known requests are logged by name, others as hex, so unknown requests still show in the journal.
std::string RequestWord(uint32_t request) {
  const char* name = MtdRequestName(request);
  return *name ? name : Hex(request);
}

}  // namespace

// ---- device calls

bool Attach(int fd, const std::string& path, int /*flags*/) {
  // Loads a fresh Board per open and Syncs it, so outside node writes reach the chip before this
  // descriptor uses it; a non-node path or an unknown partition gives ENODEV, and the open flags
  // are not used.
  std::string root;
  int index = 0;
  if (!SplitNode(path, &root, &index)) {
    errno = ENODEV;
    return false;
  }
  auto board = Board::Load(root);
  if (!board || !board->Part(index)) {
    errno = ENODEV;
    return false;
  }
  board->Sync();
  Handle h;
  h.board = board;
  h.index = index;
  h.name = "mtd" + std::to_string(index);
  // A reused descriptor number replaces its old handle.
  Handles()[fd] = std::move(h);
  return true;
}

bool Attached(int fd) { return Handles().count(fd) != 0; }

// Writes one journal line per direction used, such as "mtd1 write 1572864", then forgets the
// descriptor.
void Detach(int fd) {
  auto it = Handles().find(fd);
  if (it == Handles().end()) return;
  Handle& h = it->second;
  if (h.reading) h.board->Log(h.name + " read " + std::to_string(h.bytes_read));
  if (h.writing) h.board->Log(h.name + " write " + std::to_string(h.bytes_written));
  Handles().erase(it);
}

// The first read decides a "read" fault and takes a corruption pass; after a fault every read on
// the descriptor fails with EIO. Data comes straight from the mapped chip, so writes through other
// descriptors show at once.
ssize_t Read(int fd, void* buffer, size_t count) {
  Handle& h = Handles().at(fd);
  Board& b = *h.board;
  if (!h.reading) {
    h.reading = true;
    if (b.Fire("read", h.name)) h.read_failed = true;
    h.corrupt = b.TakeCorruption(h.name);
  }
  if (h.read_failed) {
    errno = EIO;
    return -1;
  }
  const MtdPartition* p = b.Part(h.index);
  // Reading at or past the partition end returns 0, as at end of file.
  if (!p || h.pos >= p->size) return 0;
  size_t n = static_cast<size_t>(std::min<uint64_t>(count, p->size - h.pos));
  memcpy(buffer, b.chip() + p->offset + h.pos, n);
  // Inverts the one corrupt byte if it falls in this chunk: offset 100 in a read at pos 0 of 16384
  // bytes flips buffer[100].
  if (h.corrupt && *h.corrupt >= h.pos && *h.corrupt < h.pos + n)
    static_cast<unsigned char*>(buffer)[*h.corrupt - h.pos] ^= 0xFF;
  h.pos += n;
  h.bytes_read += n;
  return static_cast<ssize_t>(n);
}

// The first write decides a "write" fault, after which every write fails with EIO; writes are
// clipped at the partition end, and one starting at or past it gives ENOSPC.
ssize_t Write(int fd, const void* buffer, size_t count) {
  Handle& h = Handles().at(fd);
  Board& b = *h.board;
  if (!h.writing) {
    h.writing = true;
    if (b.Fire("write", h.name)) h.write_failed = true;
  }
  if (h.write_failed) {
    errno = EIO;
    return -1;
  }
  const MtdPartition* p = b.Part(h.index);
  if (!p) {
    errno = ENODEV;
    return -1;
  }
  // A zero-count write succeeds before the end-of-partition check.
  if (count == 0) return 0;
  if (h.pos >= p->size) {
    errno = ENOSPC;
    return -1;
  }
  size_t n = static_cast<size_t>(std::min<uint64_t>(count, p->size - h.pos));
  const auto* data = static_cast<const unsigned char*>(buffer);
  // "powercut mtdN OFFSET" fires when this chunk covers OFFSET; the line is dropped first so the
  // next process does not see it. pos 0x10000, n 0x4000 and offset 0x11000 program 0x1000 bytes,
  // then cut.
  if (auto cut = b.FindFault("powercut", h.name)) {
    uint64_t offset = 0;
    if (cut->size() >= 3 && ParseNumber((*cut)[2], &offset) && offset >= h.pos && offset < h.pos + n) {
      b.DropFault(*cut);
      if (offset > h.pos) b.Program(h.index, h.pos, data, static_cast<size_t>(offset - h.pos));
      b.PowerCut(h.index, offset);
    }
  }
  // errno comes from Program.
  if (b.Program(h.index, h.pos, data, n) != 0) return -1;
  h.pos += n;
  h.bytes_written += n;
  return static_cast<ssize_t>(n);
}

// Null argument gives EFAULT, an unnamed request ENOTTY, an "ioctl NAME" fault EIO before the
// request acts; every call logs one line with the request and its arguments, with "failed" added
// when rc is not 0.
int Ioctl(int fd, uint32_t request, void* argument) {
  Handle& h = Handles().at(fd);
  Board& b = *h.board;
  std::string line = h.name + " " + RequestWord(request);
  int rc = -1;
  if (!argument) {
    errno = EFAULT;
  } else if (*MtdRequestName(request) == '\0') {
    errno = ENOTTY;
  } else if (b.Fire("ioctl", MtdRequestName(request))) {
    errno = EIO;
  } else if (request == kMemGetInfo) {
    // Reports the partition, not the chip: size is the partition size.
    const MtdPartition* p = b.Part(h.index);
    auto* info = static_cast<mtd_info_user*>(argument);
    memset(info, 0, sizeof *info);
    info->type = 3;         // NOR flash
    info->flags = 0x0C00;   // writeable, bit-writeable
    info->size = p->size;
    info->erasesize = b.erase_size();
    info->writesize = 1;
    rc = 0;
  } else if (request == kMemErase || request == kMemLock || request == kMemUnlock) {
    auto* range = static_cast<erase_info_user*>(argument);
    line += " " + Hex(range->start) + " " + Hex(range->length);
    if (request == kMemErase) {
      // An "erase mtdN" fault fails with EIO without touching the chip.
      rc = b.Fire("erase", h.name) ? (errno = EIO, -1) : b.Erase(h.index, range->start, range->length);
    } else {
      // Lock and unlock take the same erase_info_user range as an erase.
      rc = b.SetLock(h.index, range->start, range->length, request == kMemLock);
    }
  } else if (request == kMemSetPartSize) {
    auto* geometry = static_cast<MtdPartGeometry*>(argument);
    line += " " + Hex(geometry->offset) + " " + Hex(geometry->size);
    rc = b.SetGeometry(h.index, geometry->offset, geometry->size);
  } else if (request == kMemSetFisEntry) {
    auto* entry = static_cast<MtdFisEntry*>(argument);
    line += " [" + std::string(entry->name, strnlen(entry->name, sizeof entry->name)) + "] " +
            Hex(entry->flash_base) + " " + Hex(entry->size) + " " + Hex(entry->data_length);
    rc = b.SetFisEntry(h.index, *entry);
  }
  // Saved because the file calls in Log could change errno.
  int saved = errno;
  b.Log(rc == 0 ? line : line + " failed");
  errno = saved;
  return rc;
}

// Reads the faults file directly for "syscall405 ERR [RESERVE]" lines; the first match fails the
// call with errno ERR and stays in the file, and a third word limits the match to that reserve
// value. ENOSYS when no board loads; success records reserved or released in mtd_buffer.
int BufferRequest(const std::string& root, int reserve) {
  auto board = Board::Load(root);
  if (!board) {
    errno = ENOSYS;
    return -1;
  }
  std::string faults;
  if (ReadWhole(root + "/.board/faults", &faults)) {
    std::istringstream in(faults);
    for (std::string line; std::getline(in, line);) {
      auto words = Words(line);
      uint64_t err = 0, arg = 0;
      if (words.size() < 2 || words[0] != "syscall405" || !ParseNumber(words[1], &err)) continue;
      if (words.size() >= 3 && (!ParseNumber(words[2], &arg) || arg != static_cast<uint64_t>(reserve))) continue;
      board->Log("syscall405 " + std::to_string(reserve) + " failed");
      errno = static_cast<int>(err);
      return -1;
    }
  }
  board->Log("syscall405 " + std::to_string(reserve));
  ReplaceFile(root + "/.board/mtd_buffer", reserve ? "reserved\n" : "released\n");
  return 0;
}

// ---- creating and looking at a board

ChipLayout DefaultLayout(uint32_t erase_size, const std::vector<uint32_t>& sizes) {
  // A zero erase size means 0x20000; a nonzero sizes[i] overrides the i-th partition's size, and
  // each size is rounded up to whole blocks: 0x1F0000 with 0x20000 blocks becomes 0x200000.
  ChipLayout layout;
  layout.erase_size = erase_size ? erase_size : 0x20000;
  const uint32_t e = layout.erase_size;
  struct Default {
    const char* name;
    uint32_t blocks;     // at 128 KiB blocks
    uint32_t data;       // bytes of the initial image
    uint32_t mem_base;
    bool locked;
  };
  const Default defaults[] = {
      {"RedBoot", 2, 0x30000, 0, true},           {"zImage", 40, 0x180000, 0x00800000, false},
      {"rd.gz", 80, 0x300000, 0x01000000, false}, {"vendor", 4, 0x1000, 0, false},
      {"RedBoot Config", 1, 0x1000, 0, false},    {"FIS Directory", 1, 0, 0, false},
  };
  uint64_t total = 0;
  for (size_t i = 0; i < std::size(defaults); ++i) {
    const Default& d = defaults[i];
    PartitionSpec p;
    p.name = d.name;
    // The default is blocks times 0x20000 whatever the erase size, then rounded.
    p.size = i < sizes.size() && sizes[i] ? sizes[i] : d.blocks * 0x20000;
    if (p.size % e) p.size += e - p.size % e;
    p.mem_base = d.mem_base;
    p.entry_point = d.mem_base;
    p.locked = d.locked;
    // A recognisable image: its name, then bytes of a simple generator seeded by the name.
    uint32_t len = std::min(d.data, p.size);
    std::string data = std::string("image of ") + d.name + "\n";
    uint32_t x = 2166136261u;
    for (const char* c = d.name; *c; ++c) x = (x ^ static_cast<unsigned char>(*c)) * 16777619u;
    while (data.size() < len) {
      x = x * 1103515245u + 12345u;
      data += static_cast<char>((x >> 16) & 0x7F);
    }
    // Also cuts the header when len is shorter, so the directory's entry, with data 0, gets no
    // data.
    data.resize(len);
    p.data = data;
    total += p.size;
    layout.parts.push_back(p);
  }
  // Puts the chip at the top of the 32-bit space: the default 128 blocks total 0x1000000 and give
  // base 0xFF000000.
  layout.base = (uint64_t{1} << 32) - total;
  return layout;
}

// Flash addresses follow from base in part order, matching CreateChip's offsets; the directory's
// data_length is its record bytes, 6 parts times 256 giving 1536.
std::vector<FisRecord> LayoutFis(const ChipLayout& layout) {
  std::vector<FisRecord> out;
  uint64_t addr = layout.base;
  for (const auto& p : layout.parts) {
    FisRecord r;
    r.name = p.name;
    r.flash_base = static_cast<uint32_t>(addr);
    r.mem_base = p.mem_base;
    r.size = p.size;
    r.entry_point = p.entry_point;
    r.data_length = p.name == kFisPartition ? static_cast<uint32_t>(layout.parts.size() * kFisRecord)
                                            : static_cast<uint32_t>(p.data.size());
    out.push_back(r);
    addr += p.size;
  }
  return out;
}

// Zero-filled 256 bytes; the name is capped at 15 so its 16-byte field keeps a NUL, and bytes 36
// to 255 stay zero.
std::string EncodeFisRecord(const FisRecord& record) {
  std::string out(kFisRecord, '\0');
  auto* r = reinterpret_cast<unsigned char*>(out.data());
  memcpy(r, record.name.data(), std::min<size_t>(record.name.size(), 15));
  PutBE32(r + 16, record.flash_base);
  PutBE32(r + 20, record.mem_base);
  PutBE32(r + 24, record.size);
  PutBE32(r + 28, record.entry_point);
  PutBE32(r + 32, record.data_length);
  return out;
}

// Returns "" on success or a message. Checks the layout, builds the whole 0xFF-filled image and
// table in memory, writes the board files, removes old nodes, then loads and Syncs to create the
// nodes.
std::string CreateChip(const std::string& root, const ChipLayout& layout) {
  if (root.empty() || root == "/") return "refusing to create a chip at the real root";
  const uint32_t e = layout.erase_size;
  if (e == 0) return "erase size is 0";
  uint64_t total = 0;
  for (const auto& p : layout.parts) {
    if (p.name.empty() || p.name.size() > 15) return "bad partition name [" + p.name + "]";
    if (p.size == 0 || p.size % e) return "size of " + p.name + " is not a multiple of the erase size";
    if (p.data.size() > p.size) return "data of " + p.name + " is larger than the partition";
    total += p.size;
  }
  // The default 0x1000000 at base 0xFF000000 ends exactly at 1<<32 and fits.
  if (total == 0 || total > 0xFFFFFFFFu || layout.base + total > (uint64_t{1} << 32))
    return "the chip does not fit the 32-bit flash address space";

  std::string chip(static_cast<size_t>(total), '\xFF');
  std::string locks(static_cast<size_t>(total / e), '0');
  std::string table = "chip " + Hex(total) + " " + Hex(e) + " " + Hex(layout.base) + "\n";
  uint64_t offset = 0;
  std::string fis;
  for (const auto& r : LayoutFis(layout)) fis += EncodeFisRecord(r);
  for (size_t i = 0; i < layout.parts.size(); ++i) {
    const auto& p = layout.parts[i];
    std::string data = p.data;
    // The generated directory has no end mark record of its own; the 0xFF fill after it serves as
    // one for ParseFis.
    if (p.name == kFisPartition) data = layout.fis_image.empty() ? fis : layout.fis_image;
    if (data.size() > p.size) return "the FIS directory does not fit its partition";
    chip.replace(static_cast<size_t>(offset), data.size(), data);
    // Locks every block of a locked partition.
    if (p.locked) std::fill_n(locks.begin() + static_cast<long>(offset / e), p.size / e, '1');
    // Indexes are positions in the layout.
    table += "mtd" + std::to_string(i) + " " + Hex(offset) + " " + Hex(p.size) + " " + p.name + "\n";
    offset += p.size;
  }
  table += "locks " + locks + "\n";

  std::string dir = root + "/.board";
  // mkdir errors are ignored; a real failure shows up at the ReplaceFile calls.
  mkdir(root.c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  mkdir((root + "/dev").c_str(), 0755);
  if (!ReplaceFile(dir + "/chip", chip) || !ReplaceFile(dir + "/mtd", table) || !ReplaceFile(dir + "/faults", "") ||
      !ReplaceFile(dir + "/journal", ""))
    return "cannot write the board files in " + dir;
  // An old node with the stamp and the right size would pass Sync as current and keep the old
  // chip's bytes; removing them makes Sync write each node afresh.
  for (size_t i = 0; i < 64; ++i) unlink((root + "/dev/mtd" + std::to_string(i)).c_str());
  auto board = Board::Load(root);
  if (!board) return "cannot load the new chip in " + dir;
  board->Sync();  // makes the device nodes
  for (const auto& p : board->parts())
    if (access(board->Node(p.index).c_str(), R_OK) != 0) return "cannot write " + board->Node(p.index);
  return "";
}

// Like the readers below, it Syncs first so node writes are in the chip before it is read.
bool ReadBoard(const std::string& root, BoardInfo* info) {
  auto board = Board::Load(root);
  if (!board) return false;
  board->Sync();
  info->chip_size = board->chip_size();
  info->erase_size = board->erase_size();
  info->base = board->base();
  info->parts = board->parts();
  return true;
}

// Parses the first partition named FIS Directory; empty when there is none or no board loads.
std::vector<FisRecord> ReadFisDirectory(const std::string& root, bool* terminated) {
  if (terminated) *terminated = false;
  auto board = Board::Load(root);
  if (!board) return {};
  board->Sync();
  for (const auto& p : board->parts())
    if (p.name == kFisPartition) return ParseFis(board->chip() + p.offset, p.size, terminated);
  return {};
}

std::string ReadPartition(const std::string& root, int index) {
  auto board = Board::Load(root);
  if (!board) return "";
  board->Sync();
  const MtdPartition* p = board->Part(index);
  if (!p) return "";
  return std::string(reinterpret_cast<const char*>(board->chip()) + p->offset, p->size);
}

std::string ReadChip(const std::string& root) {
  auto board = Board::Load(root);
  if (!board) return "";
  board->Sync();
  return std::string(reinterpret_cast<const char*>(board->chip()), board->chip_size());
}

// Overwrites the matching record's first 36 bytes directly, without erase or AND, so bits can be
// set; no fault or journal line applies. False when no board, a read-only chip or no record of
// that name.
bool WriteFisRecord(const std::string& root, const FisRecord& record) {
  auto board = Board::Load(root);
  if (!board) return false;
  board->Sync();
  if (!board->mutable_chip()) return false;
  for (const auto& p : board->parts()) {
    if (p.name != kFisPartition) continue;
    unsigned char* dir = board->mutable_chip() + p.offset;
    for (size_t off = 0; off + kFisRecord <= p.size && dir[off] != 0xFF; off += kFisRecord) {
      if (strnlen(reinterpret_cast<const char*>(dir + off), 16) != record.name.size() ||
          memcmp(dir + off, record.name.data(), record.name.size()) != 0)
        continue;
      std::string raw = EncodeFisRecord(record);
      memcpy(dir + off, raw.data(), 36);  // the fields the directory's readers use
      // The node still has the stamp and size, so Sync would leave it stale; deleting it makes
      // Sync recreate it from the chip.
      unlink(board->Node(p.index).c_str());
      board->Sync();  // rewrites the node from the chip
      return true;
    }
  }
  return false;
}

// Appends without checking; FaultLineError validates a line, and it takes effect at the next Load.
void AddFault(const std::string& root, const std::string& line) { AppendLine(root + "/.board/faults", line); }

namespace {

bool IsRequestName(const std::string& word) {
  for (uint32_t request : {kMemGetInfo, kMemErase, kMemLock, kMemUnlock, kMemSetPartSize, kMemSetFisEntry})
    if (word == MtdRequestName(request)) return true;
  return false;
}

}  // namespace

// Returns "" for a valid fault line, otherwise a message; "powercut fis" is checked on its own
// before the table.
std::string FaultLineError(const std::string& line) {
  // Each kind with its words after the first: "mtd" a partition, "req" a driver request name,
  // "num" a number; the words after `required` may be left out.
  struct Kind {
    const char* name;
    std::vector<const char*> words;
    size_t required;
  };
  // "erase mtd1 2" and "syscall405 5" are valid; the third kind column is the count of values
  // required.
  static const Kind kKinds[] = {
      {"erase", {"mtd", "num", "num"}, 2}, {"write", {"mtd", "num", "num"}, 2},
      {"read", {"mtd", "num", "num"}, 2},  {"corrupt", {"mtd", "num", "num"}, 2},
      {"ioctl", {"req", "num", "num"}, 2}, {"syscall405", {"num", "num"}, 1},
      {"powercut", {"mtd", "num"}, 2},
  };
  auto words = Words(line);
  if (words.empty()) return "empty fault line";
  // "powercut fis N AT": a cut inside the Nth rewrite of the FIS directory.
  if (words.size() >= 2 && words[0] == "powercut" && words[1] == "fis") {
    uint64_t n = 0;
    if (words.size() != 4) return "\"powercut fis\" takes N and AT";
    if (!ParseNumber(words[2], &n)) return "\"" + words[2] + "\" is not a number";
    // n is reused only to test that AT parses.
    if (words[3] != "half" && !ParseNumber(words[3], &n))
      return "\"" + words[3] + "\" is not a number or half";
    return "";
  }
  const Kind* kind = nullptr;
  for (const auto& k : kKinds)
    if (words[0] == k.name) kind = &k;
  if (!kind) return "unknown fault \"" + words[0] + "\"";
  // "powercut mtd1" has 1 value, so it gets "takes 2 to 2 values, got 1".
  if (words.size() < kind->required + 1 || words.size() > kind->words.size() + 1)
    return "\"" + words[0] + "\" takes " + std::to_string(kind->required) + " to " +
           std::to_string(kind->words.size()) + " values, got " + std::to_string(words.size() - 1);
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    const std::string shape = kind->words[i - 1];
    uint64_t n = 0;
    if (shape == "num" && !ParseNumber(w, &n)) return "\"" + w + "\" is not a number";
    // "mtd" followed by one or more digits only.
    if (shape == "mtd" &&
        (w.size() < 4 || w.rfind("mtd", 0) != 0 || w.find_first_not_of("0123456789", 3) != std::string::npos))
      return "\"" + w + "\" is not a partition (mtd0, mtd1, ...)";
    if (shape == "req" && !IsRequestName(w)) return "\"" + w + "\" is not a driver request (MEMERASE, ...)";
  }
  return "";
}

// A missing journal gives an empty list.
std::vector<std::string> Journal(const std::string& root) {
  std::string text;
  ReadWhole(root + "/.board/journal", &text);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void ClearJournal(const std::string& root) { ReplaceFile(root + "/.board/journal", ""); }

}  // namespace platform::boardsim
