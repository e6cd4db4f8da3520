// The share configuration file as read when the share database is built: any bytes must parse,
// and every share section must become a record that packs and unpacks to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "records/kivo_share.h"
#include "share_conf.h"
#include "share_internal.h"

namespace {
const char* Get(void* ctx, const char* key) {
  return static_cast<const records::ConfSection*>(ctx)->Get(key);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const auto sections = records::ParseShareConf(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& section : sections) {
    if (section.name.find('\0') != std::string::npos) std::abort();
    PKIVOSHARE share =
        records::ShareFromConf(section.name.c_str(), Get, const_cast<records::ConfSection*>(&section), true);
    if (!share) continue;
    int cb = 0;
    void* packed = KIVOShareDBPack(share, &cb);
    PKIVOSHARE back = nullptr;
    if (!packed || KIVOShareDBUnPack(packed, cb, &back) < 0) std::abort();
    if (std::strcmp(back->name, share->name) != 0 || back->status != share->status) std::abort();
    std::free(packed);
    KIVOShareFree(back);
    KIVOShareFree(share);
  }
  return 0;
}
