// SHA-256 from Windows' own CNG (bcrypt.dll): on players' machines it uses the processor's SHA
// instructions where there are any, as libcrypto does on Linux, and it needs no library of ours.
// The algorithm provider is opened once and shared: opening it is the slow part, and a provider
// handle may be used by any number of threads at once.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include "platform/trust/sha256.h"
#include "platform/trust/signature.h"

namespace platform {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

BCRYPT_ALG_HANDLE Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      opened = nullptr;
    }
    return opened;
  }();
  if (provider == nullptr) throw SignatureError("the SHA-256 hash could not be started");
  return provider;
}

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // With no buffer given, CNG keeps the hash object's memory itself (Windows 7 and later).
  if (!Succeeded(BCryptCreateHash(Provider(), &state_->hash, nullptr, 0, nullptr, 0, 0))) {
    state_->hash = nullptr;
    throw SignatureError("the SHA-256 hash could not be started");
  }
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  // BCryptHashData takes at most 4 GiB - 1 at a time.
  auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
  while (size > 0) {
    const ULONG part = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    if (!Succeeded(BCryptHashData(state_->hash, bytes, part, 0))) {
      throw SignatureError("the SHA-256 hash failed");
    }
    bytes += part;
    size -= part;
  }
}

Sha256Digest Sha256::Final() {
  Sha256Digest digest{};
  if (!Succeeded(BCryptFinishHash(state_->hash, digest.data(), digest.size(), 0))) {
    throw SignatureError("the SHA-256 hash failed");
  }
  return digest;
}

}  // namespace platform
