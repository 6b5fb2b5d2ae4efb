#include "update/repair/client_check.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/files/paths.h"
#include "platform/files/sequential_file.h"
#include "platform/log/log.h"
#include "platform/mpq/mpq_archive.h"
#include "platform/process/thread_name.h"
#include "platform/trust/sha256.h"

namespace update {

namespace {

// One block of the file: filled by the reader, emptied by the hasher.
struct Block {
  std::unique_ptr<char[]> data = std::make_unique<char[]>(FileChecker::kBlockSize);
  std::size_t size = 0;
  bool full = false;
  bool failed = false;  // the read failed: no more blocks come
};

}  // namespace

struct FileChecker::Blocks {
  Block block[2];
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;  // the hasher gave up: the reader ends

  void Reset() {
    for (Block& each : block) {
      each.size = 0;
      each.full = false;
      each.failed = false;
    }
    stop = false;
  }
};

FileChecker::FileChecker() : blocks_(std::make_unique<Blocks>()) {}

FileChecker::~FileChecker() = default;

std::optional<FileVerdict> FileChecker::Check(const std::filesystem::path& file, std::uint64_t size,
                                              const platform::Sha256Digest& sha256,
                                              const BlockProgress& progress) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  if (error || !std::filesystem::is_regular_file(status)) return FileVerdict::kMissing;
  const std::uintmax_t actualSize = std::filesystem::file_size(file, error);
  if (error) return FileVerdict::kUnreadable;
  if (actualSize != size) return FileVerdict::kWrongSize;

  std::optional<platform::SequentialFile> input;
  try {
    input.emplace(file);
  } catch (const std::exception&) {
    return FileVerdict::kUnreadable;
  }
  platform::Sha256 hash;
  std::uint64_t hashed = 0;
  Blocks& blocks = *blocks_;

  if (size < kBlockSize) {
    // One read: a thread would cost more than the overlap gains.
    Block& only = blocks.block[0];
    try {
      only.size = input->Read(only.data.get(), kBlockSize);
    } catch (const std::exception&) {
      return FileVerdict::kUnreadable;
    }
    if (only.size != size) return FileVerdict::kUnreadable;
    hash.Update(only.data.get(), only.size);
    if (!progress(size)) return std::nullopt;
    return hash.Final() == sha256 ? FileVerdict::kRight : FileVerdict::kWrongHash;
  }

  blocks.Reset();
  std::thread reader([&blocks, &input] {
    platform::NameCurrentThread("repair read");
    for (std::size_t next = 0;; next ^= 1) {
      Block& block = blocks.block[next];
      {
        std::unique_lock lock(blocks.mutex);
        blocks.changed.wait(lock, [&] { return !block.full || blocks.stop; });
        if (blocks.stop) return;
      }
      std::size_t count = 0;
      bool failed = false;
      try {
        count = input->Read(block.data.get(), kBlockSize);
      } catch (const std::exception&) {
        failed = true;
      }
      {
        std::lock_guard lock(blocks.mutex);
        block.size = count;
        block.failed = failed;
        block.full = true;
      }
      blocks.changed.notify_all();
      if (count == 0 || failed) return;
    }
  });

  std::optional<FileVerdict> verdict;
  bool stopped = false;
  for (std::size_t next = 0;; next ^= 1) {
    Block& block = blocks.block[next];
    {
      std::unique_lock lock(blocks.mutex);
      blocks.changed.wait(lock, [&] { return block.full; });
    }
    if (block.failed) {
      verdict = FileVerdict::kUnreadable;
      break;
    }
    if (block.size == 0) break;
    if (block.size > size - hashed) {
      // The file grew while it was read.
      verdict = FileVerdict::kUnreadable;
      break;
    }
    hash.Update(block.data.get(), block.size);
    hashed += block.size;
    {
      std::lock_guard lock(blocks.mutex);
      block.full = false;
    }
    blocks.changed.notify_all();
    if (!progress(hashed)) {
      stopped = true;
      break;
    }
  }
  {
    std::lock_guard lock(blocks.mutex);
    blocks.stop = true;
  }
  blocks.changed.notify_all();
  reader.join();
  if (stopped) return std::nullopt;
  if (verdict) return verdict;
  if (hashed != size) return FileVerdict::kUnreadable;  // the file shrank while it was read
  return hash.Final() == sha256 ? FileVerdict::kRight : FileVerdict::kWrongHash;
}

const char* VerdictText(FileVerdict verdict) {
  switch (verdict) {
    case FileVerdict::kRight:
      return "right";
    case FileVerdict::kMissing:
      return "missing";
    case FileVerdict::kWrongSize:
      return "size differs";
    case FileVerdict::kWrongHash:
      return "content differs";
    case FileVerdict::kUnreadable:
      return "unreadable";
  }
  return "wrong";
}

std::filesystem::path ClientFilePath(const std::string& clientPath, const ClientFile& file) {
  return platform::NativePath(clientPath + "\\" + file.path);
}

