// How fast a downloaded patch is checked before it is installed, and that the check of the
// usual (prehashed) form keeps memory flat: run under `/usr/bin/time -v` and compare the
// maximum resident size with the file sizes. Needs the minisign tool to sign the files.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/trust/signature.h"

namespace {

namespace fs = std::filesystem;

// The minisign signature is held as text and the key already parsed, so the timed loop reads
// neither from disk.
struct SignedFile {
  fs::path file;
  std::string minisig;
  platform::PublicKey key;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The command goes through the shell, so callers put paths in single quotes; a non-zero status
// throws, with the tool's own output discarded.
void RunTool(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

// Removed with everything in it when the program ends.
class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern = (fs::temp_directory_path() / "veyrmoor-signature-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    path_ = pattern;
  }
  ~BenchFolder() { fs::remove_all(path_); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

const fs::path& Folder() {
  // Created on the first call and destroyed at program exit, so the returned reference stays valid
  // for every benchmark.
  static const BenchFolder folder;
  return folder.Path();
}

SignedFile MakeSignedFile(std::int64_t size, bool legacy) {
  const fs::path& folder = Folder();
  const fs::path publicKey = folder / "bench.pub";
  const fs::path secretKey = folder / "bench.key";
  // One key pair serves all files; -W makes it without a password, so signing never stops at a
  // prompt.
  if (!fs::exists(secretKey)) {
    RunTool("minisign -G -W -p '" + publicKey.string() + "' -s '" + secretKey.string() + "'");
  }
  SignedFile signedFile;
  signedFile.file = folder / ("patch_" + std::to_string(size) + ".mpq");
  {
    // The inner scope closes the stream, so all bytes are written out before minisign reads the
    // file.
    std::ofstream out(signedFile.file, std::ios::binary);
    std::vector<char> block(1 << 20);
    // Bytes run 7, 138, 13 (269 - 256) and so on, repeating every 256.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
    for (std::int64_t left = size; left > 0;) {
      const auto part = std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size()));
      out.write(block.data(), part);
      left -= part;
    }
  }
  // Each call reuses this name, so the signature is read into memory before returning.
  const fs::path signature = folder / "bench.minisig";
  RunTool("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + secretKey.string() +
          "' -x '" + signature.string() + "' -m '" + signedFile.file.string() + "'");
  signedFile.minisig = ReadText(signature);
  signedFile.key = platform::ParsePublicKey(ReadText(publicKey));
  return signedFile;
}

void VerifySignedFile(benchmark::State& state, bool legacy) {
  // Writing and signing happen before the loop and stay out of the measured time.
  const SignedFile signedFile = MakeSignedFile(state.range(0), legacy);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        platform::VerifyFile(signedFile.file, signedFile.minisig, signedFile.key));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  // The library may call this function several times while it settles the iteration count; each
  // call makes its file anew.
  fs::remove(signedFile.file);
}

void BM_VerifyPrehashedFile(benchmark::State& state) { VerifySignedFile(state, false); }
void BM_VerifyLegacyFile(benchmark::State& state) { VerifySignedFile(state, true); }

// 256 << 20 is 268435456 bytes and still fits an int.
BENCHMARK(BM_VerifyPrehashedFile)->Arg(1 << 20)->Arg(256 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyLegacyFile)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
