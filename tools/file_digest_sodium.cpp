/*
 * Computes a file's size and SHA-256 with libsodium, reading 1 MiB at a time through one running
 * hash state.
 */
#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "tools/file_digest.h"

FileDigest DigestFile(const std::filesystem::path& file) {
  // Must precede other libsodium calls; repeating it is harmless, as it then returns 1 and only a
  // negative result is failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(errno));
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  FileDigest digest;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    auto got = static_cast<std::size_t>(in.gcount());
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()), got);
    digest.size += got;
  }
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, hash);
  // Two digits per byte and the closing NUL: 32 * 2 + 1 = 65.
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  digest.sha256 = hex;
  return digest;
}
