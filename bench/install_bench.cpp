// How much the install worker costs over the archive library itself, and whether it grows with
// the size of the game archive.
//
// 1. A patch adds 2,000 files (200 MB) to a game archive: once through TInstallThread::Run,
//    once through a bare StormLib loop that reads each file from the patch and adds it
//    uncompressed to another copy of the same archive (the floor). The worker's install is
//    durable (undo record first, archive flushed to disk at the end); the floor is timed twice,
//    as the bare loop and with the same flush to disk at its end. Goal: 1.15 or less.
// 2. A 50-file patch (25 new files, 25 replacements, 5 MB) into a 100 MB and into a 2 GB game
//    archive (the 2 GB one made sparse: its bulk is a hole). Goal: the two within 20%.
//
//   install_bench [folder] [rounds]   (folder: where the archives go, default a new one in /tmp)
#include <StormLib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/window/notifications.h"
#include "update/install/install_thread.h"
#include "update/workers/worker_notifications.h"

using namespace update;

namespace {

constexpr int kFileCount = 2000;
constexpr std::size_t kFileSize = 100 * 1000;  // 2,000 x 100 kB = 200 MB
constexpr int kOldFileCount = 50;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "install_bench: %s (StormLib error %u)\n", what.c_str(),
               static_cast<unsigned>(GetLastError()));
  std::exit(1);
}

std::string PatchName(int i) {
  char name[32];
  std::snprintf(name, sizeof(name), "data\\%04d.bin", i);
  return name;
}

void AddBytes(HANDLE archive, const std::string& name, const std::string& bytes, DWORD flags,
              DWORD compression) {
  HANDLE file = nullptr;
  if (!SFileCreateFile(archive, name.c_str(), 0, static_cast<DWORD>(bytes.size()), 0,
                       flags | MPQ_FILE_REPLACEEXISTING, &file) ||
      !SFileWriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), compression) ||
      !SFileFinishFile(file)) {
    Die("add " + name);
  }
}

HANDLE CreateArchive(const std::filesystem::path& path, DWORD maxFileCount) {
  std::filesystem::remove(path);
  HANDLE archive = nullptr;
  if (!SFileCreateArchive(path.c_str(), MPQ_CREATE_LISTFILE | MPQ_CREATE_ARCHIVE_V1, maxFileCount,
                          &archive)) {
    Die("create " + path.string());
  }
  return archive;
}

// The patch: the files compressed as a patch build tool stores them, and the script.
void MakePatch(const std::filesystem::path& path, const std::filesystem::path& target) {
  std::mt19937 random(1);
  HANDLE patch = CreateArchive(path, kFileCount + 16);
  std::string script = "[update]\r\nopen=" + target.string() + "\r\n";
  std::string bytes(kFileSize, '\0');
  for (int i = 0; i < kFileCount; ++i) {
    for (char& byte : bytes) byte = static_cast<char>(random());
    AddBytes(patch, PatchName(i), bytes, MPQ_FILE_COMPRESS, MPQ_COMPRESSION_ZLIB);
    script += PatchName(i) + "=" + PatchName(i) + "\r\n";
  }
  script += "close=\r\n";
  AddBytes(patch, "install_info.txt", script, MPQ_FILE_COMPRESS, MPQ_COMPRESSION_ZLIB);
  if (!SFileCloseArchive(patch)) Die("close the patch");
}

// The game's archive before the patch: a few files and a file table sized for them.
void MakeBaseArchive(const std::filesystem::path& path) {
  HANDLE archive = CreateArchive(path, kOldFileCount + 14);
  for (int i = 0; i < kOldFileCount; ++i) {
    AddBytes(archive, "old\\" + std::to_string(i) + ".bin", std::string(20000, char('a' + i % 26)),
             MPQ_FILE_COMPRESS, MPQ_COMPRESSION_ZLIB);
  }
  if (!SFileCloseArchive(archive)) Die("close the base archive");
}

class CountingWindow : public platform::NotificationTarget {
 public:
  void Send(const platform::Notification& notification) override {
    if (notification.number == WM_INSTALL_DONE) done = true;
    if (notification.number == WM_INSTALL_ERROR) error = notification.text;
  }
  bool done = false;
  std::string error;
};

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double RunWorker(const std::filesystem::path& base, const std::filesystem::path& target) {
  std::filesystem::copy_file(base, target, std::filesystem::copy_options::overwrite_existing);
  CountingWindow window;
  std::atomic<bool> stop{false};
  auto start = std::chrono::steady_clock::now();
  TInstallThread::Run({"0.1.0", "", std::nullopt, nullptr}, window, stop);
  auto time = std::chrono::steady_clock::now() - start;
  if (!window.done) Die("the worker failed: " + window.error);
  return Seconds(time);
}

