#pragma once
// Checking a patch against what info.txt states of it (update/site/manifest_lines.h): on disk
// before it is read as an archive, and as it downloads.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/trust/sha256.h"
#include "update/site/manifest_lines.h"

namespace update {

// Reads the file and compares its size, then its hash, with `expected`. Memory stays flat
// whatever the file's size. Throws platform::SignatureError saying what differs; `name` is
// what the messages call the file.
void CheckPatchDigest(const std::filesystem::path& file, const PatchDigest& expected,
                      std::string_view name);

// Checks a download against its digest as the bytes arrive: a body announced or growing past
// the size is refused at once, before a byte too many is written anywhere, so a hostile or
// broken server cannot fill the disk; a body that ends short or hashes differently is refused
// by Finish, before the file is put in place.
class PatchDownloadValidator {
 public:
  PatchDownloadValidator(const PatchDigest& expected, std::string name);

  // A body begins: `offset` bytes of the file are on disk already (a download that resumes),
  // `total` is the whole length the server announces (-1: not announced). Throws
  // platform::SignatureError when the announced length is not the size. Without a call the
  // body is taken to be the whole file, its length unannounced.
  void Start(std::uint64_t offset, std::int64_t total);
  // Takes the next bytes of the body. Throws platform::SignatureError once they go past
  // the size; the bytes are then not counted.
  void Validate(const char* data, std::size_t size);
  // After the whole body, with `file` holding the whole file: throws platform::SignatureError
  // when it is shorter than the size or its hash differs. The file is read only when the body
  // continued a part this validator did not see.
  void Finish(const std::filesystem::path& file);

  std::uint64_t Received() const { return received_; }

 private:
  PatchDigest expected_;
  std::string name_;
  std::uint64_t received_ = 0;
  bool sawWholeFile_ = true;
  std::optional<platform::Sha256> hash_;
};

}  // namespace update
