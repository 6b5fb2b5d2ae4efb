/*
 * Hashes SHA-256 piecewise with libsodium: the constructor readies the library and the state,
 * Update adds bytes in call order, and Final closes the state and hands out the digest.
 */
#include <sodium.h>

#include "platform/trust/sha256.h"
#include "platform/trust/signature.h"

namespace platform {

// Final passes the digest as a bare pointer, so a smaller array would be written past its end.
static_assert(sizeof(Sha256Digest) == crypto_hash_sha256_BYTES);

struct Sha256::State {
  crypto_hash_sha256_state hash;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // Started once for the whole program, whichever thread comes first.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw SignatureError("the signature library could not be started");
  crypto_hash_sha256_init(&state_->hash);
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  crypto_hash_sha256_update(&state_->hash, static_cast<const unsigned char*>(data), size);
}

Sha256Digest Sha256::Final() {
  Sha256Digest digest{};
  crypto_hash_sha256_final(&state_->hash, digest.data());
  return digest;
}

}  // namespace platform
