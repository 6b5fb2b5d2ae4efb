// info.txt's size and hash lines for a patch, and the checks built on them: of a file on disk
// and of a download as its bytes arrive. Hashes are compared with what the sha256sum tool
// prints, so the launcher agrees with what operators compute.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/trust/signature.h"
#include "support/temp_dir.h"
#include "update/download/file_sink.h"
#include "update/download/patch_manifest.h"
#include "update/site/server_info.h"

using namespace update;

namespace {

namespace fs = std::filesystem;

std::string PatchBytes(std::size_t size) { return RandomBytes(size, 85); }

// What `sha256sum` prints for the file: the operator's view of the hash.
std::string Sha256SumOf(const fs::path& file) {
  std::FILE* pipe = ::popen(("sha256sum '" + file.string() + "'").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("sha256sum cannot be started");
  char line[65] = {};
  const std::size_t read = std::fread(line, 1, 64, pipe);
  ::pclose(pipe);
  if (read != 64) throw std::runtime_error("sha256sum printed no hash");
  return line;
}

// The lines an operator's tool writes for these bytes, and the digest they read as.
struct Published {
  std::string size;
  std::string sha256;
  PatchDigest digest;
};
Published Publish(const std::string& bytes) {
  TempDir folder;
  WriteFileBytes(folder / "patch.mpq", bytes);
  Published published{std::to_string(bytes.size()), Sha256SumOf(folder / "patch.mpq"), {}};
  published.digest = *PatchManifestEntry{"patch.mpq", published.size, published.sha256}.Digest();
  return published;
}

std::string ErrorOf(const std::function<void()>& check) {
  try {
    check();
  } catch (const platform::SignatureError& error) {
    return error.what();
  }
  return "(accepted)";
}

TEST(PatchManifest, TheLinesOfAStepAreFoundByNameAsEveryOtherLine) {
  ServerInfoList info;
  info.Load(
      "version=0.85.0\r\n0.83.0=0.84.0\r\n"
      "PATCH_0_84_0.MPQ.SIZE=12\r\n"
      "patch_0_84_0.mpq.size=99\r\n"  // the first line of a name wins
      "patch_0_84_0.mpq.sha256=" +
      std::string(64, 'a') + "\r\n");
  const PatchManifestEntry entry = PatchManifestOf(info, "0.84.0");
  EXPECT_EQ(entry.fileName, "patch_0_84_0.mpq");
  EXPECT_EQ(entry.size, "12");
  EXPECT_EQ(entry.sha256, std::string(64, 'a'));

  const PatchManifestEntry none = PatchManifestOf(info, "0.85.0");
  EXPECT_EQ(none.fileName, "patch_0_85_0.mpq");
  EXPECT_EQ(none.Digest(), std::nullopt);
}

TEST(PatchManifest, LinesThatDoNotReadAreRefusedNamingThem) {
  const std::string hash(64, 'c');
  const struct {
    std::string size;
    std::string sha256;
    std::string error;
  } cases[] = {
      {"", hash, "info.txt gives no valid size for patch_0_84_0.mpq (patch_0_84_0.mpq.size=)"},
      {"12", "",
       "info.txt gives no valid SHA-256 hash for patch_0_84_0.mpq (patch_0_84_0.mpq.sha256=)"},
      {" 12", hash,
       "info.txt gives no valid size for patch_0_84_0.mpq (patch_0_84_0.mpq.size= 12)"},
      {"-1", hash, "info.txt gives no valid size for patch_0_84_0.mpq (patch_0_84_0.mpq.size=-1)"},
      {"12 bytes", hash,
       "info.txt gives no valid size for patch_0_84_0.mpq (patch_0_84_0.mpq.size=12 bytes)"},
      {"12", hash.substr(1),
       "info.txt gives no valid SHA-256 hash for patch_0_84_0.mpq (patch_0_84_0.mpq.sha256=" +
           hash.substr(1) + ")"},
      {"12", hash.substr(1) + "g",
       "info.txt gives no valid SHA-256 hash for patch_0_84_0.mpq (patch_0_84_0.mpq.sha256=" +
           hash.substr(1) + "g)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] {
                PatchManifestEntry{"patch_0_84_0.mpq", c.size, c.sha256}.Digest();
              }),
              c.error);
  }
}

