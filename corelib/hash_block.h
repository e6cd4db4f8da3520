// Inside a string hash block: the slot table after the header and the string area after it.
// Private to the hash sources.
#pragma once

#include <cstdint>

#include "corelib/nlibc_list.h"

namespace corelib::hashes {

inline constexpr int kHeaderBytes = static_cast<int>(sizeof(NLIBC_SZHASH));  // 20
static_assert(sizeof(NLIBC_SZHASH) == 20, "the hash header is five 32-bit words");

// One slot: offsets of the key and the value, 0 for none. Never used: both 0. Live: key set.
// Removed-key marker: key 0, value still set. The key's word sum is kept beside it so that a
// probe compares texts only when the sums match: the sum of words spreads keys poorly, and
// probes pass many keys.
struct Slot {
  std::int32_t key;
  std::int32_t value;
  std::uint32_t sum;
};

inline char* Base(NLIBC_SZHASH* hash) { return reinterpret_cast<char*>(hash); }
inline const char* Base(const NLIBC_SZHASH* hash) { return reinterpret_cast<const char*>(hash); }
inline Slot* Slots(NLIBC_SZHASH* hash) { return reinterpret_cast<Slot*>(Base(hash) + kHeaderBytes); }
inline const Slot* Slots(const NLIBC_SZHASH* hash) {
  return reinterpret_cast<const Slot*>(Base(hash) + kHeaderBytes);
}
inline int StringAreaStart(int slots) { return kHeaderBytes + slots * static_cast<int>(sizeof(Slot)); }

inline bool IsLive(const Slot& s) { return s.key != 0; }
inline bool NeverUsed(const Slot& s) { return s.key == 0 && s.value == 0; }

// Home slot of a key: the key's bytes read as big-endian 32-bit words (the last one padded
// with zero bytes), summed with wrap-around, modulo the slot count. Big-endian on every host,
// so that a hash fills its slots (and writes its sections) in the same order everywhere.
std::uint32_t KeySum(const char* key);

}  // namespace corelib::hashes
