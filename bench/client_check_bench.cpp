// The check of a whole client (the repair worker's hashing, CheckClientFiles) against
// `sha256sum -c` over the same files, in the same run, with a warm cache and with a cold one.
//
// For each size a client is made: half of it one large game archive, the other half 4,000
// files (about 130 KiB each at 1 GiB, 1 MiB at 8 GiB). Each contender runs as a process of its own,
// so that wait4 gives its peak resident size; the launcher's is this same program started with
// --check. Cold: the page cache is dropped before each run (/proc/sys/vm/drop_caches when it can be
// written, else POSIX_FADV_DONTNEED on every file after it is flushed). Warm: every file is read
// once before the runs; a client larger than the free memory cannot stay warm, which the table then
// shows. Goals: the launcher at least as fast as sha256sum in every row, and its peak memory the
// same at every size.
//
//   client_check_bench [GiB...]            (default: 1 8)
//   client_check_bench --check LIST FOLDER (one check; exit status 0 when every file is right)
//
// Files go to $TMPDIR (/tmp by default) and are removed after each size.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/trust/sha256.h"
#include "update/repair/client_check.h"
#include "update/repair/client_list.h"

using namespace update;

namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "client_check_bench: %s\n", what.c_str());
  std::exit(2);
}

int CheckOnly(const std::string& listFile, const std::string& folder) {
  std::ifstream in(listFile, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::vector<ClientFile> files = ParseClientList(text);
  const auto wrong =
      CheckClientFiles(folder, files, [](std::size_t, std::uint64_t) { return true; });
  return wrong && wrong->empty() ? 0 : 1;
}

// Noise at memory speed (xorshift): the hash costs the same whatever the bytes.
class Noise {
 public:
  void Fill(char* data, std::size_t size) {
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      state_ ^= state_ << 13;
      state_ ^= state_ >> 7;
      state_ ^= state_ << 17;
      std::memcpy(data + i, &state_, 8);
    }
  }
  std::uint64_t Next() {
    char bytes[8];
    Fill(bytes, 8);
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, 8);
    return value;
  }

 private:
  std::uint64_t state_ = 0x9e3779b97f4a7c15ull;
};

// Writes one file of `size` bytes and returns its list line.
ClientFile MakeFile(const fs::path& folder, const std::string& path, std::uint64_t size,
                    Noise& noise, std::vector<char>& buffer) {
  std::string native = path;
  for (char& c : native) c = c == '\\' ? '/' : c;
  fs::create_directories((folder / native).parent_path());
  std::FILE* out = std::fopen((folder / native).c_str(), "wb");
  if (out == nullptr) Die("cannot write " + native);
  platform::Sha256 hash;
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    noise.Fill(buffer.data(), count);
    hash.Update(buffer.data(), count);
    if (std::fwrite(buffer.data(), 1, count, out) != count) Die("cannot write " + native);
    left -= count;
  }
  std::fclose(out);
  return {path, size, hash.Final()};
}

// The same number of files at every size, so that memory that grows with the client's size is
// not hidden behind memory that grows with its number of files (the list itself).
constexpr int kSmallFiles = 4000;

std::vector<ClientFile> MakeClient(const fs::path& folder, std::uint64_t total) {
  Noise noise;
  std::vector<char> buffer(4 * kMiB);
  std::vector<ClientFile> files;
  files.push_back(MakeFile(folder, "Data\\common.MPQ", total / 2, noise, buffer));
  const std::uint64_t rest = total - total / 2;
  const std::uint64_t average = rest / kSmallFiles;
  std::uint64_t made = 0;
  for (int i = 0; i < kSmallFiles; ++i) {
    // From a quarter of the average to seven quarters; the last file takes what is left.
    std::uint64_t size = average / 4 + noise.Next() % (average * 3 / 2);
    if (i + 1 == kSmallFiles || made + size > rest) size = rest - made;
    files.push_back(MakeFile(
        folder, "Data\\Part" + std::to_string(i % 40) + "\\file" + std::to_string(i) + ".bin", size,
        noise, buffer));
    made += size;
  }
  return files;
}