// A changed byte anywhere, a byte missing or a byte too many, on disk and in a download.
TEST(PatchManifest, OnlyTheFileItselfPassesOnDiskAndInADownload) {
  const std::string genuine = PatchBytes(3 * 64 * 1024 + 11);
  const Published published = Publish(genuine);
  const std::string longer =
      "patches\\patch_0_84_0.mpq is longer than the 196619 bytes info.txt gives for it";
  const std::string hashDiffers =
      "the SHA-256 hash of patches\\patch_0_84_0.mpq differs from the one info.txt gives for it";
  std::string changedFirst = genuine, changedLast = genuine;
  changedFirst[0] ^= 1;
  changedLast.back() ^= 1;
  const struct {
    const char* what;
    std::string body;
    std::string onDisk;
    std::string downloaded;
  } cases[] = {
      {"the genuine file", genuine, "(accepted)", "(accepted)"},
      {"first byte changed", changedFirst, hashDiffers, hashDiffers},
      {"last byte changed", changedLast, hashDiffers, hashDiffers},
      {"one byte short", genuine.substr(1),
       "patches\\patch_0_84_0.mpq is 196618 bytes, but info.txt gives 196619 bytes for it",
       "patches\\patch_0_84_0.mpq ended after 196618 bytes of the 196619 bytes info.txt gives "
       "for it"},
      {"one byte more", genuine + "x",
       "patches\\patch_0_84_0.mpq is 196620 bytes, but info.txt gives 196619 bytes for it", longer},
      {"empty", "", "patches\\patch_0_84_0.mpq is 0 bytes, but info.txt gives 196619 bytes for it",
       "patches\\patch_0_84_0.mpq ended after 0 bytes of the 196619 bytes info.txt gives for it"},
  };
  TempDir folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(folder / "patch.mpq", c.body);
    EXPECT_EQ(ErrorOf([&] {
                CheckPatchDigest(folder / "patch.mpq", published.digest,
                                 "patches\\patch_0_84_0.mpq");
              }),
              c.onDisk);

    // Pieces of the size a transfer hands over, crossing the end at an odd place, into the
    // download's sink, which checks them itself as they arrive and when it commits: what passes
    // the check is what reaches the disk, and only the genuine file is put in place.
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{16 * 1024}}) {
      const fs::path target = folder / "download.mpq";
      ValidatingSink sink(target, "http://127.0.0.1/Veyrmoor/patch_0_84_0.mpq", published.digest,
                          "patches\\patch_0_84_0.mpq");
      const std::string error = ErrorOf([&] {
        for (std::size_t at = 0; at < c.body.size(); at += piece) {
          sink.Write(c.body.data() + at, std::min(piece, c.body.size() - at));
        }
        sink.Commit();
      });
      EXPECT_EQ(error, c.downloaded) << piece;
      EXPECT_EQ(fs::exists(target), error == "(accepted)");
      const std::string stored = ReadFileBytes(fs::exists(target) ? target : sink.PartialPath());
      EXPECT_LE(stored.size(), genuine.size());
      EXPECT_EQ(stored, c.body.substr(0, stored.size()));
      fs::remove(target);
    }
  }
  EXPECT_TRUE(ErrorOf([&] {
                CheckPatchDigest(folder / "absent.mpq", published.digest, "patches\\x.mpq");
              }).starts_with("patches\\x.mpq cannot be read to check it: "));
}

// A download that continues a partial file: its first part was checked for size as it
// arrived the first time, and the whole file is hashed before it is put in place.
TEST(PatchManifest, AResumedDownloadIsCheckedAsAWhole) {
  const std::string genuine = PatchBytes(100000);
  const Published published = Publish(genuine);
  const std::size_t half = genuine.size() / 2;
  std::string changedFirstPart = genuine;
  changedFirstPart[10] ^= 1;
  const std::string total = std::to_string(genuine.size());
  const struct {
    const char* what;
    std::string onDisk;  // the partial file before the body, and the body after it
    std::int64_t announced;
    std::string error;
  } cases[] = {
      {"the genuine rest", genuine, static_cast<std::int64_t>(genuine.size()), "(accepted)"},
      {"the length not announced", genuine, -1, "(accepted)"},
      {"a changed first part", changedFirstPart, static_cast<std::int64_t>(genuine.size()),
       "the SHA-256 hash of patch_0_84_0.mpq differs from the one info.txt gives for it"},
      {"announced longer", genuine, static_cast<std::int64_t>(genuine.size()) + 1,
       "patch_0_84_0.mpq is announced with 100001 bytes, but info.txt gives 100000 bytes for "
       "it"},
      {"announced shorter", genuine, 5,
       "patch_0_84_0.mpq is announced with 5 bytes, but info.txt gives 100000 bytes for it"},
  };
  TempDir folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path part = folder / "patch_0_84_0.mpq.part";
    WriteFileBytes(part, c.onDisk.substr(0, half));
    PatchDownloadValidator validator(published.digest, "patch_0_84_0.mpq");
    EXPECT_EQ(ErrorOf([&] {
                validator.Start(half, c.announced);
                validator.Validate(c.onDisk.data() + half, c.onDisk.size() - half);
                WriteFileBytes(part, c.onDisk);
                validator.Finish(part);
              }),
              c.error);
  }
  // A partial file already longer than the patch is not continued.
  PatchDownloadValidator validator(published.digest, "patch_0_84_0.mpq");
  EXPECT_EQ(ErrorOf([&] { validator.Start(genuine.size() + 1, -1); }),
            "patch_0_84_0.mpq is longer than the 100000 bytes info.txt gives for it");
}

TEST(PatchManifest, TheHashIsTheOneSha256sumPrints) {
  platform::Sha256 abc;
  abc.Update("abc", 3);
  EXPECT_EQ(platform::HexText(abc.Final()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Upper-case digits read as the same hash.
  const std::string bytes = PatchBytes(70000);
  const Published published = Publish(bytes);
  std::string upper = published.sha256;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(PatchManifestEntry({"p", published.size, upper}).Digest()->sha256,
            published.digest.sha256);
  EXPECT_EQ(platform::HexText(published.digest.sha256), published.sha256);
}

}  // namespace
