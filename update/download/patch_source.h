#pragma once
// Where a step's patch comes from: its address on the update site, the same file on each
// mirror, and what the accepted info.txt says of it. Only reading, so the controller (and the
// Windows build) needs nothing more.
#include <string>
#include <vector>

#include "update/site/manifest_lines.h"

namespace update {

class ServerInfoList;

// Copied for the worker.
struct PatchSource {
  // The patch on the update site: the configured site's folder (veyrmoor.conf, or the build's
  // default) + PatchFileNameOf(version).
  std::string url;
  PatchManifestEntry manifest;
  // The same file on each mirror info.txt names, in its order: tried after the update site.
  std::vector<std::string> mirrorUrls;
};

// updateSite: the folder address the controller was configured with, ending in "/".
PatchSource PatchSourceOf(const ServerInfoList& ServerInfo, const std::string& updateSite,
                          const std::string& nextVersion);

}  // namespace update
