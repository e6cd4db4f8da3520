// String hashes: one block holding a header, an open-addressed slot table with linear probing,
// and a string area. The slot order is the order in which a section is written, so the home
// slot, the probing and the growth points are fixed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"
#include "hash_block.h"

using namespace corelib::hashes;

namespace corelib::hashes {

std::uint32_t KeySum(const char* key) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(key);
  const std::size_t length = std::strlen(key);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < length; i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      word <<= 8;
      if (i + k < length) word |= bytes[i + k];
    }
    sum += word;
  }
  return sum;
}

}  // namespace corelib::hashes

namespace {

constexpr int kInitialSlots = 31;
constexpr int kMinCapacity = 512;

int Home(const NLIBC_SZHASH* hash, std::uint32_t sum) {
  return static_cast<int>(sum % static_cast<std::uint32_t>(hash->slots));
}

bool HoldsKey(const NLIBC_SZHASH* hash, const Slot& slot, const char* key, std::uint32_t sum) {
  return IsLive(slot) && slot.sum == sum && std::strcmp(Base(hash) + slot.key, key) == 0;
}

// Slot holding `key`, or -1.
int FindKey(const NLIBC_SZHASH* hash, const char* key) {
  const Slot* slots = Slots(hash);
  const std::uint32_t sum = KeySum(key);
  const int home = Home(hash, sum);
  if (NeverUsed(slots[home])) return -1;
  if (HoldsKey(hash, slots[home], key, sum)) return home;
  for (int i = (home + 1) % hash->slots; i != home; i = (i + 1) % hash->slots) {
    if (HoldsKey(hash, slots[i], key, sum)) return i;
    if (NeverUsed(slots[i])) return -1;
  }
  return -1;
}

// Slot for setting `key`: the one holding it when met before a never-used slot, else the first
// slot after the home slot without a key. A removed-key marker in the home slot is not reused.
int SlotForSet(const NLIBC_SZHASH* hash, const char* key, std::uint32_t sum) {
  const Slot* slots = Slots(hash);
  const int home = Home(hash, sum);
  if (NeverUsed(slots[home]) || HoldsKey(hash, slots[home], key, sum)) return home;
  int firstFree = -1;
  for (int i = (home + 1) % hash->slots; i != home; i = (i + 1) % hash->slots) {
    if (HoldsKey(hash, slots[i], key, sum)) return i;
    if (!IsLive(slots[i]) && firstFree < 0) firstFree = i;
    if (NeverUsed(slots[i])) break;
  }
  return firstFree;
}

NLIBC_SZHASH* NewBlock(std::int64_t slots, std::int64_t capacity) {
  const std::int64_t bytes = kHeaderBytes + slots * std::int64_t{sizeof(Slot)} + capacity;
  if (bytes > std::numeric_limits<std::int32_t>::max()) return nullptr;
  auto* hash = static_cast<NLIBC_SZHASH*>(std::calloc(static_cast<std::size_t>(bytes), 1));
  if (hash == nullptr) return nullptr;
  hash->capacity = static_cast<int>(capacity);
  hash->free = static_cast<int>(capacity);
  hash->slots = static_cast<int>(slots);
  hash->count = 0;
  hash->next = StringAreaStart(hash->slots);
  return hash;
}

// Copies a text into the string area; the caller has checked the room.
std::int32_t Store(NLIBC_SZHASH* hash, const char* text) {
  const std::size_t bytes = std::strlen(text) + 1;
  const std::int32_t at = hash->next;
  std::memcpy(Base(hash) + at, text, bytes);
  hash->next += static_cast<int>(bytes);
  hash->free -= static_cast<int>(bytes);
  return at;
}

// Makes room for `needed` more bytes of strings, rebuilding the block (into *phash) when the
// slot table is more than three quarters full or the string area is short. False on failure
// (0x0200); *phash is then unchanged.
bool Grow(NLIBC_SZHASH** phash, std::int64_t needed) {
  const NLIBC_SZHASH* old = *phash;
  const int slots = old->slots;
  const int live = old->count;
  const bool moreSlots = static_cast<float>(slots - live) / static_cast<float>(slots) < 0.25f;
  const std::int64_t newSlots = moreSlots ? std::int64_t{4} * slots - 5 : slots;
  if (needed < old->free && !moreSlots) return true;
  std::int64_t capacity = old->capacity;
  if (needed >= old->free) {
    const std::int64_t average = live > 0 ? old->capacity / live : needed;
    capacity = old->capacity + std::int64_t{slots - live} * average + needed;
  }
  NLIBC_SZHASH* fresh = NewBlock(newSlots, capacity);
  if (fresh == nullptr) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return false;
  }
  // Live keys go into the new table in the order of the old slots.
  const Slot* from = Slots(old);
  for (int i = 0; i < slots; ++i) {
    if (!IsLive(from[i])) continue;
    const char* key = Base(old) + from[i].key;
    Slot& to = Slots(fresh)[SlotForSet(fresh, key, from[i].sum)];
    to.key = Store(fresh, key);
    to.sum = from[i].sum;
    to.value = Store(fresh, Base(old) + from[i].value);
    ++fresh->count;
  }
  std::free(*phash);
  *phash = fresh;
  return true;
}

