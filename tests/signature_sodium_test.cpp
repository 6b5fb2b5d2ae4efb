// Keys and signatures come from the real minisign tool, made afresh for each run, so the
// verifier is checked against what operators actually publish.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/trust/signature.h"
#include "support/minisign_posix.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::PublicKey;
using platform::SignatureError;

// Decoded bytes are fewer than the base64 characters, so a buffer of text.size() is large enough
// until it is cut to the real length. With no ignore list and no end pointer, libsodium fails on a
// stray character instead of stopping there quietly.
std::string FromBase64(const std::string& text) {
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  EXPECT_EQ(
      sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
      0);
  bytes.resize(length);
  return bytes;
}

std::string ToBase64(const std::string& bytes) {
  // The macro's length counts the terminating NUL. A minisign signature line holds 74 bytes, which
  // gives 100 characters plus 1.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

// Bytes that cross the verifier's read chunks at odd places.
std::string PatchBytes(std::size_t size) { return RandomBytes(size, 84); }

// Key generation runs an outside tool, so the two pairs are made once and shared by the tests of
// the suite. The operator's key plays the trusted one and the stranger's any other. Tests sign
// with Sign, alter the text with Line and WithLine, and read the outcome through ErrorOf.
class SignatureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(std::system("minisign -v >/dev/null 2>&1"), 0)
        << "the minisign tool is needed to make test signatures: run scripts/install-deps";
    // The folder has to come first: MakeKeyPair writes the key files into it through Folder().
    folder_ = std::make_unique<TempDir>();
    operator_ = MakeKeyPair("operator");
    stranger_ = MakeKeyPair("stranger");
  }
  // Releases the folder when the suite ends rather than leaving it to static destruction after
  // main.
  static void TearDownTestSuite() { folder_.reset(); }

  static MinisignKeys MakeKeyPair(const std::string& name) {
    return MakeMinisignKeys(Folder(), name);
  }

  // Dereferences folder_, so it may be called only between the suite's set-up and tear-down.
  static const fs::path& Folder() { return folder_->Path(); }

  // Writes `content` to a file and returns the text of its .minisig.
  static std::string Sign(const std::string& content, const MinisignKeys& keys, bool legacy,
                          const std::string& comment = "file:patch_0_84_0.mpq") {
    // The bytes are saved under one fixed name whatever the comment says, so the file name the
    // verifier reports comes from the trusted comment and not from the signed file's path.
    return MinisignBytes(content, keys, Folder(), "signed.bin", comment, legacy);
  }

  static PublicKey KeyOf(const MinisignKeys& keys) {
    return platform::ParsePublicKey(ReadFileBytes(keys.publicFile));
  }

  // The line of a .minisig with the given index (0 to 3), and the text with it replaced.
  static std::string Line(const std::string& minisig, int index) {
    std::istringstream lines(minisig);
    std::string line;
    for (int i = 0; i <= index; ++i) std::getline(lines, line);
    return line;
  }
  // Rebuilds the text with "\n" after each line. An index past the last line replaces nothing, so
  // the result would still verify.
  static std::string WithLine(const std::string& minisig, int index, const std::string& line) {
    std::istringstream lines(minisig);
    std::string result, current;
    for (int i = 0; std::getline(lines, current); ++i)
      result += (i == index ? line : current) + "\n";
    return result;
  }

  // Turns the outcome into text, so that one EXPECT_EQ checks both that verification failed and
  // why. Only SignatureError is caught: another exception type escapes and fails the test.
  static std::string ErrorOf(const std::function<void()>& verify) {
    try {
      verify();
    } catch (const SignatureError& error) {
      return error.what();
    }
    return "(verified)";
  }

  static inline std::unique_ptr<TempDir> folder_;
  static inline MinisignKeys operator_;
  static inline MinisignKeys stranger_;
};

