// Splitting and looking up a server information file grows linearly with its size, so even an
// operator's oversized info.txt costs the start-up no more than reading it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "update/site/server_info.h"

using namespace update;

namespace {

// A version chain of about `bytes` bytes in CR LF lines; the "server" line comes last, so
// each lookup of it passes every line.
std::string ServerInfoText(std::int64_t bytes) {
  std::string text;
  text.reserve(static_cast<std::size_t>(bytes) + 64);
  for (int step = 0; static_cast<std::int64_t>(text.size()) < bytes; ++step) {
    text += "0." + std::to_string(step) + ".0=0." + std::to_string(step + 1) + ".0\r\n";
  }
  text += "server=set realmlist logon.example.org\r\n";
  return text;
}

void SplitAndLookUp(benchmark::State& state) {
  const std::string text = ServerInfoText(state.range(0));
  for (auto _ : state) {
    ServerInfoList info;
    info.Load(text);
    std::string server = info.Value("server");
    std::string missing = info.Value("0.0.1");
    benchmark::DoNotOptimize(server);
    benchmark::DoNotOptimize(missing);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}

constexpr std::int64_t kMegabyte = 1024 * 1024;

BENCHMARK(SplitAndLookUp)
    ->Arg(1 * kMegabyte)
    ->Arg(2 * kMegabyte)
    ->Arg(5 * kMegabyte)
    ->Arg(10 * kMegabyte)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
