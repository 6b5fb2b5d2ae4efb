#pragma once
// Real MPQ archives for tests, made and read back with StormLib directly (not through the
// launcher's own archive class, so that tests of that class check it against the library).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct MpqFixtureFile {
  std::string name;   // inner name, with backslashes
  std::string bytes;  // content, any bytes
  bool compressed = false;
  bool encrypted = false;
  bool fixKey = false;           // an encrypted file's key depends on where it lies too
  bool sectorChecksums = false;  // a compressed file keeps a checksum of every sector
  bool singleUnit = false;       // kept in one piece instead of in sectors
  bool bzip2 = false;            // compressed with bzip2 instead of zlib
};

struct MpqFixtureOptions {
  int formatVersion = 1;  // 1 to 4
  bool listfile = true;
  std::uint32_t maxFileCount = 64;
  bool attributes = false;  // an "(attributes)" file with CRC32, file times and MD5
};

// Creates (or replaces) the archive at path holding exactly these files. Throws
// std::runtime_error naming what failed.
void MakeMpqArchive(const std::filesystem::path& path, const std::vector<MpqFixtureFile>& files,
                    const MpqFixtureOptions& options = {});

// A patch archive: the install script as "install_info.txt" plus the given files.
void MakePatchArchive(const std::filesystem::path& path, std::string_view script,
                      const std::vector<MpqFixtureFile>& files,
                      const MpqFixtureOptions& options = {});

// The content of one file, read from a fresh read-only open of the archive; nullopt when the
// archive or the file does not open or read.
std::optional<std::string> ReadMpqFile(const std::filesystem::path& archive, std::string_view name);

// Overwrites the stored bytes of one compressed file inside the archive with junk, so that the
// archive still opens and the file still opens but reading it fails.
void DamageMpqFile(const std::filesystem::path& archive, std::string_view name);

// Where one file's stored bytes begin in the archive file (a fixture's header is at 0).
std::uint64_t MpqFileOffset(const std::filesystem::path& archive, std::string_view name);

// The file table's capacity of an archive, from a fresh open.
std::uint32_t MpqMaxFileCount(const std::filesystem::path& archive);