bool Inside(const NLIBC_SZHASH* hash, const char* text) {
  const char* base = Base(hash);
  const std::size_t bytes = static_cast<std::size_t>(StringAreaStart(hash->slots)) +
                            static_cast<std::size_t>(hash->capacity);
  return text >= base && text < base + bytes;
}

}  // namespace

extern "C" {

NLIBC_SZHASH* NLIBCSzHashAlloc(int size) {
  if (size < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  NLIBC_SZHASH* hash = NewBlock(kInitialSlots, std::max(size, kMinCapacity));
  if (hash == nullptr) NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
  return hash;
}

void NLIBCSzHashFree(NLIBC_SZHASH* hash) { std::free(hash); }

const char* NLIBCSzHashGetValue(const NLIBC_SZHASH* hash, const char* key) {
  if (hash == nullptr || key == nullptr) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  const int slot = FindKey(hash, key);
  if (slot < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
    return nullptr;
  }
  return Base(hash) + Slots(hash)[slot].value;
}

int NLIBCSzHashSetValue(NLIBC_SZHASH** phash, const char* key, const char* value) {
  if (phash == nullptr || *phash == nullptr || key == nullptr || value == nullptr) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // A key or value read out of this hash would not survive a rebuild of its block.
  std::optional<std::string> keyCopy, valueCopy;
  if (Inside(*phash, key)) key = keyCopy.emplace(key).c_str();
  if (Inside(*phash, value)) value = valueCopy.emplace(value).c_str();

  NLIBC_SZHASH* hash = *phash;
  const std::uint32_t sum = KeySum(key);
  int slot = SlotForSet(hash, key, sum);
  const std::size_t valueLength = std::strlen(value);
  std::int64_t needed;
  if (slot >= 0 && IsLive(Slots(hash)[slot])) {
    char* old = Base(hash) + Slots(hash)[slot].value;
    if (valueLength <= std::strlen(old)) {
      std::memmove(old, value, valueLength + 1);
      return slot;
    }
    needed = static_cast<std::int64_t>(valueLength) + 1;
  } else {
    needed = static_cast<std::int64_t>(std::strlen(key) + valueLength) + 2;
  }
  const NLIBC_SZHASH* before = hash;
  if (!Grow(phash, needed)) return -1;
  hash = *phash;
  if (hash != before) slot = SlotForSet(hash, key, sum);
  if (slot < 0) {  // cannot happen while the table is kept at most three quarters full
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return -1;
  }
  Slot& s = Slots(hash)[slot];
  if (!IsLive(s)) {
    s.key = Store(hash, key);
    s.sum = sum;
    ++hash->count;
  }
  s.value = Store(hash, value);
  return slot;
}

const char* NLIBCSzHashRemoveKey(NLIBC_SZHASH* hash, const char* key) {
  if (hash == nullptr || key == nullptr) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  const int slot = FindKey(hash, key);
  if (slot < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
    return nullptr;
  }
  Slots(hash)[slot].key = 0;  // the value stays set: the slot becomes a removed-key marker
  --hash->count;
  return Base(hash) + Slots(hash)[slot].value;
}

int NLIBCSzHashEnumKey(const NLIBC_SZHASH* hash, NLIBC_SZLIST** list) {
  if (hash == nullptr) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (list != nullptr) {
    for (int i = 0; i < hash->slots; ++i) {
      const Slot& s = Slots(hash)[i];
      if (IsLive(s) && NLIBCSzListPush(list, Base(hash) + s.key) < 0) return -1;
    }
  }
  return hash->count;
}

void NLIBCSzHashClear(NLIBC_SZHASH* hash) {
  if (hash == nullptr) return;
  for (int i = 0; i < hash->slots; ++i) Slots(hash)[i].key = 0;
  hash->count = 0;
  hash->free = hash->capacity;
  hash->next = StringAreaStart(hash->slots);
}

}  // extern "C"