std::optional<std::vector<std::size_t>> WrongArchiveMembers(const std::filesystem::path& archive,
                                                            const ClientFile& file) {
  // Read-only, through the guard that looks at the header and special files before the
  // library does: a damaged archive must never take the launcher down.
  platform::MpqArchive opened = platform::MpqArchive::OpenForReading(archive);
  if (!opened.IsOpen()) {
    platform::LogWarning("repair: " + file.path + " does not open: " + opened.Error());
    return std::nullopt;
  }
  if (std::optional<std::string> fault = opened.TablesFault()) {
    platform::LogWarning("repair: " + file.path + " has damaged tables: " + *fault);
    return std::nullopt;
  }
  std::vector<std::size_t> wrong;
  std::uint64_t wrongBytes = 0;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < file.members.size(); ++i) {
    const ArchiveMember& member = file.members[i];
    platform::MpqFile inside = opened.OpenFile(member.name);
    bool right = inside.IsOpen() && inside.Size() == member.size;
    if (right) {
      try {
        right = inside.ReadAll(bytes);
      } catch (const std::bad_alloc&) {
        right = false;
      }
    }
    if (right) {
      platform::Sha256 hash;
      hash.Update(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      right = hash.Final() == member.sha256;
    }
    if (!right) {
      wrong.push_back(i);
      wrongBytes += member.size;
    }
  }
  // Past this, adding the files again costs more than the archive itself, and leaves more
  // dead space in it.
  if (!wrong.empty() && wrongBytes >= file.size) return std::nullopt;
  return wrong;
}

namespace {

// What the workers of one check share. Each worker takes the next file of the list and reads it
// from its first byte to its last, so every file is read sequentially, however many are read at
// once.
struct CheckWork {
  const std::string& clientPath;
  const std::vector<ClientFile>& files;
  const ClientCheckProgress& progress;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  // Guarded by mutex:
  std::size_t filesDone = 0;
  std::uint64_t bytesDone = 0;
  std::exception_ptr failure;
  std::vector<std::optional<WrongFile>> wrong;  // by index; set for a file not right

  CheckWork(const std::string& clientPath, const std::vector<ClientFile>& files,
            const ClientCheckProgress& progress)
      : clientPath(clientPath), files(files), progress(progress), wrong(files.size()) {}

  // Adds to the totals and tells them, one call of `progress` at a time and none once it asked
  // to stop. False when the check is to stop.
  bool Count(std::uint64_t bytes, bool fileDone) {
    std::lock_guard lock(mutex);
    bytesDone += bytes;
    if (fileDone) ++filesDone;
    if (stop) return false;
    if (!progress(filesDone, bytesDone)) stop = true;
    return !stop;
  }

  void Run() {
    FileChecker checker;
    while (!stop) {
      const std::size_t i = next++;
      if (i >= files.size()) return;
      const ClientFile& file = files[i];
      const std::filesystem::path path = ClientFilePath(clientPath, file);
      std::uint64_t counted = 0;
      const std::optional<FileVerdict> verdict =
          checker.Check(path, file.size, file.sha256, [&](std::uint64_t hashed) {
            const std::uint64_t more = hashed - counted;
            counted = hashed;
            return Count(more, false);
          });
      if (!verdict) return;
      std::optional<WrongFile> found;
      if (*verdict != FileVerdict::kRight) {
        // A patched archive differs from the published bytes while holding the same files.
        std::optional<std::vector<std::size_t>> members;
        if (file.archive && *verdict != FileVerdict::kMissing) {
          members = WrongArchiveMembers(path, file);
        }
        if (!members) {
          found = WrongFile{i, {}, *verdict};
        } else if (!members->empty()) {
          found = WrongFile{i, std::move(*members), *verdict};
        }
      }
      {
        std::lock_guard lock(mutex);
        wrong[i] = std::move(found);
      }
      // A file found wrong by its size counts as done with its listed size.
      if (!Count(file.size - counted, true)) return;
    }
  }
};

// A few files at once: one per core, so hashing uses every core; a file each, so the reads
// stay sequential and memory stays at two blocks per worker (and an archive's largest file).
std::size_t CheckWorkers(std::size_t files) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min({cores, files, std::size_t{8}}));
}

}  // namespace

std::optional<std::vector<WrongFile>> CheckClientFiles(const std::string& clientPath,
                                                       const std::vector<ClientFile>& files,
                                                       const ClientCheckProgress& progress) {
  CheckWork work(clientPath, files, progress);
  const auto run = [&work] {
    try {
      work.Run();
    } catch (...) {
      std::lock_guard lock(work.mutex);
      if (!work.failure) work.failure = std::current_exception();
      work.stop = true;
    }
  };
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < CheckWorkers(files.size()); ++i) {
    others.emplace_back([&run] {
      platform::NameCurrentThread("repair check");
      run();
    });
  }
  run();  // this thread is a worker too
  for (std::thread& other : others) other.join();
  if (work.failure) std::rethrow_exception(work.failure);
  if (work.stop) return std::nullopt;
  std::vector<WrongFile> wrong;
  for (std::optional<WrongFile>& each : work.wrong) {
    if (each) wrong.push_back(std::move(*each));
  }
  return wrong;
}

}  // namespace update
