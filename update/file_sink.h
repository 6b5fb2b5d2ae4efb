#pragma once
// Where a download's body goes: written to a temporary file beside the target as the bytes
// arrive, so memory stays flat whatever the archive's size, and renamed over the target only
// on Commit, once the whole body is there. A sink that is destroyed uncommitted (the transfer
// failed, the disk filled up, the launcher is closing) removes its temporary file, so a
// failed download never leaves a partial archive for the installer to trip over.
#include <cstddef>
#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/http.h"

class FileSink : public platform::HttpSink {
 public:
  // Opens the temporary file at once, so a missing or unwritable folder fails before any
  // byte is fetched. Throws platform::FileError.
  explicit FileSink(std::filesystem::path target);

  void Write(const char* data, std::size_t size) override;  // throws platform::FileError
  void Commit();                                            // throws platform::FileError

  const std::filesystem::path& Target() const { return writer_.Target(); }
  const std::filesystem::path& TemporaryPath() const { return writer_.TemporaryPath(); }

 private:
  platform::AtomicFileWriter writer_;
};
