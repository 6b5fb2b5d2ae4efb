/*
 * Decides whether a Wine prefix supplies the registry, starts Wine inside it, and translates paths
 * between its Windows drives and this system. The decision reads user.reg first and starts a Wine
 * process only when the key is not found there while a server holds its lock. Path translation
 * rests on the prefix's dosdevices links: one direction follows a drive's link and then matches
 * names folder by folder, the other looks for the deepest drive root above a file. Only the choice
 * made by ClientWinePrefix is remembered; everything else is looked up again on each call.
 */
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/text/code_page.h"
#include "platform/wine/wine_prefix.h"

extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;

// An empty HOME counts as unset. The user database comes next, and the current folder is the last
// resort.
fs::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr) return entry->pw_dir;
  return ".";
}

bool IsExecutableFile(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> FindOnPath(std::string_view name) {
  const char* searchPath = std::getenv("PATH");
  if (searchPath == nullptr) return std::nullopt;
  std::string_view rest(searchPath);
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    // An empty PATH entry means the current folder: "/usr/bin::/bin" tries /usr/bin, then ".",
    // then /bin.
    fs::path candidate = fs::path(folder.empty() ? std::string_view(".") : folder) / name;
    if (IsExecutableFile(candidate)) return fs::absolute(candidate);
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// Independent of the locale: bytes outside A to Z, including those of multi-byte characters, come
// back unchanged.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

// Wine's own registry file names a key as "[Software\\Darrowmere\\Veyrmoor] 1700000000": the
// path relative to the hive, backslashes doubled. A key that has only sub-keys counts too.
bool RegistryFileHoldsKey(const fs::path& file, std::string_view key) {
  std::string wanted = "[";
  // The closing bracket is left out on purpose, so that the same prefix also matches the lines of
  // sub-keys.
  for (char c : key) wanted += c == '\\' ? std::string("\\\\") : std::string(1, c);
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() != '[' || !StartsWithIgnoringAsciiCase(line, wanted)) {
      continue;
    }
    // What follows the match decides: "]" ends the key itself and a doubled backslash starts a
    // sub-key, while "[Software\\Darrowmere\\Veyrmoor2]" continues with "2" and is passed over.
    std::string_view rest = std::string_view(line).substr(wanted.size());
    if (rest.starts_with("]") || rest.starts_with("\\\\")) return true;
  }
  return false;
}

bool HeldLock(const fs::path& lockFile) {
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock query {};
  // F_GETLK takes no lock. It asks whether a write lock would be possible, which any other
  // process's read or write lock prevents; the kernel sets l_type to F_UNLCK when nothing is in
  // the way. The zeroed start and length cover the whole file.
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_GETLK, &query) == 0 && query.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

// The length test keeps out other dosdevices entries, such as "c::" or "com1".
bool IsDriveName(const std::string& name) {
  return name.size() == 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

// The folder a drive letter stands for: where its dosdevices link points.
fs::path DriveFolder(const fs::path& prefix, char letter) {
  const fs::path devices = prefix / "dosdevices";
  fs::path link = devices / std::string{LowerAscii(letter), ':'};
  std::error_code error;
  fs::path target = fs::read_symlink(link, error);
  if (error) return link;  // not a link: whatever is there, or a path that does not exist
  // A relative link counts from dosdevices: "../drive_c" becomes prefix/dosdevices/../drive_c,
  // which normalizes to prefix/drive_c.
  return (target.is_absolute() ? target : devices / target).lexically_normal();
}

// The name in `folder` that Wine would open for `name` (players' code page): the exact one
// when it exists, else one that matches ignoring case.
std::optional<std::string> ExistingName(const fs::path& folder, std::string_view name,
                                        const std::string& utf8) {
  std::error_code error;
  const fs::path here = folder.empty() ? fs::path(".") : folder;
  // The link itself is examined, not its target, so a dangling link still counts as an existing
  // name.
  if (fs::exists(fs::symlink_status(here / utf8, error))) return utf8;
  for (fs::directory_iterator it(here, error), end; !error && it != end; it.increment(error)) {
    std::string entry = it->path().filename().string();
    std::string bytes;
    if (Utf8ToCodePage(entry, bytes) && SameNameIgnoringCase(bytes, name)) return entry;
  }
  return std::nullopt;
}

}  // namespace

fs::path DefaultWinePrefix() {
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0') {
    return prefix;
  }
  return HomeFolder() / ".wine";
}

std::optional<fs::path> ChooseRegistryBackend() {
  if (const char* store = std::getenv("VEYRMOOR_REGISTRY"); store != nullptr && *store != '\0') {
    return std::nullopt;
  }
  const fs::path prefix = DefaultWinePrefix();
  if (RegistryFileHoldsKey(prefix / "user.reg", kGameSettingsKey)) return prefix;
  // A running server writes its registry to the file only now and then (a new prefix has no
  // file at all until then), so a key an installer made moments ago may not be there yet:
  // then Wine is asked.
  if (WineServerRunning(prefix) &&
      RunWine(prefix, {"reg", "query", "HKEY_CURRENT_USER\\" + std::string(kGameSettingsKey)}) ==
          0) {
    return prefix;
  }
  return std::nullopt;
}

