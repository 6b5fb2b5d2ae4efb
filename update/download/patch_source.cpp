// What info.txt says of a step's patch and where it lies on the site: only reading, so the
// controller (and the Windows build, which has no hashing or HTTP library) needs nothing more.
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/whole_number.h"
#include "platform/trust/signature.h"
#include "update/download/patch_manifest.h"
#include "update/download/patch_verify.h"
#include "update/site/server_info.h"
#include "update/site/site_address.h"

namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != start[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> MirrorFolders(const ServerInfoList& ServerInfo) {
  std::vector<std::string> folders;
  for (std::string folder : ServerInfo.Values("mirror")) {
    const bool web =
        StartsWithIgnoringCase(folder, "http://") || StartsWithIgnoringCase(folder, "https://");
    // A bare scheme names no host.
    if (!web || folder.size() <= folder.find("//") + 2) continue;
    if (folder.back() != '/') folder += '/';
    folders.push_back(std::move(folder));
  }
  return folders;
}

std::optional<PatchDigest> PatchManifestEntry::Digest() const {
  if (size.empty() && sha256.empty()) return std::nullopt;
  const auto readSize = platform::ReadWholeNumber(size);
  if (!readSize) {
    throw platform::SignatureError("info.txt gives no valid size for " + fileName + " (" +
                                   fileName + ".size=" + size + ")");
  }
  const auto readHash = platform::ReadHexDigest(sha256);
  if (!readHash) {
    throw platform::SignatureError("info.txt gives no valid SHA-256 hash for " + fileName + " (" +
                                   fileName + ".sha256=" + sha256 + ")");
  }
  return PatchDigest{*readSize, *readHash};
}

PatchManifestEntry PatchManifestOf(const ServerInfoList& ServerInfo,
                                   const std::string& nextVersion) {
  PatchManifestEntry entry;
  entry.fileName = "patch_" + VersionTagOf(nextVersion) + ".mpq";
  entry.size = ServerInfo.Value(entry.fileName + ".size");
  entry.sha256 = ServerInfo.Value(entry.fileName + ".sha256");
  return entry;
}

PatchSource PatchSourceOf(const ServerInfoList& ServerInfo, const std::string& updateSite,
                          const std::string& nextVersion) {
  PatchSource source;
  source.manifest = PatchManifestOf(ServerInfo, nextVersion);
  source.url = updateSite + source.manifest.fileName;
  for (const std::string& folder : MirrorFolders(ServerInfo)) {
    source.mirrorUrls.push_back(folder + source.manifest.fileName);
  }
  return source;
}