// Both signature forms, from memory and streamed from disk, for an empty file and for one
// larger than a read chunk.
TEST_F(SignatureTest, GenuineSignaturesVerify) {
  const PublicKey key = KeyOf(operator_);
  for (const bool legacy : {false, true}) {
    // 3 * 64 * 1024 + 17 is 196625 bytes: three full blocks of 64 KiB and a tail of 17, so
    // streaming has to handle a short last read.
    for (const std::size_t size : {std::size_t{0}, std::size_t{3 * 64 * 1024 + 17}}) {
      SCOPED_TRACE(testing::Message() << "legacy " << legacy << ", size " << size);
      const std::string content = PatchBytes(size);
      const std::string minisig = Sign(content, operator_, legacy, "file:patch_0_84_0.mpq");
      const fs::path file = Folder() / "patch.mpq";
      WriteFileBytes(file, content);

      const auto fromMemory = platform::VerifyBytes(content, minisig, key);
      const auto fromDisk = platform::VerifyFile(file, minisig, key);
      for (const auto& verified : {fromMemory, fromDisk}) {
        EXPECT_EQ(verified.trustedComment, "file:patch_0_84_0.mpq");
        // The legacy form signs the file's bytes themselves; the other signs their BLAKE2b hash,
        // which is what prehashed reports.
        EXPECT_EQ(verified.prehashed, !legacy);
      }
    }
  }
}

TEST_F(SignatureTest, OneChangedByteFails) {
  const PublicKey key = KeyOf(operator_);
  const std::string content = PatchBytes(2 * 64 * 1024 + 5);
  for (const bool legacy : {false, true}) {
    const std::string minisig = Sign(content, operator_, legacy);
    // The content is 131077 bytes, so the changed ones are the first, the first after 64 KiB
    // (65536) and the last (131076), which lies in the 5-byte tail.
    for (const std::size_t at : {std::size_t{0}, std::size_t{64 * 1024}, content.size() - 1}) {
      SCOPED_TRACE(testing::Message() << "legacy " << legacy << ", byte " << at);
      std::string changed = content;
      // Flipping a bit always yields a different byte, whereas writing a fixed value could match
      // the random one already there.
      changed[at] ^= 0x01;
      const fs::path file = Folder() / "patch.mpq";
      WriteFileBytes(file, changed);
      EXPECT_EQ(ErrorOf([&] { platform::VerifyBytes(changed, minisig, key, "info.txt"); }),
                "the signature of info.txt does not match the file");
      EXPECT_EQ(ErrorOf([&] { platform::VerifyFile(file, minisig, key, "info.txt"); }),
                "the signature of info.txt does not match the file");
    }
    // A file cut short or grown by a byte is just as foreign.
    for (const std::string& resized : {content.substr(0, content.size() - 1), content + "x"}) {
      // Checks just that verification fails, as the case is about the length and not the wording.
      EXPECT_NE(ErrorOf([&] { platform::VerifyBytes(resized, minisig, key); }), "(verified)");
    }
  }
}

TEST_F(SignatureTest, SignatureFromAnotherKeyFailsNamingBothKeys) {
  const std::string content = "version=0.84.0\r\n0.83.0=0.84.0\r\n";
  // The signature is sound in itself, so the key id is the one thing that tells it apart; the
  // message must give that reason and not a mismatch with the file.
  const std::string minisig = Sign(content, stranger_, false);
  const PublicKey trusted = KeyOf(operator_);
  const PublicKey other = KeyOf(stranger_);
  EXPECT_EQ(ErrorOf([&] {
              platform::VerifyBytes(content, minisig, trusted, "patches\\patch_0_84_0.mpq");
            }),
            "the signature of patches\\patch_0_84_0.mpq was made with another key (key " +
                platform::KeyIdText(other.keyId) + ", expected " +
                platform::KeyIdText(trusted.keyId) + ")");
}

