// Signatures made by the operator's real minisign tool (on the build machine: the tool does
// not run under Wine) verified by the Windows build against libsodium made for MinGW: from
// memory and streamed from a file in a folder with a Cyrillic name and spaces, as a player's
// client folder has, and refused when a byte changed or another key signed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/trust/signature.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Made by tests/wine/make-signatures when the tests are built; ctest runs the test in the
// build folder.
const fs::path kSigned = "signed-fixtures";

std::string ErrorOf(const std::function<void()>& verify) {
  try {
    verify();
    return "(verified)";
  } catch (const platform::SignatureError& error) {
    return error.what();
  }
}

class SignedFilesTest : public ::testing::Test {
 protected:
  platform::PublicKey Key(const std::string& name) const {
    return platform::ParsePublicKey(ReadFileBytes(kSigned / (name + ".pub")));
  }
  std::string Signature(const std::string& name) const {
    return ReadFileBytes(kSigned / (name + ".minisig"));
  }
  // The patch as the launcher keeps it: in the client's folder under its own name.
  fs::path PutPatch(const std::string& bytes) const {
    const fs::path file = client_.Path() / fs::path(u8"Веймур Клиент") / "patch_0_84_0.mpq";
    fs::create_directories(file.parent_path());
    WriteFileBytes(file, bytes);
    return file;
  }

  TempDir client_;
  const std::string patch_ = ReadFileBytes(kSigned / "patch.mpq");
};

TEST_F(SignedFilesTest, GenuineSignaturesVerifyFromMemoryAndFromDisk) {
  const fs::path file = PutPatch(patch_);
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string minisig = Signature(legacy ? "patch-legacy" : "patch");
    const auto fromMemory = platform::VerifyBytes(patch_, minisig, Key("operator"));
    const auto fromDisk = platform::VerifyFile(file, minisig, Key("operator"));
    for (const auto& verified : {fromMemory, fromDisk}) {
      EXPECT_EQ(verified.trustedComment, "file:patch_0_84_0.mpq");
      EXPECT_EQ(verified.prehashed, !legacy);
      EXPECT_EQ(verified.file, "patch_0_84_0.mpq");
    }
    EXPECT_NO_THROW(platform::RequireSignedFile(fromDisk, "patch_0_84_0.mpq", "patch"));
    EXPECT_THROW(platform::RequireSignedFile(fromDisk, "patch_0_85_0.mpq", "patch"),
                 platform::SignatureError);
  }
}

TEST_F(SignedFilesTest, AChangedByteOrAnotherKeyIsRefused) {
  std::string changed = patch_;
  changed[changed.size() / 2] ^= 0x01;
  const fs::path file = PutPatch(changed);
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string minisig = Signature(legacy ? "patch-legacy" : "patch");
    EXPECT_EQ(ErrorOf([&] { platform::VerifyBytes(changed, minisig, Key("operator"), "patch"); }),
              "the signature of patch does not match the file");
    EXPECT_EQ(ErrorOf([&] { platform::VerifyFile(file, minisig, Key("operator"), "patch"); }),
              "the signature of patch does not match the file");
  }
  const platform::PublicKey trusted = Key("operator");
  EXPECT_EQ(ErrorOf([&] {
              platform::VerifyBytes(patch_, Signature("patch-stranger"), trusted, "patch");
            }),
            "the signature of patch was made with another key (key " +
                platform::KeyIdText(Key("stranger").keyId) + ", expected " +
                platform::KeyIdText(trusted.keyId) + ")");
}

}  // namespace
