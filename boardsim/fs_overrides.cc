// The simulated machine's file-system and block device figures (platform/fsinfo.h).
#include <fstream>
#include <sstream>

#include "board_sim_device.h"

namespace platform::boardsim {
namespace {

// Finds the override line for `name` in .board/<file>; the fields after the name go to `rest`.
bool FindOverride(const std::string& root, const char* file, std::string_view name,
                  std::istringstream& rest) {
  // A missing or unreadable file makes the loop run zero times, so the answer is "not found".
  std::ifstream in(root + "/.board/" + file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string key;
    // The key is the line's first whitespace-separated field; blank lines are skipped, and the
    // first line whose key matches wins.
    if (!(fields >> key) || key != name) continue;
    std::string tail;
    std::getline(fields, tail);
    rest.str(tail);
    return true;
  }
  return false;
}

}  // namespace

bool OverrideStatFs(const std::string& root, std::string_view name, struct statfs* out) {
  std::istringstream rest;
  if (!FindOverride(root, "statfs", name, rest)) return false;
  unsigned long long bsize = 0, blocks = 0, avail = 0, magic = 0;
  // Three decimal numbers, then the magic in hexadecimal. For "/ 4096 1000 800 1234", magic is
  // 0x1234. A short or malformed line returns false before anything in `out` is written.
  if (!(rest >> bsize >> blocks >> avail >> std::hex >> magic)) return false;
  out->f_bsize = static_cast<decltype(out->f_bsize)>(bsize);
  out->f_blocks = static_cast<fsblkcnt_t>(blocks);
  out->f_bavail = static_cast<fsblkcnt_t>(avail);
  // Free and available blocks get the same figure.
  out->f_bfree = static_cast<fsblkcnt_t>(avail);
  out->f_type = static_cast<decltype(out->f_type)>(magic);
  return true;
}

bool OverrideBlockDeviceSize(const std::string& root, std::string_view name, uint64_t* bytes) {
  std::istringstream rest;
  unsigned long long size = 0;
  if (!FindOverride(root, "blockdev", name, rest) || !(rest >> size)) return false;
  *bytes = size;
  return true;
}

}  // namespace platform::boardsim
