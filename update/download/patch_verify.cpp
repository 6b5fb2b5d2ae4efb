#include "update/download/patch_verify.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/files/paths.h"
#include "platform/log/log.h"
#include "platform/net/http.h"
#include "platform/text/display_text.h"
#include "platform/trust/signature_fetch.h"
#include "update/download/patch_manifest.h"
#include "update/site/server_info.h"

namespace update {

namespace {

// The signature beside the patch; when there is none, the one on the site. A failed transfer
// is the platform::HttpError of it.
std::string SignatureOf(const std::filesystem::path& signaturePath, const std::string& fileName,
                        const PatchSource& source) {
  {
    std::ifstream in(signaturePath, std::ios::binary);
    if (in) return std::string{std::istreambuf_iterator<char>(in), {}};
  }
  if (source.url.empty()) return {};  // reads as missing
  platform::HttpClient client;
  return platform::FetchSignature(client, source.url, fileName);
}

}  // namespace

void VerifyPatchBeforeInstall(const std::string& patchFile, const platform::TrustedKeys& keys,
                              const PatchSource& source) {
  const std::filesystem::path patchPath = platform::NativePath(patchFile);
  const std::filesystem::path signaturePath = platform::NativePath(patchFile + ".minisig");
  // The name the patch is served as on the site: "patch_0_84_0.mpq".
  const std::string fileName = patchFile.substr(patchFile.rfind('\\') + 1);
  // An info.txt whose lines do not read says nothing against the patch: it stays.
  const std::optional<PatchDigest> digest = source.manifest.Digest();
  try {
    if (digest) {
      CheckPatchDigest(patchPath, *digest, patchFile);
      platform::LogInfo(platform::DisplayPath(platform::NativePath(patchFile)) +
                        ": size and SHA-256 match info.txt");
      return;
    }
    const platform::VerifiedSignature verified = platform::VerifyFile(
        patchPath, SignatureOf(signaturePath, fileName, source), keys, patchFile);
    // A genuine signature of another patch, served together with that patch, must not pass.
    platform::RequireSignedFile(verified, fileName, patchFile);
    platform::LogInfo(patchFile + ": signature accepted: " + verified.trustedComment);
  } catch (const platform::SignatureError& error) {
    platform::LogError(patchFile + " refused, removed with its signature: " + error.what());
    // Kept, the same foreign file would be refused at every press; gone, the next press
    // downloads the patch and its signature afresh.
    std::error_code ignored;
    std::filesystem::remove(patchPath, ignored);
    std::filesystem::remove(signaturePath, ignored);
    throw;
  } catch (const platform::HttpError& error) {
    // The site is out of reach: nothing is known against the patch yet, so it stays for the
    // next press to try again.
    throw platform::SignatureError("the signature of " + fileName + " could not be fetched (" +
                                   error.TypeName() + ": " + error.what() + ")");
  }
}

}  // namespace update
