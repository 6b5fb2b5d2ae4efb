// The check of a game archive by the files it holds (the repair's WrongArchiveMembers) against
// reading the same files with the archive library in a plain loop (open, read, close each),
// with and without hashing them, on a warm cache.
//
// The archive is made in $TMPDIR (/tmp by default): MiB megabytes of files of 1 MiB, every
// other one compressed (half of each file repeats, so compression has something to do), as a
// patched game archive holds them. Speeds are of the files' bytes as read back.
//
//   archive_check_bench [MiB]   (default: 512)
#include <StormLib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/mpq/mpq_archive.h"
#include "platform/trust/sha256.h"
#include "update/repair/client_check.h"
#include "update/repair/client_list.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kFileSize = 1024 * 1024;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "archive_check_bench: %s\n", what.c_str());
  std::exit(2);
}

std::vector<std::uint8_t> Noise(std::size_t size, std::uint64_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < size / 2; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    bytes[i] = static_cast<std::uint8_t>(state);
  }
  for (std::size_t i = size / 2; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>('a' + seed % 26);
  return bytes;
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Opens, reads and closes every file through the library itself; hashes them when asked.
std::uint64_t PlainLoop(const fs::path& path, const std::vector<std::string>& names, bool hash) {
  HANDLE archive = nullptr;
  if (!SFileOpenArchive(path.c_str(), 0, MPQ_OPEN_READ_ONLY, &archive)) Die("cannot open");
  std::vector<char> buffer;
  std::uint64_t total = 0;
  for (const std::string& name : names) {
    HANDLE file = nullptr;
    if (!SFileOpenFileEx(archive, name.c_str(), SFILE_OPEN_FROM_MPQ, &file)) Die("no " + name);
    const DWORD size = SFileGetFileSize(file, nullptr);
    buffer.resize(size);
    DWORD read = 0;
    if (!SFileReadFile(file, buffer.data(), size, &read, nullptr) || read != size) Die("read");
    SFileCloseFile(file);
    if (hash) {
      platform::Sha256 sha;
      sha.Update(buffer.data(), buffer.size());
      (void)sha.Final();
    }
    total += size;
  }
  SFileCloseArchive(archive);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
  const char* tmp = std::getenv("TMPDIR");
  const fs::path path = fs::path(tmp != nullptr ? tmp : "/tmp") / "archive_check_bench.mpq";

  update::ClientFile listed;
  listed.path = "common.mpq";
  listed.archive = true;
  std::vector<std::string> names;
  {
    platform::MpqArchive archive =
        platform::MpqArchive::Create(path, 2, static_cast<std::uint32_t>(megabytes + 16));
    if (!archive.IsOpen()) Die("cannot create " + path.string() + ": " + archive.Error());
    for (std::size_t i = 0; i < megabytes; ++i) {
      const std::vector<std::uint8_t> bytes = Noise(kFileSize, i);
      const std::string name = "world\\file" + std::to_string(i) + ".dat";
      if (!archive.AddFile(name, bytes, i % 2 == 0)) Die("cannot add: " + archive.Error());
      platform::Sha256 hash;
      hash.Update(bytes.data(), bytes.size());
      listed.members.push_back({name, bytes.size(), hash.Final()});
      names.push_back(name);
    }
    if (!archive.Close()) Die("cannot close: " + archive.Error());
  }
  listed.size = fs::file_size(path) + 1;  // never the published bytes: the check looks inside

  const double megabytesRead = static_cast<double>(megabytes * kFileSize) / (1024.0 * 1024.0);
  PlainLoop(path, names, false);  // warms the cache
  std::printf("archive of %zu MiB (%.0f MiB on disk), warm cache, MiB/s of files read back:\n",
              megabytes, static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0));
  for (int round = 0; round < 3; ++round) {
    auto start = std::chrono::steady_clock::now();
    PlainLoop(path, names, false);
    const double plain = megabytesRead / Seconds(start);
    start = std::chrono::steady_clock::now();
    PlainLoop(path, names, true);
    const double plainHashed = megabytesRead / Seconds(start);
    start = std::chrono::steady_clock::now();
    const auto wrong = update::WrongArchiveMembers(path, listed);
    const double check = megabytesRead / Seconds(start);
    if (!wrong || !wrong->empty()) Die("the check found the archive wrong");
    std::printf(
        "  library loop %7.0f   library loop + SHA-256 %7.0f   check %7.0f (%.2f x loop "
        "+ SHA-256)\n",
        plain, plainHashed, check, check / plainHashed);
  }
  fs::remove(path);
  return 0;
}
