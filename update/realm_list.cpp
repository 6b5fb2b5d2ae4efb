#include <algorithm>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/locale.h"
#include "platform/paths.h"
#include "update/server_info.h"

namespace {

bool HasLine(const ServerInfoList& ServerInfo, std::string_view name) {
  return std::ranges::any_of(ServerInfo.Lines(), [name](std::string_view line) {
    const std::size_t equals = line.find('=');
    return equals != std::string_view::npos &&
           platform::SameTextIgnoringCase(line.substr(0, equals), name);
  });
}

}  // namespace

std::string RealmListPath(const std::string& clientPath) {
  return clientPath + "/Veyrmoor Client/realmlist.wtf";
}

void WriteRealmList(const ServerInfoList& ServerInfo, const std::string& clientPath) {
  // A page that names no server is not the operator's file (a captive portal's login page, a
  // proxy's error page answered with 200): the player's working realm list stays.
  if (!HasLine(ServerInfo, "server")) return;
  // Replaced in one step: a full disk or a crash must not leave the game without a realm
  // list, since the game cannot connect anywhere then.
  platform::ReplaceFile(platform::NativePath(RealmListPath(clientPath)),
                        ServerInfo.Value("server"));
}
