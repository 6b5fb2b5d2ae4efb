#include "platform/files/atomic_file.h"
#include "platform/files/paths.h"
#include "update/site/server_info.h"

namespace update {

std::string RealmListPath(const std::string& clientPath) {
  return clientPath + "/Veyrmoor Client/realmlist.wtf";
}

void WriteRealmList(const ServerInfoList& ServerInfo, const std::string& clientPath) {
  // A page that names no server is not the operator's file (a captive portal's login page, a
  // proxy's error page answered with 200): the player's working realm list stays.
  const std::optional<std::string> server = ServerInfo.Find("server");
  if (!server) return;
  // Replaced in one step: a full disk or a crash must not leave the game without a realm
  // list, since the game cannot connect anywhere then.
  platform::ReplaceFile(platform::NativePath(RealmListPath(clientPath)), *server);
}

}  // namespace update
