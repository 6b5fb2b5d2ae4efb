// SHA-256 from OpenSSL's libcrypto: it uses the processor's SHA instructions where there are
// any, which makes checking a whole client several times faster than a portable
// implementation (libcurl already brings libcrypto along).
#include <openssl/evp.h>

#include "platform/trust/sha256.h"
#include "platform/trust/signature.h"

namespace platform {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr ||
      EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    throw SignatureError("the SHA-256 hash could not be started");
  }
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  if (EVP_DigestUpdate(state_->context, data, size) != 1) {
    throw SignatureError("the SHA-256 hash failed");
  }
}

Sha256Digest Sha256::Final() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size()) {
    throw SignatureError("the SHA-256 hash failed");
  }
  return digest;
}

}  // namespace platform
