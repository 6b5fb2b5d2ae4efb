/*
 * Compares a patch with the size and SHA-256 that info.txt gives for it, either from a file on
 * disk or from a download's bytes as they arrive. The validator expects Start, then Validate for
 * each piece, then Finish, and counts and hashes along the way. After a resumed download its hash
 * lacks the bytes that were already on disk, so Finish reads the complete file instead. Mismatches
 * and read failures are thrown as platform::SignatureError.
 */
#include "update/download/patch_manifest.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/trust/signature.h"

namespace update {

namespace {

// Large enough that the hash, not the reads, sets the pace; small enough for any thread.
constexpr std::size_t kReadChunk = 64 * 1024;

std::string Bytes(std::uint64_t count) { return std::to_string(count) + " bytes"; }

}  // namespace

void CheckPatchDigest(const std::filesystem::path& file, const PatchDigest& expected,
                      std::string_view name) {
  const std::string subject(name);
  const auto unreadable = [&](int error) {
    return platform::SignatureError(subject +
                                    " cannot be read to check it: " + std::strerror(error));
  };
  // Cleared so that the message below cannot report an error left over from an earlier call.
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw unreadable(errno != 0 ? errno : ENOENT);
  // The size first: it is known without reading, and tells a cut or grown file plainly.
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) throw unreadable(error.value());
  if (size != expected.size) {
    throw platform::SignatureError(subject + " is " + Bytes(size) + ", but info.txt gives " +
                                   Bytes(expected.size) + " for it");
  }
  platform::Sha256 hash;
  std::vector<char> chunk(kReadChunk);
  // The last read usually comes up short and sets eof and fail, which ends the loop, so only bad()
  // counts as an error. gcount still gives the bytes of that read: a file of 100,000 bytes is
  // hashed as 65,536 and then 34,464.
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (in.bad()) throw unreadable(errno != 0 ? errno : EIO);
    hash.Update(chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (hash.Final() != expected.sha256) {
    throw platform::SignatureError("the SHA-256 hash of " + subject +
                                   " differs from the one info.txt gives for it");
  }
}

PatchDownloadValidator::PatchDownloadValidator(const PatchDigest& expected, std::string name)
    : expected_(expected), name_(std::move(name)) {
  hash_.emplace();
}

void PatchDownloadValidator::Start(std::uint64_t offset, std::int64_t total) {
  if (total >= 0 && static_cast<std::uint64_t>(total) != expected_.size) {
    throw platform::SignatureError(name_ + " is announced with " +
                                   Bytes(static_cast<std::uint64_t>(total)) +
                                   ", but info.txt gives " + Bytes(expected_.size) + " for it");
  }
  if (offset > expected_.size) {
    throw platform::SignatureError(name_ + " is longer than the " + Bytes(expected_.size) +
                                   " info.txt gives for it");
  }
  received_ = offset;
  // A hash begun at an offset above 0 covers only the tail and must not be compared in Finish.
  sawWholeFile_ = offset == 0;
  hash_.emplace();
}

void PatchDownloadValidator::Validate(const char* data, std::size_t size) {
  // received_ never exceeds the size, so this subtraction cannot wrap, while received_ + size
  // could. With 100 bytes expected and 90 received, 10 more pass and 11 throw.
  if (size > expected_.size - received_) {
    throw platform::SignatureError(name_ + " is longer than the " + Bytes(expected_.size) +
                                   " info.txt gives for it");
  }
  received_ += size;
  hash_->Update(data, size);
}

void PatchDownloadValidator::Finish(const std::filesystem::path& file) {
  if (received_ != expected_.size) {
    throw platform::SignatureError(name_ + " ended after " + Bytes(received_) + " of the " +
                                   Bytes(expected_.size) + " info.txt gives for it");
  }
  if (!sawWholeFile_) {
    CheckPatchDigest(file, expected_, name_);
  } else if (hash_->Final() != expected_.sha256) {
    throw platform::SignatureError("the SHA-256 hash of " + name_ +
                                   " differs from the one info.txt gives for it");
  }
}

}  // namespace update
