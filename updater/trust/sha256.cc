#include "trust/sha256.h"

namespace trust {

Sha256::Sha256() {
  if (sodium_init() < 0) abort();  // the library cannot run at all: nothing can be trusted
  crypto_hash_sha256_init(&state_);
}

void Sha256::Update(const void* data, size_t size) {
  crypto_hash_sha256_update(&state_, static_cast<const unsigned char*>(data), size);
}

Sha256Digest Sha256::Final() {
  Sha256Digest digest{};
  crypto_hash_sha256_final(&state_, digest.data());
  return digest;
}

}  // namespace trust
