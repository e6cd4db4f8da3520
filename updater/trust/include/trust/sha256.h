// SHA-256 over bytes as they go by (libsodium's implementation).
#pragma once

#include <sodium.h>

#include <cstddef>

#include "trust/manifest.h"

namespace trust {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t size);
  Sha256Digest Final();

 private:
  crypto_hash_sha256_state state_;
};

}  // namespace trust
