// What reading the settings costs at start when the game lives in a Wine prefix: straight from
// the prefix's user.reg while no Wine server runs there, through Wine's `reg export` while one
// does (the game or another Windows program running).
//
//   settings_wine_bench [rounds, default 5]
//
// Makes a throw-away prefix in $TMPDIR (tens of seconds for wineboot) with the settings the
// game's installer writes, and removes it at the end. Wine is $WINE, else /usr/lib/wine/wine64.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/wine/wine_prefix.h"
#include "update/settings/settings.h"

using namespace update;

namespace {

namespace fs = std::filesystem;

std::string Wine() {
  const char* wine = std::getenv("WINE");
  return wine != nullptr && *wine != '\0' ? wine : "/usr/lib/wine/wine64";
}

void Server(const fs::path& prefix, const std::string& arguments) {
  const std::string command = "WINEPREFIX='" + prefix.string() + "' '" +
                              (fs::path(Wine()).parent_path() / "wineserver").string() + "' " +
                              arguments + " >/dev/null 2>&1";
  [[maybe_unused]] int status = std::system(command.c_str());
}

// The median time of `rounds` calls of LoadSettings, in milliseconds.
double MedianLoad(int rounds) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::optional<LauncherSettings> settings = LoadSettings();
    if (!settings || settings->version != "0.83.0") {
      std::fprintf(stderr, "the settings were not read\n");
      std::exit(1);
    }
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string pattern = (fs::temp_directory_path() / "veyrmoor-settings-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path root = pattern;
  const fs::path prefix = root / "prefix";
  ::setenv("WINEPREFIX", prefix.c_str(), 1);
  ::setenv("WINE", Wine().c_str(), 1);
  ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
  ::unsetenv("VEYRMOOR_REGISTRY");

  std::printf("making a prefix...\n");
  std::fflush(stdout);
  if (platform::RunWine(prefix, {"wineboot", "--init"}) != 0 ||
      platform::RunWine(prefix, {"reg", "add", "HKCU\\Software\\Darrowmere\\Veyrmoor", "/v",
                                 "version", "/d", "0.83.0", "/f"}) != 0) {
    std::fprintf(stderr, "Wine could not make the prefix\n");
    return 1;
  }
  Server(prefix, "-w");  // ends, and saves the registry
  if (platform::ClientWinePrefix() != prefix) {
    std::fprintf(stderr, "the prefix was not chosen\n");
    return 1;
  }

  const double withoutServer = MedianLoad(rounds);
  Server(prefix, "-p60");  // a server that stays, as while the game runs
  const double withServer = MedianLoad(rounds);
  Server(prefix, "-k");

  std::printf("LoadSettings, median of %d:\n", rounds);
  std::printf("  Wine prefix, no Wine server running: %10.3f ms\n", withoutServer);
  std::printf("  Wine prefix, Wine server running:    %10.3f ms\n", withServer);

  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
