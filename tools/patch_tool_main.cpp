// veyrmoor-patch: the operator's tool to build patches and to check patches and update sites
// before players see them.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/signature.h"
#include "tools/patch_build.h"
#include "tools/patch_check.h"
#include "tools/read_file.h"
#include "tools/site_check.h"

namespace {

constexpr const char* kUsage =
    "Usage: veyrmoor-patch COMMAND [OPTIONS] ARGUMENTS\n"
    "\n"
    "Commands:\n"
    "  build [--format 1|2] [--no-script] FOLDER OUT.mpq\n"
    "        Packs FOLDER (install_info.txt and the patch's files) into the MPQ archive\n"
    "        OUT.mpq, names inside with backslashes, then checks it as 'check' does.\n"
    "        --no-script packs a plain archive (a game archive) without a script.\n"
    "  check PATCH.mpq\n"
    "        Reads the install script as the launcher will and lists, with line numbers,\n"
    "        everything that would go wrong or silently do nothing for a player.\n"
    "  site-check [--public-key KEY] SITE_FOLDER\n"
    "        Checks an update site folder as the launcher walks it: info.txt's \"server\" and\n"
    "        \"version\" lines, the version chain, every step's patch and update notes, and\n"
    "        News.html. With --public-key (the base64 line or a .pub file), every signature\n"
    "        must verify.\n"
    "\n"
    "Exit status: 0 all is well, 1 problems were found, 2 the command line is wrong.\n";

int Usage(const std::string& complaint) {
  std::cerr << "veyrmoor-patch: " << complaint << "\n\n" << kUsage;
  return 2;
}

int Report(const Problems& problems) {
  for (const Problem& problem : problems)
    std::cout << problem.where << ": " << problem.message << "\n";
  if (problems.empty()) {
    std::cout << "no problems found\n";
    return 0;
  }
  std::cout << problems.size() << (problems.size() == 1 ? " problem" : " problems") << " found\n";
  return 1;
}

// --public-key takes a .pub file or the base64 line itself.
std::string ReadKeyArgument(const std::string& argument) {
  return ReadWholeFile(argument).value_or(argument);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command given");
  if (args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
    std::cout << kUsage;
    return 0;
  }
  std::string command = args[0];
  std::vector<std::string> positional;
  BuildOptions buildOptions;
  std::optional<std::string> publicKey;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (command == "build" && arg == "--no-script") {
      buildOptions.requireScript = false;
    } else if (command == "build" && arg == "--format") {
      if (++i >= args.size() || (args[i] != "1" && args[i] != "2"))
        return Usage("--format takes 1 or 2");
      buildOptions.formatVersion = args[i] == "1" ? 1 : 2;
    } else if (command == "site-check" && arg == "--public-key") {
      if (++i >= args.size()) return Usage("--public-key needs a key");
      publicKey = args[i];
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option " + arg + " for " + command);
    } else {
      positional.push_back(arg);
    }
  }

  try {
    if (command == "build") {
      if (positional.size() != 2) return Usage("build takes FOLDER and OUT.mpq");
      BuildArchive(
          positional[0], positional[1], buildOptions,
          [](std::size_t index, std::size_t count, const std::string& name, std::uintmax_t size) {
            std::cerr << "[" << index << "/" << count << "] " << name << " (" << size
                      << " bytes)\n";
          });
      std::cerr << "wrote " << positional[1] << "\n";
      if (!buildOptions.requireScript) return 0;
      return Report(
          CheckPatch(positional[1], std::filesystem::path(positional[1]).filename().string()));
    }
    if (command == "check") {
      if (positional.size() != 1) return Usage("check takes one PATCH.mpq");
      return Report(
          CheckPatch(positional[0], std::filesystem::path(positional[0]).filename().string()));
    }
    if (command == "site-check") {
      if (positional.size() != 1) return Usage("site-check takes one SITE_FOLDER");
      std::optional<platform::PublicKey> key;
      if (publicKey) key = platform::ParsePublicKey(ReadKeyArgument(*publicKey));
      return Report(CheckSite(positional[0], key));
    }
  } catch (const std::exception& error) {
    std::cerr << "veyrmoor-patch: " << error.what() << "\n";
    return 1;
  }
  return Usage("unknown command " + command);
}
