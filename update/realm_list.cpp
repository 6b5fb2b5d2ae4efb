#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "update/server_info.h"

std::string RealmListPath(const std::string& clientPath) {
  return clientPath + "/Veyrmoor Client/realmlist.wtf";
}

void WriteRealmList(const ServerInfoList& ServerInfo, const std::string& clientPath) {
  // Replaced in one step: a full disk or a crash must not leave the game without a realm
  // list, since the game cannot connect anywhere then.
  platform::ReplaceFile(platform::NativePath(RealmListPath(clientPath)),
                        ServerInfo.Value("server"));
}
