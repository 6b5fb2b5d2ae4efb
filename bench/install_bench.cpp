// How much the install worker costs over the archive library itself. A patch adds 2,000
// files (200 MB) to a game archive: once through TInstallThread::Run, once through a bare
// StormLib loop that reads each file from the patch and adds it uncompressed to another copy
// of the same archive (the floor). Prints both times and their ratio; the goal is 1.15 or less.
//
//   install_bench [folder] [rounds]   (folder: where the archives go, default a new one in /tmp)
#include <StormLib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/notifications.h"
#include "update/install_thread.h"
#include "update/worker_notifications.h"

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
                const std::filesystem::path& target) {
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
  return Seconds(std::chrono::steady_clock::now() - start);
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
  for (int round = 0; round < rounds; ++round) {
    // Alternating, so that neither side always finds the disk cache warmer.
    if (round % 2 == 0) {
      worker.push_back(RunWorker(base, workerTarget));
      floor.push_back(RunFloor(base, patch, floorTarget));
    } else {
      floor.push_back(RunFloor(base, patch, floorTarget));
      worker.push_back(RunWorker(base, workerTarget));
    }
    std::printf("round %d: worker %.3f s, floor %.3f s\n", round + 1, worker.back(), floor.back());
  }
  std::sort(worker.begin(), worker.end());
  std::sort(floor.begin(), floor.end());
  const double workerMedian = worker[worker.size() / 2];
  const double floorMedian = floor[floor.size() / 2];
  std::printf("median: worker %.3f s, floor %.3f s, ratio %.3f (goal <= 1.15)\n", workerMedian,
              floorMedian, workerMedian / floorMedian);

  if (argc <= 1) std::filesystem::remove_all(folder);
  return 0;
}
