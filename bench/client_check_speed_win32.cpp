// Which SHA-256 the Windows build should use for the repair's check: Windows' own CNG (what
// platform::Sha256 is on Windows) or libsodium's, hashed in the check's 1 MiB blocks from
// memory; then the whole check (CheckClientFiles) over a client on disk, warm, with CNG.
// Built in the MinGW cross-build only (bench/sha256-windows-measure runs it under Wine):
//   client_check_speed_win32 [MiB]   (default 512)
#include <sodium.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/trust/sha256.h"
#include "update/repair/client_check.h"
#include "update/repair/client_list.h"

using namespace update;

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kMiB = 1024 * 1024;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Noise at memory speed (xorshift): the hash costs the same whatever the bytes.
void Fill(std::vector<unsigned char>& bytes, std::uint64_t seed) {
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(&bytes[at], &state, 8);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
  if (sodium_init() < 0) return 2;
  std::vector<unsigned char> block(FileChecker::kBlockSize);
  Fill(block, 1);

  auto start = std::chrono::steady_clock::now();
  platform::Sha256 cng;
  for (std::size_t i = 0; i < mib; ++i) cng.Update(block.data(), block.size());
  cng.Final();
  const double cngSeconds = Seconds(start);

  start = std::chrono::steady_clock::now();
  crypto_hash_sha256_state sodium;
  crypto_hash_sha256_init(&sodium);
  for (std::size_t i = 0; i < mib; ++i)
    crypto_hash_sha256_update(&sodium, block.data(), block.size());
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&sodium, digest);
  const double sodiumSeconds = Seconds(start);

  // A client: half one large archive, half files of 1 MiB.
  const fs::path client = fs::temp_directory_path() / "veyrmoor-check-bench";
  fs::remove_all(client);
  fs::create_directories(client / "Data");
  std::vector<ClientFile> files;
  auto write = [&](const std::string& name, std::size_t blocks, std::uint64_t seed) {
    std::ofstream out(client / name, std::ios::binary);
    platform::Sha256 hash;
    for (std::size_t i = 0; i < blocks; ++i) {
      Fill(block, seed + i);
      out.write(reinterpret_cast<const char*>(block.data()), block.size());
      hash.Update(block.data(), block.size());
    }
    std::string listed = name;
    for (char& c : listed) c = c == '/' ? '\\' : c;
    files.push_back({listed, blocks * kMiB, hash.Final()});
  };
  write("Data/common.mpq", mib / 2, 100);
  for (std::size_t i = 0; i < mib - mib / 2; ++i) write("Data/file" + std::to_string(i), 1, i);

  start = std::chrono::steady_clock::now();
  const auto wrong =
      CheckClientFiles(client.string(), files, [](std::size_t, std::uint64_t) { return true; });
  const double checkSeconds = Seconds(start);
  fs::remove_all(client);
  if (!wrong || !wrong->empty()) {
    std::fprintf(stderr, "the check found wrong files\n");
    return 1;
  }
  std::printf(
      "%zu MiB: CNG %.0f MiB/s, libsodium %.0f MiB/s (in memory); "
      "whole check with CNG %.0f MiB/s (warm)\n",
      mib, mib / cngSeconds, mib / sodiumSeconds, mib / checkSeconds);
  return 0;
}
