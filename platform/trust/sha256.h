#pragma once
// SHA-256, fed piece by piece, so that a file of any size is hashed as it streams by: the hash
// info.txt gives for each patch.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, std::size_t size);
  // The hash of everything fed so far; the object is spent afterwards.
  Sha256Digest Final();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// 64 lowercase hexadecimal digits, as sha256sum prints them.
std::string HexText(const Sha256Digest& digest);
// The digest written as exactly 64 hexadecimal digits; upper case is taken too, as some tools
// print it so. nullopt for anything else.
std::optional<Sha256Digest> ReadHexDigest(std::string_view text);

}  // namespace platform
