/*
 * Finds the lines info.txt gives for a file and turns them into a size and a digest, and turns its
 * mirror lines into folder addresses. Lookup and parsing are separate: ManifestEntryOf copies the
 * raw text into an entry that no longer needs the list, and a value that does not read throws only
 * when Digest is called. A mirror line that does not read is dropped without an error.
 */
#include "update/site/manifest_lines.h"

#include "platform/text/whole_number.h"
#include "platform/trust/signature.h"
#include "update/site/server_info.h"
#include "update/site/site_address.h"

namespace update {

namespace {

// Only text is lowered, so start must be given in lower case.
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

std::optional<std::uint64_t> ReadManifestSize(std::string_view value) {
  return platform::ReadWholeNumber(value);
}

std::optional<platform::Sha256Digest> ReadManifestSha256(std::string_view value) {
  return platform::ReadHexDigest(value);
}

std::optional<PatchDigest> PatchManifestEntry::Digest() const {
  // A missing line arrives here as an empty text. With just one of the two empty, the readers
  // below refuse it.
  if (size.empty() && sha256.empty()) return std::nullopt;
  const auto readSize = ReadManifestSize(size);
  if (!readSize) {
    throw platform::SignatureError("info.txt gives no valid size for " + fileName + " (" +
                                   fileName + ".size=" + size + ")");
  }
  const auto readHash = ReadManifestSha256(sha256);
  if (!readHash) {
    throw platform::SignatureError("info.txt gives no valid SHA-256 hash for " + fileName + " (" +
                                   fileName + ".sha256=" + sha256 + ")");
  }
  return PatchDigest{*readSize, *readHash};
}

PatchManifestEntry ManifestEntryOf(const ServerInfoList& ServerInfo, const std::string& fileName) {
  PatchManifestEntry entry;
  entry.fileName = fileName;
  entry.size = ServerInfo.Value(fileName + ".size");
  entry.sha256 = ServerInfo.Value(fileName + ".sha256");
  return entry;
}

PatchManifestEntry PatchManifestOf(const ServerInfoList& ServerInfo,
                                   const std::string& nextVersion) {
  // For "0.84.0" this looks up "patch_0_84_0.mpq.size" and "patch_0_84_0.mpq.sha256".
  return ManifestEntryOf(ServerInfo, PatchFileNameOf(nextVersion));
}

std::optional<std::string> MirrorFolderOf(std::string_view value) {
  const bool web =
      StartsWithIgnoringCase(value, "http://") || StartsWithIgnoringCase(value, "https://");
  // A bare scheme names no host.
  if (!web || value.size() <= value.find("//") + 2) return std::nullopt;
  std::string folder(value);
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::vector<std::string> MirrorFolders(const ServerInfoList& ServerInfo) {
  std::vector<std::string> folders;
  for (const std::string& value : ServerInfo.Values("mirror")) {
    if (auto folder = MirrorFolderOf(value)) folders.push_back(std::move(*folder));
  }
  return folders;
}

}  // namespace update