fs::path NativeOf(const fs::path& folder, const ClientFile& file) {
  std::string native = file.path;
  for (char& c : native) c = c == '\\' ? '/' : c;
  return folder / native;
}

bool DropCaches(const fs::path& folder, const std::vector<ClientFile>& files) {
  ::sync();
  if (std::FILE* drop = std::fopen("/proc/sys/vm/drop_caches", "w")) {
    const bool written = std::fputs("3\n", drop) >= 0;
    if (std::fclose(drop) == 0 && written) return true;
  }
  for (const ClientFile& file : files) {
    const int fd = ::open(NativeOf(folder, file).c_str(), O_RDONLY);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
  return false;
}

void ReadAll(const fs::path& folder, const std::vector<ClientFile>& files) {
  std::vector<char> buffer(4 * kMiB);
  for (const ClientFile& file : files) {
    const int fd = ::open(NativeOf(folder, file).c_str(), O_RDONLY);
    while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }
}

struct Run {
  double seconds = 0;
  long peakKiB = 0;
  bool ok = false;
};

Run RunChild(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  // fork, not posix_spawn: a vfork-style child shares this process's memory until its exec,
  // and the system then counts this process's peak as the child's. A forked child starts from
  // only the pages it copies, far less than either contender holds.
  const pid_t pid = ::fork();
  if (pid < 0) Die("cannot fork");
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKiB = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--check") return CheckOnly(argv[2], argv[3]);
  std::vector<std::uint64_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10) * kGiB);
  if (sizes.empty()) sizes = {1 * kGiB, 8 * kGiB};
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  std::printf("%-6s %-5s %-10s %8s %9s %10s %6s\n", "size", "cache", "contender", "files", "MB/s",
              "peak RSS", "ratio");
  bool dropped = true;
  for (const std::uint64_t size : sizes) {
    std::string folderName = (fs::temp_directory_path() / "veyrmoor-check-bench-XXXXXX").string();
    if (::mkdtemp(folderName.data()) == nullptr) Die("cannot make a folder in $TMPDIR");
    const fs::path folder = folderName;
    const fs::path client = folder / "client";
    const std::vector<ClientFile> files = MakeClient(client, size);
    const std::string listFile = (folder / "client.txt").string();
    const std::string sumsFile = (folder / "client.sha256").string();
    {
      std::ofstream list(listFile, std::ios::binary);
      list << FormatClientList(files);
      std::ofstream sums(sumsFile, std::ios::binary);
      for (const ClientFile& file : files) {
        sums << platform::HexText(file.sha256) << "  " << NativeOf(client, file).string() << "\n";
      }
    }
    const std::vector<std::string> launcher{self, "--check", listFile, client.string()};
    const std::vector<std::string> sha256sum{"sha256sum", "--quiet", "-c", sumsFile};
    for (const bool cold : {false, true}) {
      double launcherSpeed = 0;
      if (!cold) ReadAll(client, files);
      for (const auto* contender : {&launcher, &sha256sum}) {
        if (cold) dropped = DropCaches(client, files) && dropped;
        const Run run = RunChild(*contender);
        if (!run.ok) Die((*contender)[0] + " found the client wrong");
        const double speed = static_cast<double>(size) / 1e6 / run.seconds;
        if (contender == &launcher) launcherSpeed = speed;
        std::printf("%-6s %-5s %-10s %8zu %9.0f %7.1f MiB %6s\n",
                    (std::to_string(size / kGiB) + " GiB").c_str(), cold ? "cold" : "warm",
                    contender == &launcher ? "launcher" : "sha256sum", files.size(), speed,
                    run.peakKiB / 1024.0,
                    contender == &launcher
                        ? ""
                        : (std::to_string(launcherSpeed / speed).substr(0, 4) + "x").c_str());
        std::fflush(stdout);
      }
    }
    fs::remove_all(folder);
  }
  std::printf("\nratio: the launcher's speed over sha256sum's. Cold runs: %s.\n",
              dropped ? "the page cache dropped through /proc/sys/vm/drop_caches"
                      : "each file flushed and dropped with POSIX_FADV_DONTNEED");
  return 0;
}
