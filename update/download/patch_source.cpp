/*
 * Builds the addresses of one step's patch by appending the manifest's file name to the site's
 * folder and to each mirror's, so all name the same file.
 */
#include "update/download/patch_source.h"

#include "update/site/server_info.h"

namespace update {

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

}  // namespace update
