// veyrmoor-patch: the operator's tool to make, build and publish patches, and to check patches
// and update sites before players see them.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/whole_number.h"
#include "platform/trust/signature.h"
#include "tools/client_publish.h"
#include "tools/launcher_package.h"
#include "tools/patch_build.h"
#include "tools/patch_check.h"
#include "tools/patch_diff.h"
#include "tools/read_file.h"
#include "tools/signing_password.h"
#include "tools/site_check.h"
#include "tools/site_init.h"
#include "tools/site_release.h"

namespace tools {
namespace {

// Written by hand apart from the parsing in Main, so a changed option or limit has to be changed
// here too. It goes to standard output when asked for and to standard error after a wrong command
// line.
constexpr const char* kUsage =
    "Usage: veyrmoor-patch COMMAND [OPTIONS] ARGUMENTS\n"
    "\n"
    "Commands:\n"
    "  init SITE_FOLDER --server \"set realmlist HOST\" --version X.Y.Z [--key SECRET_KEY]\n"
    "        Makes a new update site: its first info.txt (the realm list's line and the\n"
    "        version players' clients have now), signed with SECRET_KEY when given, and a\n"
    "        News.html to replace with your own. Refuses a folder that holds an info.txt.\n"
    "  diff [--reg FILE] OLD NEW OUT\n"
    "        Compares two client folders (each the folder %client% stands for, holding\n"
    "        'Veyrmoor Client') and writes the patch folder OUT that turns OLD into NEW:\n"
    "        changed and new files as [file] lines, changed and new entries of MPQ archives\n"
    "        as [update] blocks. What a script cannot do (remove a file or an archive entry,\n"
    "        turn a file into a folder) is listed as a warning. --reg appends the [reg] lines\n"
    "        in FILE. The script is then checked as 'check' does.\n"
    "  build [--format 1|2] [--no-script] FOLDER OUT.mpq\n"
    "        Packs FOLDER (install_info.txt and the patch's files) into the MPQ archive\n"
    "        OUT.mpq, names inside with backslashes, then checks it as 'check' does.\n"
    "        --no-script packs a plain archive (a game archive) without a script.\n"
    "  check PATCH.mpq\n"
    "        Reads the install script as the launcher will and lists, with line numbers,\n"
    "        everything that would go wrong or silently do nothing for a player.\n"
    "  site-check [--public-key KEY] [--mirror URL]... SITE_FOLDER\n"
    "        Checks an update site folder as the launcher walks it: info.txt's \"server\" and\n"
    "        \"version\" lines, the version chain, every step's patch, its size and SHA-256\n"
    "        lines and update notes, every client list (client_<tag>.txt) against its lines\n"
    "        with each files/<sha256> it names, and News.html. With --public-key (the base64 line "
    "or a\n"
    "        .pub file), every signature must verify and name its own file, and info.txt's\n"
    "        must carry its signing time. Each --mirror (the address of a folder holding\n"
    "        the site's files) must serve every step's patch and every listed files/<sha256>\n"
    "        with its size and SHA-256.\n"
    "  release [--format 1|2] [--public-key KEY] [--client FOLDER [--exclude PATTERN]...]\n"
    "          [--expires-days N] [--mirror-folder DIR]... [--mirror URL]...\n"
    "          [--allow-missing-mirrors] SITE_FOLDER PATCH_FOLDER VERSION --key SECRET_KEY\n"
    "        Publishes VERSION on the site: builds patch_<tag>.mpq from PATCH_FOLDER, adds\n"
    "        the step from the current version and version=VERSION to info.txt with the\n"
    "        patch's size and SHA-256, writes update_<tag>.html from a template when missing,\n"
    "        signs the patch and info.txt with minisign (the key's password is asked once)\n"
    "        and runs site-check with the public key (by default SECRET_KEY's name with .pub).\n"
    "        --client also publishes FOLDER, the whole client at VERSION, as publish-client\n"
    "        does, in the same run. Each --mirror-folder (a mirror's folder as this machine\n"
    "        reaches it) gets the new files first and info.txt last. Every mirror (--mirror\n"
    "        addresses and info.txt's mirror= lines) must serve every patch and client file\n"
    "        before the site changes; --allow-missing-mirrors only reports what they lack.\n"
    "        Nothing on the site changes unless every step succeeds.\n"
    "  publish-client [--public-key KEY] [--exclude PATTERN]... SITE_FOLDER CLIENT_FOLDER\n"
    "          VERSION --key SECRET_KEY\n"
    "        Publishes the whole client of VERSION for players' repair (CLIENT_FOLDER is the\n"
    "        folder %client% stands for): each file's content once as files/<sha256>\n"
    "        (contents already there are kept, never replaced), the list client_<tag>.txt\n"
    "        (\"<sha256> <size> <path>\" lines, paths with backslashes in code page 1251)\n"
    "        and its size and SHA-256 lines in info.txt; signs info.txt and runs site-check,\n"
    "        as release does. Left out: every realmlist.wtf, the launcher's veyrmoor-install\n"
    "        folder, symbolic links and what an --exclude PATTERN matches (ignoring case;\n"
    "        * any characters, \\ included; ? one character other than \\; a pattern without\n"
    "        a leading \\ matches at any folder depth: WTF\\*, Cache\\*, Screenshots\\*).\n"
    "        Nothing on the site changes unless every step succeeds.\n"
    "  package OUT --site URL --public-key KEY [--public-key KEY] --skin FOLDER\n"
    "          [--manual URL] [--program FOLDER] [--check-site]\n"
    "        Makes OUT, the folder to hand to players: the launcher's program (by default\n"
    "        veyrmoor-launcher and veyrmoor-news beside this tool; --program copies a whole\n"
    "        deployment folder, e.g. a Windows one), veyrmoor.conf with the update site's\n"
    "        folder URL (http(s)://host[:port]/folder/), the public keys (.pub files or base64\n"
    "        lines; several while moving to a new key) and the --manual address for the\n"
    "        download-failure box, Pictures/ from the skin (every picture the window loads must\n"
    "        be there and decode as PNG), an empty patches/ and, for Linux, a .desktop entry.\n"
    "        --check-site also fetches the site's info.txt and verifies its signature.\n"
    "\n"
    "Every command takes --strict: warnings fail it as errors do.\n"
    "Commands that sign (init, release, resign, publish-client) ask a key's password once, on the\n"
    "terminal; --password-file FILE (its first line) or --password-env NAME (a variable)\n"
    "give it without a terminal, for scripts and CI. A key made with minisign -W has none.\n"
    "Findings read FILE:LINE: error|warning|note: MESSAGE. An error is what makes an install\n"
    "fail, skip a file or store another value than written; a warning may be intended.\n"
    "\n"
    "Exit status: 0 all is well (warnings at most), 1 errors were found or the command failed,\n"
    "2 the command line is wrong.\n";

// Always returns 2, the status for a wrong command line, so that callers can write "return
// Usage(...)" and stop right there. The complaint comes before the long help text.
int Usage(const std::string& complaint) {
  std::cerr << "veyrmoor-patch: " << complaint << "\n\n" << kUsage;
  return 2;
}

// --public-key takes a .pub file or the base64 line itself.
std::string ReadKeyArgument(const std::string& argument) {
  // The file is tried first; an argument that cannot be read as one is taken for the key text. A
  // mistyped path therefore reaches the key parser as if it were a key line. Only site-check uses
  // this: the other commands hand their --public-key argument on as it was given.
  return ReadWholeFile(argument).value_or(argument);
}

// The folder this program was started from.
std::filesystem::path ToolFolder(const char* argv0) {
  // On Linux /proc/self/exe links to the running program, which gives the real folder even when
  // the tool was found through PATH. Where that link does not exist, the error code is set and
  // argv[0] decides, made absolute from the current folder.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return self.parent_path();
  return std::filesystem::absolute(argv0).parent_path();
}

// Works in two passes. The loop first sorts all arguments into the option structs and the
// positional list, without running anything; then the block for the command checks what is still
// missing, completes its options and runs it. An option is matched together with the command, so
// one that belongs to another command ends as unknown. The result is the exit status, with the
// findings' or the command's own status passed through.
int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command given");
  // The bare word "help" counts only in this first place; later it is an ordinary argument, while
  // -h and --help are still recognised by the loop.
  if (args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
    std::cout << kUsage;
    return 0;
  }
  const std::string command = args[0];
  std::vector<std::string> positional;
  BuildOptions buildOptions;
  DiffOptions diffOptions;
  ReleaseOptions releaseOptions;
  // Serves two commands: publish-client uses it whole, release takes only its folder and patterns.
  ClientPublishOptions clientOptions;
  std::optional<std::string> publicKey;
  std::optional<std::string> secretKey;
  PasswordSource passwordSource;
  InitOptions initOptions;
  std::vector<std::string> mirrors;
  PackageOptions packageOptions;
  int expiresDays = kDefaultExpiresDays;
  std::vector<std::filesystem::path> mirrorFolders;
  bool strict = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Stays on the option while ++i moves on to its value, so messages can still name the option
    // after the step. args is not changed in the loop, which keeps the reference valid.
    const std::string& arg = args[i];
    const bool takesFormat = command == "build" || command == "release";
    // Help wins over whatever stands after it, but not over a mistake before it: "diff --bogus
    // --help" complains and returns 2.
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--strict") {
      strict = true;
    } else if (command == "build" && arg == "--no-script") {
      buildOptions.requireScript = false;
    } else if (takesFormat && arg == "--format") {
      // ++i is tested against the size before args[i] is read, here and in each option below that
      // takes a value. Most values are taken whatever they look like, so "--key --strict" names a
      // key file "--strict".
      if (++i >= args.size() || (args[i] != "1" && args[i] != "2"))
        return Usage("--format takes 1 or 2");
      buildOptions.formatVersion = args[i] == "1" ? 1 : 2;
    } else if ((command == "site-check" || command == "release" || command == "publish-client" ||
                command == "init" || command == "resign") &&
               arg == "--public-key") {
      if (++i >= args.size()) return Usage("--public-key needs a key");
      // Given twice, the last one counts. For package, below, each one is added to a list, since
      // several keys may be given.
      publicKey = args[i];
    } else if (command == "release" && arg == "--allow-missing-mirrors") {
      releaseOptions.allowMissingMirrors = true;
    } else if ((command == "site-check" || command == "release") && arg == "--mirror") {
      if (++i >= args.size()) return Usage("--mirror needs a folder's address");
      mirrors.push_back(args[i]);
    } else if (command == "package" && arg == "--public-key") {
      if (++i >= args.size()) return Usage("--public-key needs a key");
      packageOptions.publicKeys.push_back(args[i]);
    } else if (command == "package" &&
               (arg == "--site" || arg == "--skin" || arg == "--manual" || arg == "--program")) {
      if (++i >= args.size()) return Usage(arg + " needs a value");
      if (arg == "--site") packageOptions.site = args[i];
      if (arg == "--skin") packageOptions.skin = args[i];
      if (arg == "--manual") packageOptions.manualDownload = args[i];
      if (arg == "--program") packageOptions.program = args[i];
    } else if (command == "package" && arg == "--check-site") {
      packageOptions.checkSite = true;
    } else if ((command == "publish-client" || command == "release") && arg == "--exclude") {
      if (++i >= args.size()) return Usage("--exclude needs a pattern");
      // Kept even before it is known whether release has a --client; that is tested after the
      // loop, so the two may come in either order.
      clientOptions.excludes.push_back(args[i]);
    } else if (command == "release" && arg == "--client") {
      if (++i >= args.size()) return Usage("--client needs the client's folder");
      clientOptions.clientFolder = args[i];
    } else if ((command == "release" || command == "resign") && arg == "--mirror-folder") {
      if (++i >= args.size()) return Usage("--mirror-folder needs a folder");
      mirrorFolders.emplace_back(args[i]);
    } else if ((command == "release" || command == "resign") && arg == "--expires-days") {
      if (++i >= args.size()) return Usage("--expires-days needs a number of days");
      const std::optional<std::uint64_t> days = platform::ReadWholeNumber(args[i]);
      // Numbers are tested as unsigned 64-bit values, before the cast to int below, so a huge
      // number is refused and not cut down to a small one. 1 and 3650 pass; 0 and 3651 do not, and
      // neither does text that is not a number.
      if (!days || *days < 1 || *days > 3650) {
        return Usage("--expires-days takes a number of days from 1 to 3650");
      }
      expiresDays = static_cast<int>(*days);
    } else if ((command == "release" || command == "publish-client" || command == "init" ||
                command == "resign") &&
               arg == "--key") {
      if (++i >= args.size()) return Usage("--key needs the secret key's file");
      secretKey = args[i];
    } else if ((command == "release" || command == "publish-client" || command == "init" ||
                command == "resign") &&
               (arg == "--password-file" || arg == "--password-env")) {
      if (++i >= args.size()) return Usage(arg + " needs a value");
      // Only where to find the password is noted here. It is read later, after the positional
      // arguments and the key have been checked, so a command line without them does not ask for
      // it.
      if (arg == "--password-file") passwordSource.file = args[i];
      if (arg == "--password-env") passwordSource.environmentVariable = args[i];
    } else if (command == "init" && (arg == "--server" || arg == "--version")) {
      if (++i >= args.size()) return Usage(arg + " needs a value");
      (arg == "--server" ? initOptions.server : initOptions.version) = args[i];
    } else if (command == "diff" && arg == "--reg") {
      if (++i >= args.size()) return Usage("--reg needs a file");
      diffOptions.registryLines = args[i];
    } else if (!arg.empty() && arg[0] == '-') {
      // Has to stay behind all known options and before the positional case. A lone "-" is refused
      // as well, and a folder whose name begins with "-" must be given as "./-name". An empty
      // argument passes on as positional.
      return Usage("unknown option " + arg + " for " + command);
    } else {
      positional.push_back(arg);
    }
  }

  // Exceptions from a command end in the handler below as status 1. Usage mistakes found in here
  // still give 2, since they return and do not throw.
  try {
    if (command == "build") {
      if (positional.size() != 2) return Usage("build takes FOLDER and OUT.mpq");
      // Progress goes to standard error here and in diff, which leaves standard output to the
      // findings, so they can be piped or saved alone.
      BuildArchive(
          positional[0], positional[1], buildOptions,
          [](std::size_t index, std::size_t count, const std::string& name, std::uintmax_t size) {
            std::cerr << "[" << index << "/" << count << "] " << name << " (" << size
                      << " bytes)\n";
          });
      std::cerr << "wrote " << positional[1] << "\n";
      // A plain archive has no install script, so there is nothing to check and --strict has no
      // effect.
      if (!buildOptions.requireScript) return 0;
      // Checks the finished archive, not the folder it was built from. The second argument is the
      // bare file name: "out/p.mpq" is passed as "p.mpq". Nothing here removes the archive when
      // errors are found; only the report and the exit status tell.
      return ReportProblems(
          CheckPatch(positional[1], std::filesystem::path(positional[1]).filename().string()),
          strict, std::cout);
    }
    if (command == "check") {
      if (positional.size() != 1) return Usage("check takes one PATCH.mpq");
      return ReportProblems(
          CheckPatch(positional[0], std::filesystem::path(positional[0]).filename().string()),
          strict, std::cout);
    }
    if (command == "site-check") {
      if (positional.size() != 1) return Usage("site-check takes one SITE_FOLDER");
      std::optional<platform::PublicKey> key;
      if (publicKey) key = platform::ParsePublicKey(ReadKeyArgument(*publicKey));
      return ReportProblems(CheckSite(positional[0], key, mirrors), strict, std::cout);
    }
    if (command == "diff") {
      if (positional.size() != 3) return Usage("diff takes OLD, NEW and OUT");
      // The findings already include the check of the written script, so no CheckPatch call
      // follows. Warnings, such as a file only the old client has, leave the status at 0 unless
      // --strict is given.
      Problems problems = DiffClients(positional[0], positional[1], positional[2], diffOptions,
                                      [](const std::string& what, const std::string& where) {
                                        std::cerr << what << ": " << where << "\n";
                                      });
      std::cerr << "wrote " << positional[2] << "\n";
      return ReportProblems(problems, strict, std::cout);
    }
    if (command == "package") {
      if (positional.size() != 1) return Usage("package takes one OUT folder");
      if (packageOptions.site.empty()) return Usage("package needs --site URL");
      if (packageOptions.skin.empty()) return Usage("package needs --skin FOLDER");
      packageOptions.out = positional[0];
      packageOptions.toolFolder = ToolFolder(argv[0]);
      return PackageLauncher(packageOptions, std::cout, std::cerr);
    }
    if (command == "release") {
      if (positional.size() != 3)
        return Usage("release takes SITE_FOLDER, PATCH_FOLDER and VERSION");
      if (!secretKey) return Usage("release needs --key SECRET_KEY");
      releaseOptions.site = positional[0];
      releaseOptions.patchFolder = positional[1];
      releaseOptions.version = positional[2];
      releaseOptions.secretKey = *secretKey;
      releaseOptions.password = ReadSigningPassword(*secretKey, passwordSource);
      // Left at its default when the option is missing; the help text names the .pub file matching
      // the secret key as the fallback.
      if (publicKey) releaseOptions.publicKey = *publicKey;
      // --format was stored in buildOptions because build shares the option; release needs it
      // copied over.
      releaseOptions.formatVersion = buildOptions.formatVersion;
      releaseOptions.expiresDays = expiresDays;
      releaseOptions.mirrorFolders = mirrorFolders;
      releaseOptions.mirrors = mirrors;
      releaseOptions.strict = strict;
      // A non-empty folder is the sign that --client was given. Without it no client tree is set,
      // and patterns alone are refused, because they would have nothing to filter.
      if (!clientOptions.clientFolder.empty()) {
        releaseOptions.client = ClientTree{clientOptions.clientFolder, clientOptions.excludes};
      } else if (!clientOptions.excludes.empty()) {
        return Usage("release takes --exclude only with --client");
      }
      // ReleaseVersion gets both streams and returns the status itself. That is why strict is
      // copied into its options, where build, check, site-check and diff give it to
      // ReportProblems.
      return ReleaseVersion(releaseOptions, std::cout, std::cerr);
    }
    if (command == "resign") {
      if (positional.size() != 1) return Usage("resign takes one SITE_FOLDER");
      if (!secretKey) return Usage("resign needs --key SECRET_KEY");
      ResignOptions resign;
      resign.site = positional[0];
      resign.secretKey = *secretKey;
      resign.password = ReadSigningPassword(*secretKey, passwordSource);
      if (publicKey) resign.publicKey = *publicKey;
      resign.expiresDays = expiresDays;
      resign.mirrorFolders = mirrorFolders;
      resign.strict = strict;
      return ResignInfo(resign, std::cout, std::cerr);
    }
    if (command == "init") {
      if (positional.size() != 1) return Usage("init takes one SITE_FOLDER");
      if (initOptions.server.empty()) return Usage("init needs --server \"set realmlist HOST\"");
      if (initOptions.version.empty()) return Usage("init needs --version X.Y.Z");
      initOptions.site = positional[0];
      // Signing is optional for a new site, so the password is read only when a key was given.
      // Release, resign and publish-client insist on the key instead.
      if (secretKey) {
        initOptions.secretKey = *secretKey;
        initOptions.password = ReadSigningPassword(*secretKey, passwordSource);
      }
      if (publicKey) initOptions.publicKey = *publicKey;
      return InitSite(initOptions, std::cout, std::cerr);
    }
    if (command == "publish-client") {
      if (positional.size() != 3)
        return Usage("publish-client takes SITE_FOLDER, CLIENT_FOLDER and VERSION");
      if (!secretKey) return Usage("publish-client needs --key SECRET_KEY");
      clientOptions.site = positional[0];
      // Any excludes are already in clientOptions from the loop, so only the positional values,
      // the key data and strict are filled in here.
      clientOptions.clientFolder = positional[1];
      clientOptions.version = positional[2];
      clientOptions.secretKey = *secretKey;
      clientOptions.password = ReadSigningPassword(*secretKey, passwordSource);
      if (publicKey) clientOptions.publicKey = *publicKey;
      clientOptions.strict = strict;
      return PublishClient(clientOptions, std::cout, std::cerr);
    }
  } catch (const std::exception& error) {
    std::cerr << "veyrmoor-patch: " << error.what() << "\n";
    return 1;
  }
  // Reached only when no block above matched. The loop has run by then, so an unknown command with
  // options of its own fails earlier, at the option: "foo --key x" complains about --key.
  return Usage("unknown command " + command);
}

}  // namespace
}  // namespace tools

int main(int argc, char** argv) { return tools::Main(argc, argv); }