double RunFloor(const std::filesystem::path& base, const std::filesystem::path& patchPath,
                const std::filesystem::path& target, bool durable) {
  std::filesystem::copy_file(base, target, std::filesystem::copy_options::overwrite_existing);
  auto start = std::chrono::steady_clock::now();
  HANDLE patch = nullptr;
  HANDLE archive = nullptr;
  if (!SFileOpenArchive(patchPath.c_str(), 0, MPQ_OPEN_READ_ONLY, &patch)) Die("open the patch");
  if (!SFileOpenArchive(target.c_str(), 0, 0, &archive)) Die("open the floor's target");
  if (!SFileSetMaxFileCount(archive, kOldFileCount + kFileCount + 16)) Die("grow the table");
  std::vector<char> bytes;
  for (int i = 0; i < kFileCount; ++i) {
    HANDLE file = nullptr;
    if (!SFileOpenFileEx(patch, PatchName(i).c_str(), SFILE_OPEN_FROM_MPQ, &file)) Die("open");
    DWORD size = SFileGetFileSize(file, nullptr);
    bytes.resize(size);
    DWORD read = 0;
    if (!SFileReadFile(file, bytes.data(), size, &read, nullptr)) Die("read");
    SFileCloseFile(file);
    HANDLE added = nullptr;
    if (!SFileCreateFile(archive, PatchName(i).c_str(), 0, size, 0, MPQ_FILE_REPLACEEXISTING,
                         &added) ||
        !SFileWriteFile(added, bytes.data(), size, 0) || !SFileFinishFile(added)) {
      Die("add");
    }
  }
  if (!SFileCloseArchive(archive)) Die("close the floor's target");
  SFileCloseArchive(patch);
  if (durable) {
    const int fd = ::open(target.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) Die("flush the floor's target");
    ::close(fd);
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

// --- A 50-file patch into a small and a large game archive ------------------------------------

constexpr std::size_t kMegabyte = 1000 * 1000;
constexpr int kGameFileCount = 100;  // 1 MB each: the files the patch replaces are among them

// A game archive of totalBytes: its bulk is one file stored first, whose data is then made a
// hole in the file (nothing reads it), and behind it 100 files of 1 MB, the listfile and the
// tables, as a game archive has them.
void MakeGameArchive(const std::filesystem::path& path, std::uint64_t totalBytes) {
  HANDLE archive = CreateArchive(path, 4096);
  const std::uint64_t bulk = totalBytes - kGameFileCount * kMegabyte;
  if (bulk > 0) {
    HANDLE file = nullptr;
    if (!SFileCreateFile(archive, "bulk.bin", 0, static_cast<DWORD>(bulk), 0, 0, &file)) {
      Die("create the bulk");
    }
    const std::string zeros(kMegabyte, '\0');
    for (std::uint64_t written = 0; written < bulk; written += zeros.size()) {
      const DWORD size = static_cast<DWORD>(std::min<std::uint64_t>(zeros.size(), bulk - written));
      if (!SFileWriteFile(file, zeros.data(), size, 0)) Die("write the bulk");
    }
    if (!SFileFinishFile(file)) Die("finish the bulk");
  }
  std::mt19937 random(2);
  std::string bytes(kMegabyte, '\0');
  for (int i = 0; i < kGameFileCount; ++i) {
    for (char& byte : bytes) byte = static_cast<char>(random());
    AddBytes(archive, "game\\" + std::to_string(i) + ".bin", bytes, 0, 0);
  }
  if (!SFileCloseArchive(archive)) Die("close the game archive");
  const int fd = ::open(path.c_str(), O_RDWR);
  if (bulk > 0) {
    // The bulk starts behind the 32-byte header.
    ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 32, static_cast<off_t>(bulk));
  }
  ::fsync(fd);
  ::close(fd);
}

// Round r's patch: 25 new files and 25 replacements of game files, 100 kB each.
void MakeSmallPatch(const std::filesystem::path& path, const std::filesystem::path& target,
                    int round) {
  std::mt19937 random(100 + round);
  HANDLE patch = CreateArchive(path, 64);
  std::string script = "[update]\r\nopen=" + target.string() + "\r\n";
  std::string bytes(100 * 1000, '\0');
  for (int i = 0; i < 50; ++i) {
    for (char& byte : bytes) byte = static_cast<char>(random());
    const std::string name = "patch\\" + std::to_string(i) + ".bin";
    const std::string inner =
        i < 25 ? "new\\" + std::to_string(round) + "\\" + std::to_string(i) + ".bin"
               : "game\\" + std::to_string(i) + ".bin";
    AddBytes(patch, name, bytes, MPQ_FILE_COMPRESS, MPQ_COMPRESSION_ZLIB);
    script += name + "=" + inner + "\r\n";
  }
  script += "close=\r\n";
  AddBytes(patch, "install_info.txt", script, MPQ_FILE_COMPRESS, MPQ_COMPRESSION_ZLIB);
  if (!SFileCloseArchive(patch)) Die("close the small patch");
}

double InstallSmallPatch(const std::filesystem::path& folder, const std::filesystem::path& target,
                         int round) {
  // Each version step is a patch of its own: a round never installs what is there already.
  const std::string version = "9." + std::to_string(round) + "." + target.stem().string();
  const std::filesystem::path patch =
      folder / "patches" /
      ("patch_9_" + std::to_string(round) + "_" + target.stem().string() + ".mpq");
  MakeSmallPatch(patch, target, round);
  CountingWindow window;
  std::atomic<bool> stop{false};
  const auto start = std::chrono::steady_clock::now();
  TInstallThread::Run({version, "", std::nullopt, nullptr}, window, stop);
  const double time = Seconds(std::chrono::steady_clock::now() - start);
  if (!window.done) Die("the worker failed: " + window.error);
  std::filesystem::remove(patch);
  return time;
}

void CompareArchiveSizes(const std::filesystem::path& folder, int rounds) {
  const std::filesystem::path small = folder / "small.mpq";
  const std::filesystem::path large = folder / "large.mpq";
  std::printf("making game archives of 100 MB and 2 GB (sparse) in %s\n", folder.c_str());
  MakeGameArchive(small, 100 * kMegabyte);
  MakeGameArchive(large, 2000 * kMegabyte);
  ::sync();  // no writing-back of the archives' making into the timed installs
  // One untimed install into each first: the file system's own bookkeeping of making the
  // archives (the hole punched into the large one) is still being written then.
  InstallSmallPatch(folder, small, rounds);
  InstallSmallPatch(folder, large, rounds);
  std::vector<double> smallTimes;
  std::vector<double> largeTimes;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      smallTimes.push_back(InstallSmallPatch(folder, small, round));
      largeTimes.push_back(InstallSmallPatch(folder, large, round));
    } else {
      largeTimes.push_back(InstallSmallPatch(folder, large, round));
      smallTimes.push_back(InstallSmallPatch(folder, small, round));
    }
    std::printf("round %d: 50 files into 100 MB %.3f s, into 2 GB %.3f s\n", round + 1,
                smallTimes.back(), largeTimes.back());
  }
  const double smallMedian = Median(smallTimes);
  const double largeMedian = Median(largeTimes);
  std::printf("median: into 100 MB %.3f s, into 2 GB %.3f s, 2 GB / 100 MB %.3f (goal < 1.20)\n",
              smallMedian, largeMedian, largeMedian / smallMedian);
  std::filesystem::remove(small);
  std::filesystem::remove(large);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    folder = std::filesystem::temp_directory_path() /
             ("veyrmoor-install-bench-" + std::to_string(std::random_device{}()));
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::filesystem::create_directories(folder / "patches");
  std::filesystem::current_path(folder);

  const std::filesystem::path base = folder / "base.mpq";
  const std::filesystem::path workerTarget = folder / "worker.mpq";
  const std::filesystem::path floorTarget = folder / "floor.mpq";
  const std::filesystem::path patch = folder / "patches" / "patch_0_1_0.mpq";
  std::printf("making a patch of %d files, %zu MB, in %s\n", kFileCount,
              kFileCount * kFileSize / 1000000, folder.c_str());
  MakeBaseArchive(base);
  MakePatch(patch, workerTarget);

  std::vector<double> worker;
  std::vector<double> floor;
  std::vector<double> durableFloor;
  for (int round = 0; round < rounds; ++round) {
    // In turns, so that no side always finds the disk cache warmer.
    if (round % 2 == 0) {
      worker.push_back(RunWorker(base, workerTarget));
      floor.push_back(RunFloor(base, patch, floorTarget, false));
      durableFloor.push_back(RunFloor(base, patch, floorTarget, true));
    } else {
      durableFloor.push_back(RunFloor(base, patch, floorTarget, true));
      floor.push_back(RunFloor(base, patch, floorTarget, false));
      worker.push_back(RunWorker(base, workerTarget));
    }
    std::printf("round %d: worker %.3f s, floor %.3f s, floor flushed to disk %.3f s\n", round + 1,
                worker.back(), floor.back(), durableFloor.back());
  }
  const double workerMedian = Median(worker);
  const double floorMedian = Median(floor);
  const double durableMedian = Median(durableFloor);
  std::printf(
      "median: worker %.3f s, floor %.3f s (ratio %.3f), floor flushed to disk %.3f s (ratio "
      "%.3f; goal <= 1.15)\n",
      workerMedian, floorMedian, workerMedian / floorMedian, durableMedian,
      workerMedian / durableMedian);
  std::filesystem::remove(workerTarget);
  std::filesystem::remove(floorTarget);

  CompareArchiveSizes(folder, rounds);

  if (argc <= 1) std::filesystem::remove_all(folder);
  return 0;
}
