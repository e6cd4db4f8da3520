// Packed share records as read back from the share database: any bytes must either be refused
// or give a record whose texts lie inside its block, and that packs and unpacks to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "records/kivo_share.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  PKIVOSHARE share = nullptr;
  if (KIVOShareDBUnPack(data, static_cast<int>(size), &share) < 0) return 0;
  int cb = 0;
  void* packed = KIVOShareDBPack(share, &cb);
  if (!packed) std::abort();
  PKIVOSHARE again = nullptr;
  if (KIVOShareDBUnPack(packed, cb, &again) < 0) std::abort();
  if (std::strcmp(again->name, share->name) != 0 || std::strcmp(again->path, share->path) != 0 ||
      std::strcmp(again->readList, share->readList) != 0 || again->status != share->status) {
    std::abort();
  }
  std::free(packed);
  KIVOShareFree(again);
  KIVOShareFree(share);
  return 0;
}