// Someone with a key of their own copies the trusted key's id into their signature; the id
// check passes and the signature itself must fail.
TEST_F(SignatureTest, ForeignSignatureUnderTheTrustedKeyIdFails) {
  const std::string content = PatchBytes(1000);
  const PublicKey trusted = KeyOf(operator_);
  for (const bool legacy : {false, true}) {
    const std::string minisig = Sign(content, stranger_, legacy);
    std::string signature = FromBase64(Line(minisig, 1));
    // The decoded line is 2 bytes of algorithm, 8 of key id and 64 of signature, so bytes 2 to 9
    // are replaced and the stranger's signature stays as it was.
    signature.replace(2, 8, reinterpret_cast<const char*>(trusted.keyId.data()), 8);
    const std::string forged = WithLine(minisig, 1, ToBase64(signature));
    // The global signature is the stranger's too, yet the expected message is about the file: the
    // file's signature has to be reported before the trusted comment's.
    EXPECT_EQ(ErrorOf([&] { platform::VerifyBytes(content, forged, trusted, "info.txt"); }),
              "the signature of info.txt does not match the file")
        << legacy;
  }
}

TEST_F(SignatureTest, AlteredTrustedCommentFails) {
  const std::string content = PatchBytes(100);
  const PublicKey key = KeyOf(operator_);
  for (const bool legacy : {false, true}) {
    const std::string minisig = Sign(content, operator_, legacy, "file:patch_0_83_0.mpq");
    // The file's own signature still matches here. The trusted comment is covered by the global
    // signature alone, so this fails only if that one is checked as well.
    const std::string altered = WithLine(minisig, 2, "trusted comment: file:patch_0_84_0.mpq");
    EXPECT_EQ(ErrorOf([&] { platform::VerifyBytes(content, altered, key, "info.txt"); }),
              "the trusted comment in the signature of info.txt has been altered");
  }
}

