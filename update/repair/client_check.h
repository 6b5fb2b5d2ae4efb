#pragma once
// The check of a client against its list: every listed file's size, then its SHA-256.
//
// Speed: a file whose size differs is wrong without a byte read. The others are read in large
// blocks by a reader thread while the previous block is hashed, so a file is checked at the
// speed of the disk or of the hash, whichever is slower; and as many files are checked at once
// as there are cores (at most 8), each read from its start to its end, so hashing uses every
// core. Memory: two blocks per file being checked, whatever the client's size (and, for an
// archive checked by its files, the largest of them).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "update/repair/client_list.h"

namespace update {

enum class FileVerdict {
  kRight,
  kMissing,     // no file (or a folder) by that name
  kWrongSize,   // not read: the size alone tells
  kWrongHash,   // read in full, hashes differently
  kUnreadable,  // could not be opened or read to its end
};

// Says how far the check of one file has come (bytes of it hashed); returns false to stop it.
using BlockProgress = std::function<bool(std::uint64_t bytesHashed)>;

class FileChecker {
 public:
  static constexpr std::size_t kBlockSize = 1024 * 1024;

  FileChecker();
  ~FileChecker();
  FileChecker(const FileChecker&) = delete;
  FileChecker& operator=(const FileChecker&) = delete;

  // The verdict on `file`, which should hold `size` bytes hashing to `sha256`; nullopt when
  // `progress` asked to stop. `progress` is called after each block.
  std::optional<FileVerdict> Check(const std::filesystem::path& file, std::uint64_t size,
                                   const platform::Sha256Digest& sha256,
                                   const BlockProgress& progress);

 private:
  struct Blocks;
  std::unique_ptr<Blocks> blocks_;
};

// Where a whole check stands: files and bytes of the list done so far (a file found wrong by
// its size counts as done with its listed size). Returns false to stop the check. Called from
// the check's threads, one call at a time, never again once it returned false.
using ClientCheckProgress = std::function<bool(std::size_t filesDone, std::uint64_t bytesDone)>;

// The native path of a listed file under clientPath (the folder %client% stands for, in the
// launcher's form).
std::filesystem::path ClientFilePath(const std::string& clientPath, const ClientFile& file);

// A listed file that is not right.
struct WrongFile {
  std::size_t index = 0;  // in the list
  // For an archive that opens with sound tables: its members (indices in members) that are
  // missing or read back wrong, to be added again. Empty: the file is fetched whole.
  std::vector<std::size_t> members{};
  // Why the file itself was found wrong (for an archive mended member by member, why its bytes
  // differ from the published ones), for the support log.
  FileVerdict verdict = FileVerdict::kWrongHash;
};

// "missing", "size differs", "content differs" or "unreadable", as the support log says it.
const char* VerdictText(FileVerdict verdict);

// The members of an archive that are not right (indices in file.members), or nullopt when the
// archive itself must be fetched whole: it does not open through the archive guard, its tables
// are damaged (MpqArchive::TablesFault), or mending it would fetch as many bytes as the whole.
// Files the archive holds beyond the list are not looked at.
std::optional<std::vector<std::size_t>> WrongArchiveMembers(const std::filesystem::path& archive,
                                                            const ClientFile& file);

// Checks every listed file; returns those that are not right, in list order, or nullopt when
// `progress` asked to stop. An archive whose bytes are the published ones is right without a
// look inside; any other is checked by its members (WrongArchiveMembers).
std::optional<std::vector<WrongFile>> CheckClientFiles(const std::string& clientPath,
                                                       const std::vector<ClientFile>& files,
                                                       const ClientCheckProgress& progress);

}  // namespace update