const std::optional<fs::path>& ClientWinePrefix() {
  // Initialized once even when several threads call at the same time; later changes to the
  // environment or the prefix have no effect.
  static const std::optional<fs::path> choice = ChooseRegistryBackend();
  return choice;
}

std::optional<fs::path> FindWine() {
  // A set WINE is binding: when it names no executable file the result is nullopt, without a
  // search of the PATH.
  if (const char* wine = std::getenv("WINE"); wine != nullptr && *wine != '\0') {
    if (IsExecutableFile(wine)) return fs::absolute(wine);
    return std::nullopt;
  }
  if (auto wine = FindOnPath("wine")) return wine;
  return FindOnPath("wine64");
}

bool WineServerRunning(const fs::path& prefix) {
  struct stat info {};
  if (::stat(prefix.c_str(), &info) != 0) return false;
  char server[64];
  // The server's folder is named after the prefix's device and inode in hex, so device 0x803 and
  // inode 0x1a2b give "server-803-1a2b". Since stat follows links, different paths to one prefix
  // lead to the same name.
  std::snprintf(server, sizeof server, "server-%llx-%llx",
                static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  // Upstream Wine keeps the server's folder in /tmp/.wine-UID; Debian's names a folder of its
  // own under /tmp in the prefix's file "wineserver". The server holds a lock on "lock" there.
  std::vector<fs::path> folders = {fs::path("/tmp") / (".wine-" + std::to_string(::getuid()))};
  std::ifstream named(prefix / "wineserver");
  if (std::string name;
      std::getline(named, name) && !name.empty() && name.find('/') == std::string::npos) {
    folders.push_back(fs::path("/tmp") / name);
  }
  for (const fs::path& folder : folders) {
    if (HeldLock(folder / server / "lock")) return true;
  }
  return false;
}

int RunWine(const fs::path& prefix, const std::vector<std::string>& arguments) {
  std::optional<fs::path> wine = FindWine();
  if (!wine) return -1;

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // Inherited values are removed first, because with two entries of one name it is not certain
    // which the child would see.
    if (text.starts_with("WINEPREFIX=") || text.starts_with("WINEDEBUG=")) continue;
    environment.emplace_back(text);
  }
  environment.push_back("WINEPREFIX=" + prefix.string());
  environment.push_back("WINEDEBUG=-all");
  std::vector<char*> envp;
  // Pointers are taken only once the vector is complete: another push_back could move the strings
  // and leave earlier pointers dangling. The same holds for args below.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> args = {wine->string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : args) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    // A signal that interrupts the wait is no failure; the child still has to be reaped.
    if (errno != EINTR) return -1;
  }
  // A Wine process ended by a signal has no exit status and gives -1, just as when it could not be
  // started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path PathInPrefix(const fs::path& prefix, std::string_view path) {
  fs::path result;
  // "C:name" and "C:\name" give the same result, since the drive is removed and empty names are
  // skipped. A path with neither drive nor leading separator stays relative.
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    result = DriveFolder(prefix, path[0]);
    path.remove_prefix(2);
  } else if (!path.empty() && (path.front() == '\\' || path.front() == '/')) {
    result = "/";
  }
  bool matching = true;  // until a name is missing: nothing below it can exist
  while (!path.empty()) {
    const std::size_t end = path.find_first_of("\\/");
    const std::string_view name = path.substr(0, end);
    path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
    if (name.empty() || name == ".") continue;
    const std::string utf8 = CodePageToUtf8(name);
    // ".." is appended as it stands and leaves the matching state alone. After a missing name, the
    // remaining ones are appended in UTF-8 without searching folders.
    if (name == ".." || !matching) {
      result /= utf8;
      continue;
    }
    std::optional<std::string> existing = ExistingName(result, name, utf8);
    matching = existing.has_value();
    result /= existing.value_or(utf8);
  }
  return result;
}

std::optional<std::string> WindowsPathOf(const fs::path& prefix, const fs::path& file) {
  std::error_code error;
  // Links are resolved as far as the path exists, so a file not yet created can be mapped too.
  // Drive roots are resolved likewise, which makes the two comparable.
  const fs::path target = fs::weakly_canonical(fs::absolute(file), error);
  if (error) return std::nullopt;
  std::optional<std::string> best;
  std::size_t bestLength = 0;
  for (fs::directory_iterator it(prefix / "dosdevices", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!IsDriveName(name)) continue;
    std::error_code ignored;
    const fs::path root = fs::canonical(it->path(), ignored);
    if (ignored) continue;
    const fs::path relative = target.lexically_relative(root);
    // A leading ".." means the file lies outside this drive's folder.
    if (relative.empty() || *relative.begin() == "..") continue;
    const std::size_t length = root.native().size();
    // The longest root wins: for prefix/drive_c/a.txt, z: at "/" has length 1 and c: is longer,
    // giving "C:\a.txt" whichever is listed first. With equal roots the first one found stays.
    if (best && length <= bestLength) continue;
    std::string windows{static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))), ':',
                        '\\'};
    // "." means the file is the drive's root itself, which stays "C:\".
    if (relative != ".") windows += relative.string();
    for (char& c : windows) {
      if (c == '/') c = '\\';
    }
    best = std::move(windows);
    bestLength = length;
  }
  return best;
}

}  // namespace platform
