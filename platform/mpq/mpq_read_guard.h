#pragma once
// A look at a file's stored data before StormLib is asked to read it. The archive comes from
// the network, and the library trusts what the archive says of a file: how many bytes it
// stores and will give, its sector table, the compression of each stretch. Some of those
// claims have it allocate gigabytes, read past its buffers, abort the program (Debian's build
// keeps its assertions) or loop for ever. Such a file is refused as damaged here, from the
// facts the archive's tables give (read through the library, by the caller) and from the
// archive file's own bytes (read here, as the library would read them). Nothing here calls the
// library.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// What the archive's tables say of one file.
struct MpqStoredFile {
  std::uint32_t size = 0;        // the file's own size
  std::uint32_t storedSize = 0;  // the bytes it takes in the archive
  std::uint32_t flags = 0;       // its block's flags (MPQ_FILE_*)
  std::uint64_t offset = 0;      // of its stored data, from the archive's header
  // Its encryption key, when the library knows it (a file opened by name); without one the
  // library would guess it from the very data in question.
  std::optional<std::uint32_t> key;
};

// The archive-wide facts the look at a file's stored data needs.
struct MpqArchiveLayout {
  std::filesystem::path path;      // the archive's file
  std::uint64_t fileBytes = 0;     // its length; 0: unknown
  std::uint64_t headerOffset = 0;  // of the archive's header in its file
  std::uint32_t sectorSize = 0;
  bool formatOne = true;
};

// Why the library must not be asked to read the file, from the sizes and flags alone (nothing
// is read from the archive), or nullopt.
std::optional<std::string> MpqStoredSizeFault(const MpqStoredFile& file,
                                              std::uint64_t archiveBytes);

// Why the library must not be asked to read the file, from its stored data: its sector table
// (see mpq_sector_table.h), read from the archive file where the library would read it and
// decrypted with the file's key as the library would, and the compression of each compressed
// stretch. The archive file is opened once for the whole look. A compressed stretch that
// cannot be read is left to the library, whose own read fails then, with its reason.
std::optional<std::string> MpqStoredDataFault(const MpqStoredFile& file,
                                              const MpqArchiveLayout& archive);

}  // namespace platform