TEST_F(SignatureTest, MissingOrMalformedSignaturesFail) {
  const std::string content = PatchBytes(100);
  const PublicKey key = KeyOf(operator_);
  const std::string good = Sign(content, operator_, false);
  const std::string signatureLine = Line(good, 1);

  // Replaces the two algorithm bytes at the start of the decoded line and leaves key id and
  // signature alone, so the algorithm is the one thing wrong.
  const auto withAlgorithm = [&](const char* algorithm) {
    std::string signature = FromBase64(signatureLine);
    signature.replace(0, 2, algorithm);
    return WithLine(good, 1, ToBase64(signature));
  };

  // Each text breaks one part of a good signature, and the message must name that part. The
  // two-line case cuts just after the second "\n". The global signature is 88 characters and a
  // newline, so dropping 10 leaves 79, too few to decode to 64 bytes.
  const struct {
    const char* what;
    std::string minisig;
    std::string error;
  } cases[] = {
      {"empty", "", "the signature of info.txt is missing"},
      {"blank lines", " \r\n\n", "the signature of info.txt is missing"},
      {"garbage", "<html>404</html>",
       "the signature of info.txt is malformed: it does not begin with an untrusted comment"},
      {"two lines", good.substr(0, good.find('\n', good.find('\n') + 1) + 1),
       "the signature of info.txt is malformed: the trusted comment is missing"},
      {"cut inside the global signature", good.substr(0, good.size() - 10),
       "the signature of info.txt is malformed: the global signature is missing or damaged"},
      {"signature line cut short", WithLine(good, 1, signatureLine.substr(0, 40)),
       "the signature of info.txt is malformed: the signature line is not a minisign signature"},
      {"signature line with a stray character", WithLine(good, 1, signatureLine + "A"),
       "the signature of info.txt is malformed: the signature line is not a minisign signature"},
      {"unknown algorithm", withAlgorithm("EX"),
       "the signature of info.txt is malformed: it uses an unknown algorithm"},
      // A signature over the hash presented as one over the bytes must not pass.
      {"prehashed relabelled as legacy", withAlgorithm("Ed"),
       "the signature of info.txt does not match the file"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(ErrorOf([&] { platform::VerifyBytes(content, test.minisig, key, "info.txt"); }),
              test.error)
        << test.what;
  }
}

TEST_F(SignatureTest, WindowsLineEndsInTheSignatureFileStillVerify) {
  const std::string content = PatchBytes(100);
  const std::string minisig = Sign(content, operator_, false, "file:info.txt");
  std::string crlf;
  // Both arms are made strings so that the conditional has one type. Each line then ends in
  // "\r\n", and the expected comment below shows that the "\r" must not become part of it.
  for (const char c : minisig) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(platform::VerifyBytes(content, crlf, KeyOf(operator_)).trustedComment, "file:info.txt");
}

TEST_F(SignatureTest, PublicKeyReadsFromPubFileOrBareLine) {
  const std::string pubFile = ReadFileBytes(operator_.publicFile);
  const std::string keyLine = Line(pubFile, 1);
  const std::string content = PatchBytes(100);
  const std::string minisig = Sign(content, operator_, false);
  // The whole file, its key line alone, and that line with spaces and a line end around it must
  // give a key that verifies the same signature.
  for (const std::string& text : {pubFile, keyLine, "  " + keyLine + "\r\n"}) {
    const PublicKey key = platform::ParsePublicKey(text);
    EXPECT_NO_THROW(platform::VerifyBytes(content, minisig, key)) << text;
  }
  // The id reads as minisign prints it in the key file's comment.
  EXPECT_EQ(Line(pubFile, 0), "untrusted comment: minisign public key " +
                                  platform::KeyIdText(platform::ParsePublicKey(keyLine).keyId));
}

TEST_F(SignatureTest, MalformedPublicKeysAreRefused) {
  const std::string keyLine = Line(ReadFileBytes(operator_.publicFile), 1);
  // A signature line is valid base64 too, but decodes to 74 bytes where a public key has 42 (2 of
  // algorithm, 8 of id, 32 of key), so the length has to be checked.
  const std::string signatureLine = Line(Sign("x", operator_, false), 1);
  for (const std::string& text :
       {std::string("RWQ"), keyLine.substr(0, 50), keyLine + "A", signatureLine,
        std::string("untrusted comment: minisign public key\n"), std::string("not a key")}) {
    EXPECT_THROW(platform::ParsePublicKey(text), SignatureError) << text;
  }
}

TEST_F(SignatureTest, BuildSettingLeftEmptyMeansNoKeyButAMalformedOneIsAnError) {
  EXPECT_EQ(platform::PublicKeyFromSetting(""), std::nullopt);
  EXPECT_EQ(platform::PublicKeyFromSetting("  "), std::nullopt);
  // A mistyped key must not come back as nullopt, since that value means that no key was set.
  EXPECT_THROW(platform::PublicKeyFromSetting("RWQ-typo"), SignatureError);
  const std::string keyLine = Line(ReadFileBytes(operator_.publicFile), 1);
  EXPECT_EQ(platform::PublicKeyFromSetting(keyLine)->key, KeyOf(operator_).key);
}

// minisign writes "timestamp:<seconds>\tfile:<name>" (and "\thashed") unless told otherwise;
// a comment of the operator's own may hold neither.
TEST_F(SignatureTest, TheTrustedCommentTellsWhenAndWhichFileWasSigned) {
  const PublicKey key = KeyOf(operator_);
  // A field that cannot be read counts as absent without spoiling the others: "17974x" gives no
  // timestamp, yet the file name after it is still found. "file:" with nothing after it gives an
  // empty name, which differs from nullopt, where the field is missing.
  const struct {
    std::string comment;
    std::optional<std::uint64_t> timestamp;
    std::optional<std::string> file;
  } cases[] = {
      {"timestamp:1797483376\tfile:info.txt\thashed", 1797483376, "info.txt"},
      {"file:patch_0_84_0.mpq", std::nullopt, "patch_0_84_0.mpq"},
      {"timestamp:17974x\tfile:info.txt", std::nullopt, "info.txt"},
      {"timestamp:\tfile:", std::nullopt, ""},
      {"signed by the release team", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    const std::string& comment = c.comment;
    const std::string minisig = Sign("x", operator_, false, comment);
    // The "x" means two things here: for VerifyBytes it is the signed content, for
    // VerifyTrustedComment the name used in messages, as that call gets no content. Both must read
    // the same fields.
    for (const auto& verified : {platform::VerifyBytes("x", minisig, key),
                                 platform::VerifyTrustedComment(minisig, key, "x")}) {
      EXPECT_EQ(verified.trustedComment, comment);
      EXPECT_EQ(verified.timestamp, c.timestamp);
      EXPECT_EQ(verified.file, c.file);
    }
  }
  EXPECT_EQ(platform::SignatureTimeText(1797483376), "2026-12-17 04:56:16 UTC");
  // 951782400 is exactly 11016 days: 10957 up to 2000-01-01 and 59 more, which is February 29. A
  // century year divisible by 400 is a leap year.
  EXPECT_EQ(platform::SignatureTimeText(951782400), "2000-02-29 00:00:00 UTC");
}

// A genuine signature is bound to the name it was made for; the signature file alone tells
// it, before the signed file is fetched.
TEST_F(SignatureTest, ASignatureServedForAnotherFileIsRefused) {
  const PublicKey key = KeyOf(operator_);
  // The second case differs from the first in letter case alone and must pass, as file names on
  // Windows ignore case.
  const struct {
    std::string comment;
    std::string error;
  } cases[] = {
      {"timestamp:1\tfile:patch_0_84_0.mpq", "(verified)"},
      {"timestamp:1\tfile:PATCH_0_84_0.MPQ", "(verified)"},
      {"timestamp:1\tfile:patch_0_85_0.mpq",
       "the signature of patches\\patch_0_84_0.mpq is the signature of another file "
       "(patch_0_85_0.mpq)"},
      {"timestamp:1",
       "the signature of patches\\patch_0_84_0.mpq does not name the file it was made for "
       "(trusted comment: \"timestamp:1\")"},
  };
  for (const auto& c : cases) {
    const std::string minisig = Sign("x", operator_, false, c.comment);
    EXPECT_EQ(ErrorOf([&] {
                platform::RequireSignedFile(
                    platform::VerifyTrustedComment(minisig, key, "patches\\patch_0_84_0.mpq"),
                    "patch_0_84_0.mpq", "patches\\patch_0_84_0.mpq");
              }),
              c.error)
        << c.comment;
  }
  // Without the file, the key and the comment are still checked, and the form before both.
  const std::string minisig = Sign("x", stranger_, false, "timestamp:1\tfile:info.txt");
  EXPECT_TRUE(ErrorOf([&] {
                platform::VerifyTrustedComment(minisig, key, "info.txt");
              }).starts_with("the signature of info.txt was made with another key"));
  // The key is the trusted one, so the altered comment is the single reason left to refuse.
  const std::string altered = WithLine(Sign("x", operator_, false, "file:patch_0_83_0.mpq"), 2,
                                       "trusted comment: file:patch_0_84_0.mpq");
  EXPECT_EQ(ErrorOf([&] { platform::VerifyTrustedComment(altered, key, "info.txt"); }),
            "the trusted comment in the signature of info.txt has been altered");
  EXPECT_EQ(ErrorOf([&] { platform::CheckSignatureFormat("<html>404</html>", "info.txt"); }),
            "the signature of info.txt is malformed: it does not begin with an untrusted comment");
  // The stranger's signature passes because this check takes no key: it judges the form and says
  // nothing about who signed.
  EXPECT_EQ(ErrorOf([&] { platform::CheckSignatureFormat(minisig, "info.txt"); }), "(verified)");
}

TEST_F(SignatureTest, UnreadableFileFailsNamingIt) {
  const std::string minisig = Sign("x", operator_, false);
  for (const bool legacy : {false, true}) {
    // Both signatures are genuine and made with the trusted key, so the missing file is the one
    // reason to fail, in the streamed and the legacy form alike.
    const std::string signature = legacy ? Sign("x", operator_, true) : minisig;
    const std::string error = ErrorOf([&] {
      platform::VerifyFile(Folder() / "absent.mpq", signature, KeyOf(operator_),
                           "patches\\patch_0_84_0.mpq");
    });
    // Compares just the beginning, which leaves room for a reason after it. The error must still
    // be a SignatureError, or ErrorOf would let it through.
    EXPECT_TRUE(error.starts_with("patches\\patch_0_84_0.mpq cannot be read")) << error;
  }
}

}  // namespace
